// The extraction driver: preconditions, failures reported and never taken
// for success, stop requests, the object selection and the file-group switch.
#include "ExtractFixture.h"

using namespace qvr;
using qvr::test::ExtractRun;

namespace {

ExtractRun* NewRun() { return new ExtractRun("mssql2019.fixture", st_MSSQL2019); }

bool Contains(const std::vector<std::string>& L, const std::string& Part)
{
    for (const auto& s : L)
        if (s.find(Part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(ExtractDriver, PreconditionsLeaveTheStructureUntouched)
{
    struct Case {
        const char* What;
        const char* Message;
    } cases[] = {
        {"connection", "TMSSQLDBExtract.ExtractDatabase(): Connection property not assigned."},
        {"type", "TMSSQLDBExtract.ExtractDatabase(): ConnectionType in Connection not specified."},
        {"structure", "TMSSQLDBExtract.ExtractDatabase(): DBStructure not assigned."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<ExtractRun> r(NewRun());
        auto t = std::make_unique<TTblData>(r->Structure.Objs.get());
        t->SetName("KEEP");
        r->O().AddObject(std::move(t));
        if (std::string(c.What) == "connection")
            r->Ex.SetQVRConnection(nullptr);
        else if (std::string(c.What) == "type")
            r->Conn.ConnectionType = 0;
        else
            r->Ex.SetDBStructure(nullptr);
        EXPECT_FALSE(r->Ex.ExtractDatabase());
        ASSERT_EQ(r->Errors.size(), 1u);
        EXPECT_EQ(r->Errors[0], c.Message);
        EXPECT_TRUE(r->Ex.Messages.HasErrors());
        EXPECT_TRUE(r->O().FindTable("KEEP"));
        EXPECT_TRUE(r->Replay.Executed.empty());
    }
}

TEST(ExtractDriver, ForgetsAConnectionThatIsDestroyed)
{
    TMSSQLDBExtract ex;
    {
        TQVRConnectionADO c;
        ex.SetQVRConnection(&c);
        EXPECT_EQ(ex.GetQVRConnection(), &c);
    }
    EXPECT_EQ(ex.GetQVRConnection(), nullptr);
}

TEST(ExtractDriver, ConnectFailureEndsTheRun)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Replay.ConnectError = "Login failed for user 'sa'.";
    EXPECT_FALSE(r->Ex.ExtractDatabase());
    EXPECT_TRUE(Contains(r->Errors, "connection: Login failed for user 'sa'.")) << r->AllErrors();
    EXPECT_TRUE(Contains(r->Errors, "could not be opened")) << r->AllErrors();
    EXPECT_EQ(r->O().TblList.Count(), 0);
}

TEST(ExtractDriver, ServerErrorsAndUnknownQueriesEndTheRunAsAFailure)
{
    struct Case {
        const char* Entry;   // the fixture entry that fails
        bool Remove;         // removed (unknown query) or answered with an error
        const char* Message;
    } cases[] = {
        {"Select o.object_id id, o.name, s.name as sch_name, m.definition,", true, "no recorded answer"},
        {"select o.object_id as id, t.name table_name, o.name pk_name,", false,
         "Invalid object name 'sys.key_constraints'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        std::unique_ptr<ExtractRun> r(NewRun());
        auto& e = r->Entry(c.Entry);
        if (c.Remove)
            e.Text = "-- taken out";
        else
            e.Error = c.Message;
        EXPECT_FALSE(r->Ex.ExtractDatabase());
        EXPECT_TRUE(Contains(r->Errors, c.Message)) << r->AllErrors();
        EXPECT_TRUE(r->Ex.Messages.HasErrors());
        EXPECT_FALSE(r->Conn.GetConnected());
        EXPECT_EQ(r->O().TblList.Count(), 5);  // what was read before stays
        EXPECT_FALSE(Contains(r->Stages, "Finished"));
        EXPECT_EQ(r->O().RolList.Count(), 0);  // later steps did not run
    }
}

TEST(ExtractDriver, AFailedUniqueStepIsLoggedAndTheRunGoesOnButFails)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Entry("select o.object_id id, t.name table_name, o.name uq_name").Error = "Deadlock victim";
    EXPECT_FALSE(r->Ex.ExtractDatabase());
    ASSERT_EQ(r->Errors.size(), 1u) << r->AllErrors();
    EXPECT_EQ(r->Errors[0], "Deadlock victim");
    EXPECT_TRUE(r->Logged("---"));
    EXPECT_TRUE(r->Constraint("FK_ORDERS_CUSTOMERS"));  // the next steps ran
    EXPECT_TRUE(r->O().FindRole("AUDITORS"));
    EXPECT_TRUE(Contains(r->Stages, "Finished"));
}

TEST(ExtractDriver, UnknownPrivilegeCodeIsReportedAndYieldsNothing)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    auto& e = r->Entry("select o.object_id AS id, p.action, p.protecttype");
    e.Rowsets[0].Rows.push_back({"101", "999", "205", "U ", "Customers", std::nullopt, "dbo", "1", "guest"});
    EXPECT_FALSE(r->Ex.ExtractDatabase());
    ASSERT_EQ(r->Errors.size(), 1u) << r->AllErrors();
    EXPECT_EQ(r->Errors[0], "Unknown privige value on grant decode: 999");
    for (TDbObj* o : r->O().GntList)
        EXPECT_NE(static_cast<TGntData*>(o)->Grantee, "guest");
    EXPECT_GT(r->O().GntList.Count(), 0);
}

TEST(ExtractDriver, StopRequestDuringTablesEndsTheRunUnfinished)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Ex.OnLogNextLine = [&](TObject*, const std::string& t) {
        r->Log.push_back(t);
        if (t == "Extracting tables...")
            StopRequested = true;
    };
    const bool ok = r->Ex.ExtractDatabase();
    StopRequested = false;
    // A half-read side is no success: compared, it would drop what was not read.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r->Errors.empty()) << r->AllErrors();
    EXPECT_TRUE(r->Logged("Extraction stopped before its end: the structure is incomplete."));
    EXPECT_EQ(r->O().TblList.Count(), 1);  // the loop left after the first table
    EXPECT_EQ(r->O().ViwList.Count(), 0);
    EXPECT_FALSE(Contains(r->Stages, "Finished"));
    ASSERT_GE(r->Progress.size(), 2u);
    EXPECT_EQ(r->Progress[r->Progress.size() - 2], std::make_pair(3, 16));
    EXPECT_FALSE(r->Conn.GetConnected());
}

TEST(ExtractDriver, ObjectSelectionWithoutTablesReadsNoColumns)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Ex.ExtractObjects = coAllObjects & ~CmpSet(coTable);
    EXPECT_TRUE(r->Ex.ExtractDatabase()) << r->AllErrors();
    EXPECT_EQ(r->O().TblList.Count(), 0);
    // The columns of each table type's own table are read with the type
    // (the fixture has two types).
    int columnQueries = 0;
    for (const auto& sql : r->Replay.Executed)
        columnQueries += sql.find("from sys.columns c\r\n") != std::string::npos;
    EXPECT_EQ(columnQueries, 2);
    EXPECT_TRUE(r->O().FindSchema("SALES"));
    EXPECT_TRUE(r->O().FindView("DBO.VCUSTOMERS"));
    EXPECT_TRUE(r->Logged("Parsing bodies..."));
}

TEST(ExtractDriver, IgnoredFileGroupsAreNeitherQueriedNorStored)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Structure.MSSQLServerOptions().MSSQLCompareOptions.IgnoreFileGroup = true;
    EXPECT_TRUE(r->Ex.ExtractDatabase()) << r->AllErrors();
    for (const auto& sql : r->Replay.Executed)
        EXPECT_EQ(sql.find("FROM sysindexes AS i"), std::string::npos);
    for (TDbObj* o : r->O().TblList)
        EXPECT_EQ(static_cast<TTblData*>(o)->FileGroup, "");
    for (TDbObj* o : r->O().IdxList)
        EXPECT_EQ(static_cast<TIdxData*>(o)->FileGroup, "");
}

TEST(ExtractDriver, ExcludedTableTakesItsIndexesAndKeysAlong)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Ex.ExcludeObjsNames = {"ORDERS"};
    EXPECT_TRUE(r->Ex.ExtractDatabase()) << r->AllErrors();
    EXPECT_FALSE(r->O().FindTable("SALES.ORDERS"));
    EXPECT_TRUE(r->O().FindTable("DBO.CUSTOMERS"));
    // Left: the full-text index of Customers.
    ASSERT_EQ(r->O().IdxList.Count(), 1);
    EXPECT_EQ(static_cast<TIdxData*>(r->O().IdxList.Objects(0))->TableName, "CUSTOMERS");
    EXPECT_FALSE(r->Constraint("PK_ORDERS"));
    EXPECT_TRUE(r->Constraint("CK_CUSTOMERS_BALANCE"));
}

TEST(ExtractText, NormalisedSourceAndDoubleParentheses)
{
    EXPECT_EQ(NormalizeSourceLines("  CREATE VIEW v  \nAS\r\n\tSELECT 1 \r\r\n"), "CREATE VIEW v\r\nAS\r\n\tSELECT 1");
    EXPECT_EQ(NormalizeSourceLines(" \n "), "");
    struct Case {
        const char* In;
        const char* Out;
    } cases[] = {
        {"((0))", "(0)"},
        {"(((1)))", "(1)"},
        {"((a)+(b))", "(a)+(b)"},
        {"([a]>(0))", "([a]>(0))"},
        // The outer pair must enclose the whole text.
        {"((1))+((2))", "((1))+((2))"},
        {"(((1))+((2)))", "((1))+((2))"},
        {"(('a)'))", "('a)')"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripDoubleParens(c.In), c.Out) << c.In;
}

TEST(ExtractDriver, WithoutADatabaseNameTheSessionsDatabaseIsRead)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    r->Conn.ConnectionOptions->DatabaseName.clear();
    TQVRRowset rs;
    rs.Columns = {"DBNAME"};
    rs.Rows = {{std::string("Shop")}};
    r->Replay.AddEntry("select db_name() as DBNAME", {rs});
    EXPECT_TRUE(r->Ex.ExtractDatabase()) << r->AllErrors();
    EXPECT_EQ(r->O().ConnectionOptions.DatabaseName, "Shop");
    EXPECT_EQ(r->Structure.MSSQLServerOptions().DatabaseOptions.CompatibilityLevel, 150);
    EXPECT_TRUE(r->O().FindSchema("SALES"));
}

TEST(ExtractDriver, CatalogNamesEnterQueriesOnlyAsQuotedLiterals)
{
    std::unique_ptr<ExtractRun> r(NewRun());
    auto& pk = r->Entry("select o.object_id as id, t.name table_name, o.name pk_name,");
    pk.Rowsets[0].Rows.push_back({"504", "O'Brien]; drop table x --", "PK_OBrien", "dbo", "0", "1", "1", "1", "0", "0",
                                  "1", "1", "0", std::nullopt, "0"});
    TQVRRowset keys;
    keys.Columns = {"index_name", "index_description", "index_keys"};
    keys.Rows = {{std::string("PK_OBrien"), std::string("clustered"), std::string("Id")}};
    r->Replay.AddEntry("exec sp_helpindex N'dbo.[O''Brien]]; drop table x --]'", {keys});
    EXPECT_TRUE(r->Ex.ExtractDatabase()) << r->AllErrors();
    TCtrData* k = r->Constraint("PK_OBRIEN");
    ASSERT_TRUE(k);
    EXPECT_EQ(qvr::test::KeyNames(k->Columns), "ID");
}

TEST(ExtractDriver, CatalogNamesNoScriptCanCarryFailTheRunNamingTheObject)
{
    struct Case {
        const char* name;
        const char* schema;
        const char* collation;
        const char* error;
    };
    const Case cases[] = {
        {"Ph\none", "dbo", "Latin1_General_CS_AS",
         "The catalog gives a name of DBO.PH\\x0AONE (TDmnData) that cannot be written: identifier with a control "
         "character"},
        {"Fax", "dbo", "Latin1; DROP TABLE x",
         "The catalog gives a collation of DBO.FAX (TDmnData) that cannot be written: letters, digits and "
         "underscores only"},
        {"Phone", "d\x1b[2Jbo", "Latin1_General_CS_AS",
         "The catalog gives a schema name of D\\x1B[2JBO.PHONE (TDmnData) that cannot be written: identifier with a "
         "control character"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ExtractRun> r(NewRun());
        auto& types = r->Entry("select t.user_type_id, t.name, s.name as sch_name,");
        types.Rowsets[0].Rows.push_back({"300", c.name, c.schema, "1", "varchar", "20", "0", "0", std::nullopt,
                                         c.collation});
        EXPECT_FALSE(r->Ex.ExtractDatabase()) << c.error;
        EXPECT_NE(r->AllErrors().find(std::string(c.error) + "\n"), std::string::npos) << r->AllErrors();
    }
}
