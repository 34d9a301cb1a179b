// A replay client connection for tests: it answers each command with rowsets
// recorded in a plain-text fixture, keyed by the exact SQL text (lines
// joined with CR LF) and the bound parameter values. A command the fixture
// does not know fails loudly with its text.
//
// Fixture format, one directive a line ('#' starts a comment line):
//   dbms: <product name>        what the server calls itself (default: none,
//                               so no SQL Server identification queries run)
//   connect-error: <text>       opening the connection fails with this text
//   sql: <line>                 a line of the SQL text; consecutive sql:
//                               lines form one text and start a new entry
//   param: <NAME><TAB><value>   a bound parameter of the entry
//   columns: <A><TAB><B>...     starts a rowset of the entry
//   row: <v1><TAB><v2>...       a row of the current rowset
//   error: <text>               the server answers the entry with an error
//                               (after its rowsets, if it has any)
//   types: <t1><TAB><t2>...     the server's type of each column of the
//                               current rowset (int, smallint, tinyint,
//                               bigint, bit, datetime, varbinary,
//                               sql_variant, nvarchar, nvarchar(max)); the
//                               replay binding ignores it, the TDS test
//                               server sends the values with these types
//   info: <text>                a message the server sends with the answer
//                               (as PRINT does)
// In param, columns, row and error values \t, \r, \n and \\ stand for tab,
// CR, LF and backslash, and a value that is exactly \N is NULL.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/qvrDB_ADO.h"

namespace qvr {

class TReplayConnection : public TServerConnection {
public:
    explicit TReplayConnection(TComponent* AOwner = nullptr) : TServerConnection(AOwner) {}
    const char* ClassName() const override { return "TReplayConnection"; }

    struct TEntry {
        std::string Text;
        std::vector<std::pair<std::string, std::optional<std::string>>> Params;
        std::vector<TQVRRowset> Rowsets;
        std::optional<std::string> Error;
        std::string Source;  // file:line of the entry
        // Per rowset: the type of each column ("types:"), empty when not given.
        std::vector<std::vector<std::string>> Types;
        std::vector<std::string> Infos;
    };

    // Adds the entries of a fixture; raises EQVRDatabaseError naming the
    // file and line of a malformed directive.
    void LoadFromFile(const std::string& FileName);
    void LoadFromString(const std::string& Text, const std::string& SourceName = "<fixture>");
    // Adds one entry in code.
    TEntry& AddEntry(const std::string& Text, std::vector<TQVRRowset> Rowsets = {});

    void Open() override;
    void Close() override { IsOpen = false; InTrans = false; }
    bool Connected() const override { return IsOpen; }
    std::vector<TQVRRowset> Execute(const TQVRCommand& Command) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return InTrans; }
    std::string DBMSName() const override { return Dbms; }
    std::string DBMSVersion() const override { return DbmsVersion; }

    std::vector<TEntry> Entries;
    std::string Dbms;
    std::string DbmsVersion;
    std::optional<std::string> ConnectError;
    // Every command text run, and "BEGIN TRANSACTION", "COMMIT", "ROLLBACK".
    std::vector<std::string> Executed;
    // The text the server would receive for each command (":NAME" turned
    // into "?" when parameters are checked, otherwise the text as it is).
    std::vector<std::string> Received;
    // The texts (with parameter values) no entry answered.
    std::vector<std::string> Unmatched;
    int OpenCount = 0;

private:
    bool IsOpen = false;
    bool InTrans = false;
};

// A connection that passes every command to a real one and writes the
// command with its answer to a fixture file, for later replay (the file is
// written as the commands run, so a run that stops early keeps what it got).
// Only catalog texts and values are written; no connection string or
// password ever is.
class TRecordingConnection : public TServerConnection {
public:
    // Raises EQVRDatabaseError when FileName cannot be created.
    TRecordingConnection(std::unique_ptr<TServerConnection> AServer, const std::string& FileName);
    ~TRecordingConnection() override;
    const char* ClassName() const override { return "TRecordingConnection"; }

    void Open() override;
    void Close() override { Server->Close(); }
    bool Connected() const override { return Server->Connected(); }
    std::vector<TQVRRowset> Execute(const TQVRCommand& Command) override;
    void BeginTrans() override { Server->BeginTrans(); }
    void CommitTrans() override { Server->CommitTrans(); }
    void RollbackTrans() override { Server->RollbackTrans(); }
    bool InTransaction() const override { return Server->InTransaction(); }
    std::string DBMSName() const override { return Server->DBMSName(); }
    std::string DBMSVersion() const override { return Server->DBMSVersion(); }
    TServerConnection& Recorded() { return *Server; }

private:
    void Write(const std::string& Text);
    std::unique_ptr<TServerConnection> Server;
    std::FILE* Out = nullptr;
};

// The escaped form of a fixture value, and back.
std::string ReplayEscape(const std::optional<std::string>& Value);
std::optional<std::string> ReplayUnescape(std::string_view Text);

}  // namespace qvr
