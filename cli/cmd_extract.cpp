// quarvex extract: the creation script of one schema.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/CliDatabase.h"
#include "cli/commands.h"
#include "model/qvrDBStructure.h"

namespace qvr::cli {

namespace {

constexpr const char* kSourcePasswordVariable = "QUARVEX_SOURCE_PASSWORD";

void PrintExtractUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: quarvex extract (--source SRC | --source-db CONNECTION) [-o FILE] [options]\n"
                 "\n"
                 "Reads a schema and writes the script that creates all of it.\n"
                 "SRC is a script file, a folder (every .sql file under it, in path order), a\n"
                 "wildcard pattern (quote it: 'schema/*.sql'), or a comma-separated list of them.\n"
                 "CONNECTION is a database: an OLE DB-style string\n"
                 "(\"Data Source=host;Initial Catalog=db;User ID=u\") or an ODBC string (\"Driver=...\"\n"
                 "or \"DSN=...\"), used as it is; the password is taken from the environment\n"
                 "variable %s when the string has none.\n"
                 "\n"
                 "  --source SRC          the schema to read, from scripts\n"
                 "  --source-db CONNECTION\n"
                 "                        the schema to read, from a database\n"
                 "  --driver NAME         ODBC driver for OLE DB-style strings (default FreeTDS)\n"
                 "  --record-fixture FILE with --source-db: also write every catalog query and its\n"
                 "                        answer to FILE, a replay fixture for tests\n"
                 "  -o, --output FILE     write the script to FILE (default: standard output);\n"
                 "                        FILE is replaced only once the whole script is written\n"
                 "  --encoding ENC        utf8 (the default, no byte-order mark), utf8-bom (for\n"
                 "                        sqlcmd and SSMS) or utf16le (with its byte-order mark)\n"
                 "  --sql-version YEAR    server version: 2000, 2005, 2008, 2012, 2014, 2016, 2017,\n"
                 "                        2019 or 2022 (default 2019)\n"
                 "  --case-sensitive      identifiers differing in case are different objects\n"
                 "  --keep-name-case      write every name as the script or database spells it\n"
                 "                        (the default)\n"
                 "  --upper-case-names    write every name in upper case\n"
                 "  --ignore-filegroup    leave file groups out\n"
                 "  --include MASK        only objects whose names match MASK (* for any run;\n"
                 "                        may be repeated)\n"
                 "  --exclude MASK        leave out objects whose names match MASK (repeatable)\n"
                 "  --force               write the script even when the source has parse errors\n"
                 "  -q, --quiet           no progress bar and no summary\n"
                 "  -v, --verbose         log every object read\n"
                 "  -h, --help            this text\n"
                 "\n"
                 "exit codes: 0 done, 2 usage error, 3 input error (missing file, parse or catalog\n"
                 "errors without --force, output not written)\n",
                 kSourcePasswordVariable);
}

int Usage(const std::string& Message)
{
    std::fprintf(stderr, "quarvex extract: %s\n", Message.c_str());
    std::fprintf(stderr, "try 'quarvex extract --help'\n");
    return exitUsage;
}

}  // namespace

int RunExtract(int argc, char** argv)
{
    std::string source, output, sourceDb, driver = "FreeTDS", recordFile;
    bool haveSource = false, haveSourceDb = false;
    TOutputEncoding encoding = TOutputEncoding::Utf8;
    TSchemaOptions schema;
    schema.KeepNameCase = true;  // the command line writes names as spelled
    TCommonFlags flags;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string err;
        const int shared = ParseSharedOption(argc, argv, i, schema, flags, err);
        if (shared < 0)
            return Usage(err);
        if (shared > 0)
            continue;
        if (a == "--help" || a == "-h") {
            PrintExtractUsage(stdout);
            return exitOk;
        } else if (a == "--source" || a == "-o" || a == "--output" || a == "--source-db" || a == "--driver" ||
                   a == "--record-fixture" || a == "--encoding") {
            if (i + 1 >= argc)
                return Usage(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--source") {
                source = v;
                haveSource = true;
            } else if (a == "--source-db") {
                sourceDb = v;
                haveSourceDb = true;
            } else if (a == "--driver") {
                driver = v;
            } else if (a == "--record-fixture") {
                recordFile = v;
            } else if (a == "--encoding") {
                if (!ParseOutputEncoding(v, encoding))
                    return Usage("--encoding: unknown encoding '" + v + "' (utf8, utf8-bom or utf16le)");
            } else {
                output = v;
            }
        } else {
            return Usage("unknown option '" + a + "'");
        }
    }
    const bool force = flags.Force, quiet = flags.Quiet, verbose = flags.Verbose;
    if (haveSource && haveSourceDb)
        return Usage("--source and --source-db exclude each other");
    if (!recordFile.empty() && !haveSourceDb)
        return Usage("--record-fixture needs --source-db");
    if (!haveSource && !haveSourceDb)
        return Usage("--source or --source-db is required");
    if ((haveSource && source.empty()) || (haveSourceDb && sourceDb.empty()))
        return Usage("the source must not be empty");

    TDatabaseSide side("source", kSourcePasswordVariable);
    side.RecordFile = recordFile;
    std::string err;
    if (haveSourceDb) {
        if (!side.Prepare(sourceDb, driver, err))
            return Usage("--source-db: " + err);
        if (side.PasswordInString())
            std::fprintf(stderr,
                         "quarvex extract: warning: the password in --source-db is visible to other users; set %s "
                         "instead\n",
                         kSourcePasswordVariable);
    }
    std::vector<std::string> files;
    if (haveSource && !ExpandSource(source, files, err)) {
        std::fprintf(stderr, "quarvex extract: --source: %s\n", err.c_str());
        return exitInput;
    }
    auto owned = std::make_unique<TDBStructure>();
    TDBStructure& structure = *owned;
    // On every way out, once nothing refers to the structure any more.
    struct TLeave {
        std::unique_ptr<TDBStructure>& S;
        ~TLeave() { LeaveToProcessExit(S); }
    } leave{owned};
    TProgressBar progress(!quiet);
    std::vector<std::string> errors;
    if (haveSourceDb)
        side.Load(structure, schema, progress, !verbose, errors);
    else
        LoadScriptSide(files, structure, schema, "source", progress, !verbose, errors);
    for (const auto& e : errors)
        std::fprintf(stderr, "%s\n", e.c_str());
    if (!errors.empty() && !force) {
        std::fprintf(stderr, "quarvex extract: the input has errors; no script was written (--force writes it "
                             "anyway)\n");
        return exitInput;
    }
    // Each entry of the script is written as it is made.
    TObjs* objs = structure.GetObjs();
    objs->OnScriptProgress = [&progress](int Done, int Total) { progress.Update("source writing", Done, Total); };
    // What the script leaves out (objects without source text) is told as a
    // warning; the rest of the script is whole.
    objs->OnError = [&progress, &side, haveSourceDb](TObject*, const std::string& Text) {
        progress.Clear();
        const std::string line = "source: warning: " + EscapeControls(Text);
        std::fprintf(stderr, "%s\n", haveSourceDb ? side.Mask(line).c_str() : line.c_str());
    };
    if (!WriteOutput(output,
                     TTextPieces([objs](const std::function<bool(std::string_view)>& Put) {
                         return objs->StreamScriptText(Put);
                     }),
                     encoding, err)) {
        progress.Clear();
        std::fprintf(stderr, "quarvex extract: %s\n", err.c_str());
        return exitInput;
    }
    return exitOk;
}

}  // namespace qvr::cli
