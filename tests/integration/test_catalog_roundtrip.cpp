// A database and its own creation script compare clean: each recorded
// catalog is extracted, written as a creation script, read back by the
// script reader, and compared with the extraction in both directions.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../extract/ExtractFixture.h"
#include "RoundTrip.h"
#include "framework/qvrText.h"
#include "support/TempDir.h"

using namespace qvr;
namespace fs = std::filesystem;

namespace {

struct Family {
    const char* Name;
    const char* Fixture;
    TMSSQLServerVersionType Version;
};

const Family kFamilies[] = {
    {"Sql2000", "mssql2000.fixture", st_MSSQL2000},
    {"Sql2005Level80", "mssql2005_level80.fixture", st_MSSQL2005},
    {"Sql2019", "mssql2019.fixture", st_MSSQL2019},
};


// Differences that remain for a known reason: an application role needs a
// password that no catalog gives, so the script names it in a comment and
// leaves it out.
const char* const kWaitingForReader[] = {
    R"(^/\* Application role REPORTAPP is not created by this script)",
};

// The differences that are not known gaps; the gaps met are printed.
std::vector<std::string> Unexpected(const std::vector<std::string>& Diff, const char* Direction)
{
    static const std::vector<std::regex> gaps = [] {
        std::vector<std::regex> v;
        for (const char* g : kWaitingForReader)
            v.emplace_back(g);
        return v;
    }();
    std::vector<std::string> out;
    for (const auto& d : Diff) {
        bool gap = false;
        for (const auto& g : gaps)
            gap = gap || std::regex_search(d, g);
        if (gap)
            std::printf("known gap (%s): %s\n", Direction, d.substr(0, d.find('\r')).c_str());
        else
            out.push_back(d);
    }
    return out;
}

std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& e : v)
        s += e + "\n----\n";
    return s;
}

// Every index and key read back carries both settings on; the number of them.
int ExpectStrictIndexesAndKeys(TObjs& A)
{
    int n = 0;
    for (TDbObj* o : A.IdxList) {
        EXPECT_TRUE(o->QuotedIdentifier && o->AnsiNulls) << "index " << o->GetKey();
        ++n;
    }
    for (TDbObj* o : A.CtrList)
        if (static_cast<TCtrData*>(o)->IsKey()) {
            EXPECT_TRUE(o->QuotedIdentifier && o->AnsiNulls) << "key " << o->GetKey();
            ++n;
        }
    return n;
}

class CatalogRoundTrip : public ::testing::TestWithParam<Family> {};

}  // namespace

TEST_P(CatalogRoundTrip, CreationScriptComparesEmptyBothWays)
{
    const Family& f = GetParam();
    test::ExtractRun r(f.Fixture, f.Version);
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    ASSERT_TRUE(r.Replay.Unmatched.empty()) << r.Replay.Unmatched.front();

    TStringList lines;
    r.Structure.GetObjs()->GetScript(lines);
    const std::string script = JoinLines(lines) + "\r\n";
    const test::TempDir tmp("catalog_rt");
    const std::string file = (tmp.Path / "created.sql").string();
    std::string err;
    ASSERT_TRUE(WriteTextFile(file, script, err)) << err;

    TDBStructure again;
    std::vector<std::string> errors;
    EXPECT_TRUE(test::LoadScript(file, again, &errors, f.Version)) << Joined(errors) << script;
    const std::vector<std::string> forth = Unexpected(test::Differences(r.Structure, again), "catalog as master");
    EXPECT_TRUE(forth.empty()) << "catalog as master, " << forth.size() << " statements:\n" << Joined(forth)
                               << "\nscript:\n" << script;
    const std::vector<std::string> back = Unexpected(test::Differences(again, r.Structure), "script as master");
    EXPECT_TRUE(back.empty()) << "script as master, " << back.size() << " statements:\n" << Joined(back);
}

// Read back, every object carries the settings that were in force before its
// statement: code objects their own, indexes and keys both on.
TEST_P(CatalogRoundTrip, WrittenScriptSetsTheSettingsEachObjectNeeds)
{
    const Family& f = GetParam();
    test::ExtractRun r(f.Fixture, f.Version);
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    TStringList lines;
    r.Structure.GetObjs()->GetScript(lines);
    const std::string script = JoinLines(lines) + "\r\n";
    EXPECT_EQ(script.find("\ngo"), std::string::npos) << "GO is written in one spelling";
    const test::TempDir tmp("catalog_rt");
    const std::string file = (tmp.Path / "created.sql").string();
    std::string err;
    ASSERT_TRUE(WriteTextFile(file, script, err)) << err;
    TDBStructure again;
    test::LoadScript(file, again, nullptr, f.Version);
    TObjs& a = *again.GetObjs();
    int code = 0, strict = 0;
    for (TObjList* l : {&r.O().ViwList, &r.O().PrcList, &r.O().TrgList})
        for (TDbObj* o : *l) {
            TDbObj* b = l == &r.O().ViwList  ? static_cast<TDbObj*>(a.FindView(o->GetKey()))
                        : l == &r.O().PrcList ? static_cast<TDbObj*>(a.FindProcedure(o->GetKey()))
                                              : static_cast<TDbObj*>(a.FindTrigger(o->GetKey()));
            ASSERT_NE(b, nullptr) << o->GetKey();
            EXPECT_EQ(b->QuotedIdentifier, o->QuotedIdentifier) << o->GetKey();
            EXPECT_EQ(b->AnsiNulls, o->AnsiNulls) << o->GetKey();
            ++code;
        }
    strict += ExpectStrictIndexesAndKeys(a);
    EXPECT_GT(code, 0);
    EXPECT_GT(strict, 0);
}

// The update script that creates the whole catalog in an empty database
// sets the same settings before each object as the creation script.
TEST_P(CatalogRoundTrip, UpdateScriptSetsTheSettingsEachObjectNeeds)
{
    const Family& f = GetParam();
    test::ExtractRun r(f.Fixture, f.Version);
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    const test::TempDir tmp("catalog_upd");
    const std::string emptyFile = (tmp.Path / "empty.sql").string();
    std::string err;
    ASSERT_TRUE(WriteTextFile(emptyFile, "\r\n", err)) << err;
    TDBStructure empty;
    ASSERT_TRUE(test::LoadScript(emptyFile, empty, nullptr, f.Version));
    TSQLExec exec;
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    q.OnErrorMessage = [](TObject*, const std::string&) {};
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&r.Structure);
    q.SetDBStructureTarget(&empty);
    q.CompareDatabases();
    const std::string file = (tmp.Path / "update.sql").string();
    ASSERT_TRUE(WriteTextFile(file, exec.GetScriptText(), err)) << err;
    TDBStructure again;
    test::LoadScript(file, again, nullptr, f.Version);
    TObjs& a = *again.GetObjs();
    int code = 0, strict = 0;
    for (TObjList* l : {&r.O().ViwList, &r.O().PrcList, &r.O().TrgList})
        for (TDbObj* o : *l) {
            TDbObj* b = l == &r.O().ViwList  ? static_cast<TDbObj*>(a.FindView(o->GetKey()))
                        : l == &r.O().PrcList ? static_cast<TDbObj*>(a.FindProcedure(o->GetKey()))
                                              : static_cast<TDbObj*>(a.FindTrigger(o->GetKey()));
            if (!b)
                continue;  // created by a statement the reader leaves to the server (sp_executesql)
            const bool indexedView = l == &r.O().ViwList && !r.O().ObjectsOnTable(TObjs::tgIndexes, o->Schema, o->Name).empty();
            EXPECT_EQ(b->QuotedIdentifier, indexedView || o->QuotedIdentifier) << o->GetKey();
            EXPECT_EQ(b->AnsiNulls, indexedView || o->AnsiNulls) << o->GetKey();
            ++code;
        }
    strict += ExpectStrictIndexesAndKeys(a);
    EXPECT_GT(code, 0);
    EXPECT_GT(strict, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, CatalogRoundTrip, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.Name); });

// A table type written by hand, as a project's script has it, equals the
// server's catalog form of it: nothing about it is rebuilt either way.
TEST(CatalogTableTypes, HandWrittenTypesEqualTheirCatalogForm)
{
    test::ExtractRun r("mssql2019.fixture", st_MSSQL2019);
    ASSERT_TRUE(r.Ex.ExtractDatabase()) << r.AllErrors();
    const test::TempDir tmp("catalog_types");
    const std::string file = (tmp.Path / "types.sql").string();
    std::string err;
    ASSERT_TRUE(WriteTextFile(file,
                              "CREATE TYPE dbo.Phone FROM varchar(20) NULL\nGO\n"
                              "CREATE SCHEMA sales\nGO\n"
                              "CREATE TYPE sales.Point EXTERNAL NAME GeoTypes.[Geo.Types.Point]\nGO\n"
                              "CREATE TYPE sales.OrderLines AS TABLE (\n"
                              "    LineId int IDENTITY(1,1) PRIMARY KEY,\n"
                              "    Qty int NOT NULL DEFAULT 1 CHECK (Qty > 0),\n"
                              "    Code nvarchar(20) COLLATE Latin1_General_CS_AS UNIQUE,\n"
                              "    Contact dbo.Phone,\n"
                              "    Twice AS Qty * 2,\n"
                              "    Location sales.Point,\n"
                              "    INDEX IX_OrderLines_Qty (Qty DESC, LineId))\nGO\n",
                              err))
        << err;
    TDBStructure script;
    std::vector<std::string> errors;
    ASSERT_TRUE(test::LoadScript(file, script, &errors)) << Joined(errors);
    for (const bool catalogMaster : {true, false}) {
        const std::vector<std::string> diff =
            catalogMaster ? test::Differences(r.Structure, script) : test::Differences(script, r.Structure);
        for (const auto& d : diff)
            EXPECT_EQ(d.find("TYPE SALES.ORDERLINES"), std::string::npos) << (catalogMaster ? "catalog" : "script")
                                                                          << " as master:\n" << d;
    }
}
