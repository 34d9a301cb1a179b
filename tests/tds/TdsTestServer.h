// A small SQL Server stand-in for tests: it listens on a free loopback port
// and speaks enough of TDS 7.4 for the FreeTDS ODBC driver to log in
// (prelogin without TLS, login7, LOGINACK and ENVCHANGE), send SQL batches
// and sp_executesql calls, and read COLMETADATA / ROW / DONE / ERROR / INFO
// answers. Every answer comes from the entries of a replay fixture, so the
// real driver path can be compared with the replay binding.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/qvrDB_Replay.h"

namespace qvr::test {

class TTdsTestServer {
public:
    struct TOptions {
        std::string User = "qvr_test";
        // Checked against the password of every login7; the TDS test
        // server is no place for a real secret.
        std::string Password = "replay-only";
        std::string ProductVersion = "15.0.2000";  // major.minor.build
        std::string ServerName = "QVRTDS";
    };

    // Answers from the entries of Fixture (a replay fixture file).
    explicit TTdsTestServer(const std::string& Fixture);
    TTdsTestServer(const std::string& Fixture, TOptions Options);
    ~TTdsTestServer();
    TTdsTestServer(const TTdsTestServer&) = delete;
    TTdsTestServer& operator=(const TTdsTestServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts serving; false with Error
    // set when the socket cannot be opened.
    bool Start();
    void Stop();
    int Port() const { return ListenPort; }
    const std::string& Error() const { return StartError; }

    // A connection string for this server as the window builds them (the
    // ODBC binding translates it for the FreeTDS driver).
    std::string ConnectionString(const std::string& Database) const;

    // The SQL texts received (parameters as "?"), and those no entry answered.
    std::vector<std::string> Received() const;
    std::vector<std::string> Unmatched() const;
    int Logins() const { return LoginCount.load(); }

    // Adds an entry in code (after the fixture's).
    TReplayConnection::TEntry& AddEntry(const std::string& Text);

private:
    void Serve();
    void Session(int Socket);

    TReplayConnection Fixture;
    TOptions Opt;
    int ListenSocket = -1;
    int ListenPort = 0;
    std::string StartError;
    std::thread Worker;
    std::atomic<bool> Stopping{false};
    std::atomic<int> LoginCount{0};
    mutable std::mutex Lock;
    std::vector<std::string> ReceivedTexts;
    std::vector<std::string> UnmatchedTexts;
    std::vector<int> Sessions;
};

}  // namespace qvr::test
