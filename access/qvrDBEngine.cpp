/*
 * Runs SQL through a query object and keeps the result in memory, leaving the actual server access
 * to derived classes. A text change marks the SQL; with parameter checking on, the next access to
 * the parameters or the next run parses it again and rebuilds the parameter list. Open passes the
 * built command to Run, stores the first set with columns and lets fields read the current row
 * through CellAt. Connection and queries hold raw pointers to one another, and whichever is
 * destroyed first clears the link. The connection base supplies events, messages, the server
 * report and do-nothing defaults.
 */
#include "access/qvrDBEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "framework/qvrDBOptions.h"

namespace qvr {

// ---------------------------------------------------------------------------
// Parameters

void TQVRParam::SetAsString(std::string Text)
{
    Value = std::move(Text);
    DataType = ftString;
    IsNull = false;
    Assigned = true;
}

void TQVRParam::SetAsInteger(std::int64_t Number)
{
    Value = std::to_string(Number);
    DataType = ftInteger;
    IsNull = false;
    Assigned = true;
}

void TQVRParam::SetAsBlob(std::string Bytes)
{
    Value = std::move(Bytes);
    DataType = ftBlob;
    IsNull = false;
    Assigned = true;
}

void TQVRParam::SetNull()
{
    Value.clear();
    IsNull = true;
    Assigned = true;
}

TQVRParam* TQVRParams::FindParam(std::string_view Name)
{
    for (auto& p : Items)
        if (SameText(p.Name, Name))
            return &p;
    return nullptr;
}

TQVRParam& TQVRParams::ParamByName(std::string_view Name)
{
    if (TQVRParam* p = FindParam(Name))
        return *p;
    throw EQVRDatabaseError("Parameter '" + std::string(Name) + "' not found");
}

// Performs no duplicate check, so SyncParams looks the name up first. The returned reference is
// valid until the list grows or is cleared.
TQVRParam& TQVRParams::Add(const std::string& Name)
{
    Items.emplace_back(Name);
    return Items.back();
}

// ---------------------------------------------------------------------------
// The ":NAME" rule

namespace {

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

bool IsWordChar(char c)
{
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and fail
    // the 0x80 test, which counts non-ASCII letters as part of a word.
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Ends an unquoted parameter name. A dot is not in the list, so :a.b yields the one name a.b,
// while :a+1 stops at the plus sign and yields a.
bool EndsName(char c)
{
    switch (c) {
    case '\t': case '\n': case '\r': case ' ':
    case '!': case '%': case '&': case '(': case ')': case '*': case '+': case ',': case '-': case '/':
    case ';': case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '^': case '|':
    case '~': case '\'': case '"': case '`':
        return true;
    default:
        return false;
    }
}

}  // namespace

// Copies the text in one pass and swaps parameters for question marks as it goes. With x=:a and
// y='b:c' the result is x=? and y='b:c' with the single name a, because the colon inside the
// literal is copied untouched.
TQVRParsedSQL QVRParseParams(std::string_view T)
{
    TQVRParsedSQL r;
    r.SendText.reserve(T.size());
    const std::size_t n = T.size();
    char quote = 0;
    std::size_t i = 0;
    while (i < n) {
        char c = T[i];
        // A doubled quote inside a literal needs no special case: the first closes it and the
        // second opens it again at once.
        if (quote) {
            r.SendText += c;
            if (c == quote)
                quote = 0;
            ++i;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            r.SendText += c;
            ++i;
            continue;
        }
        if (c == ':') {
            if (i + 1 < n && T[i + 1] == ':') {
                r.SendText += ':';
                i += 2;
                continue;
            }
            // A colon in the very first or last position is plain text, since a parameter needs a
            // character on both sides.
            bool starts = i > 0 && i + 1 < n;
            if (starts) {
                char next = T[i + 1];
                starts = next != '\t' && next != '\n' && next != '\r' && next != ' ' && next != ':';
            }
            // A colon after a word character is ordinary text, as in 12:30. The exception is a
            // single digit opening the text, so 1:x gives 1? and the name x.
            if (starts)
                starts = !IsWordChar(T[i - 1]) || (i == 1 && IsDigit(T[0]));
            if (starts) {
                std::size_t j = i + 1;
                std::string name;
                if (IsQuote(T[j])) {
                    char q = T[j];
                    std::size_t close = T.find(q, j + 1);
                    if (close == std::string_view::npos)
                        close = n;
                    name.assign(T.substr(j + 1, close - j - 1));
                    j = close < n ? close + 1 : n;
                } else {
                    while (j < n && !EndsName(T[j]))
                        ++j;
                    name.assign(T.substr(i + 1, j - i - 1));
                }
                r.Names.push_back(std::move(name));
                r.SendText += '?';
                i = j;
                continue;
            }
        }
        r.SendText += c;
        ++i;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Fields

const std::optional<std::string>* TQVRField::Cell() const { return Query ? Query->CellAt(Index) : nullptr; }

bool TQVRField::IsNull() const
{
    const auto* c = Cell();
    return !c || !c->has_value();
}

std::string TQVRField::AsString() const
{
    const auto* c = Cell();
    return c && c->has_value() ? **c : std::string();
}

std::int64_t TQVRField::AsInteger() const
{
    const auto* c = Cell();
    if (!c || !c->has_value())
        return 0;
    std::string v = Trim(**c);
    if (v.empty())
        return 0;
    if (SameText(v, "True"))
        return 1;
    if (SameText(v, "False"))
        return 0;
    // strtoll reports overflow through errno and does not reset it on success, so a stale value
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // end equal to the start means no digits were read. So 12.70 gives 12, while 12.7x, abc and an
    // out-of-range number fall through to the error below.
    if (errno == 0 && end != v.c_str()) {
        // Decimal values with a fraction part read as their whole part.
        if (*end == '.') {
            ++end;
            while (IsDigit(*end))
                ++end;
        }
        if (*end == 0)
            return n;
    }
    throw EQVRDatabaseError("'" + v + "' is not a valid integer value for field '" + FieldName + "'");
}

bool TQVRField::AsBoolean() const
{
    const auto* c = Cell();
    if (!c || !c->has_value())
        return false;
    std::string v = Trim(**c);
    if (SameText(v, "True") || SameText(v, "Yes") || SameText(v, "T") || SameText(v, "Y"))
        return true;
    if (v.empty() || SameText(v, "False") || SameText(v, "No") || SameText(v, "F") || SameText(v, "N"))
        return false;
    // Other text must be a number: 2 reads as True, and a word like abc raises from AsInteger.
    return AsInteger() != 0;
}

// ---------------------------------------------------------------------------
// SQL text

void TQVRSQLText::Clear()
{
    Lines.clear();
    Changed = true;
}

void TQVRSQLText::Add(const std::string& Line)
{
    // A line given with breaks inside still counts as its own lines.
    if (Line.find_first_of("\r\n") != std::string::npos) {
        TStringList more = SplitLines(Line);
        Lines.insert(Lines.end(), more.begin(), more.end());
    } else {
        Lines.push_back(Line);
    }
    Changed = true;
}

void TQVRSQLText::SetText(std::string_view Text)
{
    Lines = SplitLines(Text);
    Changed = true;
}

void TQVRSQLText::Assign(const TStringList& NewLines)
{
    Lines = NewLines;
    Changed = true;
}

// ---------------------------------------------------------------------------
// Query

TQVRQuery::~TQVRQuery()
{
    if (Owner)
        Owner->Detach(this);
}

TQVRSQLText& TQVRQuery::GetSQL() { return SQL; }

bool TQVRQuery::Eof() const { return !Active || Current >= static_cast<int>(Rowset.Rows.size()); }

void TQVRQuery::SetParamCheck(bool Value)
{
    // Turning checking on forces a new parse, which drops parameter values set before. Setting it
    // again while it is on changes nothing.
    if (Value && !ParamCheck)
        SQL.Changed = true;
    ParamCheck = Value;
}

bool TQVRQuery::GetParamCheck() const { return ParamCheck; }

// Rebuilds the parameters after a text change and loses their values, so the text has to be set
// before the values. For x=:a+:b+:A there are two entries, a and b, but PositionNames keeps a, b,
// A, one per question mark.
void TQVRQuery::SyncParams()
{
    if (!ParamCheck || !SQL.Changed)
        return;
    SQL.Changed = false;
    TQVRParsedSQL parsed = QVRParseParams(SQL.GetText());
    Params.Clear();
    for (const auto& name : parsed.Names)
        if (!Params.FindParam(name))
            Params.Add(name);
    PositionNames = std::move(parsed.Names);
}

TQVRParams& TQVRQuery::GetParams()
{
    SyncParams();
    return Params;
}

bool TQVRQuery::IsActive() const { return Active; }

const std::vector<TQVRField>& TQVRQuery::GetFields() const { return Fields; }

void TQVRQuery::SetDatabase(TObject* ADatabase) { Database = ADatabase; }

void TQVRQuery::First() { Current = 0; }

void TQVRQuery::Last() { Current = std::max(0, static_cast<int>(Rowset.Rows.size()) - 1); }

void TQVRQuery::Next()
{
    if (Current < static_cast<int>(Rowset.Rows.size()))
        ++Current;
}

const TQVRField* TQVRQuery::FindField(std::string_view Name) const
{
    for (const auto& f : Fields)
        if (SameText(f.GetFieldName(), Name))
            return &f;
    return nullptr;
}

const TQVRField& TQVRQuery::FieldByName(std::string_view Name) const
{
    if (const TQVRField* f = FindField(Name))
        return *f;
    throw EQVRDatabaseError("Field '" + std::string(Name) + "' not found");
}

// Fields keep a column number and come here for each read, so they follow the cursor without being
// rebuilt. The pointer refers into Rowset and is invalid after Close or Open.
const std::optional<std::string>* TQVRQuery::CellAt(int Column) const
{
    if (!Active || Current < 0 || Current >= static_cast<int>(Rowset.Rows.size()))
        return nullptr;
    const auto& row = Rowset.Rows[static_cast<std::size_t>(Current)];
    if (Column < 0 || Column >= static_cast<int>(row.size()))
        return nullptr;
    return &row[static_cast<std::size_t>(Column)];
}

// The command holds pointers into Params, so it has to be run before a new parse clears the list.
TQVRCommand TQVRQuery::BuildCommand()
{
    TQVRCommand c;
    c.Text = SQL.GetText();
    c.ParamCheck = ParamCheck;
    // With checking off, colons and question marks in the text are left as written and nothing is
    // bound.
    if (!ParamCheck) {
        c.SendText = c.Text;
        return c;
    }
    SyncParams();
    c.SendText = QVRParseParams(c.Text).SendText;
    for (const auto& name : PositionNames)
        c.Params.push_back(Params.FindParam(name));
    return c;
}

std::vector<TQVRRowset> TQVRQuery::Run(const TQVRCommand&)
{
    throw EQVRDatabaseError(std::string(ClassName()) + ": no database to run the query on");
}

void TQVRQuery::Open()
{
    // Closing first means that a failing Run leaves the query inactive with no rows of the earlier
    // result.
    Close();
    std::vector<TQVRRowset> sets = Run(BuildCommand());
    // Results without columns, such as row counts, are passed over. If none has columns the query
    // is still active, with no fields and Eof true.
    for (auto& s : sets)
        if (!s.Columns.empty()) {
            Rowset = std::move(s);
            break;
        }
    Fields.clear();
    for (std::size_t i = 0; i < Rowset.Columns.size(); ++i)
        Fields.emplace_back(this, static_cast<int>(i), Rowset.Columns[i]);
    Current = 0;
    Active = true;
}

void TQVRQuery::Close()
{
    Active = false;
    Rowset = TQVRRowset();
    Fields.clear();
    Current = 0;
}

void TQVRQuery::ExecSQL()
{
    Close();
    Run(BuildCommand());
}

TQVRParam& TQVRQuery::ParamByName(std::string_view Name) { return GetParams().ParamByName(Name); }

void TQVRQuery::Hook17() {}

// ---------------------------------------------------------------------------
// Connection

TQVRCustomConnection::TQVRCustomConnection(TComponent* AOwner)
    : TComponent(AOwner),
      ConnectionOptions(std::make_unique<TConnectionOptions>()),
      IBEngineOptions(std::make_unique<TIBEngineOptions>()),
      MSSQLServerOptions(std::make_unique<TMSSQLServerOptions>()),
      MySQLServerOptions(std::make_unique<TMySQLServerOptions>()),
      ASAServerOptions(std::make_unique<TASAServerOptions>()),
      ASEServerOptions(std::make_unique<TASEServerOptions>()),
      OracleServerOptions(std::make_unique<TOracleServerOptions>()),
      PGSQLServerOptions(std::make_unique<TPGSQLServerOptions>()),
      DB2ServerOptions(std::make_unique<TDB2ServerOptions>())
{
}

TQVRCustomConnection::~TQVRCustomConnection()
{
    for (TQVRQuery* q : Queries)
        q->Owner = nullptr;
}

void TQVRCustomConnection::Attach(TQVRQuery* Query)
{
    Query->Owner = this;
    Queries.push_back(Query);
}

void TQVRCustomConnection::Detach(TQVRQuery* Query)
{
    Queries.erase(std::remove(Queries.begin(), Queries.end(), Query), Queries.end());
}

void TQVRCustomConnection::Assign(const TPersistent& Source)
{
    const auto* src = dynamic_cast<const TQVRCustomConnection*>(&Source);
    // Another kind of source is left to the base class. For a connection the settings are copied
    // into the existing option objects, so the two share none, and event handlers stay as they
    // are.
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    ConnectionType = src->ConnectionType;
    DatabaseType = src->DatabaseType;
    ConnectionOptions->Assign(*src->ConnectionOptions);
    IBEngineOptions->Assign(*src->IBEngineOptions);
    MSSQLServerOptions->Assign(*src->MSSQLServerOptions);
    MySQLServerOptions->Assign(*src->MySQLServerOptions);
    ASAServerOptions->Assign(*src->ASAServerOptions);
    ASEServerOptions->Assign(*src->ASEServerOptions);
    OracleServerOptions->Assign(*src->OracleServerOptions);
    PGSQLServerOptions->Assign(*src->PGSQLServerOptions);
    DB2ServerOptions->Assign(*src->DB2ServerOptions);
}

void TQVRCustomConnection::SetDatabaseType(TServerKind Kind) { DatabaseType = Kind; }
void TQVRCustomConnection::SetConnectionType(std::uint8_t Kind) { ConnectionType = Kind; }
int TQVRCustomConnection::Reserved3() { return 0; }
int TQVRCustomConnection::Reserved4() { return 0; }
bool TQVRCustomConnection::GetConnected() { return false; }
void TQVRCustomConnection::SetConnected(bool) {}

void TQVRCustomConnection::DoBeforeConnect()
{
    std::string path = GetDatabasePath();
    // An empty path logs nothing. Quotes are doubled inside the quoted name, so a'b is logged as
    // 'a''b'.
    if (!path.empty())
        DoLogNextLine("Connect to: '" + ReplaceAll(path, "'", "''") + "'...");
    if (OnBeforeConnect)
        OnBeforeConnect(this);
}

void TQVRCustomConnection::DoBeforeDisconnect()
{
    if (OnBeforeDisconnect)
        OnBeforeDisconnect(this);
}

void TQVRCustomConnection::DoAfterConnect()
{
    std::string text;
    // Besides reading the version this can select the configured database. An exception from it
    // skips OnAfterConnect and leaves the reaction to the caller.
    GetServerVersion(true, text);
    text = Trim(text);
    if (!text.empty())
        DoLogNextLine("Server version: " + text);
    if (OnAfterConnect)
        OnAfterConnect(this);
}

void TQVRCustomConnection::DoAfterDisconnect()
{
    if (OnAfterDisconnect)
        OnAfterDisconnect(this);
}

std::unique_ptr<TQVRQuery> TQVRCustomConnection::CreateQuery(TComponent*) { return nullptr; }
void TQVRCustomConnection::StartTransaction() {}
void TQVRCustomConnection::Commit() {}
void TQVRCustomConnection::Rollback() {}
bool TQVRCustomConnection::InTransaction() { return false; }

bool TQVRCustomConnection::CreateDatabase()
{
    DoErrorMessage("CREATE DATABASE not implemented (" + std::string(ClassName()) + ").");
    return false;
}

void TQVRCustomConnection::Reopen() {}

void TQVRCustomConnection::DoErrorMessage(const std::string& ErrText)
{
    if (OnErrorMessage)
        OnErrorMessage(this, ErrText);
    else
        ShowMessage(ErrText);
}

void TQVRCustomConnection::DoLogNextLine(const std::string& LogText)
{
    if (OnLogNextLine)
        OnLogNextLine(this, LogText);
}

std::string TQVRCustomConnection::GetDatabasePath() const
{
    const TConnectionOptions& o = *ConnectionOptions;
    // Host srv with port 3050 and database db gives srv/3050:db, and srv:db when the port is 0.
    // Other server kinds use the bare database name.
    if (DatabaseType == skInterBase && !o.HostName.empty()) {
        std::string host = o.HostName;
        if (o.Port != 0)
            host += "/" + std::to_string(o.Port);
        return host + ":" + o.DatabaseName;
    }
    return o.DatabaseName;
}

namespace {

// A closing bracket in the name is doubled, so a]b becomes [a]]b] and cannot end the identifier
// early.
std::string Bracketed(const std::string& Name) { return "[" + ReplaceAll(Name, "]", "]]") + "]"; }
std::string NLiteral(const std::string& Text) { return "N'" + ReplaceAll(Text, "'", "''") + "'"; }

}  // namespace

// Builds the report from separate queries, then switches the session to the configured database.
// Thus a call has a lasting effect on where later statements run, and the Brief form has it too.
void TQVRCustomConnection::GetServerVersion(bool Brief, std::string& Text)
{
    Text.clear();
    if (!GetConnected() || DatabaseType != skMSSQL)
        return;
    std::unique_ptr<TQVRQuery> q = CreateQuery(this);
    if (!q)
        return;
    // With checking on, a database name such as a-:b would turn into a parameter inside the
    // brackets of the USE statement.
    q->SetParamCheck(false);
    // Each part of the report is informative: one the login may not read is
    // left out. The queries name master explicitly, so the session never
    // leaves the database it was opened on.
    auto step = [&](const char* Sql, auto&& Read) {
        // Database errors are swallowed here, and what Read appended before a missing field stays
        // in Text. After success or such an error the query is closed for the next step.
        try {
            q->GetSQL().SetText(Sql);
            q->Open();
            Read();
        } catch (const EQVRDatabaseError&) {
        }
        q->Close();
    };
    // Assigns rather than appends, so it has to come first.
    step("EXEC master.dbo.xp_msver 'ProductName'", [&] { Text = q->FieldByName("CHARACTER_VALUE").AsString(); });
    step("Select ServerProperty('Edition') Edition, ServerProperty('ProductLevel') ProductLevel, "
         "ServerProperty('ProductVersion') ProductVersion, ServerProperty('Collation') Collation",
         [&] {
             Text += " [" + q->FieldByName("EDITION").AsString() + "] " + " v." +
                     q->FieldByName("PRODUCTVERSION").AsString();
             std::string level = q->FieldByName("PRODUCTLEVEL").AsString();
             if (!level.empty())
                 Text += " (" + level + ")";
             std::string collation = q->FieldByName("COLLATION").AsString();
             if (!collation.empty())
                 Text += "\r\nDefault collation: " + collation;
         });
    step("EXEC master.dbo.xp_msver 'Language'",
         [&] { Text += "\r\nLanguage: " + q->FieldByName("CHARACTER_VALUE").AsString(); });
    q->GetSQL().Clear();
    const std::string& db = ConnectionOptions->DatabaseName;
    // Without a configured name the session stays in the database it was opened on.
    if (db.empty())
        return;
    if (!Brief) {
        std::string sql = "EXEC sp_helpdb " + NLiteral(db);
        step(sql.c_str(), [&] {
            Text += "\r\nDatabase: " + q->FieldByName("NAME").AsString();
            Text += "\r\nOwner   : " + q->FieldByName("OWNER").AsString();
            Text += "\r\nSize    : " + Trim(q->FieldByName("DB_SIZE").AsString());
            Text += "\r\nCreated : " + q->FieldByName("CREATED").AsString();
            Text += "\r\nOptions : " + q->FieldByName("STATUS").AsString();
        });
        q->GetSQL().Clear();
    }
    // The database the options name; a failure here reaches the caller.
    q->GetSQL().SetText("USE " + Bracketed(db));
    // Runs outside step because that would swallow the error; TQVRConnectionADO::SetConnected
    // closes the connection when it arrives.
    q->ExecSQL();
    q->GetSQL().Clear();
}

}  // namespace qvr
