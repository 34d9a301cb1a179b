// End-to-end costs on the path a user takes, on scripts written by
// ../shared/bench/gen_ddl.py (tables with a key, a foreign key, a check,
// defaults and an index each):
//   BM_ExtractScript   the script extractor: read + decode + parse + link,
//                      and the structure freed again;
//   BM_WriteScript     the creation script of a structure read from a
//                      generated script (what extract writes), entry by
//                      entry into one buffer; reading is not timed;
//   BM_CompareScripts  compare + render of two structures read from a
//                      generated script and its --variant (reading them is
//                      reported, not timed; the peak memory is that of both
//                      structures and the script).
// Each runs at two sizes and prints MB/s, objects/s, peak RSS over input bytes and the
// time ratio between the sizes.
//
//   build/bench/bench_e2e [--tables=10000]
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLScriptExtract.h"

namespace {

using namespace qvr;
namespace fs = std::filesystem;

int BaseTables = 10000;
std::string Folder;  // made by mkdtemp, removed at the end

struct TFigures {
    double Seconds = 0;
    double Bytes = 0;
    double Objects = 0;
    double PeakOverInput = 0;
};
std::map<int, TFigures> Extract, Write, Compare;

long StatusKB(const char* Field)
{
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t n = std::strlen(Field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, Field, n) == 0) kb = std::atol(line + n);
        std::fclose(f);
    }
    return kb;
}

// Starts a new peak-memory period (Linux: "5" in clear_refs resets the peak).
void ResetPeakRss()
{
    malloc_trim(0);  // what earlier runs freed goes back first
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

long CurrentRssKB() { return StatusKB("VmRSS:"); }
long PeakRssKB() { return StatusKB("VmHWM:"); }

// The generated script of Tables tables (the variant when Variant), written once.
std::string Script(int Tables, bool Variant)
{
    const std::string file = Folder + "/t" + std::to_string(Tables) + (Variant ? "v" : "") + ".sql";
    if (fs::exists(file)) return file;
    const std::string cmd = "python3 '" QVR_SHARED_DIR "/bench/gen_ddl.py' " + std::to_string(Tables) + " 1" +
                            (Variant ? " --variant" : "") + " > '" + file + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return file;
}

double FileBytes(const std::string& File) { return static_cast<double>(fs::file_size(File)); }

int CountObjects(const TObjs& Objs)
{
    int n = 0;
    for (const TObjList* l : {&Objs.TblList, &Objs.IdxList, &Objs.CtrList, &Objs.ViwList, &Objs.PrcList,
                              &Objs.TrgList, &Objs.DmnList, &Objs.GntList, &Objs.RolList, &Objs.SchList})
        n += l->Count();
    for (const TDbObj* t : Objs.TblList) n += static_cast<const TTblData*>(t)->Fields.Count();
    return n;
}

bool Load(const std::string& File, TDBStructure& S, std::string& Error)
{
    S.GetObjs()->MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
    TMSSQLScriptExtract ex;
    ex.ShowFullLog = false;
    ex.SetOnErrorMessage([&](TObject*, const std::string& t) {
        if (Error.empty()) Error = t;
    });
    ex.SetDBStructure(&S);
    ex.SetScriptFileName(File);
    const bool ok = ex.ExtractDatabase();
    ex.SetDBStructure(nullptr);
    if (!ok && Error.empty()) Error = "the script could not be read";
    return ok;
}

void BM_ExtractScript(benchmark::State& State)
{
    const int tables = static_cast<int>(State.range(0));
    const std::string file = Script(tables, false);
    if (file.empty()) {
        State.SkipWithError("python3 or ../shared/bench/gen_ddl.py is missing");
        return;
    }
    TFigures f;
    f.Bytes = FileBytes(file);
    f.Seconds = 1e30;
    ResetPeakRss();
    const long before = CurrentRssKB();
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        auto s = std::make_unique<TDBStructure>();
        std::string err;
        if (!Load(file, *s, err)) State.SkipWithError(err.c_str());
        f.Objects = CountObjects(*s->GetObjs());
        s.reset();
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.Seconds = std::min(f.Seconds, sec);
        State.SetIterationTime(sec);
    }
    f.PeakOverInput = static_cast<double>(PeakRssKB() - before) * 1024.0 / f.Bytes;
    Extract[tables] = f;
    State.SetBytesProcessed(static_cast<std::int64_t>(f.Bytes) * State.iterations());
    State.counters["MB/s"] = f.Bytes / (1024.0 * 1024.0) / f.Seconds;
    State.counters["objects/s"] = f.Objects / f.Seconds;
    State.counters["peak_over_input"] = f.PeakOverInput;
}

void BM_WriteScript(benchmark::State& State)
{
    const int tables = static_cast<int>(State.range(0));
    const std::string file = Script(tables, false);
    if (file.empty()) {
        State.SkipWithError("python3 or ../shared/bench/gen_ddl.py is missing");
        return;
    }
    TDBStructure s;
    std::string err;
    if (!Load(file, s, err)) {
        State.SkipWithError(err.c_str());
        return;
    }
    TFigures f;
    f.Objects = CountObjects(*s.GetObjs());
    f.Seconds = 1e30;
    std::string out;
    for (auto _ : State) {
        out.clear();
        const auto t0 = std::chrono::steady_clock::now();
        s.GetObjs()->StreamScriptText([&out](std::string_view Text) {
            out += Text;
            return true;
        });
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.Seconds = std::min(f.Seconds, sec);
        State.SetIterationTime(sec);
    }
    // MB/s of the script written
    f.Bytes = static_cast<double>(out.size());
    Write[tables] = f;
    State.counters["MB/s"] = f.Bytes / (1024.0 * 1024.0) / f.Seconds;
    State.counters["objects/s"] = f.Objects / f.Seconds;
    State.counters["script_bytes"] = f.Bytes;
}

void BM_CompareScripts(benchmark::State& State)
{
    const int tables = static_cast<int>(State.range(0));
    const std::string mf = Script(tables, false), tf = Script(tables, true);
    if (mf.empty() || tf.empty()) {
        State.SkipWithError("python3 or ../shared/bench/gen_ddl.py is missing");
        return;
    }
    TFigures f;
    f.Bytes = FileBytes(mf) + FileBytes(tf);
    f.Seconds = 1e30;
    ResetPeakRss();
    const long before = CurrentRssKB();
    double loadSeconds = 0;
    std::size_t scriptBytes = 0;
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        TDBStructure master, target;
        std::string err;
        // The variant drops tables the next table's foreign key still
        // references: its unresolved references are expected.
        std::string targetErr;
        if (!Load(mf, master, err)) {
            State.SkipWithError(err.c_str());
            break;
        }
        Load(tf, target, targetErr);
        f.Objects = CountObjects(*master.GetObjs()) + CountObjects(*target.GetObjs());
        const auto t1 = std::chrono::steady_clock::now();
        loadSeconds = std::chrono::duration<double>(t1 - t0).count();
        TSQLExec exec;
        exec.ServerKind = skMSSQL;
        TQuarvex q;
        q.SetSQLExec(&exec);
        q.SetDBStructureMaster(&master);
        q.SetDBStructureTarget(&target);
        q.CompareDatabases();
        const std::string script = exec.GetScriptText();
        scriptBytes = script.size();
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        f.Seconds = std::min(f.Seconds, sec);
        State.SetIterationTime(sec);
    }
    f.PeakOverInput = static_cast<double>(PeakRssKB() - before) * 1024.0 / f.Bytes;
    Compare[tables] = f;
    State.counters["MB/s"] = f.Bytes / (1024.0 * 1024.0) / f.Seconds;
    State.counters["objects/s"] = f.Objects / f.Seconds;
    State.counters["peak_over_input"] = f.PeakOverInput;
    State.counters["read_s"] = loadSeconds;
    State.counters["script_bytes"] = static_cast<double>(scriptBytes);
}

void Summary(const char* What, std::map<int, TFigures>& Figures)
{
    const int a = BaseTables, b = 2 * BaseTables;
    if (!Figures.count(a) || !Figures.count(b)) return;
    for (int n : {a, b}) {
        const TFigures& f = Figures[n];
        std::printf("%s %d tables: %.3f s, %.1f MB/s, %.0f objects/s", What, n, f.Seconds,
                    f.Bytes / (1024.0 * 1024.0) / f.Seconds, f.Objects / f.Seconds);
        if (f.PeakOverInput > 0)
            std::printf(", peak RSS %.1fx the input", f.PeakOverInput);
        std::printf("\n");
    }
    std::printf("%s: %d tables took %.2f times as long as %d\n", What, b, Figures[b].Seconds / Figures[a].Seconds, a);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tables=", 9) == 0) BaseTables = std::atoi(argv[i] + 9);
    char tmpl[] = "/tmp/qvr_bench_e2e_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    Folder = tmpl;
    using TBench = void (*)(benchmark::State&);
    for (auto [name, fn] : {std::pair<const char*, TBench>{"BM_ExtractScript", BM_ExtractScript},
                            std::pair<const char*, TBench>{"BM_WriteScript", BM_WriteScript},
                            std::pair<const char*, TBench>{"BM_CompareScripts", BM_CompareScripts}})
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(BaseTables)
            ->Arg(2 * BaseTables)
            ->Iterations(fn == BM_WriteScript ? 5 : 2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary("extract (read + parse + link + free)", Extract);
    Summary("creation script (MB/s of the script)", Write);
    Summary("compare + render", Compare);
    std::error_code ec;
    fs::remove_all(Folder, ec);
    return 0;
}
