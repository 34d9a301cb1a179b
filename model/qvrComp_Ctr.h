// Constraints: primary keys, unique, foreign-key, check and default
// constraints.
#pragma once

#include <cstdint>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

enum : std::uint8_t { ctPrimaryKey = 0, ctUnique = 1, ctForeignKey = 2, ctCheck = 3, ctDefault = 5 };

class TCtrData : public TDbObj {
public:
    explicit TCtrData(TObjs* AObjs = nullptr);
    ~TCtrData() override;
    const char* ClassName() const override { return "TCtrData"; }

    void SetConstraintType(std::uint8_t Value);

    std::uint8_t ConstraintType = ctForeignKey;
    std::string TableName;
    std::string RefTableName;
    std::string RefSchema;
    TNamedList<TFldData> Columns;
    TNamedList<TFldData> RefColumns;
    std::uint8_t OnUpdate = 0;
    std::uint8_t OnDelete = 0;
    bool Clustered = false;
    bool WithCheck = false;
    bool NoCheck = false;
    std::string FileGroup;
    bool NotForReplication = false;
};

}  // namespace qvr
