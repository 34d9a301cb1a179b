// Round trip over the corpus: every sample schema that reads without errors
// is written as a creation script, that script is read back, and comparing
// the two must give an empty update script. A difference means a creation
// text loses or changes something, or the parser reads it back differently.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RoundTrip.h"
#include "support/TempDir.h"

using namespace qvr;
namespace fs = std::filesystem;

namespace {

bool Load(const std::string& File, TDBStructure& S) { return qvr::test::LoadScript(File, S); }
using qvr::test::Differences;

}  // namespace

TEST(RoundTrip, CreationScriptsReadBackUnchanged)
{
    const fs::path root = fs::path(QVR_SHARED_DIR) / "corpus" / "samples";
    if (!fs::is_directory(root))
        GTEST_SKIP() << "corpus not found at " << root;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Management-studio templates hold <name, type, default> placeholders
        // instead of names: they are not scripts of a schema.
        if (e.path().parent_path().filename() == "ssms-templates")
            continue;
        if (e.is_regular_file() && (e.path().extension() == ".sql" || e.path().extension() == ".SQL"))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    // A folder of its own: several builds may run this test at the same time.
    const qvr::test::TempDir tmpDir("roundtrip");
    const fs::path tmp = tmpDir.Path / "again.sql";
    int checked = 0;
    for (const auto& f : files) {
        TDBStructure original;
        if (!Load(f.string(), original))
            continue;  // scripts with parse errors are the parser tests' business
        TStringList lines;
        original.GetObjs()->GetScript(lines);
        std::string err;
        ASSERT_TRUE(WriteTextFile(tmp.string(), JoinLines(lines) + "\r\n", err)) << err;
        TDBStructure again;
        EXPECT_TRUE(Load(tmp.string(), again)) << f << ": its creation script does not read back";
        std::vector<std::string> diff = Differences(original, again);
        EXPECT_TRUE(diff.empty()) << fs::relative(f, root) << ": " << diff.size() << " statements, first:\n"
                                  << (diff.empty() ? "" : diff.front());
        ++checked;
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    std::printf("%d sample scripts round-tripped\n", checked);
}
