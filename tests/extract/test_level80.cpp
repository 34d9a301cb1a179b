// Catalog-view queries on a database at compatibility level 80 (SQL Server
// 2005 settings): no schemas, descriptions and tool flags read one object at
// a time, the old permission form.
#include <map>

#include "ExtractFixture.h"

using namespace qvr;
using qvr::test::ExtractRun;

namespace {

struct Level80 : ::testing::Test {
    ExtractRun R{"mssql2005_level80.fixture", st_MSSQL2005};
    bool Ok = false;
    void SetUp() override
    {
        Ok = R.Ex.ExtractDatabase();
        ASSERT_TRUE(R.Replay.Unmatched.empty()) << R.Replay.Unmatched.front();
    }
};

}  // namespace

TEST_F(Level80, NoSchemasAndDescriptionsOneByOne)
{
    EXPECT_TRUE(Ok) << R.AllErrors();
    EXPECT_EQ(R.O().SchList.Count(), 0);
    for (const auto& sql : R.Replay.Executed)
        EXPECT_EQ(sql.find("from sys.schemas s\r\nleft join sys.database_principals"), std::string::npos);
    TTblData* cu = R.O().FindTable("DBO.CUSTOMERS");
    ASSERT_TRUE(cu);
    EXPECT_EQ(cu->Description, "Customer list");
    EXPECT_EQ(cu->FindField("ID")->Description, "Key");
    EXPECT_EQ(R.O().FindView("DBO.VCUSTOMERS")->Description, "All customers");
    EXPECT_EQ(R.O().FindProcedure("DBO.TWICE")->Description, "Doubles");
}

TEST_F(Level80, ToolFlagsReadPerObjectLeaveOutToolObjects)
{
    EXPECT_FALSE(R.O().FindTable("DBO.DTPROPERTIES"));
    EXPECT_FALSE(R.O().FindProcedure("DBO.DT_ADDTOSOURCECONTROL"));
    EXPECT_TRUE(R.O().FindProcedure("DBO.GETCUSTOMER"));  // a flag of 0 keeps it
}

TEST_F(Level80, TriggerAndIndexDescriptionsFollowTheirParentKind)
{
    std::map<std::string, std::string> desc;
    for (TDbObj* o : R.O().TrgList)
        desc[o->Name] = o->Description;
    EXPECT_EQ(desc["TRCUSTOMERS"], "On delete");
    EXPECT_EQ(desc["TRVIEW"], "Instead");
    EXPECT_EQ(desc["TRDDL"], "Ddl");
    TIdxData* ix = R.O().FindIndex("DBO.VCUSTOMERS.IX_V");
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->Description, "Materialised");
    EXPECT_TRUE(ix->Clustered);
}

TEST_F(Level80, UsersAndPermissionsInTheOldForm)
{
    TRolData* ann = R.O().FindUser("ANN");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->RoleName, "READERS");  // GroupName before 2008
    ASSERT_EQ(R.O().GntList.Count(), 1);
    auto* g = static_cast<TGntData*>(R.O().GntList[0]);
    EXPECT_EQ(g->ObjectName, "Customers");
    EXPECT_EQ(g->Privileges, PrivilegeBit(prSelect));
}
