// Round trip through the whole tool: the input is two scripts (master, then
// target, split at the first NUL byte). Both are read as the command line
// reads script files, compared, and the update script and the master's
// creation script are written. When both inputs read without errors, both
// written scripts must read back without errors: a clean input never gives
// output the tool itself cannot read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzScratch.h"
#include "compare/qvrCompareSources.h"
#include "exec/qvrMSSQLExec.h"
#include "model/qvrDBStructure.h"

namespace {

const std::string& WorkDir() { return qvr_fuzz::ScratchDir("qvr_fuzz_roundtrip"); }

std::string WriteFile(const char* Name, const std::string& Text)
{
    const std::string path = WorkDir() + "/" + Name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Text;
    return path;
}

[[noreturn]] void Fail(const char* What, const std::string& Script, const qvr::TSideReport* Report)
{
    std::fprintf(stderr, "round trip: %s\n", What);
    if (Report)
        for (const auto& e : Report->Errors) std::fprintf(stderr, "  %s\n", e.Format(Report->Label).c_str());
    std::fprintf(stderr, "---- written script:\n%s\n----\n", Script.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size > 4096) return 0;  // keeps runs quick; the parser target covers big inputs
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    const std::size_t cut = bytes.find('\0');
    const std::string master = WriteFile("master.sql", bytes.substr(0, cut));
    const std::string target = WriteFile("target.sql", cut == std::string::npos ? std::string() : bytes.substr(cut + 1));

    qvr::TCompareSourcesOptions options;
    qvr::TCompareResult r = qvr::CompareSources(qvr::TCompareSource::Scripts({master}),
                                                qvr::TCompareSource::Scripts({target}), options);
    if (r.ReadFailed() || !r.Compared || r.Incomplete || !r.CompareErrors.empty()) return 0;
    if (!r.MasterReport.Warnings.empty() || !r.TargetReport.Warnings.empty()) return 0;

    // The update script splits into statements without a syntax error.
    const std::string update = r.ScriptText();
    {
        qvr::TMSSQLExec exec;
        exec.OnErrorMessage = [](qvr::TObject*, const std::string&) {};
        exec.LoadScriptFromStrings(qvr::SplitLines(update));
        if (exec.Messages.HasErrors()) Fail("the update script does not read back", update, nullptr);
    }
    // The master's creation script reads back as a schema without errors.
    qvr::TStringList lines;
    r.Master->GetObjs()->GetScript(lines);
    const std::string creation = qvr::JoinLines(lines) + "\r\n";
    qvr::TDBStructure again;
    qvr::TSideReport report;
    report.Label = "creation script";
    qvr::ReadSource(qvr::TCompareSource::Scripts({WriteFile("creation.sql", creation)}), again, options.Schema,
                    report);
    if (report.Failed()) Fail("the creation script does not read back", creation, &report);
    return 0;
}
