// Extraction with the catalog-view queries (SQL Server 2019 settings, a
// database at compatibility level 150), from a recorded catalog.
#include <algorithm>

#include "ExtractFixture.h"
#include "../parse/ParseTestUtil.h"
#include "model/qvrComp_Gnr.h"

using namespace qvr;
using qvr::test::ExtractRun;
using qvr::test::KeyNames;

namespace {

struct CatalogViews : ::testing::Test {
    ExtractRun R{"mssql2019.fixture", st_MSSQL2019};
    bool Ok = false;
    void SetUp() override
    {
        Ok = R.Ex.ExtractDatabase();
        ASSERT_TRUE(R.Replay.Unmatched.empty()) << R.Replay.Unmatched.front();
    }
    TTblData* Table(const std::string& Key) { return R.O().FindTable(Key); }
};

}  // namespace

TEST_F(CatalogViews, RunSucceedsWithHeaderProgressAndClosedConnection)
{
    EXPECT_TRUE(Ok) << R.AllErrors();
    EXPECT_TRUE(R.Errors.empty()) << R.AllErrors();
    EXPECT_FALSE(R.Conn.GetConnected());
    const TMSSQLServerOptions& so = R.Structure.MSSQLServerOptions();
    EXPECT_EQ(so.DBCharSet, "ISO_1");
    EXPECT_EQ(so.Collation, "SQL_LATIN1_GENERAL_CP1_CI_AS");
    EXPECT_EQ(so.DatabaseOptions.Collation, so.Collation);
    EXPECT_TRUE(so.DatabaseOptions.AnsiNullDefault);
    EXPECT_FALSE(so.DatabaseOptions.AnsiNullsEnabled);
    EXPECT_FALSE(so.DatabaseOptions.QuotedIdentifiersEnabled);  // NULL reads as False
    EXPECT_TRUE(so.DatabaseOptions.RecursiveTriggersEnabled);
    EXPECT_EQ(so.DatabaseOptions.DatabaseVersion, 904);
    EXPECT_EQ(so.DatabaseOptions.CompatibilityLevel, 150);
    EXPECT_EQ(R.O().ConnectionOptions.DatabaseName, "Shop");
    EXPECT_TRUE(R.Logged("Microsoft SQL Server [Developer Edition (64-bit)] v.15.0.2000.5 (RTM), CompatibilityLevel = 150"));
    ASSERT_FALSE(R.Progress.empty());
    EXPECT_EQ(R.Progress.back(), std::make_pair(16, 16));
    ASSERT_FALSE(R.Stages.empty());
    EXPECT_EQ(R.Stages.front(), "Starting");
    EXPECT_EQ(R.Stages.back(), "Finished");
}

TEST_F(CatalogViews, SchemasTypesAndXmlSchemaCollections)
{
    TSchData* sales = R.O().FindSchema("SALES");
    ASSERT_TRUE(sales);
    EXPECT_EQ(sales->Description, "Sales data");
    EXPECT_EQ(sales->Owner, "dbo");
    EXPECT_TRUE(sales->SystemName.empty());
    ASSERT_TRUE(R.O().FindSchema("DBO"));
    EXPECT_EQ(R.O().FindSchema("DBO")->SystemName, "DBO");
    ASSERT_TRUE(R.O().FindSchema("DB_OWNER"));
    EXPECT_FALSE(R.O().FindSchema("DB_OWNER")->SystemName.empty());

    TDmnData* phone = R.O().FindDomain("DBO.PHONE");
    ASSERT_TRUE(phone);
    EXPECT_TRUE(phone->CreateTypeForm);
    EXPECT_EQ(phone->BaseColumn->TypeCode, tc::VarChar);
    EXPECT_EQ(phone->BaseColumn->Length, 20);
    EXPECT_TRUE(phone->BaseColumn->Nullable);
    EXPECT_EQ(phone->BaseColumn->Collation, "");  // the database's own, in another letter case
    EXPECT_EQ(phone->Description, "Phone number");
    TDmnData* code = R.O().FindDomain("SALES.CODE");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->BaseColumn->Length, 8);  // nvarchar: 16 bytes
    EXPECT_FALSE(code->BaseColumn->Nullable);
    EXPECT_EQ(code->BaseColumn->Collation, "LATIN1_GENERAL_CS_AS");
    TDmnData* amount = R.O().FindDomain("DBO.AMOUNT");
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->BaseColumn->Precision, 18);
    EXPECT_EQ(amount->BaseColumn->Scale, 2);

    TDmnData* xml = R.O().FindDomain("SALES.ORDERSCHEMA");
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->IsXmlSchemaCollection());
    EXPECT_NE(xml->Body.find("<xsd:element name=\"Order\" />"), std::string::npos) << xml->Body;
}

// Sequences come with every bound the catalog holds; the ones that are the
// type's own compare equal to a script that leaves them out.
TEST_F(CatalogViews, SequencesCompareAsTheirScriptWouldState)
{
    struct Case {
        const char* Key;
        const char* Script;  // the same sequence as a script states it
    };
    const Case cases[] = {
        {"DBO.TICKETNO", "CREATE SEQUENCE dbo.TicketNo"},
        {"SALES.ORDERNO", "CREATE SEQUENCE sales.OrderNo AS int START WITH 1000 INCREMENT BY 10 MINVALUE 1000 "
                          "MAXVALUE 99999 CYCLE CACHE 50"},
        {"SALES.BATCH", "CREATE SEQUENCE sales.Batch AS decimal(9, 0) START WITH 1 MINVALUE 1 NO CACHE"},
    };
    for (const Case& c : cases) {
        auto* g = static_cast<TGnrData*>(R.O().GnrList.Find(c.Key));
        ASSERT_TRUE(g) << c.Key;
        TObjs script;
        TMSSQLParser p;
        test::ParseText(p, script, c.Script);
        auto* s = static_cast<TGnrData*>(script.GnrList.Find(c.Key));
        ASSERT_TRUE(s) << c.Script;
        EXPECT_EQ(g->GetCompareText(), s->GetCompareText()) << c.Key;
        EXPECT_EQ(g->GetAlterFrom(*s), "") << c.Key;
    }
    EXPECT_EQ(R.O().GnrList.Find("SALES.ORDERNO")->Description, "Order numbers");
}

// A table type's columns, keys, check, default and index come with the
// type, never as objects of a table of the type's internal name; a CLR type
// keeps its assembly and class.
TEST_F(CatalogViews, TableTypesAndClrTypes)
{
    TDmnData* point = R.O().FindDomain("SALES.POINT");
    ASSERT_TRUE(point);
    EXPECT_EQ(point->GetDDL(), "CREATE TYPE SALES.POINT EXTERNAL NAME GEOTYPES.[Geo.Types.Point]");
    EXPECT_EQ(point->Description, "A point on the map");

    TDmnData* lines = R.O().FindDomain("SALES.ORDERLINES");
    ASSERT_TRUE(lines);
    ASSERT_TRUE(lines->IsTableType());
    EXPECT_EQ(lines->Description, "Lines of an order");
    EXPECT_EQ(lines->GetDDL(), "CREATE TYPE SALES.ORDERLINES AS TABLE (\r\n"
                               "    LINEID INTEGER IDENTITY (1, 1) NOT NULL,\r\n"
                               "    QTY INTEGER NOT NULL DEFAULT (1),\r\n"
                               "    CODE NVARCHAR(20) COLLATE LATIN1_GENERAL_CS_AS NULL,\r\n"
                               "    CONTACT DBO.PHONE NULL,\r\n"
                               "    TWICE AS ([Qty]*(2)),\r\n"
                               "    LOCATION SALES.POINT NULL,\r\n"
                               "    PRIMARY KEY (LINEID),\r\n"
                               "    UNIQUE (CODE),\r\n"
                               "    CHECK([Qty]>(0)),\r\n"
                               "    INDEX IX_ORDERLINES_QTY NONCLUSTERED (QTY DESC, LINEID)\r\n"
                               ")");
    // A memory-optimized type keeps its hash index and its bucket count.
    TDmnData* cart = R.O().FindDomain("SALES.CARTLINES");
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->GetDDL(), "CREATE TYPE SALES.CARTLINES AS TABLE (\r\n"
                              "    LINEID INTEGER IDENTITY (1, 1) NOT NULL,\r\n"
                              "    QTY INTEGER NOT NULL,\r\n"
                              "    PRIMARY KEY NONCLUSTERED (LINEID),\r\n"
                              "    INDEX IX_CARTLINES_QTY NONCLUSTERED HASH (QTY) WITH (BUCKET_COUNT = 64)\r\n"
                              ")\r\nWITH (MEMORY_OPTIMIZED = ON)");
    // A procedure read from its definition depends on its parameters' types.
    TPrcData* add = R.O().FindProcedure("SALES.ADDLINES");
    ASSERT_TRUE(add);
    int uses = 0;
    for (const auto& e : add->UseOf)
        uses += e.Obj->Target == lines || e.Obj->Target == point;
    EXPECT_EQ(uses, 2);
    for (TDbObj* o : R.O().IdxList)
        EXPECT_NE(o->Name, "IX_ORDERLINES_QTY");
    for (TDbObj* o : R.O().CtrList)
        EXPECT_EQ(static_cast<TCtrData*>(o)->TableName.find("TT_"), std::string::npos) << o->GetDDL();
}

TEST_F(CatalogViews, TablesWithoutTheToolSupportTable)
{
    ASSERT_TRUE(Table("DBO.CUSTOMERS"));
    ASSERT_TRUE(Table("SALES.ORDERS"));
    EXPECT_FALSE(Table("DBO.SYSDIAGRAMS"));
    EXPECT_EQ(R.O().TblList.Count(), 5);  // with the temporal table, its history and a memory-optimized table
    EXPECT_EQ(Table("DBO.CUSTOMERS")->Description, "Customer list");
    EXPECT_EQ(Table("DBO.CUSTOMERS")->FileGroup, "PRIMARY");
    // A partitioned table is on its scheme, on no file group.
    EXPECT_EQ(Table("SALES.ORDERS")->FileGroup, "");
    EXPECT_EQ(Table("SALES.ORDERS")->PartitionScheme, "PS_ORDERS");
    EXPECT_TRUE(Table("SALES.ORDERS")->QuotedIdentifier);
    EXPECT_FALSE(Table("SALES.ORDERS")->AnsiNulls);
    EXPECT_TRUE(R.Logged("---dbo.Customers") || R.Logged("---DBO.CUSTOMERS"));
}

TEST_F(CatalogViews, ColumnsByTypeFamily)
{
    struct Case {
        const char* Table;
        const char* Column;
        int Code, Length, Precision, Scale;
        bool Nullable;
        const char* UserType;
        const char* UserSchema;
    } cases[] = {
        {"DBO.CUSTOMERS", "ID", tc::Integer, 0, 0, 0, false, "", ""},
        {"DBO.CUSTOMERS", "NAME", tc::NVarChar, 40, 0, 0, false, "", ""},
        {"DBO.CUSTOMERS", "PHONE", tc::UserType, 0, 0, 0, true, "PHONE", "DBO"},
        {"DBO.CUSTOMERS", "BALANCE", tc::Decimal, 0, 18, 2, false, "", ""},
        {"DBO.CUSTOMERS", "NOTES", tc::NVarChar, -1, 0, 0, true, "", ""},
        {"DBO.CUSTOMERS", "CREATED", tc::DateTime2, 0, 3, 0, true, "", ""},
        {"DBO.CUSTOMERS", "LOGIN", tc::SysName, 0, 0, 0, false, "", ""},
        {"DBO.CUSTOMERS", "CODE", tc::VarChar, 10, 0, 0, true, "", ""},
        {"SALES.ORDERS", "DOC", tc::Xml, 0, 0, 0, true, "", ""},
        {"SALES.ORDERS", "CREATED", tc::DateTime, 0, 0, 0, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + "." + c.Column);
        TTblData* t = Table(c.Table);
        ASSERT_TRUE(t);
        TFldData* f = t->FindField(c.Column);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->TypeCode, c.Code);
        EXPECT_EQ(f->Length, c.Length);
        EXPECT_EQ(f->Precision, c.Precision);
        EXPECT_EQ(f->Scale, c.Scale);
        EXPECT_EQ(f->Nullable, c.Nullable);
        EXPECT_EQ(f->UserTypeName, c.UserType);
        EXPECT_EQ(f->UserTypeSchema, c.UserSchema);
        EXPECT_EQ(f->Parent, t);
    }
    TTblData* cu = Table("DBO.CUSTOMERS");
    TTblData* orders = Table("SALES.ORDERS");
    ASSERT_TRUE(cu && orders);
    EXPECT_EQ(cu->Fields.Count(), 9);
    EXPECT_EQ(cu->FindField("PHONE")->Position, 2);
    EXPECT_EQ(cu->FindField("ID")->Description, "Key");
    EXPECT_TRUE(cu->FindField("ID")->Identity);
    EXPECT_EQ(cu->FindField("ID")->IdentitySeed, 1);
    EXPECT_FALSE(cu->FindField("ID")->NotForReplication);
    TFldData* total = cu->FindField("TOTAL");
    EXPECT_EQ(total->Body, "([Balance])*(2)");
    EXPECT_TRUE(total->Persisted);
    // A collation other than the database's is part of the column.
    EXPECT_EQ(cu->FindField("CODE")->Collation, "LATIN1_GENERAL_CS_AS");
    EXPECT_EQ(cu->FindField("NAME")->Collation, "");
    TFldData* id = orders->FindField("ORDERID");
    EXPECT_TRUE(id->Identity);
    EXPECT_EQ(id->IdentitySeed, 100);
    EXPECT_EQ(id->IdentityIncrement, 5);
    EXPECT_TRUE(id->NotForReplication);
    EXPECT_EQ(orders->FindField("DOC")->XmlCollection, "(CONTENT sales.OrderSchema)");
    EXPECT_TRUE(orders->FindField("ROWID")->RowGuidCol);
    EXPECT_FALSE(orders->FindField("CUSTOMERID")->RowGuidCol);
}

TEST_F(CatalogViews, IndexesWithSortOrderIncludesFilterAndXml)
{
    TIdxData* ix = R.O().FindIndex("SALES.ORDERS.IX_ORDERS_CUSTOMER");
    ASSERT_TRUE(ix);
    EXPECT_EQ(KeyNames(ix->Columns), "CUSTOMERID DESC");
    EXPECT_EQ(KeyNames(ix->IncludedColumns), "CREATED");
    EXPECT_EQ(ix->Filter, "([CustomerId]>(0))");
    EXPECT_EQ(ix->FileGroup, "DATA2");
    EXPECT_EQ(ix->FillFactor, 90);
    EXPECT_FALSE(ix->Clustered);
    EXPECT_TRUE(ix->Options.PadIndex);
    EXPECT_TRUE(ix->Options.IgnoreDupKey);
    EXPECT_TRUE(ix->Options.AllowRowLocks);
    EXPECT_FALSE(ix->Options.AllowPageLocks);
    EXPECT_EQ(ix->Description, "By customer");
    // A hypothetical index is no index.
    EXPECT_FALSE(R.O().FindIndex("SALES.ORDERS._DTA_INDEX_ORDERS_5"));
    TIdxData* px = R.O().FindIndex("SALES.ORDERS.PX_DOC");
    TIdxData* sx = R.O().FindIndex("SALES.ORDERS.SX_DOC_PATH");
    ASSERT_TRUE(px && sx);
    EXPECT_TRUE(px->IsXml && px->PrimaryXml);
    EXPECT_TRUE(sx->IsXml);
    EXPECT_FALSE(sx->PrimaryXml);
    EXPECT_EQ(sx->XmlUsing, "USING XML INDEX PX_Doc FOR PATH");
    EXPECT_EQ(sx->FileGroup, "");
    EXPECT_EQ(R.O().IdxList.Count(), 7);
}

// Catalog rows of the index kinds and options of SQL Server 2016-2019 give
// the index the script reader makes of the DDL below.
TEST_F(CatalogViews, IndexKindsAndKeptOptionsAsTheirScriptStatesThem)
{
    const struct {
        const char* Key;
        const char* Ddl;
    } cases[] = {
        {"SALES.ORDERS.IX_ORDERS_CUSTOMER",
         "CREATE INDEX IX_ORDERS_CUSTOMER ON SALES.ORDERS(CUSTOMERID DESC)\r\n  INCLUDE (CREATED)\r\n"
         "WHERE ([CustomerId]>(0))\r\nWITH (PAD_INDEX = ON, FILLFACTOR = 90, IGNORE_DUP_KEY = ON, "
         "STATISTICS_NORECOMPUTE = ON, ALLOW_PAGE_LOCKS = OFF, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON, "
         "DATA_COMPRESSION = PAGE)\r\nON DATA2"},
        {"SALES.ORDERS.NCCI_ORDERS",
         "CREATE NONCLUSTERED COLUMNSTORE INDEX NCCI_ORDERS ON SALES.ORDERS(CUSTOMERID, CREATED)\r\n"
         "WITH (COMPRESSION_DELAY = 10)\r\nON [PRIMARY]"},
        {"SALES.ORDERS.SX_ORDERS_AREA",
         "CREATE SPATIAL INDEX SX_ORDERS_AREA ON SALES.ORDERS(AREA)\r\n  USING GEOMETRY_GRID\r\n"
         "WITH (BOUNDING_BOX = (0, -10.5, 100, 50), GRIDS = (LEVEL_1 = LOW, LEVEL_2 = MEDIUM, LEVEL_3 = HIGH, "
         "LEVEL_4 = MEDIUM))\r\nON [PRIMARY]"},
        {"SALES.ORDERS.IX_ORDERS_CREATED",
         "CREATE INDEX IX_ORDERS_CREATED ON SALES.ORDERS(CREATED)\r\nWITH (DATA_COMPRESSION = PAGE ON PARTITIONS "
         "(1 TO 2), DATA_COMPRESSION = ROW ON PARTITIONS (3))\r\nON [PRIMARY]"},
    };
    for (const auto& c : cases) {
        TIdxData* ix = R.O().FindIndex(c.Key);
        ASSERT_TRUE(ix) << c.Key;
        EXPECT_EQ(ix->GetDDL(), c.Ddl) << c.Key;
    }
    // The full-text index: its columns' languages as the catalog has them,
    // catalog, change tracking and no stoplist; PRIMARY is named nowhere.
    const TIdxData* ft = nullptr;
    for (TDbObj* o : R.O().IdxList)
        if (static_cast<TIdxData*>(o)->FullText)
            ft = static_cast<TIdxData*>(o);
    ASSERT_TRUE(ft);
    const std::string ftDdl =
        "CREATE FULLTEXT INDEX ON DBO.CUSTOMERS(NAME LANGUAGE 1031 STATISTICAL_SEMANTICS, NOTES LANGUAGE 1033)\r\n"
        "KEY INDEX UQ_CUSTOMERS_NAME\r\nON SHOP_FT\r\nWITH CHANGE_TRACKING MANUAL, STOPLIST OFF, SEARCH PROPERTY LIST DOCPROPS";
    EXPECT_EQ(ft->GetDDL(), ftDdl);
    EXPECT_EQ(R.O().FullTextDefaultLanguage, "1033");
    // Its catalog, as sys.fulltext_catalogs has it.
    TDbObj* catalog = R.O().FtcList.Find("SHOP_FT");
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->GetDDL(), "CREATE FULLTEXT CATALOG SHOP_FT WITH ACCENT_SENSITIVITY = ON AS DEFAULT");
    // A script column without LANGUAGE has the server's default (1033 here):
    // compared with this catalog it is the same index; one stating another
    // language is not.
    for (const auto& [language, same] : {std::pair{"", true}, {" LANGUAGE 1033", true}, {" LANGUAGE 2057", false}}) {
        TObjs script;
        script.SetServerKind(skMSSQL);
        script.MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
        TMSSQLParser p;
        test::ParseText(p, script,
                        std::string("CREATE TABLE dbo.Customers (Id int NOT NULL, Name nvarchar(40) NULL, "
                                    "Notes nvarchar(max) NULL, CONSTRAINT UQ_Customers_Name UNIQUE (Name))\r\nGO\r\n"
                                    "CREATE FULLTEXT INDEX ON dbo.Customers(Name LANGUAGE 'German' "
                                    "STATISTICAL_SEMANTICS, Notes") +
                            language +
                            ") KEY INDEX UQ_Customers_Name ON Shop_FT WITH (CHANGE_TRACKING MANUAL, STOPLIST OFF, "
                            "SEARCH PROPERTY LIST DocProps)"
                            "\r\nGO\r\n");
        script.Pair = &R.O();
        const TIdxData* s = nullptr;
        for (TDbObj* o : script.IdxList)
            if (static_cast<TIdxData*>(o)->FullText)
                s = static_cast<TIdxData*>(o);
        ASSERT_TRUE(s) << language;
        EXPECT_EQ(s->GetDDL() == ftDdl, same) << s->GetDDL();
        script.Pair = nullptr;
    }
}

TEST_F(CatalogViews, KeysAndConstraints)
{
    TCtrData* pk = R.Constraint("PK__Customer__3214EC07A1B2C3D4");
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->ConstraintType, ctPrimaryKey);
    EXPECT_EQ(pk->Name, "");  // named by the server
    EXPECT_EQ(KeyNames(pk->Columns), "ID");
    EXPECT_TRUE(pk->Clustered);
    TCtrData* pko = R.Constraint("PK_ORDERS");
    ASSERT_TRUE(pko);
    // sp_helpindex writes "OrderId, CustomerId(-)".
    EXPECT_EQ(KeyNames(pko->Columns), "ORDERID,CUSTOMERID DESC");
    EXPECT_EQ(pko->IndexOptions->FillFactor, 80);
    EXPECT_TRUE(pko->IndexOptions->PadIndex);
    EXPECT_FALSE(pko->IndexOptions->AllowPageLocks);
    EXPECT_FALSE(R.Constraint("PK__sysdiagr__C2B05B61"));
    // The list is keyed again after the final parse: lookups by key work.
    EXPECT_EQ(R.O().FindConstraint("SALES.PK_ORDERS"), pko);
    EXPECT_EQ(R.O().FindConstraint(pk->GetKey()), pk);

    TCtrData* uq = R.Constraint("UQ_CUSTOMERS_NAME");
    ASSERT_TRUE(uq);
    EXPECT_EQ(uq->ConstraintType, ctUnique);
    EXPECT_EQ(KeyNames(uq->Columns), "NAME");
    EXPECT_FALSE(uq->Clustered);

    TCtrData* fk = R.Constraint("FK_ORDERS_CUSTOMERS");
    ASSERT_TRUE(fk);
    EXPECT_EQ(fk->ConstraintType, ctForeignKey);
    EXPECT_EQ(fk->Schema, "SALES");
    EXPECT_EQ(fk->TableName, "ORDERS");
    EXPECT_EQ(fk->RefSchema, "DBO");
    EXPECT_EQ(fk->RefTableName, "CUSTOMERS");
    EXPECT_EQ(KeyNames(fk->Columns), "CUSTOMERID");
    EXPECT_EQ(KeyNames(fk->RefColumns), "ID");
    EXPECT_EQ(fk->OnDelete, faCascade);
    EXPECT_EQ(fk->OnUpdate, faSetNull);
    EXPECT_TRUE(fk->NotForReplication);
    EXPECT_FALSE(fk->IsNotTrusted());  // never trusted as NOT FOR REPLICATION: not a state of its own
    EXPECT_FALSE(fk->IsDisabled());

    TCtrData* ck = R.Constraint("CK_CUSTOMERS_BALANCE");
    ASSERT_TRUE(ck);
    EXPECT_EQ(ck->ConstraintType, ctCheck);
    EXPECT_EQ(ck->Body, "([Balance]>=(0))");
    EXPECT_TRUE(ck->IsNotTrusted());
    EXPECT_TRUE(ck->IsDisabled());

    TCtrData* df = R.Constraint("DF_CUSTOMERS_BALANCE");
    ASSERT_TRUE(df);
    EXPECT_EQ(df->ConstraintType, ctDefault);
    EXPECT_EQ(KeyNames(df->Columns), "Balance");  // as the catalog spells it
    EXPECT_EQ(df->Body, "(0)");
    TCtrData* dfs = R.Constraint("DF__Orders__Creat__1234ABCD");
    ASSERT_TRUE(dfs);
    EXPECT_EQ(dfs->Name, "");
    EXPECT_EQ(dfs->Body, "(getdate())");
    EXPECT_EQ(R.O().CtrList.Count(), 9);
}

TEST_F(CatalogViews, CodeObjectsKeepTheirNormalisedText)
{
    TViwData* v = R.O().FindView("DBO.VCUSTOMERS");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Definition, "CREATE VIEW dbo.vCustomers\r\nAS\r\nSELECT Id, Name\r\nFROM dbo.Customers");
    EXPECT_EQ(v->Description, "Active customers");

    TPrcData* p = R.O().FindProcedure("DBO.GETCUSTOMER");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->IsFunction);
    EXPECT_EQ(p->Definition,
              "CREATE PROCEDURE dbo.GetCustomer @Id int\r\nAS\r\nSELECT Id, Name FROM dbo.Customers WHERE Id = @Id");
    EXPECT_FALSE(R.O().FindProcedure("DBO.SP_UPGRADDIAGRAMS"));  // tool support
    TPrcData* f = R.O().FindProcedure("DBO.CUSTOMERNAMES");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->IsFunction);
    EXPECT_TRUE(f->IsInlineFunction);
    EXPECT_EQ(f->Description, "Names");
    TPrcData* fn = R.O().FindProcedure("SALES.ORDERCOUNT");
    ASSERT_TRUE(fn);
    EXPECT_TRUE(fn->IsFunction);
    EXPECT_FALSE(fn->IsInlineFunction);
    EXPECT_FALSE(fn->QuotedIdentifier);
    EXPECT_TRUE(fn->AnsiNulls);

    TTrgData* t = nullptr;
    TTrgData* db = nullptr;
    TTrgData* onView = nullptr;
    for (TDbObj* o : R.O().TrgList) {
        if (o->Name == "TRORDERS") t = static_cast<TTrgData*>(o);
        if (o->Name == "TRDDL") db = static_cast<TTrgData*>(o);
        if (o->Name == "TRVCUSTOMERS") onView = static_cast<TTrgData*>(o);
    }
    ASSERT_TRUE(t && db && onView);
    // an INSTEAD OF trigger of a view belongs to the view
    EXPECT_EQ(onView->TableName, "VCUSTOMERS");
    EXPECT_EQ(onView->Schema, "DBO");
    EXPECT_EQ(t->TableName, "ORDERS");
    EXPECT_EQ(t->Schema, "SALES");
    EXPECT_EQ(t->Table, R.O().FindTable("SALES.ORDERS"));
    EXPECT_TRUE(t->NotForReplication);
    EXPECT_EQ(db->TableName, "DATABASE");
    EXPECT_EQ(db->Schema, "");
    EXPECT_EQ(db->Description, "Audit");
}

TEST_F(CatalogViews, CatalogDependenciesGiveOneEdgePerPair)
{
    TViwData* v = R.O().FindView("DBO.VCUSTOMERS");
    TTblData* cu = Table("DBO.CUSTOMERS");
    ASSERT_TRUE(v && cu);
    int edges = 0;
    for (const auto& e : v->UseOf)
        if (e.Obj->Target == cu)
            ++edges;
    EXPECT_EQ(edges, 1);
    TPrcData* p = R.O().FindProcedure("DBO.GETCUSTOMER");
    ASSERT_TRUE(p);
    bool usesTable = false;
    for (const auto& e : p->UseOf)
        usesTable = usesTable || e.Obj->Target == cu;
    EXPECT_TRUE(usesTable);
}

TEST_F(CatalogViews, RolesUsersAndPermissions)
{
    ASSERT_TRUE(R.O().FindRole("AUDITORS"));
    ASSERT_TRUE(R.O().FindRole("REPORTAPP"));
    EXPECT_TRUE(R.O().FindRole("REPORTAPP")->IsAppRole);
    EXPECT_FALSE(R.O().FindRole("AUDITORS")->IsAppRole);
    EXPECT_FALSE(R.O().FindRole("PUBLIC"));
    EXPECT_FALSE(R.O().FindRole("DB_OWNER"));
    EXPECT_FALSE(R.O().FindRole("DB_DENYDATAWRITER"));
    TRolData* clerk = R.O().FindUser("CLERK");
    ASSERT_TRUE(clerk);
    EXPECT_EQ(clerk->RoleKind, rkUser);
    EXPECT_EQ(clerk->RoleName, "AUDITORS");  // RoleName column on 2008 and later
    EXPECT_EQ(clerk->LoginName, "SHOPCLERK");
    EXPECT_FALSE(R.O().FindUser("DBO"));

    // Three grants of one grantee on one object merge; the grant option
    // keeps its own; a denial is kept as one (also on a column); the
    // tool-support table gives nothing.
    // The compatibility view shows column permissions as table-wide ones:
    // they are told apart by the catalog view and listed with their columns.
    TGntData* merged = nullptr;
    std::vector<std::string> onCustomers;
    for (TDbObj* o : R.O().GntList) {
        auto* g = static_cast<TGntData*>(o);
        if (g->ObjectName != "Customers")
            continue;
        onCustomers.push_back(g->GetDDL());
        if (g->WithGrantOption == 0 && g->Columns.empty() && g->Grantee == "clerk")
            merged = g;
    }
    std::sort(onCustomers.begin(), onCustomers.end());
    EXPECT_EQ(onCustomers, (std::vector<std::string>{
                               "DENY DELETE ON dbo.Customers TO clerk",
                               "DENY SELECT ON dbo.Customers (NAME) TO Auditors",
                               "GRANT INSERT, SELECT, UPDATE ON dbo.Customers TO clerk",
                               "GRANT REFERENCES ON dbo.Customers (ID, NAME) TO clerk",
                               "GRANT SELECT ON dbo.Customers TO clerk WITH GRANT OPTION",
                               "GRANT UPDATE ON dbo.Customers (PHONE) TO Auditors",
                           }));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->Privileges, PrivilegeBit(prSelect) | PrivilegeBit(prInsert) | PrivilegeBit(prUpdate));
    EXPECT_EQ(merged->ObjectKind, dboTable);
    EXPECT_EQ(merged->ObjectSchema, "dbo");
    EXPECT_EQ(merged->GetDDL(), "GRANT INSERT, SELECT, UPDATE ON dbo.Customers TO clerk");
    std::vector<std::string> others;
    for (TDbObj* o : R.O().GntList) {
        auto* g = static_cast<TGntData*>(o);
        if (g->ObjectName == "sysdiagrams")
            ADD_FAILURE() << "tool-support table permission extracted";
        if (g->ObjectName != "Customers")
            others.push_back(g->GetDDL());
    }
    std::sort(others.begin(), others.end());
    // CREATE TABLE and CREATE VIEW are one grant, as a script reader keeps
    // them; functions keep their permissions like procedures.
    EXPECT_EQ(others, (std::vector<std::string>{
                          "DENY CREATE VIEW TO Auditors",
                          "DENY DELETE ON SCHEMA::sales TO clerk",
                          "GRANT CREATE TABLE, CREATE VIEW TO clerk",
                          "GRANT EXECUTE ON SCHEMA::sales TO Auditors",
                          "GRANT EXECUTE ON XML SCHEMA COLLECTION::sales.OrderSchema TO clerk",
                          "GRANT EXECUTE ON dbo.GetCustomer TO Auditors",
                          "GRANT EXECUTE ON sales.OrderCount TO Auditors",
                          "GRANT REFERENCES ON TYPE::dbo.Phone TO clerk",
                          "GRANT SELECT ON SCHEMA::sales TO Auditors WITH GRANT OPTION",
                          "GRANT SELECT ON dbo.CustomerNames TO clerk",
                          "GRANT VIEW DEFINITION ON dbo.GetCustomer TO clerk",
                      }));
}

TEST_F(CatalogViews, ExtractedObjectsWriteTheirDefinitions)
{
    TTblData* orders = Table("SALES.ORDERS");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->GetDDL(),
              "CREATE TABLE SALES.ORDERS(ORDERID INTEGER IDENTITY (100, 5) NOT FOR REPLICATION NOT NULL,\r\n"
              "CUSTOMERID INTEGER NOT NULL,\r\n"
              "DOC XML (CONTENT sales.OrderSchema) NULL,\r\n"
              "CREATED DATETIME NULL,\r\n"
              "ROWID UNIQUEIDENTIFIER ROWGUIDCOL NOT NULL,\r\n"
              "AREA geometry NULL)\r\n"
              "ON PS_ORDERS(ORDERID)\r\n"
              "WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (1 TO 2), DATA_COMPRESSION = ROW ON PARTITIONS (4))");
    EXPECT_EQ(R.Constraint("PK_ORDERS")->GetDDL(),
              "ALTER TABLE SALES.ORDERS ADD CONSTRAINT PK_ORDERS PRIMARY KEY (ORDERID, CUSTOMERID DESC) WITH (PAD_INDEX = "
              "ON, FILLFACTOR = 80, ALLOW_PAGE_LOCKS = OFF, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON, DATA_COMPRESSION = PAGE)");
    EXPECT_EQ(R.Constraint("FK_ORDERS_CUSTOMERS")->GetDDL(),
              "ALTER TABLE SALES.ORDERS ADD CONSTRAINT FK_ORDERS_CUSTOMERS FOREIGN KEY (CUSTOMERID) REFERENCES "
              "DBO.CUSTOMERS (ID) ON UPDATE SET NULL ON DELETE CASCADE NOT FOR REPLICATION");
    EXPECT_EQ(R.Constraint("DF_CUSTOMERS_BALANCE")->GetDDL(),
              "ALTER TABLE DBO.CUSTOMERS ADD CONSTRAINT DF_CUSTOMERS_BALANCE DEFAULT (0) FOR Balance");
}

TEST_F(CatalogViews, ExtendedPropertiesOfAnyNameAtEveryLevel)
{
    using TProps = std::map<std::string, std::string>;
    TObjs& o = R.O();
    EXPECT_EQ(o.LevelProperties[TObjs::TLevelKey("", "")], (TProps{{"MS_Description", "Shop database"}, {"Version", "3"}}));
    EXPECT_EQ(o.LevelProperties[TObjs::TLevelKey("FILEGROUP", "PRIMARY")], (TProps{{"MS_Description", "Main filegroup"}}));
    TTblData* cu = Table("DBO.CUSTOMERS");
    ASSERT_TRUE(cu);
    EXPECT_EQ(cu->Description, "Customer list");
    EXPECT_EQ(cu->Properties, (TProps{{"Caption", "Customer"}}));
    EXPECT_EQ(cu->FindField("BALANCE")->Properties, (TProps{{"Unit", "EUR"}}));
    // a rule bound to the column (sys.columns.rule_object_id); its default is a constraint, not bound
    ASSERT_EQ(o.RulList.Count(), 1);
    EXPECT_EQ(cu->FindField("BALANCE")->RuleName.str(), o.RulList[0]->GetKey());
    EXPECT_EQ(cu->FindField("BALANCE")->BoundDefault.str(), "");
    EXPECT_EQ(o.FindView("DBO.VCUSTOMERS")->Properties, (TProps{{"Reviewed", "yes"}}));
    EXPECT_EQ(o.FindIndex("SALES.ORDERS.IX_ORDERS_CUSTOMER")->Properties, (TProps{{"Owner", "Reports"}}));
    EXPECT_EQ(o.FindTrigger("TRDDL")->Description, "Audit");
    EXPECT_EQ(R.Constraint("CK_CUSTOMERS_BALANCE")->Description, "No negative balance");
    // level 0 USER: a role or a user
    ASSERT_TRUE(o.RolList.Find("Role: AUDITORS") && o.RolList.Find("User: CLERK"));
    EXPECT_EQ(o.RolList.Find("Role: AUDITORS")->Description, "Reads the audit tables");
    EXPECT_EQ(o.RolList.Find("User: CLERK")->Description, "Front desk");
}

// A system-versioned table with its history table, table options from sys.tables,
// sys.partitions and sys.periods, and the column options of SQL Server 2016 and later.
TEST_F(CatalogViews, TemporalTableWithTableAndColumnOptions)
{
    TTblData* emp = Table("DBO.EMP");
    TTblData* hist = Table("DBO.EMPHISTORY");
    ASSERT_TRUE(emp && hist);
    EXPECT_TRUE(emp->SystemVersioning);
    EXPECT_EQ(emp->HistoryRef(), "DBO.EMPHISTORY");
    EXPECT_EQ(emp->HistoryRetention, "6 MONTHS");
    EXPECT_EQ(emp->PeriodStart, "VALIDFROM");
    EXPECT_EQ(emp->PeriodEnd, "VALIDTO");
    EXPECT_EQ(emp->LockEscalation, "AUTO");
    EXPECT_EQ(emp->DataCompression, "PAGE");
    EXPECT_FALSE(emp->IsHistoryTable);
    EXPECT_TRUE(hist->IsHistoryTable);
    EXPECT_FALSE(hist->SystemVersioning);
    EXPECT_FALSE(hist->HasPeriod());
    EXPECT_EQ(hist->LockEscalation, "");
    EXPECT_EQ(hist->DataCompression, "");
    EXPECT_EQ(hist->VersionedOwner(), emp);
    // The key goes inside the CREATE TABLE of a versioned table.
    ASSERT_TRUE(emp->InlinePrimaryKey());
    EXPECT_EQ(emp->InlinePrimaryKey()->Name, "PK_EMP");

    struct Want {
        const char* Column;
        const char* DDL;
    } want[] = {
        {"NAME", "NAME NVARCHAR(50) MASKED WITH (FUNCTION = 'partial(1,\"xx\",0)') NULL"},
        {"SPOT", "SPOT geography NULL"},
        {"NODE", "NODE hierarchyid NULL"},
        {"EXTRA", "EXTRA INTEGER SPARSE NULL"},
        {"VALIDFROM", "VALIDFROM DATETIME2 GENERATED ALWAYS AS ROW START HIDDEN NOT NULL"},
        {"VALIDTO", "VALIDTO DATETIME2 GENERATED ALWAYS AS ROW END HIDDEN NOT NULL"},
    };
    for (const Want& w : want) {
        ASSERT_TRUE(emp->FindField(w.Column)) << w.Column;
        EXPECT_EQ(emp->FindField(w.Column)->GetDDL(), w.DDL);
    }
    EXPECT_EQ(hist->FindField("VALIDFROM")->GetDDL(), "VALIDFROM DATETIME2 NOT NULL");
    EXPECT_EQ(hist->FindField("NAME")->GetDDL(), "NAME NVARCHAR(50) NULL");
}

// A memory-optimized table keeps its durability and its hash key, written inside CREATE TABLE.
TEST_F(CatalogViews, MemoryOptimizedTableWithItsHashKey)
{
    TTblData* cart = Table("DBO.CART");
    ASSERT_TRUE(cart);
    EXPECT_TRUE(cart->MemoryOptimized);
    EXPECT_EQ(cart->Durability, "SCHEMA_ONLY");
    TCtrData* pk = R.Constraint("PK_CART");
    ASSERT_TRUE(pk);
    EXPECT_TRUE(pk->Hash);
    EXPECT_EQ(pk->BucketCount, 1024);
    EXPECT_EQ(cart->InlinePrimaryKey(), pk);
    EXPECT_EQ(cart->GetCreateSQL(),
              "CREATE TABLE DBO.CART(ID INTEGER NOT NULL,\r\nQTY INTEGER NULL,\r\n"
              "CONSTRAINT PK_CART PRIMARY KEY NONCLUSTERED HASH (ID) WITH (BUCKET_COUNT = 1024))\r\n"
              "WITH (MEMORY_OPTIMIZED = ON, DURABILITY = SCHEMA_ONLY)");
}

// SQL Server 2016 has no OPTIMIZE_FOR_SEQUENTIAL_KEY: the recorded 2019
// index and key queries without that column are the ones a 2016 server is
// asked.
static void ForgetSequentialKey(ExtractRun& R)
{
    for (const char* query : {"select i.name idx_name, o.name tbl_name",
                              "select o.object_id as id, t.name table_name, o.name pk_name",
                              "select o.object_id id, t.name table_name, o.name uq_name"}) {
        TReplayConnection::TEntry& entry = R.Entry(query);
        const std::string line = "\r\ncast(i.optimize_for_sequential_key as integer) optimize_for_sequential_key,";
        const std::size_t at = entry.Text.find(line);
        ASSERT_NE(at, std::string::npos) << query;
        entry.Text.erase(at, line.size());
    }
}

// The index options and kinds of a 2016 catalog: the same but for the
// sequential-key option, which that server does not have.
TEST(CatalogViews2016, IndexesWithoutTheSequentialKeyOption)
{
    ExtractRun r("mssql2019.fixture", st_MSSQL2016);
    TReplayConnection::TEntry& tables = r.Entry("Select o.object_id as id, o.name, s.name schemaname");
    const std::string retention = "\r\ntb.history_retention_period, tb.history_retention_period_unit_desc,";
    if (const std::size_t at = tables.Text.find(retention); at != std::string::npos)
        tables.Text.erase(at, retention.size());
    ForgetSequentialKey(r);
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    ASSERT_TRUE(r.Replay.Unmatched.empty()) << r.Replay.Unmatched.front();
    TIdxData* ix = r.O().FindIndex("SALES.ORDERS.IX_ORDERS_CUSTOMER");
    ASSERT_TRUE(ix);
    EXPECT_FALSE(ix->Options.OptimizeForSequentialKey);
    EXPECT_EQ(ix->Options.DataCompression, "PAGE");
    TIdxData* ncci = r.O().FindIndex("SALES.ORDERS.NCCI_ORDERS");
    ASSERT_TRUE(ncci);
    EXPECT_TRUE(ncci->Columnstore);
    EXPECT_EQ(ncci->Options.CompressionDelay, 10);
}

// SQL Server 2016 has versioned tables but no history retention: the tables
// query leaves those columns out and the table keeps an infinite history.
TEST(CatalogViews2016, VersionedTableWithoutRetention)
{
    ExtractRun r("mssql2019.fixture", st_MSSQL2016);
    TReplayConnection::TEntry& tables = r.Entry("Select o.object_id as id, o.name, s.name schemaname");
    const std::string retention = "\r\ntb.history_retention_period, tb.history_retention_period_unit_desc,";
    const std::size_t at = tables.Text.find(retention);
    ASSERT_NE(at, std::string::npos);
    tables.Text.erase(at, retention.size());
    ForgetSequentialKey(r);
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    ASSERT_TRUE(r.Replay.Unmatched.empty()) << r.Replay.Unmatched.front();
    TTblData* emp = r.O().FindTable("DBO.EMP");
    ASSERT_TRUE(emp);
    EXPECT_TRUE(emp->SystemVersioning);
    EXPECT_EQ(emp->HistoryRef(), "DBO.EMPHISTORY");
    EXPECT_EQ(emp->HistoryRetention, "");
    EXPECT_EQ(emp->GetVersioningOnText(), "SYSTEM_VERSIONING = ON (HISTORY_TABLE = DBO.EMPHISTORY)");
    EXPECT_TRUE(r.O().FindTable("DBO.EMPHISTORY")->IsHistoryTable);
}

// A partitioned table keeps its scheme and column, and the compression of each partition.
TEST_F(CatalogViews, PartitionedTableWithCompressionByPartition)
{
    TTblData* orders = Table("SALES.ORDERS");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->PartitionScheme, "PS_ORDERS");
    EXPECT_EQ(orders->PartitionColumn, "ORDERID");
    EXPECT_EQ(orders->TextImageOn, "");
    EXPECT_EQ(orders->DataCompression, "PAGE ON PARTITIONS (1 TO 2), DATA_COMPRESSION = ROW ON PARTITIONS (4)");
    EXPECT_EQ(orders->GetStorageText() + orders->GetOptionsText(),
              "\r\nON PS_ORDERS(ORDERID)\r\n"
              "WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (1 TO 2), DATA_COMPRESSION = ROW ON PARTITIONS (4))");
}

// What a SQL Server 2022 catalog adds to the recorded 2019 one: the ledger
// query (its answer given here; every other query is the same).
static void AnswerLedgerQuery(ExtractRun& R, const std::string& Rows)
{
    R.Replay.LoadFromString(
        "sql: select t.object_id id, t.ledger_type, cast(t.is_dropped_ledger_table as integer) is_dropped,\n"
        "sql: vs.name view_schema, v.name view_name, hs.name history_schema, ht.name history_name\n"
        "sql: from sys.tables t\n"
        "sql: left join sys.views v on v.object_id = t.ledger_view_id\n"
        "sql: left join sys.schemas vs on vs.schema_id = v.schema_id\n"
        "sql: left join sys.objects ht on ht.object_id = t.history_table_id\n"
        "sql: left join sys.schemas hs on hs.schema_id = ht.schema_id\n"
        "sql: where t.ledger_type <> 0\n"
        "columns: id\tledger_type\tis_dropped\tview_schema\tview_name\thistory_schema\thistory_name\n" +
        Rows);
}

// The other 2022 query: the ORDER columns of the columnstore index.
static void AnswerColumnstoreOrder(ExtractRun& R, const std::string& Rows)
{
    R.Replay.LoadFromString("sql: select oc.name from sys.index_columns ic\n"
                            "sql: join sys.columns oc on oc.object_id = ic.object_id and oc.column_id = ic.column_id\n"
                            "sql: where ic.object_id = 102 and ic.index_id = 6 and ic.column_store_order_ordinal > 0\n"
                            "sql: order by ic.column_store_order_ordinal\n"
                            "columns: name\n" +
                            Rows);
}

// A columnstore index keeps its ORDER columns in their order, written back.
TEST(CatalogViews2022, ColumnstoreIndexWithItsOrder)
{
    ExtractRun r("mssql2019.fixture", st_MSSQL2022);
    AnswerLedgerQuery(r, "");
    AnswerColumnstoreOrder(r, "row: Created\nrow: CustomerId\n");
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    ASSERT_TRUE(r.Replay.Unmatched.empty()) << r.Replay.Unmatched.front();
    TIdxData* ncci = r.O().FindIndex("SALES.ORDERS.NCCI_ORDERS");
    ASSERT_TRUE(ncci);
    EXPECT_EQ(KeyNames(ncci->OrderColumns), "CREATED,CUSTOMERID");
    EXPECT_NE(ncci->GetDDL().find("ORDER (CREATED, CUSTOMERID)"), std::string::npos) << ncci->GetDDL();
}

// Ledger tables keep their kind, ledger view and history table; the ledger
// view and a dropped ledger table (kept by SQL Server under another name)
// are not objects a script creates, and leave the structure.
TEST(CatalogViews2022, LedgerTablesWithTheirViewAndHistory)
{
    ExtractRun r("mssql2019.fixture", st_MSSQL2022);
    AnswerColumnstoreOrder(r, "");
    AnswerLedgerQuery(r, "row: 101\t3\t0\tdbo\tvCustomers\t\\N\t\\N\n"
                         "row: 102\t2\t0\tsales\tOrders_Ledger\tsales\tMSSQL_LedgerHistoryFor_102\n"
                         "row: 106\t3\t1\t\\N\t\\N\t\\N\t\\N\n"
                         "row: 999\t1\t0\t\\N\t\\N\t\\N\t\\N\n");
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    ASSERT_TRUE(r.Replay.Unmatched.empty()) << r.Replay.Unmatched.front();
    TTblData* customers = r.O().FindTable("DBO.CUSTOMERS");
    TTblData* orders = r.O().FindTable("SALES.ORDERS");
    ASSERT_TRUE(customers && orders);
    EXPECT_TRUE(customers->Ledger && customers->AppendOnly);
    EXPECT_FALSE(customers->SystemVersioning);
    EXPECT_EQ(customers->GetOptionsText(), "\r\nWITH (LEDGER = ON (APPEND_ONLY = ON, LEDGER_VIEW = DBO.VCUSTOMERS))");
    EXPECT_EQ(r.O().FindView("DBO.VCUSTOMERS"), nullptr);
    EXPECT_EQ(r.O().FindTable("DBO.CART"), nullptr);
    EXPECT_TRUE(orders->Ledger);
    EXPECT_FALSE(orders->AppendOnly);
    EXPECT_EQ(orders->HistoryRef(), "SALES.MSSQL_LEDGERHISTORYFOR_102");
    // A history name SQL Server made up and the default view name stand for
    // what a script leaving them out gets.
    EXPECT_EQ(orders->HistoryKey(), "");
    EXPECT_EQ(orders->LedgerViewKey(), "SALES.ORDERS_LEDGER");
}
