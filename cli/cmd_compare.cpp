// quarvex compare: the update script that turns the target schema into the
// master schema.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/commands.h"
#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrDBStructure.h"

namespace qvr::cli {

namespace {

void PrintCompareUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: quarvex compare --master SRC --target SRC [-o FILE] [options]\n"
                 "\n"
                 "Writes the T-SQL update script that turns the target schema into the master schema.\n"
                 "SRC is a script file, a wildcard pattern (quote it: 'schema/*.sql'), or a\n"
                 "comma-separated list of both.\n"
                 "\n"
                 "  --master SRC              the schema wanted\n"
                 "  --target SRC              the schema to be changed\n"
                 "  -o, --output FILE         write the script to FILE (default: standard output);\n"
                 "                            FILE is replaced only once the whole script is written\n"
                 "  --sql-version YEAR        target server: 2000, 2005, 2008, 2012, 2014, 2016, 2017\n"
                 "                            or 2019 (default 2019)\n"
                 "  --case-sensitive          identifiers differing in case are different\n"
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
                 "  --force                   write the script even when a side has parse errors\n"
                 "  -q, --quiet               no progress bar and no summary\n"
                 "  -v, --verbose             log every object read and compared\n"
                 "  -h, --help                this text\n"
                 "\n"
                 "object kinds: %s\n"
                 "\n"
                 "exit codes: 0 done, 1 (with --exit-code) the schemas differ, 2 usage error,\n"
                 "3 input error (missing file, parse errors without --force, comparison stopped,\n"
                 "output not written)\n",
                 ObjectKindWords());
}

int Usage(const std::string& Message)
{
    std::fprintf(stderr, "quarvex compare: %s\n", Message.c_str());
    std::fprintf(stderr, "try 'quarvex compare --help'\n");
    return exitUsage;
}

}  // namespace

int RunCompare(int argc, char** argv)
{
    std::string master, target, output;
    TSchemaOptions schema;
    TCommonFlags flags;
    bool updatePosition = false, exitCode = false;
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
                   a == "--skip") {
            if (i + 1 >= argc)
                return Usage(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--master") {
                master = v;
            } else if (a == "--target") {
                target = v;
            } else if (a == "-o" || a == "--output") {
                output = v;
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
        } else {
            return Usage("unknown option '" + a + "'");
        }
    }
    const bool force = flags.Force, quiet = flags.Quiet, verbose = flags.Verbose;
    if (master.empty() || target.empty())
        return Usage("--master and --target are required");
    const TCmpObjSetType compareObjects = haveSkip ? (objects & ~skip) : objects;

    std::vector<std::string> masterFiles, targetFiles;
    std::string err;
    if (!ExpandSource(master, masterFiles, err)) {
        std::fprintf(stderr, "quarvex compare: --master: %s\n", err.c_str());
        return exitInput;
    }
    if (!ExpandSource(target, targetFiles, err)) {
        std::fprintf(stderr, "quarvex compare: --target: %s\n", err.c_str());
        return exitInput;
    }

    TDBStructure masterS, targetS;
    TProgressBar progress(!quiet);
    std::vector<std::string> errors;
    // Both sides are read, so that every error is listed at once.
    LoadScriptSide(targetFiles, targetS, schema, "target", progress, !verbose, errors);
    LoadScriptSide(masterFiles, masterS, schema, "master", progress, !verbose, errors);
    for (const auto& e : errors)
        std::fprintf(stderr, "%s\n", e.c_str());
    if (!errors.empty() && !force) {
        std::fprintf(stderr,
                     "quarvex compare: the input has errors; no update script was written (a script computed "
                     "from a half-read schema can drop what the master has; --force writes it anyway)\n");
        return exitInput;
    }
    if (!errors.empty())
        std::fprintf(stderr, "quarvex compare: warning: writing the script despite the errors above (--force)\n");

    for (TDBStructure* s : {&masterS, &targetS})
        s->GetObjs()->CompareObjects = compareObjects;

    TSQLExec exec;
    exec.SetName("script");
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    q.SetName("compare");
    q.CompareObjects = compareObjects;
    q.MSSQLCompareOptions->Assign(masterS.GetObjs()->MSSQLServerOptions.MSSQLCompareOptions);
    q.MSSQLCompareOptions->UpdateColumnPosition = updatePosition;
    std::vector<std::string> compareErrors;
    q.OnErrorMessage = [&](TObject*, const std::string& t) {
        progress.Clear();
        compareErrors.push_back(t);
        std::fprintf(stderr, "quarvex compare: error: %s\n", t.c_str());
    };
    q.OnLogNextLine = [&](TObject*, const std::string& t) {
        if (!verbose)
            return;
        progress.Clear();
        std::fprintf(stderr, "%s\n", t.c_str());
    };
    q.OnProgressUpdate = [&](TObject*, int v, int max) { progress.Update("compare", v, max); };
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&masterS);
    q.SetDBStructureTarget(&targetS);
    q.CompareDatabases();
    progress.Clear();
    if (exec.Incomplete) {
        std::fprintf(stderr, "quarvex compare: the comparison stopped before the end; no update script was "
                             "written\n");
        return exitInput;
    }

    std::string script = exec.GetScriptText();
    if (!script.empty() && script.back() != '\n')
        script += "\r\n";
    if (!WriteOutput(output, script, err)) {
        std::fprintf(stderr, "quarvex compare: %s\n", err.c_str());
        return exitInput;
    }
    // A type change that may not be made is written as a comment, but it is
    // a difference all the same.
    int statements = 0;
    for (int i = 0; i < exec.StatementCount(); ++i) {
        const TStatement* st = exec.GetStatement(i);
        if ((st->Kind != stkComment && st->Kind != stkConnect) ||
            (st->Kind == stkComment && StartsWith(st->Text(), "/* Datatype conversion is not allowed")))
            ++statements;
    }
    if (!quiet)
        std::fprintf(stderr, "%d statement%s in the update script\n", statements, statements == 1 ? "" : "s");
    return exitCode && statements > 0 ? exitDifferences : exitOk;
}

}  // namespace qvr::cli
