// Every sample script of the corpus that parses, compared with itself, gives
// an update script without a single statement.
#include <gtest/gtest.h>

#include <filesystem>

#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLScriptExtract.h"

namespace qvr::test {
namespace {

namespace fs = std::filesystem;

bool Load(TDBStructure& S, const std::string& File)
{
    TMSSQLScriptExtract ex;
    ex.OnErrorMessage = [](TObject*, const std::string&) {};
    ex.SetDBStructure(&S);
    ex.SetScriptFileName(File);
    return ex.ExtractDatabase();
}

TEST(CompareCorpus, EverySampleComparedWithItselfGivesNoStatement)
{
    const fs::path root = fs::path(QVR_SHARED_DIR) / "corpus" / "samples";
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        GTEST_SKIP() << "corpus not found at " << root;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && (e.path().extension() == ".sql" || e.path().extension() == ".SQL"))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const auto& f : files) {
        TDBStructure master, target;
        if (!Load(master, f.string()) || !Load(target, f.string()))
            continue;  // a sample the parser does not read cleanly yet
        TSQLExec exec;
        exec.ServerKind = skMSSQL;
        TQuarvex q;
        std::vector<std::string> errors;
        q.OnErrorMessage = [&](TObject*, const std::string& s) { errors.push_back(s); };
        q.SetSQLExec(&exec);
        q.SetDBStructureMaster(&master);
        q.SetDBStructureTarget(&target);
        q.CompareDatabases();
        int statements = 0;
        for (int i = 0; i < exec.StatementCount(); ++i)
            if (exec.GetStatement(i)->Kind != stkComment && exec.GetStatement(i)->Kind != stkConnect &&
                exec.GetStatement(i)->Kind != stkSetOption)
                ++statements;
        EXPECT_EQ(statements, 0) << f << "\n" << exec.GetScriptText();
        EXPECT_TRUE(errors.empty()) << f << ": " << (errors.empty() ? "" : errors.front());
        EXPECT_FALSE(exec.Incomplete) << f;
        ++compared;
    }
    std::printf("compared %d of %zu samples with themselves\n", compared, files.size());
    if (compared == 0)
        GTEST_SKIP() << "no sample parses without errors yet";
}

}  // namespace
}  // namespace qvr::test
