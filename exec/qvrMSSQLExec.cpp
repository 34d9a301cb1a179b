/*
 * Loads T-SQL text into the executor's statement list and checks that list before it runs as one
 * transaction. Loading drops the old statements, then lets the T-SQL parser call back for each new
 * one or, when the parser header is absent, cuts the text at GO lines. LeadingWords finds the
 * first keywords for that fallback and for the transaction check, so comments ahead of a keyword
 * do not hide it. Execute in the base class calls TransactionBlockers before anything is sent.
 */
#include "exec/qvrMSSQLExec.h"

#include <algorithm>
#include <cctype>
#include <exception>

#if __has_include("parse/qvrMSSQLParser.h")
#include "parse/qvrMSSQLParser.h"
#define QVR_HAVE_MSSQL_PARSER 1
#endif

namespace qvr {

TMSSQLExec::TMSSQLExec(TComponent* AOwner) : TSQLExec(AOwner) { ServerKind = skMSSQL; }

std::vector<std::string> LeadingWords(const std::string& Text, std::size_t Count)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n && words.size() < Count) {
        char c = Text[i];
        if (static_cast<unsigned char>(c) <= 32 || c == ';') {
            ++i;
        } else if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
            std::size_t e = Text.find('\n', i);
            i = e == std::string::npos ? n : e + 1;
        } else if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
            std::size_t e = Text.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
        } else {
            std::size_t start = i;
            // Bytes from 0x80 up count as word characters, so a name with multi-byte letters stays
            // in one piece.
            while (i < n && (std::isalnum(static_cast<unsigned char>(Text[i])) || Text[i] == '_' ||
                             static_cast<unsigned char>(Text[i]) >= 0x80))
                ++i;
            if (i == start) {
                // Any other character is a word by itself and uses up one of Count: with Count 3,
                // "DROP [a]" gives "DROP", "[" and "A".
                words.push_back(std::string(1, c));
                ++i;
            } else {
                words.push_back(UpperCase(Text.substr(start, i - start)));
            }
        }
    }
    return words;
}

std::vector<std::string> TMSSQLExec::TransactionBlockers() const
{
    // Statements SQL Server refuses inside a user transaction.
    static const std::vector<std::vector<std::string>> refused = {
        {"CREATE", "DATABASE"}, {"ALTER", "DATABASE"}, {"DROP", "DATABASE"}, {"BACKUP"}, {"RESTORE"},
        {"RECONFIGURE"}, {"CREATE", "FULLTEXT"}, {"ALTER", "FULLTEXT"}, {"DROP", "FULLTEXT"}, {"KILL"},
        {"CREATE", "ENDPOINT"}, {"ALTER", "ENDPOINT"}, {"DROP", "ENDPOINT"}, {"ALTER", "SERVER"},
        {"CREATE", "AVAILABILITY"}, {"ALTER", "AVAILABILITY"}, {"DROP", "AVAILABILITY"},
    };
    std::vector<std::string> out;
    bool sentSQL = false;
    for (std::size_t i = 0; i < Statements.size(); ++i) {
        const TStatement* st = Statements[i].get();
        if (st->Skip)
            continue;
        const std::string where = "Statement " + std::to_string(i + 1) + " (" + GetStatementCaption(st) + ")";
        if (st->Kind == stkConnect || st->Kind == stkReconnect) {
            // A connect is accepted until SQL has gone out, because BeginRunTransaction opens the
            // transaction only when the first SQL runs. USE then CREATE TABLE passes; CREATE TABLE
            // then USE is reported.
            if (sentSQL)
                out.push_back(where + " connects anew, which would end the transaction.");
            continue;
        }
        // On SQL Server these kinds send nothing, as ExecuteStatementBody runs an stkSetOption
        // only for Oracle, so they leave sentSQL as it is.
        if (st->Kind == stkComment || st->Kind == stkCommit || st->Kind == stkSetOption || st->Kind == stkBlobFile)
            continue;
        sentSQL = true;
        if (st->Kind == stkCreateDatabase) {
            out.push_back(where + " cannot run inside a transaction.");
            continue;
        }
        std::vector<std::string> words = LeadingWords(st->Text(), 2);
        // A script that ends or starts transactions itself would end ours.
        static const std::vector<std::vector<std::string>> own = {
            {"BEGIN", "TRAN"}, {"BEGIN", "TRANSACTION"}, {"BEGIN", "DISTRIBUTED"}, {"COMMIT"}, {"ROLLBACK"},
        };
        // A pattern matches as a prefix: {"COMMIT"} matches COMMIT WORK, while BEGIN followed by
        // SELECT matches nothing. The size test comes first, or std::equal would read past the end
        // of words.
        auto startsWithAny = [&](const std::vector<std::vector<std::string>>& Patterns) {
            for (const auto& r : Patterns)
                if (words.size() >= r.size() && std::equal(r.begin(), r.end(), words.begin()))
                    return true;
            return false;
        };
        if (startsWithAny(own))
            out.push_back(where + " starts or ends a transaction of its own.");
        else if (startsWithAny(refused))
            out.push_back(where + " cannot run inside a transaction.");
    }
    return out;
}

// Keeps the current connection and sends the statement's own text through ExecSQL, where the base
// method reconnects and calls CreateDatabase. A pending transaction is committed first, since SQL
// Server refuses CREATE DATABASE inside one.
bool TMSSQLExec::ExecCreateDatabase()
{
    try {
        if (!QVRConnection->GetConnected())
            QVRConnection->SetConnected(true);
        if (QVRConnection->InTransaction())
            QVRConnection->Commit();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        return false;
    }
    return ExecSQL();
}

void TMSSQLExec::LoadScriptFromStrings(const TStringList& Script)
{
    // The qualified call bypasses TSQLExec::Clear, which would also reset the option objects.
    TCustomSQLExec::Clear();
    Messages.Clear();
    DoLogNextLine("Loading script...");
#ifdef QVR_HAVE_MSSQL_PARSER
    TMSSQLParser parser;
    parser.ScriptName = ScriptFileName;
    parser.OnErrorMessage = [this](TObject*, const std::string& Text) {
        if (OnErrorMessage)
            OnErrorMessage(this, Text);
    };
    parser.OnLogNextLine = [this](TObject*, const std::string& Text) { DoLogNextLine(Text); };
    parser.OnProgressUpdate = [this](TObject*, int Position, int Count) { DoProgressUpdate(Position, Count); };
    // Index of the first parser message not yet looked at. If messages 0 and 1 precede the first
    // statement and 1 is an error, that statement is marked and the next check starts at 2, so an
    // error marks one statement only.
    int messagesSeen = 0;
    parser.OnStatement = [this, &parser, &messagesSeen](TCustomParser*, const std::string& Text, TStatement*& Statement,
                                const std::string& ParentName, TStatementOperation Operation, TDbObject ObjType,
                                const std::string& ObjName, TStatementKind Kind) {
        Statement = AddStatement(Text, Kind, ObjName, ObjType, Operation, ParentName, std::string());
        // Errors since the previous statement were met inside this one (or in
        // text before it that made no statement of its own): either way the
        // text may be cut short, so it is not one to run.
        const TMsgManager& msgs = *parser.MessageList();
        bool errors = false;
        for (; messagesSeen < msgs.Count(); ++messagesSeen) errors = errors || msgs[messagesSeen].MsgType == mtError;
        if (Statement && errors) Statement->Incomplete = true;
    };
    parser.ParseScript(Script, nullptr);
    Messages.AddMessages(parser.MessageList());
#else
    // Without the T-SQL parser: one statement per batch (GO lines).
    std::string batch;
    auto flush = [&] {
        std::string text = Trim(batch);
        batch.clear();
        if (text.empty())
            return;
        std::vector<std::string> w = LeadingWords(text, 1);
        // A USE batch becomes a connect without an object name; ExecConnect then takes the
        // database from the text.
        bool use = !w.empty() && w[0] == "USE";
        AddStatement(text, use ? stkConnect : stkDDL, std::string(), use ? dboDatabase : dboUnknown, sopNone,
                     std::string(), std::string());
    };
    for (const auto& line : Script) {
        std::string t = Trim(line);
        if (SameText(t, "GO")) {
            flush();
            continue;
        }
        batch += line + "\r\n";
    }
    // The last batch may have no GO after it.
    flush();
#endif
    DoLogNextLine("Script loaded: " + std::to_string(StatementCount()) + " statements");
}

}  // namespace qvr
