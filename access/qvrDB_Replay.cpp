/*
 * Stands in for a database server by answering commands from a text fixture, and produces such
 * fixtures by passing commands through to a real connection and writing down each answer.
 * LoadFromString turns fixture lines into entries, and the replaying Execute looks a command up
 * among them by text and bound values. The recording Execute writes the same line format, and both
 * sides take the values from BoundValues, so a recorded command is found again under the same
 * rules. Escaping keeps each cell free of raw tabs and line breaks, which the format uses as
 * separators. Both connections must be opened first: replay refuses commands until then.
 */
#include "access/qvrDB_Replay.h"

#include <cstdio>

#include "framework/qvrText.h"

namespace qvr {

// NULL becomes the two characters \N. A value that really consists of those two characters has its
// backslash doubled and is written \\N, so the two stay distinct when read back.
std::string ReplayEscape(const std::optional<std::string>& Value)
{
    if (!Value)
        return "\\N";
    std::string out;
    for (char c : *Value) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// Reverses ReplayEscape. Only a text that is \N as a whole means NULL; inside a longer text, as in
// x\N, the default branch keeps both characters.
std::optional<std::string> ReplayUnescape(std::string_view Text)
{
    if (Text == "\\N")
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char c = Text[i];
        // A backslash at the very end has no partner to read, so it falls through and is kept as
        // it stands.
        if (c == '\\' && i + 1 < Text.size()) {
            char e = Text[++i];
            switch (e) {
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case '\\': out += '\\'; break;
            default: out += '\\'; out += e;
            }
            continue;
        }
        out += c;
    }
    return out;
}

namespace {

// Splits at raw tabs before unescaping; the other way round, a tab inside a value would split its
// cell. The result has at least one cell: empty text gives one empty string, and "a", tab, \N, tab
// gives "a", NULL and "".
std::vector<std::optional<std::string>> SplitCells(std::string_view Text)
{
    std::vector<std::optional<std::string>> cells;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = Text.find('\t', start);
        cells.push_back(ReplayUnescape(Text.substr(start, tab == std::string_view::npos ? std::string_view::npos
                                                                                           : tab - start)));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return cells;
}

// The value after "key:" (one blank after the colon is part of the syntax).
bool Directive(std::string_view Line, std::string_view Key, std::string_view& Value)
{
    // The colon must follow the key directly, so "dbms-version: 9" is not taken for "dbms": a '-'
    // stands where the colon is due. The length test comes first to keep that index within the
    // line.
    if (Line.size() < Key.size() + 1 || Line.substr(0, Key.size()) != Key || Line[Key.size()] != ':')
        return false;
    Value = Line.substr(Key.size() + 1);
    // Just one blank is dropped, the one the recorder writes, so a value that starts with blanks
    // of its own keeps them.
    if (!Value.empty() && Value.front() == ' ')
        Value.remove_prefix(1);
    return true;
}

using TBound = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The values a command binds, by name in order of first appearance (a
// name used twice is bound once); none when parameters are not checked.
TBound BoundValues(const TQVRCommand& Command)
{
    TBound bound;
    if (!Command.ParamCheck)
        return bound;
    for (const TQVRParam* p : Command.Params) {
        if (!p)
            continue;
        // For a repeated name the value of its first appearance counts; later ones are ignored
        // even if they differ.
        bool dup = false;
        for (const auto& b : bound)
            dup = dup || SameText(b.first, p->Name);
        if (!dup)
            bound.emplace_back(p->Name, p->IsNull ? std::nullopt : std::optional(p->Value));
    }
    return bound;
}

// The command as fixture lines: its text, then a param line per value.
std::string Describe(const TQVRCommand& Command)
{
    std::string s = Command.Text;
    for (const auto& [name, value] : BoundValues(Command))
        s += "\nparam: " + name + "\t" + ReplayEscape(value);
    return s;
}

}  // namespace

void TReplayConnection::LoadFromFile(const std::string& FileName)
{
    std::string bytes, error;
    if (!ReadFileBytes(FileName, bytes, error))
        throw EQVRDatabaseError("Replay fixture " + FileName + ": " + error);
    LoadFromString(bytes, FileName);
}

// Adds to the entries already held, so several fixtures can be loaded one after another.
// SourceName and the line number, counted from 1, prefix the error messages and mark where each
// entry came from.
void TReplayConnection::LoadFromString(const std::string& Text, const std::string& SourceName)
{
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        // With <= a text ending in a line break yields a last empty line, and an empty text yields
        // one empty line; the parser skips both.
        while (start <= Text.size()) {
            std::size_t nl = Text.find('\n', start);
            std::string line = Text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
    }
    TEntry* cur = nullptr;
    bool inSql = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string where = SourceName + ":" + std::to_string(i + 1);
        std::string_view v;
        // Consecutive sql lines form one command, joined by CR LF: "sql: SELECT a" and "sql: FROM
        // t" give "SELECT a\r\nFROM t". cur is taken anew after each emplace_back, as growing
        // Entries may move its elements.
        if (Directive(line, "sql", v)) {
            if (!inSql) {
                Entries.emplace_back();
                cur = &Entries.back();
                cur->Source = where;
                cur->Text = std::string(v);
            } else {
                cur->Text += "\r\n" + std::string(v);
            }
            inSql = true;
            continue;
        }
        // Any other line, even a blank one or a remark, ends the command text. Two commands
        // without parameters or results in between therefore need such a line, or they would merge
        // into one.
        inSql = false;
        if (line.empty() || line[0] == '#')
            continue;
        // This directive and the next two describe the connection rather than a command, so they
        // are handled before the check for a current entry and may open the fixture.
        if (Directive(line, "dbms", v)) {
            Dbms = std::string(v);
            continue;
        }
        if (Directive(line, "dbms-version", v)) {
            DbmsVersion = std::string(v);
            continue;
        }
        if (Directive(line, "connect-error", v)) {
            ConnectError = ReplayUnescape(v).value_or("");
            continue;
        }
        if (!cur)
            throw EQVRDatabaseError(where + ": \"sql:\" expected before \"" + line + "\"");
        if (Directive(line, "param", v)) {
            // The first tab ends the name. Nothing after it means an empty string, \N means NULL.
            std::size_t tab = v.find('\t');
            if (tab == std::string_view::npos)
                throw EQVRDatabaseError(where + ": param needs a name, a tab and a value");
            cur->Params.emplace_back(std::string(v.substr(0, tab)), ReplayUnescape(v.substr(tab + 1)));
        } else if (Directive(line, "columns", v)) {
            TQVRRowset rs;
            for (auto& c : SplitCells(v))
                rs.Columns.push_back(c.value_or(""));
            cur->Rowsets.push_back(std::move(rs));
        } else if (Directive(line, "row", v)) {
            if (cur->Rowsets.empty())
                throw EQVRDatabaseError(where + ": \"columns:\" expected before a row");
            auto cells = SplitCells(v);
            // Rows belong to the latest columns line and must match its width, so every loaded row
            // can be indexed by column.
            if (cells.size() != cur->Rowsets.back().Columns.size())
                throw EQVRDatabaseError(where + ": the row has " + std::to_string(cells.size()) +
                                        " values for " + std::to_string(cur->Rowsets.back().Columns.size()) +
                                        " columns");
            cur->Rowsets.back().Rows.push_back(std::move(cells));
        } else if (Directive(line, "types", v)) {
            if (cur->Rowsets.empty())
                throw EQVRDatabaseError(where + ": \"columns:\" expected before types");
            std::vector<std::string> types;
            for (auto& c : SplitCells(v))
                types.push_back(c.value_or(""));
            if (types.size() != cur->Rowsets.back().Columns.size())
                throw EQVRDatabaseError(where + ": " + std::to_string(types.size()) + " types for " +
                                        std::to_string(cur->Rowsets.back().Columns.size()) + " columns");
            // Keeps Types in step with Rowsets by index: if only the third result names its types,
            // the first two get empty lists.
            cur->Types.resize(cur->Rowsets.size());
            cur->Types.back() = std::move(types);
        } else if (Directive(line, "info", v)) {
            cur->Infos.push_back(ReplayUnescape(v).value_or(""));
        } else if (Directive(line, "error", v)) {
            cur->Error = ReplayUnescape(v).value_or("");
        } else {
            throw EQVRDatabaseError(where + ": unknown directive \"" + line + "\"");
        }
    }
}

// The caller can complete the entry, for instance with Params, Infos or Error, through the
// returned reference.
TReplayConnection::TEntry& TReplayConnection::AddEntry(const std::string& Text, std::vector<TQVRRowset> Rowsets)
{
    Entries.emplace_back();
    Entries.back().Text = Text;
    Entries.back().Rowsets = std::move(Rowsets);
    Entries.back().Source = "<code>";
    return Entries.back();
}

void TReplayConnection::Open()
{
    // Opening an open connection does nothing and is not counted in OpenCount; a failed attempt is
    // not counted either.
    if (IsOpen)
        return;
    if (ConnectError)
        throw EQVRDatabaseError(*ConnectError);
    IsOpen = true;
    ++OpenCount;
}

std::vector<TQVRRowset> TReplayConnection::Execute(const TQVRCommand& Command)
{
    if (!IsOpen)
        throw EQVRDatabaseError("Connection is closed");
    // Logged before the lookup, so commands that fail or find no answer appear too. Executed also
    // receives the transaction markers, Received does not, so their indexes need not agree.
    Executed.push_back(Command.Text);
    Messages.clear();
    Received.push_back(Command.ParamCheck ? Command.SendText : Command.Text);
    const TBound bound = BoundValues(Command);
    // The first entry that fits answers, and it is not used up: the same command gets the same
    // answer each time. The text must be identical, line breaks included, while the order of
    // parameters does not matter.
    for (const TEntry& e : Entries) {
        if (e.Text != Command.Text || e.Params.size() != bound.size())
            continue;
        bool same = true;
        for (const auto& [name, value] : e.Params) {
            bool found = false;
            for (const auto& b : bound)
                if (SameText(b.first, name)) {
                    // Compares optionals, so NULL equals only NULL and never an empty string.
                    found = b.second == value;
                    break;
                }
            same = same && found;
        }
        if (!same)
            continue;
        // Set before the error is raised, so the caller can still read the messages that came with
        // a failing command.
        Messages = e.Infos;
        if (e.Error)
            throw EQVRDatabaseError(*e.Error);
        std::vector<TQVRRowset> out;
        for (const auto& rs : e.Rowsets)
            if (!rs.Columns.empty())
                out.push_back(rs);
        return out;
    }
    std::string what = Describe(Command);
    // Kept and printed as well as thrown, so a missing answer can be noticed even where the caller
    // handles the exception.
    Unmatched.push_back(what);
    std::fprintf(stderr, "Replay: no recorded answer for this query:\n%s\n", what.c_str());
    throw EQVRDatabaseError("Replay: no recorded answer for this query:\r\n" + what);
}

void TReplayConnection::BeginTrans()
{
    if (!IsOpen)
        throw EQVRDatabaseError("Connection is closed");
    // Only a real change of state is logged: a second BeginTrans adds no marker, nor does a commit
    // or rollback outside a transaction.
    if (!InTrans)
        Executed.push_back("BEGIN TRANSACTION");
    InTrans = true;
}

void TReplayConnection::CommitTrans()
{
    if (InTrans)
        Executed.push_back("COMMIT");
    InTrans = false;
}

void TReplayConnection::RollbackTrans()
{
    if (InTrans)
        Executed.push_back("ROLLBACK");
    InTrans = false;
}

// ---------------------------------------------------------------------------
// Recording

TRecordingConnection::TRecordingConnection(std::unique_ptr<TServerConnection> AServer, const std::string& FileName)
    : Server(std::move(AServer))
{
    // Binary mode keeps line ends as written; an existing file is overwritten.
    Out = std::fopen(FileName.c_str(), "wb");
    if (!Out)
        throw EQVRDatabaseError("The fixture file " + FileName + " cannot be written");
    Write("# Recorded from a server; every command with its answer, for replay.\n");
}

TRecordingConnection::~TRecordingConnection()
{
    if (Out)
        std::fclose(Out);
}

void TRecordingConnection::Write(const std::string& Text)
{
    std::fwrite(Text.data(), 1, Text.size(), Out);
    // Flushed after each write, so the entries so far are in the file even if the program ends
    // abnormally later.
    std::fflush(Out);
}

void TRecordingConnection::Open()
{
    // The server must be open before it is asked for its name and version. If opening fails, the
    // exception passes on and nothing is written.
    Server->Open();
    // The server's name and version, so the replay identifies itself alike.
    Write("dbms: " + Server->DBMSName() + "\ndbms-version: " + Server->DBMSVersion() + "\n\n");
}

std::vector<TQVRRowset> TRecordingConnection::Execute(const TQVRCommand& Command)
{
    std::string entry;
    std::size_t start = 0;
    const std::string& text = Command.Text;
    // Cuts the text at CR LF into one sql line each, the reverse of the join in LoadFromString. A
    // text ending in CR LF gives a last empty sql line, which restores that ending.
    for (;;) {
        std::size_t br = text.find("\r\n", start);
        entry += "sql: " + text.substr(start, br == std::string::npos ? std::string::npos : br - start) + "\n";
        if (br == std::string::npos)
            break;
        start = br + 2;
    }
    for (const auto& [name, value] : BoundValues(Command))
        entry += "param: " + name + "\t" + ReplayEscape(value) + "\n";
    try {
        std::vector<TQVRRowset> sets = Server->Execute(Command);
        Messages = Server->Messages;
        for (const auto& m : Messages)
            entry += "info: " + ReplayEscape(m) + "\n";
        for (const auto& rs : sets) {
            entry += "columns: ";
            for (std::size_t i = 0; i < rs.Columns.size(); ++i)
                entry += (i ? "\t" : "") + ReplayEscape(rs.Columns[i]);
            entry += "\n";
            for (const auto& row : rs.Rows) {
                entry += "row: ";
                for (std::size_t i = 0; i < row.size(); ++i)
                    entry += (i ? "\t" : "") + ReplayEscape(row[i]);
                entry += "\n";
            }
        }
        // The entry is written in one piece once the answer is known. The extra line break leaves
        // a blank line, which keeps the next command's sql lines apart from this one.
        Write(entry + "\n");
        return sets;
    } catch (const EQVRDatabaseError& e) {
        // A failure is recorded as the command's answer, then rethrown so the caller sees what it
        // would without recording.
        Write(entry + "error: " + ReplayEscape(std::string(e.what())) + "\n\n");
        throw;
    }
}

}  // namespace qvr
