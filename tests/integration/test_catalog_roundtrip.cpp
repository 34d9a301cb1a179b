// A database and its own creation script compare clean: each recorded
// catalog is extracted, written as a creation script, read back by the
// script reader, and compared with the extraction in both directions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../extract/ExtractFixture.h"
#include "RoundTrip.h"
#include "framework/qvrText.h"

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

struct TempDir {
    fs::path Path;
    TempDir()
    {
        std::string t = (fs::path(::testing::TempDir()) / "qvr_catalog_rt_XXXXXX").string();
        if (::mkdtemp(t.data()))
            Path = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& e : v)
        s += e + "\n----\n";
    return s;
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
    TempDir tmp;
    ASSERT_FALSE(tmp.Path.empty());
    const std::string file = (tmp.Path / "created.sql").string();
    std::string err;
    ASSERT_TRUE(WriteTextFile(file, script, err)) << err;

    TDBStructure again;
    std::vector<std::string> errors;
    EXPECT_TRUE(test::LoadScript(file, again, &errors, f.Version)) << Joined(errors) << script;
    const std::vector<std::string> forth = test::Differences(r.Structure, again);
    EXPECT_TRUE(forth.empty()) << "catalog as master, " << forth.size() << " statements:\n" << Joined(forth)
                               << "\nscript:\n" << script;
    const std::vector<std::string> back = test::Differences(again, r.Structure);
    for (TObjs* o : {r.Structure.GetObjs(), again.GetObjs()}) {
        for (TDbObj* x : o->TrgList) std::printf("TRG key=[%s] schema=[%s] table=[%s] cmp=[%s]\n", x->GetKey().c_str(), x->Schema.c_str(), static_cast<TTrgData*>(x)->TableName.c_str(), x->CompareText.c_str());
        for (TDbObj* x : o->ViwList) std::printf("VIW key=[%s] cmp=[%s]\n", x->GetKey().c_str(), x->CompareText.c_str());
    }
    EXPECT_TRUE(back.empty()) << "script as master, " << back.size() << " statements:\n" << Joined(back);
}

INSTANTIATE_TEST_SUITE_P(Families, CatalogRoundTrip, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.Name); });
