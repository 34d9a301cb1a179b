// Roles, users, logins and permissions: their MS SQL texts, and that no
// text creates a login without a password or revokes less than it should.
#include <gtest/gtest.h>

#include "model/qvrComp_Rol.h"
#include "model/qvrDBStructure.h"
#include "tests/model/SidesFixture.h"

using namespace qvr;
using qvr::test::Sides;

namespace {

// Makes one principal in o and returns a borrowed pointer: the unique_ptr goes into AddObject, so
// o owns the object from then on. The kind and name are filled in before the call because the key
// is built from both, as in "Role: READERS". A caller must check the result for null before it
// uses it.
TRolData* AddPrincipal(TObjs* o, std::uint8_t kind, const std::string& name, const std::string& login = "",
                       bool appRole = false)
{
    auto r = std::make_unique<TRolData>(o);
    r->RoleKind = kind;
    r->SetName(name);
    r->LoginName = login;
    r->IsAppRole = appRole;
    return static_cast<TRolData*>(o->AddObject(std::move(r)));
}

}  // namespace

TEST(PrincipalText, RolesUsersAndLogins)
{
    // One principal with the texts expected for it. The model version is part of the case because
    // the same principal can need other statements on another server version.
    struct Case {
        const char* what;
        TMSSQLServerVersionType version;
        std::uint8_t kind;
        const char* name;
        // May be empty. For a user the name then stands in for the login, so U2 gives @loginame =
        // N'U2'.
        const char* login;
        bool appRole;
        // The kind, a colon and the name in upper case: the login "DOM\Ann" is keyed "Login:
        // DOM\ANN". The statements use the upper-case name too.
        const char* key;
        // nullptr and "" differ here: nullptr skips the comparison of the create text, while ""
        // demands that no text is produced.
        const char* create;
        // Compared in every case, so "" is a real expectation: logins, the built-in user and guest
        // on 2019 have no drop statement.
        const char* drop;
    };
    // A backslash marks a Windows login, which needs no password and so gets a real statement,
    // guarded by SUSER_SID so that an existing login is left alone. On 2000 that statement is
    // sp_grantlogin, since CREATE LOGIN only exists from SQL Server 2005 on. A SQL login gets just
    // an explanatory comment in the script. An apostrophe is doubled inside the N'...' literal, so
    // O'Neil becomes N'O''NEIL'.
    const Case cases[] = {
        {"role", st_MSSQL2019, rkRole, "Readers", "", false, "Role: READERS", "exec sp_addrole N'READERS'",
         "exec sp_droprole @rolename = N'READERS'"},
        {"role with apostrophe", st_MSSQL2019, rkRole, "O'Neil", "", false, "Role: O'NEIL",
         "exec sp_addrole N'O''NEIL'", "exec sp_droprole @rolename = N'O''NEIL'"},
        {"application role: no password known", st_MSSQL2019, rkRole, "App", "", true, "Role: APP",
         "/* Application role APP is not created by this script: create it with a password of your choice "
         "(exec sp_addapprole N'APP', N'...') */",
         "exec sp_dropapprole @rolename = N'APP'"},
        {"user of a SQL login", st_MSSQL2019, rkUser, "U1", "L1", false, "User: U1",
         "/* Login L1 is not created by this script: create it on the target server with a password of your "
         "choice (CREATE LOGIN [L1] WITH PASSWORD = ...) before the database user below is added */\r\n"
         "exec sp_grantdbaccess @loginame = N'L1', @name_in_db = N'U1'",
         "exec sp_revokedbaccess @name_in_db = N'U1'"},
        {"user without a login name", st_MSSQL2019, rkUser, "U2", "", false, "User: U2",
         "/* Login U2 is not created by this script: create it on the target server with a password of your "
         "choice (CREATE LOGIN [U2] WITH PASSWORD = ...) before the database user below is added */\r\n"
         "exec sp_grantdbaccess @loginame = N'U2', @name_in_db = N'U2'",
         "exec sp_revokedbaccess @name_in_db = N'U2'"},
        {"user of a Windows login", st_MSSQL2019, rkUser, "BOB", "DOM\\BOB", false, "User: BOB",
         "IF SUSER_SID(N'DOM\\BOB') IS NULL CREATE LOGIN [DOM\\BOB] FROM WINDOWS\r\n"
         "exec sp_grantdbaccess @loginame = N'DOM\\BOB', @name_in_db = N'BOB'",
         "exec sp_revokedbaccess @name_in_db = N'BOB'"},
        {"user of a Windows login, 2000", st_MSSQL2000, rkUser, "BOB", "DOM\\BOB", false, "User: BOB",
         "IF SUSER_SID(N'DOM\\BOB') IS NULL exec sp_grantlogin @loginame = N'DOM\\BOB'\r\n"
         "exec sp_grantdbaccess @loginame = N'DOM\\BOB', @name_in_db = N'BOB'",
         "exec sp_revokedbaccess @name_in_db = N'BOB'"},
        {"guest", st_MSSQL2019, rkUser, "guest", "", false, "User: GUEST", "GRANT CONNECT TO GUEST", ""},
        {"built-in user", st_MSSQL2019, rkUser, "sys", "", false, "User: SYS", "", ""},
        {"guest, 2000", st_MSSQL2000, rkUser, "guest", "", false, "User: GUEST", nullptr,
         "exec sp_revokedbaccess @name_in_db = N'GUEST'"},
        {"SQL login", st_MSSQL2019, rkLogin, "L1", "", false, "Login: L1",
         "/* Login L1 is not created by this script: create it on the target server with a password of your "
         "choice (CREATE LOGIN [L1] WITH PASSWORD = ...) before the database user below is added */",
         ""},
        {"Windows login", st_MSSQL2019, rkLogin, "DOM\\Ann", "", false, "Login: DOM\\ANN",
         "IF SUSER_SID(N'DOM\\ANN') IS NULL CREATE LOGIN [DOM\\ANN] FROM WINDOWS", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own pair of sides, so repeated names such as BOB or guest cannot meet
        // in one model and each case runs under its own version.
        Sides s(c.version);
        TRolData* r = AddPrincipal(s.m, c.kind, c.name, c.login, c.appRole);
        // ASSERT rather than EXPECT, because the lines below dereference r.
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->GetKey(), c.key) << c.what;
        if (c.create) {
            EXPECT_EQ(r->GetDDL(), c.create) << c.what;
            // Creating a principal takes exactly its DDL text, so both calls are held to the same
            // expectation.
            EXPECT_EQ(r->GetCreateSQL(), c.create) << c.what;
        }
        EXPECT_EQ(r->GetDropSQL(), c.drop) << c.what;
        // A login is never made with sp_addlogin: that would give it no password.
        EXPECT_EQ(r->GetDDL().find("sp_addlogin"), std::string::npos) << c.what;
        // Asked of roles and logins too, not only of users, so the rule holds whatever the kind.
        EXPECT_EQ(r->GetAddLoginSQL().find("sp_addlogin"), std::string::npos) << c.what;
    }
}

// A user's DDL is the login part, a line break and the sp_grantdbaccess call. The login part
// depends on what the target side holds, and this test switches it off by adding the login there.
TEST(PrincipalText, UserStatementsWhenTheTargetHasTheLogin)
{
    Sides s;
    TRolData* u = AddPrincipal(s.m, rkUser, "U1", "L1");
    EXPECT_EQ(u->GetGrantDbAccessSQL(), "exec sp_grantdbaccess @loginame = N'L1', @name_in_db = N'U1'");
    // Checked before the target gets L1; without it, the empty text below could not be put down to
    // the added login.
    EXPECT_NE(u->GetAddLoginSQL(), "");
    // Added after u was built and asked once: the login text is worked out at each call from the
    // current target, not stored in the user.
    AddPrincipal(s.t, rkLogin, "L1");
    EXPECT_EQ(u->GetAddLoginSQL(), "");
    // With the login part empty the line break goes as well, leaving the bare database access
    // statement.
    EXPECT_EQ(u->GetDDL(), "exec sp_grantdbaccess @loginame = N'L1', @name_in_db = N'U1'");
    // A role and a user of one name are two entries.
    EXPECT_NE(AddPrincipal(s.m, rkRole, "U1"), nullptr);
}

namespace {

// The field values of one permission and the two texts they must give. The texts are full
// statements, so the order of words, the quoting and the trailing options are all pinned.
struct GrantCase {
    const char* what;
    // Given in any order; the texts use a fixed one. May be empty, as for role membership, where
    // the object kind alone selects the statement.
    std::vector<TPrivilege> privileges;
    TDbObject objectKind;
    const char* schema;
    const char* object;
    std::vector<std::string> columns;
    // With 1 the grant ends in WITH GRANT OPTION and the revoke in CASCADE, which SQL Server
    // requires to take back a permission that was granted with that option.
    int withGrantOption;
    // Empty for a plain connect, whose principal sits in the object name. If it is filled there,
    // it becomes the grantor after AS, and the revoke leaves it out.
    const char* grantee;
    const char* grant;
    // Empty when no revoke text is produced, as for TRUNCATE TABLE.
    const char* revoke;
};

}  // namespace

TEST(PermissionText, GrantAndRevoke)
{
    // The five table privileges together collapse to ALL; with one missing they are listed. So
    // select, references, insert, delete comes out as DELETE, INSERT, SELECT, REFERENCES. Names
    // are bracketed only where needed: T stays bare, while Order, PUBLIC and "Sales Data" are
    // quoted. An empty schema drops its dot too, and an empty object name drops the whole ON part,
    // which gives a statement permission.
    const GrantCase cases[] = {
        {"all five table privileges", {prSelect, prInsert, prUpdate, prDelete, prReferences}, dboTable, "DBO", "T",
         {}, 0, "U", "GRANT ALL ON DBO.T TO U", "REVOKE ALL ON DBO.T FROM U"},
        {"ALL itself", {prAll}, dboTable, "DBO", "T", {}, 0, "U", "GRANT ALL ON DBO.T TO U",
         "REVOKE ALL ON DBO.T FROM U"},
        {"four of five keep their order", {prSelect, prReferences, prInsert, prDelete}, dboTable, "DBO", "T", {}, 0,
         "U", "GRANT DELETE, INSERT, SELECT, REFERENCES ON DBO.T TO U",
         "REVOKE DELETE, INSERT, SELECT, REFERENCES ON DBO.T FROM U"},
        {"view", {prUpdate, prSelect}, dboView, "DBO", "V", {}, 0, "U", "GRANT SELECT, UPDATE ON DBO.V TO U",
         "REVOKE SELECT, UPDATE ON DBO.V FROM U"},
        // Revoking a target-only grant takes the permission, not only the option.
        {"with grant option", {prUpdate, prSelect}, dboView, "DBO", "V", {}, 1, "U",
         "GRANT SELECT, UPDATE ON DBO.V TO U WITH GRANT OPTION", "REVOKE SELECT, UPDATE ON DBO.V FROM U CASCADE"},
        {"procedure", {prExecute}, dboProcedure, "DBO", "P", {}, 0, "U", "GRANT EXECUTE ON DBO.P TO U",
         "REVOKE EXECUTE ON DBO.P FROM U"},
        // The columns follow the object so that they limit every privilege.
        {"columns", {prSelect, prUpdate}, dboTable, "DBO", "T", {"A", "Order"}, 0, "U",
         "GRANT SELECT, UPDATE ON DBO.T (A, [Order]) TO U", "REVOKE SELECT, UPDATE ON DBO.T (A, [Order]) FROM U"},
        {"quoted names", {prSelect}, dboTable, "Sales Data", "Order", {}, 0, "PUBLIC",
         "GRANT SELECT ON [Sales Data].[Order] TO [PUBLIC]", "REVOKE SELECT ON [Sales Data].[Order] FROM [PUBLIC]"},
        {"schema unknown", {prSelect}, dboTable, "", "T", {}, 0, "U", "GRANT SELECT ON T TO U",
         "REVOKE SELECT ON T FROM U"},
        // An object the reader could not classify: both texts use the object form.
        {"object of unknown kind", {prSelect}, dboUnknown, "DBO", "T", {}, 0, "U", "GRANT SELECT ON DBO.T TO U",
         "REVOKE SELECT ON DBO.T FROM U"},
        {"statement permissions", {prCreateView, prCreateTable}, dboUnknown, "", "", {}, 0, "U",
         "GRANT CREATE TABLE, CREATE VIEW TO U", "REVOKE CREATE TABLE, CREATE VIEW FROM U"},
        {"statement permissions, all kinds in order",
         {prViewAnyDatabase, prCreateProcedure, prCreateDatabase, prBackupLog, prCreateFunction, prCreateRule,
          prCreateDefault, prBackupDatabase},
         dboUnknown, "", "", {}, 0, "U",
         "GRANT CREATE DATABASE, CREATE DEFAULT, CREATE FUNCTION, CREATE PROCEDURE, CREATE RULE, BACKUP DATABASE, "
         "BACKUP LOG, VIEW ANY DATABASE TO U",
         "REVOKE CREATE DATABASE, CREATE DEFAULT, CREATE FUNCTION, CREATE PROCEDURE, CREATE RULE, BACKUP DATABASE, "
         "BACKUP LOG, VIEW ANY DATABASE FROM U"},
        {"statement permission with grant option", {prCreateTable}, dboUnknown, "", "", {}, 1, "U",
         "GRANT CREATE TABLE TO U WITH GRANT OPTION", "REVOKE CREATE TABLE FROM U CASCADE"},
        {"statement ALL", {prAll}, dboUnknown, "", "", {}, 0, "U", "GRANT ALL TO U", "REVOKE ALL FROM U"},
        {"not revoked this way", {prTruncateTable}, dboUnknown, "", "", {}, 0, "U", "GRANT TRUNCATE TABLE TO U", ""},
        // GRANT CONNECT TO <principal>: the reader keeps the principal in ObjectName.
        {"connect", {prConnect}, dboUnknown, "", "U1", {}, 0, "", "GRANT CONNECT TO U1", "REVOKE CONNECT FROM U1"},
        {"connect with grantor", {prConnect}, dboUnknown, "", "U1", {}, 0, "DBO", "GRANT CONNECT TO U1 AS DBO",
         "REVOKE CONNECT FROM U1"},
        {"connect with grant option", {prConnect}, dboUnknown, "", "U1", {}, 1, "",
         "GRANT CONNECT TO U1 WITH GRANT OPTION", "REVOKE CONNECT FROM U1 CASCADE"},
        {"role membership", {}, dboRole, "", "Readers", {}, 0, "U", "exec sp_addrolemember N'Readers', N'U'",
         "exec sp_droprolemember N'Readers', N'U'"},
    };
    for (const auto& c : cases) {
        Sides s;
        // Lives on the stack and is never added to the model, so the texts come from the fields
        // set here and no merging with other grants takes part.
        TGntData g(s.m);
        for (TPrivilege p : c.privileges)
            g.AddPrivilege(p);
        g.ObjectKind = c.objectKind;
        g.ObjectSchema = c.schema;
        g.ObjectName = c.object;
        g.Columns = c.columns;
        g.WithGrantOption = c.withGrantOption;
        g.Grantee = c.grantee;
        EXPECT_EQ(g.GetDDL(), c.grant) << c.what;
        // The key is the whole grant text. Two permissions that differ in schema, columns or grant
        // option therefore have different keys.
        EXPECT_EQ(g.GetKey(), c.grant) << c.what;
        EXPECT_EQ(g.GetCreateSQL(), c.grant) << c.what;
        EXPECT_EQ(g.GetDropSQL(), c.revoke) << c.what;
    }
}

TEST(PermissionText, DenyAndStatementText)
{
    Sides s;
    TGntData g(s.m);
    g.AddPrivilege(prSelect);
    g.ObjectKind = dboTable;
    g.ObjectSchema = "DBO";
    g.ObjectName = "T";
    g.Grantee = "U";
    // Turns the permission into a DENY. The revoke keeps its form, because REVOKE takes back a
    // denial as well as a grant.
    g.GrantState = false;
    // Set on purpose together with the denial: DENY has no WITH GRANT OPTION, so the create text
    // must ignore the option, while the revoke still ends in CASCADE.
    g.WithGrantOption = 1;
    EXPECT_EQ(g.GetDDL(), "DENY SELECT ON DBO.T TO U");
    EXPECT_EQ(g.GetDropSQL(), "REVOKE SELECT ON DBO.T FROM U CASCADE");
    // A stored statement text takes precedence over the fields, which still describe the denial on
    // DBO.T. It is set last because the checks above need the text built from the fields.
    g.StatementText = "GRANT VIEW DEFINITION TO U";
    EXPECT_EQ(g.GetDDL(), "GRANT VIEW DEFINITION TO U");
}

TEST(PermissionText, PrivilegeWords)
{
    EXPECT_EQ(PrivilegeText(prSelect), "SELECT");
    EXPECT_EQ(PrivilegeText(prCreateProcedure), "CREATE PROCEDURE");
    EXPECT_EQ(PrivilegeText(prUsage), "USAGE");
    // A value that has no word gives an empty string.
    EXPECT_EQ(PrivilegeText(static_cast<TPrivilege>(8)), "");
    // PrivilegeBit turns one privilege into a mask, and HasPrivilege tests a mask for one
    // privilege. The second check makes sure that a bit does not answer for another privilege.
    EXPECT_TRUE(HasPrivilege(PrivilegeBit(prUsage), prUsage));
    EXPECT_FALSE(HasPrivilege(PrivilegeBit(prUsage), prUpdate));
}

TEST(PermissionMerge, OnlySameOptionSchemaAndKindMerge)
{
    Sides s;
    // Offers the model a grant to U on table T and tells whether it became an entry of its own:
    // AddGrant returns null when the privilege went into an existing grant. Grantee, object name
    // and kind are fixed, so only privilege, option and schema vary between the calls.
    auto grant = [&](TPrivilege p, int option, const char* schema) {
        auto g = std::make_unique<TGntData>(s.m);
        g->Grantee = "U";
        g->ObjectName = "T";
        g->ObjectSchema = schema;
        g->ObjectKind = dboTable;
        g->WithGrantOption = option;
        g->AddPrivilege(p);
        return s.m->AddGrant(g) != nullptr;
    };
    EXPECT_TRUE(grant(prSelect, 0, "DBO"));
    EXPECT_FALSE(grant(prInsert, 0, "DBO"));   // merged
    EXPECT_TRUE(grant(prUpdate, 1, "DBO"));    // with grant option: its own grant
    EXPECT_TRUE(grant(prSelect, 0, "SALES"));  // another schema's table
    // Merging changes the text that serves as key: the first grant went in as GRANT SELECT and now
    // reads GRANT INSERT, SELECT. The keys must be rebuilt before they are read below.
    s.m->RekeyGrants();
    // Four grants were offered and one was merged, which leaves three entries.
    ASSERT_EQ(s.m->GntList.Count(), 3);
    std::vector<std::string> keys;
    for (int i = 0; i < s.m->GntList.Count(); ++i)
        keys.push_back(s.m->GntList.Keys(i));
    // The entries come out sorted by key, not in the order they were added: the SALES grant was
    // added last but stands second, since "GRANT SELECT" sorts before "GRANT UPDATE".
    EXPECT_EQ(keys, (std::vector<std::string>{"GRANT INSERT, SELECT ON DBO.T TO U", "GRANT SELECT ON SALES.T TO U",
                                              "GRANT UPDATE ON DBO.T TO U WITH GRANT OPTION"}));
}
