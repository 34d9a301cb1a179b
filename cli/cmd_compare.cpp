// quarvex compare: the update script that turns the target schema into the
// master schema.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/CliDatabase.h"
#include "cli/CliReport.h"
#include "cli/commands.h"
#include "compare/qvrCompareSources.h"
#include "exec/qvrMSSQLExec.h"
#include "model/qvrDBStructure.h"

namespace qvr::cli {

namespace {

constexpr const char* kMasterPasswordVariable = "QUARVEX_MASTER_PASSWORD";
constexpr const char* kTargetPasswordVariable = "QUARVEX_TARGET_PASSWORD";

void PrintCompareUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: quarvex compare (--master SRC | --master-db CONNECTION)\n"
                 "                       (--target SRC | --target-db CONNECTION) [-o FILE] [options]\n"
                 "\n"
                 "Writes the T-SQL update script that turns the target schema into the master schema.\n"
                 "SRC is a script file, a folder (every .sql file under it, in path order), a\n"
                 "wildcard pattern (quote it: 'schema/*.sql'), or a comma-separated list of them.\n"
                 "CONNECTION is a database: an OLE DB-style string\n"
                 "(\"Data Source=host;Initial Catalog=db;User ID=u\") or an ODBC string (\"Driver=...\"\n"
                 "or \"DSN=...\"), used as it is.\n"
                 "\n"
                 "  --master SRC              the schema wanted, from scripts\n"
                 "  --master-db CONNECTION    the schema wanted, from a database\n"
                 "  --target SRC              the schema to be changed, from scripts\n"
                 "  --target-db CONNECTION    the schema to be changed, from a database\n"
                 "  --apply                   run the update script on the target database (needs\n"
                 "                            --target-db; asks nothing; never when a side has errors\n"
                 "                            or the comparison stopped early, even with --force)\n"
                 "  --break-on-error          with --apply: stop at the first statement that fails\n"
                 "  --transaction             with --apply: run everything in one transaction; the\n"
                 "                            first failure rolls all of it back\n"
                 "  --driver NAME             ODBC driver for OLE DB-style strings (default FreeTDS)\n"
                 "  -o, --output FILE         write the script to FILE (default: standard output);\n"
                 "                            FILE is replaced only once the whole script is written\n"
                 "  --encoding ENC            of the script: utf8 (the default, no byte-order mark),\n"
                 "                            utf8-bom (for sqlcmd and SSMS) or utf16le (with its\n"
                 "                            byte-order mark)\n"
                 "  --sql-version YEAR        target server: 2000, 2005, 2008, 2012, 2014, 2016, 2017,\n"
                 "                            2019 or 2022 (default 2019)\n"
                 "  --case-sensitive          identifiers differing in case are different\n"
                 "  --keep-name-case          write every name as the master spells it; names still\n"
                 "                            compare without regard to case (the default)\n"
                 "  --upper-case-names        write every name in upper case\n"
                 "  --ignore-filegroup        leave file groups out of the comparison\n"
                 "  --ignore-system-names     server-generated constraint names (PK__T__1A2B3C4D)\n"
                 "                            count as unnamed: such constraints are matched by\n"
                 "                            their definition (the default)\n"
                 "  --update-column-position  rebuild tables whose column order differs (rows are\n"
                 "                            copied through a temporary table)\n"
                 "  --objects KINDS           compare only these kinds (comma-separated)\n"
                 "  --skip KINDS              compare everything but these kinds\n"
                 "  --include MASK            only objects whose names match MASK (* for any run;\n"
                 "                            may be repeated)\n"
                 "  --exclude MASK            leave out objects whose names match MASK (repeatable)\n"
                 "  --exit-code               exit with 1 when the update script has statements\n"
                 "  --block-on-data-loss      write no script and exit with 5 when a statement can lose\n"
                 "                            data (dropped tables or columns, narrowing or lossy type\n"
                 "                            changes, table rebuilds, dropped sequences or types)\n"
                 "  --allow-data-loss         with --apply: run a script that can lose data\n"
                 "  --allow-lossy-conversions write type changes the conversion table refuses (listed\n"
                 "                            as data loss) instead of commenting them out\n"
                 "  --smart-defaults          a NOT NULL column added without a default gets a\n"
                 "                            temporary default of its type's zero value for the ADD\n"
                 "  --report FILE             write every object difference as JSON to FILE\n"
                 "                            (format: docs/report-format.md)\n"
                 "  --force                   write the script even when a side has parse errors\n"
                 "  -q, --quiet               no progress bar and no summary\n"
                 "  -v, --verbose             log every object read and compared\n"
                 "  -h, --help                this text\n"
                 "\n"
                 "object kinds: %s\n"
                 "\n"
                 "The passwords are taken from the environment variables %s and\n"
                 "%s when the connection string has none; a password on the\n"
                 "command line is visible to other users of the machine.\n"
                 "\n"
                 "exit codes: 0 done, 1 (with --exit-code) the schemas differ, 2 usage error,\n"
                 "3 input error (missing file, parse or catalog errors without --force, comparison\n"
                 "stopped, output not written, nothing applied), 4 a statement failed on the target\n"
                 "or the target could not be reached (--apply), 5 refused because the script can\n"
                 "lose data (--block-on-data-loss, or --apply without --allow-data-loss)\n",
                 ObjectKindWords(), kMasterPasswordVariable, kTargetPasswordVariable);
}

int Usage(const std::string& Message)
{
    std::fprintf(stderr, "quarvex compare: %s\n", Message.c_str());
    std::fprintf(stderr, "try 'quarvex compare --help'\n");
    return exitUsage;
}

// Runs the statements of Exec on the target database: every failure is
// printed, the password never.
int ApplyScript(TMSSQLExec& Exec, TDatabaseSide& Target, bool BreakOnError, bool Transaction, bool Quiet)
{
    int toRun = 0;
    for (int i = 0; i < Exec.StatementCount(); ++i) {
        const TStatement* st = Exec.GetStatement(i);
        // A USE of the target's own database alone changes nothing.
        if (!st->Skip && st->Kind != stkComment && st->Kind != stkConnect && st->Kind != stkCommit &&
            st->Kind != stkSetOption)
            ++toRun;
    }
    if (toRun == 0) {
        if (!Quiet)
            std::fprintf(stderr, "nothing to apply: the target has the schema of the master\n");
        return exitOk;
    }
    if (Transaction) {
        const std::vector<std::string> blockers = Exec.TransactionBlockers();
        for (const auto& b : blockers)
            std::fprintf(stderr, "quarvex compare: error: %s\n", Target.Mask(b).c_str());
        if (!blockers.empty()) {
            std::fprintf(stderr, "quarvex compare: the script cannot run in one transaction; nothing was "
                                 "executed\n");
            return exitExecution;
        }
    }
    Exec.BreakOnError = BreakOnError;
    Exec.UseTransaction = Transaction;
    Exec.OnErrorMessage = [&](TObject*, const std::string& t) {
        std::fprintf(stderr, "quarvex compare: error: %s\n", Target.Mask(t).c_str());
    };
    Exec.OnLogNextLine = [&](TObject*, const std::string& t) {
        if (!Quiet)
            std::fprintf(stderr, "%s\n", EscapeControls(Target.Mask(t)).c_str());
    };
    Exec.OnProgressUpdate = nullptr;
    std::vector<std::string> connectErrors;
    if (!Target.Connect(connectErrors)) {
        for (const auto& e : connectErrors)
            std::fprintf(stderr, "%s\n", e.c_str());
        std::fprintf(stderr, "quarvex compare: cannot connect to %s; nothing was executed\n",
                     Target.MaskedConnectionString().c_str());
        return exitExecution;
    }
    Target.Connection().OnErrorMessage = Exec.OnErrorMessage;
    Exec.SetQVRConnection(&Target.Connection());
    const bool ok = Exec.Execute();
    Exec.SetQVRConnection(nullptr);
    Target.Connection().OnErrorMessage = nullptr;
    Target.Disconnect();
    if (!ok || Exec.ErrorCount != 0) {
        std::fprintf(stderr, "quarvex compare: %d statement%s failed on the target\n", Exec.ErrorCount,
                     Exec.ErrorCount == 1 ? "" : "s");
        return exitExecution;
    }
    if (!Quiet)
        std::fprintf(stderr, "the update script ran on the target\n");
    return exitOk;
}

}  // namespace

int RunCompare(int argc, char** argv)
{
    std::string master, target, output, masterDb, targetDb, driver = "FreeTDS";
    bool haveMaster = false, haveTarget = false, haveMasterDb = false, haveTargetDb = false;
    bool apply = false, breakOnError = false, transaction = false;
    TSchemaOptions schema;
    schema.KeepNameCase = true;  // the command line writes names as spelled
    TCommonFlags flags;
    bool updatePosition = false, exitCode = false;
    bool blockOnDataLoss = false, allowDataLoss = false, allowLossy = false, smartDefaults = false;
    std::string reportFile;
    TOutputEncoding encoding = TOutputEncoding::Utf8;
    bool haveObjects = false, haveSkip = false;
    TCmpObjSetType objects = coAllObjects, skip = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string err;
        const int shared = ParseSharedOption(argc, argv, i, schema, flags, err);
        if (shared < 0)
            return Usage(err);
        if (shared > 0)
            continue;
        if (a == "--help" || a == "-h") {
            PrintCompareUsage(stdout);
            return exitOk;
        } else if (a == "--master" || a == "--target" || a == "-o" || a == "--output" || a == "--objects" ||
                   a == "--skip" || a == "--master-db" || a == "--target-db" || a == "--driver" ||
                   a == "--report" || a == "--encoding") {
            if (i + 1 >= argc)
                return Usage(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--master") {
                master = v;
                haveMaster = true;
            } else if (a == "--target") {
                target = v;
                haveTarget = true;
            } else if (a == "--master-db") {
                masterDb = v;
                haveMasterDb = true;
            } else if (a == "--target-db") {
                targetDb = v;
                haveTargetDb = true;
            } else if (a == "--driver") {
                driver = v;
            } else if (a == "--report") {
                if (v.empty())
                    return Usage("--report needs a file name");
                reportFile = v;
            } else if (a == "-o" || a == "--output") {
                output = v;
            } else if (a == "--encoding") {
                if (!ParseOutputEncoding(v, encoding))
                    return Usage("--encoding: unknown encoding '" + v + "' (utf8, utf8-bom or utf16le)");
            } else {
                TCmpObjSetType set = 0;
                if (!ParseObjectKinds(v, set, err))
                    return Usage(a + ": " + err);
                if (a == "--objects") {
                    objects = haveObjects ? (objects | set) : set;
                    haveObjects = true;
                } else {
                    skip |= set;
                    haveSkip = true;
                }
            }
        } else if (a == "--ignore-system-names") {
            schema.IgnoreSysName = true;
        } else if (a == "--update-column-position") {
            updatePosition = true;
        } else if (a == "--exit-code") {
            exitCode = true;
        } else if (a == "--block-on-data-loss") {
            blockOnDataLoss = true;
        } else if (a == "--allow-data-loss") {
            allowDataLoss = true;
        } else if (a == "--allow-lossy-conversions") {
            allowLossy = true;
        } else if (a == "--smart-defaults") {
            smartDefaults = true;
        } else if (a == "--apply") {
            apply = true;
        } else if (a == "--break-on-error") {
            breakOnError = true;
        } else if (a == "--transaction") {
            transaction = true;
        } else {
            return Usage("unknown option '" + a + "'");
        }
    }
    const bool force = flags.Force, quiet = flags.Quiet, verbose = flags.Verbose;
    if (haveMaster && haveMasterDb)
        return Usage("--master and --master-db exclude each other");
    if (haveTarget && haveTargetDb)
        return Usage("--target and --target-db exclude each other");
    if ((!haveMaster && !haveMasterDb) || (!haveTarget && !haveTargetDb))
        return Usage("the master (--master or --master-db) and the target (--target or --target-db) are required");
    if ((haveMaster && master.empty()) || (haveTarget && target.empty()) || (haveMasterDb && masterDb.empty()) ||
        (haveTargetDb && targetDb.empty()))
        return Usage("a source must not be empty");
    if (apply && !haveTargetDb)
        return Usage("--apply runs the script on the target database: it needs --target-db");
    if (allowDataLoss && !apply)
        return Usage("--allow-data-loss goes with --apply");
    if ((breakOnError || transaction) && !apply)
        return Usage("--break-on-error and --transaction go with --apply");
    const TCmpObjSetType compareObjects = haveSkip ? (objects & ~skip) : objects;

    TDatabaseSide masterSide("master", kMasterPasswordVariable), targetSide("target", kTargetPasswordVariable);
    std::string err;
    for (auto [use, side, text, option] : {std::tuple{haveMasterDb, &masterSide, &masterDb, "--master-db"},
                                           std::tuple{haveTargetDb, &targetSide, &targetDb, "--target-db"}}) {
        if (!use)
            continue;
        if (!side->Prepare(*text, driver, err))
            return Usage(std::string(option) + ": " + err);
        if (side->PasswordInString())
            std::fprintf(stderr,
                         "quarvex compare: warning: the password in %s is visible to other users; set %s instead\n",
                         option, side->PasswordVariableName().c_str());
    }

    std::vector<std::string> masterFiles, targetFiles;
    if (haveMaster && !ExpandSource(master, masterFiles, err)) {
        std::fprintf(stderr, "quarvex compare: --master: %s\n", err.c_str());
        return exitInput;
    }
    if (haveTarget && !ExpandSource(target, targetFiles, err)) {
        std::fprintf(stderr, "quarvex compare: --target: %s\n", err.c_str());
        return exitInput;
    }

    TProgressBar progress(!quiet);
    TCompareSourcesOptions options;
    options.Schema = schema;
    options.CompareObjects = compareObjects;
    options.UpdateColumnPosition = updatePosition;
    options.CompareDespiteReadErrors = force;
    options.SmartDefaults = smartDefaults;
    options.AllowLossyConversions = allowLossy;
    // The script, the summary and the report come from the comparer's records.
    options.ListObjects = false;
    // Without a log handler the readers do not even render their log lines.
    if (verbose)
        options.OnLogNextLine = [&](const std::string& Side, const std::string& Text) {
            progress.Clear();
            const TDatabaseSide* db = Side == "master" && haveMasterDb ? &masterSide
                                      : Side == "target" && haveTargetDb ? &targetSide
                                                                         : nullptr;
            if (Side == "compare")
                std::fprintf(stderr, "%s\n", EscapeControls(Text).c_str());
            else
                std::fprintf(stderr, "%s: %s\n", Side.c_str(), EscapeControls(db ? db->Mask(Text) : Text).c_str());
        };
    options.OnProgressUpdate = [&](const std::string& Side, int v, int max) { progress.Update(Side, v, max); };
    const TCompareSource masterSource =
        haveMasterDb ? TCompareSource::Database(&masterSide.Connection()) : TCompareSource::Scripts(masterFiles);
    const TCompareSource targetSource =
        haveTargetDb ? TCompareSource::Database(&targetSide.Connection()) : TCompareSource::Scripts(targetFiles);
    TCompareResult result = CompareSources(masterSource, targetSource, options);
    // On every way out, once nothing refers to the structures any more.
    struct TLeave {
        TCompareResult& R;
        ~TLeave()
        {
            LeaveToProcessExit(R.Master);
            LeaveToProcessExit(R.Target);
        }
    } leave{result};
    progress.Clear();
    // Both sides were read, so that every error is listed at once.
    std::vector<std::string> errors;
    for (const auto& [report, db] : {std::pair{&result.TargetReport, haveTargetDb ? &targetSide : nullptr},
                                     std::pair{&result.MasterReport, haveMasterDb ? &masterSide : nullptr}}) {
        for (const auto& w : report->Warnings) {
            const std::string line = w.Format(report->Label, "warning");
            std::fprintf(stderr, "%s\n", db ? db->Mask(line).c_str() : line.c_str());
        }
        for (const auto& e : report->Errors)
            errors.push_back(db ? db->Mask(e.Format(report->Label)) : e.Format(report->Label));
    }
    for (const auto& e : errors)
        std::fprintf(stderr, "%s\n", e.c_str());
    if (result.ReadFailed() && !force) {
        std::fprintf(stderr,
                     "quarvex compare: the input has errors; no update script was written (a script computed "
                     "from a half-read schema can drop what the master has; --force writes it anyway)\n");
        return exitInput;
    }
    if (result.ReadFailed())
        std::fprintf(stderr, "quarvex compare: warning: writing the script despite the errors above (--force)\n");
    for (const auto& e : result.CompareErrors)
        std::fprintf(stderr, "quarvex compare: error: %s\n", e.c_str());
    for (const auto& w : result.CompareWarnings)
        std::fprintf(stderr, "quarvex compare: warning: %s\n", EscapeControls(w).c_str());
    if (result.Incomplete) {
        std::fprintf(stderr, "quarvex compare: the comparison stopped before the end; no update script was "
                             "written\n");
        return exitInput;
    }

    const TDifferences& diffs = result.ObjectDifferences;
    PrintDataLossList(diffs, stderr);
    const bool dataLoss = diffs.HasDataLoss();
    std::string script = result.Exec->GetScriptText(true);
    if (!script.empty() && script.back() != '\n')
        script += "\r\n";
    // The header tells quarvex update (and the reader) what the script can cost.
    const std::vector<std::string> header = DataLossHeader(diffs);
    std::string headerText;
    for (const auto& l : header)
        headerText += l + "\r\n";
    if (!header.empty())
        headerText += "\r\n";
    const int headerLines = header.empty() ? 0 : static_cast<int>(header.size()) + 1;
    if (!reportFile.empty() && !WriteOutput(reportFile, JsonReport(diffs, *result.Exec, headerLines), err)) {
        std::fprintf(stderr, "quarvex compare: --report: %s\n", err.c_str());
        return exitInput;
    }
    if (!quiet)
        PrintSummary(diffs, stderr);
    if (blockOnDataLoss && dataLoss) {
        std::fprintf(stderr, "quarvex compare: the update script can lose data; no script was written "
                             "(--block-on-data-loss)\n");
        return exitDataLoss;
    }
    if (!WriteOutput(output,
                     TTextPieces([&](const std::function<bool(std::string_view)>& Put) {
                         return Put(headerText) && Put(script);
                     }),
                     encoding, err)) {
        std::fprintf(stderr, "quarvex compare: %s\n", err.c_str());
        return exitInput;
    }
    const int statements = result.DifferenceCount();
    if (!quiet)
        std::fprintf(stderr, "%d statement%s in the update script\n", statements, statements == 1 ? "" : "s");
    if (apply) {
        // A script from a half-read side would drop what the master has.
        if (result.ReadFailed()) {
            std::fprintf(stderr, "quarvex compare: the input has errors; the update script was not applied\n");
            return exitInput;
        }
        if (dataLoss && !allowDataLoss) {
            std::fprintf(stderr, "quarvex compare: the update script can lose data; it was not applied "
                                 "(--allow-data-loss runs it)\n");
            return exitDataLoss;
        }
        const int run = ApplyScript(*result.Exec, targetSide, breakOnError, transaction, quiet);
        if (run != exitOk)
            return run;
    }
    return exitCode && statements > 0 ? exitDifferences : exitOk;
}

}  // namespace qvr::cli
