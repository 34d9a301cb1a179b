// Parse + model throughput of the T-SQL script reader (reading, parsing,
// linking and freeing the model) on generated DDL scripts (tables with many column types, key, unique, foreign-key, check and
// default constraints, indexes). Prints MB/s, the peak resident memory and
// whether twice the input takes at most 2.2 times as long.
//
//   build-release/bench/bench_parse [--size_mb=50]
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace {

// Size of the smaller input in MB; main also runs twice this size. It must have its final value
// before the benchmarks are registered, because Arg stores the numbers at that moment.
std::size_t BaseMB = 50;
std::map<std::size_t, double> Seconds;  // size in MB -> best time of one parse
// Growth of resident memory during the parse divided by the size of the script, keyed like Seconds
// by input size in MB.
std::map<std::size_t, double> PeakOverInput;
std::map<std::size_t, double> NoModelSeconds;

// Returns one table with its constraints and index as batches ended by GO. From N = 1 on, the
// table also gets a foreign key to Table_(N-1), so the calls must run upwards from 0 for each
// reference to find a table defined earlier in the script.
std::string Table(std::size_t N)
{
    const std::string t = "Table_" + std::to_string(N);
    std::string s;
    s.reserve(2400);
    s += "CREATE TABLE [dbo].[" + t + "] (\r\n";
    s += "    [ID] [int] IDENTITY(1,1) NOT NULL,\r\n";
    s += "    [Code] [nvarchar](50) NOT NULL,\r\n";
    s += "    [Name] varchar(200) COLLATE Latin1_General_CI_AS NULL,\r\n";
    s += "    [Amount] [decimal](18, 2) NULL CONSTRAINT [DF_" + t + "_Amount] DEFAULT ((0)),\r\n";
    s += "    [Created] [datetime2](7) NOT NULL DEFAULT (sysdatetime()),\r\n";
    s += "    [Flag] [bit] NOT NULL,\r\n";
    s += "    [Notes] [nvarchar](max) NULL,\r\n";
    s += "    [Ratio] [float] NULL,\r\n";
    s += "    [Small] smallint NULL, [Tiny] tinyint NULL, [Big] bigint NULL, [Price] money NULL,\r\n";
    s += "    [Stamp] [timestamp] NOT NULL,\r\n";
    s += "    [Key] [uniqueidentifier] ROWGUIDCOL NOT NULL DEFAULT (newid()),\r\n";
    s += "    [Data] [varbinary](256) NULL, [Day] [date] NULL, [At] [time](3) NULL,\r\n";
    s += "    [Total] AS ([Amount] * (2)) PERSISTED,\r\n";
    s += "    [ParentID] [int] NULL,\r\n";
    s += "    CONSTRAINT [PK_" + t + "] PRIMARY KEY CLUSTERED ([ID] ASC)\r\n";
    s += "      WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, "
         "ALLOW_PAGE_LOCKS = ON) ON [PRIMARY],\r\n";
    s += "    CONSTRAINT [UQ_" + t + "_Code] UNIQUE NONCLUSTERED ([Code]),\r\n";
    s += "    CONSTRAINT [CK_" + t + "_Amount] CHECK ([Amount] >= (0) AND [Code] <> N'')\r\n";
    s += ") ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]\r\nGO\r\n";
    // Table_0 has no predecessor, and N - 1 would wrap around to the largest size_t there.
    if (N > 0) {
        s += "ALTER TABLE [dbo].[" + t + "] WITH CHECK ADD CONSTRAINT [FK_" + t + "_Parent] FOREIGN KEY([ParentID])\r\n";
        s += "REFERENCES [dbo].[Table_" + std::to_string(N - 1) + "] ([ID]) ON DELETE CASCADE\r\nGO\r\n";
    }
    s += "CREATE NONCLUSTERED INDEX [IX_" + t + "_Created] ON [dbo].[" + t +
         "] ([Created] DESC, [Code]) INCLUDE ([Amount]) WHERE ([Flag] = (1)) ON [PRIMARY]\r\nGO\r\n";
    return s;
}

// Appends whole tables until the size is reached, so no statement is ever cut and the text runs
// over by less than one table. For MB = 50 the loop ends at the first table that brings the text
// to 52,428,800 bytes or more. The extra 4096 reserved bytes hold that overrun without a
// reallocation.
std::string Script(std::size_t MB)
{
    std::string s;
    s.reserve(MB * 1024 * 1024 + 4096);
    s += "SET ANSI_NULLS ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n";
    for (std::size_t n = 0; s.size() < MB * 1024 * 1024; ++n) s += Table(n);
    return s;
}

// The second number in statm is the count of resident pages. It is scaled by the page size in KB,
// so 250 pages of 4096 bytes give 1000 KB. The result is 0 when the file can't be opened or read.
long CurrentRssKB()
{
    long pages = 0, rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// On Linux ru_maxrss is in KB, the same unit as CurrentRssKB, so the two can be subtracted. It is
// a high-water mark for the whole process, so freeing memory doesn't lower it.
long PeakRssKB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ParseFile(benchmark::State& State)
{
    const std::size_t mb = static_cast<std::size_t>(State.range(0));
    // The process id and the size in the name keep concurrent runs and the two sizes from sharing
    // a file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("qvr_bench_parse_" + std::to_string(getpid()) + "_" + std::to_string(mb) + ".sql");
    std::size_t bytes = 0;
    {
        // This block ends the life of the script text before the memory baseline is read, so the
        // text isn't held beside the model while parsing.
        const std::string text = Script(mb);
        bytes = text.size();
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the parser opens it.
        std::ofstream(file, std::ios::binary) << text;
    }
    double best = 1e30;
    std::size_t tables = 0;
    const long before = CurrentRssKB();
    for (auto _ : State) {
        // timed: reading, parsing, linking and freeing the model again
        const auto t0 = std::chrono::steady_clock::now();
        auto objs = std::make_unique<qvr::TObjs>();
        objs->MSSQLServerOptions.SQLServerVersion = qvr::st_MSSQL2019;
        {
            // The parser lives in its own scope so that it is gone before the model it filled is
            // freed; both destructions fall inside the timed span.
            qvr::TMSSQLParser parser;
            parser.ReportProgress = false;
            parser.ParseFile(file.string(), objs.get());
            parser.LinkDependencies();
            // SkipWithError marks the run as failed but doesn't leave the loop body, so the rest
            // of this pass still counts and frees the model.
            if (parser.Messages->Count() > 0) State.SkipWithError((*parser.Messages)[0].Text.c_str());
        }
        // Read now because the next line frees the model.
        tables = static_cast<std::size_t>(objs->TblList.Count());
        objs.reset();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        // Needed by UseManualTime in main: the library reports these seconds instead of its own
        // measurement.
        State.SetIterationTime(s);
    }
    std::filesystem::remove(file);
    const long peak = PeakRssKB();
    Seconds[mb] = best;
    // Both figures are in KB, hence the factor 1024. Growth of 307,200 KB on a script of
    // 104,857,600 bytes gives 3.0.
    PeakOverInput[mb] = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(bytes);
    State.SetBytesProcessed(static_cast<std::int64_t>(bytes) * State.iterations());
    // Based on the best pass, while SetBytesProcessed makes the library compute a rate over all
    // passes, so the two can differ.
    State.counters["MB/s"] = static_cast<double>(bytes) / (1024.0 * 1024.0) / best;
    State.counters["tables"] = static_cast<double>(tables);
    State.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
    State.counters["peak_over_input"] = PeakOverInput[mb];
}

// The statement parser with every object dropped at once (no container), to
// tell the cost of parsing from the cost of keeping the model.
void BM_ParseNoModel(benchmark::State& State)
{
    const std::size_t mb = static_cast<std::size_t>(State.range(0));
    const std::string text = Script(mb);
    double best = 1e30;
    for (auto _ : State) {
        qvr::TMSSQLParser parser;
        parser.ReportProgress = false;
        parser.SetSource(text);
        // The clock starts after SetSource, so building the parser and handing over the text are
        // left out of the figure.
        const auto t0 = std::chrono::steady_clock::now();
        parser.ParseAll();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        State.SetIterationTime(s);
    }
    NoModelSeconds[mb] = best;
    State.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * State.iterations());
}

// The tokenizer alone over the same text, for comparison.
void BM_Tokenize(benchmark::State& State)
{
    const std::string text = Script(static_cast<std::size_t>(State.range(0)));
    qvr::TMSSQLParser parser;
    std::size_t tokens = 0;
    for (auto _ : State) {
        parser.SetSource(text);
        parser.NextToken();
        tokens = 0;
        // Both conditions are needed: a syEOF symbol with input still left doesn't end the loop.
        // The call before the loop isn't counted but the one that reaches the end is, so three
        // tokens followed directly by the end count as 3.
        while (!(parser.Symbol() == qvr::syEOF && parser.AtEnd())) {
            parser.NextToken();
            ++tokens;
        }
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * State.iterations());
    State.counters["tokens"] = static_cast<double>(tokens);
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs before registration because the sizes depend on it. The prefix is 10 characters long,
    // so --size_mb=20 leaves "20" and gives runs of 40 and 20 MB. A value that isn't a number
    // makes stoul throw.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--size_mb=", 10) == 0) BaseMB = std::stoul(argv[i] + 10);
    // the larger size first, so the peak-memory figure of each run is its own
    benchmark::RegisterBenchmark("BM_ParseFile", BM_ParseFile)
        ->Arg(static_cast<std::int64_t>(2 * BaseMB))
        ->Arg(static_cast<std::int64_t>(BaseMB))
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ParseNoModel", BM_ParseNoModel)
        ->Arg(static_cast<std::int64_t>(2 * BaseMB))
        ->Arg(static_cast<std::int64_t>(BaseMB))
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Tokenize", BM_Tokenize)
        ->Arg(static_cast<std::int64_t>(BaseMB))
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave out a size. Without these checks operator[] would insert a 0
    // and the ratios would divide by it.
    if (Seconds.count(BaseMB) && Seconds.count(2 * BaseMB)) {
        const double ratio = Seconds[2 * BaseMB] / Seconds[BaseMB];
        std::printf("throughput %zu MB: %.1f MB/s; %zu MB: %.1f MB/s\n", BaseMB, BaseMB / Seconds[BaseMB], 2 * BaseMB,
                    2 * BaseMB / Seconds[2 * BaseMB]);
        // The verdict is only printed; the exit status is 0 either way.
        std::printf("linearity: %zu MB took %.2f times as long as %zu MB (limit 2.2): %s\n", 2 * BaseMB, ratio, BaseMB,
                    ratio <= 2.2 ? "ok" : "TOO SLOW");
        if (NoModelSeconds.count(BaseMB) && NoModelSeconds.count(2 * BaseMB))
            std::printf("parsing alone (objects dropped at once): %.2f times as long for twice the input\n",
                        NoModelSeconds[2 * BaseMB] / NoModelSeconds[BaseMB]);
        std::printf("peak RSS %.0f MB; memory over input during the %zu MB parse: %.2fx\n", PeakRssKB() / 1024.0,
                    2 * BaseMB, PeakOverInput[2 * BaseMB]);
    }
    return 0;
}
