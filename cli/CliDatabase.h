// A database side of a command: the client connection its connection string
// asks for, the connection component over it, reading its catalog, and the
// passwords that must never reach any output.
//
// Connection strings:
//   OLE DB style  "Data Source=host;Initial Catalog=db;User ID=u"  translated
//                 for the ODBC driver given with --driver
//   ODBC          "Driver=...;..." or "DSN=..."                    used as it is
//   test replay   "Replay=<fixture file>[;Initial Catalog=db][;Received=<file>]"
//                 no server: every command is answered from the recorded
//                 fixture (see access/qvrDB_Replay.h); Received names a file
//                 that gets every command text sent, each followed by a GO
//                 line, when the side is closed. Meant for tests only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/qvrConnection_ADO.h"
#include "compare/qvrCompareSources.h"

namespace qvr {
class TDBStructure;
class TReplayConnection;
}  // namespace qvr

namespace qvr::cli {

using TSchemaOptions = TSchemaReadOptions;
class TProgressBar;

class TDatabaseSide {
public:
    // Label names the side in messages ("master", "target", "source");
    // PasswordVariable is the environment variable the password comes from
    // when the connection string carries none.
    TDatabaseSide(std::string Label, std::string PasswordVariable);
    ~TDatabaseSide();
    TDatabaseSide(const TDatabaseSide&) = delete;
    TDatabaseSide& operator=(const TDatabaseSide&) = delete;

    // Checks the connection string and builds the client connection. False
    // with Error set (a usage error) for a string that cannot be used.
    bool Prepare(const std::string& ConnectionString, const std::string& Driver, std::string& Error);
    // True when the password stands in the connection string itself.
    bool PasswordInString() const { return !StringPassword.empty(); }
    // True when the environment variable holds a password.
    bool EnvironmentPassword() const { return !Password.empty(); }
    // Set before Prepare: the environment's password replaces one in the
    // connection string (otherwise it is used only when the string has none).
    bool EnvironmentPasswordWins = false;
    const std::string& PasswordVariableName() const { return PasswordVariable; }
    // Set before Prepare: every catalog query of a real server and its answer
    // are also written to this file as a replay fixture.
    std::string RecordFile;

    // Text with every password of this side replaced by asterisks.
    std::string Mask(const std::string& Text) const;
    // The connection string as it may be shown.
    std::string MaskedConnectionString() const;

    // Reads the catalog into Structure with the schema options. Every error
    // is appended to Errors (masked, prefixed with the label); false when
    // there were errors.
    bool Load(TDBStructure& Structure, const TSchemaOptions& Options, TProgressBar& Progress, bool Quiet,
              std::vector<std::string>& Errors);

    // Opens the connection to run statements; false (the reasons appended
    // to Errors, masked) when it cannot be opened.
    bool Connect(std::vector<std::string>& Errors);
    void Disconnect();

    TQVRConnectionADO& Connection() { return Conn; }

private:
    void WriteReceived();

    std::string Label;
    std::string PasswordVariable;
    std::string ConnectionString;
    std::string Password;        // from the environment (masked even when unused)
    std::string StringPassword;  // the one the string carries
    std::string ReceivedFile;    // replay only
    std::unique_ptr<TServerConnection> Client;
    TReplayConnection* Replay = nullptr;  // Client, when it is a replay
    TQVRConnectionADO Conn;               // after Client: destroyed first
};

// True when Text is the test replay form of a connection string.
bool IsReplayConnectionString(const std::string& Text);

}  // namespace qvr::cli
