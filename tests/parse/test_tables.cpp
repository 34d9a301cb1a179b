// Tables, columns, constraints and indexes read from T-SQL into the model.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrComp_Tbl.h"

using namespace qvr;
using namespace qvr::test;

namespace {

// Runs T-SQL through one parser into one model and gives short lookups into the result. The test
// framework builds a new fixture for each test, but within a test Parse adds to what Objs already
// holds, so a test that reuses a table name calls Objs.Clear() between two scripts. Keys and
// column names are passed in upper case, the form in which the model stores them.
struct Fixture : ::testing::Test {
    // The parser can hold a pointer to the model (P.Objs); declared first, the model is destroyed
    // after the parser.
    TObjs Objs;
    TMSSQLParser P;
    // The server version has to be set before the text is parsed, since it decides which type
    // names are built in; see DateTypesFollowServerVersion.
    void Parse(const std::string& Sql, TMSSQLServerVersionType Version = st_MSSQL2019)
    {
        Objs.MSSQLServerOptions.SQLServerVersion = Version;
        ParseText(P, Objs, Sql);
    }
    TTblData* Table(const std::string& Key) { return Objs.FindTable(Key); }
    // Gives null when the table is not found as well as when the column is not, so one check of
    // the result covers both.
    TFldData* Field(const std::string& Key, const std::string& Col)
    {
        TTblData* t = Table(Key);
        return t ? t->FindField(Col) : nullptr;
    }
    TCtrData* Ctr(const std::string& Key) { return Objs.FindConstraint(Key); }
    // Copies the pointers into a typed vector for tests that must look at constraints without a
    // name. Fetch it again after Objs.Clear(), as the objects belong to the model.
    std::vector<TCtrData*> Constraints()
    {
        std::vector<TCtrData*> v;
        // The cast is not checked at run time; it relies on CtrList holding nothing but TCtrData.
        for (TDbObj* o : Objs.CtrList) v.push_back(static_cast<TCtrData*>(o));
        return v;
    }
    // Names joined by a comma without a blank, in list order, so comparing with "CODE,S" checks
    // the order of the columns along with their names.
    static std::string Cols(const TNamedList<TFldData>& L)
    {
        std::string s;
        for (const auto& e : L) s += (s.empty() ? "" : ",") + e.Name;
        return s;
    }
};

using Tables = Fixture;

}  // namespace

TEST_F(Tables, CreateTableWithNamedDefaultAndClusteredKey)
{
    // ON [PRIMARY] appears twice, first for the key and then for the table, and both owners are
    // checked below. The options mix ON and OFF so that a value given to the wrong option shows
    // up.
    Parse("CREATE TABLE dbo.T (ID int NOT NULL IDENTITY (1, 1), NAME varchar(50) NULL "
          "CONSTRAINT DF_T_NAME DEFAULT ('x'), CONSTRAINT PK_T PRIMARY KEY CLUSTERED (ID) "
          "WITH (PAD_INDEX = ON, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = OFF) ON [PRIMARY]) ON [PRIMARY]\r\nGO\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    TTblData* t = Table("DBO.T");
    ASSERT_NE(t, nullptr);
    // Stops here if the count is wrong, because the next lines reach into the list by index.
    ASSERT_EQ(t->Fields.Count(), 2);
    EXPECT_EQ(t->FileGroup, "PRIMARY");
    TFldData* id = t->Fields[0];
    EXPECT_TRUE(id->Identity);
    EXPECT_EQ(id->IdentitySeed, 1);
    EXPECT_FALSE(id->Nullable);
    EXPECT_EQ(t->Fields[1]->Length, 50);
    // Positions count from 0, so the second column has 1.
    EXPECT_EQ(t->Fields[1]->Position, 1);
    TCtrData* df = Ctr("DBO.DF_T_NAME");
    ASSERT_NE(df, nullptr);
    EXPECT_EQ(df->ConstraintType, ctDefault);
    // The value keeps the parentheses written in the script.
    EXPECT_EQ(df->Body, "('x')");
    // A default written at a column becomes a constraint of its own, tied to its table by the bare
    // name without schema and to its column through Columns.
    EXPECT_EQ(df->TableName, "T");
    EXPECT_EQ(Cols(df->Columns), "NAME");
    TCtrData* pk = Ctr("DBO.PK_T");
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->ConstraintType, ctPrimaryKey);
    EXPECT_TRUE(pk->Clustered);
    EXPECT_EQ(Cols(pk->Columns), "ID");
    EXPECT_TRUE(pk->IndexOptions->PadIndex);
    EXPECT_TRUE(pk->IndexOptions->AllowRowLocks);
    EXPECT_FALSE(pk->IndexOptions->AllowPageLocks);
    EXPECT_EQ(pk->FileGroup, "PRIMARY");
}

TEST_F(Tables, DataTypes)
{
    // Twenty columns, one for each way of writing a type. The one named TIMESTAMP is absent from
    // the list below and is checked by its index, since its name is also the name of a type.
    Parse("CREATE TABLE T (a float(10), b float(24), c float(25), d double precision, e nvarchar(max), f char, "
          "g decimal(10,2), h numeric, i datetime2(3), j smalldatetime, k MyType, l dbo.Other, m varbinary(16), "
          "n time, o xml(CONTENT dbo.Coll), p char varying(5), q bigint, r sysname, [TIMESTAMP] datetime, "
          "s rowversion)\r\nGO\r\nCREATE TABLE T2 (a int, timestamp)");
    EXPECT_EQ(ErrorsText(P), "");
    // Shows what is filled in when the script gives no size: char has length 1, numeric precision
    // 18, time precision 7. max is stored as length -1. float(24) still shares the code of
    // float(10), while float(25) gets the code and precision 53 of double precision. The digits of
    // datetime2(3) go into Precision and not into Scale.
    struct Want {
        const char* Col;
        int Code, Length, Precision, Scale;
    } want[] = {
        {"A", 9, 0, 0, 0},   {"B", 9, 0, 0, 0},    {"C", 3, 0, 53, 0},  {"D", 3, 0, 53, 0},  {"E", 50, -1, 0, 0},
        {"F", 15, 1, 0, 0},  {"G", 47, 0, 10, 2},  {"H", 46, 0, 18, 0}, {"I", 24, 0, 3, 0},  {"J", 25, 0, 0, 0},
        {"K", 97, 0, 0, 0},  {"L", 97, 0, 0, 0},   {"M", 76, 16, 0, 0}, {"N", 19, 0, 7, 0},  {"O", 85, 0, 0, 0},
        {"P", 14, 5, 0, 0},  {"Q", 2, 0, 0, 0},    {"R", 80, 0, 0, 0},  {"S", 20, 0, 0, 0},
    };
    for (const Want& w : want) {
        TFldData* f = Field("DBO.T", w.Col);
        // The streamed column name tells which row failed, as the loop would otherwise give the
        // same source line for each of them.
        ASSERT_NE(f, nullptr) << w.Col;
        EXPECT_EQ(f->TypeCode, w.Code) << w.Col;
        EXPECT_EQ(f->Length, w.Length) << w.Col;
        EXPECT_EQ(f->Precision, w.Precision) << w.Col;
        EXPECT_EQ(f->Scale, w.Scale) << w.Col;
    }
    // User types share one code, 97, so only name and schema tell them apart.
    EXPECT_EQ(Field("DBO.T", "K")->UserTypeName, "MYTYPE");
    EXPECT_EQ(Field("DBO.T", "L")->UserTypeSchema, "DBO");
    EXPECT_EQ(Field("DBO.T", "L")->UserTypeName, "OTHER");
    // The text in parentheses is kept as one string, parentheses included, with its names in upper
    // case.
    EXPECT_EQ(Field("DBO.T", "O")->XmlCollection, "(CONTENT DBO.COLL)");
    // a column named timestamp keeps the type written after it; one written alone is a timestamp
    TTblData* t = Table("DBO.T");
    ASSERT_EQ(t->Fields.Count(), 20);
    // Index 18, right after the eighteen columns a to r.
    EXPECT_EQ(t->Fields[18]->TypeCode, 23);
    TTblData* t2 = Table("DBO.T2");
    ASSERT_NE(t2, nullptr);
    ASSERT_EQ(t2->Fields.Count(), 2);
    // With no type behind it the word serves as name and type at once, and gets the same code, 20,
    // as the rowversion column s.
    EXPECT_EQ(t2->Fields[1]->Name, "TIMESTAMP");
    EXPECT_EQ(t2->Fields[1]->TypeCode, 20);
}

TEST_F(Tables, DateTypesFollowServerVersion)
{
    Parse("CREATE TABLE T (a datetime2, b datetimeoffset, c smalldatetime)", st_MSSQL2005);
    // A name that the chosen server does not know as a type is taken for a user type and not
    // reported as an error. datetime2 therefore has code 97 under 2005 and code 24 under 2008,
    // while smalldatetime is built in already under 2005.
    EXPECT_EQ(Field("DBO.T", "A")->TypeCode, 97);
    EXPECT_EQ(Field("DBO.T", "A")->UserTypeName, "DATETIME2");
    EXPECT_EQ(Field("DBO.T", "B")->TypeCode, 97);
    EXPECT_EQ(Field("DBO.T", "C")->TypeCode, 25);
    // The second script creates T again, so the first one has to go.
    Objs.Clear();
    Parse("CREATE TABLE T (a datetime2, b datetimeoffset)", st_MSSQL2008);
    EXPECT_EQ(Field("DBO.T", "A")->TypeCode, 24);
    EXPECT_EQ(Field("DBO.T", "B")->TypeCode, 26);
}

TEST_F(Tables, IdentitySeeds)
{
    // Covers a zero pair, negative values, a sign written as plus, and values beyond 32 bits.
    Parse("CREATE TABLE T (a int IDENTITY(0, 0), b int IDENTITY(-5, 2), c bigint IDENTITY(-9223372036854775807, -1) "
          "NOT FOR REPLICATION, d bigint IDENTITY(+10000000000, 10))");
    EXPECT_EQ(ErrorsText(P), "");
    // The pair (0, 0) comes back as (1, 1).
    EXPECT_EQ(Field("DBO.T", "A")->IdentitySeed, 1);
    EXPECT_EQ(Field("DBO.T", "A")->IdentityIncrement, 1);
    EXPECT_EQ(Field("DBO.T", "B")->IdentitySeed, -5);
    EXPECT_EQ(Field("DBO.T", "B")->IdentityIncrement, 2);
    // The lowest 64-bit value plus one. The minus sign must be taken together with the digits, and
    // the seed must be held in 64 bits.
    EXPECT_EQ(Field("DBO.T", "C")->IdentitySeed, -9223372036854775807LL);
    EXPECT_EQ(Field("DBO.T", "C")->IdentityIncrement, -1);
    EXPECT_TRUE(Field("DBO.T", "C")->NotForReplication);
    EXPECT_EQ(Field("DBO.T", "D")->IdentitySeed, 10000000000LL);
}

TEST_F(Tables, DefaultsAndComputedColumns)
{
    // With QUOTED_IDENTIFIER OFF the text in double quotes is a string; with ON it would be a
    // name. The setting stands in a batch of its own and still holds after GO.
    Parse("SET QUOTED_IDENTIFIER OFF\r\nGO\r\n"
          "CREATE TABLE T (a int DEFAULT 0 NOT NULL, b varchar(10) DEFAULT \"it's\", c AS a * 2 PERSISTED, "
          "d int CONSTRAINT DF_D DEFAULT 0, e datetime DEFAULT (getdate()), f int DEFAULT ((1)))");
    EXPECT_EQ(ErrorsText(P), "");
    TFldData* a = Field("DBO.T", "A");
    EXPECT_FALSE(a->Nullable);
    // The default lives only in its constraint; the column's own DefaultValue stays empty.
    EXPECT_EQ(a->DefaultValue, "");
    TFldData* c = Field("DBO.T", "C");
    // The expression is kept as written, without outer parentheses being added; PERSISTED goes
    // into its own flag.
    EXPECT_EQ(c->Body, "a * 2");
    EXPECT_TRUE(c->Persisted);
    // Keyed by column, because a default without a name in the script cannot be looked up by key.
    std::map<std::string, std::string> bodies;
    for (TCtrData* k : Constraints())
        if (k->ConstraintType == ctDefault) bodies[Cols(k->Columns)] = k->Body;
    // An unnamed default ends up in exactly one pair of parentheses: 0 becomes (0), ((1)) becomes
    // (1), and (getdate()) stays. The named DF_D keeps its bare 0.
    EXPECT_EQ(bodies["A"], "(0)");
    // Rewritten from double to single quotes, so the apostrophe inside has to be doubled.
    EXPECT_EQ(bodies["B"], "('it''s')");
    EXPECT_EQ(bodies["D"], "0");
    EXPECT_EQ(bodies["E"], "(getdate())");
    EXPECT_EQ(bodies["F"], "(1)");
    EXPECT_NE(Ctr("DBO.DF_D"), nullptr);
}

TEST_F(Tables, ForeignKeysChecksAndUniqueConstraints)
{
    // C gets three foreign keys in three forms: at the column, unnamed at the table, and named.
    // The check constraint holds a closing parenthesis in a string and another in a comment to
    // tempt the reader into ending it early.
    Parse("CREATE TABLE P (ID int PRIMARY KEY, CODE int NULL, S int, CONSTRAINT UQ_P UNIQUE NONCLUSTERED (CODE, S))\r\nGO\r\n"
          "CREATE TABLE C (ID int, PID int REFERENCES P (ID) ON DELETE CASCADE, "
          "FOREIGN KEY (ID) REFERENCES other.P (ID) ON UPDATE SET NULL ON DELETE NO ACTION NOT FOR REPLICATION, "
          "CONSTRAINT FK2 FOREIGN KEY (PID) REFERENCES P (ID) ON DELETE SET DEFAULT, "
          "CONSTRAINT CK_C CHECK NOT FOR REPLICATION (ID <> ')' AND [ID] > 0 /* ) */), CHECK (PID > 0))\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    EXPECT_FALSE(Field("DBO.P", "ID")->Nullable);   // a key column cannot hold NULL, also at column level
    EXPECT_TRUE(Field("DBO.P", "CODE")->Nullable);   // a unique constraint keeps nullability as written
    TCtrData* uq = Ctr("DBO.UQ_P");
    ASSERT_NE(uq, nullptr);
    EXPECT_EQ(uq->ConstraintType, ctUnique);
    EXPECT_FALSE(uq->Clustered);
    EXPECT_EQ(Cols(uq->Columns), "CODE,S");
    TCtrData* fk2 = Ctr("DBO.FK2");
    ASSERT_NE(fk2, nullptr);
    EXPECT_EQ(fk2->RefTableName, "P");
    // REFERENCES P names no schema, and DBO is filled in.
    EXPECT_EQ(fk2->RefSchema, "DBO");
    // The action codes can be read off this test: 0 is NO ACTION, 2 CASCADE, 3 SET DEFAULT and 4
    // SET NULL.
    EXPECT_EQ(fk2->OnDelete, 3);
    TCtrData* ck = Ctr("DBO.CK_C");
    ASSERT_NE(ck, nullptr);
    // The body runs to the parenthesis that matches the first one, comment included. NOT FOR
    // REPLICATION stands before it and goes into the flag, not into the text.
    EXPECT_EQ(ck->Body, "(ID <> ')' AND [ID] > 0 /* ) */)");
    EXPECT_TRUE(ck->NotForReplication);
    int fks = 0, checks = 0;
    for (TCtrData* k : Constraints()) {
        if (k->ConstraintType == ctForeignKey && k->TableName == "C") {
            ++fks;
            // Two foreign keys use PID; leaving out FK2 picks the unnamed one written at the
            // column.
            if (Cols(k->Columns) == "PID" && k->Name != "FK2") {
                EXPECT_EQ(k->OnDelete, 2);
            }
            if (Cols(k->Columns) == "ID") {
                EXPECT_EQ(k->RefSchema, "OTHER");
                EXPECT_EQ(k->OnUpdate, 4);
                // ON UPDATE is written before ON DELETE here, so the two actions must be accepted
                // in either order.
                EXPECT_EQ(k->OnDelete, 0);
                EXPECT_TRUE(k->NotForReplication);
            }
        }
        if (k->ConstraintType == ctCheck) ++checks;
    }
    // The count makes sure that the checks inside the loop were reached: with a foreign key lost,
    // its EXPECT lines would simply not run.
    EXPECT_EQ(fks, 3);
    EXPECT_EQ(checks, 2);
}

TEST_F(Tables, TemporaryTablesStayOut)
{
    // Statements that refer to #T later, in other batches, must be dropped as quietly as the table
    // itself, without an error about an unknown table.
    Parse("CREATE TABLE #T (ID int PRIMARY KEY, X int DEFAULT 1)\r\nGO\r\nCREATE TABLE ##G (ID int)\r\nGO\r\n"
          "CREATE INDEX IX ON #T (X)\r\nGO\r\nALTER TABLE #T ADD CONSTRAINT DF_X DEFAULT 0 FOR X\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    EXPECT_EQ(Objs.TblList.Count(), 0);
    // Key and default of #T were part of its CREATE TABLE and must not remain without their table.
    EXPECT_EQ(Objs.CtrList.Count(), 0);
    EXPECT_EQ(Objs.IdxList.Count(), 0);
}

TEST_F(Tables, AlterTableSequences)
{
    // The columns go from A,B to A,B,C,D and, with B dropped, to A,C,D. The last three statements
    // share a batch with no separator between them, so CHECK CONSTRAINT and the key must end where
    // the next ALTER begins.
    Parse("CREATE TABLE T (A int, B int)\r\nGO\r\n"
          "ALTER TABLE T ADD C int NULL, D varchar(5) CONSTRAINT DF_D DEFAULT 'x'\r\nGO\r\n"
          "ALTER TABLE T DROP COLUMN B\r\nGO\r\n"
          "ALTER TABLE dbo.T ALTER COLUMN [C] bigint NOT NULL\r\nGO\r\n"
          "ALTER TABLE [dbo].[T] WITH NOCHECK ADD CONSTRAINT FK_T FOREIGN KEY (A) REFERENCES T (C)\r\nGO\r\n"
          "ALTER TABLE T CHECK CONSTRAINT FK_T\r\nALTER TABLE T ADD CONSTRAINT PK_T PRIMARY KEY (A)\r\n"
          "ALTER TABLE T DROP CONSTRAINT DF_D\r\nGO\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    TTblData* t = Table("DBO.T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Cols(t->Fields), "A,C,D");
    // Positions close up after a drop: C stood at 2 and moves to 1.
    EXPECT_EQ(t->Fields[1]->Position, 1);
    TCtrData* fk = Ctr("DBO.FK_T");
    ASSERT_NE(fk, nullptr);
    // Added WITH NOCHECK, then enabled: CHECK CONSTRAINT alone leaves its rows unchecked.
    EXPECT_TRUE(fk->IsNotTrusted());
    EXPECT_FALSE(fk->IsDisabled());
    EXPECT_NE(Ctr("DBO.PK_T"), nullptr);
    EXPECT_EQ(Ctr("DBO.DF_D"), nullptr);  // dropped again
    // Code 2 is bigint, so ALTER COLUMN replaced the int from the earlier ADD.
    EXPECT_EQ(Field("DBO.T", "C")->TypeCode, 2);
    EXPECT_FALSE(Field("DBO.T", "C")->Nullable);
    // Nothing was said about NULL for A; the primary key added later makes it NOT NULL.
    EXPECT_FALSE(Field("DBO.T", "A")->Nullable);
}

TEST_F(Tables, AlterOfATableFromAnotherScriptKeepsTheSchema)
{
    // The script has no CREATE TABLE for sales.Product, so the schema can come only from the ALTER
    // statement.
    Parse("ALTER TABLE sales.Product ADD ValidTo datetime2(0) NOT NULL CONSTRAINT DF_ValidTo DEFAULT ('9999-12-31'), "
          "Code int NULL UNIQUE\r\nGO\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    TCtrData* df = Ctr("SALES.DF_VALIDTO");
    ASSERT_NE(df, nullptr);
    EXPECT_EQ(df->TableName, "PRODUCT");
    // The named default and the unnamed UNIQUE; the second has no name to look up, hence the loop
    // over the list.
    ASSERT_EQ(Objs.CtrList.Count(), 2);
    for (TCtrData* k : Constraints()) EXPECT_EQ(k->Schema, "SALES");
}

TEST_F(Tables, AlterWithoutSeparatorReportsMissingColumn)
{
    // The second ALTER follows the type of B directly. Inside an ADD list the word could only go
    // on as ALTER COLUMN, so without COLUMN it has to end the list.
    Parse("CREATE TABLE T (A int)\r\nGO\r\nALTER TABLE T ADD B int ALTER TABLE T ADD C int\r\nGO\r\n");
    EXPECT_EQ(ErrorsText(P), "");  // ALTER without COLUMN starts the next statement
    // C is there only if the second statement was carried out, not just read past.
    EXPECT_EQ(Cols(Table("DBO.T")->Fields), "A,B,C");
}

TEST_F(Tables, CreateIndexForms)
{
    // One index of each form, in an order that respects their links: IX1 before the full-text
    // index that uses it as key, PX before the XML index built on it.
    Parse("CREATE TABLE T (A int, B int, C xml)\r\nGO\r\n"
          "CREATE UNIQUE CLUSTERED INDEX IX1 ON dbo.T (A DESC, B) WITH (PAD_INDEX = OFF, FILLFACTOR = 80, "
          "OPTIMIZE_FOR_SEQUENTIAL_KEY = OFF, DATA_COMPRESSION = PAGE) ON [PRIMARY]\r\nGO\r\n"
          "CREATE NONCLUSTERED INDEX IX2 ON T (B) INCLUDE (A) WHERE B IS NOT NULL WITH IGNORE_DUP_KEY ON [IDX]\r\nGO\r\n"
          "CREATE INDEX IX3 ON T (A)\r\nGO\r\n"
          "CREATE PRIMARY XML INDEX PX ON T (C)\r\nGO\r\n"
          "CREATE XML INDEX SX ON T (C) USING XML INDEX PX FOR PATH\r\nGO\r\n"
          "CREATE FULLTEXT INDEX ON T (B) KEY INDEX IX1 ON (CAT1, FILEGROUP FG) WITH CHANGE_TRACKING AUTO\r\nGO\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    // An index key has three parts, as two tables of one schema may have indexes of the same name.
    TIdxData* ix1 = Objs.FindIndex("DBO.T.IX1");
    ASSERT_NE(ix1, nullptr);
    EXPECT_TRUE(ix1->Unique);
    EXPECT_TRUE(ix1->Clustered);
    EXPECT_EQ(Cols(ix1->Columns), "A,B");
    // 2 stands for DESC.
    EXPECT_EQ(ix1->Columns[0]->SortOrder, 2);
    // The fill factor is kept both in the index and in its options, and the two must agree.
    EXPECT_EQ(ix1->FillFactor, 80);
    EXPECT_EQ(ix1->Options.FillFactor, 80);
    EXPECT_FALSE(ix1->Options.PadIndex);
    EXPECT_EQ(ix1->FileGroup, "PRIMARY");
    TIdxData* ix2 = Objs.FindIndex("DBO.T.IX2");
    ASSERT_NE(ix2, nullptr);
    EXPECT_EQ(Cols(ix2->IncludedColumns), "A");
    // The filter is the text between WHERE and WITH, without either word.
    EXPECT_EQ(ix2->Filter, "B IS NOT NULL");
    EXPECT_EQ(ix2->FileGroup, "IDX");
    EXPECT_TRUE(ix2->Options.IgnoreDupKey);  // the old form without "= ON"
    ASSERT_NE(Objs.FindIndex("DBO.T.IX3"), nullptr);
    TIdxData* px = Objs.FindIndex("DBO.T.PX");
    ASSERT_NE(px, nullptr);
    EXPECT_TRUE(px->IsXml && px->PrimaryXml);
    TIdxData* sx = Objs.FindIndex("DBO.T.SX");
    ASSERT_NE(sx, nullptr);
    // The clause is kept whole, from USING to the secondary kind.
    EXPECT_EQ(sx->XmlUsing, "USING XML INDEX PX FOR PATH");
    // A full-text index is written without a name, so it is found by its flag. The count
    // afterwards proves that the loop met exactly one and that the checks in it ran.
    int fulltext = 0;
    for (TDbObj* o : Objs.IdxList) {
        auto* i = static_cast<TIdxData*>(o);
        if (!i->FullText) continue;
        ++fulltext;
        EXPECT_EQ(i->FullTextKeyIndex, "IX1");
        EXPECT_EQ(i->FullTextCatalog, "CAT1");
        EXPECT_EQ(i->FullTextFileGroup, "FG");
        EXPECT_EQ(i->FullTextOptions->ChangeTracking, "");  // AUTO, the default
    }
    EXPECT_EQ(fulltext, 1);
}

TEST_F(Tables, MalformedInputGivesExactMessagesAndNextBatchIsRead)
{
    // Line and Column point at the token the parser could not use, counted from 1. In the first
    // row that is the closing parenthesis at 2:31, behind a constraint name with no kind after it;
    // in the second it is the GO at 2:1 that arrives where the list should have been closed.
    struct Case {
        const char* Sql;
        const char* Message;
        int Line, Column;
    } cases[] = {
        {"CREATE TABLE T (ID int,\r\n  PRICE money CONSTRAINT PRICE)\r\nGO\r\nCREATE TABLE OK (A int)", "Unknown constraint declaration (PRIMARY/FOREIGN/UNIQUE).", 2, 31},
        {"CREATE TABLE T (A int\r\nGO\r\nCREATE TABLE OK (A int)", "Missing: <)> (<Terminator>)", 2, 1},
        {"CREATE TABLE T (A varchar(x))\r\nGO\r\nCREATE TABLE OK (A int)", "Unknown data-length", 1, 27},
        {"CREATE TABLE T (A int) xyz\r\nGO\r\nCREATE TABLE OK (A int)", "Missing / unknown: DDL-statement: <Ident>", 1, 24},
        {"CREATE WIDGET W\r\nGO\r\nCREATE TABLE OK (A int)", "Unknown CREATE-statement: WIDGET", 1, 8},
        {"CREATE TABLE T (A int, CONSTRAINT PK PRIMARY KEY (A) WITH (BOGUS))\r\nGO\r\nCREATE TABLE OK (A int)", "Unknown WITH-option for index-keys", 1, 60},
        {"CREATE INDEX I T (A)\r\nGO\r\nCREATE TABLE OK (A int)", "Missing: ON (<Ident>: T)", 1, 16},
        {"CREATE TABLE T (A int)\r\n123\r\nGO\r\nCREATE TABLE OK (A int)", "Missing / unknown: DDL-statement: <Integer value>", 2, 1},
    };
    for (const Case& c : cases) {
        TObjs objs;
        TMSSQLParser p;
        ParseText(p, objs, c.Sql);
        // At least one, because a first error may bring others with it; only the first is
        // compared.
        ASSERT_GE(p.Messages->Count(), 1) << c.Sql;
        EXPECT_EQ((*p.Messages)[0].Text, c.Message) << c.Sql;
        EXPECT_EQ((*p.Messages)[0].Line, c.Line) << c.Sql;
        EXPECT_EQ((*p.Messages)[0].Column, c.Column) << c.Sql;
        EXPECT_EQ((*p.Messages)[0].SourceName, "test.sql");
        // The parser picks up again after the next GO, so an error costs no more than its own
        // batch.
        EXPECT_NE(objs.FindTable("DBO.OK"), nullptr) << c.Sql;
    }
}

TEST_F(Tables, OneErrorEventManyMessages)
{
    int events = 0;
    // Set up by hand instead of through ParseText: model, script name and handler have to be in
    // place before the parse starts.
    P.Objs = &Objs;
    P.ScriptName = "x.sql";
    P.OnErrorMessage = [&](TObject*, const std::string& Text) {
        ++events;
        EXPECT_NE(Text.find("\r\nScript: x.sql Line:1 Pos:8\r\n"), std::string::npos) << Text;
    };
    P.SetSource("CREATE WIDGET\r\nGO\r\nCREATE GADGET\r\nGO\r\n");
    P.ParseAll();
    // One call of the handler for the whole ParseAll, however many batches fail; the single
    // messages are in Messages.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(P.Messages->Count(), 2);
}

TEST_F(Tables, SkippedStatementsCostOnlyTheirBatch)
{
    // Procedure, view, permission and extended property each stand in a batch before the tables
    // that must survive. "T" in double quotes is a table name only because the first batch
    // switches QUOTED_IDENTIFIER on.
    Parse("SET ANSI_NULLS, QUOTED_IDENTIFIER ON\r\nGO\r\n"
          "CREATE PROCEDURE P AS BEGIN SELECT 1 FROM \"T\" END\r\nGO\r\n"
          "CREATE VIEW V AS SELECT * FROM T\r\nGO\r\n"
          "GRANT SELECT ON T TO PUBLIC\r\nGO\r\n"
          "EXEC sp_addextendedproperty N'MS_Description', N'x', N'SCHEMA', N'dbo'\r\nGO\r\n"
          "IF NOT EXISTS (SELECT * FROM sys.objects WHERE name = 'T')\r\nBEGIN\r\n"
          "CREATE TABLE \"T\" (A int)\r\nEND\r\nGO\r\nUSE master;\r\nCREATE TABLE U (A int)\r\nGO 2\r\n"
          "CREATE TABLE W (A int)\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    // One SET names two options, and ON must reach both. The values also outlast the GO that ends
    // the batch.
    EXPECT_TRUE(P.AnsiNulls);
    EXPECT_TRUE(P.QuotedIdentifier);
    // Needs both the guard to let its block through and the BEGIN ... END around the statement to
    // be read.
    EXPECT_NE(Table("DBO.T"), nullptr);
    EXPECT_NE(Table("DBO.U"), nullptr);
    // Follows GO 2. The repeat count belongs to the separator; taken as the start of the next
    // batch it would be an error, like the stray 123 in the malformed cases.
    EXPECT_NE(Table("DBO.W"), nullptr);
}

TEST_F(Tables, DeepNestingIsAnErrorNotACrash)
{
    // A parser that calls itself for each parenthesis would run out of stack at 100000 levels, so
    // a limit on the depth has to stop it first. The second batch shows that parsing goes on
    // afterwards.
    std::string deep = "CREATE TABLE T (A int DEFAULT " + std::string(100000, '(') + "1" + std::string(100000, ')') +
                       ")\r\nGO\r\nCREATE TABLE OK (A int)";
    Parse(deep);
    ASSERT_GE(P.Messages->Count(), 1);
    EXPECT_EQ((*P.Messages)[0].Text, "Expression too deeply nested");
    EXPECT_NE(Table("DBO.OK"), nullptr);
    // real expressions nest far less and read without error
    TObjs objs;
    // A parser of its own, because P still holds the error of the first script. Sixty levels are
    // tried in a check and in a computed column, as both must stay below the limit.
    TMSSQLParser p;
    ParseText(p, objs, "CREATE TABLE N (A int CHECK (" + std::string(60, '(') + "A > 0" + std::string(60, ')') +
                           "), B AS " + std::string(60, '(') + "A" + std::string(60, ')') + ")");
    EXPECT_EQ(ErrorsText(p), "");
}

// While CurrentObject is set, messages start with a prefix that names the object. The objects here
// are built by hand with just a name, since no script is involved.
TEST(Errors, ObjectPrefixWhileParsingAnObjectsText)
{
    TObjs objs;
    TMSSQLParser p;
    p.Objs = &objs;
    TCtrData check(&objs);
    check.SetConstraintType(ctCheck);
    check.Name = "CK_A";
    TTblData table(&objs);
    table.Name = "T";
    TFldData field(&objs);
    field.Name = "F";
    // The prefix of a column also shows its table, which it gets through Parent.
    field.Parent = &table;
    TCtrData key(&objs);
    key.SetConstraintType(ctPrimaryKey);
    key.Name = "PK_A";
    TPrcData proc(&objs);
    proc.Name = "P";
    TViwData view(&objs);
    view.Name = "V";
    TIdxData index(&objs);
    index.Name = "IX";
    // A primary key and a table show only their name, the others also their kind.
    struct Case {
        TDbObj* Obj;
        const char* Prefix;
    } cases[] = {{&check, "Check-constraint CK_A: "}, {&field, "Field T/F: "}, {&key, "PK_A: "},
                 {&proc, "Procedure P: "},          {&view, "View V: "},       {&index, "Index IX: "},
                 {&table, "T: "}};
    for (const Case& c : cases) {
        p.Messages->Clear();
        p.CurrentObject = c.Obj;
        std::string event;
        // Set again in each pass, because the handler writes to the event string that belongs to
        // that pass.
        p.OnErrorMessage = [&](TObject*, const std::string& T) { event = T; };
        // The previous pass left "s.sql" here. Without a script name the position is written into
        // the message text itself, and the empty name leaves two blanks in "Script:  Line:1".
        p.ScriptName.clear();
        p.SetSource("x");
        // Makes x the current token, so that asking for a parenthesis must fail; the message shows
        // it in upper case.
        p.NextToken();
        p.Expect(syLParen);
        ASSERT_EQ(p.Messages->Count(), 1);
        EXPECT_EQ((*p.Messages)[0].Text,
                  std::string(c.Prefix) + "Missing: <(> (<Ident>: X)\r\nScript:  Line:1 Pos:1\r\n");
        EXPECT_EQ((*p.Messages)[0].Obj, c.Obj);
        EXPECT_EQ(event, (*p.Messages)[0].Text);
        p.ScriptName = "s.sql";
        // The failed Expect did not move on: the second message names the same X.
        p.Expect(syLParen);
        // Now that a script name is known, the text stays short and the name is kept in SourceName
        // instead.
        EXPECT_EQ((*p.Messages)[1].Text, std::string(c.Prefix) + "Missing: <(> (<Ident>: X)");
        EXPECT_EQ((*p.Messages)[1].SourceName, "s.sql");
    }
    // The objects are destroyed before p, which was declared ahead of them, so p must not keep a
    // pointer to the last one.
    p.CurrentObject = nullptr;
}

// The trust and enabled state of a constraint follow the ALTER TABLE statements in script order.
TEST_F(Tables, ConstraintTrustAndStateInScriptOrder)
{
    // What the rows establish: NOCHECK CONSTRAINT disables and takes the trust away, CHECK
    // CONSTRAINT only enables, and WITH CHECK CHECK CONSTRAINT does both, enabling and restoring
    // trust. ADD without a WITH clause counts as checked. The word ALL stands for a constraint
    // name and has the same effect.
    struct Case {
        const char* statements;
        bool notTrusted, disabled;
    } cases[] = {
        {"ALTER TABLE T WITH CHECK ADD CONSTRAINT C CHECK (A > 0)", false, false},
        {"ALTER TABLE T ADD CONSTRAINT C CHECK (A > 0)", false, false},
        {"ALTER TABLE T WITH NOCHECK ADD CONSTRAINT C CHECK (A > 0)", true, false},
        {"ALTER TABLE T WITH NOCHECK ADD CHECK (A > 0)", true, false},
        {"ALTER TABLE T ADD CONSTRAINT C CHECK (A > 0)\r\nALTER TABLE T NOCHECK CONSTRAINT C", true, true},
        {"ALTER TABLE T ADD CONSTRAINT C CHECK (A > 0)\r\nALTER TABLE T NOCHECK CONSTRAINT ALL", true, true},
        {"ALTER TABLE T ADD CONSTRAINT C CHECK (A > 0)\r\nALTER TABLE T NOCHECK CONSTRAINT [C]\r\n"
         "ALTER TABLE T CHECK CONSTRAINT C", true, false},
        {"ALTER TABLE T WITH NOCHECK ADD CONSTRAINT C CHECK (A > 0)\r\nALTER TABLE T WITH CHECK CHECK CONSTRAINT C",
         false, false},
        {"ALTER TABLE T ADD CONSTRAINT C CHECK (A > 0)\r\nALTER TABLE T NOCHECK CONSTRAINT C\r\n"
         "ALTER TABLE T WITH NOCHECK CHECK CONSTRAINT C", true, false},
    };
    for (const Case& c : cases) {
        // The rows reuse the table T and the constraint name C.
        Objs.Clear();
        Parse(std::string("CREATE TABLE T (A int)\r\nGO\r\n") + c.statements + "\r\nGO\r\n");
        EXPECT_EQ(ErrorsText(P), "") << c.statements;
        // Taken from the list and not by key, because one row adds a check without a name.
        const std::vector<TCtrData*> all = Constraints();
        ASSERT_EQ(all.size(), 1u) << c.statements;
        EXPECT_EQ(all[0]->IsNotTrusted(), c.notTrusted) << c.statements;
        EXPECT_EQ(all[0]->IsDisabled(), c.disabled) << c.statements;
    }
}

// sysname and the CLR system types are built-in types in any letter case and
// with or without schema sys; a type of another schema of the same name is a
// user type. What is read is written back in the server's spelling.
TEST_F(Tables, SystemTypesInAnyLetterCase)
{
    Parse("CREATE TABLE T (a GEOGRAPHY, b Geometry NOT NULL, c hierarchyid, d SysName, e sys.geography, "
          "f [sys].[HierarchyId], g sql_variant, h dbo.geography)\r\nGO\r\n");
    EXPECT_EQ(ErrorsText(P), "");
    // DDL is the column as GetDDL writes it: names in upper case, the CLR types and sysname in
    // lower case, and NULL spelled out where the script said nothing. A sys schema disappears,
    // while dbo.geography keeps its schema and is a user type.
    struct Want {
        const char* Col;
        int Code;
        const char* DDL;
    } want[] = {
        {"A", tc::Geography, "A geography NULL"},   {"B", tc::Geometry, "B geometry NOT NULL"},
        {"C", tc::HierarchyId, "C hierarchyid NULL"}, {"D", tc::SysName, "D sysname NULL"},
        {"E", tc::Geography, "E geography NULL"},   {"F", tc::HierarchyId, "F hierarchyid NULL"},
        {"G", tc::SqlVariant, "G SQL_VARIANT NULL"}, {"H", tc::UserType, "H DBO.GEOGRAPHY NULL"},
    };
    for (const Want& w : want) {
        TFldData* f = Field("DBO.T", w.Col);
        ASSERT_NE(f, nullptr) << w.Col;
        EXPECT_EQ(f->TypeCode, w.Code) << w.Col;
        EXPECT_EQ(f->GetDDL(), w.DDL) << w.Col;
    }
}

// Temporal, memory-optimized and storage options of a table and the column
// options of SQL Server 2016 and later: read, written, and read back the same.
TEST_F(Tables, TableAndColumnOptionsReadWrittenAndReadBack)
{
    // The ddl text is a normal form, not a copy. Values equal to the default vanish
    // (SCHEMA_AND_DATA, compression NONE, retention INFINITE, APPEND_ONLY = OFF, ON [PRIMARY]),
    // and 1 WEEK becomes 1 WEEKS. Partitions are sorted and joined into ranges: 5, 1, 3, 4 turns
    // into 1, 3 TO 5. Keys and indexes written at a column move behind the columns, and
    // LOCK_ESCALATION becomes an ALTER TABLE of its own.
    struct Case {
        const char* sql;
        const char* ddl;
    } cases[] = {
        {"CREATE TABLE dbo.E (Id int NOT NULL CONSTRAINT PK_E PRIMARY KEY, "
         "F datetime2 GENERATED ALWAYS AS ROW START HIDDEN NOT NULL, T datetime2 GENERATED ALWAYS AS ROW END NOT NULL, "
         "PERIOD FOR SYSTEM_TIME (F, T)) WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = hist.E, "
         "DATA_CONSISTENCY_CHECK = ON, HISTORY_RETENTION_PERIOD = 1 WEEK))",
         "CREATE TABLE DBO.E(ID INTEGER NOT NULL,\r\nF DATETIME2 GENERATED ALWAYS AS ROW START HIDDEN NOT NULL,\r\n"
         "T DATETIME2 GENERATED ALWAYS AS ROW END NOT NULL,\r\nCONSTRAINT PK_E PRIMARY KEY (ID),\r\n"
         "PERIOD FOR SYSTEM_TIME (F, T))\r\nWITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = HIST.E, "
         "DATA_CONSISTENCY_CHECK = ON, HISTORY_RETENTION_PERIOD = 1 WEEKS))"},
        {"CREATE TABLE dbo.E (Id int NOT NULL, F datetime2 NOT NULL, T datetime2 NOT NULL)\r\nGO\r\n"
         "ALTER TABLE dbo.E ADD PERIOD FOR SYSTEM_TIME (F, T)\r\nGO\r\n"
         "ALTER TABLE dbo.E SET (SYSTEM_VERSIONING = ON (HISTORY_RETENTION_PERIOD = INFINITE))\r\nGO\r\n"
         "ALTER TABLE dbo.E SET (LOCK_ESCALATION = DISABLE)",
         "CREATE TABLE DBO.E(ID INTEGER NOT NULL,\r\nF DATETIME2 NOT NULL,\r\nT DATETIME2 NOT NULL,\r\n"
         "PERIOD FOR SYSTEM_TIME (F, T))\r\nWITH (SYSTEM_VERSIONING = ON)\r\n"
         "ALTER TABLE DBO.E SET (LOCK_ESCALATION = DISABLE)"},
        {"CREATE TABLE dbo.E (Id int NOT NULL) WITH (SYSTEM_VERSIONING = ON)\r\nGO\r\n"
         "ALTER TABLE dbo.E SET (SYSTEM_VERSIONING = OFF)\r\nGO\r\nALTER TABLE dbo.E DROP PERIOD FOR SYSTEM_TIME",
         "CREATE TABLE DBO.E(ID INTEGER NOT NULL)"},
        {"CREATE TABLE dbo.M (Id int NOT NULL) WITH (MEMORY_OPTIMIZED = ON, DURABILITY = SCHEMA_ONLY)",
         "CREATE TABLE DBO.M(ID INTEGER NOT NULL)\r\nWITH (MEMORY_OPTIMIZED = ON, DURABILITY = SCHEMA_ONLY)"},
        {"CREATE TABLE dbo.M (Id int NOT NULL CONSTRAINT PK_M PRIMARY KEY NONCLUSTERED HASH WITH (BUCKET_COUNT = 64), "
         "B int NOT NULL INDEX IX_B NONCLUSTERED) WITH (MEMORY_OPTIMIZED = ON)",
         "CREATE TABLE DBO.M(ID INTEGER NOT NULL,\r\nB INTEGER NOT NULL,\r\n"
         "CONSTRAINT PK_M PRIMARY KEY NONCLUSTERED HASH (ID) WITH (BUCKET_COUNT = 64),\r\nINDEX IX_B NONCLUSTERED (B))\r\n"
         "WITH (MEMORY_OPTIMIZED = ON)"},
        {"CREATE TABLE dbo.M (Id int NOT NULL) WITH (MEMORY_OPTIMIZED = ON, DURABILITY = SCHEMA_AND_DATA)",
         "CREATE TABLE DBO.M(ID INTEGER NOT NULL)\r\nWITH (MEMORY_OPTIMIZED = ON)"},
        {"CREATE TABLE dbo.P (Id int NOT NULL, D varbinary(max) NULL) ON ps_Year(Id) "
         "WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (1,3 TO 5))",
         "CREATE TABLE DBO.P(ID INTEGER NOT NULL,\r\nD VARBINARY(MAX) NULL)\r\nON PS_YEAR(ID)\r\n"
         "WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (1, 3 TO 5))"},
        {"CREATE TABLE dbo.P (Id int NOT NULL) ON ps(Id) WITH (DATA_COMPRESSION = ROW ON PARTITIONS (2), "
         "DATA_COMPRESSION = PAGE ON PARTITIONS (5, 1, 3, 4), DATA_COMPRESSION = NONE ON PARTITIONS (6))",
         "CREATE TABLE DBO.P(ID INTEGER NOT NULL)\r\nON PS(ID)\r\n"
         "WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (1, 3 TO 5), DATA_COMPRESSION = ROW ON PARTITIONS (2))"},
        {"CREATE TABLE dbo.F (Id int NOT NULL, D varbinary(max) FILESTREAM NULL) ON [Data] TEXTIMAGE_ON [Blobs] "
         "FILESTREAM_ON Streams WITH (DATA_COMPRESSION = NONE)",
         "CREATE TABLE DBO.F(ID INTEGER NOT NULL,\r\nD VARBINARY(MAX) FILESTREAM NULL)\r\nON DATA\r\nTEXTIMAGE_ON BLOBS\r\n"
         "FILESTREAM_ON STREAMS"},
        {"CREATE TABLE dbo.F (Id int NOT NULL, D varbinary(max) NULL) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]",
         "CREATE TABLE DBO.F(ID INTEGER NOT NULL,\r\nD VARBINARY(MAX) NULL)"},
        {"CREATE TABLE dbo.C (Id int NOT NULL, A int SPARSE NULL, S xml COLUMN_SET FOR ALL_SPARSE_COLUMNS, "
         "Mail varchar(50) MASKED WITH (FUNCTION = 'Email()') NULL, "
         "Ssn char(11) COLLATE Latin1_General_BIN2 ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = Cek1, "
         "ENCRYPTION_TYPE = Deterministic, ALGORITHM = 'AEAD_AES_256_CBC_HMAC_SHA_256') NOT NULL)",
         "CREATE TABLE DBO.C(ID INTEGER NOT NULL,\r\nA INTEGER SPARSE NULL,\r\n"
         "S XML COLUMN_SET FOR ALL_SPARSE_COLUMNS,\r\nMAIL VARCHAR(50) MASKED WITH (FUNCTION = 'email()') NULL,\r\n"
         "SSN CHAR(11) COLLATE LATIN1_GENERAL_BIN2 ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = [CEK1], "
         "ENCRYPTION_TYPE = DETERMINISTIC, ALGORITHM = 'AEAD_AES_256_CBC_HMAC_SHA_256') NOT NULL)"},
        {"CREATE TABLE dbo.C (Id int NOT NULL, A int NULL, Mail varchar(50) NULL)\r\nGO\r\n"
         "ALTER TABLE dbo.C ALTER COLUMN A ADD SPARSE\r\nGO\r\n"
         "ALTER TABLE dbo.C ALTER COLUMN Mail ADD MASKED WITH (FUNCTION = 'partial(1, \"x\", 1)')",
         "CREATE TABLE DBO.C(ID INTEGER NOT NULL,\r\nA INTEGER SPARSE NULL,\r\n"
         "MAIL VARCHAR(50) MASKED WITH (FUNCTION = 'partial(1,\"x\",1)') NULL)"},
        {"CREATE TABLE dbo.L (Id int NOT NULL) WITH (LEDGER = ON (APPEND_ONLY = ON))",
         "CREATE TABLE DBO.L(ID INTEGER NOT NULL)\r\nWITH (LEDGER = ON (APPEND_ONLY = ON))"},
        {"CREATE TABLE dbo.L (Id int NOT NULL, "
         "Tx bigint GENERATED ALWAYS AS TRANSACTION_ID START HIDDEN NOT NULL, "
         "Sq bigint GENERATED ALWAYS AS SEQUENCE_NUMBER START HIDDEN NOT NULL) "
         "WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = hist.L), LEDGER = ON (LEDGER_VIEW = rpt.[L View] "
         "(TRANSACTION_ID_COLUMN_NAME = TxId, SEQUENCE_NUMBER_COLUMN_NAME = [Seq No], "
         "OPERATION_TYPE_COLUMN_NAME = Op, OPERATION_TYPE_DESC_COLUMN_NAME = OpDesc), APPEND_ONLY = OFF))",
         "CREATE TABLE DBO.L(ID INTEGER NOT NULL,\r\n"
         "TX BIGINT GENERATED ALWAYS AS TRANSACTION_ID START HIDDEN NOT NULL,\r\n"
         "SQ BIGINT GENERATED ALWAYS AS SEQUENCE_NUMBER START HIDDEN NOT NULL)\r\n"
         "WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = HIST.L), LEDGER = ON (LEDGER_VIEW = RPT.[L VIEW] "
         "(TRANSACTION_ID_COLUMN_NAME = TXID, SEQUENCE_NUMBER_COLUMN_NAME = [SEQ NO], "
         "OPERATION_TYPE_COLUMN_NAME = OP, OPERATION_TYPE_DESC_COLUMN_NAME = OPDESC)))"},
        {"CREATE TABLE dbo.L (Id int NOT NULL) WITH (LEDGER = ON)",
         "CREATE TABLE DBO.L(ID INTEGER NOT NULL)\r\nWITH (LEDGER = ON)"},
    };
    for (const Case& c : cases) {
        // Runs the row twice, first with the script and then with its expected output. The second
        // pass proves that what is written can be read again and comes out unchanged, so a new
        // option needs support in both reader and writer.
        for (const char* text : {c.sql, c.ddl}) {
            Objs.Clear();
            Parse(std::string(text) + "\r\nGO\r\n");
            EXPECT_EQ(ErrorsText(P), "") << text;
            // Also shows that a history table named in the options is not added to the model as a
            // table.
            ASSERT_EQ(Objs.TblList.Count(), 1) << text;
            EXPECT_EQ(static_cast<TTblData*>(Objs.TblList.Objects(0))->GetCreateSQL(), c.ddl) << text;
        }
    }
}

// A computed column has no data type of its own; written with one it was
// kept as a plain column of that type and its expression lost.
TEST(TableColumns, ComputedColumnWithADataTypeIsAnInputError)
{
    // Errors is the complete text from ErrorsText, as "line:column message" with a line end; an
    // empty string stands for a script without errors.
    struct Case {
        const char* Sql;
        const char* Errors;
    };
    // The column is that of the word AS: in the first row b stands at 24, its type at 26 and AS at
    // 35. An unknown type name counts like a known one. In the last row timestamp is followed by
    // AS directly, so it is the name of a computed column and not a type.
    const Case cases[] = {
        {"create table t (a int, b nvarcfoo as (a * 2) persisted)\n",
         "1:35 A computed column has no data type: B NVARCFOO AS ...\n"},
        {"create table t (a int, b int as (a * 2))\n", "1:30 A computed column has no data type: B INT AS ...\n"},
        {"create table t (a int, timestamp as (a * 2), c as (a + 1))\n", ""},
    };
    for (const Case& c : cases) {
        TObjs objs;
        TMSSQLParser p;
        ParseText(p, objs, c.Sql);
        // Compares the whole text, so a follow-up error from the rest of the statement would fail
        // the test as well.
        EXPECT_EQ(ErrorsText(p), c.Errors) << c.Sql;
    }
}

// A guard nested beyond any real script (parentheses or NOTs) cannot be told
// and costs nothing else: the statements it guards are read, nothing
// overflows the stack.
TEST(TableColumns, DeeplyNestedGuardsAreReadWithoutRecursingWithoutBound)
{
    // Deep enough that one call per level would exhaust a normal stack.
    const int n = 100000;
    // Two batches, one nested by parentheses and one by NOT, so that each way of nesting is tested
    // alone.
    const std::string sql = "IF " + std::string(n, '(') + "1=1" + std::string(n, ')') +
                            " CREATE TABLE t (a int)\nGO\nIF " + [&] {
                                std::string s;
                                // A loop, because the repeating constructor of std::string takes a
                                // single character and not a word.
                                for (int i = 0; i < n; ++i) s += "NOT ";
                                return s;
                            }() + "1=1 CREATE TABLE u (a int)\nGO\n";
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs, sql);
    EXPECT_EQ(ErrorsText(p), "");
    // Each table stands behind one of the guards; finding both shows that the THEN part was read
    // in either case and that the end of the long condition was found.
    EXPECT_NE(objs.FindTable("DBO.T"), nullptr);
    EXPECT_NE(objs.FindTable("DBO.U"), nullptr);
}
