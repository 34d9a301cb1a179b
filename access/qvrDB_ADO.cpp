/*
 * Talks to the server through ODBC: it turns an OLE DB or ODBC connection string into driver form,
 * opens the session, runs commands and reads their results completely. A query's Run fetches the
 * client connection from its owner and calls Execute, which binds parameters, sends the text and
 * walks through the results. Passwords are masked in connection strings prepared for display and
 * in errors from a failed connect. Transactions are made by switching autocommit off and on, with
 * InTrans recording the state. Failures surface as EQVRDatabaseError, carrying the driver's text
 * where there is some.
 */
#include "access/qvrDB_ADO.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>

#include "access/qvrConnection_ADO.h"
#include "framework/qvrText.h"

namespace qvr {

// Looks for the words anywhere in the name and in any case, so Microsoft SQL Server matches; an
// empty name does not.
bool IsSQLServerProduct(std::string_view DBMSName)
{
    return UpperCase(DBMSName).find("SQL SERVER") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Connection strings

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using Pairs = std::vector<TConnectionStringPair>;

// Shared scanner: Braces selects the ODBC value form, otherwise OLE DB quotes.
Pairs ParseConnectionString(std::string_view s, bool Braces)
{
    // The pairs carry offsets into the source as well as text, so callers can cut or mask a value
    // and leave the rest untouched. In UID=a; PWD=xy the second pair has KeyStart 7, ValueStart 11
    // and ValueEnd 13.
    Pairs out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        while (i < n && (IsSpace(s[i]) || s[i] == ';'))
            ++i;
        if (i >= n)
            break;
        std::size_t eq = s.find('=', i);
        std::size_t semi = s.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq))
            // The text itself is not shown: a mistyped "Password secret"
            // would put the secret into the message.
            throw EQVRDatabaseError("Invalid connection string: '=' expected after the key at position " +
                                    std::to_string(i + 1));
        TConnectionStringPair p;
        p.KeyStart = i;
        p.Key = Trim(s.substr(i, eq - i));
        i = eq + 1;
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        // Taken before the opening quote, so that masking a value replaces its quotes too.
        p.ValueStart = i;
        char open = i < n ? s[i] : 0;
        bool quoted = Braces ? open == '{' : (open == '"' || open == '\'');
        if (quoted) {
            char close = Braces ? '}' : open;
            ++i;
            bool closed = false;
            while (i < n) {
                // A doubled closing character stands for one of itself: {a}}b} reads as a}b. In an
                // OLE DB value the same holds for its own quote character.
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        p.Value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                p.Value += s[i++];
            }
            if (!closed)
                throw EQVRDatabaseError("Invalid connection string: the value of \"" + p.Key + "\" at position " +
                                        std::to_string(p.ValueStart + 1) + " has no closing " +
                                        std::string(1, close));
            p.ValueEnd = i;
            while (i < n && IsSpace(s[i]))
                ++i;
            if (i < n && s[i] != ';')
                throw EQVRDatabaseError("Invalid connection string: ';' expected after the value of \"" + p.Key +
                                        "\" at position " + std::to_string(i + 1));
        } else {
            std::size_t end = semi == std::string_view::npos ? n : semi;
            p.Value = TrimRight(s.substr(i, end - i));
            p.ValueEnd = i + p.Value.size();
            i = end;
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool IsPasswordKey(std::string_view Key) { return SameText(Key, "Password") || SameText(Key, "PWD"); }

bool KeyIs(std::string_view Key, std::initializer_list<const char*> Names)
{
    for (const char* k : Names)
        if (SameText(Key, k))
            return true;
    return false;
}

// SSPI is the OLE DB way of asking for Windows authentication; a value outside this list counts as
// no.
bool IsTrue(std::string_view Value)
{
    return KeyIs(Trim(Value), {"SSPI", "True", "Yes", "1"});
}

// A key that may be handed on to the driver as it is.
bool IsPlainKey(std::string_view Key)
{
    // Keys are written to the driver string without quoting, so a character such as a semicolon or
    // brace would change its structure.
    if (Key.empty())
        return false;
    for (char c : Key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' '))
            return false;
    return true;
}

// A fixed length, so the mask does not reveal how long the password is.
const std::string kMask = "*******";

}  // namespace

std::vector<TConnectionStringPair> ParseOLEDBConnectionString(std::string_view Text)
{
    return ParseConnectionString(Text, false);
}

std::vector<TConnectionStringPair> ParseODBCConnectionString(std::string_view Text)
{
    return ParseConnectionString(Text, true);
}

bool IsODBCConnectionString(std::string_view Text)
{
    std::string t = TrimLeft(Text);
    return StartsWithText(t, "Driver=") || StartsWithText(t, "DSN=") || StartsWithText(t, "FILEDSN=");
}

bool IsFreeTDSDriver(std::string_view Driver)
{
    std::string u = UpperCase(Driver);
    return u.find("FREETDS") != std::string::npos || u.find("TDSODBC") != std::string::npos;
}

std::string ODBCQuoteValue(std::string_view Key, std::string_view Value, bool FreeTDSStyle)
{
    // The driver reads the string up to its terminating zero, so a NUL inside would cut off
    // whatever follows.
    if (Value.find('\0') != std::string_view::npos)
        throw EQVRDatabaseError("The value of \"" + std::string(Key) + "\" holds a NUL character");
    if (FreeTDSStyle) {
        // In this style a closing brace is not doubled: a}b goes out as {a}b}. A brace followed by
        // a semicolon would end the value early, so it is refused.
        if (Value.find("};") != std::string_view::npos)
            throw EQVRDatabaseError("The value of \"" + std::string(Key) +
                                    "\" cannot be passed to the FreeTDS driver: it holds \"};\"");
        return "{" + std::string(Value) + "}";
    }
    return "{" + ReplaceAll(std::string(Value), "}", "}}") + "}";
}

// Produces the string for SQLDriverConnect. An ODBC string keeps its own driver and ignores
// Driver, while an OLE DB string is rebuilt key by key for the given one. A non-empty Password
// takes precedence over the one in the string in both cases.
TODBCConnectionString TranslateConnectionString(std::string_view Source, std::string_view Driver,
                                                std::string_view Password)
{
    TODBCConnectionString r;
    std::string src = Trim(Source);
    if (IsODBCConnectionString(src)) {
        // Used as it is; only a separately given password is added.
        r.Text = src;
        if (!Password.empty()) {
            Pairs pairs = ParseODBCConnectionString(src);
            bool freeTDS = false;
            // The driver named in the string decides the quoting of the added password; a string
            // with just a DSN gets the standard form.
            for (const auto& p : pairs)
                if (SameText(p.Key, "Driver"))
                    freeTDS = IsFreeTDSDriver(p.Value);
            // Drop the string's own password, keep everything else as written.
            std::size_t pos = 0;
            std::string out;
            // With password new, DSN=x;PWD=old;APP=y becomes DSN=x;APP=y;PWD={new};. The text
            // between password entries is copied as it stands, and a semicolon directly after a
            // removed entry goes with it.
            for (const auto& p : pairs) {
                if (!IsPasswordKey(p.Key))
                    continue;
                out += src.substr(pos, p.KeyStart - pos);
                pos = p.ValueEnd;
                if (pos < src.size() && src[pos] == ';')
                    ++pos;
            }
            out += src.substr(pos);
            // The last entry may lack its semicolon, and PWD would then run into its value.
            if (!out.empty() && out.back() != ';')
                out += ';';
            r.Text = out + "PWD=" + ODBCQuoteValue("PWD", Password, freeTDS) + ";";
        }
        return r;
    }

    Pairs pairs = ParseOLEDBConnectionString(src);
    const bool freeTDS = IsFreeTDSDriver(Driver);
    std::string server, database, user, password, extra;
    bool trusted = false;
    bool charset = false;
    // A later entry overwrites an earlier one with the same meaning, so of Data Source and Server
    // the last counts. Keys with no use for the driver are dropped, keys naming a driver or a DSN
    // raise, and plain unknown keys pass through.
    for (const auto& p : pairs) {
        const std::string& k = p.Key;
        if (KeyIs(k, {"Provider", "Persist Security Info", "Network Library", "Network", "Auto Translate",
                      "Use Procedure for Prepare", "Initial File Name", "Locale Identifier", "Prompt",
                      "Extended Properties", "Mode"}))
            continue;
        if (KeyIs(k, {"Data Source", "Server", "Address", "Addr", "Network Address"}))
            server = p.Value;
        else if (KeyIs(k, {"Initial Catalog", "Database"}))
            database = p.Value;
        else if (KeyIs(k, {"User ID", "UID", "User"}))
            user = p.Value;
        else if (IsPasswordKey(k))
            password = p.Value;
        else if (KeyIs(k, {"Integrated Security", "Trusted_Connection"}))
            trusted = IsTrue(p.Value);
        else if (KeyIs(k, {"Connect Timeout", "Connection Timeout", "Timeout"})) {
            std::string v = Trim(p.Value);
            char* end = nullptr;
            // strtol stops at the first character that is not part of the number, so 15s leaves
            // end on the s and is rejected; -1 and an empty value are rejected too.
            long t = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != 0 || t < 0)
                throw EQVRDatabaseError("Invalid connection string: \"" + k + "\" is not a number of seconds");
            r.LoginTimeout = static_cast<int>(t);
        } else if (KeyIs(k, {"Application Name", "App"}))
            extra += "APP=" + ODBCQuoteValue(k, p.Value, freeTDS) + ";";
        else if (KeyIs(k, {"Workstation ID", "WSID"}))
            extra += "WSID=" + ODBCQuoteValue(k, p.Value, freeTDS) + ";";
        else if (KeyIs(k, {"Driver", "DSN", "FILEDSN", "SAVEFILE"}) || !IsPlainKey(k))
            throw EQVRDatabaseError("Invalid connection string: the key \"" + k + "\" is not accepted here");
        else {
            charset = charset || SameText(k, "ClientCharset");
            extra += k + "=" + ODBCQuoteValue(k, p.Value, freeTDS) + ";";
        }
    }
    // Text goes to the driver as UTF-8.
    if (freeTDS && !charset)
        extra += "ClientCharset=UTF-8;";
    if (!Password.empty())
        password = std::string(Password);
    // FreeTDS knows no "(local)" or ".": the local server is localhost.
    if (freeTDS) {
        // Splits off an instance or port so that it survives the replacement: .\SQL1 becomes
        // localhost\SQL1 and (local),1433 becomes localhost,1433. An empty server becomes
        // localhost.
        std::string host = server.substr(0, server.find_first_of("\\,"));
        if (host.empty() || host == "." || SameText(host, "(local)"))
            server = "localhost" + server.substr(host.size());
    }
    std::string out = "Driver=" + ODBCQuoteValue("Driver", Driver, freeTDS) + ";";
    if (!server.empty())
        out += "Server=" + ODBCQuoteValue("Data Source", server, freeTDS) + ";";
    if (!database.empty())
        out += "Database=" + ODBCQuoteValue("Initial Catalog", database, freeTDS) + ";";
    if (trusted) {
        out += "Trusted_Connection=Yes;";
    } else {
        if (!user.empty())
            out += "UID=" + ODBCQuoteValue("User ID", user, freeTDS) + ";";
        if (!password.empty())
            out += "PWD=" + ODBCQuoteValue("Password", password, freeTDS) + ";";
    }
    r.Text = out + extra;
    return r;
}

std::string MaskPassword(std::string_view Text, std::string_view Password)
{
    return MaskWholeValue(Text, Password, kMask);
}

std::string ConnectionStringPassword(std::string_view Text)
{
    // An unreadable string gives an empty result instead of an error, since this also runs while a
    // connect error is being reported.
    try {
        for (const auto& p : IsODBCConnectionString(Text) ? ParseODBCConnectionString(Text)
                                                          : ParseOLEDBConnectionString(Text))
            if (IsPasswordKey(p.Key))
                return p.Value;
    } catch (const EQVRDatabaseError&) {
    }
    return {};
}

std::string MaskConnectionString(std::string_view Text)
{
    Pairs pairs;
    try {
        pairs = IsODBCConnectionString(Text) ? ParseODBCConnectionString(Text) : ParseOLEDBConnectionString(Text);
    } catch (const EQVRDatabaseError&) {
        // Unreadable: hide everything after the first password key.
        std::string u = UpperCase(Text);
        // npos is the largest value, so min picks the earlier key that was found and yields npos
        // when neither was. The position is used on the original text, which needs UpperCase to
        // keep lengths.
        std::size_t p = std::min(u.find("PWD"), u.find("PASSWORD"));
        if (p == std::string::npos)
            return std::string(Text);
        std::size_t eq = Text.find('=', p);
        // Everything after the equals sign is dropped because the end of the value is unknown;
        // without an equals sign the cut is at the key itself.
        return std::string(Text.substr(0, eq == std::string_view::npos ? p : eq + 1)) + kMask;
    }
    std::string out;
    std::size_t pos = 0;
    // UID=a;PWD=b; becomes UID=a;PWD=*******;, with the parts outside the password values copied
    // from the source.
    for (const auto& p : pairs) {
        if (!IsPasswordKey(p.Key))
            continue;
        out += Text.substr(pos, p.ValueStart - pos);
        out += kMask;
        pos = p.ValueEnd;
    }
    out += Text.substr(pos);
    return out;
}

// ---------------------------------------------------------------------------
// ODBC connection

struct TODBCConnection::THandles {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    // Kept apart from Dbc because the handle exists before the connect succeeds, and SQLDisconnect
    // is meant for a connected one.
    bool Open = false;
};

namespace {

// All diagnostic records of a handle, duplicates dropped, one per line.
std::string Diagnostics(SQLSMALLINT Type, SQLHANDLE Handle)
{
    std::vector<std::string> seen;
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR msg[4096];
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(Type, Handle, rec, state, &native, msg, static_cast<SQLSMALLINT>(sizeof msg), &len);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        // len is the full message length even when the text was truncated, so it is limited to the
        // 4095 bytes the buffer can hold before its zero.
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), sizeof msg - 1);
        std::string text(reinterpret_cast<const char*>(msg), n);
        bool dup = false;
        for (const auto& s : seen)
            dup = dup || s == text;
        if (!dup)
            seen.push_back(text);
    }
    return JoinLines(seen);
}

// The informational messages among the diagnostic records of a statement
// (SQLSTATE 01000: PRINT and RAISERROR of low severity), without the
// driver's "[vendor][component]" prefixes.
void CollectMessages(SQLHANDLE Handle, std::vector<std::string>& Out)
{
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR msg[4096];
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, Handle, rec, state, &native, msg,
                                     static_cast<SQLSMALLINT>(sizeof msg), &len);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        if (std::string_view(reinterpret_cast<const char*>(state)) != "01000")
            continue;
        std::string_view text(reinterpret_cast<const char*>(msg),
                              std::min<std::size_t>(static_cast<std::size_t>(len), sizeof msg - 1));
        // Strips leading bracketed parts one after another: [A][B]hello leaves hello.
        while (!text.empty() && text.front() == '[') {
            std::size_t close = text.find(']');
            if (close == std::string_view::npos)
                break;
            text.remove_prefix(close + 1);
        }
        Out.emplace_back(text);
    }
}

// Reads the diagnostics before throwing, while the handle still exists; unwinding then frees a
// statement held by StmtGuard.
[[noreturn]] void Raise(SQLSMALLINT Type, SQLHANDLE Handle, const std::string& Fallback)
{
    std::string text = Diagnostics(Type, Handle);
    throw EQVRDatabaseError(text.empty() ? Fallback : text);
}

// SQL_NO_DATA is not counted as success, so callers that accept it test for it themselves.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Text goes to the driver as UTF-8 bytes (FreeTDS is told ClientCharset=UTF-8).
std::vector<SQLCHAR> Bytes(std::string_view Text)
{
    std::vector<SQLCHAR> b(Text.begin(), Text.end());
    // The extra zero ends the text for the driver; where a length is passed, it is size minus one.
    b.push_back(0);
    return b;
}

std::string GetInfoText(SQLHDBC Dbc, SQLUSMALLINT What)
{
    SQLCHAR buf[256] = {};
    SQLSMALLINT len = 0;
    if (!Ok(SQLGetInfo(Dbc, What, buf, sizeof buf, &len)))
        return {};
    return std::string(reinterpret_cast<const char*>(buf), std::min<std::size_t>(static_cast<std::size_t>(len), 255));
}

struct StmtGuard {
    SQLHSTMT H = SQL_NULL_HSTMT;
    ~StmtGuard()
    {
        if (H != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, H);
    }
};

// One column value, read whole in pieces.
std::optional<std::string> ReadCell(SQLHSTMT St, SQLUSMALLINT Col)
{
    // Each SQLGetData call continues where the last one stopped. A value of 20000 bytes arrives as
    // 16383 and then 3617, and the loop ends on SQL_SUCCESS.
    std::string acc;
    char buf[16384];
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(St, Col, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!Ok(rc))
            Raise(SQL_HANDLE_STMT, St, "Reading a column failed");
        if (ind == SQL_NULL_DATA)
            return std::nullopt;
        const std::size_t room = sizeof buf - 1;
        // The indicator gives the bytes left before this call, or SQL_NO_TOTAL when the driver
        // does not know, so it can exceed the buffer. One byte of the buffer is taken by the
        // terminating zero.
        std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room) ? room
                                                                                          : static_cast<std::size_t>(ind);
        acc.append(buf, got);
        if (rc == SQL_SUCCESS)
            break;
        // SQL_SUCCESS_WITH_INFO: truncated (01004), more follows.
        if (got < room)
            break;
    }
    return acc;
}

}  // namespace

TODBCConnection::TODBCConnection(TComponent* AOwner) : TServerConnection(AOwner), H(new THandles) {}

TODBCConnection::~TODBCConnection()
{
    Close();
    delete H;
}

bool TODBCConnection::Connected() const { return H->Open; }

std::string TODBCConnection::GetMaskedODBCString() const
{
    return MaskConnectionString(TranslateConnectionString(ConnectionString, Driver, Password).Text);
}

void TODBCConnection::Open()
{
    if (H->Open)
        return;
    // Translated before a handle is allocated, so an invalid string throws with nothing to free.
    TODBCConnectionString cs = TranslateConnectionString(ConnectionString, Driver, Password);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &H->Env)))
        throw EQVRDatabaseError("The ODBC driver manager could not be initialised");
    // ODBC requires the version to be set before a connection handle is allocated from the
    // environment.
    SQLSetEnvAttr(H->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, H->Env, &H->Dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, H->Env);
        H->Env = SQL_NULL_HENV;
        throw EQVRDatabaseError("The ODBC driver manager could not create a connection");
    }
    // A timeout of zero or more in the string wins over the LoginTimeout property.
    int timeout = cs.LoginTimeout >= 0 ? cs.LoginTimeout : LoginTimeout;
    SQLSetConnectAttr(H->Dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeout)), 0);
    std::vector<SQLCHAR> w = Bytes(cs.Text);
    SQLRETURN rc = SQLDriverConnect(H->Dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // The string holds the password: wipe the copies.
    std::fill(w.begin(), w.end(), SQLCHAR(0));
    std::fill(cs.Text.begin(), cs.Text.end(), '\0');
    if (!Ok(rc)) {
        std::string text = Diagnostics(SQL_HANDLE_DBC, H->Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, H->Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, H->Env);
        H->Dbc = SQL_NULL_HDBC;
        H->Env = SQL_NULL_HENV;
        // A driver that quotes the password back must not show it.
        text = MaskPassword(MaskPassword(text, Password), ConnectionStringPassword(ConnectionString));
        throw EQVRDatabaseError(text.empty() ? "Connecting failed" : text);
    }
    // Set before Execute is used below, which refuses a closed connection.
    H->Open = true;
    InTrans = false;
    Dbms = GetInfoText(H->Dbc, SQL_DBMS_NAME);
    DbmsVersion = GetInfoText(H->Dbc, SQL_DBMS_VER);
    if (IsSQLServerProduct(Dbms)) {
        // Long texts (procedure sources, descriptions) must come back whole.
        TQVRCommand c;
        c.Text = c.SendText = "SET TEXTSIZE 2147483647";
        c.ParamCheck = false;
        try {
            // If this fails the session could cut long texts short unnoticed, so the connection is
            // given up.
            Execute(c);
        } catch (...) {
            Close();
            throw;
        }
    }
}

// Releases in reverse order of creation: transaction, session, connection handle, environment. The
// tests on the handles let a repeated call pass without effect.
void TODBCConnection::Close()
{
    if (H->Dbc != SQL_NULL_HDBC) {
        if (H->Open) {
            // ODBC refuses to disconnect while a transaction is open, so the work is rolled back
            // first.
            if (InTrans)
                SQLEndTran(SQL_HANDLE_DBC, H->Dbc, SQL_ROLLBACK);
            SQLDisconnect(H->Dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, H->Dbc);
        H->Dbc = SQL_NULL_HDBC;
    }
    if (H->Env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, H->Env);
        H->Env = SQL_NULL_HENV;
    }
    H->Open = false;
    InTrans = false;
}

std::vector<TQVRRowset> TODBCConnection::Execute(const TQVRCommand& Command)
{
    if (!H->Open)
        throw EQVRDatabaseError("Connection is closed");
    StmtGuard st;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, H->Dbc, &st.H)))
        Raise(SQL_HANDLE_DBC, H->Dbc, "Creating a statement failed");
    // The driver must send the text as it is: no escape-clause rewriting.
    // A driver that does not support the attribute does not rewrite either.
    SQLSetStmtAttr(st.H, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);

    // Parameter buffers must stay put until the statement has run.
    struct Buf {
        std::vector<SQLCHAR> W;
        std::string Bytes;
        SQLBIGINT Int = 0;
        SQLLEN Ind = 0;
    };
    // Sized once, since the driver keeps the addresses of these members until execution and a
    // growing vector would move them.
    std::vector<Buf> bufs(Command.ParamCheck ? Command.Params.size() : 0);
    for (std::size_t i = 0; i < bufs.size(); ++i) {
        const TQVRParam* p = Command.Params[i];
        Buf& b = bufs[i];
        auto no = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (!p || p->IsNull) {
            // A NULL still gets a one-byte buffer; the indicator is what marks it as NULL.
            b.W.assign(1, 0);
            b.Ind = SQL_NULL_DATA;
            rc = SQLBindParameter(st.H, no, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, b.W.data(), 0, &b.Ind);
        } else if (p->DataType == ftInteger) {
            b.Int = std::strtoll(p->Value.c_str(), nullptr, 10);
            rc = SQLBindParameter(st.H, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.Int, 0, nullptr);
        } else if (p->DataType == ftBlob) {
            b.Bytes = p->Value;
            // An empty blob gets a placeholder byte so there is an address to bind, while Ind is 0
            // and sends no data.
            if (b.Bytes.empty())
                b.Bytes.push_back('\0');
            b.Ind = static_cast<SQLLEN>(p->Value.size());
            SQLULEN size = std::max<SQLULEN>(1, p->Value.size());
            rc = SQLBindParameter(st.H, no, SQL_PARAM_INPUT, SQL_C_BINARY,
                                  p->Value.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY, size, 0,
                                  b.Bytes.data(), static_cast<SQLLEN>(b.Bytes.size()), &b.Ind);
        } else {
            // UTF-8 text into a national type, so the server keeps every character.
            b.W = Bytes(p->Value);
            // Counts bytes without the final zero. 3000 characters of two bytes each are 6000,
            // above 4000, and so use the long type.
            std::size_t len = b.W.size() - 1;
            b.Ind = static_cast<SQLLEN>(len);
            rc = SQLBindParameter(st.H, no, SQL_PARAM_INPUT, SQL_C_CHAR,
                                  len > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, std::max<SQLULEN>(1, len), 0,
                                  b.W.data(), static_cast<SQLLEN>(b.W.size()), &b.Ind);
        }
        if (!Ok(rc))
            Raise(SQL_HANDLE_STMT, st.H, "Binding parameter " + (p ? p->Name : std::to_string(i + 1)) + " failed");
    }

    // Cleared after binding, so the messages collected below belong to this run.
    Messages.clear();
    std::vector<SQLCHAR> text = Bytes(Command.ParamCheck ? Command.SendText : Command.Text);
    SQLRETURN rc = SQLExecDirect(st.H, text.data(), static_cast<SQLINTEGER>(text.size() - 1));
    // SQL_NO_DATA is what ODBC 3 returns for an update or delete that touched no rows, so it is
    // not an error.
    if (rc != SQL_NO_DATA && !Ok(rc))
        Raise(SQL_HANDLE_STMT, st.H, "Executing the statement failed");
    // Collected right away, as the next call on the statement replaces its diagnostics.
    if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
        CollectMessages(st.H, Messages);

    std::vector<TQVRRowset> out;
    for (;;) {
        SQLSMALLINT cols = 0;
        // Zero columns means a statement without a result set, such as an insert; it adds nothing
        // to out.
        if (rc != SQL_NO_DATA && Ok(SQLNumResultCols(st.H, &cols)) && cols > 0) {
            TQVRRowset rs;
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) {
                SQLCHAR name[512];
                SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                if (!Ok(SQLDescribeCol(st.H, c, name, sizeof name, &len, &type, &size, &digits, &nullable)))
                    Raise(SQL_HANDLE_STMT, st.H, "Describing a column failed");
                std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), sizeof name - 1);
                rs.Columns.emplace_back(reinterpret_cast<const char*>(name), n);
            }
            for (;;) {
                SQLRETURN f = SQLFetch(st.H);
                if (f == SQL_NO_DATA)
                    break;
                if (!Ok(f))
                    Raise(SQL_HANDLE_STMT, st.H, "Fetching a row failed");
                std::vector<std::optional<std::string>> row;
                row.reserve(static_cast<std::size_t>(cols));
                // Columns are read from left to right because many drivers allow SQLGetData in
                // ascending order only.
                for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c)
                    row.push_back(ReadCell(st.H, c));
                rs.Rows.push_back(std::move(row));
            }
            out.push_back(std::move(rs));
        }
        // An error in a later statement of a batch shows up here, so the results are walked to the
        // end even if the caller drops them.
        rc = SQLMoreResults(st.H);
        if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
            CollectMessages(st.H, Messages);
        if (rc == SQL_NO_DATA)
            break;
        if (!Ok(rc))
            Raise(SQL_HANDLE_STMT, st.H, "Reading the next result failed");
    }
    return out;
}

void TODBCConnection::BeginTrans()
{
    if (!H->Open)
        throw EQVRDatabaseError("Connection is closed");
    // Calls do not nest; a second begin joins the running transaction and one commit ends it.
    if (InTrans)
        return;
    // ODBC has no begin call: with autocommit off the next statement starts the transaction.
    if (!Ok(SQLSetConnectAttr(H->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        Raise(SQL_HANDLE_DBC, H->Dbc, "Starting a transaction failed");
    InTrans = true;
}

void TODBCConnection::CommitTrans()
{
    if (!H->Open || !InTrans)
        return;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, H->Dbc, SQL_COMMIT);
    if (!Ok(rc)) {
        // Taken before the rollback, whose call would replace the diagnostics.
        std::string text = Diagnostics(SQL_HANDLE_DBC, H->Dbc);
        SQLEndTran(SQL_HANDLE_DBC, H->Dbc, SQL_ROLLBACK);
        SQLSetConnectAttr(H->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        InTrans = false;
        throw EQVRDatabaseError(text.empty() ? "Commit failed" : text);
    }
    // Done after SQLEndTran, because switching autocommit on with a transaction open would itself
    // commit it.
    SQLSetConnectAttr(H->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    InTrans = false;
}

void TODBCConnection::RollbackTrans()
{
    if (!H->Open || !InTrans)
        return;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, H->Dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(H->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    InTrans = false;
    if (!Ok(rc))
        Raise(SQL_HANDLE_DBC, H->Dbc, "Rollback failed");
}

// ---------------------------------------------------------------------------
// Query of the binding

TQVRADOQuery::TQVRADOQuery(TQVRConnectionADO* AConnection) { Owner = AConnection; }

// The cast holds because Owner is set from a TQVRConnectionADO, in the constructor and by its
// CreateQuery.
TQVRConnectionADO* TQVRADOQuery::GetConnection() const { return static_cast<TQVRConnectionADO*>(Owner); }

std::vector<TQVRRowset> TQVRADOQuery::Run(const TQVRCommand& Command)
{
    // Looked up for each run, so the client connection may be exchanged between runs. Owner
    // becomes null when the connection is destroyed.
    TQVRConnectionADO* c = GetConnection();
    if (!c)
        throw EQVRDatabaseError("The query's connection no longer exists");
    TServerConnection* s = c->GetADOConnection();
    if (!s)
        throw EQVRDatabaseError(std::string(c->ClassName()) + "(" + c->GetName() + "): Database not assigned.");
    ServerMessages.clear();
    std::vector<TQVRRowset> sets = s->Execute(Command);
    // Copied because the next command on the client connection replaces its messages.
    ServerMessages = s->Messages;
    return sets;
}

}  // namespace qvr
