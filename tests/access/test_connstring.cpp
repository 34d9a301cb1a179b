// Connection strings: translation of the window's OLE DB-style strings to
// ODBC, quoting, masking, and the real FreeTDS driver reading what we give it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "AccessTestSupport.h"
#include "access/qvrConnection_ADO.h"
#include "framework/qvrDBOptions.h"

using namespace qvr;

// The expected strings are compared whole, so key order is part of the contract: Server, Database,
// then the login keys. In the second row the source names Initial Catalog before Data Source, yet
// Server still comes first.
TEST(ConnectionString, TranslatesOLEDBKeysForTheDriver)
{
    struct Case {
        const char* source;
        const char* driver;
        const char* odbc;
    };
    // Brace quoting depends on the driver: password a}b becomes {a}}b} for the Microsoft driver,
    // with the closing brace doubled, while FreeTDS values are wrapped unchanged and ClientCharset
    // is appended. A missing Data Source falls back to localhost under FreeTDS, and a lone dot is
    // kept for the other driver.
    const Case cases[] = {
        {"Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=srv\\inst;Initial Catalog=Sales;"
         "Integrated Security=SSPI",
         "FreeTDS", "Driver={FreeTDS};Server={srv\\inst};Database={Sales};Trusted_Connection=Yes;ClientCharset=UTF-8;"},
        {"Provider=SQLOLEDB;Initial Catalog=Sales;Data Source=db1,1433;Persist Security Info=True;User ID=sa;"
         "Password=secret;",
         "FreeTDS", "Driver={FreeTDS};Server={db1,1433};Database={Sales};UID={sa};PWD={secret};ClientCharset=UTF-8;"},
        {"Provider=SQLOLEDB;Initial Catalog=Sales;Data Source=db1;User ID=sa;Password=a}b",
         "ODBC Driver 18 for SQL Server",
         "Driver={ODBC Driver 18 for SQL Server};Server={db1};Database={Sales};UID={sa};PWD={a}}b};"},
        // OLE DB quoting as the window writes it.
        {"Initial Catalog=\"a;b\"\"c\";Data Source='x\"y';Password=\" p \"", "FreeTDS",
         "Driver={FreeTDS};Server={x\"y};Database={a;b\"c};PWD={ p };ClientCharset=UTF-8;"},
        // The local server, which FreeTDS only knows as localhost.
        {"Data Source=(local)\\SQLEXPRESS;Integrated Security=SSPI", "FreeTDS",
         "Driver={FreeTDS};Server={localhost\\SQLEXPRESS};Trusted_Connection=Yes;ClientCharset=UTF-8;"},
        {"Initial Catalog=db;Integrated Security=SSPI", "FreeTDS",
         "Driver={FreeTDS};Server={localhost};Database={db};Trusted_Connection=Yes;ClientCharset=UTF-8;"},
        {"Data Source=.;Integrated Security=SSPI", "ODBC Driver 18 for SQL Server",
         "Driver={ODBC Driver 18 for SQL Server};Server={.};Trusted_Connection=Yes;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateConnectionString(c.source, c.driver).Text, c.odbc) << c.source;
    // Extra keys are handed on, quoted; the time-out goes to the login.
    TODBCConnectionString r = TranslateConnectionString(
        "Data Source=h;TDS_Version=7.4;Encrypt=yes;Application Name=qvr;Connect Timeout=3", "FreeTDS");
    // Application Name is renamed to APP, and Connect Timeout leaves no text behind because its
    // value comes back in LoginTimeout.
    EXPECT_EQ(r.Text, "Driver={FreeTDS};Server={h};TDS_Version={7.4};Encrypt={yes};APP={qvr};ClientCharset=UTF-8;");
    EXPECT_EQ(r.LoginTimeout, 3);
}

TEST(ConnectionString, ODBCStringsAreUsedAsTheyStand)
{
    // A string that names its own driver comes back unchanged; the driver argument has no
    // influence on it.
    EXPECT_EQ(TranslateConnectionString("Driver={SQLite3};Database=/tmp/x.db", "FreeTDS").Text,
              "Driver={SQLite3};Database=/tmp/x.db");
    // A DSN alone is enough to count as ODBC style, and leading blanks are dropped.
    EXPECT_EQ(TranslateConnectionString("  DSN=prod;UID=u", "FreeTDS").Text, "DSN=prod;UID=u");
    // A password given apart replaces the string's own.
    EXPECT_EQ(TranslateConnectionString("Driver={FreeTDS};PWD={old};Server=h", "x", "n}e;w").Text,
              "Driver={FreeTDS};Server=h;PWD={n}e;w};");
    // The driver argument is "x" here as in the call before, so the doubled brace in n}}e follows
    // from the Driver key inside the string.
    EXPECT_EQ(TranslateConnectionString("Driver={ODBC Driver 18 for SQL Server};Server=h", "x", "n}e").Text,
              "Driver={ODBC Driver 18 for SQL Server};Server=h;PWD={n}}e};");
}

TEST(ConnectionString, NoValueCanAddKeys)
{
    // Each value would break a careless quoting in its own way: the first would add a second
    // Database key, and a closing brace, inside or at the end, would finish a braced value early.
    const char* nasty[] = {"a;Database=master", "x}y", "p=q", "'q'\"r\"", "{brace", "end}"};
    for (const char* v : nasty) {
        for (const char* driver : {"FreeTDS", "ODBC Driver 18 for SQL Server"}) {
            // Wrapping in double quotes and doubling the inner ones makes a valid OLE DB value, so
            // any failure below comes from the translation and not from the input.
            std::string src = "Data Source=h;Initial Catalog=\"" + ReplaceAll(v, "\"", "\"\"") +
                              "\";User ID=u;Password=\"" + ReplaceAll(v, "\"", "\"\"") + "\"";
            // This runs for FreeTDS as well: an exception for any of these values fails the test
            // even though the result is not parsed back.
            std::string odbc = TranslateConnectionString(src, driver).Text;
            if (IsFreeTDSDriver(driver))
                continue;  // FreeTDS reads braces its own way; see DriverReceivesValuesExactlyAsGiven
            auto pairs = ParseODBCConnectionString(odbc);
            std::vector<std::string> keys;
            for (const auto& p : pairs)
                keys.push_back(p.Key);
            // Comparing the whole key list catches an added, lost or reordered key, and fixes
            // index 2 as the database and 4 as the password.
            EXPECT_EQ(keys, (std::vector<std::string>{"Driver", "Server", "Database", "UID", "PWD"}))
                << v << " -> " << odbc;
            EXPECT_EQ(pairs[2].Value, v);
            EXPECT_EQ(pairs[4].Value, v);
        }
    }
    // FreeTDS ends a braced value at "};": such a value is refused, not cut.
    EXPECT_THROW(TranslateConnectionString("Password=\"a};Server=evil\"", "FreeTDS"), EQVRDatabaseError);
    EXPECT_THROW(TranslateConnectionString("Data Source=h;Server Name=x;Bad{Key=1", "FreeTDS"), EQVRDatabaseError);
    // The driver is the caller's choice, so a Driver key next to OLE DB keys is refused.
    EXPECT_THROW(TranslateConnectionString("Data Source=h;Driver=evil", "FreeTDS"), EQVRDatabaseError);
    EXPECT_THROW(TranslateConnectionString("Data Source=\"unterminated", "FreeTDS"), EQVRDatabaseError);
}

// The mask is seven asterisks whatever the password's length, and the key keeps its own spelling,
// as in pwd.
TEST(ConnectionString, PasswordsAreMasked)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The masked value must end where the quoting ends. Stopping at the first semicolon would
    // leave cret" visible in the second row, and the doubled brace in the third is part of the
    // value. An unterminated quote is masked to the end of the text.
    const Case cases[] = {
        {"Provider=SQLOLEDB;User ID=sa;Password=secret;Data Source=h", "Provider=SQLOLEDB;User ID=sa;Password=*******;Data Source=h"},
        {"Password=\"se;cret\";x=1", "Password=*******;x=1"},
        {"Driver={FreeTDS};PWD={se}}c;ret};UID=u", "Driver={FreeTDS};PWD=*******;UID=u"},
        {"Driver={FreeTDS};pwd=abc", "Driver={FreeTDS};pwd=*******"},
        {"User ID=u;Password=\"unterminated", "User ID=u;Password=*******"},
        {"Data Source=h", "Data Source=h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskConnectionString(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------
// The real FreeTDS driver.

namespace {

// A loopback port nobody listens on.
int ClosedPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, so the system picks a free one; getsockname then
    // reads it back, and closing the socket leaves nobody listening there.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the buffer size before writing the real length, so it must be set
    // first.
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Accepts one connection and keeps the first TDS packet (the login record
// of TDS 7.0, which needs no pre-login exchange).
struct LoginCapture {
    int Listener = -1;
    int Port = 0;
    // Filled by Worker without a lock; read it only after Worker has been joined.
    std::string Packet;
    std::thread Worker;

    // The socket is already listening before the thread starts, so a client may connect as soon as
    // the constructor returns.
    LoginCapture()
    {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(Listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        Worker = std::thread([this] {
            int c = ::accept(Listener, nullptr, nullptr);
            if (c < 0)
                return;
            // A client that goes silent makes recv fail after five seconds, which keeps a join
            // from waiting forever.
            timeval tv{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[8192];
            for (;;) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                Packet.append(buf, static_cast<std::size_t>(n));
                // Bytes 2 and 3 of the header give the whole packet length, high byte first: 0x01
                // 0x2C means 300. One recv may deliver only part of it, so reading goes on until
                // that many bytes are there.
                if (Packet.size() >= 8 &&
                    Packet.size() >= static_cast<std::size_t>(static_cast<unsigned char>(Packet[2]) << 8 |
                                                              static_cast<unsigned char>(Packet[3])))
                    break;
            }
            ::close(c);
        });
    }
    // Shutting the listener down wakes a Worker still blocked in accept, so the join can finish
    // even if no client came.
    ~LoginCapture()
    {
        ::shutdown(Listener, SHUT_RDWR);
        ::close(Listener);
        // A test may have joined already, and joining twice would throw.
        if (Worker.joinable())
            Worker.join();
    }
    // Field Index of the login record (0 host, 1 user, 2 password, ..., 8
    // database) as UTF-8.
    std::string Field(int Index) const
    {
        std::string_view p(Packet);
        // Offsets in the login record count from the end of the 8-byte packet header.
        p.remove_prefix(8);
        // Numbers inside the record are low byte first, unlike the packet length.
        auto u16 = [&](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(p[at]) | static_cast<unsigned char>(p[at + 1]) << 8);
        };
        // Each field has a 4-byte entry, offset then length, starting at 36: the password, index
        // 2, has its offset at 44 and its length at 46.
        std::size_t off = u16(36 + 4 * static_cast<std::size_t>(Index));
        // The length counts two-byte characters, not bytes, hence the step of 2 * i below.
        std::size_t len = u16(38 + 4 * static_cast<std::size_t>(Index));
        std::string out;
        for (std::size_t i = 0; i < len; ++i) {
            unsigned lo = static_cast<unsigned char>(p[off + 2 * i]);
            if (Index == 2) {  // the password's bytes are scrambled
                // The sender swaps the two halves of each byte and then XORs, so this undoes the
                // XOR first. For 'p' (0x70) the wire carries 0xA2; XOR gives 0x07 and the swap
                // 0x70.
                lo ^= 0xA5;
                lo = ((lo << 4) & 0xF0) | ((lo >> 4) & 0x0F);
            }
            out += static_cast<char>(lo);  // ASCII test values only
        }
        return out;
    }
};

}  // namespace

TEST(FreeTDS, ClosedPortFailsWithTheDriverTextAndStaysClosed)
{
    // Declared before conn, which is handed its address, so it is destroyed after conn.
    TODBCConnection odbc;
    odbc.ConnectionString = "Provider=SQLOLEDB;Data Source=127.0.0.1," + std::to_string(ClosedPort()) +
                            ";Initial Catalog=Sales;User ID=sa;Password=\"Top;Secret\"";
    odbc.LoginTimeout = 5;
    TQVRConnectionADO conn;
    conn.SetADOConnection(&odbc);
    conn.ConnectionOptions->DatabaseName = "Sales";
    test::EventLog ev;
    ev.Attach(conn);
    // The failure arrives through the error event and not as an exception, so the state is checked
    // afterwards.
    conn.SetConnected(true);
    EXPECT_FALSE(conn.GetConnected());
    // Fatal on purpose: the next checks index Errors[0].
    ASSERT_EQ(ev.Errors.size(), 1u) << ev.All();
    EXPECT_NE(ev.Errors[0].find("[FreeTDS]"), std::string::npos) << ev.Errors[0];
    EXPECT_NE(ev.Errors[0].find("Unable to connect"), std::string::npos) << ev.Errors[0];
    EXPECT_EQ(ev.All().find("Top;Secret"), std::string::npos);
    // Searching for the part after the semicolon also catches a mask that stopped there.
    EXPECT_EQ(ev.All().find("Secret"), std::string::npos);
    EXPECT_EQ(odbc.GetMaskedODBCString().find("Secret"), std::string::npos);
    // No after-connect event, nothing left open.
    for (const auto& l : ev.Lines)
        EXPECT_NE(l, "after connect");
}

TEST(FreeTDS, DriverReceivesValuesExactlyAsGiven)
{
    struct Case {
        std::string user, password, database;
    };
    // No value contains "};", which the translation refuses for FreeTDS; everything else awkward
    // is mixed in, including text that looks like another Database key.
    const Case cases[] = {
        {"u}}s;er=x", "p;w}d=\"'{x", "Sa}les;Database=master"},
        {"end}", "{brace}", "x}"},
    };
    for (const auto& c : cases) {
        // A capture accepts a single connection, so each case needs a new one.
        LoginCapture server;
        auto q = [](const std::string& v) { return "\"" + ReplaceAll(v, "\"", "\"\"") + "\""; };
        TODBCConnection odbc;
        odbc.ConnectionString = "Provider=SQLOLEDB.1;Data Source=127.0.0.1," + std::to_string(server.Port) +
                                ";Initial Catalog=" + q(c.database) + ";User ID=" + q(c.user) +
                                ";Password=" + q(c.password) + ";TDS_Version=7.0";
        odbc.LoginTimeout = 5;
        EXPECT_THROW(odbc.Open(), EQVRDatabaseError);  // the capture answers nothing
        EXPECT_FALSE(odbc.Connected());
        // After the join Packet is complete and may be read from this thread.
        server.Worker.join();
        // The last table entry read, index 8, ends at byte 8 + 36 + 4 * 8 + 4 = 80, so this size
        // keeps the table lookups in Field inside the packet.
        ASSERT_GE(server.Packet.size(), 94u);
        EXPECT_EQ(server.Packet[0], '\x10');  // a login record
        EXPECT_EQ(server.Field(1), c.user);
        EXPECT_EQ(server.Field(2), c.password);
        EXPECT_EQ(server.Field(8), c.database);
    }
}
