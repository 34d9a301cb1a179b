// User types, XML schema collections, defaults, rules, schemas and
// sequences: their MS SQL texts and the type propagation steps.
#include <gtest/gtest.h>

#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "tests/model/SidesFixture.h"

using namespace qvr;
using qvr::test::Sides;

TEST(UserTypeText, CreateAndDrop)
{
    struct Case {
        const char* what;
        TMSSQLServerVersionType version;
        const char* schema;
        const char* name;
        bool createTypeForm;
        const char* baseTypeText;
        std::uint8_t type;
        int length, precision, scale;
        bool nullable;
        const char* create;
        const char* drop;
    };
    const Case cases[] = {
        {"sp_addtype", st_MSSQL2019, "DBO", "Phone", false, "VARCHAR(20)", 0, 0, 0, 0, false,
         "EXEC sp_addtype N'PHONE', N'VARCHAR(20)', N'NOT NULL'", "DROP TYPE DBO.PHONE"},
        {"sp_addtype, nullable", st_MSSQL2019, "DBO", "Phone", false, "VARCHAR(20)", 0, 0, 0, 0, true,
         "EXEC sp_addtype N'PHONE', N'VARCHAR(20)', N'NULL'", "DROP TYPE DBO.PHONE"},
        {"sp_addtype, apostrophe", st_MSSQL2019, "DBO", "O'Type", false, "INT", 0, 0, 0, 0, true,
         "EXEC sp_addtype N'O''TYPE', N'INT', N'NULL'", "DROP TYPE DBO.[O'TYPE]"},
        {"sp_addtype, 2000", st_MSSQL2000, "DBO", "Phone", false, "VARCHAR(20)", 0, 0, 0, 0, false,
         "EXEC sp_addtype N'PHONE', N'VARCHAR(20)', N'NOT NULL'", "exec sp_droptype 'PHONE'"},
        {"CREATE TYPE", st_MSSQL2019, "DBO", "Phone", true, "", tc::VarChar, 20, 0, 0, false,
         "CREATE TYPE DBO.PHONE FROM VARCHAR(20) NOT NULL", "DROP TYPE DBO.PHONE"},
        {"CREATE TYPE, decimal", st_MSSQL2019, "Sales", "Amount", true, "", tc::Decimal, 0, 18, 2, true,
         "CREATE TYPE SALES.AMOUNT FROM DECIMAL(18,2) NULL", "DROP TYPE SALES.AMOUNT"},
        // The precision stays: TIME(3) is not TIME(7).
        {"CREATE TYPE, time", st_MSSQL2019, "DBO", "Stamp", true, "", tc::Time, 0, 3, 0, true,
         "CREATE TYPE DBO.STAMP FROM TIME(3) NULL", "DROP TYPE DBO.STAMP"},
        {"CREATE TYPE, reserved name", st_MSSQL2019, "", "User", true, "", tc::Integer, 0, 0, 0, false,
         "CREATE TYPE [USER] FROM INTEGER NOT NULL", "DROP TYPE [USER]"},
        {"XML schema collection", st_MSSQL2019, "DBO", "Xc", false, "XML SCHEMA COLLECTION", 0, 0, 0, 0, true,
         "CREATE XML SCHEMA COLLECTION DBO.XC AS N'<xsd:schema a=''b''/>'", "DROP XML SCHEMA COLLECTION DBO.XC"},
        {"XML schema collection, 2000", st_MSSQL2000, "DBO", "Xc", false, "XML SCHEMA COLLECTION", 0, 0, 0, 0, true,
         "CREATE XML SCHEMA COLLECTION DBO.XC AS N'<xsd:schema a=''b''/>'", "exec sp_droptype 'XC'"},
    };
    for (const auto& c : cases) {
        Sides s(c.version);
        auto* d = Sides::Add<TDmnData>(s.m, c.schema, c.name);
        ASSERT_NE(d, nullptr) << c.what;
        d->CreateTypeForm = c.createTypeForm;
        d->BaseTypeText = c.baseTypeText;
        d->BaseColumn->TypeCode = c.type;
        d->BaseColumn->Length = c.length;
        d->BaseColumn->Precision = c.precision;
        d->BaseColumn->Scale = c.scale;
        d->BaseColumn->Nullable = c.nullable;
        d->BaseColumn->Collation = "Latin1_General_CI_AS";  // never part of a type's text
        if (d->IsXmlSchemaCollection())
            d->SetBody("<xsd:schema a='b'/>");
        EXPECT_EQ(d->GetDDL(), c.create) << c.what;
        EXPECT_EQ(d->GetCreateSQL(), c.create) << c.what;
        EXPECT_EQ(d->GetDropSQL(), c.drop) << c.what;
        EXPECT_EQ(d->GetCaption(), d->Name);
    }
}

TEST(UserTypePropagation, UsedTypeFirstAndDependentsDropped)
{
    Sides s;
    auto* a = Sides::Add<TDmnData>(s.m, "DBO", "A");
    auto* b = Sides::Add<TDmnData>(s.m, "DBO", "B");
    for (TDmnData* d : {a, b}) {
        d->BaseTypeText = "INT";
        d->SetExists(false);
    }
    s.m->AddDependency(a, b, "");
    a->CreateDependDef();
    EXPECT_EQ(s.Statements(), (std::vector<std::string>{"EXEC sp_addtype N'B', N'INT', N'NULL'",
                                                        "EXEC sp_addtype N'A', N'INT', N'NULL'"}));

    Sides t;
    auto* type = Sides::Add<TDmnData>(t.t, "DBO", "T1");
    type->BaseTypeText = "INT";
    auto* v = Sides::Add<TViwData>(t.t, "DBO", "V");
    v->SetBody("select cast(1 as DBO.T1) X");
    t.t->AddDependency(v, type, "");
    type->Drop();
    EXPECT_EQ(t.Statements(), (std::vector<std::string>{"DROP VIEW DBO.V", "DROP TYPE DBO.T1"}));
}

TEST(DefaultRuleSchemaText, CreateAndDrop)
{
    Sides s;
    auto* d = Sides::Add<TDefData>(s.m, "DBO", "D_Zero");
    d->Expression = "0";
    EXPECT_EQ(d->GetDDL(), "CREATE DEFAULT [D_ZERO] AS 0");  // always bracketed, never a schema
    EXPECT_EQ(d->GetCreateSQL(), d->GetDDL());
    EXPECT_EQ(d->GetDropSQL(), "/* Drop: D_ZERO (TDefData) */\r\nDROP DEFAULT D_ZERO");
    d->Expression.clear();
    d->Definition = "create default d_zero as 0 -- as read";
    EXPECT_EQ(d->GetDDL(), d->Definition);

    auto* odd = Sides::Add<TDefData>(s.m, "DBO", "a]b");
    odd->Expression = "1";
    EXPECT_EQ(odd->GetDDL(), "CREATE DEFAULT [A]]B] AS 1");

    auto* r = Sides::Add<TRulData>(s.m, "DBO", "Positive");
    r->Expression = "@v > 0";
    EXPECT_EQ(r->GetDDL(), "CREATE RULE [POSITIVE] AS @v > 0");
    EXPECT_EQ(r->GetCreateSQL(), r->GetDDL());
    EXPECT_EQ(r->GetDropSQL(), "/* Drop: POSITIVE (TRulData) */\r\nDROP RULE POSITIVE");
    r->Expression.clear();
    r->Definition = "CREATE RULE positive AS @v > 0";
    EXPECT_EQ(r->GetDDL(), r->Definition);

    struct Case { const char* name; const char* owner; const char* create; const char* drop; };
    const Case schemas[] = {
        {"Sales", "dbo", "CREATE SCHEMA SALES AUTHORIZATION DBO", "DROP SCHEMA SALES"},
        {"Sales", "Sales", "CREATE SCHEMA SALES", "DROP SCHEMA SALES"},
        {"Sales", "", "CREATE SCHEMA SALES", "DROP SCHEMA SALES"},
        {"User", "Order Owner", "CREATE SCHEMA [USER] AUTHORIZATION [ORDER OWNER]", "DROP SCHEMA [USER]"},
    };
    for (const auto& c : schemas) {
        auto* sch = Sides::Add<TSchData>(s.m, "", c.name);
        ASSERT_NE(sch, nullptr);
        sch->Owner = sch->StoredName(c.owner);
        EXPECT_EQ(sch->GetDDL(), c.create) << c.name << "/" << c.owner;
        EXPECT_EQ(sch->GetDropSQL(), c.drop);
        s.m->SchList.Clear();
    }
}

TEST(SequenceText, Create)
{
    struct Case {
        const char* what;
        const char* schema;
        std::uint8_t type;
        int precision;
        const char* start;
        const char* increment;
        const char* min;
        const char* max;
        bool cycle;
        const char* cache;  // nullptr: the default
        bool noCache;
        const char* ddl;
    };
    const Case cases[] = {
        {"bigint from 1", "", tc::BigInt, 0, "1", "1", "", "", false, nullptr, false,
         "CREATE SEQUENCE S\r\n    AS BIGINT\r\n    START WITH 1\r\n    CACHE 20"},
        {"no AS clause", "", 0, 0, "", "", "", "", false, nullptr, false, "CREATE SEQUENCE S\r\n    CACHE 20"},
        // MINVALUE is written whenever given: the default is the type's lowest value.
        {"minimum 1", "DBO", tc::Integer, 0, "1", "", "1", "", false, nullptr, false,
         "CREATE SEQUENCE DBO.S\r\n    AS INTEGER\r\n    START WITH 1\r\n    MINVALUE 1\r\n    CACHE 20"},
        {"every option", "DBO", tc::Decimal, 18, "-10", "5", "-100", "1000", true, "50", false,
         "CREATE SEQUENCE DBO.S\r\n    AS DECIMAL(18)\r\n    START WITH -10\r\n    INCREMENT BY 5\r\n"
         "    MINVALUE -100\r\n    MAXVALUE 1000\r\n    CYCLE\r\n    CACHE 50"},
        {"values as written", "", tc::Integer, 0, "01", "01", "", "", false, nullptr, false,
         "CREATE SEQUENCE S\r\n    AS INTEGER\r\n    START WITH 01\r\n    INCREMENT BY 01\r\n    CACHE 20"},
        {"CACHE 0", "", 0, 0, "", "", "", "", false, "0", false, "CREATE SEQUENCE S\r\n    NO CACHE"},
        {"NO CACHE", "", 0, 0, "", "", "", "", false, nullptr, true, "CREATE SEQUENCE S\r\n    NO CACHE"},
        {"27 nines: no maximum", "", 0, 0, "", "", "", "999999999999999999999999999", false, nullptr, false,
         "CREATE SEQUENCE S\r\n    CACHE 20"},
    };
    for (const auto& c : cases) {
        Sides s;
        auto* g = Sides::Add<TGnrData>(s.m, c.schema, "S");
        ASSERT_NE(g, nullptr) << c.what;
        g->DataType->TypeCode = c.type;
        g->DataType->Precision = c.precision;
        g->StartWith = c.start;
        g->IncrementBy = c.increment;
        g->MinValue = c.min;
        g->SetMaxValue(c.max);
        g->Cycle = c.cycle;
        if (c.cache)
            g->SetCache(c.cache);
        if (c.noCache)
            g->SetNoCache(true);
        EXPECT_EQ(g->GetDDL(), c.ddl) << c.what;
        EXPECT_EQ(g->GetCreateSQL(), c.ddl) << c.what;
    }
}

TEST(SequenceText, SettersAndDrop)
{
    Sides s;
    auto* g = Sides::Add<TGnrData>(s.m, "", "S");
    EXPECT_EQ(g->Kind, dboGenerator);
    EXPECT_EQ(g->Cache, "20");
    EXPECT_FALSE(g->NoCache);
    EXPECT_TRUE(g->NoMinValue);
    EXPECT_TRUE(g->NoMaxValue);
    EXPECT_EQ(g->DataType->Parent, g);
    g->SetMaxValue("100");
    EXPECT_EQ(g->MaxValue, "100");
    g->SetMaxValue("999999999999999999999999999");
    EXPECT_EQ(g->MaxValue, "");
    EXPECT_TRUE(g->NoMaxValue);
    g->SetCache("0");
    EXPECT_EQ(g->Cache, "");
    EXPECT_TRUE(g->NoCache);
    g->SetCache("10");
    EXPECT_EQ(g->Cache, "10");
    g->SetNoCache(true);
    EXPECT_EQ(g->Cache, "");
    // Dropped by a statement of its own, so that the target matches.
    EXPECT_EQ(g->GetDropSQL(), "DROP SEQUENCE S");
    g->Drop();
    EXPECT_EQ(s.exec.StatementCount(), 1);
    EXPECT_FALSE(g->GetExists());
}
