// Comparison cases kept as SQL: every folder of tests/compare/cases holds a
// master.sql, a target.sql, the exact update script expected.sql and
// optionally an options file (see cases/README.md). Each case is read with
// the script reader, compared, and checked three ways: the script is the
// expected one, comparing it again gives the same script, and the master
// compared with itself gives no difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compare/qvrCompareSources.h"
#include "support/UnifiedDiff.h"

namespace qvr::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCasesDir = fs::path(QVR_SOURCE_DIR) / "tests" / "compare" / "cases";

std::vector<std::string> CaseNames()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kCasesDir, ec))
        if (e.is_directory() && fs::exists(e.path() / "master.sql"))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const fs::path& File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The script as stored: LF line breaks (the comparer writes CR LF).
std::string Normalized(const std::string& Text)
{
    std::string out;
    for (char c : Text)
        if (c != '\r')
            out += c;
    return out;
}

// The options file: one option per line, spelled as on the command line;
// '#' starts a comment.
bool ReadCaseOptions(const fs::path& File, TCompareSourcesOptions& O, std::string& Error)
{
    std::istringstream lines(ReadText(File));
    std::string line;
    while (std::getline(lines, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string w, v;
        if (!(words >> w))
            continue;
        if (w == "--update-column-position")
            O.UpdateColumnPosition = true;
        else if (w == "--case-sensitive")
            O.Schema.CaseSensitive = true;
        else if (w == "--ignore-filegroup")
            O.Schema.IgnoreFileGroup = true;
        else if (w == "--keep-system-names")
            O.Schema.IgnoreSysName = false;
        else if ((w == "--include" || w == "--exclude") && words >> v)
            (w == "--include" ? O.Schema.Include : O.Schema.Exclude).push_back(v);
        else if (w == "--sql-version" && words >> v) {
            const std::pair<const char*, TMSSQLServerVersionType> years[] = {
                {"2000", st_MSSQL2000}, {"2005", st_MSSQL2005}, {"2008", st_MSSQL2008}, {"2012", st_MSSQL2012},
                {"2014", st_MSSQL2014}, {"2016", st_MSSQL2016}, {"2017", st_MSSQL2017}, {"2019", st_MSSQL2019},
                {"2022", st_MSSQL2022}};
            bool found = false;
            for (const auto& [y, ver] : years)
                if (v == y) {
                    O.Schema.Version = ver;
                    found = true;
                }
            if (!found) {
                Error = "unknown --sql-version " + v;
                return false;
            }
        } else {
            Error = "unknown option '" + line + "'";
            return false;
        }
    }
    return true;
}

std::string ReadErrors(const TCompareResult& R)
{
    std::string s;
    for (const TSideReport* rep : {&R.MasterReport, &R.TargetReport})
        for (const auto& e : rep->Errors)
            s += e.Format(rep->Label) + "\n";
    for (const auto& e : R.CompareErrors)
        s += "compare: " + e + "\n";
    return s;
}

class CompareCase : public ::testing::TestWithParam<std::string> {};

TEST_P(CompareCase, GivesTheExpectedScript)
{
    const fs::path dir = kCasesDir / GetParam();
    TCompareSourcesOptions options;
    std::string error;
    if (fs::exists(dir / "options")) {
        ASSERT_TRUE(ReadCaseOptions(dir / "options", options, error)) << error;
    }
    const auto master = TCompareSource::Scripts({(dir / "master.sql").string()});
    const auto target = TCompareSource::Scripts({(dir / "target.sql").string()});

    TCompareResult r = CompareSources(master, target, options);
    ASSERT_FALSE(r.ReadFailed()) << ReadErrors(r);
    ASSERT_TRUE(r.Compared && !r.Incomplete) << ReadErrors(r);
    const std::string actual = Normalized(r.ScriptText());

    const fs::path expectedFile = dir / "expected.sql";
    if (std::getenv("QVR_UPDATE_CASES")) {
        std::ofstream(expectedFile, std::ios::binary | std::ios::trunc) << actual;
        std::cout << "wrote " << expectedFile.string() << "\n";
    } else {
        ASSERT_TRUE(fs::exists(expectedFile)) << expectedFile << " is missing; QVR_UPDATE_CASES=1 writes it";
        const std::string expected = Normalized(ReadText(expectedFile));
        EXPECT_TRUE(expected == actual) << UnifiedDiff(expected, actual, "expected.sql", "actual");
    }

    TCompareResult again = CompareSources(master, target, options);
    EXPECT_TRUE(actual == Normalized(again.ScriptText()))
        << "a second run gave another script:\n"
        << UnifiedDiff(actual, Normalized(again.ScriptText()), "first run", "second run");

    TCompareResult same = CompareSources(master, master, options);
    EXPECT_EQ(same.DifferenceCount(), 0) << "master compared with itself:\n" << same.ScriptText();
    EXPECT_TRUE(same.Differences().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareCase, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) {
                             std::string n;
                             for (char c : info.param)
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

}  // namespace
}  // namespace qvr::test
