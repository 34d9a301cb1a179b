/*
 * Connects one side of a command to a database, either live through ODBC or replayed from a
 * fixture file, and reads its schema into a structure. Prepare builds the client and hands it to
 * Conn, so it has to succeed before Connect or Load. It also stores the passwords from the
 * connection string and the environment, which Mask later removes from messages. Disconnect closes
 * the connection and writes out the statements a replay received.
 */
#include "cli/CliDatabase.h"

#include "compare/qvrCompareSources.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "access/qvrDB_Replay.h"
#include "access/qvrDBEngine.h"
#include "cli/CliCommon.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "framework/qvrDBOptions.h"
#include "framework/qvrText.h"
#include "model/qvrDBStructure.h"

namespace qvr::cli {

namespace {

bool KeyIs(const std::string& Key, const char* Name) { return UpperCase(Trim(Key)) == UpperCase(Name); }

}  // namespace

// Ignores case and leading blanks but allows at most one space before the equals sign.
bool IsReplayConnectionString(const std::string& Text)
{
    const std::string t = UpperCase(TrimLeft(Text));
    return t.rfind("REPLAY=", 0) == 0 || t.rfind("REPLAY =", 0) == 0;
}

TDatabaseSide::TDatabaseSide(std::string ALabel, std::string APasswordVariable)
    : Label(std::move(ALabel)), PasswordVariable(std::move(APasswordVariable))
{
    Conn.SetName(Label);
}

TDatabaseSide::~TDatabaseSide()
{
    Disconnect();
    // Conn was given only a raw pointer to the client, so it is detached before the members are
    // destroyed.
    Conn.SetADOConnection(nullptr);
}

bool TDatabaseSide::Prepare(const std::string& AConnectionString, const std::string& Driver, std::string& Error)
{
    ConnectionString = AConnectionString;
    try {
        // Extracted first, so that the catch below can mask it in any error thrown by the later
        // steps.
        StringPassword = ConnectionStringPassword(ConnectionString);
        // Masked either way; used when the string carries none or it wins.
        const char* env = std::getenv(PasswordVariable.c_str());
        Password = env ? env : "";
        // Left empty when the password in the connection string is to be used. The environment
        // value applies if the string has none or EnvironmentPasswordWins is set.
        const std::string use = StringPassword.empty() || EnvironmentPasswordWins ? Password : std::string();
        if (IsReplayConnectionString(ConnectionString)) {
            std::string fixture, database;
            for (const TConnectionStringPair& p : ParseOLEDBConnectionString(ConnectionString)) {
                if (KeyIs(p.Key, "Replay"))
                    fixture = p.Value;
                else if (KeyIs(p.Key, "Initial Catalog") || KeyIs(p.Key, "Database"))
                    database = p.Value;
                else if (KeyIs(p.Key, "Received"))
                    ReceivedFile = p.Value;
                else if (!KeyIs(p.Key, "Password") && !KeyIs(p.Key, "PWD") && !KeyIs(p.Key, "User ID"))
                    throw EQVRDatabaseError("unknown key '" + p.Key + "' in a replay connection string");
            }
            if (fixture.empty())
                throw EQVRDatabaseError("the replay connection string names no fixture file");
            auto replay = std::make_unique<TReplayConnection>();
            replay->LoadFromFile(fixture);
            // Client owns the object; this plain pointer is kept to reach its Executed list later
            // and is valid only as long as Client holds it.
            Replay = replay.get();
            Client = std::move(replay);
            Conn.ConnectionOptions->DatabaseName = database;
        } else {
            TranslateConnectionString(ConnectionString, Driver, use);
            auto odbc = std::make_unique<TODBCConnection>();
            odbc->ConnectionString = ConnectionString;
            odbc->Driver = Driver;
            odbc->Password = use;
            // With a record file, the recording connection takes ownership of the ODBC one and
            // stands in its place as the client.
            if (!RecordFile.empty())
                Client = std::make_unique<TRecordingConnection>(std::move(odbc), RecordFile);
            else
                Client = std::move(odbc);
        }
    } catch (const std::exception& e) {
        Error = Mask(e.what());
        return false;
    }
    Conn.SetADOConnection(Client.get());
    return true;
}

std::string TDatabaseSide::Mask(const std::string& Text) const
{
    return MaskPassword(MaskPassword(Text, Password), StringPassword);
}

std::string TDatabaseSide::MaskedConnectionString() const { return Mask(MaskConnectionString(ConnectionString)); }

bool TDatabaseSide::Load(TDBStructure& Structure, const TSchemaOptions& Options, TProgressBar& Progress, bool Quiet,
                         std::vector<std::string>& Errors)
{
    TSideReport report;
    report.Label = Label;
    const bool ok = ReadSource(
        TCompareSource::Database(&Conn), Structure, Options, report,
        [&](const std::string& t) {
            if (Quiet)
                return;
            Progress.Clear();
            std::fprintf(stderr, "%s: %s\n", Label.c_str(), Mask(t).c_str());
        },
        [&](int v, int max) { Progress.Update(Label, v, max); });
    Progress.Clear();
    for (const auto& e : report.Errors) {
        const std::string line = Mask(e.Format(Label));
        // Drops a line only when it equals the one just before it; the same text further back
        // stays.
        if (Errors.empty() || Errors.back() != line)
            Errors.push_back(line);
    }
    return ok;
}

bool TDatabaseSide::Connect(std::vector<std::string>& Errors)
{
    const std::size_t before = Errors.size();
    // The callback refers to the caller's Errors, so it is removed again right after the attempt.
    Conn.OnErrorMessage = [&](TObject*, const std::string& t) { Errors.push_back(Label + ": error: " + Mask(t)); };
    Conn.SetConnected(true);
    Conn.OnErrorMessage = nullptr;
    const bool ok = Conn.GetConnected();
    // Added only when the callback reported nothing, so a failed connection leaves at least one
    // error.
    if (!ok && Errors.size() == before)
        Errors.push_back(Label + ": error: cannot connect to " + MaskedConnectionString());
    return ok;
}

void TDatabaseSide::Disconnect()
{
    // Exceptions while closing are swallowed because the destructor comes through here, and the
    // received statements must still be written.
    if (Client && Client->Connected()) {
        try {
            Conn.SetConnected(false);
        } catch (const std::exception&) {
        }
    }
    WriteReceived();
}

void TDatabaseSide::WriteReceived()
{
    if (!Replay || ReceivedFile.empty())
        return;
    // Truncates and writes the full list, so a second call, as from the destructor after an
    // explicit Disconnect, replaces the file instead of adding to it.
    std::ofstream out(ReceivedFile, std::ios::binary | std::ios::trunc);
    for (const auto& t : Replay->Executed)
        out << t << "\nGO\n";
}

}  // namespace qvr::cli
