// The corpus oracle: every real-world script under the corpus' samples/ and
// proclibs/ is read, its creation script (what `quarvex extract` writes) is
// read back, comparing the two must give an empty update script both ways,
// and an independent scan (tools/objects-kept, python) must find every
// object the script creates in the extract.
//
// The files of an SSDT project (one object a file; MANIFEST.tsv describes
// them as "SSDT project object file") are read together, as a user passes a
// project folder: one source of all its .sql files in path order, listed by
// the project folder ("samples/wwi-ssdt/"). Read alone, a file whose foreign
// key names a table of a sibling file is rightly refused.
//
// Scripts that fail today are listed in corpus-known-failures.txt next to
// this file, one "path<TAB>reason" a line: the test fails only for a script
// that fails and is not listed, and it names the listed ones that now pass
// so the list can shrink. QVR_UPDATE_KNOWN_FAILURES=1 rewrites the list
// from a full run (review it with git diff).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compare/qvrCompareSources.h"
#include "framework/qvrClasses.h"
#include "framework/qvrText.h"
#include "model/qvrDBStructure.h"
#include "support/TempDir.h"

using namespace qvr;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under the sanitizers every file costs many times more: a fixed sample.
constexpr size_t kSanitizedStride = 8;

fs::path SharedDir()
{
    if (const char* env = std::getenv("QVR_SHARED_DIR"); env && *env)
        return env;
    return QVR_SHARED_DIR;
}

// A message reduced to its kind, so that like failures group under one
// reason: quoted parts and numbers are blanked, the length is bounded.
std::string Category(const std::string& Text)
{
    std::string out;
    char quote = 0;
    for (char c : Text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += "...";
        } else if (c == '\r' || c == '\n' || c == '\t') {
            out += ' ';
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (out.empty() || out.back() != 'N')
                out += 'N';
        } else {
            out += c;
        }
    }
    // Names (upper-cased, with dots, underscores or template brackets) become X.
    std::stringstream words(out);
    std::string word, named;
    while (words >> word) {
        const bool name = word.find_first_of("_.,") != std::string::npos ||
                          (word.size() > 2 && ((word[0] == '<' && std::isalpha(static_cast<unsigned char>(word[1]))) ||
                                                  (word.back() == '>' && std::isalpha(static_cast<unsigned char>(word[word.size() - 2])))));
        if (name && !named.empty() && named.back() == 'X')
            continue;
        named += (named.empty() ? "" : " ") + (name ? std::string("X") : word);
        if (named.size() >= 17 && named.compare(named.size() - 17, 17, " does not define:") == 0)
            break;  // what follows is the name it does not define
    }
    out = named;
    if (out.size() > 70)
        out = out.substr(0, 70);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string FirstDifferenceKind(const TCompareResult& R)
{
    std::set<std::string> kinds;
    for (const TComparedObject* o : R.Differences())
        kinds.insert(o->KindName);
    std::string out;
    for (const auto& k : kinds)
        out += (out.empty() ? "" : ", ") + k;
    return out.empty() ? "statements only" : out;
}

// One script's way through the checks; an empty Reasons list is a pass.
struct TOutcome {
    std::string Path;                // relative to the corpus folder; a project: its folder with a final "/"
    std::vector<std::string> Files;  // the script files read as one source, relative to the corpus folder
    bool Read = false, Extracted = false, ReadBack = false, Empty = false, Kept = false;
    std::string Extract;  // the written creation script
    std::vector<std::string> Reasons;
};

void CheckScript(const std::vector<std::string>& Files, const fs::path& Extract, TOutcome& Out)
{
    const TCompareSource script = TCompareSource::Scripts(Files);
    TDBStructure original;
    TSideReport report;
    report.Label = "source";
    if (!ReadSource(script, original, {}, report) || !report.Errors.empty()) {
        Out.Reasons.push_back("parse error: " +
                              Category(report.Errors.empty() ? "unreadable" : report.Errors.front().Text));
        return;
    }
    Out.Read = true;
    TStringList lines;
    original.GetObjs()->GetScript(lines);
    std::string err;
    if (!WriteTextFile(Extract.string(), JoinLines(lines) + "\r\n", err)) {
        Out.Reasons.push_back("extract not written: " + err);
        return;
    }
    Out.Extracted = true;
    Out.Extract = Extract.string();
    const TCompareSource extract = TCompareSource::Scripts({Extract.string()});
    TCompareResult forth = CompareSources(script, extract, {});
    if (forth.TargetReport.Failed()) {
        Out.Reasons.push_back("extract does not read back: " + Category(forth.TargetReport.FirstError()));
        return;
    }
    Out.ReadBack = true;
    TCompareResult back = CompareSources(extract, script, {});
    const bool forthEmpty = forth.Compared && forth.DifferenceCount() == 0;
    const bool backEmpty = back.Compared && !back.ReadFailed() && back.DifferenceCount() == 0;
    Out.Empty = forthEmpty && backEmpty;
    if (!forthEmpty)
        Out.Reasons.push_back("round trip differs: " + FirstDifferenceKind(forth));
    else if (!backEmpty)
        Out.Reasons.push_back("round trip differs backwards: " + FirstDifferenceKind(back));
}

// Runs tools/objects-kept over every (script, extract) pair in one python
// process: one line "exit<TAB>report" per pair, in order. False when it
// could not run at all.
bool RunObjectsKept(const fs::path& Tool, const fs::path& Dir, std::vector<TOutcome*>& Pairs)
{
    const fs::path driver = Dir / "kept.py", input = Dir / "pairs.txt", output = Dir / "kept.txt";
    {
        std::ofstream d(driver);
        d << "import sys, io, contextlib\n"
             "tool = sys.argv[1]\n"
             "source = open(tool).read()\n"
             "code = compile(source, tool, 'exec')\n"
             "library = compile(source.replace('\\nmain()', '\\n'), tool, 'exec')\n"
             "out = open(sys.argv[3], 'w')\n"
             "for line in open(sys.argv[2]):\n"
             "    script, extract = line.rstrip('\\n').split('\\t')\n"
             "    sys.argv = [tool, script, extract]\n"
             "    buf = io.StringIO()\n"
             "    rc = 0\n"
             "    with contextlib.redirect_stdout(buf):\n"
             "        try:\n"
             "            exec(code, {'__name__': '__main__'})\n"
             "        except SystemExit as e:\n"
             "            rc = e.code or 0\n"
             "        except Exception as e:\n"
             "            rc = 2; print('scan failed: %s' % e)\n"
             "    kinds = []\n"
             "    if rc == 1:\n"
             "        # its report names only the first few: every kind lost, from the same scan\n"
             "        ns = {'__name__': 'scan'}\n"
             "        try:\n"
             "            exec(library, ns)\n"
             "            w, g = ns['scan'](script), ns['scan'](extract)\n"
             "            kinds = [k.lower() for k in ns['KINDS']\n"
             "                     if {n for n in w.get(k, ()) if n not in ('DBO', 'SYS', 'GUEST')} - g.get(k, set())]\n"
             "            if len(g.get('DESCRIPTION', ())) < len(w.get('DESCRIPTION', ())):\n"
             "                kinds.append('descriptions')\n"
             "        except Exception:\n"
             "            pass\n"
             "    out.write('%d\\t%s\\t%s\\n' % (rc, ' '.join(kinds), ' '.join(buf.getvalue().split())))\n";
        // A source of several files is scanned as one script: its files'
        // texts (UTF-8, byte-order marks dropped) joined by GO lines.
        std::ofstream p(input);
        for (size_t n = 0; n < Pairs.size(); ++n) {
            const TOutcome* o = Pairs[n];
            std::string script = (SharedDir() / "corpus" / o->Files.front()).string();
            if (o->Files.size() > 1) {
                script = (Dir / ("source" + std::to_string(n) + ".sql")).string();
                std::ofstream joined(script, std::ios::binary);
                for (const auto& f : o->Files) {
                    std::ifstream in(SharedDir() / "corpus" / f, std::ios::binary);
                    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
                        text.erase(0, 3);
                    joined << text << "\nGO\n";
                }
            }
            p << script << '\t' << o->Extract << '\n';
        }
    }
    const std::string cmd = "python3 '" + driver.string() + "' '" + Tool.string() + "' '" + input.string() + "' '" +
                            output.string() + "'";
    if (std::system(cmd.c_str()) != 0)
        return false;
    std::ifstream in(output);
    std::string line;
    for (TOutcome* o : Pairs) {
        // "exit<TAB>kinds lost<TAB>kept 3/5; missing: type A, ..."
        if (!std::getline(in, line))
            return false;
        const size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
        o->Kept = line.substr(0, tab) == "0";
        std::vector<std::string> kinds;
        std::stringstream words(line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1));
        for (std::string k; words >> k;)
            kinds.push_back(k);
        const std::string text = tab2 == std::string::npos ? "" : line.substr(tab2 + 1);
        if (o->Kept)
            continue;
        std::string reason = "objects lost:";
        for (const auto& k : kinds)
            reason += " " + k;
        if (kinds.empty())
            reason += " " + Category(text);
        o->Reasons.push_back(reason);
    }
    return true;
}

// The SSDT project folder (its first two path parts, with a final "/") of
// each file that MANIFEST.tsv describes as an SSDT project object file.
std::map<std::string, std::string> SsdtProjects(const fs::path& Corpus)
{
    std::map<std::string, std::string> out;
    std::ifstream in(Corpus / "MANIFEST.tsv");
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find("SSDT project object file") == std::string::npos)
            continue;
        const std::string file = line.substr(0, tab);
        const size_t first = file.find('/'), second = first == std::string::npos ? first : file.find('/', first + 1);
        if (second != std::string::npos)
            out[file] = file.substr(0, second + 1);
    }
    return out;
}

std::map<std::string, std::string> ReadKnownFailures(const fs::path& File)
{
    std::map<std::string, std::string> out;
    std::ifstream in(File);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        out[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return out;
}

std::string JoinReasons(const std::vector<std::string>& Reasons)
{
    std::string out;
    for (const auto& r : Reasons)
        out += (out.empty() ? "" : "; ") + r;
    return out;
}

}  // namespace

TEST(CorpusOracle, EveryScriptExtractsReadsBackAndKeepsItsObjects)
{
    const fs::path corpus = SharedDir() / "corpus";
    if (!fs::is_directory(corpus / "samples") && !fs::is_directory(corpus / "proclibs"))
        GTEST_SKIP() << "corpus not found at " << corpus;
    std::vector<std::string> files;
    for (const char* top : {"samples", "proclibs"}) {
        if (!fs::is_directory(corpus / top))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(corpus / top)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (e.is_regular_file() && ext == ".sql")
                files.push_back(fs::relative(e.path(), corpus).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    // one source per file, or per SSDT project (in the place of its first file)
    std::vector<std::pair<std::string, std::vector<std::string>>> sources;
    {
        const std::map<std::string, std::string> projects = SsdtProjects(corpus);
        std::map<std::string, size_t> projectAt;
        for (const auto& f : files) {
            auto it = projects.find(f);
            if (it == projects.end()) {
                sources.push_back({f, {f}});
                continue;
            }
            auto [at, added] = projectAt.emplace(it->second, sources.size());
            if (added)
                sources.push_back({it->second, {}});
            sources[at->second].second.push_back(f);
        }
    }
    const bool all = !kSanitized || std::getenv("QVR_CORPUS_ALL") != nullptr;
    if (!all) {
        std::vector<std::pair<std::string, std::vector<std::string>>> sample;
        for (size_t i = 0; i < sources.size(); i += kSanitizedStride)
            sample.push_back(sources[i]);
        std::printf("sanitized build: checking every %zuth of %zu sources (QVR_CORPUS_ALL=1 checks all)\n",
                    kSanitizedStride, sources.size());
        sources.swap(sample);
    }

    const qvr::test::TempDir tmp("oracle");
    std::vector<TOutcome> outcomes(sources.size());
    std::vector<TOutcome*> extracted;
    for (size_t i = 0; i < sources.size(); ++i) {
        outcomes[i].Path = sources[i].first;
        outcomes[i].Files = sources[i].second;
        std::vector<std::string> paths;
        for (const auto& f : sources[i].second)
            paths.push_back((corpus / f).string());
        CheckScript(paths, tmp.Path / ("extract" + std::to_string(i) + ".sql"), outcomes[i]);
        if (outcomes[i].Extracted)
            extracted.push_back(&outcomes[i]);
    }

    const fs::path tool = SharedDir() / "tools" / "objects-kept";
    bool scanned = false;
    if (!fs::exists(tool))
        std::printf("objects-kept not found at %s: the scan of kept objects is skipped\n", tool.c_str());
    else if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        std::printf("python3 not found: the scan of kept objects is skipped\n");
    else if (!(scanned = RunObjectsKept(tool, tmp.Path, extracted)))
        ADD_FAILURE() << "objects-kept did not run";

    const fs::path listFile = fs::path(QVR_SOURCE_DIR) / "tests" / "integration" / "corpus-known-failures.txt";
    const std::map<std::string, std::string> known = ReadKnownFailures(listFile);
    int read = 0, readBack = 0, empty = 0, kept = 0, listedFailing = 0;
    std::vector<std::string> nowPassing;
    std::map<std::string, int> byReason;
    for (const TOutcome& o : outcomes) {
        read += o.Read;
        readBack += o.ReadBack;
        empty += o.Empty;
        kept += o.Kept;
        for (const auto& r : o.Reasons)
            ++byReason[r.substr(0, r.find(':'))];
        const bool listed = known.count(o.Path) != 0;
        if (!o.Reasons.empty()) {
            listedFailing += listed;
            EXPECT_TRUE(listed) << o.Path << ": " << JoinReasons(o.Reasons)
                                << " (a regression, or a new script: fix it or list it in " << listFile.filename()
                                << ")";
        } else if (listed && (scanned || o.Empty)) {
            // Without the scan a pass is only a partial pass.
            if (scanned)
                nowPassing.push_back(o.Path);
        }
    }
    std::printf("%zu sources: %d read, %d extracts read back, %d compare empty both ways, %d keep every object%s\n",
                outcomes.size(), read, readBack, empty, kept, scanned ? "" : " (not scanned)");
    std::printf("%d listed scripts still fail;", listedFailing);
    for (const auto& [reason, count] : byReason)
        std::printf(" %s %d;", reason.c_str(), count);
    std::printf("\n");
    for (const auto& p : nowPassing)
        std::printf("now passes, remove it from %s: %s\n", listFile.filename().c_str(), p.c_str());

    if (std::getenv("QVR_UPDATE_KNOWN_FAILURES")) {
        ASSERT_TRUE(all && scanned) << "the list is rewritten only from a full run with the scan";
        std::ofstream out(listFile);
        out << "# Corpus scripts that fail the corpus oracle today (tests/integration/test_corpus_oracle.cpp),\n"
               "# one \"path<TAB>reason\" a line; rewritten by QVR_UPDATE_KNOWN_FAILURES=1.\n";
        for (const TOutcome& o : outcomes)
            if (!o.Reasons.empty())
                out << o.Path << '\t' << JoinReasons(o.Reasons) << '\n';
    }
}
