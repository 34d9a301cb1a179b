// The database extractor: roles, users and permissions.
#include <set>
#include <vector>

#include "access/qvrDBEngine.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "extract/qvrMSSQLExtractUtil.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrDBStructure.h"

namespace qvr {

using namespace extract_detail;

bool TMSSQLDBExtract::DecodePrivilege(int Action, TPrivilege& Privilege)
{
    switch (Action) {
    case 26: Privilege = prReferences; return true;
    case 178: Privilege = prCreateFunction; return true;
    case 193: Privilege = prSelect; return true;
    case 195: Privilege = prInsert; return true;
    case 196: Privilege = prDelete; return true;
    case 197: Privilege = prUpdate; return true;
    case 198: Privilege = prCreateTable; return true;
    case 203: Privilege = prCreateDatabase; return true;
    case 207: Privilege = prCreateView; return true;
    case 222: Privilege = prCreateProcedure; return true;
    case 224: Privilege = prExecute; return true;
    case 228: Privilege = prBackupDatabase; return true;
    case 233: Privilege = prCreateDefault; return true;
    case 235: Privilege = prBackupLog; return true;
    case 236: Privilege = prCreateRule; return true;
    default: break;
    }
    DoErrorMessage("Unknown privige value on grant decode: " + std::to_string(Action));
    return false;
}

std::unique_ptr<TGntData> TMSSQLDBExtract::ReadGrantRow(const TQVRQuery& Q)
{
    // 204 grant with grant option, 205 grant, 206 deny
    const std::int64_t protect = Int(Q, "PROTECTTYPE");
    if (protect != 204 && protect != 205 && protect != 206)
        return nullptr;
    TPrivilege pr;
    if (!DecodePrivilege(Int32(Q, "ACTION"), pr))
        return nullptr;
    auto g = std::make_unique<TGntData>(GetObjs());
    g->Grantee = Str(Q, "USER_NAME");
    g->WithGrantOption = protect == 204 ? 1 : 0;
    g->GrantState = protect != 206;
    g->Privileges = PrivilegeBit(pr);
    return g;
}

void TMSSQLDBExtract::ExtractRolesAndUsers()
{
    TObjs* objs = GetObjs();
    static const TQueryLine kRoles[] = {{"exec sp_helprole"}};
    static const TQueryLine kUsers[] = {{"exec sp_helpuser"}};
    DoLogNextLine("Extracting roles...");
    ForEachRow(*Query, {.CatalogViews = kRoles}, [&](TQVRQuery& q) {
        const std::string r = UpperCase(Str(q, "ROLENAME"));
        const std::int64_t id = Int(q, "ROLEID");
        if ((id >= 16384 && id <= 16393) || r == "DBO" || r == "PUBLIC")
            return;
        auto role = std::make_unique<TRolData>(objs);
        role->RoleKind = rkRole;
        role->SetName(r);
        role->IsAppRole = Bool(q, "ISAPPROLE");
        AddExtractedObject(std::move(role));
    });

    DoLogNextLine("Extracting users...");
    const char* roleColumn = GetServerVersion() >= st_MSSQL2008 ? "ROLENAME" : "GROUPNAME";
    ForEachRow(*Query, {.CatalogViews = kUsers}, [&](TQVRQuery& q) {
        const std::string u = UpperCase(Str(q, "USERNAME"));
        if (u == "DBO")
            return;
        auto user = std::make_unique<TRolData>(objs);
        user->RoleKind = rkUser;
        user->SetName(u);
        user->RoleName = UpperCase(Str(q, roleColumn));
        user->LoginName = UpperCase(Str(q, "LOGINNAME"));
        // SQL Server 2005 and later: a user no login maps to (WITHOUT LOGIN)
        user->WithoutLogin = user->LoginName.empty() && GetServerVersion() >= st_MSSQL2005 && u != "GUEST" &&
                             u != "SYS" && u != "INFORMATION_SCHEMA";
        LogObject(user->Name);
        AddExtractedObject(std::move(user));
    });
}

void TMSSQLDBExtract::ExtractPrivileges()
{
    DoLogNextLine("Extracting privileges...");
    TObjs* objs = GetObjs();
    const bool level90 = GetCompatibilityLevel() >= 90;
    static const TQueryLine kObjects80[] = {
        {"select o.id, p.action, p.protecttype,  o.xtype, o.name obj_name,"},
        {"u.name user_name"},
        {"from sysprotects p"},
        {"join sysobjects o on o.id = p.id and o.xtype in ('U ', 'P ', 'V ', 'FN', 'IF', 'TF')"},
        {"left join sysusers u on u.uid = p.uid"},
        {"where isnull(objectproperty(o.id, 'ISMSShipped'), 1) <> 1"},
    };
    static const TQueryLine kObjects90[] = {
        {"select o.object_id AS id, p.action, p.protecttype,  o.type xtype, o.name obj_name,"},
        {"(select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', s.name,"},
        {"CASE (o.type)"},
        {" when 'U ' then 'TABLE' "},
        {" when 'P ' then 'PROCEDURE' "},
        {" when 'V ' then 'VIEW' "},
        {" when 'FN' then 'FUNCTION' when 'IF' then 'FUNCTION' when 'TF' then 'FUNCTION' "},
        {"ELSE Null END,"},
        {" o.name, null, null)) as ms_tools,"},
        {" s.name schemaname, o.schema_id,"},
        {"u.name user_name"},
        {"from sysprotects p"},
        {"join sys.objects o on o.object_id = p.id and o.type in ('U ', 'P ', 'V ', 'FN', 'IF', 'TF')"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sysusers u on u.uid = p.uid"},
        {"where isnull(objectproperty(o.object_id, 'ISMSShipped'), 1) <> 1"},
    };
    static const TQueryLine kStatements[] = {
        {"select p.action, p.protecttype, u.name user_name"},
        {"from sysprotects p"},
        {"left join sysusers u on u.uid = p.uid"},
        {"where (p.id is Null or p.id = 0)"},
    };
    // The two texts differ by compatibility level here, not by query family.
    const std::span<const TQueryLine> objects =
        level90 ? std::span<const TQueryLine>(kObjects90) : std::span<const TQueryLine>(kObjects80);
    ForEachRow(*Query, {.CatalogViews = objects}, [&](TQVRQuery& q) {
        if (level90 && !IsNull(q, "MS_TOOLS") && Bool(q, "MS_TOOLS"))
            return;
        auto g = ReadGrantRow(q);
        if (!g)
            return;
        const std::string xtype = Str(q, "XTYPE");
        g->ObjectKind = xtype == "U "   ? dboTable
                        : xtype == "P " ? dboProcedure
                        : xtype == "V " ? dboView
                        : (xtype == "FN" || xtype == "IF" || xtype == "TF") ? dboFunction
                                                                           : dboUnknown;
        g->ObjectName = Str(q, "OBJ_NAME");
        // The catalog-view form knows the object's schema: the permission is
        // then written for [schema].[object], not for a namesake in dbo.
        if (level90)
            g->ObjectSchema = Str(q, "SCHEMANAME");
        g->ObjectId = Int(q, "ID");
        LogObject(g->GetDDL());
        // A grant merged into one already listed stays with g and is freed.
        objs->AddGrant(g);
    });
    if (level90) {
        ExtractColumnPermissions();
        ExtractClassPermissions();
    }

    ForEachRow(*Query, {.CatalogViews = kStatements}, [&](TQVRQuery& q) {
        auto g = ReadGrantRow(q);
        if (!g)
            return;
        LogObject(g->GetDDL());
        // One row per statement permission: those of one grantee and state
        // are one grant, as a script states them.
        objs->AddGrant(g);
    });
    objs->RekeyGrants();
}

// The compatibility view gives a permission on some columns of a table as if
// it were on the whole table. The catalog view tells the two apart: what it
// does not hold for the whole table is taken back from the table's grant and
// listed for its columns instead.
void TMSSQLDBExtract::ExtractColumnPermissions()
{
    TObjs* objs = GetObjs();
    static const TQueryLine kColumns[] = {
        {"select p.major_id as id, p.minor_id, c.name as col_name, p.permission_name, p.state,"},
        {"o.type xtype, o.name obj_name, s.name schemaname, u.name user_name"},
        {"from sys.database_permissions p"},
        {"join sys.objects o on o.object_id = p.major_id and o.type in ('U ', 'V ')"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sys.columns c on c.object_id = p.major_id and c.column_id = p.minor_id"},
        {"left join sys.database_principals u on u.principal_id = p.grantee_principal_id"},
        {"where p.class = 1 and p.permission_name in ('SELECT', 'UPDATE', 'REFERENCES') and p.state in ('G', 'W', 'D')"},
        {"order by p.major_id, u.name, p.minor_id"},
    };
    struct TRow {
        std::int64_t Id, Minor;
        std::string Column, Object, Schema, Grantee;
        TPrivilege Privilege;
        char State;  // G grant, W with grant option, D deny
        TDbObject Kind;
    };
    std::vector<TRow> rows;
    ForEachRow(*Query, {.CatalogViews = kColumns}, [&](TQVRQuery& q) {
        const std::string perm = UpperCase(Str(q, "PERMISSION_NAME"));
        const TPrivilege pr = perm == "SELECT" ? prSelect : perm == "UPDATE" ? prUpdate : prReferences;
        rows.push_back({Int(q, "ID"), Int(q, "MINOR_ID"), Str(q, "COL_NAME"), Str(q, "OBJ_NAME"),
                        Str(q, "SCHEMANAME"), Str(q, "USER_NAME"), pr, UpperCase(Str(q, "STATE")).c_str()[0],
                        Str(q, "XTYPE") == "V " ? dboView : dboTable});
    });
    if (rows.empty())
        return;
    auto key = [](std::int64_t Id, const std::string& Grantee, char State, TPrivilege P) {
        return std::to_string(Id) + '\x1f' + UpperCase(Grantee) + '\x1f' + State + std::to_string(static_cast<int>(P));
    };
    auto stateOf = [](const TGntData& G) { return !G.GrantState ? 'D' : G.WithGrantOption == 1 ? 'W' : 'G'; };
    std::set<std::string> wholeTable;
    for (const TRow& r : rows)
        if (r.Minor == 0)
            wholeTable.insert(key(r.Id, r.Grantee, r.State, r.Privilege));
    std::vector<int> emptied;
    for (int i = 0; i < objs->GntList.Count(); ++i) {
        auto* g = static_cast<TGntData*>(objs->GntList.Objects(i));
        if (g->ObjectId == 0 || !g->Columns.empty() || (g->ObjectKind != dboTable && g->ObjectKind != dboView))
            continue;
        for (TPrivilege pr : {prSelect, prUpdate, prReferences})
            if (HasPrivilege(g->Privileges, pr) && !wholeTable.count(key(g->ObjectId, g->Grantee, stateOf(*g), pr)))
                g->Privileges &= ~PrivilegeBit(pr);
        if (g->Privileges == 0)
            emptied.push_back(i);
    }
    for (auto it = emptied.rbegin(); it != emptied.rend(); ++it)
        objs->GntList.Delete(*it);
    for (const TRow& r : rows) {
        if (r.Minor == 0 || r.Column.empty())
            continue;
        auto g = std::make_unique<TGntData>(objs);
        g->Grantee = r.Grantee;
        g->ObjectName = r.Object;
        g->ObjectSchema = r.Schema;
        g->ObjectKind = r.Kind;
        g->ObjectId = r.Id;
        g->WithGrantOption = r.State == 'W' ? 1 : 0;
        g->GrantState = r.State != 'D';
        g->Privileges = PrivilegeBit(r.Privilege);
        g->Columns.push_back(ColumnCase(r.Column));
        LogObject(g->GetDDL());
        objs->AddGrant(g);
    }
}

// Permissions on a schema, a type or an XML schema collection, and the
// object permissions the compatibility view has no code for (ALTER, CONTROL,
// VIEW DEFINITION, TAKE OWNERSHIP).
void TMSSQLDBExtract::ExtractClassPermissions()
{
    TObjs* objs = GetObjs();
    static const TQueryLine kSql[] = {
        {"select p.class, p.major_id as id, p.permission_name, p.state, u.name user_name, o.type xtype,"},
        {"case p.class when 3 then sc.name when 6 then t.name when 10 then x.name else o.name end as obj_name,"},
        {"case p.class when 3 then null when 6 then schema_name(t.schema_id) when 10 then schema_name(x.schema_id)"},
        {" else schema_name(o.schema_id) end as schemaname"},
        {"from sys.database_permissions p"},
        {"left join sys.schemas sc on p.class = 3 and sc.schema_id = p.major_id"},
        {"left join sys.types t on p.class = 6 and t.user_type_id = p.major_id"},
        {"left join sys.xml_schema_collections x on p.class = 10 and x.xml_collection_id = p.major_id"},
        {"left join sys.objects o on p.class = 1 and o.object_id = p.major_id"},
        {"left join sys.database_principals u on u.principal_id = p.grantee_principal_id"},
        {"where p.state in ('G', 'W', 'D') and (p.class in (3, 6, 10) or (p.class = 1 and p.minor_id = 0"},
        {" and o.type in ('U ', 'P ', 'V ', 'FN', 'IF', 'TF') and o.is_ms_shipped = 0"},
        {" and p.permission_name in ('ALTER', 'CONTROL', 'VIEW DEFINITION', 'TAKE OWNERSHIP')))"},
        {"order by p.class, p.major_id, u.name"},
    };
    static const std::pair<const char*, TPrivilege> kNames[] = {
        {"SELECT", prSelect},         {"INSERT", prInsert},         {"UPDATE", prUpdate},
        {"DELETE", prDelete},         {"EXECUTE", prExecute},       {"REFERENCES", prReferences},
        {"ALTER", prAlter},           {"CONTROL", prControl},       {"VIEW DEFINITION", prViewDefinition},
        {"TAKE OWNERSHIP", prTakeOwnership},
    };
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        const std::int64_t cls = Int(q, "CLASS");
        const std::string perm = UpperCase(Str(q, "PERMISSION_NAME"));
        const std::string name = Str(q, "OBJ_NAME");
        const TPrivilege* pr = nullptr;
        for (const auto& [text, p] : kNames)
            if (perm == text)
                pr = &p;
        const char* clsText = cls == 3 ? "SCHEMA" : cls == 6 ? "TYPE" : cls == 10 ? "XML SCHEMA COLLECTION" : "";
        if (!pr || name.empty()) {
            DoLogNextLine("Permission not kept: " + EscapeControls(perm) + " ON " + clsText + (*clsText ? "::" : "") +
                          EscapeControls(name) + " TO " + EscapeControls(Str(q, "USER_NAME")));
            return;
        }
        const std::string state = UpperCase(Str(q, "STATE"));
        auto g = std::make_unique<TGntData>(objs);
        g->Grantee = Str(q, "USER_NAME");
        g->GrantState = state != "D";
        g->WithGrantOption = state == "W" ? 1 : 0;
        g->Privileges = PrivilegeBit(*pr);
        g->ObjectName = name;
        g->ObjectClass = clsText;
        g->ObjectId = Int(q, "ID");
        if (cls == 3) {
            g->ObjectKind = dboSchema;
        } else if (cls == 6 || cls == 10) {
            g->ObjectKind = dboDomain;
            g->ObjectSchema = Str(q, "SCHEMANAME");
        } else {
            const std::string xtype = Str(q, "XTYPE");
            g->ObjectKind = xtype == "U "   ? dboTable
                            : xtype == "V " ? dboView
                            : xtype == "P " ? dboProcedure
                                            : dboFunction;
            g->ObjectSchema = Str(q, "SCHEMANAME");
        }
        LogObject(g->GetDDL());
        objs->AddGrant(g);
    });
}

}  // namespace qvr
