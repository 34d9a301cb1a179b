// Table types and CLR types read from scripts: what reaches the model, the
// text written back, errors, and the dependency links of the types.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Prc.h"

using namespace qvr;
using namespace qvr::test;

namespace {

// Reads one script of alias, table and CLR types plus a procedure that uses them, then checks the
// model, the DDL text written back and the dependency links. The fixture parses the script anew
// for each of its tests, which look objects up by upper-case schema.name. Links are tested only
// after a separate linking call. The last test does without the fixture and feeds short faulty
// scripts to parsers of their own, looking for the expected message.
const char* const kOrderTypes = R"(
CREATE TYPE dbo.Phone FROM varchar(20) NULL
GO
CREATE TYPE sales.OrderLines AS TABLE (
    LineId int IDENTITY(1, 1) NOT NULL,
    Qty int NOT NULL DEFAULT 1 CHECK (Qty > 0),
    Code nvarchar(10) COLLATE Latin1_General_CS_AS NULL UNIQUE,
    Contact dbo.Phone,
    Twice AS Qty * 2,
    Placed datetime2(3) NULL INDEX ix_placed,
    PRIMARY KEY NONCLUSTERED (LineId DESC),
    CHECK (Code <> ''),
    INDEX ix_code (Code, Qty DESC)
) WITH (MEMORY_OPTIMIZED = ON);
GO
CREATE TYPE dbo.Point EXTERNAL NAME Geometry.[Geo.Types.Point];
CREATE TYPE dbo.Shape EXTERNAL NAME Geometry;
GO
CREATE PROCEDURE dbo.LoadLines @lines sales.OrderLines READONLY, @at dbo.Point AS SELECT 1
GO
)";

// The script read into Objs as a SQL Server 2019 script.
void Read(TMSSQLParser& P, TObjs& Objs, const std::string& Script)
{
    // Set before parsing, so that the version is already in place when the script is read.
    Objs.MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
    ParseText(P, Objs, Script);
}

// Returns the first constraint of that type, still owned by D, or nullptr when there is none. A
// type that occurs more than once has to be counted separately, as is done for the checks.
const TCtrData* Constraint(const TDmnData& D, std::uint8_t Type)
{
    for (const auto& k : D.TableConstraints)
        if (k->ConstraintType == Type)
            return k.get();
    return nullptr;
}

// kOrderTypes read, without errors.
class OrderTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Read(p, objs, kOrderTypes);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-read
        // model.
        ASSERT_EQ(ErrorsText(p), "");
    }
    // Declared before the parser, so it is destroyed after it.
    TObjs objs;
    TMSSQLParser p;
};

}  // namespace

TEST_F(OrderTypes, ColumnsKeysChecksDefaultsAndIndexesReachTheType)
{
    TDmnData* d = objs.FindDomain("SALES.ORDERLINES");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsTableType());
    EXPECT_TRUE(d->MemoryOptimized);
    EXPECT_TRUE(objs.TblList.Empty()) << "the type's table is no table of the database";
    EXPECT_TRUE(objs.CtrList.Empty() && objs.IdxList.Empty()) << "its keys and indexes belong to the type";
    // Safe to dereference only because IsTableType was asserted above.
    const TTblData& t = *d->TableType;
    ASSERT_EQ(t.Fields.Count(), 6);
    EXPECT_TRUE(t.Fields[0]->Identity);
    EXPECT_FALSE(t.Fields[0]->Nullable);
    EXPECT_EQ(t.Fields[2]->Collation, "LATIN1_GENERAL_CS_AS");
    // The field holds the type name without its schema, yet the DDL below writes DBO.PHONE.
    EXPECT_EQ(t.Fields[3]->UserTypeName, "PHONE");
    EXPECT_TRUE(t.Fields[4]->IsComputed());

    const TCtrData* pk = Constraint(*d, ctPrimaryKey);
    ASSERT_NE(pk, nullptr);
    EXPECT_FALSE(pk->Clustered);
    ASSERT_EQ(pk->Columns.Count(), 1);
    ASSERT_NE(Constraint(*d, ctUnique), nullptr);
    const TCtrData* def = Constraint(*d, ctDefault);
    ASSERT_NE(def, nullptr);
    // The default is a constraint of its own that names its column; the script's plain 1 is stored
    // in parentheses.
    EXPECT_EQ(def->Columns.Names(0), "QTY");
    EXPECT_EQ(def->Body, "(1)");
    // Two are expected: Qty > 0 from the column and Code <> '' from the table level.
    int checks = 0;
    for (const auto& k : d->TableConstraints)
        checks += k->ConstraintType == ctCheck;
    EXPECT_EQ(checks, 2);
    ASSERT_EQ(d->TableIndexes.size(), 2u);

    // Names come back in upper case while expressions keep their spelling, as in Qty * 2. The
    // default stays on its column, but the inline UNIQUE, CHECK and INDEX move to the end of the
    // list. Contact, declared without nullability, is written as NULL.
    EXPECT_EQ(d->GetDDL(), "CREATE TYPE SALES.ORDERLINES AS TABLE (\r\n"
                           "    LINEID INTEGER IDENTITY (1, 1) NOT NULL,\r\n"
                           "    QTY INTEGER NOT NULL DEFAULT (1),\r\n"
                           "    CODE NVARCHAR(10) COLLATE LATIN1_GENERAL_CS_AS NULL,\r\n"
                           "    CONTACT DBO.PHONE NULL,\r\n"
                           "    TWICE AS Qty * 2,\r\n"
                           "    PLACED DATETIME2(3) NULL,\r\n"
                           "    PRIMARY KEY NONCLUSTERED (LINEID DESC),\r\n"
                           "    UNIQUE (CODE),\r\n"
                           "    CHECK(Code <> ''),\r\n"
                           "    CHECK(Qty > 0),\r\n"
                           "    INDEX IX_CODE NONCLUSTERED (CODE, QTY DESC),\r\n"
                           "    INDEX IX_PLACED NONCLUSTERED (PLACED)\r\n"
                           ")\r\nWITH (MEMORY_OPTIMIZED = ON)");
    EXPECT_EQ(d->GetDropSQL(), "DROP TYPE SALES.ORDERLINES");
}

TEST_F(OrderTypes, ClrTypesKeepAssemblyAndClass)
{
    TDmnData* point = objs.FindDomain("DBO.POINT");
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->IsClrType());
    EXPECT_EQ(point->AssemblyName, "GEOMETRY");
    // The class name keeps its case, unlike the assembly name.
    EXPECT_EQ(point->AssemblyClass, "Geo.Types.Point");
    EXPECT_EQ(point->GetDDL(), "CREATE TYPE DBO.POINT EXTERNAL NAME GEOMETRY.[Geo.Types.Point]");
    TDmnData* shape = objs.FindDomain("DBO.SHAPE");
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(SameText(shape->AssemblyClass, "Shape")) << "without a class the type's name is the class";
}

TEST_F(OrderTypes, ProceduresAndTableTypesDependOnTheTypesTheyName)
{
    // The links in UseOf are checked only after this call.
    p.LinkDependencies();
    // Compares object addresses, not names, so the link must lead to the very object held in the
    // model.
    auto uses = [](const TDbObj& User, const TDbObj* Used) {
        for (const auto& e : User.UseOf)
            if (e.Obj->Target == Used)
                return true;
        return false;
    };
    const TPrcData* proc = objs.FindProcedure("DBO.LOADLINES");
    ASSERT_NE(proc, nullptr);
    const TDmnData* lines = objs.FindDomain("SALES.ORDERLINES");
    // The procedure body is just SELECT 1, so both of its links can come only from the parameters.
    EXPECT_TRUE(uses(*proc, lines));
    EXPECT_TRUE(uses(*proc, objs.FindDomain("DBO.POINT")));
    EXPECT_TRUE(lines->UsedInHeaderOf(*proc));
    // This link comes from the Contact column.
    EXPECT_TRUE(uses(*lines, objs.FindDomain("DBO.PHONE")));

    // The creation script writes the alias type before the table type.
    TStringList script;
    // ORDERLINES has a column of type DBO.PHONE, so the script can run from top to bottom only if
    // PHONE is created first.
    objs.GetScript(script);
    const std::string text = JoinLines(script);
    EXPECT_LT(text.find("CREATE TYPE DBO.PHONE"), text.find("CREATE TYPE SALES.ORDERLINES"));
}

TEST(TableTypes, WhatATableTypeCannotHoldIsAnError)
{
    // The first script creates dbo.T beforehand, so the key's target exists and the complaint is
    // about the foreign key itself.
    const struct {
        const char* Script;
        const char* Error;
    } cases[] = {
        {"CREATE TABLE dbo.T (Id int PRIMARY KEY)\nGO\n"
         "CREATE TYPE dbo.L AS TABLE (Id int REFERENCES dbo.T (Id))\nGO\n",
         "A table type cannot have a foreign key: L"},
        {"CREATE TYPE dbo.L AS VIEW (Id int)\nGO\n", "Must be: TABLE / FROM / EXTERNAL NAME"},
        {"CREATE TYPE dbo.C EXTERNAL Geometry.Point\nGO\n", "Must be: EXTERNAL NAME"},
    };
    for (const auto& c : cases) {
        // A fresh model and parser for each case keep types and errors from carrying over; two of
        // the scripts use the name dbo.L.
        TObjs objs;
        TMSSQLParser p;
        Read(p, objs, c.Script);
        // Looks for the message as a substring, so other text around it does not matter.
        EXPECT_NE(ErrorsText(p).find(c.Error), std::string::npos) << c.Script << "\n" << ErrorsText(p);
    }
}
