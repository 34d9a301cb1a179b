// Oracle over the corpus: every sample and procedure-library script that
// reads without errors is extracted, the extract is read back and compared
// with the script both ways (both empty), and an independent scan of both
// texts (tools/objects-kept, when python3 is there) finds every object the
// script creates in the extract.
//
// It reads the whole corpus and runs the scan once per script (minutes), so
// it is not part of the normal run: run it with
//   test_integration --gtest_also_run_disabled_tests --gtest_filter='CorpusOracle*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrDBStructure.h"
#include "support/TempDir.h"

using namespace qvr;
namespace fs = std::filesystem;

namespace {

bool ReadSide(const std::string& File, TDBStructure& S)
{
    cli::TSchemaOptions options;
    cli::TProgressBar progress(false);
    std::vector<std::string> errors;
    return cli::LoadScriptSide({File}, S, options, "side", progress, true, errors);
}

std::size_t UpdateStatements(TDBStructure& Master, TDBStructure& Target, std::string& First)
{
    TSQLExec exec;
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    q.OnErrorMessage = [](TObject*, const std::string&) {};
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&Master);
    q.SetDBStructureTarget(&Target);
    q.CompareDatabases();
    std::size_t n = 0;
    for (int i = 0; i < exec.StatementCount(); ++i) {
        const TStatement* st = exec.GetStatement(i);
        if (st->Kind == stkComment || st->Kind == stkConnect) continue;
        if (n++ == 0) First = st->Text();
    }
    return n;
}

}  // namespace

TEST(CorpusOracle, DISABLED_ExtractKeepsEveryObjectAndComparesEmptyBothWays)
{
    const fs::path root = fs::path(QVR_SHARED_DIR) / "corpus";
    if (!fs::is_directory(root / "samples")) GTEST_SKIP() << "corpus not found at " << root;
    const fs::path tool = fs::path(QVR_SHARED_DIR) / "tools" / "objects-kept";
    const bool scan = fs::exists(tool) && std::system("python3 -c 1 >/dev/null 2>&1") == 0;
    std::vector<fs::path> files;
    for (const char* dir : {"samples", "proclibs"})
        for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
            // management-studio templates hold <name, type, default> placeholders, not a schema
            if (e.path().parent_path().filename() == "ssms-templates") continue;
            if (e.is_regular_file() && (e.path().extension() == ".sql" || e.path().extension() == ".SQL"))
                files.push_back(e.path());
        }
    std::sort(files.begin(), files.end());
    const qvr::test::TempDir tmpDir("oracle");
    const fs::path out = tmpDir.Path / "extract.sql";
    int checked = 0, refused = 0;
    for (const auto& f : files) {
        const std::string rel = fs::relative(f, root).string();
        TDBStructure script;
        if (!ReadSide(f.string(), script)) {
            ++refused;  // refused with its errors: the reader tests' business
            continue;
        }
        TStringList lines;
        script.GetObjs()->GetScript(lines);
        std::string err;
        ASSERT_TRUE(WriteTextFile(out.string(), JoinLines(lines) + "\r\n", err)) << err;
        TDBStructure extract;
        EXPECT_TRUE(ReadSide(out.string(), extract)) << rel << ": the extract does not read back";
        std::string first;
        EXPECT_EQ(UpdateStatements(script, extract, first), 0u) << rel << " -> extract, first: " << first;
        EXPECT_EQ(UpdateStatements(extract, script, first), 0u) << "extract -> " << rel << ", first: " << first;
        if (scan) {
            const std::string cmd = "python3 '" + tool.string() + "' '" + f.string() + "' '" + out.string() +
                                    "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << rel << ": the extract loses objects (" << tool << ")";
        }
        ++checked;
    }
    std::printf("%d scripts checked, %d refused for their input errors%s\n", checked, refused,
                scan ? "" : " (no python3: objects not scanned)");
}
