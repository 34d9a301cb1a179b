// The server binding of the query layer: the client connection object the
// connection component wraps (TServerConnection; over ODBC TODBCConnection),
// the translation of the window's OLE DB-style connection strings to ODBC,
// and the query class of that binding (TQVRADOQuery).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "access/qvrDBEngine.h"

namespace qvr {

class TQVRConnectionADO;

// A client connection to a server: what the connection component needs of
// it. The application owns it; TQVRConnectionADO refers to it.
class TServerConnection : public TComponent {
public:
    explicit TServerConnection(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    const char* ClassName() const override { return "TServerConnection"; }

    // Open raises EQVRDatabaseError with the driver's text when it fails.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // Runs a command; every result is read completely, results without
    // columns are left out. Raises EQVRDatabaseError with the server's text.
    virtual std::vector<TQVRRowset> Execute(const TQVRCommand& Command) = 0;
    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void RollbackTrans() = 0;
    virtual bool InTransaction() const = 0;
    // Product name and version the server reports ("Microsoft SQL Server").
    virtual std::string DBMSName() const = 0;
    virtual std::string DBMSVersion() const = 0;

    // The connection string as the application gives it.
    std::string ConnectionString;
    // The informational messages (PRINT, RAISERROR of severity 10 or lower)
    // the server sent with the last Execute, in order.
    std::vector<std::string> Messages;
};

// True when DBMSName names Microsoft SQL Server (or another TDS server).
bool IsSQLServerProduct(std::string_view DBMSName);

// ---------------------------------------------------------------------------
// Connection strings.

struct TConnectionStringPair {
    std::string Key;
    std::string Value;
    std::size_t KeyStart = 0;    // where the key begins in the text
    std::size_t ValueStart = 0;  // span of the value as written (quotes included)
    std::size_t ValueEnd = 0;
};

// OLE DB rules: values may be put in single or double quotes, the quote
// doubled inside. Raises EQVRDatabaseError on a malformed string.
std::vector<TConnectionStringPair> ParseOLEDBConnectionString(std::string_view Text);
// ODBC rules: values may be put in braces, "}}" inside standing for "}".
std::vector<TConnectionStringPair> ParseODBCConnectionString(std::string_view Text);

// A string that starts with Driver=, DSN= or FILEDSN= is an ODBC string.
bool IsODBCConnectionString(std::string_view Text);
// True for a driver name that means FreeTDS.
bool IsFreeTDSDriver(std::string_view Driver);

// A value in braces so that it cannot end its key or add another. FreeTDS
// ends a braced value at the first "};" and keeps "}}" as it is, so for it
// the value goes in unchanged and one that holds "};" is refused; other
// drivers get every "}" doubled. Raises EQVRDatabaseError when the value
// cannot be passed (a NUL character, or "};" for FreeTDS); Key names it.
std::string ODBCQuoteValue(std::string_view Key, std::string_view Value, bool FreeTDSStyle);

struct TODBCConnectionString {
    std::string Text;       // the ODBC connection string
    int LoginTimeout = -1;  // seconds named in the source string; -1 when none
};

// The ODBC connection string for Source. An ODBC string is used as it is;
// an OLE DB-style string (Provider=SQLOLEDB;Data Source=...;Initial
// Catalog=...;Integrated Security=SSPI or User ID/Password) is translated to
// the keys of Driver. A non-empty Password replaces or adds the password.
// For FreeTDS a server named "(local)", "." or nothing is localhost.
TODBCConnectionString TranslateConnectionString(std::string_view Source, std::string_view Driver,
                                                std::string_view Password = {});

// Text with every occurrence of Password replaced by "*******" (nothing
// happens for an empty Password): for messages that may quote it.
std::string MaskPassword(std::string_view Text, std::string_view Password);
// The password a connection string carries (empty when none).
std::string ConnectionStringPassword(std::string_view Text);

// Text with the value of every password key (Password, PWD, any case,
// quoted or not) replaced by "*******".
std::string MaskConnectionString(std::string_view Text);

// ---------------------------------------------------------------------------
// The ODBC client connection.

class TODBCConnection : public TServerConnection {
public:
    explicit TODBCConnection(TComponent* AOwner = nullptr);
    ~TODBCConnection() override;
    const char* ClassName() const override { return "TODBCConnection"; }

    void Open() override;
    void Close() override;
    bool Connected() const override;
    std::vector<TQVRRowset> Execute(const TQVRCommand& Command) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return InTrans; }
    std::string DBMSName() const override { return Dbms; }
    std::string DBMSVersion() const override { return DbmsVersion; }

    // The ODBC string Open would use, with the password masked.
    std::string GetMaskedODBCString() const;

    std::string Driver = "FreeTDS";  // ODBC driver for translated strings
    std::string Password;            // when set, replaces the string's password
    int LoginTimeout = 15;           // seconds; always set before connecting

private:
    struct THandles;
    THandles* H = nullptr;
    bool InTrans = false;
    std::string Dbms;
    std::string DbmsVersion;
};

// ---------------------------------------------------------------------------
// The query of the binding.

class TQVRADOQuery : public TQVRQuery {
public:
    explicit TQVRADOQuery(TQVRConnectionADO* AConnection);
    const char* ClassName() const override { return "TQVRADOQuery"; }
    TQVRConnectionADO* GetConnection() const;

protected:
    std::vector<TQVRRowset> Run(const TQVRCommand& Command) override;
};

}  // namespace qvr
