// Reads every script of the shared corpus: no crash, no hang, every error
// carries file, line and column, and the table, constraint and index
// statements of the sample databases read without error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "ParseTestUtil.h"

using namespace qvr;
namespace fs = std::filesystem;

TEST(Corpus, EveryScriptParses)
{
    const fs::path root = fs::path(QVR_SHARED_DIR) / "corpus";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    int totalStatements = 0, totalErrors = 0;
    for (const fs::path& f : files) {
        TObjs objs;
        objs.MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
        TMSSQLParser p;
        p.OnErrorMessage = [](TObject*, const std::string&) {};
        p.ScriptName = f.string();
        p.ParseFile(f.string(), &objs);
        const TMsgManager& m = *p.Messages;
        const std::string rel = fs::relative(f, root).string();
        std::cout << rel << ": " << p.StatementCount << " statements, " << m.Count() << " errors";
        if (m.Count() > 0) std::cout << " (first " << m[0].Line << ":" << m[0].Column << " " << m[0].Text << ")";
        std::cout << "\n";
        for (int i = 0; i < m.Count(); ++i) {
            EXPECT_EQ(m[i].SourceName, f.string());
            EXPECT_GE(m[i].Line, 1) << rel << ": " << m[i].Text;
            EXPECT_GE(m[i].Column, 1) << rel << ": " << m[i].Text;
        }
        const bool sample = rel.rfind("samples/", 0) == 0 && rel.find("ssms-templates") == std::string::npos;
        if (sample) {
            EXPECT_EQ(p.TableStatementErrors, 0) << rel;
        }
        totalStatements += p.StatementCount;
        totalErrors += m.Count();
    }
    std::cout << files.size() << " files, " << totalStatements << " statements, " << totalErrors << " errors\n";
}
