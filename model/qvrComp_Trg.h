// Triggers on tables, views, the database and the server.
#pragma once

#include <cstdint>

#include "framework/qvrClasses.h"

namespace qvr {

class TTrgData : public TDbObj {
public:
    explicit TTrgData(TObjs* AObjs = nullptr);
    ~TTrgData() override;
    const char* ClassName() const override { return "TTrgData"; }

    void SetBodyReplaced(bool Value);
    virtual std::string GetEmptyBody() const;
    virtual std::string GetEmptyCreateSQL() const;
    virtual void ReplaceBodyWithEmpty();

    std::string TableName;
    TDbObj* Table = nullptr;
    bool BodyReplaced = false;
    std::string SourceBody;
    std::string CreatedBody;
    std::uint8_t Timing = 0;
    std::uint8_t Events = 0;
    bool WithAppend = false;
    bool NotForReplication = false;
    std::string EventText;
};

}  // namespace qvr
