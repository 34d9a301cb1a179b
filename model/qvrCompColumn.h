// Columns: table and view columns, procedure parameters and results, the
// base definition of a user type, index and constraint column entries.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/qvrClasses.h"

namespace qvr {

class TFldData : public TDbObj {
public:
    explicit TFldData(TObjs* AObjs = nullptr);
    ~TFldData() override;
    const char* ClassName() const override { return "TFldData"; }

    std::string DefaultValue;
    std::uint8_t TypeCode = 0;
    int Length = 0;
    int Precision = 0;
    int Scale = 0;
    bool Nullable = true;
    int Position = 0;
    int CounterpartPosition = -1;
    bool Matched = false;
    std::string UserTypeName;
    std::string RuleName;
    std::string UserTypeSchema;
    std::string TableName;
    TDbObj* Parent = nullptr;
    std::string Collation;
    std::uint8_t Direction = 0;
    std::uint8_t SortOrder = 0;
    bool Identity = false;
    std::int64_t IdentitySeed = 0;
    std::int64_t IdentityIncrement = 0;
    bool NotForReplication = false;
    bool RowGuidCol = false;
    bool Persisted = false;
    std::string XmlCollection;
    std::unique_ptr<TTblData> TableType;
};

}  // namespace qvr
