// The connection and query layer: the abstract connection component that
// extraction and execution reach the database through, and the query object
// it creates (SQL text as lines, ":NAME" parameters, a fully read rowset
// with fields by name).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/qvrClasses.h"
#include "framework/qvrComponent.h"
#include "framework/qvrText.h"
#include "framework/qvrTypes.h"

namespace qvr {

class TConnectionOptions;
class TIBEngineOptions;
class TMSSQLServerOptions;
class TMySQLServerOptions;
class TASAServerOptions;
class TASEServerOptions;
class TOracleServerOptions;
class TPGSQLServerOptions;
class TDB2ServerOptions;
class TQVRCustomConnection;
class TQVRQuery;

// An error raised by the database layer; Message carries the server's or the
// driver's own text.
class EQVRDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Data types of parameters (TQVRParamValue::DataType).
enum TQVRFieldType : int { ftUnknown = 0, ftString = 1, ftInteger = 2, ftBoolean = 3, ftFloat = 4, ftBlob = 5 };

// One parameter of a query. Value holds the text, the decimal integer or
// the raw bytes of a blob.
class TQVRParam : public TQVRParamValue {
public:
    TQVRParam() = default;
    explicit TQVRParam(std::string AName) { Name = std::move(AName); }
    void SetAsString(std::string Text);
    void SetAsInteger(std::int64_t Number);
    void SetAsBlob(std::string Bytes);
    void SetNull();
    const std::string& AsString() const { return Value; }
    // Set by every setter; a parameter no one gave a value is sent as NULL.
    bool Assigned = false;
};

// The parameters of a query, one entry per distinct name in order of first
// appearance.
class TQVRParams {
public:
    int Count() const { return static_cast<int>(Items.size()); }
    TQVRParam& operator[](int Index) { return Items.at(static_cast<std::size_t>(Index)); }
    const TQVRParam& operator[](int Index) const { return Items.at(static_cast<std::size_t>(Index)); }
    TQVRParam* FindParam(std::string_view Name);
    // Raises EQVRDatabaseError "Parameter 'X' not found" for an unknown name.
    TQVRParam& ParamByName(std::string_view Name);
    void Clear() { Items.clear(); }
    TQVRParam& Add(const std::string& Name);

    auto begin() { return Items.begin(); }
    auto end() { return Items.end(); }

private:
    std::vector<TQVRParam> Items;
};

// The ":NAME" parameter rule. SendText is the text with every parameter
// replaced by "?" and every "::" outside literals by ":"; Names lists the
// parameter of each "?" in order (a name used twice appears twice).
struct TQVRParsedSQL {
    std::string SendText;
    std::vector<std::string> Names;
};
TQVRParsedSQL QVRParseParams(std::string_view Text);

// One result set, read completely. A cell without value is NULL.
struct TQVRRowset {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::optional<std::string>>> Rows;
};

// What a query hands to the server: its own text (lines joined with CR LF),
// the text to send, and with parameter checking on the value of each "?"
// in order.
struct TQVRCommand {
    std::string Text;
    std::string SendText;
    bool ParamCheck = true;
    std::vector<const TQVRParam*> Params;
};

// A field of the current row, read by name.
class TQVRField {
public:
    TQVRField(const TQVRQuery* AQuery, int AIndex, std::string AName)
        : Query(AQuery), Index(AIndex), FieldName(std::move(AName))
    {
    }
    const std::string& GetFieldName() const { return FieldName; }
    bool IsNull() const;
    // NULL reads as "", 0 and False. AsInteger raises EQVRDatabaseError for a
    // value that is not a whole number; AsBoolean takes 1/0, True/False,
    // Yes/No in any case and any other number as True when not 0.
    std::string AsString() const;
    std::int64_t AsInteger() const;
    bool AsBoolean() const;

private:
    const std::optional<std::string>* Cell() const;
    const TQVRQuery* Query;
    int Index;
    std::string FieldName;
};

// The SQL text of a query, one entry per line. Every change makes the query
// read its parameters again (when parameter checking is on).
class TQVRSQLText {
public:
    void Clear();
    void Add(const std::string& Line);
    // Replaces the whole text; line breaks split it into lines.
    void SetText(std::string_view Text);
    void Assign(const TStringList& Lines);
    std::string GetText() const { return JoinLines(Lines); }
    int Count() const { return static_cast<int>(Lines.size()); }
    const std::string& operator[](int Index) const { return Lines.at(static_cast<std::size_t>(Index)); }
    const TStringList& GetLines() const { return Lines; }

private:
    friend class TQVRQuery;
    TStringList Lines;
    bool Changed = true;
};

// A query: created by a connection (CreateQuery), owned by the caller.
class TQVRQuery : public TObject {
public:
    TQVRQuery() = default;
    ~TQVRQuery() override;
    TQVRQuery(const TQVRQuery&) = delete;
    TQVRQuery& operator=(const TQVRQuery&) = delete;
    const char* ClassName() const override { return "TQVRQuery"; }

    virtual TQVRSQLText& GetSQL();
    virtual bool Eof() const;
    virtual void SetParamCheck(bool Value);
    virtual bool GetParamCheck() const;
    virtual TQVRParams& GetParams();
    virtual bool IsActive() const;
    virtual const std::vector<TQVRField>& GetFields() const;
    virtual void SetDatabase(TObject* ADatabase);
    virtual void First();
    virtual void Last();
    virtual void Next();
    // Raises EQVRDatabaseError "Field 'X' not found" for an unknown name.
    virtual const TQVRField& FieldByName(std::string_view Name) const;
    // Runs the text and keeps the first result that has columns.
    virtual void Open();
    virtual void Close();
    // Runs the text; every result is read and dropped.
    virtual void ExecSQL();
    virtual TQVRParam& ParamByName(std::string_view Name);
    virtual void Hook17();

    const TQVRField* FindField(std::string_view Name) const;
    int RecordCount() const { return static_cast<int>(Rowset.Rows.size()); }
    int RecNo() const { return Current; }
    TObject* GetDatabase() const { return Database; }
    // The connection the query was created by (nullptr once it is gone).
    TQVRCustomConnection* GetConnection() const { return Owner; }

    const std::optional<std::string>* CellAt(int Column) const;

    // The informational messages (PRINT) the server sent with the last run.
    std::vector<std::string> ServerMessages;

protected:
    friend class TQVRCustomConnection;
    // Runs Command on the server; the base has no server and raises.
    virtual std::vector<TQVRRowset> Run(const TQVRCommand& Command);
    TQVRCustomConnection* Owner = nullptr;

private:
    void SyncParams();
    TQVRCommand BuildCommand();

    TQVRSQLText SQL;
    TQVRParams Params;
    std::vector<std::string> PositionNames;
    bool ParamCheck = true;
    TObject* Database = nullptr;
    TQVRRowset Rowset;
    std::vector<TQVRField> Fields;
    int Current = 0;
    bool Active = false;
};

// The connection component.
class TQVRCustomConnection : public TComponent {
public:
    explicit TQVRCustomConnection(TComponent* AOwner = nullptr);
    ~TQVRCustomConnection() override;
    const char* ClassName() const override { return "TQVRCustomConnection"; }

    virtual void SetDatabaseType(TServerKind Kind);
    virtual void SetConnectionType(std::uint8_t Kind);
    virtual int Reserved3();
    virtual int Reserved4();
    virtual bool GetConnected();
    virtual void SetConnected(bool Value);
    virtual void DoBeforeConnect();
    virtual void DoBeforeDisconnect();
    virtual void DoAfterConnect();
    virtual void DoAfterDisconnect();
    // The caller owns the query; Owner is kept for reference only.
    virtual std::unique_ptr<TQVRQuery> CreateQuery(TComponent* QueryOwner);
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();
    virtual bool InTransaction();
    virtual bool CreateDatabase();
    virtual void Reopen();
    virtual void DoErrorMessage(const std::string& ErrText);
    virtual void GetServerVersion(bool Brief, std::string& Text);

    void DoLogNextLine(const std::string& LogText);
    std::string GetDatabasePath() const;

    // Copies ConnectionType, DatabaseType and the nine option objects.
    void Assign(const TPersistent& Source) override;

    TServerKind DatabaseType = skNone;
    std::uint8_t ConnectionType = 0;
    std::unique_ptr<TConnectionOptions> ConnectionOptions;
    std::unique_ptr<TIBEngineOptions> IBEngineOptions;
    std::unique_ptr<TMSSQLServerOptions> MSSQLServerOptions;
    std::unique_ptr<TMySQLServerOptions> MySQLServerOptions;
    std::unique_ptr<TASAServerOptions> ASAServerOptions;
    std::unique_ptr<TASEServerOptions> ASEServerOptions;
    std::unique_ptr<TOracleServerOptions> OracleServerOptions;
    std::unique_ptr<TPGSQLServerOptions> PGSQLServerOptions;
    std::unique_ptr<TDB2ServerOptions> DB2ServerOptions;
    TNotifyEvent OnBeforeConnect;
    TNotifyEvent OnAfterConnect;
    TNotifyEvent OnBeforeDisconnect;
    TNotifyEvent OnAfterDisconnect;
    TErrorMessageEvent OnErrorMessage;
    TLogNextLineEvent OnLogNextLine;

protected:
    // Queries created by CreateQuery register here so that a connection that
    // goes first leaves none of them pointing at it.
    void Attach(TQVRQuery* Query);

private:
    friend class TQVRQuery;
    void Detach(TQVRQuery* Query);
    std::vector<TQVRQuery*> Queries;
};

}  // namespace qvr
