// Extraction with the sysobjects queries (SQL Server 2000 settings), from a
// recorded catalog.
#include "ExtractFixture.h"

using namespace qvr;
using qvr::test::ExtractRun;
using qvr::test::KeyNames;

namespace {

struct SysObjects : ::testing::Test {
    ExtractRun R{"mssql2000.fixture", st_MSSQL2000};
    bool Ok = false;
    void SetUp() override
    {
        Ok = R.Ex.ExtractDatabase();
        ASSERT_TRUE(R.Replay.Unmatched.empty()) << R.Replay.Unmatched.front();
    }
};

}  // namespace

TEST_F(SysObjects, OnlyTheOldCatalogIsAsked)
{
    EXPECT_TRUE(Ok) << R.AllErrors();
    EXPECT_EQ(R.O().SchList.Count(), 0);
    for (const auto& sql : R.Replay.Executed) {
        EXPECT_EQ(sql.find("sys."), std::string::npos) << sql;
        EXPECT_EQ(sql.find("fn_listextendedproperty"), std::string::npos) << sql;
    }
    EXPECT_TRUE(R.Logged("Microsoft SQL Server [Developer Edition (64-bit)] v.8.00.2039 (SP4), CompatibilityLevel = 80"));
}

TEST_F(SysObjects, RulesDefaultsAndUserTypes)
{
    ASSERT_EQ(R.O().RulList.Count(), 1);
    EXPECT_EQ(R.O().RulList[0]->Definition, "CREATE RULE R_Positive AS @v > 0");
    ASSERT_EQ(R.O().DefList.Count(), 1);
    EXPECT_EQ(R.O().DefList[0]->Definition, "CREATE DEFAULT D_Zero AS 0");
    EXPECT_EQ(R.O().DefList[0]->Body, "CREATE DEFAULT D_Zero AS 0");
    TDmnData* phone = R.O().FindDomain("DBO.PHONE");
    TDmnData* amount = R.O().FindDomain("DBO.AMOUNT");
    ASSERT_TRUE(phone && amount);
    EXPECT_EQ(phone->BaseTypeText, "VARCHAR(20)");
    EXPECT_FALSE(phone->CreateTypeForm);
    EXPECT_EQ(amount->BaseTypeText, "DECIMAL(18,2)");
    EXPECT_FALSE(amount->BaseColumn->Nullable);
    // bindings: the rule on a column (syscolumns.domain), the default on a type (systypes.tdefault)
    EXPECT_EQ(amount->BaseColumn->BoundDefault.str(), R.O().DefList[0]->GetKey());
    EXPECT_EQ(amount->BaseColumn->RuleName.str(), "");
    TFldData* balance = R.O().FindField("DBO.CUSTOMERS", "BALANCE");
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->RuleName.str(), R.O().RulList[0]->GetKey());
    EXPECT_EQ(balance->BoundDefault.str(), "");
}

TEST_F(SysObjects, ColumnsIdentityComputedAndRowGuid)
{
    TTblData* cu = R.O().FindTable("DBO.CUSTOMERS");
    TTblData* orders = R.O().FindTable("SALES.ORDERS");
    ASSERT_TRUE(cu && orders);
    EXPECT_EQ(cu->FileGroup, "PRIMARY");
    EXPECT_EQ(cu->Description, "");
    TFldData* id = cu->FindField("ID");
    EXPECT_TRUE(id->Identity);  // status bit 0x80
    EXPECT_EQ(id->IdentitySeed, 1);
    EXPECT_EQ(id->IdentityIncrement, 1);
    EXPECT_FALSE(orders->FindField("ORDERID")->Identity);
    EXPECT_EQ(cu->FindField("NAME")->TypeCode, tc::NVarChar);
    EXPECT_EQ(cu->FindField("NAME")->Length, 40);
    EXPECT_EQ(cu->FindField("PHONE")->TypeCode, tc::UserType);
    EXPECT_EQ(cu->FindField("PHONE")->UserTypeName, "PHONE");
    EXPECT_EQ(cu->FindField("BALANCE")->Precision, 18);
    EXPECT_EQ(cu->FindField("BALANCE")->Scale, 2);
    EXPECT_EQ(cu->FindField("TOTAL")->Body, "([Balance] * 2)");
    // Every uniqueidentifier column of a table with a row-guid column.
    EXPECT_TRUE(cu->FindField("ROWID")->RowGuidCol);
    EXPECT_FALSE(orders->FindField("TOKEN")->RowGuidCol);
}

TEST_F(SysObjects, IndexesAndKeysFromHelpIndex)
{
    TIdxData* ix = R.O().FindIndex("DBO.CUSTOMERS.IX_CUSTOMERS_NAME");
    ASSERT_TRUE(ix);
    EXPECT_TRUE(ix->Unique);
    EXPECT_TRUE(ix->Options.PadIndex);
    EXPECT_EQ(ix->FillFactor, 70);
    EXPECT_EQ(KeyNames(ix->Columns), "NAME,ID DESC");
    EXPECT_EQ(ix->FileGroup, "PRIMARY");
    TIdxData* io = R.O().FindIndex("SALES.ORDERS.IX_ORDERS_CUSTOMER");
    ASSERT_TRUE(io);
    EXPECT_EQ(io->FileGroup, "SECONDARY");
    EXPECT_EQ(KeyNames(io->Columns), "CUSTOMERID");

    TCtrData* pk = R.Constraint("PK_CUSTOMERS");
    ASSERT_TRUE(pk);
    EXPECT_EQ(KeyNames(pk->Columns), "ID");
    EXPECT_TRUE(pk->Clustered);
    TCtrData* pko = R.Constraint("PK__Orders__0123ABCD");
    ASSERT_TRUE(pko);
    EXPECT_EQ(pko->Name, "");  // the generated name's form
    EXPECT_EQ(KeyNames(pko->Columns), "ORDERID");

    TCtrData* fk = R.Constraint("FK_ORDERS_CUSTOMERS");
    ASSERT_TRUE(fk);
    EXPECT_EQ(fk->OnDelete, faCascade);
    EXPECT_EQ(fk->OnUpdate, faNone);
    EXPECT_EQ(fk->RefSchema, "DBO");
    EXPECT_EQ(KeyNames(fk->Columns), "CUSTOMERID");
    EXPECT_EQ(KeyNames(fk->RefColumns), "ID");

    TCtrData* ck = R.Constraint("CK__Customers__Balan__1A2B3C4D");
    ASSERT_TRUE(ck);
    EXPECT_EQ(ck->Body, "([Balance] >= 0)");
    EXPECT_TRUE(ck->NotForReplication);
    TCtrData* df = R.Constraint("DF__Customers__Balan__2B3C4D5E");
    ASSERT_TRUE(df);
    EXPECT_EQ(df->Name, "");
    EXPECT_EQ(df->Body, "(0)");
    EXPECT_EQ(KeyNames(df->Columns), "Balance");
}

// A full-text index from the table's registration, the property functions
// and the columns' language; written in the sp_fulltext_* form 2000 takes.
TEST_F(SysObjects, FullTextIndexFromRegistrationAndProperties)
{
    TIdxData* ft = nullptr;
    for (TDbObj* o : R.O().IdxList)
        if (static_cast<TIdxData*>(o)->FullText)
            ft = static_cast<TIdxData*>(o);
    ASSERT_TRUE(ft);
    EXPECT_EQ(ft->GetTableRef(), "DBO.CUSTOMERS");
    EXPECT_EQ(ft->GetDDL(), "EXEC sp_fulltext_table N'DBO.CUSTOMERS', N'create', N'SHOPCATALOG', N'PK_CUSTOMERS'\r\n"
                            "EXEC sp_fulltext_column N'DBO.CUSTOMERS', N'NAME', N'add', 1031\r\n"
                            "EXEC sp_fulltext_table N'DBO.CUSTOMERS', N'activate'\r\n"
                            "EXEC sp_fulltext_table N'DBO.CUSTOMERS', N'start_change_tracking'");
    EXPECT_EQ(ft->FullTextOptions->ChangeTracking.str(), "MANUAL");
}

TEST_F(SysObjects, CodeObjectsFromComments)
{
    TViwData* v = R.O().FindView("DBO.VCUSTOMERS");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Definition, "CREATE VIEW vCustomers\r\nAS SELECT Id, Name FROM Customers");
    TPrcData* f = R.O().FindProcedure("DBO.TWICE");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->IsFunction);
    EXPECT_FALSE(f->QuotedIdentifier);
    ASSERT_EQ(R.O().TrgList.Count(), 1);
    auto* t = static_cast<TTrgData*>(R.O().TrgList[0]);
    EXPECT_EQ(t->TableName, "CUSTOMERS");
    EXPECT_EQ(t->Schema, "DBO");  // its table's owner, as a script names it
    EXPECT_EQ(t->Table, R.O().FindTable("DBO.CUSTOMERS"));
    EXPECT_EQ(t->Definition, "CREATE TRIGGER trCustomers ON Customers FOR DELETE AS RETURN");
    bool linked = false;
    for (const auto& e : t->UseOf)
        linked = linked || e.Obj->Target == R.O().FindTable("DBO.CUSTOMERS");
    EXPECT_TRUE(linked);
}

TEST_F(SysObjects, UsersTakeTheirRoleFromGroupName)
{
    TRolData* mary = R.O().FindUser("MARY");
    ASSERT_TRUE(mary);
    EXPECT_EQ(mary->RoleName, "CLERKS");
    EXPECT_EQ(mary->LoginName, "MARY");
    EXPECT_TRUE(R.O().FindRole("CLERKS"));
    EXPECT_EQ(R.O().RolList.Count(), 2);
    int withOption = 0, merged = 0, statements = 0;
    for (TDbObj* o : R.O().GntList) {
        auto* g = static_cast<TGntData*>(o);
        if (g->WithGrantOption == 1 && g->ObjectKind == dboView)
            ++withOption;
        if (g->Grantee == "mary" && g->Privileges == (PrivilegeBit(prSelect) | PrivilegeBit(prReferences)))
            ++merged;
        if (!g->IsObjectPermission() && g->Privileges == PrivilegeBit(prCreateProcedure))
            ++statements;
    }
    EXPECT_EQ(withOption, 1);
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(statements, 1);
}
