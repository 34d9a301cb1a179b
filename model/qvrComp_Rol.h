// Roles, logins, users and permissions.
#pragma once

#include <cstdint>

#include "framework/qvrClasses.h"

namespace qvr {

class TRolData : public TDbObj {
public:
    explicit TRolData(TObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TRolData"; }

    std::string RoleName;
    bool IsAppRole = false;
    std::string LoginName;
    std::uint8_t RoleKind = 0;  // 0 role, 1 login, 2 user
};

// Set of privileges (positions 0..47).
using TPrivilegeSet = std::uint64_t;

class TGntData : public TDbObj {
public:
    explicit TGntData(TObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TGntData"; }

    std::string StatementText;
    TPrivilegeSet Privileges = 0;
    std::string Grantee;
    std::uint8_t GranteeKind = 0;
    std::string ObjectName;
    std::uint8_t ObjectKind = dboUnknown;
    int WithGrantOption = 0;
    TStringList Columns;
    std::uint8_t GrantType = 10;
    // Grant state: True for GRANT, False for DENY.
    bool GrantState = true;
};

}  // namespace qvr
