// quarvex update: load an update script into statements and run them on a
// target database.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_ADO.h"
#include "cli/CliDatabase.h"
#include "cli/commands.h"
#include "compare/qvrDataLoss.h"
#include "exec/qvrMSSQLExec.h"

namespace qvr::cli {

namespace {

constexpr const char* kPasswordVariable = "QUARVEX_TARGET_PASSWORD";

void PrintUpdateUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: quarvex update --target-db CONNECTION --script FILE [options]\n"
                 "\n"
                 "Runs the statements of an update script on the target database, one by one.\n"
                 "\n"
                 "  --target-db CONNECTION  the target database: an OLE DB-style string\n"
                 "                          (\"Data Source=host;Initial Catalog=db;User ID=u\") or an\n"
                 "                          ODBC string (\"Driver=...;...\" or \"DSN=...\"), used as it is\n"
                 "  --script FILE           the update script (statements separated by GO lines)\n"
                 "  --break-on-error        stop at the first statement that fails\n"
                 "  --transaction           run everything in one transaction; the first failure\n"
                 "                          rolls all of it back\n"
                 "  --dry-run               print what would run; do not connect\n"
                 "  --force                 run even when the script has syntax errors: the statements\n"
                 "                          read whole run, the ones with an error inside are reported\n"
                 "                          as not run (exit code 4)\n"
                 "  --allow-data-loss       run a script that can lose data: one that drops tables,\n"
                 "                          columns, sequences or types, rebuilds tables, or carries\n"
                 "                          the data-loss lines quarvex compare writes above it\n"
                 "  --driver NAME           ODBC driver for OLE DB-style strings (default FreeTDS)\n"
                 "  --help                  this text\n"
                 "\n"
                 "The password is taken from the environment variable %s when it is set\n"
                 "(it replaces a password in CONNECTION); a password on the command line is visible\n"
                 "to other users of the machine.\n"
                 "\n"
                 "exit codes: 0 every statement ran, 2 usage error, 3 the script cannot be read,\n"
                 "4 a statement failed or the database could not be reached, 5 refused because the\n"
                 "script can lose data (without --allow-data-loss)\n",
                 kPasswordVariable);
}

const char* KindName(TStatementKind Kind)
{
    switch (Kind) {
    case stkConnect: return "connect";
    case stkCreateDatabase: return "create database";
    case stkBlobFile: return "blob file";
    case stkComment: return "comment";
    case stkCommit: return "commit";
    case stkDescription: return "description";
    case stkInsert: case stkUpdate: case stkDelete: return "data";
    case stkProcedureBody: case stkTriggerBody: return "code";
    default: return "statement";
    }
}

// What the script can lose: the header lines quarvex compare wrote above
// it, and the statements whose text shows it (a script written by hand or
// with its header removed).
std::vector<std::string> DataLossOfScript(const std::string& File, const TMSSQLExec& Exec)
{
    std::vector<std::string> out;
    std::ifstream in(File, std::ios::binary);
    std::string line, object, reason;
    while (std::getline(in, line))
        if (ParseDataLossHeaderLine(line, object, reason))
            out.push_back(object + ": " + reason);
    // The header is the comparer's own account; without one, the text of
    // the statements is all there is to go by.
    if (!out.empty())
        return out;
    std::vector<const TStatement*> statements;
    for (int i = 0; i < Exec.StatementCount(); ++i)
        statements.push_back(Exec.GetStatement(i));
    for (const auto& item : ClassifyScriptStatements(statements))
        out.push_back(item.Object + ": " + item.Reason + " (statement " + std::to_string(item.Statement + 1) + ")");
    return out;
}

}  // namespace

int RunUpdate(int argc, char** argv)
{
    std::string target, script, driver = "FreeTDS";
    bool breakOnError = false, transaction = false, dryRun = false, force = false, allowDataLoss = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& Out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quarvex update: %s needs a value\n", a.c_str());
                return false;
            }
            Out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            PrintUpdateUsage(stdout);
            return exitOk;
        } else if (a == "--target-db") {
            if (!value(target))
                return exitUsage;
        } else if (a == "--script") {
            if (!value(script))
                return exitUsage;
        } else if (a == "--driver") {
            if (!value(driver))
                return exitUsage;
        } else if (a == "--break-on-error") {
            breakOnError = true;
        } else if (a == "--transaction") {
            transaction = true;
        } else if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--allow-data-loss") {
            allowDataLoss = true;
        } else {
            std::fprintf(stderr, "quarvex update: unknown option '%s'\n", a.c_str());
            PrintUpdateUsage(stderr);
            return exitUsage;
        }
    }
    if (script.empty() || (target.empty() && !dryRun)) {
        std::fprintf(stderr, "quarvex update: --script and --target-db are required\n");
        PrintUpdateUsage(stderr);
        return exitUsage;
    }
    TDatabaseSide side("target", kPasswordVariable);
    // Here the environment's password replaces one in the string.
    side.EnvironmentPasswordWins = true;
    if (!target.empty()) {
        std::string err;
        if (!side.Prepare(target, driver, err)) {
            std::fprintf(stderr, "quarvex update: --target-db: %s\n", err.c_str());
            return exitUsage;
        }
        if (!side.EnvironmentPassword() && side.PasswordInString())
            std::fprintf(stderr,
                         "quarvex update: warning: the password in --target-db is visible to other users; set %s "
                         "instead\n",
                         kPasswordVariable);
    }

    TMSSQLExec exec;
    exec.SetName("update");
    exec.OnLogNextLine = [](TObject*, const std::string& t) { std::fprintf(stderr, "%s\n", EscapeControls(t).c_str()); };
    exec.BreakOnError = breakOnError;
    exec.UseTransaction = transaction;

    // Loading: syntax errors are listed with their positions afterwards.
    std::vector<std::string> loadErrors;
    exec.OnErrorMessage = [&](TObject*, const std::string& t) { loadErrors.push_back(t); };
    exec.LoadScriptFromFile(script);
    const bool syntaxErrors = exec.Messages.HasErrors();
    if (syntaxErrors) {
        for (int i = 0; i < exec.Messages.Count(); ++i) {
            const TMsgData& m = exec.Messages[i];
            if (m.MsgType == mtError)
                std::fprintf(stderr, "%s:%d:%d: error: %s\n",
                             m.SourceName.empty() ? script.c_str() : m.SourceName.c_str(), m.Line, m.Column,
                             m.Text.c_str());
        }
    } else {
        for (const auto& t : loadErrors)
            std::fprintf(stderr, "error: %s\n", t.c_str());
    }
    if (exec.ScriptFileName.empty() || (!syntaxErrors && !loadErrors.empty()) || (syntaxErrors && !force)) {
        std::fprintf(stderr, "quarvex update: %s cannot be read as it stands; nothing was executed%s\n",
                     script.c_str(), syntaxErrors ? " (--force runs it anyway)" : "");
        return exitInput;
    }
    const std::vector<std::string> loss = DataLossOfScript(script, exec);
    if (!loss.empty()) {
        std::fprintf(stderr, "data loss: the script can lose data:\n");
        for (const auto& l : loss)
            std::fprintf(stderr, "  %s\n", EscapeControls(l).c_str());
        if (!allowDataLoss && !dryRun) {
            std::fprintf(stderr, "quarvex update: %s can lose data; nothing was executed (--allow-data-loss runs "
                                 "it)\n",
                         script.c_str());
            return exitDataLoss;
        }
    }
    // Whatever a driver or server says, the password is not shown.
    auto report = [&](TObject*, const std::string& t) { std::fprintf(stderr, "error: %s\n", side.Mask(t).c_str()); };
    exec.OnErrorMessage = report;

    if (dryRun) {
        int sent = 0, notRun = 0;
        std::printf("-- quarvex update --dry-run: %d statements from %s%s%s\n", exec.StatementCount(),
                    script.c_str(), target.empty() ? "" : " for ", side.MaskedConnectionString().c_str());
        for (int i = 0; i < exec.StatementCount(); ++i) {
            const TStatement* st = exec.GetStatement(i);
            if (st->Skip || st->Kind == stkComment || st->Kind == stkCommit)
                continue;
            if (st->Incomplete) {
                ++notRun;
                std::printf("-- %d: %s (%s) would NOT run: the reader met an error inside it\n\n", i + 1,
                            CommentSafe(EscapeControls(exec.GetStatementCaption(st))).c_str(), KindName(st->Kind));
                continue;
            }
            ++sent;
            std::printf("-- %d: %s (%s)\n%s\nGO\n\n", i + 1,
                        CommentSafe(EscapeControls(exec.GetStatementCaption(st))).c_str(), KindName(st->Kind),
                        st->Text().c_str());
        }
        std::fprintf(stderr, "dry run: %d statements would run; nothing was executed\n", sent);
        if (notRun > 0) {
            std::fprintf(stderr, "dry run: %d statements would not run: the reader met errors inside them\n", notRun);
            return exitExecution;
        }
        if (transaction) {
            std::vector<std::string> blockers = exec.TransactionBlockers();
            for (const auto& b : blockers)
                std::fprintf(stderr, "error: %s\n", b.c_str());
            if (!blockers.empty())
                return exitExecution;
        }
        return exitOk;
    }

    TQVRConnectionADO& conn = side.Connection();
    conn.OnLogNextLine = [&](TObject*, const std::string& t) {
        std::fprintf(stderr, "%s\n", EscapeControls(side.Mask(t)).c_str());
    };
    std::vector<std::string> connectErrors;
    if (!side.Connect(connectErrors)) {
        for (const auto& e : connectErrors)
            std::fprintf(stderr, "%s\n", e.c_str());
        std::fprintf(stderr, "quarvex update: cannot connect to %s; nothing was executed\n",
                     side.MaskedConnectionString().c_str());
        return exitExecution;
    }
    conn.OnErrorMessage = report;
    exec.SetQVRConnection(&conn);
    bool ok = exec.Execute();
    exec.SetQVRConnection(nullptr);
    conn.OnErrorMessage = nullptr;
    side.Disconnect();
    return ok && exec.ErrorCount == 0 ? exitOk : exitExecution;
}

}  // namespace qvr::cli
