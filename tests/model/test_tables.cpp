// Tables and columns: column definitions, type texts, CREATE TABLE,
// ADD / DROP COLUMN and the table and column propagation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "model/TableFixture.h"

using namespace qvr;
using qvr::test::Side;

namespace {

// A column of table DBO.T set up by Setup, for text cases.
struct ColumnCase {
    // Names are given in mixed case on purpose: the expected texts hold them in upper case, as
    // with Id and ID.
    const char* name;
    // Runs on a column that already belongs to its table, so a case states only what differs from
    // a new column.
    std::function<void(TFldData&)> setup;
    // Compared with GetDDL in one test and with GetTypeText in another, so the same attributes can
    // have two expected texts.
    const char* ddl;
};

}  // namespace

// Each row pairs a few attributes with the exact column definition they must give. The rows also
// pin the clause order: type, IDENTITY, NOT FOR REPLICATION, COLLATE, DEFAULT, ROWGUIDCOL, then
// NULL or NOT NULL. Computed columns are the exception: they show AS, the expression and perhaps
// PERSISTED, and Half shows that Nullable = false adds nothing there.
TEST(ColumnText, EveryTypeFamily)
{
    // Lengths and precisions have special values. Length -1 becomes MAX, and a CHAR without a
    // length has no brackets. DECIMAL shows the scale only when one is set: 10 gives (10), while
    // 10 and 2 give (10,2). For TIME, 7 is left out as the server's default, but 0 is a real
    // precision and must appear as TIME(0).
    const ColumnCase cases[] = {
        {"Id", [](TFldData& c) { c.TypeCode = tc::Integer; c.Identity = true; c.IdentitySeed = 1;
                                 // The increment decides whether the brackets appear: NoInc
                                 // further down sets seed 5 but no increment and gets a bare
                                 // IDENTITY.
                                 c.IdentityIncrement = 1; c.Nullable = false; },
         "ID INTEGER IDENTITY (1, 1) NOT NULL"},
        {"Big", [](TFldData& c) { c.TypeCode = tc::BigInt; }, "BIG BIGINT NULL"},
        {"Tiny", [](TFldData& c) { c.TypeCode = tc::TinyInt; }, "TINY TINYINT NULL"},
        {"Name", [](TFldData& c) { c.TypeCode = tc::NVarChar; c.Length = 50; c.Collation = "Latin1_General_CI_AS"; },
         "NAME NVARCHAR(50) COLLATE Latin1_General_CI_AS NULL"},
        {"Memo", [](TFldData& c) { c.TypeCode = tc::VarChar; c.Length = -1; }, "MEMO VARCHAR(MAX) NULL"},
        {"Flag", [](TFldData& c) { c.TypeCode = tc::Char; c.Length = 1; }, "FLAG CHAR(1) NULL"},
        {"Bare", [](TFldData& c) { c.TypeCode = tc::Char; }, "BARE CHAR NULL"},
        {"Hash", [](TFldData& c) { c.TypeCode = tc::VarBinary; c.Length = 16; c.Nullable = false; },
         "HASH VARBINARY(16) NOT NULL"},
        {"Raw", [](TFldData& c) { c.TypeCode = tc::Binary; c.Length = 8; }, "RAW BINARY(8) NULL"},
        {"Code", [](TFldData& c) { c.TypeCode = tc::NChar; c.Length = 3; }, "CODE NCHAR(3) NULL"},
        {"Amount", [](TFldData& c) { c.TypeCode = tc::Decimal; c.Precision = 10; }, "AMOUNT DECIMAL(10) NULL"},
        {"Price", [](TFldData& c) { c.TypeCode = tc::Decimal; c.Precision = 10; c.Scale = 2; },
         "PRICE DECIMAL(10,2) NULL"},
        {"Dec", [](TFldData& c) { c.TypeCode = tc::Decimal; }, "DEC DECIMAL NULL"},
        {"Rate", [](TFldData& c) { c.TypeCode = tc::Numeric; c.Precision = 18; c.Scale = 4; },
         "RATE NUMERIC(18,4) NULL"},
        {"F", [](TFldData& c) { c.TypeCode = tc::Float; c.Precision = 53; }, "F FLOAT(53) NULL"},
        {"R", [](TFldData& c) { c.TypeCode = tc::Real; }, "R REAL NULL"},
        {"M", [](TFldData& c) { c.TypeCode = tc::Money; }, "M MONEY NULL"},
        {"Sm", [](TFldData& c) { c.TypeCode = tc::SmallMoney; }, "SM SMALLMONEY NULL"},
        {"B", [](TFldData& c) { c.TypeCode = tc::Bit; c.Nullable = false; c.DefaultValue = "((0))"; },
         "B BIT DEFAULT ((0)) NOT NULL"},
        {"T7", [](TFldData& c) { c.TypeCode = tc::Time; c.Precision = 7; }, "T7 TIME NULL"},
        {"T0", [](TFldData& c) { c.TypeCode = tc::Time; c.Precision = 0; }, "T0 TIME(0) NULL"},
        {"T3", [](TFldData& c) { c.TypeCode = tc::Time; c.Precision = 3; }, "T3 TIME(3) NULL"},
        {"Stamp", [](TFldData& c) { c.TypeCode = tc::DateTime2; c.Precision = 3; c.DefaultValue = "(getdate())";
                                    // DEFAULT is written before NOT NULL even though the setup
                                    // assigns both in one go; the text follows a fixed order, not
                                    // the order of assignment.
                                    c.Nullable = false; },
         "STAMP DATETIME2(3) DEFAULT (getdate()) NOT NULL"},
        {"Ofs", [](TFldData& c) { c.TypeCode = tc::DateTimeOffset; c.Precision = 0; }, "OFS DATETIMEOFFSET(0) NULL"},
        {"D", [](TFldData& c) { c.TypeCode = tc::Date; }, "D DATE NULL"},
        {"Dt", [](TFldData& c) { c.TypeCode = tc::DateTime; }, "DT DATETIME NULL"},
        {"Sdt", [](TFldData& c) { c.TypeCode = tc::SmallDateTime; }, "SDT SMALLDATETIME NULL"},
        {"Ver", [](TFldData& c) { c.TypeCode = tc::Timestamp; c.Nullable = false; }, "VER TIMESTAMP NOT NULL"},
        {"Txt", [](TFldData& c) { c.TypeCode = tc::Text; }, "TXT TEXT NULL"},
        {"NTxt", [](TFldData& c) { c.TypeCode = tc::NText; }, "NTXT NTEXT NULL"},
        {"Img", [](TFldData& c) { c.TypeCode = tc::Image; }, "IMG IMAGE NULL"},
        {"Var", [](TFldData& c) { c.TypeCode = tc::SqlVariant; }, "VAR SQL_VARIANT NULL"},
        {"Sys", [](TFldData& c) { c.TypeCode = tc::SysName; c.Nullable = false; }, "SYS sysname NOT NULL"},
        // The CLR system types keep the spelling SQL Server gives them.
        {"Geo", [](TFldData& c) { c.TypeCode = tc::Geography; }, "GEO geography NULL"},
        {"Shape", [](TFldData& c) { c.TypeCode = tc::Geometry; }, "SHAPE geometry NULL"},
        {"Node", [](TFldData& c) { c.TypeCode = tc::HierarchyId; c.Nullable = false; }, "NODE hierarchyid NOT NULL"},
        {"Guid", [](TFldData& c) { c.TypeCode = tc::UniqueIdentifier; c.RowGuidCol = true; c.Nullable = false;
                                   // The default's own brackets are kept as stored, and ROWGUIDCOL
                                   // goes between the default and the nullability.
                                   c.DefaultValue = "(newid())"; },
         "GUID UNIQUEIDENTIFIER DEFAULT (newid()) ROWGUIDCOL NOT NULL"},
        {"Doc", [](TFldData& c) { c.TypeCode = tc::Xml; c.XmlCollection = "(DOCUMENT DBO.ORDERSCHEMA)"; },
         "DOC XML (DOCUMENT DBO.ORDERSCHEMA) NULL"},
        {"Free", [](TFldData& c) { c.TypeCode = tc::Xml; }, "FREE XML NULL"},
        {"Phone", [](TFldData& c) { c.TypeCode = tc::UserType; c.UserTypeName = "PHONE"; c.UserTypeSchema = "SALES"; },
         "PHONE SALES.PHONE NULL"},
        {"Odd", [](TFldData& c) { c.TypeCode = tc::UserType; c.UserTypeName = "MY TYPE"; c.UserTypeSchema = "DBO"; },
         "ODD DBO.[MY TYPE] NULL"},
        {"Total", [](TFldData& c) { c.SetBody("([QTY]*[PRICE])"); c.Persisted = true; },
         "TOTAL AS ([QTY]*[PRICE]) PERSISTED"},
        {"Half", [](TFldData& c) { c.SetBody("([QTY]/(2))"); c.Nullable = false; }, "HALF AS ([QTY]/(2))"},
        {"Neg", [](TFldData& c) { c.TypeCode = tc::Integer; c.Identity = true; c.IdentitySeed = -1;
                                  // A descending identity: the signs of both seed and increment
                                  // must survive into the text.
                                  c.IdentityIncrement = -1; c.Nullable = false; },
         "NEG INTEGER IDENTITY (-1, -1) NOT NULL"},
        {"Huge", [](TFldData& c) { c.TypeCode = tc::BigInt; c.Identity = true; c.IdentitySeed = 10000000000LL;
                                   // Both numbers need 64 bits. 4294967296 is 2 to the power 32,
                                   // so cutting it to 32 bits would give an increment of 0.
                                   c.IdentityIncrement = 4294967296LL; c.Nullable = false; },
         "HUGE BIGINT IDENTITY (10000000000, 4294967296) NOT NULL"},
        {"Repl", [](TFldData& c) { c.TypeCode = tc::Integer; c.Identity = true; c.IdentitySeed = 1;
                                   // NOT FOR REPLICATION belongs to the identity clause and so
                                   // comes directly after its brackets, ahead of the nullability.
                                   c.IdentityIncrement = 1; c.NotForReplication = true; c.Nullable = false; },
         "REPL INTEGER IDENTITY (1, 1) NOT FOR REPLICATION NOT NULL"},
        {"NoInc", [](TFldData& c) { c.TypeCode = tc::Integer; c.Identity = true; c.IdentitySeed = 5; c.Nullable = false; },
         "NOINC INTEGER IDENTITY NOT NULL"},
        {"Quoted", [](TFldData& c) { c.TypeCode = tc::VarChar; c.Length = 10; c.DefaultValue = "\"it's\""; },
         "QUOTED VARCHAR(10) DEFAULT 'it''s' NULL"},
        {"Order", [](TFldData& c) { c.TypeCode = tc::Integer; }, "[ORDER] INTEGER NULL"},
        {"Order Lines", [](TFldData& c) { c.TypeCode = tc::Integer; }, "[ORDER LINES] INTEGER NULL"},
        {"A]B", [](TFldData& c) { c.TypeCode = tc::Integer; }, "[A]]B] INTEGER NULL"},
        {"Odd2", [](TFldData& c) { c.TypeCode = 0; }, "ODD2 ? DataType NULL"},
    };
    // The rows below the identity cases cover names as well: a reserved word or a blank brings
    // brackets, and a closing bracket inside a name is doubled, so A]B becomes [A]]B].
    for (const auto& c : cases) {
        // A fresh Side for each row keeps the columns of earlier rows out of the table.
        Side s;
        TTblData* t = s.Table("dbo", "T");
        // The column starts with type code 0. Setups that call SetBody leave it so, because a
        // computed column shows its expression instead of a type; without a body, code 0 gives the
        // placeholder seen in Odd2.
        TFldData* f = s.Column(t, c.name, 0);
        c.setup(*f);
        EXPECT_EQ(f->GetDDL(), c.ddl) << c.name;
    }
}

// Parameters, nameless columns and function results share TFldData with table columns but have
// their own text rules, which are checked here without putting them in a table's column list.
TEST(ColumnText, ParametersAndUnlistedColumns)
{
    Side s;
    auto p = std::make_unique<TPrcData>(s.o);
    p->SetSchema("dbo");
    p->SetName("P");
    // AddObject takes over ownership, so the test goes on with the plain pointer it returns.
    TPrcData* prc = static_cast<TPrcData*>(s.o->AddObject(std::move(p)));
    auto add = [&](const std::string& name) {
        auto f = std::make_unique<TFldData>(s.o, prc);
        f->SetName(name);
        // The key is copied before the call because C++ doesn't fix the order in which arguments
        // are evaluated: f could already be moved from when its name is read.
        std::string key = f->Name;
        return prc->Params.Add(key, std::move(f));
    };
    TFldData* p1 = add("@P1");
    p1->TypeCode = tc::VarChar;
    p1->Length = -1;
    p1->DefaultValue = "'x'";
    p1->Direction = pdOutput;
    p1->Nullable = false;  // a parameter never gets NULL / NOT NULL
    // A parameter's default follows an equals sign instead of the word DEFAULT, and OUTPUT comes
    // last.
    EXPECT_EQ(p1->GetDDL(), "@P1 VARCHAR(MAX) = 'x' OUTPUT");
    TFldData* p2 = add("@Order");
    p2->TypeCode = tc::Integer;
    p2->Direction = pdInputOutput;
    // The expected text has no OUTPUT for pdInputOutput. The name also stays without brackets,
    // although a column called Order gets them: the leading @ already keeps it apart from the
    // reserved word.
    EXPECT_EQ(p2->GetDDL(), "@ORDER INTEGER");

    // A nameless column (a user type's base) is its type text alone.
    TFldData base(s.o);
    base.TypeCode = tc::NVarChar;
    base.Length = 20;
    EXPECT_EQ(base.GetDDL(), "NVARCHAR(20) NULL");

    // A table-valued function's result.
    TFldData result(s.o, prc);
    result.TypeCode = tc::Table;
    // Until a TableType is attached the result is the bare word; once it has columns, their
    // definitions follow in brackets.
    EXPECT_EQ(result.GetColumnText(), "TABLE");
    // The result owns its table type. It has to exist before the column below is built, since that
    // column receives a plain pointer to it as its parent.
    result.TableType = std::make_unique<TTblData>(s.o);
    auto a = std::make_unique<TFldData>(s.o, result.TableType.get());
    a->SetName("a");
    a->TypeCode = tc::Integer;
    result.TableType->AddField(std::move(a));
    EXPECT_EQ(result.GetColumnText(), "TABLE (A INTEGER NULL)");
}

// GetTypeText is narrower than GetDDL: it leaves out name, nullability and identity, and with them
// details such as the 1 of CHAR(1) or the 53 of FLOAT(53). What remains is what makes two columns
// differ in type, so a detail lost here would make a real change look like none.
TEST(ColumnText, TypeTextKeepsWhatAlterColumnNeeds)
{
    // Different spellings of the same type must give equal texts. An XML collection written
    // (DBO.S) is filled out to (CONTENT DBO.S), which is what SQL Server assumes when neither
    // keyword is given, and (document dbo.S) is put in upper case.
    const ColumnCase cases[] = {
        {"a", [](TFldData& c) { c.TypeCode = tc::Char; c.Length = 1; }, "CHAR"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Char; }, "CHAR"},
        {"a", [](TFldData& c) { c.TypeCode = tc::VarChar; c.Length = 30; }, "VARCHAR(30)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::NVarChar; c.Length = -1; }, "NVARCHAR(MAX)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Float; c.Precision = 53; }, "FLOAT"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Decimal; c.Precision = 10; c.Scale = 2; }, "DECIMAL(10,2)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Numeric; c.Precision = 9; }, "NUMERIC(9)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Integer; c.Identity = true; c.IdentityIncrement = 1; }, "INTEGER"},
        // Precision of the TIME family, the XML collection, the user type's
        // schema and PERSISTED all change the column when they change.
        {"a", [](TFldData& c) { c.TypeCode = tc::Time; c.Precision = 7; }, "TIME"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Time; c.Precision = 0; }, "TIME(0)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::DateTime2; c.Precision = 3; }, "DATETIME2(3)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::DateTimeOffset; c.Precision = 2; }, "DATETIMEOFFSET(2)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Xml; c.XmlCollection = "(CONTENT DBO.S)"; }, "XML (CONTENT DBO.S)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Xml; c.XmlCollection = "(DBO.S)"; }, "XML (CONTENT DBO.S)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::Xml; c.XmlCollection = "(document dbo.S)"; }, "XML (DOCUMENT DBO.S)"},
        {"a", [](TFldData& c) { c.TypeCode = tc::UserType; c.UserTypeName = "PHONE"; c.UserTypeSchema = "SALES"; },
         "SALES.PHONE"},
        {"a", [](TFldData& c) { c.TypeCode = tc::UserType; c.UserTypeName = "PHONE"; }, "PHONE"},
        {"a", [](TFldData& c) { c.SetBody("([A]+(1))"); c.Persisted = true; }, "AS ([A]+(1)) PERSISTED"},
        {"a", [](TFldData& c) { c.SetBody("([A]+(1))"); }, "AS ([A]+(1))"},
    };
    for (const auto& c : cases) {
        Side s;
        TTblData* t = s.Table("dbo", "T");
        TFldData* f = s.Column(t, c.name, 0);
        c.setup(*f);
        // On failure the full definition is printed, because every row uses the same column name
        // and the name would not tell them apart.
        EXPECT_EQ(f->GetTypeText(), c.ddl) << f->GetDDL();
    }
}

// The lookup must give a usable text for codes that have no name: 0, 97 and 255 all return the
// same placeholder instead of null or a read past the table.
TEST(ColumnText, TypeNameTable)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(GetTypeCodeName(0), "? DataType");
    EXPECT_STREQ(GetTypeCodeName(4), "DOUBLE PRECISION");
    EXPECT_STREQ(GetTypeCodeName(17), "VARCHAR2");
    EXPECT_STREQ(GetTypeCodeName(83), "CURSOR VARYING");
    EXPECT_STREQ(GetTypeCodeName(85), "XML");
    EXPECT_STREQ(GetTypeCodeName(97), "? DataType");
    EXPECT_STREQ(GetTypeCodeName(255), "? DataType");
}

// Assign copies what describes the column but not its place in a table, so a copy can be changed
// or dropped without being taken for a column of the source's table.
TEST(ColumnText, AssignCopiesAttributesNotOwnership)
{
    Side s;
    TTblData* t = s.Table("dbo", "T");
    TFldData* src = s.Column(t, "Qty", tc::Decimal);
    src->Precision = 12;
    src->Scale = 3;
    src->Nullable = false;
    src->Collation = "X";
    src->Identity = true;
    // Outside the 32-bit range, so a copy through a narrower type would show up in the text
    // comparison.
    src->IdentitySeed = -5000000000LL;
    src->IdentityIncrement = 2;
    src->SetDescription("q");
    // Built without a parent, which is the state Assign has to leave alone.
    TFldData copy(s.o);
    copy.Assign(*src);
    // Comparing the two texts checks the attributes that appear in them in one step.
    EXPECT_EQ(copy.GetColumnText(), src->GetColumnText());
    EXPECT_EQ(copy.Parent, nullptr);
    EXPECT_EQ(copy.TableName, "");
    EXPECT_EQ(copy.Description, "q");
    EXPECT_EQ(copy.Kind, dboField);
}

// The same table is written twice, first with all columns and then with the computed ones held
// back, as is needed when they must be added later by separate statements.
TEST(TableText, CreateTableWithAndWithoutComputedColumns)
{
    Side s;
    TTblData* t = s.Table("dbo", "Orders");
    TFldData* id = s.Column(t, "Id", tc::Integer);
    id->Identity = true;
    id->IdentitySeed = 1;
    id->IdentityIncrement = 1;
    id->Nullable = false;
    s.Column(t, "ODate", tc::DateTime);
    // Type code 0 plus a body is what makes this a computed column.
    s.Column(t, "Total", 0)->SetBody("([ID]*(2))");
    // Columns are separated by a comma and CR LF; the first one stays on the line of the opening
    // bracket.
    EXPECT_EQ(t->GetCreateSQL(),
              "CREATE TABLE DBO.ORDERS(ID INTEGER IDENTITY (1, 1) NOT NULL,\r\nODATE DATETIME NULL,\r\n"
              "TOTAL AS ([ID]*(2)))");
    EXPECT_EQ(t->GetDDL(), t->GetCreateSQL());
    // Leaving out the last column must also take away the separator before it, so the text ends
    // right after ODATE DATETIME NULL.
    t->SetOmitComputedColumns(true);
    EXPECT_EQ(t->GetCreateSQL(),
              "CREATE TABLE DBO.ORDERS(ID INTEGER IDENTITY (1, 1) NOT NULL,\r\nODATE DATETIME NULL)");
    EXPECT_TRUE(t->HasIdentityColumn());
    EXPECT_EQ(t->GetDropSQL(), "DROP TABLE DBO.ORDERS");

    TTblData* empty = s.Table("Sales", "Order Lines");
    // Without columns the brackets are dropped altogether, not written as an empty pair.
    EXPECT_EQ(empty->GetCreateSQL(), "CREATE TABLE SALES.[ORDER LINES]");
    EXPECT_FALSE(empty->HasIdentityColumn());
    EXPECT_EQ(empty->GetDropSQL(), "DROP TABLE SALES.[ORDER LINES]");
}

// TableKind is added as an AS suffix after the column list. The edge and file tables have no
// columns here, so the suffix follows the name directly.
TEST(TableText, GraphAndFileTables)
{
    Side s;
    TTblData* node = s.Table("dbo", "Person");
    s.Column(node, "Id", tc::Integer)->Nullable = false;
    node->TableKind = "NODE";
    EXPECT_EQ(node->GetCreateSQL(), "CREATE TABLE DBO.PERSON(ID INTEGER NOT NULL) AS NODE");
    TTblData* edge = s.Table("dbo", "FriendOf");
    edge->TableKind = "EDGE";
    EXPECT_EQ(edge->GetCreateSQL(), "CREATE TABLE DBO.FRIENDOF AS EDGE");
    TTblData* files = s.Table("dbo", "Docs");
    files->TableKind = "FILETABLE";
    EXPECT_EQ(files->GetCreateSQL(), "CREATE TABLE DBO.DOCS AS FILETABLE");
}

// A NOT NULL column can't be added to a table with rows unless a default supplies their values, so
// its default constraint has to travel in the same ALTER TABLE. A nullable column has no such
// need, and its default is left for a statement of its own.
TEST(TableText, AddAndDropColumn)
{
    Side s;
    TTblData* t = s.Table("Sales", "Order Lines");
    TFldData* qty = s.Column(t, "Qty", tc::Integer);
    qty->Nullable = false;
    TFldData* note = s.Column(t, "Note", tc::VarChar, 20);

    // Builds a default constraint for a column and registers it as not yet created.
    auto df = [&](TFldData* col, const std::string& name, const std::string& body) {
        auto c = std::make_unique<TCtrData>(s.o);
        c->SetConstraintType(ctDefault);
        c->SetSchema("Sales");
        c->SetName(name);
        c->SetTableName("Order Lines");
        c->SetBody(body);
        c->AddColumn(col->Name);
        auto* ctr = static_cast<TCtrData*>(s.o->AddObject(std::move(c)));
        // The first argument depends on the second. This link ties the constraint to its column.
        s.o->AddDependency(ctr, col, "");
        // Marked as missing so that the flag can show later whether the column's statement took
        // the constraint along.
        ctr->SetExists(false);
        return ctr;
    };
    TCtrData* dfQty = df(qty, "DF_QTY", "(0)");
    TCtrData* dfNote = df(note, "DF_NOTE", "('')");

    // A NOT NULL column is added together with its default.
    EXPECT_EQ(qty->GetCreateSQL(),
              "ALTER TABLE SALES.[ORDER LINES] ADD QTY INTEGER NOT NULL CONSTRAINT DF_QTY DEFAULT (0)");
    // GetCreateSQL does more than build text: it marks the constraint it included as existing, so
    // that it isn't created a second time.
    EXPECT_TRUE(dfQty->GetExists());
    // A nullable one never carries it.
    EXPECT_EQ(note->GetCreateSQL(), "ALTER TABLE SALES.[ORDER LINES] ADD NOTE VARCHAR(20) NULL");
    // Still missing, so the constraint remains to be created separately.
    EXPECT_FALSE(dfNote->GetExists());

    EXPECT_EQ(qty->GetDropSQL(), "ALTER TABLE SALES.[ORDER LINES] DROP COLUMN QTY");
    // With no parent table to ask, the statement relies on TableName alone: it is quoted as needed
    // but gets no schema prefix.
    TFldData loose(s.o);
    loose.SetName("X");
    loose.TableName = "T T";
    loose.TypeCode = tc::Integer;
    EXPECT_EQ(loose.GetCreateSQL(), "ALTER TABLE [T T] ADD X INTEGER NULL");
    EXPECT_EQ(loose.GetDropSQL(), "ALTER TABLE [T T] DROP COLUMN X");
}

// Walks through three calls of CreateDependDef. The first creates the table without its computed
// column, the second finds the table there and adds only that column, and the third has nothing
// left to write.
TEST(TablePropagation, CreateWritesTableThenComputedColumns)
{
    Side s;
    TTblData* t = s.Table("dbo", "T");
    TFldData* a = s.Column(t, "A", tc::Integer);
    TFldData* c = s.Column(t, "C", 0);
    c->SetBody("([A]+(1))");
    // C uses A, so C can be added only once A exists.
    s.o->AddDependency(c, a, "");
    // The table and its columns each carry their own flag, and all must be cleared to stand for a
    // table missing from the database.
    t->SetExists(false);
    for (auto& f : t->Fields)
        f.Obj->SetExists(false);

    // Created while its computed columns are held back: they are added one by
    // one afterwards.
    t->SetOmitComputedColumns(true);
    t->CreateDependDef();
    t->SetOmitComputedColumns(false);
    // Asserted, not just expected, because the next lines read statement 0.
    ASSERT_EQ(s.exec.StatementCount(), 1);
    EXPECT_EQ(s.Texts()[0], "CREATE TABLE DBO.T(A INTEGER NULL)");
    EXPECT_EQ(s.exec.GetStatement(0)->Operation, sopCreate);
    EXPECT_EQ(s.exec.GetStatement(0)->ObjType, dboTable);
    EXPECT_TRUE(t->GetExists());
    // Creating the table marks exactly the columns that were in its statement: A now exists, the
    // held-back C does not.
    EXPECT_TRUE(a->GetExists());
    EXPECT_FALSE(c->GetExists());

    t->CreateDependDef();
    ASSERT_EQ(s.exec.StatementCount(), 2);
    EXPECT_EQ(s.Texts()[1], "ALTER TABLE DBO.T ADD C AS ([A]+(1))");
    EXPECT_TRUE(c->GetExists());
    // Adding a column later counts as a change to the table's columns.
    EXPECT_TRUE(t->ColumnsChanged);

    // Nothing more to do.
    t->CreateDependDef();
    EXPECT_EQ(s.exec.StatementCount(), 2);
}

// A computed column whose expression calls a function can't be added before that function exists.
// The call must then write nothing and leave the column marked as missing, so that a later call
// can still add it.
TEST(TablePropagation, ComputedColumnUsingMissingObjectWaits)
{
    Side s;
    TTblData* t = s.Table("dbo", "T");
    TFldData* c = s.Column(t, "C", 0);
    c->SetBody("([dbo].[F]())");
    auto p = std::make_unique<TPrcData>(s.o);
    p->SetSchema("dbo");
    p->SetName("F");
    TDbObj* fn = s.o->AddObject(std::move(p));
    s.o->AddDependency(c, fn, "");
    fn->SetExists(false);
    c->SetExists(false);
    t->CreateDependDef();
    EXPECT_EQ(s.exec.StatementCount(), 0);
    EXPECT_FALSE(c->GetExists());
}

// Two sides hold the same table and view, linked as counterparts. Marks set on one side have to
// reach the other, whichever side the change starts from.
TEST(TablePropagation, ColumnsChangedAndDependentViews)
{
    Side m, tg;
    TTblData* mt = m.Table("dbo", "T");
    TTblData* tt = tg.Table("dbo", "T");
    // The link is set in both directions by hand; each object holds its own pointer to the other.
    mt->SetCounterpart(tt);
    tt->SetCounterpart(mt);
    // The argument applies only to the object itself: tt becomes false while mt is set to true.
    tt->SetColumnsChanged(false);
    EXPECT_FALSE(tt->ColumnsChanged);
    EXPECT_TRUE(mt->ColumnsChanged);  // the counterpart is always marked

    auto v = std::make_unique<TViwData>(m.o);
    v->SetSchema("dbo");
    v->SetName("V");
    auto* view = static_cast<TViwData*>(m.o->AddObject(std::move(v)));
    auto v2 = std::make_unique<TViwData>(tg.o);
    v2->SetSchema("dbo");
    v2->SetName("V");
    auto* view2 = static_cast<TViwData*>(tg.o->AddObject(std::move(v2)));
    view->SetCounterpart(view2);
    view2->SetCounterpart(view);
    // Only this side records that the view uses the table, so view2 can be reached only as the
    // counterpart of view.
    m.o->AddDependency(view, mt, "");
    mt->MarkDependentViews();
    EXPECT_TRUE(view->NeedsRecreate);
    EXPECT_TRUE(view2->NeedsRecreate);

    // Dropping a column marks its table.
    TFldData* a = tg.Column(tt, "A", tc::Integer);
    // The fields are written directly because SetColumnsChanged(false) on one table would mark the
    // other again.
    tt->ColumnsChanged = false;
    mt->ColumnsChanged = false;
    a->Drop();
    EXPECT_EQ(tg.Texts(), (std::vector<std::string>{"ALTER TABLE DBO.T DROP COLUMN A"}));
    EXPECT_TRUE(tt->ColumnsChanged);
    EXPECT_TRUE(mt->ColumnsChanged);
    EXPECT_FALSE(a->GetExists());
}

// SQL Server refuses to drop a column that a computed column or an index still uses, so Drop first
// follows the dependencies and drops the users, and writes its own statement last.
TEST(TablePropagation, DroppingAColumnDropsWhatUsesItFirst)
{
    Side s;
    TTblData* t = s.Table("dbo", "Orders");
    TFldData* qty = s.Column(t, "Qty", tc::Integer);
    TFldData* total = s.Column(t, "Total", 0);
    total->SetBody("([QTY]*(2))");
    s.o->AddDependency(total, qty, "");
    auto ix = std::make_unique<TIdxData>(s.o);
    ix->SetSchema("dbo");
    ix->SetName("IX_QTY");
    ix->TableName = t->Name;
    ix->AddColumn("Qty");
    TDbObj* idx = s.o->AddObject(std::move(ix));
    // The index is linked to the column, not only to the table, which lets the drop of the column
    // find it.
    s.o->AddDependency(idx, qty, "");

    qty->Drop();
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"ALTER TABLE DBO.ORDERS DROP COLUMN TOTAL",
                                                   "DROP INDEX IX_QTY ON DBO.ORDERS",
                                                   "ALTER TABLE DBO.ORDERS DROP COLUMN QTY"}));
    EXPECT_FALSE(total->GetExists());
    EXPECT_FALSE(idx->GetExists());
}

TEST(TablePropagation, DroppingATableDropsItsIndexesConstraintsAndKeepsOtherSchemas)
{
    Side s;
    TTblData* t = s.Table("dbo", "T");
    TFldData* a = s.Column(t, "A", tc::Integer);
    a->Nullable = false;
    auto index = [&](const std::string& schema, const std::string& name) {
        auto ix = std::make_unique<TIdxData>(s.o);
        ix->SetSchema(schema);
        ix->SetName(name);
        // The table name carries no schema and no dependency is added for the indexes, so the
        // index's own schema is what tells the two tables called T apart.
        ix->TableName = "T";
        ix->AddColumn("A");
        return s.o->AddObject(std::move(ix));
    };
    TDbObj* own = index("dbo", "IX_A");
    TDbObj* other = index("archive", "IX_A");
    auto pk = std::make_unique<TCtrData>(s.o);
    pk->SetConstraintType(ctPrimaryKey);
    pk->SetSchema("dbo");
    pk->SetName("PK_T");
    pk->SetTableName("T");
    pk->AddColumn("A");
    TDbObj* key = s.o->AddObject(std::move(pk));
    // Unlike the indexes, the key is linked to the table by an explicit dependency.
    s.o->AddDependency(key, t, "");

    t->Drop();
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"DROP INDEX IX_A ON DBO.T", "ALTER TABLE DBO.T DROP CONSTRAINT PK_T",
                                                   "DROP TABLE DBO.T"}));
    EXPECT_FALSE(own->GetExists());
    EXPECT_TRUE(other->GetExists());
    // The column goes with its table: its flag is cleared, but no DROP COLUMN is written for it.
    EXPECT_FALSE(a->GetExists());
}

namespace {

// An executor that keeps comments as statements, as the script executor does.
struct CommentingExec : TCustomSQLExec {
    TStatement* AddComment(const std::string& Text) override
    {
        // The comment is stored with no object type and no operation, so it takes a place in the
        // statement order without standing for a change.
        return AddStatement(Text, stkComment, "", dboUnknown, sopNone, std::string(), std::string());
    }
};

}  // namespace

// Objects that use a column are treated differently when it is dropped: a procedure stays but has
// its body replaced, while a view or computed column is dropped. The comments say why, and their
// place among the statements is checked too.
TEST(TablePropagation, DroppingAColumnEmptiesProceduresAndDropsViewsOfItsTable)
{
    Side s;
    CommentingExec exec;
    exec.ServerKind = skMSSQL;
    // Replaces the Side's own executor, so the statements are read from exec below and not through
    // s.Texts().
    s.o->SQLExec = &exec;
    TTblData* t = s.Table("dbo", "Orders");
    TFldData* qty = s.Column(t, "Qty", tc::Integer);
    TFldData* total = s.Column(t, "Total", 0);
    total->SetBody("([QTY]*(2))");
    s.o->AddDependency(total, qty, "");
    auto p = std::make_unique<TPrcData>(s.o);
    p->SetSchema("dbo");
    p->SetName("Report");
    p->SetBody("begin select QTY from ORDERS end");
    TDbObj* prc = s.o->AddObject(std::move(p));
    s.o->AddDependency(prc, qty, "");
    auto v = std::make_unique<TViwData>(s.o);
    v->SetSchema("dbo");
    v->SetName("V");
    TDbObj* view = s.o->AddObject(std::move(v));
    // The view is linked to the table and not to Qty, yet dropping the column must still drop it.
    s.o->AddDependency(view, t, "");

    qty->Drop();
    std::vector<std::string> texts;
    for (int i = 0; i < exec.StatementCount(); ++i)
        texts.push_back(exec.GetStatement(i)->Text());
    // Gives the position of a statement by its exact text, or -1 if it was not written.
    auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == text)
                return static_cast<int>(i);
        return -1;
    };
    const int emptied = at("/* Empty REPORT for drop ORDERS(QTY) */");
    const int computed = at("/* Drop ORDERS(TOTAL) for drop ORDERS(QTY) */");
    const int dropTotal = at("ALTER TABLE DBO.ORDERS DROP COLUMN TOTAL");
    const int dropView = at("DROP VIEW DBO.V");
    const int dropQty = at("ALTER TABLE DBO.ORDERS DROP COLUMN QTY");
    // The -1 of a missing statement would pass the EXPECT_LT checks as the smaller side, so these
    // are asserted first. The two column drops need no such check: each must be greater than a
    // position already known to be 0 or more.
    ASSERT_GE(emptied, 0);
    ASSERT_GE(computed, 0);
    ASSERT_GE(dropView, 0);
    EXPECT_LT(computed, dropTotal);
    EXPECT_LT(dropTotal, dropQty);
    EXPECT_LT(dropView, dropQty);
    // The column's own drop must be the very last statement, after everything that used it has
    // been dealt with.
    EXPECT_EQ(dropQty, static_cast<int>(texts.size()) - 1);
    // Only the change of the body is checked, not the text that replaces it.
    EXPECT_NE(prc->Body, "begin select QTY from ORDERS end");
    EXPECT_FALSE(view->GetExists());
}

// A user type is looked up by schema and name among the registered objects, and what it is based
// on decides whether the column counts as character data. The lookup works on the current state,
// so adding a type later changes the answer for an existing column.
TEST(ColumnText, UserTypesAndCharacterTypes)
{
    Side m;
    m.o->Role = 1;
    auto d = std::make_unique<TDmnData>(m.o);
    d->SetSchema("Sales");
    d->SetName("Phone");
    // The base type is held as a nameless column, here NVARCHAR(20).
    d->BaseColumn = std::make_unique<TFldData>(m.o);
    d->BaseColumn->TypeCode = tc::NVarChar;
    d->BaseColumn->Length = 20;
    auto* dom = static_cast<TDmnData*>(m.o->AddObject(std::move(d)));
    TTblData* t = m.Table("dbo", "T");
    TFldData* c = m.Column(t, "Tel", tc::UserType);
    c->UserTypeName = "PHONE";
    c->UserTypeSchema = "SALES";
    EXPECT_EQ(c->GetUserType(), dom);
    // The answer comes from the type's base column, as the code for a user type says nothing about
    // characters.
    EXPECT_TRUE(c->IsCharacterType());
    EXPECT_TRUE(m.Column(t, "A", tc::VarChar, 5)->IsCharacterType());
    EXPECT_TRUE(m.Column(t, "B", tc::NVarChar, 5)->IsCharacterType());
    EXPECT_FALSE(m.Column(t, "C", tc::Integer)->IsCharacterType());
    // A type named without schema is the default schema's type.
    TFldData* bare = m.Column(t, "Tel2", tc::UserType);
    bare->UserTypeName = "PHONE";
    // SALES.PHONE already exists, but a name without schema must not match it.
    EXPECT_EQ(bare->GetUserType(), nullptr);
    EXPECT_EQ(bare->GetTypeText(), "PHONE");
    auto d2 = std::make_unique<TDmnData>(m.o);
    d2->SetSchema("dbo");
    d2->SetName("Phone");
    auto* dboPhone = static_cast<TDmnData*>(m.o->AddObject(std::move(d2)));
    // The same column now finds its type, since DBO.PHONE has been added in between.
    EXPECT_EQ(bare->GetUserType(), dboPhone);
    // The type text takes the schema from the type it found, while the definition below keeps the
    // name as the column states it, without schema.
    EXPECT_EQ(bare->GetTypeText(), "DBO.PHONE");
    EXPECT_EQ(bare->GetDDL(), "TEL2 PHONE NULL");
    TFldData* other = m.Column(t, "D", tc::UserType);
    other->UserTypeName = "MISSING";
    // An unknown type gives null, and asking whether it is a character type must then answer no
    // instead of failing.
    EXPECT_EQ(other->GetUserType(), nullptr);
    EXPECT_FALSE(other->IsCharacterType());

    // A column whose type the script no longer has brings the type along.
    dom->SetExists(false);
    c->SetExists(false);
    c->CreateRequired();
    EXPECT_TRUE(dom->GetExists());
}
