#include "model/qvrComp_Rol.h"

#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

bool IsMSSQL2000(const TDbObj& Obj)
{
    return Obj.Objs && Obj.Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
}

}  // namespace

// ===========================================================================
// TRolData

TRolData::TRolData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboRole; }

std::string TRolData::GetKey() const
{
    switch (RoleKind) {
    case rkLogin: return "Login: " + Name;
    case rkUser: return "User: " + Name;
    default: return "Role: " + Name;
    }
}

std::string TRolData::GetLoginName() const { return LoginName.empty() ? Name : LoginName; }

bool TRolData::IsWindowsLoginName(std::string_view Login) { return Login.find('\\') != std::string_view::npos; }

std::string TRolData::LoginSQL(const std::string& Login) const
{
    if (IsWindowsLoginName(Login)) {
        // A Windows login needs no password: create it when the server
        // does not know it yet.
        std::string s = "IF SUSER_SID(N" + SQLString(Login) + ") IS NULL ";
        if (IsMSSQL2000(*this))
            return s + "exec sp_grantlogin @loginame = N" + SQLString(Login);
        return s + "CREATE LOGIN " + BracketName(Login) + " FROM WINDOWS";
    }
    // A SQL Server login is never created without a password, and this
    // structure knows none: the operator creates it.
    return CommentSQL("Login " + Login +
                      " is not created by this script: create it on the target server with a password "
                      "of your choice (CREATE LOGIN " + BracketName(Login) +
                      " WITH PASSWORD = ...) before the database user below is added");
}

bool TRolData::IsBuiltInUser() const
{
    if (RoleKind != rkUser || IsMSSQL2000(*this))
        return false;
    const std::string up = UpperCase(Name);
    return up == "SYS" || up == "GUEST" || up == "INFORMATION_SCHEMA";
}

std::string TRolData::GetAddLoginSQL() const
{
    if (IsBuiltInUser() || WithoutLogin)
        return std::string();
    const std::string login = GetLoginName();
    if (TObjs* target = Objs ? ObjsOf(Objs)->GetTargetObjs() : nullptr)
        if (target->FindLogin(login))
            return std::string();
    return LoginSQL(login);
}

std::string TRolData::GetGrantDbAccessSQL() const
{
    if (IsBuiltInUser())
        // GUEST is switched on by its CONNECT permission; SYS and
        // INFORMATION_SCHEMA cannot be added.
        return SameText(Name, "GUEST") ? "GRANT CONNECT TO " + QuoteName(Name) : std::string();
    if (WithoutLogin) {
        // sp_grantdbaccess would map the user to a login of its own name
        if (IsMSSQL2000(*this))
            return CommentSQL("User " + Spelled(Name) + " has no login: SQL Server 2000 cannot create such a user");
        return "CREATE USER " + QuoteName(Name) + " WITHOUT LOGIN";
    }
    return "exec sp_grantdbaccess @loginame = N" + SQLString(GetLoginName()) + ", @name_in_db = N" + SQLString(Name);
}

std::string TRolData::GetDDL() const
{
    switch (RoleKind) {
    case rkUser: {
        const std::string login = GetAddLoginSQL();
        const std::string access = GetGrantDbAccessSQL();
        return login.empty() ? access : login + "\r\n" + access;
    }
    case rkLogin: return LoginSQL(Name);
    default: break;
    }
    if (IsAppRole)
        // An application role needs a password, and none is configured.
        return CommentSQL("Application role " + Spelled(Name) +
                          " is not created by this script: create it with a password of your choice "
                          "(exec sp_addapprole N" + SQLString(Name) + ", N'...')");
    return "exec sp_addrole N" + SQLString(Name);
}

std::string TRolData::GetCreateSQL() const { return GetDDL(); }

std::string TRolData::GetDropSQL() const
{
    switch (RoleKind) {
    case rkUser:
        if (IsBuiltInUser())
            return std::string();
        return "exec sp_revokedbaccess @name_in_db = N" + SQLString(Name);
    case rkLogin:
        // A login is a server principal that other databases may use: it is
        // never dropped by a database update.
        return std::string();
    default: break;
    }
    if (IsAppRole)
        return "exec sp_dropapprole @rolename = N" + SQLString(Name);
    return "exec sp_droprole @rolename = N" + SQLString(Name);
}

// ===========================================================================
// Privileges

std::string PrivilegeText(TPrivilege P)
{
    switch (P) {
    case prAll: return "ALL";
    case prInsert: return "INSERT";
    case prUpdate: return "UPDATE";
    case prDelete: return "DELETE";
    case prSelect: return "SELECT";
    case prExecute: return "EXECUTE";
    case prReferences: return "REFERENCES";
    case prConnect: return "CONNECT";
    case prCreateProcedure: return "CREATE PROCEDURE";
    case prCreateTable: return "CREATE TABLE";
    case prCreateView: return "CREATE VIEW";
    case prCreateRule: return "CREATE RULE";
    case prCreateDefault: return "CREATE DEFAULT";
    case prCreateFunction: return "CREATE FUNCTION";
    case prCreateDatabase: return "CREATE DATABASE";
    case prBackupDatabase: return "BACKUP DATABASE";
    case prBackupLog: return "BACKUP LOG";
    case prDumpDatabase: return "DUMP DATABASE";
    case prDumpTransaction: return "DUMP TRANSACTION";
    case prViewAnyDatabase: return "VIEW ANY DATABASE";
    case prTruncateTable: return "TRUNCATE TABLE";
    case prUpdateStatistics: return "UPDATE STATISTICS";
    case prDeleteStatistics: return "DELETE STATISTICS";
    case prAlter: return "ALTER";
    case prControl: return "CONTROL";
    case prViewDefinition: return "VIEW DEFINITION";
    case prTakeOwnership: return "TAKE OWNERSHIP";
    case prUsage: return "USAGE";
    }
    return std::string();
}

namespace {

// Joins the words of the members of Set present in Order with ", ".
std::string PrivilegeWords(TPrivilegeSet Set, std::initializer_list<TPrivilege> Order)
{
    std::string s;
    for (TPrivilege p : Order) {
        if (!HasPrivilege(Set, p))
            continue;
        if (!s.empty())
            s += ", ";
        s += PrivilegeText(p);
    }
    return s;
}

constexpr TPrivilegeSet kAllTablePrivileges = PrivilegeBit(prInsert) | PrivilegeBit(prUpdate) |
                                              PrivilegeBit(prDelete) | PrivilegeBit(prSelect) |
                                              PrivilegeBit(prReferences);

}  // namespace

// ===========================================================================
// TGntData

TGntData::TGntData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboGrant; }

void TGntData::DependencyDropping(TDbObj&, TDependObj& Edge)
{
    SetExists(false);
    Edge.Active = false;
}

std::unique_ptr<TGntData> TGntData::Part(TPrivilegeSet P, const TStringList& OnColumns) const
{
    auto g = std::make_unique<TGntData>(Objs);
    g->Privileges = P;
    g->Columns = OnColumns;
    g->Grantee = Grantee;
    g->GranteeKind = GranteeKind;
    g->ObjectName = ObjectName;
    g->ObjectSchema = ObjectSchema;
    g->ObjectKind = ObjectKind;
    g->ObjectClass = ObjectClass;
    g->WithGrantOption = WithGrantOption;
    g->GrantState = GrantState;
    g->GrantType = GrantType;
    return g;
}

bool TGntData::IsObjectPermission() const { return ObjectKind != dboUnknown || !ObjectName.empty(); }

std::string TGntData::GetObjectSQL() const
{
    const std::string cls = ObjectClass.empty() ? std::string() : ObjectClass + "::";
    if (ObjectSchema.empty())
        return cls + QuoteName(ObjectName);
    return cls + QuoteName(ObjectSchema) + "." + QuoteName(ObjectName);
}

std::string TGntData::GetGrantColumnsSQL() const
{
    if (Columns.empty())
        return std::string();
    std::string s = " (";
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        if (i > 0)
            s += ", ";
        s += QuoteName(Columns[i]);
    }
    return s + ")";
}

std::string TGntData::GetPrivilegeListSQL() const
{
    if (ObjectKind == dboRole)
        return QuoteName(ObjectName);
    std::string s;
    auto append = [&s](const std::string& Words) {
        if (Words.empty())
            return;
        if (!s.empty())
            s += ", ";
        s += Words;
    };
    if (HasPrivilege(Privileges, prAll))
        s = "ALL";
    else if ((ObjectKind == dboUnknown || ObjectKind == dboTable || ObjectKind == dboView) &&
             Privileges == kAllTablePrivileges)
        s = "ALL";
    else
        append(PrivilegeWords(Privileges, {prDelete, prInsert, prSelect, prUpdate, prReferences, prTruncateTable,
                                           prUpdateStatistics, prDeleteStatistics}));
    append(PrivilegeWords(Privileges, {prConnect, prExecute, prUsage, prAlter, prControl, prTakeOwnership,
                                       prViewDefinition}));
    // The column list follows the object: placed after a privilege word it
    // would limit that one privilege only and leave the others table-wide.
    if (!ObjectName.empty())
        s += " ON " + GetObjectSQL() + GetGrantColumnsSQL();
    else
        s += GetGrantColumnsSQL();
    return s;
}

std::string TGntData::GetGranteeSQL() const
{
    std::string prefix;
    switch (GranteeKind) {
    case dboProcedure: prefix = "PROCEDURE "; break;
    case dboTrigger: prefix = "TRIGGER "; break;
    case dboFunction: prefix = "FUNCTION "; break;
    case dboView: prefix = "VIEW "; break;
    case dboRole: prefix = "ROLE "; break;
    case dboPackage: prefix = "PACKAGE "; break;
    default: break;
    }
    return prefix + QuoteName(Grantee);
}

std::string TGntData::StatementWords(bool ForRevoke) const
{
    if (HasPrivilege(Privileges, prAll))
        return "ALL";
    std::string s = PrivilegeWords(Privileges, {prCreateDatabase, prCreateDefault, prCreateFunction,
                                                prCreateProcedure, prCreateRule, prCreateTable, prCreateView,
                                                prBackupDatabase, prBackupLog, prDumpDatabase,
                                                prDumpTransaction, prViewAnyDatabase});
    if (!ForRevoke) {
        std::string more = PrivilegeWords(Privileges, {prTruncateTable, prUpdateStatistics});
        if (!more.empty())
            s += (s.empty() ? "" : ", ") + more;
    }
    return s;
}

std::string TGntData::GetDDL() const
{
    if (!StatementText.empty())
        return StatementText;
    const std::string verb = GrantState ? "GRANT " : "DENY ";
    const std::string option = (GrantState && WithGrantOption == 1) ? " WITH GRANT OPTION" : "";
    if (IsConnectOnly()) {
        // GRANT CONNECT TO <principal> [AS <grantor>]; the parser keeps the
        // principal in ObjectName.
        const std::string principal = ObjectName.empty() ? Grantee : ObjectName;
        std::string s = verb + "CONNECT TO " + QuoteName(principal);
        if (!ObjectName.empty() && !Grantee.empty())
            s += " AS " + QuoteName(Grantee);
        return s + option;
    }
    if (ObjectKind == dboRole)
        return "exec sp_addrolemember N" + SQLString(ObjectName) + ", N" + SQLString(Grantee);
    if (IsObjectPermission())
        return verb + GetPrivilegeListSQL() + " TO " + QuoteName(Grantee) + option;
    const std::string words = StatementWords(false);
    if (words.empty())
        return std::string();
    return verb + words + " TO " + QuoteName(Grantee) + option;
}

std::string TGntData::GetKey() const { return GetDDL(); }

std::string TGntData::GetDropSQL() const
{
    // A permission held WITH GRANT OPTION is revoked together with the
    // option; CASCADE also takes it from those it was passed on to.
    const std::string cascade = WithGrantOption == 1 ? " CASCADE" : "";
    if (IsConnectOnly()) {
        const std::string principal = ObjectName.empty() ? Grantee : ObjectName;
        return "REVOKE CONNECT FROM " + QuoteName(principal) + cascade;
    }
    if (ObjectKind == dboRole)
        return "exec sp_droprolemember N" + SQLString(ObjectName) + ", N" + SQLString(Grantee);
    if (IsObjectPermission())
        return "REVOKE " + GetPrivilegeListSQL() + " FROM " + GetGranteeSQL() + cascade;
    const std::string words = StatementWords(true);
    if (words.empty())
        return std::string();
    return "REVOKE " + words + " FROM " + QuoteName(Grantee) + cascade;
}

TDbObj::TDescriptionLevels TRolData::GetDescriptionLevels() const
{
    if (RoleKind == rkLogin)
        return {};
    return TDescriptionLevels{"USER", Name, "", "", "", ""};
}

}  // namespace qvr
