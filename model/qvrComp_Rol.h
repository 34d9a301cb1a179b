// Roles, logins, users and permissions.
#pragma once

#include <cstdint>

#include "framework/qvrClasses.h"

namespace qvr {

// Kind of a TRolData.
enum : std::uint8_t {
    rkRole = 0,
    rkLogin = 1,
    rkUser = 2,
};

class TRolData : public TDbObj {
public:
    explicit TRolData(TCustomObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TRolData"; }
    static constexpr TDbObjClass Class{TObjListKind::Rol, dboRole, dboRole, "", "role"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetKey() const override;
    std::string GetDDL() const override;
    std::string GetCreateSQL() const override;
    std::string GetDropSQL() const override;
    // A database role or user (level 0 USER); a login has no properties in
    // the database.
    TDescriptionLevels GetDescriptionLevels() const override;

    // The statement that provides the server login a user needs; empty when
    // the target structure lists that login. A Windows login is created from
    // Windows when missing; a SQL Server login is never created here (no
    // password is known): the text is a comment that tells the operator to
    // create it.
    std::string GetAddLoginSQL() const;
    std::string GetGrantDbAccessSQL() const;
    // LoginName, or Name when LoginName is empty.
    std::string GetLoginName() const;
    // DOMAIN\name.
    static bool IsWindowsLoginName(std::string_view Login);
    // SYS, GUEST or INFORMATION_SCHEMA on SQL Server 2005 or later: users
    // every database has, which are neither added nor dropped.
    bool IsBuiltInUser() const;

    std::string RoleName;
    bool IsAppRole = false;
    std::string LoginName;
    // A user that no login maps to (CREATE USER ... WITHOUT LOGIN): it has
    // no login to provide and is created as such.
    bool WithoutLogin = false;
    std::uint8_t RoleKind = rkRole;  // 0 role, 1 login, 2 user

private:
    std::string LoginSQL(const std::string& Login) const;
};

// Positions of the privileges in a TPrivilegeSet.
enum TPrivilege : std::uint8_t {
    prAll = 0,
    prInsert = 1,
    prUpdate = 2,
    prDelete = 3,
    prSelect = 4,
    prExecute = 5,
    prReferences = 6,
    prConnect = 7,
    prCreateProcedure = 13,
    prCreateTable = 19,
    prCreateView = 20,
    prCreateRule = 22,
    prCreateDefault = 23,
    prCreateFunction = 24,
    prCreateDatabase = 25,
    prBackupDatabase = 26,
    prBackupLog = 27,
    prDumpDatabase = 28,
    prDumpTransaction = 29,
    prViewAnyDatabase = 30,
    prTruncateTable = 31,
    prUpdateStatistics = 32,
    prDeleteStatistics = 33,
    prAlter = 34,
    prControl = 35,
    prViewDefinition = 36,
    prTakeOwnership = 37,
    prUsage = 43,
};

// Set of privileges (positions 0..47).
using TPrivilegeSet = std::uint64_t;

constexpr TPrivilegeSet PrivilegeBit(TPrivilege P) { return TPrivilegeSet(1) << P; }
constexpr bool HasPrivilege(TPrivilegeSet Set, TPrivilege P) { return (Set & PrivilegeBit(P)) != 0; }
// The privilege's T-SQL words ("SELECT", "CREATE TABLE"); empty for a
// position Microsoft SQL Server has no privilege for.
std::string PrivilegeText(TPrivilege P);

class TGntData : public TDbObj {
public:
    explicit TGntData(TCustomObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TGntData"; }
    static constexpr TDbObjClass Class{TObjListKind::Gnt, dboGrant, dboUnknown, "", "grant"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetKey() const override;
    std::string GetDDL() const override;
    std::string GetDropSQL() const override;
    // A permission on a dropped object goes with it: no statement of its own.
    void DependencyDropping(TDbObj& Used, TDependObj& Edge) override;

    // Privilege words (and, for a role membership, the role).
    std::string GetPrivilegeListSQL() const;
    // " (" + quoted columns + ")", empty without columns.
    std::string GetGrantColumnsSQL() const;
    std::string GetGranteeSQL() const;
    // The object with its schema: [s].[o] or [o].
    std::string GetObjectSQL() const;
    // Object permission (as opposed to a statement permission).
    bool IsObjectPermission() const;
    bool IsConnectOnly() const { return Privileges == PrivilegeBit(prConnect); }
    void AddPrivilege(TPrivilege P) { Privileges |= PrivilegeBit(P); }
    // A grant of the same state and option on the same securable to the
    // same grantee, for these privileges and columns.
    std::unique_ptr<TGntData> Part(TPrivilegeSet P, const TStringList& OnColumns) const;

    std::string StatementText;
    TPrivilegeSet Privileges = 0;
    std::string Grantee;
    TDbObject GranteeKind = dboUnknown;
    std::string ObjectName;
    TDbObject ObjectKind = dboUnknown;
    int WithGrantOption = 0;
    TStringList Columns;
    std::uint8_t GrantType = 10;
    // Grant state: True for GRANT, False for DENY.
    bool GrantState = true;
    // Schema of the object the privileges are on; empty when unknown.
    std::string ObjectSchema;
    // Securable class written before "::" (SCHEMA, TYPE, XML SCHEMA
    // COLLECTION); empty for an object.
    std::string ObjectClass;

private:
    std::string StatementWords(bool ForRevoke) const;
};

}  // namespace qvr
