// Indexes and constraints: CREATE INDEX, DROP INDEX by server version,
// full-text indexes, constraint definitions, ADD CONSTRAINT, keys and drops
// of unnamed constraints, and key/foreign-key propagation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"
#include "model/TableFixture.h"

using namespace qvr;
using qvr::test::Side;

// Each row fills an index through its setup and compares the full text. Afterwards the same rows
// are used to check that the combined rendering agrees with the separate ones.
TEST(IndexText, CreateIndexPieces)
{
    struct Case {
        const char* what;
        std::function<void(TIdxData&)> setup;
        const char* ddl;
    };
    // Clauses have a fixed order: columns, INCLUDE or ORDER, WHERE, WITH, ON. A plain index is
    // written without the word NONCLUSTERED, while a columnstore index names its form in both
    // variants.
    const Case cases[] = {
        {"unique clustered, DESC, file group",
         [](TIdxData& i) { i.Unique = true; i.Clustered = true; i.AddColumn("A"); i.AddColumn("B", true);
                           i.FileGroup = "DATA2"; },
         "CREATE UNIQUE CLUSTERED INDEX IX ON DBO.T(A, B DESC)\r\nON DATA2"},
        {"include and filter",
         [](TIdxData& i) { i.AddColumn("B"); i.IncludedColumns.Add("C", nullptr); i.IncludedColumns.Add("D", nullptr);
                           // The filter is written exactly as given, with its parentheses. The
                           // included columns are listed without an object behind them, so their
                           // names alone are enough for the text.
                           i.Filter = "([B]>(0))"; },
         "CREATE INDEX IX ON DBO.T(B)\r\n  INCLUDE (C, D)\r\nWHERE ([B]>(0))"},
        {"entry without object is ascending",
         [](TIdxData& i) { i.Columns.Add("A", nullptr); i.Columns.Add("KEY", nullptr); },
         "CREATE INDEX IX ON DBO.T(A, [KEY])"},
        {"primary XML",
         [](TIdxData& i) { i.PrimaryXml = true; i.IsXml = true; i.AddColumn("X"); },
         "CREATE PRIMARY XML INDEX IX ON DBO.T(X)"},
        {"secondary XML",
         [](TIdxData& i) { i.IsXml = true; i.AddColumn("X"); i.XmlUsing = "USING XML INDEX PX FOR PATH"; },
         "CREATE XML INDEX IX ON DBO.T(X)\r\n   USING XML INDEX PX FOR PATH"},
        {"spatial",
         [](TIdxData& i) { i.Spatial = true; i.AddColumn("G"); },
         "CREATE SPATIAL INDEX IX ON DBO.T(G)"},
        {"kept options written, build options not",
         [](TIdxData& i) {
             i.AddColumn("A");
             i.Options.FillFactor = 80;
             i.Options.PadIndex = true;
             // An explicit false is written as OFF, because page locks are on by default. Leaving
             // the clause out would silently give the default.
             i.Options.AllowPageLocks = false;
             // Lower case is accepted here and written as PAGE.
             i.Options.DataCompression = "page";
             // ONLINE, SORT_IN_TEMPDB and MAXDOP steer a single build and are not properties of
             // the finished index, so they stay out of its definition. Otherwise two equal indexes
             // could look different.
             i.Options.Online = true;
             i.Options.SortInTempdb = true;
             i.Options.MaxDop = 2;
         },
         "CREATE INDEX IX ON DBO.T(A)\r\nWITH (PAD_INDEX = ON, FILLFACTOR = 80, ALLOW_PAGE_LOCKS = OFF, DATA_COMPRESSION = PAGE)"},
        {"defaults are not written",
         [](TIdxData& i) {
             i.AddColumn("A");
             // A fill factor of 100 and a compression of NONE mean the same as no option at all.
             // With nothing else set, the whole WITH clause disappears.
             i.Options.FillFactor = 100;
             i.Options.DataCompression = "NONE";
         },
         "CREATE INDEX IX ON DBO.T(A)"},
        {"clustered columnstore: no column list, its own compression is the default",
         [](TIdxData& i) {
             i.Columnstore = true;
             i.Clustered = true;
             // COLUMNSTORE is the normal compression of this kind of index and is dropped like
             // NONE on an ordinary one. COLUMNSTORE_ARCHIVE in the next row differs from that
             // default and is written.
             i.Options.DataCompression = "COLUMNSTORE";
         },
         "CREATE CLUSTERED COLUMNSTORE INDEX IX ON DBO.T"},
        {"nonclustered columnstore with order, filter and delay",
         [](TIdxData& i) {
             i.Columnstore = true;
             i.AddColumn("A");
             i.AddColumn("B");
             // Adds to the separate order list and not to the indexed columns, so A appears twice
             // in the text: once in (A, B) and once in ORDER (A). The false means ascending.
             AppendKeyColumn(i, i.OrderColumns, "A", false);
             i.Filter = "A > 0";
             i.Options.CompressionDelay = 5;
             i.Options.DataCompression = "COLUMNSTORE_ARCHIVE";
         },
         "CREATE NONCLUSTERED COLUMNSTORE INDEX IX ON DBO.T(A, B)\r\n  ORDER (A)\r\nWHERE A > 0\r\n"
         "WITH (COMPRESSION_DELAY = 5, DATA_COMPRESSION = COLUMNSTORE_ARCHIVE)"},
        {"spatial grid",
         [](TIdxData& i) {
             i.Spatial = true;
             i.AddColumn("G");
             i.SpatialScheme = "GEOMETRY_GRID";
             // The box is given without parentheses; the text adds them, giving "BOUNDING_BOX =
             // (0, 0, 10, 10)". Grids is treated in the same way.
             i.BoundingBox = "0, 0, 10, 10";
             i.Grids = "LEVEL_1 = LOW, LEVEL_2 = MEDIUM, LEVEL_3 = MEDIUM, LEVEL_4 = HIGH";
             i.CellsPerObject = 32;
             // General options share the WITH clause with the spatial ones and follow them. A
             // second WITH would not be valid.
             i.Options.FillFactor = 90;
         },
         "CREATE SPATIAL INDEX IX ON DBO.T(G)\r\n  USING GEOMETRY_GRID\r\nWITH (BOUNDING_BOX = (0, 0, 10, 10), "
         "GRIDS = (LEVEL_1 = LOW, LEVEL_2 = MEDIUM, LEVEL_3 = MEDIUM, LEVEL_4 = HIGH), CELLS_PER_OBJECT = 32, "
         "FILLFACTOR = 90)"},
        {"hash index of a memory-optimized table",
         [](TIdxData& i) {
             // An index on a memory-optimized table cannot be made with CREATE INDEX, so the text
             // is an ALTER TABLE ... ADD INDEX. The bucket count goes into the WITH clause on the
             // same line.
             i.Hash = true;
             i.AddColumn("A");
             i.BucketCount = 1024;
         },
         "ALTER TABLE DBO.T ADD INDEX IX NONCLUSTERED HASH (A) WITH (BUCKET_COUNT = 1024)"},
    };
    for (const auto& c : cases) {
        Side s;
        TIdxData* ix = s.Index("dbo", "T", "IX");
        c.setup(*ix);
        EXPECT_EQ(ix->GetDDL(), c.ddl) << c.what;
    }
    // Both texts from one rendering: each as on its own, after what the
    // buffers hold already, with options in the old and the new form, a
    // table on a file group, a memory-optimized one and full text.
    const auto both = [](const TIdxData& ix, const char* what) {
        // The two buffers start with different marks. If the method cleared a buffer instead of
        // appending, or mixed the two up, the mark would be missing or wrong in the result.
        std::string full = "<", structure = ">";
        ix.AppendDDLAndStructure(full, structure);
        EXPECT_EQ(full, "<" + ix.GetDDL()) << what;
        EXPECT_EQ(structure, ">" + ix.GetStructureDDL()) << what;
    };
    // The server version decides how index options are spelled, so every row is rendered for a new
    // and an old version.
    for (auto version : {st_MSSQL2019, st_MSSQL2000})
        for (const auto& c : cases) {
            Side s(version);
            TIdxData* ix = s.Index("dbo", "T", "IX");
            c.setup(*ix);
            both(*ix, c.what);
            // The table is changed step by step after the index is set up, and the file group
            // remains when the memory-optimized flag is added. The comparison is repeated after
            // each step because both settings belong to the table and not to the index.
            TTblData* t = s.Table("dbo", "T");
            t->FileGroup = "DATA3";
            both(*ix, c.what);
            t->MemoryOptimized = true;
            both(*ix, c.what);
        }
    Side ft;
    TIdxData* full = ft.Index("dbo", "T", "FT");
    full->FullText = true;
    full->AddColumn("A");
    full->FullTextKeyIndex = "PK_T";
    both(*full, "full text");

    Side s;
    // Brackets are applied to schema, table, index and column one by one, and just where needed:
    // SALES stays bare beside [ORDER LINES]. The key below uses the same names without brackets.
    TIdxData* odd = s.Index("Sales", "Order Lines", "Order");
    odd->AddColumn("Line No", true);
    EXPECT_EQ(odd->GetDDL(), "CREATE INDEX [ORDER] ON SALES.[ORDER LINES]([LINE NO] DESC)");
    EXPECT_EQ(odd->GetKey(), "SALES.ORDER LINES.ORDER");
    odd->ClearColumns();
    EXPECT_TRUE(odd->Columns.Empty());
}

// Checks which of the drop forms goes with which server version and index kind, with a table name
// that needs brackets in each of them.
TEST(IndexText, DropIndexFormsByVersion)
{
    struct Case {
        TMSSQLServerVersionType version;
        std::function<void(TIdxData&)> setup;
        const char* drop;
    };
    // A named empty setup, so rows for an ordinary index need no special case in the loop.
    const auto none = [](TIdxData&) {};
    // SQL Server 2000 names an ordinary index as table.index, later versions use ON. XML and
    // spatial indexes take the ON form even if the version is set to 2000. A full-text index has a
    // stored procedure on 2000 and its own DROP statement later, and neither mentions an index
    // name.
    const Case cases[] = {
        {st_MSSQL2000, none, "DROP INDEX DBO.[ORDER LINES].IX"},
        {st_MSSQL2005, none, "DROP INDEX IX ON DBO.[ORDER LINES]"},
        {st_MSSQL2019, none, "DROP INDEX IX ON DBO.[ORDER LINES]"},
        {st_MSSQL2000, [](TIdxData& i) { i.IsXml = true; i.PrimaryXml = true; }, "DROP INDEX IX ON DBO.[ORDER LINES]"},
        {st_MSSQL2008, [](TIdxData& i) { i.IsXml = true; }, "DROP INDEX IX ON DBO.[ORDER LINES]"},
        {st_MSSQL2008, [](TIdxData& i) { i.Spatial = true; }, "DROP INDEX IX ON DBO.[ORDER LINES]"},
        {st_MSSQL2000, [](TIdxData& i) { i.FullText = true; }, "EXEC sp_fulltext_table N'DBO.[ORDER LINES]', N'drop'"},
        {st_MSSQL2019, [](TIdxData& i) { i.FullText = true; }, "DROP FULLTEXT INDEX ON DBO.[ORDER LINES]"},
    };
    for (const auto& c : cases) {
        Side s(c.version);
        TIdxData* ix = s.Index("dbo", "Order Lines", "IX");
        c.setup(*ix);
        EXPECT_EQ(ix->GetDropSQL(), c.drop) << c.version;
    }
    Side s(st_MSSQL2000);
    // With an empty schema the text starts directly with the table; there must be no leading dot
    // as in ".T.IX".
    TIdxData* ix = s.Index("", "T", "IX");
    EXPECT_EQ(ix->GetDropSQL(), "DROP INDEX T.IX");
}

TEST(IndexText, FullTextIndexIsValidTSql)
{
    Side s;
    // The name FT does not appear in any expected text. A table can have one full-text index, and
    // T-SQL identifies it by the table.
    TIdxData* ix = s.Index("dbo", "Docs", "FT");
    ix->FullText = true;
    ix->AddColumn("Title");
    ix->AddColumn("Body");
    // The key index is the unique index by which the full-text engine identifies rows, and CREATE
    // FULLTEXT INDEX requires it.
    ix->FullTextKeyIndex = "PK_DOCS";
    EXPECT_EQ(ix->GetDDL(), "CREATE FULLTEXT INDEX ON DBO.DOCS(TITLE, BODY)\r\nKEY INDEX PK_DOCS");
    ix->FullTextCatalog = "FTC";
    EXPECT_EQ(ix->GetDDL(), "CREATE FULLTEXT INDEX ON DBO.DOCS(TITLE, BODY)\r\nKEY INDEX PK_DOCS\r\nON FTC");
    // A catalog alone is written as "ON FTC". Together with a file group both go into one pair of
    // parentheses, and the file group gets its keyword: "ON (FTC, FILEGROUP [FT FG])".
    ix->FullTextFileGroup = "FT FG";
    // The options are changed through Mutable(), while reading goes without it. Both settings end
    // up in one WITH clause, separated by a comma.
    ix->FullTextOptions.Mutable().ChangeTracking = "MANUAL";
    ix->FullTextOptions.Mutable().StoplistSystem = true;
    EXPECT_EQ(ix->GetDDL(),
              "CREATE FULLTEXT INDEX ON DBO.DOCS(TITLE, BODY)\r\nKEY INDEX PK_DOCS\r\nON (FTC, FILEGROUP [FT FG])"
              "\r\nWITH CHANGE_TRACKING MANUAL, STOPLIST SYSTEM");
}

// Reset puts the options back to their defaults but keeps Using. Comparing with a fresh object
// that has just Using set covers the other fields as well, including ones not named here.
TEST(IndexText, OptionsReset)
{
    TIndexOptions o;
    o.FillFactor = 90;
    o.Online = true;
    o.AllowPageLocks = true;
    o.Using = "btree";
    o.Reset();
    TIndexOptions expected;
    expected.Using = "btree";
    EXPECT_EQ(o, expected);
}

// The word for clustering is written where it differs from what T-SQL assumes. A primary key is
// clustered by default, so NONCLUSTERED is spelled out; a unique constraint is the other way
// round, so CLUSTERED is.
TEST(ConstraintText, Definitions)
{
    struct Case {
        const char* what;
        std::uint8_t type;
        const char* name;
        std::function<void(TCtrData&)> setup;
        const char* ddl;
    };
    // A check predicate is wrapped in parentheses unless one pair already encloses it. In
    // "([A]>(0)) AND ([B]>(0))" the first parenthesis closes before AND, so a new pair is added
    // although the text starts and ends with one. In "([S]<>')(')" those inside the literal do not
    // count, and nothing is added.
    const Case cases[] = {
        {"nonclustered primary key", ctPrimaryKey, "PK_ORDERS", [](TCtrData& c) { c.AddColumn("ID"); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT PK_ORDERS PRIMARY KEY NONCLUSTERED (ID)"},
        {"clustered primary key keeps DESC", ctPrimaryKey, "PK_ORDERS",
         [](TCtrData& c) { c.Clustered = true; c.AddColumn("ID"); c.AddColumn("ODATE", true); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT PK_ORDERS PRIMARY KEY (ID, ODATE DESC)"},
        {"unique", ctUnique, "UQ_NO", [](TCtrData& c) { c.AddColumn("NO"); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT UQ_NO UNIQUE (NO)"},
        {"clustered unique with DESC", ctUnique, "UQ_NO",
         [](TCtrData& c) { c.Clustered = true; c.AddColumn("NO", true); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT UQ_NO UNIQUE CLUSTERED (NO DESC)"},
        {"foreign key, delete cascade", ctForeignKey, "FK_ORDERS_CUST",
         [](TCtrData& c) { c.AddColumn("CustId"); c.SetRefSchema("dbo"); c.SetRefTableName("Customers");
                           // The referenced schema is set here and therefore written as
                           // DBO.CUSTOMERS. Rows that leave it out refer to the bare table name,
                           // and without referenced columns the list in parentheses is missing
                           // too.
                           c.AddRefColumn("Id"); c.OnDelete = faCascade; },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT FK_ORDERS_CUST FOREIGN KEY (CUSTID) REFERENCES DBO.CUSTOMERS (ID) "
         "ON DELETE CASCADE"},
        {"foreign key, every action", ctForeignKey, "FK_X",
         [](TCtrData& c) { c.AddColumn("A"); c.AddColumn("B"); c.SetRefTableName("Order Lines"); c.AddRefColumn("A");
                           // ON UPDATE comes before ON DELETE, and NOT FOR REPLICATION follows
                           // both. An action that is not set produces no clause, as the cascade
                           // row shows.
                           c.AddRefColumn("B"); c.OnUpdate = faSetNull; c.OnDelete = faSetDefault;
                           c.NotForReplication = true; },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT FK_X FOREIGN KEY (A, B) REFERENCES [ORDER LINES] (A, B) "
         "ON UPDATE SET NULL ON DELETE SET DEFAULT NOT FOR REPLICATION"},
        {"restrict is T-SQL's NO ACTION", ctForeignKey, "FK_R",
         [](TCtrData& c) { c.AddColumn("A"); c.SetRefTableName("P"); c.OnUpdate = faRestrict; },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT FK_R FOREIGN KEY (A) REFERENCES P ON UPDATE NO ACTION"},
        {"check", ctCheck, "CK_QTY", [](TCtrData& c) { c.SetBody("([QTY]>=(0))"); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT CK_QTY CHECK([QTY]>=(0))"},
        {"check not for replication", ctCheck, "CK_QTY",
         [](TCtrData& c) { c.SetBody("([QTY]>=(0))"); c.NotForReplication = true; },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT CK_QTY CHECK NOT FOR REPLICATION([QTY]>=(0))"},
        {"check whose predicate is not one parenthesis", ctCheck, "CK_AB",
         [](TCtrData& c) { c.SetBody("([A]>(0)) AND ([B]>(0))"); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT CK_AB CHECK(([A]>(0)) AND ([B]>(0)))"},
        {"check with parenthesis in a literal", ctCheck, "CK_S",
         [](TCtrData& c) { c.SetBody("([S]<>')(')"); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT CK_S CHECK([S]<>')(')"},
        {"default", ctDefault, "DF_QTY", [](TCtrData& c) { c.SetBody("((0))"); c.AddColumn("Qty"); },
         "ALTER TABLE DBO.ORDERS ADD CONSTRAINT DF_QTY DEFAULT ((0)) FOR QTY"},
        {"unnamed default", ctDefault, "", [](TCtrData& c) { c.SetBody("(getdate())"); c.AddColumn("ODate"); },
         "ALTER TABLE DBO.ORDERS ADD DEFAULT (getdate()) FOR ODATE"},
        {"unnamed foreign key", ctForeignKey, "",
         [](TCtrData& c) { c.AddColumn("A"); c.SetRefTableName("P"); },
         "ALTER TABLE DBO.ORDERS ADD FOREIGN KEY (A) REFERENCES P"},
    };
    for (const auto& c : cases) {
        Side s;
        // An empty name removes the words "CONSTRAINT name" entirely, so "ADD CONSTRAINT DF_QTY
        // DEFAULT" becomes "ADD DEFAULT" and the server picks a name.
        auto ctr = s.Constraint(c.type, "dbo", "Orders", c.name);
        c.setup(*ctr);
        EXPECT_EQ(ctr->GetDDL(), c.ddl) << c.what;
    }
}

TEST(ConstraintText, InlineDefaultAndColumnLists)
{
    Side s;
    auto df = s.Constraint(ctDefault, "dbo", "T", "DF");
    df->SetBody("(0)");
    df->AddColumn("X");
    // With true the definition is meant to stand inside a column, where FOR is not allowed because
    // the column is already known. With false it is used in ALTER TABLE and has to name the
    // column: "FOR X".
    EXPECT_EQ(df->GetDefinition(true), "CONSTRAINT DF DEFAULT (0)");
    EXPECT_EQ(df->GetDefinition(false), "CONSTRAINT DF DEFAULT (0) FOR X");
    auto pk = s.Constraint(ctPrimaryKey, "dbo", "T", "PK");
    pk->AddColumn("A", true);
    pk->AddColumn("Order");
    EXPECT_EQ(pk->GetColumnList(), "A, [ORDER]");  // the plain list has no sort order
    EXPECT_EQ(pk->Columns.Names(0), "A");
    // The object kind follows from the constraint type given at creation; nothing sets it
    // separately.
    EXPECT_EQ(pk->Kind, dboPKey);
    EXPECT_EQ(df->Kind, dboDefault);
}

TEST(ConstraintText, AddConstraintQuotesSchemaAndTable)
{
    Side s;
    // Schema and table both contain a space here, so a text that quoted one of them and forgot the
    // other would be noticed.
    auto fk = s.Constraint(ctForeignKey, "Sales Data", "Order Lines", "FK_Lines_Order");
    fk->AddColumn("Order Id");
    fk->SetRefSchema("Sales Data");
    fk->SetRefTableName("Order");
    fk->AddRefColumn("Id");
    EXPECT_EQ(fk->GetDDL(), "ALTER TABLE [SALES DATA].[ORDER LINES] ADD CONSTRAINT FK_LINES_ORDER FOREIGN KEY "
                            "([ORDER ID]) REFERENCES [SALES DATA].[ORDER] (ID)");
    EXPECT_EQ(fk->GetDropSQL(), "ALTER TABLE [SALES DATA].[ORDER LINES] DROP CONSTRAINT FK_LINES_ORDER");
    // The stored names are in upper case but without brackets. Quoting happens while a text is
    // written; brackets in the fields would break lookups by name.
    EXPECT_EQ(fk->RefTableName, "ORDER");
    EXPECT_EQ(fk->TableName, "ORDER LINES");
}

TEST(ConstraintKeys, NamedUnnamedAndSystemNamed)
{
    Side s;
    auto named = s.Constraint(ctCheck, "dbo", "T", "CK_A");
    named->SetBody("([A]>(0))");
    // The key has the schema but not the table, since constraint names are unique within a schema.
    // The caption is the name alone.
    EXPECT_EQ(named->GetKey(), "DBO.CK_A");
    EXPECT_EQ(named->GetCaption(), "CK_A");

    auto unnamed = s.Constraint(ctCheck, "dbo", "T", "");
    unnamed->SetBody("([A]>(0))");
    // Without a name the definition itself serves as the key, so two unnamed constraints are the
    // same one if table and definition agree. Table, columns and body must therefore be complete
    // before the object is listed.
    EXPECT_EQ(unnamed->GetKey(), "ALTER TABLE DBO.T ADD CHECK([A]>(0))");
    EXPECT_EQ(unnamed->GetCaption(), unnamed->GetKey());
    // List takes over ownership, so the local pointer must not be used afterwards; the returned
    // one refers to the listed object.
    TCtrData* listed = s.List(std::move(unnamed));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(s.o->FindConstraint("ALTER TABLE DBO.T ADD CHECK([A]>(0))"), listed);

    auto sys = s.Constraint(ctDefault, "dbo", "T", "DF__T__A__1A2B3C4D");
    sys->SetBody("((0))");
    sys->AddColumn("A");
    ASSERT_TRUE(sys->IsSystemNamed());
    EXPECT_EQ(sys->GetCaption(), "DF__T__A__1A2B3C4D");
    // A name made up by the server differs from database to database. The key leaves it out and
    // has the same form as for an unnamed constraint, so two such defaults can be matched by what
    // they do.
    EXPECT_EQ(sys->GetKey(), "ALTER TABLE DBO.T ADD DEFAULT ((0)) FOR A");
    // Dropped by the name the server gave it.
    EXPECT_EQ(sys->GetDropSQL(), "ALTER TABLE DBO.T DROP CONSTRAINT DF__T__A__1A2B3C4D");
}

TEST(ConstraintDrop, UnnamedConstraintIsLookedUpInTheCatalog)
{
    Side s;
    // The apostrophe tests two kinds of quoting at once: brackets for the identifier and a doubled
    // quote inside the string literals, so O'Brien becomes N'DBO.[O''BRIEN]'.
    auto df = s.Constraint(ctDefault, "dbo", "O'Brien", "");
    df->SetBody("((0))");
    df->AddColumn("Qty");
    // The whole batch, for one kind: the name is found by table and column,
    // and dropped through QUOTENAME; a miss is an error, never a success.
    EXPECT_EQ(df->GetDropSQL(),
              "DECLARE @name sysname, @count int, @sql nvarchar(4000)\r\n"
              "SELECT @count = COUNT(*), @name = MAX(o.name) FROM sys.default_constraints o WHERE "
              "o.parent_object_id = OBJECT_ID(N'DBO.[O''BRIEN]') AND o.parent_column_id = (SELECT c.column_id FROM "
              "sys.columns c WHERE c.object_id = OBJECT_ID(N'DBO.[O''BRIEN]') AND UPPER(c.name) = N'QTY')\r\n"
              "IF @count = 1\r\nBEGIN\r\n"
              "  SET @sql = N'ALTER TABLE DBO.[O''BRIEN] DROP CONSTRAINT ' + QUOTENAME(@name)\r\n"
              "  EXEC (@sql)\r\nEND\r\nELSE\r\n"
              "  RAISERROR (N'Unnamed default constraint on DBO.[O''BRIEN] not found or not unique', 16, 1)");

    // The wanted strings are fragments that must occur somewhere in the batch. They fix the
    // catalog tables and the conditions, not the exact wording.
    struct Case {
        TMSSQLServerVersionType version;
        std::uint8_t type;
        std::vector<std::string> wanted;
    };
    // SQL Server 2000 has just the old system tables such as sysobjects, while newer versions are
    // queried through the sys views. The row for foreign keys includes the referenced table,
    // because several unnamed ones may sit on the same table.
    const Case cases[] = {
        {st_MSSQL2019, ctPrimaryKey, {"sys.key_constraints o", "o.type = 'PK'"}},
        {st_MSSQL2019, ctUnique, {"sys.key_constraints o", "o.type = 'UQ'", "UPPER(c.name) IN (N'A', N'B')", ") = 2"}},
        {st_MSSQL2019, ctForeignKey,
         {"sys.foreign_keys o", "o.referenced_object_id = OBJECT_ID(N'DBO.P')", "sys.foreign_key_columns"}},
        {st_MSSQL2019, ctCheck, {"sys.check_constraints o", "IF @count > 1", "o.definition = N'([A]>(0))'"}},
        {st_MSSQL2000, ctDefault, {"sysobjects o", "o.xtype = 'D'", "sysconstraints", "syscolumns"}},
        {st_MSSQL2000, ctPrimaryKey, {"sysobjects o", "o.xtype = 'PK'"}},
        {st_MSSQL2000, ctUnique, {"o.xtype = 'UQ'", "sysindexkeys"}},
        {st_MSSQL2000, ctForeignKey, {"o.xtype = 'F'", "sysreferences", "sysforeignkeys"}},
        {st_MSSQL2000, ctCheck, {"o.xtype = 'C'", "syscomments"}},
    };
    for (const auto& c : cases) {
        Side side(c.version);
        auto ctr = side.Constraint(c.type, "dbo", "T", "");
        ctr->AddColumn("A");
        // The second column makes the search compare a set of names and its size: "IN (N'A',
        // N'B')" together with ") = 2". Checking the names alone would also accept a constraint
        // that covers one of them.
        if (c.type == ctUnique)
            ctr->AddColumn("B");
        if (c.type == ctForeignKey)
            ctr->SetRefTableName("P");
        if (c.type == ctCheck)
            ctr->SetBody("([A]>(0))");
        const std::string drop = ctr->GetDropSQL();
        for (const auto& w : c.wanted)
            EXPECT_NE(drop.find(w), std::string::npos) << c.version << "/" << int(c.type) << ": " << w << "\n" << drop;
        // The name is known only when the batch runs, so the server has to quote it there. The
        // RAISERROR makes a failed lookup visible.
        EXPECT_NE(drop.find("QUOTENAME(@name)"), std::string::npos);
        EXPECT_NE(drop.find("RAISERROR"), std::string::npos);
        EXPECT_EQ(drop.find("/*"), std::string::npos);
    }
}

TEST(ConstraintDrop, PercentInNamesDoesNotReachRaiserrorFormatting)
{
    Side s;
    // RAISERROR reads its message as a format string, in which % starts a placeholder. The table
    // name 100% must therefore arrive as 100%% to be shown with a single sign.
    auto pk = s.Constraint(ctPrimaryKey, "dbo", "100%", "");
    pk->AddColumn("A");
    const std::string drop = pk->GetDropSQL();
    EXPECT_NE(drop.find("RAISERROR (N'Unnamed primary key constraint on DBO.[100%%] not found"), std::string::npos);
}

TEST(ConstraintPropagation, DroppingAKeyDropsTheForeignKeysOnIt)
{
    Side s;
    // The key is listed before its column is added. That works here because it has a name, so its
    // key does not depend on the columns.
    TCtrData* pk = s.List(s.Constraint(ctPrimaryKey, "dbo", "Customers", "PK_CUST"));
    pk->AddColumn("Id");
    // An empty refColumn means the foreign key names no column and so refers to the primary key of
    // the other table. The call to AddRefColumn is left out in that case, as an empty column name
    // would be something else.
    auto fk = [&](const std::string& table, const std::string& name, const std::string& refTable,
                  const std::string& refColumn) {
        auto c = s.Constraint(ctForeignKey, "dbo", table, name);
        c->AddColumn("CustId");
        c->SetRefSchema("dbo");
        c->SetRefTableName(refTable);
        if (!refColumn.empty())
            c->AddRefColumn(refColumn);
        return s.List(std::move(c));
    };
    TCtrData* byEdge = fk("Orders", "FK_ORDERS", "Customers", "Id");
    // Only this foreign key gets an edge. FK_INVOICES has to be found by comparing its referenced
    // table, so Drop cannot rely on the dependency list alone.
    s.o->AddDependency(byEdge, pk, "");
    TCtrData* byName = fk("Invoices", "FK_INVOICES", "Customers", "");  // references the primary key implicitly
    // Refers to the same table but to the column Code, which the primary key on Id does not cover,
    // so this foreign key must survive.
    TCtrData* otherColumn = fk("Notes", "FK_NOTES", "Customers", "Code");
    TCtrData* otherTable = fk("Items", "FK_ITEMS", "Vendors", "Id");
    // No referenced schema: the table of the foreign key's own schema.
    auto archived = s.Constraint(ctForeignKey, "archive", "Orders", "FK_OLD");
    archived->AddColumn("CustId");
    archived->SetRefTableName("Customers");
    // Its reference resolves to ARCHIVE.CUSTOMERS and not to DBO.CUSTOMERS, so the same table name
    // in another schema must not lead to a drop.
    TCtrData* otherSchema = s.List(std::move(archived));

    pk->Drop();
    // The foreign keys come first because the server refuses to drop a key that is still
    // referenced. Each is dropped once, and the key itself is the last statement.
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"ALTER TABLE DBO.ORDERS DROP CONSTRAINT FK_ORDERS",
                                                   "ALTER TABLE DBO.INVOICES DROP CONSTRAINT FK_INVOICES",
                                                   "ALTER TABLE DBO.CUSTOMERS DROP CONSTRAINT PK_CUST"}));
    EXPECT_FALSE(byEdge->GetExists());
    EXPECT_FALSE(byName->GetExists());
    EXPECT_TRUE(otherColumn->GetExists());
    EXPECT_TRUE(otherTable->GetExists());
    EXPECT_TRUE(otherSchema->GetExists());
    EXPECT_EQ(s.exec.GetStatement(2)->ObjName, "PK_CUST");
    EXPECT_EQ(s.exec.GetStatement(2)->ObjType, dboPKey);
    EXPECT_EQ(s.exec.GetStatement(2)->Operation, sopDrop);
}

TEST(ConstraintPropagation, CreatingAConstraintCreatesItsMissingTable)
{
    Side s;
    auto t = std::make_unique<TTblData>(s.o);
    t->SetSchema("dbo");
    t->SetName("T");
    auto* tbl = static_cast<TTblData*>(s.o->AddObject(std::move(t)));
    auto a = std::make_unique<TFldData>(s.o, tbl);
    a->SetName("A");
    a->TypeCode = tc::Integer;
    // A primary key column may not be nullable, so the created table must say NOT NULL or the
    // second statement would fail.
    a->Nullable = false;
    tbl->AddField(std::move(a));
    tbl->SetExists(false);
    TCtrData* pk = s.List(s.Constraint(ctPrimaryKey, "dbo", "T", "PK_T"));
    pk->Clustered = true;
    pk->AddColumn("A");
    // The constraint depends on its table. CreateDependDef follows this edge, finds the table
    // missing and creates it before adding the key.
    s.o->AddDependency(pk, tbl, "");
    pk->SetExists(false);
    pk->CreateDependDef();
    // The CREATE TABLE text does not contain the primary key, although it is listed already. If it
    // did, the ALTER TABLE after it would add the key a second time.
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"CREATE TABLE DBO.T(A INTEGER NOT NULL)",
                                                   "ALTER TABLE DBO.T ADD CONSTRAINT PK_T PRIMARY KEY (A)"}));
    EXPECT_TRUE(tbl->GetExists());
    EXPECT_TRUE(pk->GetExists());
}

// Trust (WITH NOCHECK) and the disabled state are written with the constraint
// and changed in place: every pair of states has its statements.
TEST(ConstraintState, WrittenAndChangedInPlace)
{
    struct State {
        bool NotTrusted, Disabled;
    };
    // A disabled constraint is marked as not trusted too, because the server withdraws trust when
    // it is switched off. The combination disabled but trusted is therefore not among the states.
    const State trusted{false, false}, untrusted{true, false}, disabled{true, true};
    Side s;
    // Returns a new constraint per call that is not listed anywhere, so master and target can
    // share the name CK without clashing.
    auto make = [&](State St, bool NotForReplication = false) {
        auto c = s.Constraint(ctCheck, "dbo", "T", "CK");
        c->SetBody("([A]>(0))");
        c->NoCheck = St.NotTrusted;
        c->Disabled = St.Disabled;
        c->NotForReplication = NotForReplication;
        return c;
    };
    EXPECT_EQ(make(trusted)->GetDDL(), "ALTER TABLE DBO.T ADD CONSTRAINT CK CHECK([A]>(0))");
    EXPECT_EQ(make(untrusted)->GetDDL(), "ALTER TABLE DBO.T WITH NOCHECK ADD CONSTRAINT CK CHECK([A]>(0))");
    EXPECT_EQ(make(disabled)->GetDDL(),
              "ALTER TABLE DBO.T WITH NOCHECK ADD CONSTRAINT CK CHECK([A]>(0))\r\n"
              "ALTER TABLE DBO.T NOCHECK CONSTRAINT CK");
    // The server never trusts a NOT FOR REPLICATION constraint: no difference.
    EXPECT_EQ(make(untrusted, true)->GetDDL(), "ALTER TABLE DBO.T ADD CONSTRAINT CK CHECK NOT FOR REPLICATION([A]>(0))");
    EXPECT_EQ(make(untrusted, true)->GetStateChangeSQL(*make(trusted, true)), "");
    // GetAddSQL stops at the ADD CONSTRAINT statement. Untrusted and disabled differ just in the
    // NOCHECK CONSTRAINT statement after it, so their add texts are equal.
    EXPECT_EQ(make(untrusted)->GetAddSQL(), make(disabled)->GetAddSQL());

    // The statements bring Target to the state of Master. WITH CHECK CHECK validates the existing
    // rows and restores trust. NOCHECK disables, and a plain CHECK enables again without looking
    // at old rows. From trusted to untrusted both are needed: the first takes the trust away, the
    // second switches the constraint back on.
    struct Case {
        State Master, Target;
        const char* sql;
    } cases[] = {
        {trusted, trusted, ""},
        {trusted, untrusted, "ALTER TABLE DBO.T WITH CHECK CHECK CONSTRAINT CK"},
        {trusted, disabled, "ALTER TABLE DBO.T WITH CHECK CHECK CONSTRAINT CK"},
        {untrusted, trusted, "ALTER TABLE DBO.T NOCHECK CONSTRAINT CK\r\nALTER TABLE DBO.T CHECK CONSTRAINT CK"},
        {untrusted, disabled, "ALTER TABLE DBO.T CHECK CONSTRAINT CK"},
        {disabled, trusted, "ALTER TABLE DBO.T NOCHECK CONSTRAINT CK"},
        {disabled, untrusted, "ALTER TABLE DBO.T NOCHECK CONSTRAINT CK"},
    };
    // The method is called on the master and receives the target, so swapping the two would ask
    // for the opposite change.
    for (const Case& c : cases)
        EXPECT_EQ(make(c.Master)->GetStateChangeSQL(*make(c.Target)), c.sql)
            << c.Master.NotTrusted << c.Master.Disabled << " <- " << c.Target.NotTrusted << c.Target.Disabled;
    // Keys and defaults have no such state.
    auto pk = s.Constraint(ctPrimaryKey, "dbo", "T", "PK");
    pk->AddColumn("A");
    // NOCHECK applies to foreign keys and checks. On a primary key the flag is ignored, and the
    // text has no WITH NOCHECK.
    pk->NoCheck = true;
    EXPECT_EQ(pk->GetDDL(), "ALTER TABLE DBO.T ADD CONSTRAINT PK PRIMARY KEY NONCLUSTERED (A)");
}
