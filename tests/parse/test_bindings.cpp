// Rules and defaults bound with sp_bindrule / sp_bindefault: applied in
// script order, written by the creation script and read back the same.
#include <gtest/gtest.h>

#include <map>

#include "ParseTestUtil.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Tbl.h"

using namespace qvr;
using namespace qvr::test;

namespace {

// Common start of every script here: the rules, defaults, type and tables that the bindings refer
// to. The names are awkward on purpose of quoting: a space, an apostrophe, a dot inside a table
// name, and [q]]r], which is the column q]r. GO separates the statements because SQL Server wants
// CREATE SCHEMA, CREATE RULE and CREATE DEFAULT in batches of their own.
const char* const kBase = R"(
CREATE SCHEMA sales
GO
CREATE RULE r_pos AS @v > 0
GO
CREATE RULE sales.[r odd] AS @v % 2 = 1
GO
CREATE DEFAULT d_zero AS 0
GO
CREATE DEFAULT [sales].[d'one] AS 1
GO
EXEC sp_addtype N'amount', 'decimal(10,2)', 'NULL'
GO
CREATE TABLE dbo.T (a int, [b c] int, d amount)
GO
CREATE TABLE sales.[x.y] ([q]]r] int, s int)
GO
)";

// column or type ("T.a", "SALES.X.Y/Q]R", "type AMOUNT") -> "rule|default"
using TBindings = std::map<std::string, std::string>;

// Flattens a model's bindings into a map, so two models can be compared regardless of the order of
// their objects. Columns and types without a binding are left out; an empty map therefore means
// nothing is bound.
TBindings Bindings(TObjs& Objs)
{
    TBindings out;
    auto put = [&](const std::string& Where, const TFldData& F) {
        // The bar is always written, which keeps the two kinds apart: a rule alone gives
        // "DBO.R_POS|", a default alone "|DBO.D_ZERO".
        if (!F.RuleName.empty() || !F.BoundDefault.empty())
            out[Where] = F.RuleName + "|" + F.BoundDefault;
    };
    for (TDbObj* o : Objs.TblList)
        for (const auto& e : static_cast<TTblData*>(o)->Fields)
            put(o->GetKey() + "/" + e.Obj->Name, *e.Obj);
    // A type's own binding is held by its BaseColumn, the same field class as a table column, so
    // put serves both.
    for (TDbObj* o : Objs.DmnList)
        if (auto* d = static_cast<TDmnData*>(o); d->BaseColumn)
            put("type " + o->GetKey(), *d->BaseColumn);
    return out;
}

void Read(TMSSQLParser& P, TObjs& Objs, const std::string& Script)
{
    Objs.MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
    ParseText(P, Objs, Script);
}

// Joins the lines with CRLF, so that each GO stays on a line of its own and the text can be parsed
// again.
std::string CreationScript(TObjs& Objs)
{
    TStringList lines;
    Objs.GetScript(lines);
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

struct TCase {
    const char* Name;
    const char* Script;
    TBindings Expected;
};

// Expected holds the state after the whole script. In the last case T.a gets r_pos, then sales.[r
// odd] in its place, then d_zero beside it; the bindings of column s and of amount are removed
// again, which leaves one entry.
const TCase kCases[] = {
    {"none", "", {}},
    {"rule on a column, one-part table",
     "EXEC sp_bindrule 'r_pos', 'T.a'",
     {{"DBO.T/A", "DBO.R_POS|"}}},
    {"named arguments, schema-qualified rule, quoted parts",
     "EXEC sp_bindrule @rulename = N'sales.[r odd]', @objname = N'sales.[x.y].[q]]r]'",
     {{"SALES.[X.Y]/Q]R", "SALES.R ODD|"}}},
    {"default on a column with futureonly",
     "EXEC sp_bindefault d_zero, 'dbo.T.[b c]', 'futureonly'",
     {{"DBO.T/B C", "|DBO.D_ZERO"}}},
    {"rule and default on one column and on the type",
     "EXEC sp_bindrule 'r_pos', 'amount'\nEXEC sp_bindefault N'[sales].[d''one]', 'amount'\n"
     "EXEC sp_bindrule 'r_pos', 'T.d'\nEXEC sp_bindefault 'd_zero', 'T.d'",
     {{"type DBO.AMOUNT", "DBO.R_POS|SALES.D'ONE"}, {"DBO.T/D", "DBO.R_POS|DBO.D_ZERO"}}},
    {"later binding replaces, unbinding removes",
     "EXEC sp_bindrule 'r_pos', 'T.a'\nEXEC sp_bindrule 'sales.[r odd]', 'T.a'\n"
     "EXEC sp_bindefault 'd_zero', 'T.a'\nEXEC sp_bindrule 'r_pos', 'sales.[x.y].s'\n"
     "EXEC sp_unbindrule 'sales.[x.y].s'\nEXEC sp_bindefault 'd_zero', 'amount'\n"
     "EXEC sp_unbindefault @objname = 'amount', @futureonly = 'futureonly'",
     {{"DBO.T/A", "SALES.R ODD|DBO.D_ZERO"}}},
};

TEST(Bindings, AppliedInOrderAndReadBackFromTheCreationScript)
{
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        TObjs first;
        TMSSQLParser p1;
        // The line break before GO ends the last EXEC; with an empty Script it does no harm.
        Read(p1, first, std::string(kBase) + c.Script + "\nGO\n");
        EXPECT_EQ(ErrorsText(p1), "");
        EXPECT_EQ(Bindings(first), c.Expected);

        const std::string script = CreationScript(first);
        // The second model and parser start empty, so whatever is bound there came from the
        // generated script alone.
        TObjs second;
        TMSSQLParser p2;
        Read(p2, second, script);
        EXPECT_EQ(ErrorsText(p2), "") << script;
        EXPECT_EQ(Bindings(second), c.Expected) << script;
    }
}

// A column can be bound only once its table exists, whereas a type is bound before the tables that
// use it.
TEST(Bindings, WrittenAfterTheTablesWithBracketedTargets)
{
    TObjs objs;
    TMSSQLParser p;
    Read(p, objs,
         std::string(kBase) + "EXEC sp_bindrule 'sales.[r odd]', 'sales.[x.y].[q]]r]'\n"
                              "EXEC sp_bindefault 'd_zero', 'amount'\nGO\n");
    // names are written upper-case here (the parser's stored case)
    const std::string script = CreationScript(objs);
    // Each part is bracketed separately, so the dot in X.Y isn't taken for a separator. DBO is
    // left out, as in [D_ZERO].
    const auto column = script.find("EXEC sp_bindrule N'[SALES].[R ODD]', N'[SALES].[X.Y].[Q]]R]'");
    const auto type = script.find("EXEC sp_bindefault N'[D_ZERO]', N'[AMOUNT]'");
    // Must come before the position checks: npos is the largest value and would pass as "after the
    // table".
    ASSERT_NE(column, std::string::npos) << script;
    ASSERT_NE(type, std::string::npos) << script;
    EXPECT_GT(column, script.find("CREATE TABLE SALES.[X.Y]")) << script;
    EXPECT_LT(type, script.find("CREATE TABLE DBO.T")) << script;
}

// Messages repeat the name as the script wrote it, and a failed binding must leave the model
// without any.
TEST(Bindings, UnknownRuleOrDefaultIsAnErrorAndUnknownTargetAWarning)
{
    const struct {
        const char* Script;
        const char* Message;
    } cases[] = {
        {"EXEC sp_bindrule 'nope', 'T.a'", "Rule not found: nope."},
        {"EXEC sp_bindefault 'sales.d_zero', 'T.a'", "Default not found: sales.d_zero."},
        {"EXEC sp_bindefault 'd_zero', 'T.nope'", "sp_bindefault: no column or user type T.nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        TObjs objs;
        TMSSQLParser p;
        Read(p, objs, std::string(kBase) + c.Script + "\nGO\n");
        // Searched as a substring, since ErrorsText puts line and column before each message.
        EXPECT_NE(ErrorsText(p).find(c.Message), std::string::npos) << ErrorsText(p);
        EXPECT_TRUE(Bindings(objs).empty());
    }
}

}  // namespace
