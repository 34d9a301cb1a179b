// Management-studio templates: "<name, type, default>" placeholders stand for
// names, data types, NULL / NOT NULL, lengths, values and trigger events. The
// reader keeps each where it stood and the creation script writes it back
// there, so that the script reads back as it was; a placeholder that stands
// for anything but a name is written as it is only in the safe form, and one
// that could end a string or the statement there is an input error.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"
#include "framework/qvrText.h"

namespace qvr::test {
namespace {

std::string CreationScript(const std::string& Script, std::string& Errors)
{
    TObjs objs;
    objs.MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
    objs.MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase = true;  // as the tool runs
    TMSSQLParser p;
    ParseText(p, objs, Script);
    Errors += ErrorsText(p);
    TStringList lines;
    objs.GetScript(lines);
    return JoinLines(lines);
}

struct TTemplateCase {
    const char* Name;
    const char* Script;
    std::vector<const char*> Written;  // texts the creation script holds
};

class TemplateScripts : public ::testing::TestWithParam<TTemplateCase> {};

TEST_P(TemplateScripts, KeepPlaceholdersWhereTheyStood)
{
    const TTemplateCase& c = GetParam();
    std::string errors;
    const std::string first = CreationScript(c.Script, errors);
    EXPECT_EQ(errors, "");
    for (const char* text : c.Written)
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    // read back, it is the same schema
    const std::string again = CreationScript(first, errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(again, first);
}

INSTANTIATE_TEST_SUITE_P(
    Parse, TemplateScripts,
    ::testing::Values(
        TTemplateCase{"TableColumns",
                      "CREATE TABLE <schema_name, sysname, dbo>.<table_name, sysname, t>\n(\n"
                      "  <c1_name, , c1> <c1_type, , int> <c1_nullability,, NOT NULL>,\n"
                      "  c2 varchar(<c2_size,,10>) NULL,\n"
                      "  c3 <c3_type, , decimal(10,2)> NOT NULL DEFAULT <c3_default, , 0>,\n"
                      "  CONSTRAINT <pk, sysname, pk_t> PRIMARY KEY (<c1_name, , c1>)\n)\n",
                      {"CREATE TABLE [<schema_name, sysname, dbo>].[<table_name, sysname, t>]",
                       "[<c1_name, , c1>] <c1_type, , int> <c1_nullability,, NOT NULL>", "c2 VARCHAR(<c2_size,,10>) NULL",
                       "c3 <c3_type, , decimal(10,2)> NOT NULL",
                       "DEFAULT (<c3_default, , 0>)", "PRIMARY KEY ([<c1_name, , c1>])"}},
        TTemplateCase{"AliasTypeWithPlaceholderBaseAndLength",
                      "CREATE TYPE dbo.Phone FROM <base_type,,nvarchar> (<precision,int,25>) <allow_null,,NULL>\n",
                      {"<base_type,,nvarchar>(<precision,int,25>)"}},
        TTemplateCase{"ProcedureParametersAndDefaults",
                      "CREATE PROCEDURE dbo.P\n  <@p1, sysname, @p1> <p1_type, , int> = <p1_default, , 0>,\n"
                      "  @p2 int\nAS\n  SELECT <@p1, sysname, @p1>, @p2\nGO\n",
                      {"<@p1, sysname, @p1> <p1_type, , int> = <p1_default, , 0>", "@p2 INT"}},
        TTemplateCase{"TriggerEvents",
                      "CREATE TABLE dbo.T (ID int)\nGO\n"
                      "CREATE TRIGGER dbo.TR ON dbo.T AFTER <dml_statements, , UPDATE>\nAS <body, , PRINT 1>\nGO\n"
                      "CREATE TRIGGER <trigger_name, sysname, safety> ON DATABASE FOR <ddl_statements, , DROP_TABLE>\n"
                      "AS PRINT 1\nGO\n",
                      {"AFTER <dml_statements, , UPDATE>", "FOR <ddl_statements, , DROP_TABLE>"}},
        TTemplateCase{"StorageNames",
                      "CREATE TABLE dbo.T (c1 int) ON <scheme, sysname, ps> (<column,,c1>)\nGO\n"
                      "CREATE INDEX IX ON dbo.T (c1) ON <file_group,,[PRIMARY]>\nGO\n",
                      {"[<file_group,,[PRIMARY]]>]"}},
        TTemplateCase{"MemoryOptimizedOptionsAndBucketCount",
                      "CREATE TABLE dbo.T (c1 int NOT NULL PRIMARY KEY NONCLUSTERED,\n"
                      "  INDEX ix HASH (c1) WITH (BUCKET_COUNT = <bucket_count, int, 1024>))\n"
                      "WITH (MEMORY_OPTIMIZED = ON, DURABILITY = <durability, , SCHEMA_AND_DATA>)\n",
                      {"WITH (BUCKET_COUNT = <bucket_count, int, 1024>)", "DURABILITY = <durability, , SCHEMA_AND_DATA>"}},
        TTemplateCase{"TableVariableAndQualifiedTypeOfPlaceholders",
                      "CREATE TYPE <schema,sysname,dbo>.<type,sysname,Phone> FROM varchar(20)\nGO\n"
                      "CREATE FUNCTION dbo.F (@p int)\nRETURNS <@table_variable, sysname, @t> TABLE (\n"
                      "  c <schema,sysname,dbo>.<type,sysname,Phone> NULL)\nAS BEGIN RETURN END\nGO\n"
                      "CREATE TABLE dbo.T (c <schema,sysname,dbo>.<type,sysname,Phone> NULL)\n",
                      {"RETURNS <@table_variable, sysname, @t> TABLE",
                       "[<schema,sysname,dbo>].[<type,sysname,Phone>] NULL"}},
        TTemplateCase{"NameBuiltFromAPlaceholder",
                      "CREATE TABLE dbo.T (c1 int NOT NULL)\nGO\n"
                      "CREATE UNIQUE CLUSTERED INDEX <table_name, sysname, T>_Key ON dbo.T (c1)\n",
                      {"CREATE UNIQUE CLUSTERED INDEX [<table_name, sysname, T>_Key] ON dbo.T"}},
        // a bracketed name is a name, whatever it holds
        TTemplateCase{"BracketedNameStaysAName", "CREATE PROCEDURE [<class,sysname,>].[<name,sysname,test >] AS RETURN\n",
                      {"CREATE PROCEDURE [<class,sysname,>].[<name,sysname,test >]"}}),
    [](const ::testing::TestParamInfo<TTemplateCase>& I) { return std::string(I.param.Name); });

// A placeholder for the kind of a constraint leaves nothing to model: the
// constraint alone is read over, and said so.
TEST(TemplateScripts, ConstraintOfAPlaceholderKindIsReadOver)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs,
              "CREATE TABLE dbo.T (c1 int NOT NULL, c2 char(8))\nGO\n"
              "ALTER TABLE dbo.T ADD CONSTRAINT <name, sysname, ck> <constraint_type,,CHECK> (c2 LIKE '[0-9]%')\n"
              "ALTER TABLE dbo.T ADD CONSTRAINT PK_T PRIMARY KEY (c1)\n");
    EXPECT_EQ(ErrorsText(p), "");
    EXPECT_EQ(objs.CtrList.Count(), 1);
    EXPECT_NE(p.ReadOverSummary().find("1 constraint of a template placeholder kind"), std::string::npos)
        << p.ReadOverSummary();
}

TEST(TemplateScripts, UnsafePlaceholderOutsideANameIsAnError)
{
    const struct {
        const char* Script;
        const char* Error;
    } cases[] = {
        {"CREATE TABLE dbo.T (c <t; DROP TABLE x> NULL)\n", "1:23 A template placeholder that stands for a type"},
        {"CREATE TABLE dbo.T (c int <n -- x>)\n", "1:27 A template placeholder that stands for a type"},
        {"CREATE TABLE dbo.T (c varchar(<s, , 'x'>))\n", "1:31 A template placeholder that stands for a type"},
    };
    for (const auto& c : cases) {
        std::string errors;
        CreationScript(c.Script, errors);
        EXPECT_NE(errors.find(c.Error), std::string::npos) << c.Script << "\n" << errors;
    }
}

}  // namespace
}  // namespace qvr::test
