// T-SQL grammar of the table family: CREATE TABLE, columns, data types,
// constraints, index options and file groups, ALTER TABLE, CREATE INDEX,
// XML and full-text indexes; and the structure-wide dependency linking.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

namespace {

// Removes pairs of doubled outer parentheses, "((x))" -> "(x)", but only
// while the outermost pair really encloses the whole text.
std::string StripOuterDoubleParens(std::string Text)
{
    // Both this lambda and the loop below it need the bracket pair tested by depth, since the
    // first and last characters alone prove nothing: "(a)+(b)" starts and ends with brackets, yet
    // depth returns to 0 at index 2, so the result is false.
    auto encloses = [](const std::string& s) {
        // true when the "(" at 0 closes at the last character
        int depth = 0;
        // Holds the character that will close the current quoted stretch, or 0 outside one.
        // Brackets inside strings and delimited names must not count towards depth, as in "(')')",
        // where the quoted bracket closes nothing.
        char quote = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (quote) {
                // A doubled quote inside a string closes the stretch here and reopens it on the
                // next character, so an escaped quote needs no special case.
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\'' || c == '"' || c == '[') {
                quote = c == '[' ? ']' : c;
                continue;
            }
            if (c == '(') ++depth;
            // The first return to depth 0 settles the answer, because the opening bracket at 0 has
            // then found its partner. Text whose brackets never balance falls through to false.
            if (c == ')' && --depth == 0) return i == s.size() - 1;
        }
        return false;
    };
    // The inner text is tested as well as the whole, so a pair goes only when a second full pair
    // remains. "(((0)))" becomes "((0))" and then "(0)", where the "((" test fails. "((a)+(b))"
    // stays whole, since its inner text "(a)+(b)" is not one enclosed group.
    while (Text.size() >= 4 && Text.compare(0, 2, "((") == 0 && Text.compare(Text.size() - 2, 2, "))") == 0 &&
           encloses(Text) && encloses(Text.substr(1, Text.size() - 2)))
        Text = Text.substr(1, Text.size() - 2);
    return Text;
}

// Converts an optionally signed decimal text to 64 bits. from_chars leaves v untouched on failure,
// so empty, non-numeric and out-of-range text all give 0; trailing characters after the digits are
// ignored.
std::int64_t SignedValue(const std::string& Text)
{
    std::int64_t v = 0;
    const char* b = Text.data();
    const char* e = b + Text.size();
    // from_chars accepts a leading minus but not a leading plus, so the plus is stepped over by
    // hand: "+5" gives 5 and "-5" gives -5.
    if (b != e && *b == '+') ++b;
    std::from_chars(b, e, v);
    return v;
}

// One spelling of a built-in type and the type code it stands for. Code 0 must stay free, because
// ParseColumnType takes 0 to mean that no built-in type matched.
struct TTypeWord {
    const char* Word;
    std::uint8_t Code;
};

// Several spellings may share a code, which is how synonyms such as INT and INTEGER or DEC and
// DECIMAL become one type. A word absent from this table is read as a user-defined type, so a new
// built-in type needs a row here.
const TTypeWord TypeWords[] = {
    {"INT", 1},        {"INTEGER", 1},      {"BIGINT", 2},      {"SMALLINT", 54},       {"TINYINT", 8},
    {"BIT", 71},       {"DECIMAL", 47},     {"DEC", 47},        {"NUMERIC", 46},        {"MONEY", 73},
    {"SMALLMONEY", 74}, {"FLOAT", 3},       {"REAL", 9},        {"DATE", 18},           {"DATETIME", 23},
    {"TIME", 19},      {"SMALLDATETIME", 25}, {"DATETIME2", 24}, {"DATETIMEOFFSET", 26}, {"CHAR", 15},
    {"CHARACTER", 15}, {"VARCHAR", 14},     {"TEXT", 48},       {"NCHAR", 49},          {"NCHARACTER", 49},
    {"NVARCHAR", 50},  {"NTEXT", 52},       {"BINARY", 44},     {"VARBINARY", 76},      {"IMAGE", 77},
    {"TIMESTAMP", 20}, {"ROWVERSION", 20},  {"UNIQUEIDENTIFIER", 79}, {"SYSNAME", 80},  {"SQL_VARIANT", 81},
    {"XML", 85},
};



// Names for the codes that ParseColumnType treats specially. Those that also occur in TypeWords
// must keep the same number there. The cursor, table and user type codes have no row, because they
// are set from a keyword symbol, from VARYING, or as the fallback for an unknown word.
constexpr std::uint8_t tyFloat = 3, tyReal = 9, tyTime = 19, tyTimestamp = 20, tyDateTime2 = 24,
    tyDateTimeOffset = 26, tyVarChar = 14, tyChar = 15, tyNumeric = 46, tyDecimal = 47, tyNChar = 49,
    tyNVarChar = 50, tyBinary = 44, tyVarBinary = 76, tyCursor = 82, tyCursorVarying = 83, tyTable = 84,
    tyXml = 85, tyUserType = 97;

}  // namespace

namespace {

// The column named Name in Table (names compare without case), or nullptr.
TFldData* FindColumn(const TTblData* Table, const std::string& Name)
{
    // The byte-wise comparison below folds case with toupper, which is right for single-byte ASCII
    // letters but not for multi-byte characters. A name with any byte of 0x80 or above therefore
    // goes to the table's own FindField.
    bool ascii = true;
    for (char c : Name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return Table->FindField(Name);
    for (const auto& e : Table->Fields) {
        const std::string& n = e.Name;
        // Names of different length cannot match, and the equal length also lets the loop below
        // index both strings with the same i.
        if (n.size() != Name.size()) continue;
        std::size_t i = 0;
        while (i < n.size() && std::toupper(static_cast<unsigned char>(n[i])) == std::toupper(static_cast<unsigned char>(Name[i]))) ++i;
        if (i == n.size()) return e.Obj.get();
    }
    return nullptr;
}

}  // namespace

// True for both #local and ##global names; the empty name is not temporary. Callers use this to
// keep an object out of the structure.
bool TMSSQLParser::IsTempName(const std::string& Name) const { return !Name.empty() && Name[0] == '#'; }

// Creates a constraint that its caller owns. Many callers pass ctForeignKey merely as a starting
// type, and ParseConstraintBody sets the real one when it sees the keyword.
std::unique_ptr<TCtrData> TMSSQLParser::NewConstraint(std::uint8_t Type)
{
    auto c = std::make_unique<TCtrData>(Objs);
    c->SetConstraintType(Type);
    return c;
}

// Final stop for a parsed constraint, which it takes over in every case. It is either passed on to
// AddObject or destroyed on return: a null pointer, a caller that wants no objects, or a temporary
// table all end without an entry.
void TMSSQLParser::HandOverConstraint(std::unique_ptr<TCtrData> Constraint, bool AddConstraints, TTblData* Table)
{
    (void)Table;
    if (!Constraint) return;
    // constraints of temporary tables never enter the structure
    if (!AddConstraints || IsTempName(Constraint->TableName)) return;
    // Check and default bodies are expressions that can name other objects, so they are scanned
    // while the pointer is still held here. LinkDependencies scans them again once the whole
    // structure is known.
    if (Constraint->ConstraintType == ctCheck || Constraint->ConstraintType == ctDefault)
        ScanExpressionText(Constraint.get(), Constraint->Body);
    // The SQL text for the log is built only when the parser or the structure's extractor has a
    // listener. This has to come before AddObject, as the pointer is given away there.
    if (OnLogNextLine || (Objs && Objs->Structure && Objs->Structure->Extractor &&
                          Objs->Structure->Extractor->OnLogNextLine))
        DoLogNextLine("Constraint: " + Constraint->GetCreateSQL());
    AddObject(std::move(Constraint));
}

// ---------------------------------------------------------------------------
// CREATE TABLE

void TMSSQLParser::ParseCreateTable(TTblData* Table)
{
    // With a null Table the method creates a table, fills it and hands it to the structure. With a
    // caller's Table, the result table of a function, it fills that object instead, leaves
    // ownership with the caller and creates no separate constraint or index objects.
    if (T.Symbol == syTABLE) NextToken();
    bool addConstraints = Table == nullptr;
    std::unique_ptr<TTblData> own;
    // tbl is the table being filled in both cases, while own is set just when the table was
    // created here. The tests on Table and own further down tell the two cases apart.
    TTblData* tbl = Table;
    if (!tbl) {
        own = std::make_unique<TTblData>(Objs);
        tbl = own.get();
    }
    // The result table of a function may have no name of its own; when the list opens at once
    // there is nothing to read and the caller's name stays.
    if (!(Table && T.Symbol == syLParen)) {
        ReadObjectName(0, true);
        tbl->SetSchema(SchemaPart);
        tbl->SetName(NamePart);
        if (IsTempName(tbl->Name)) {
            // #local and ##global temporary tables stay out of the structure
            tbl->Temporary = tbl->Name.size() >= 2 && tbl->Name[1] != '#';
            // Clearing this keeps inline indexes out as well as constraints: the index branch
            // below tests addConstraints and does not look at the table name again.
            addConstraints = false;
        }
    }
    bool columns = true;
    if (T.Symbol == syWITH) {
        // CREATE TABLE t WITH (DISTRIBUTION = ...) [AS SELECT ...]
        NextToken();
        SkipParenGroup();
    }
    if (T.Symbol == syAS) {
        // AS FILETABLE / AS NODE / AS EDGE, or AS SELECT (the columns come from a query)
        NextToken();
        if (T.Symbol == syIdent) {
            // An identifier after AS has to be one of the three table kinds. Anything else
            // abandons the statement, and own is destroyed on return without reaching the
            // structure.
            if (!IsWord("NODE") && !IsWord("EDGE") && !IsWord("FILETABLE")) {
                Error("Must be: FILETABLE / NODE / EDGE / SELECT");
                return;
            }
            tbl->TableKind = UpperCase(TokenText());
            NextToken();
            // After a kind word the column list is optional, as in CREATE TABLE Docs AS FILETABLE,
            // so a missing bracket is no error here.
            columns = T.Symbol == syLParen;
        } else {
            // For AS SELECT the columns are unknown without evaluating the query. The rest is
            // skipped and the return drops own, so such a table gets no entry.
            SkipStatement();
            return;
        }
    }
    if (!columns) {
    } else if (T.Symbol != syLParen) {
        Expect(syLParen);
    } else {
        // Offset of the opening bracket, taken before it is consumed, so that the stored
        // definition of a function's table begins with the bracket.
        const int definitionStart = T.TokenStart;
        // The position of the bracket is kept because, by the time the empty list is noticed, the
        // current token is already the closing bracket.
        const int listLine = T.TokenLine, listColumn = T.TokenColumn;
        NextToken();
        if (T.Symbol == syRParen)
            // CREATE TABLE t () is refused by the server: nothing to write back
            InputError("A table needs at least one column: " + tbl->Name, listLine, listColumn);
        // The guard is tested at the top of each round, so the list ends early when it reports
        // false.
        TDepthGuard guard(*this);
        for (;;) {
            if (!guard) break;
            // PERIOD has to be tested ahead of the identifier branch, which would otherwise take
            // the word for the start of a column definition. The clause itself is read over and
            // leaves nothing in the table.
            if (IsWord("PERIOD")) {
                // PERIOD FOR SYSTEM_TIME (start, end)
                NextToken();
                if (T.Symbol == syFOR) {
                    NextToken();
                    if (T.Symbol == syIdent) NextToken();
                    SkipParenGroup();
                    if (T.Symbol != syComma) break;
                    NextToken();
                    continue;
                }
                Error("Missing / unknown: DDL-statement: PERIOD");
                break;
            }
            // A double-quoted string counts as a name here, a single-quoted one does not. Any
            // token that fits none of the branches ends the list and is left for the check of the
            // closing bracket.
            if (T.Symbol == syIdent || (T.Symbol == syString && T.QuoteChar == '"')) {
                ParseColumn(tbl, addConstraints);
            } else if (T.Symbol == syCONSTRAINT) {
                ParseNamedConstraint(addConstraints, nullptr, false, false, nullptr, tbl);
            } else if (T.Symbol == syPRIMARY || T.Symbol == syUNIQUE || T.Symbol == syCHECK ||
                       T.Symbol == syFOREIGN) {
                // The type is chosen while the keyword is still the current token.
                // ParseConstraintBody reads that same keyword again, so it must not be consumed
                // here.
                std::uint8_t type = T.Symbol == syPRIMARY  ? ctPrimaryKey
                                    : T.Symbol == syUNIQUE ? ctUnique
                                    : T.Symbol == syCHECK  ? ctCheck
                                                           : ctForeignKey;
                auto c = NewConstraint(type);
                c->TableName = tbl->Name;
                c->Schema = tbl->Schema;
                // tbl is passed along because the table enters the structure only at the end of
                // this method. A primary key could not find its columns through Objs yet and has
                // to mark them through this pointer.
                ParseConstraintBody(addConstraints, std::move(c), tbl);
            } else if (T.Symbol == syINDEX) {
                // inline index: INDEX name [UNIQUE] [CLUSTERED|NONCLUSTERED] (cols)
                NextToken();
                auto idx = std::make_unique<TIdxData>(Objs);
                idx->SetName(ReadName());
                idx->SetSchema(tbl->Schema);
                idx->TableName = tbl->Name;
                if (T.Symbol == syUNIQUE) {
                    idx->Unique = true;
                    NextToken();
                }
                if (T.Symbol == syCLUSTERED || T.Symbol == syNONCLUSTERED) {
                    idx->Clustered = T.Symbol == syCLUSTERED;
                    NextToken();
                }
                // A columnstore index is parsed to its end but not kept. Once the flag is seen idx
                // is reset, and each later step copes with a null idx so that the remaining tokens
                // are still consumed.
                bool columnstore = false;
                if (IsWord("HASH")) NextToken();
                if (IsWord("COLUMNSTORE")) {
                    columnstore = true;
                    NextToken();
                }
                // The list is optional at this point, since a clustered columnstore index is
                // written without columns.
                if (T.Symbol == syLParen) ReadColumnList(&idx->Columns);
                if (columnstore) idx.reset();
                if (IsWord("INCLUDE")) {
                    NextToken();
                    ReadColumnList(idx ? &idx->IncludedColumns : nullptr);
                }
                if (T.Symbol == syWHERE) {
                    NextToken();
                    const int start = T.TokenStart;
                    ParseCondition(nullptr);
                    if (idx) idx->Filter = EndLineComments(TextFrom(start));
                }
                // ParseFileGroup writes through a reference, so a local string receives the name
                // even when idx has been dropped.
                std::string fg;
                ParseIndexOptions(idx ? &idx->Options : nullptr);
                // The fill factor is kept twice, in the options and in the index itself, and is
                // copied after the options have been read.
                if (idx) idx->FillFactor = idx->Options.FillFactor;
                ParseFileGroup(fg);
                if (idx) idx->FileGroup = fg;
                // addConstraints is false for temporary tables and for the result table of a
                // function, and then the index is destroyed at the end of this branch.
                if (idx && addConstraints) AddObject(std::move(idx));
            } else {
                break;
            }
            if (T.Symbol != syComma) break;
            NextToken();
        }
        // Remembered before ExpectNext, after which the current token no longer tells whether the
        // list was closed. An unclosed list must not be stored as the definition.
        const bool closed = T.Symbol == syRParen;
        ExpectNext(syRParen);
        // The table of a table-valued function keeps its definition as
        // written: its keys, checks and defaults have no objects of their own.
        if (Table && closed) Table->Definition = TextFrom(definitionStart);
    }
    // The graph table kinds are written after the column list, unlike the AS forms handled before
    // it. The word is stored in upper case, so "as Node" gives NODE.
    if (T.Symbol == syAS) {  // AS NODE / AS EDGE
        NextToken();
        if (T.Symbol == syIdent) {
            if (IsWord("NODE") || IsWord("EDGE"))
                tbl->TableKind = UpperCase(TokenText());
            NextToken();
        }
    }
    // The locking scheme, and the optional quoted name after ON, are read over and not recorded.
    // Consuming this ON matters: ParseFileGroup below would take it for a file group.
    if (IsWord("LOCK")) {
        NextToken();
        if (IsWord("DATAROWS") || IsWord("DATAPAGES") || IsWord("ALLPAGES")) {
            NextToken();
        } else {
            Error("Must be: DATAROWS / DATAPAGES / ALLPAGES");
        }
        if (T.Symbol == syON) {
            NextExpect(syString);
            NextToken();
        }
    }
    ParseFileGroup(tbl->FileGroup);
    // After the table of a function, WITH starts the function's options.
    if (!Table && T.Symbol == syWITH) {
        // table options: WITH (DATA_COMPRESSION = PAGE, SYSTEM_VERSIONING = ON (...), ...)
        NextToken();
        if (T.Symbol == syLParen) {
            SkipParenGroup();
        }
    }
    // The statement details are filled from tbl before own is moved out below, since tbl points
    // into own and may not be used once the structure has it.
    StmtObjName = tbl->Name;
    StmtObjType = dboTable;
    StmtOperation = sopCreate;
    DoLogNextLine("Table: " + tbl->Name);
    // The table is added after its constraints and indexes, which went in during the column loop.
    // Those objects refer to it by name, and LinkDependencies later turns the names into links.
    if (own && !IsTempName(own->Name)) AddObject(std::move(own));
}

// Reads one column definition, from its name to the last option. With a Table the new field is
// appended to it; with null, as for ALTER TABLE ADD on an unknown table, the field dies on return,
// but constraints found in its options still go to the structure under ColumnTableName.
void TMSSQLParser::ParseColumn(TTblData* Table, bool AddConstraints)
{
    auto own = std::make_unique<TFldData>(Objs);
    // col stays usable after own is moved into the table's list, because the list then owns the
    // same object.
    TFldData* col = own.get();
    if (Table) {
        col->TableName = Table->Name;
        col->Parent = Table;
    } else {
        col->TableName = ColumnTableName;
    }
    if (T.Symbol == syString) CheckName(T.StringValue);
    col->SetName(T.Symbol == syString ? T.StringValue : T.TokenText);
    const int nameLine = T.TokenLine, nameColumn = T.TokenColumn;
    // TIMESTAMP may stand alone as both name and type, so the word is left in place for
    // ParseColumnType. "TIMESTAMP NOT NULL" then gives a column named TIMESTAMP of that type,
    // while "TIMESTAMP DATETIME" is recognised there as a name followed by a type.
    if (!IsWord("TIMESTAMP")) NextToken();
    int index = -1;
    if (Table && FindColumn(Table, col->Name)) {
        // read, and thrown away: the table keeps its first column of the name
        InputError("Duplicate column name: " + Table->Name + "." + col->Name, nameLine, nameColumn);
        // The duplicate is not moved into the table, so own keeps it alive while its remaining
        // tokens are read, and it is destroyed on return.
        col->Parent = nullptr;
    } else if (Table) {
        // The field is appended before its type and options are parsed, because a primary key
        // among them looks the column up in the table. Positions count from 0, so the count before
        // the insertion is the new position.
        index = Table->Fields.Count();
        col->Position = index;
        { std::string nm_ = col->Name; Table->Fields.Add(nm_, std::move(own)); }
    }
    // AS right after the name means a computed column, which has an expression in place of a type.
    if (T.Symbol == syAS) {
        ParseComputed(col, Table);
        ParseColumnOptions(col, AddConstraints);
    } else {
        ParseColumnType(col, AddConstraints, true);
    }
    // ParseColumnType can rename a column whose name is TIMESTAMP, and the list stores the name
    // separately from the field. The key is brought back in line, provided the field still sits at
    // its index.
    if (Table && index >= 0 && index < Table->Fields.Count() && Table->Fields[index] == col)
        Table->Fields.SetName(index, col->Name);
}

// Reads the part from AS up to PERSISTED [NOT NULL]; other options are left to ParseColumnOptions,
// which the callers run next. AS must be the current token on entry.
void TMSSQLParser::ParseComputed(TFldData* Column, TTblData* Table)
{
    NextToken();  // AS
    // ParseCondition is run to find where the expression ends. What gets stored is the source text
    // between this offset and that end, so the author's spelling survives.
    const int start = T.TokenStart;
    ParseCondition(Table);
    Column->SetBody(EndLineComments(TextFrom(start)));
    if (IsWord("PERSISTED")) {
        Column->Persisted = true;
        NextToken();
        // PERSISTED NOT NULL: the only nullability a computed column takes
        if (T.Symbol == syNOT) {
            NextToken();
            if (T.Symbol == syNULL) {
                Column->Nullable = false;
                NextToken();
            } else {
                Expect(syNULL);
            }
        }
    }
}

// Steps over a data type where no column is wanted. The field is created once and reused without
// being reset, so its contents are leftovers from earlier calls and must not be read as the
// result. Passing false keeps any constraint after the type from becoming an object.
void TMSSQLParser::ParseDataType()
{
    if (!ScratchField) ScratchField = std::make_unique<TFldData>(Objs);
    ParseColumnType(ScratchField.get(), false, false);
}

// Reads a type with its size and then hands over to ParseColumnOptions, so one call consumes the
// whole rest of a column. TypeCode is stored early and refined as more words arrive; the local
// code follows it except for the FLOAT to REAL change near the end.
void TMSSQLParser::ParseColumnType(TFldData* Column, bool AddConstraints, bool AllowComputed)
{
    // Kept for the TIMESTAMP case below: the word may prove to be the column's name after the
    // parser has moved past it.
    const std::string remembered = T.TokenText;
    std::uint8_t code = 0;
    if (T.Symbol == syIdent) {
        // The word list is built from TypeWords on the first call and shared by later ones.
        static const TResWordList types = [] {
            TResWordList l;
            for (const TTypeWord& w : TypeWords) l.AddWord(w.Word, w.Code);
            return l;
        }();
        const int found = types.Find(T.TokenText);
        if (found > 0) code = static_cast<std::uint8_t>(found);
        // Before server version 2008 these two names were not built in, so they are read as
        // user-defined types. A size in brackets after them is then skipped further down.
        if ((code == tyDateTime2 || code == tyDateTimeOffset) && ServerVersion < st_MSSQL2008) code = 0;
        if (code == 0) {
            code = tyUserType;
            Column->UserTypeName = StoredCase(T.TokenText);
        }
    } else if (T.Symbol == syDOUBLE) {
        code = tyFloat;
    } else if (T.Symbol == syCURSOR) {
        code = tyCursor;
    } else if (T.Symbol == syTABLE) {
        code = tyTable;
    } else if (T.Symbol == syNATIONAL) {
        // NATIONAL CHAR[ACTER] [VARYING]
        NextToken();
        // NATIONAL has been passed and the current token is the CHAR word, which the common
        // NextToken below consumes. A following VARYING turns the type into the variable one.
        code = tyNChar;
    } else {
        Error("Unknown DataType: " + SymbolName(T.Symbol));
    }
    Column->TypeCode = code;
    NextToken();
    if (T.Symbol == syDot) {
        NextToken();
        Expect(syIdent);
        // What was read as the type turns out to be the schema, and the word after the dot is the
        // type. For dbo.Phone, UserTypeName first holds dbo; it moves to UserTypeSchema and Phone
        // takes its place, so the order of these two assignments matters.
        Column->UserTypeSchema = Column->UserTypeName;
        Column->UserTypeName = StoredCase(T.TokenText);
        Column->TypeCode = code = tyUserType;
        if (T.Symbol == syIdent) NextToken();
    }
    if (code == tyUserType && T.Symbol == syLParen) SkipParenGroup();  // e.g. datetime2(7) before 2008
    if (code == tyTimestamp && T.Symbol == syIdent) {
        // TIMESTAMP was the column's name
        Column->SetName(remembered);
        // The second call reads the real type and all options after it, so this call must return
        // at once. In "TIMESTAMP DATETIME NULL" the current token is DATETIME, and the recursion
        // completes the column.
        ParseColumnType(Column, AddConstraints, false);
        return;
    }
    // ParseColumn normally handles AS itself. It can still turn up here when the column is called
    // TIMESTAMP, as in TIMESTAMP AS (a + b), because that name was left for this method to read.
    if (AllowComputed && T.Symbol == syAS) {
        ParseComputed(Column, dynamic_cast<TTblData*>(Column->Parent));
        ParseColumnOptions(Column, AddConstraints);
        return;
    }
    // CHAR VARYING, NATIONAL CHAR VARYING and BINARY VARYING are the long spellings of VARCHAR,
    // NVARCHAR and VARBINARY. The local code changes too, so that the length handling below sees
    // the final type.
    if ((code == tyChar || code == tyNChar || code == tyBinary) && T.Symbol == syVARYING) {
        Column->TypeCode = code = code == tyChar ? tyVarChar : code == tyNChar ? tyNVarChar : tyVarBinary;
        NextToken();
    } else if (code == tyFloat && T.Symbol == syPRECISION) {
        NextToken();
    } else if (code == tyCursor && T.Symbol == syVARYING) {
        Column->TypeCode = code = tyCursorVarying;
        NextToken();
    }
    // These defaults apply when no size is written, and have to be set before the brackets are
    // read, which may replace them. A plain DECIMAL ends as (18,0).
    if (code == tyFloat) Column->Precision = 53;
    if (code == tyTime || code == tyDateTime2 || code == tyDateTimeOffset) Column->Precision = 7;
    if (code == tyNumeric || code == tyDecimal) {
        Column->Precision = 18;
        Column->Scale = 0;
    }
    if ((code == tyFloat || code == tyTime || code == tyDateTime2 || code == tyDateTimeOffset ||
         code == tyNumeric || code == tyDecimal) &&
        T.Symbol == syLParen) {
        NextToken();
        Expect(syInteger);
        if (T.Symbol == syInteger) {
            Column->Precision = static_cast<int>(T.IntValue);
            NextToken();
        }
        // DECIMAL(10,2) gives precision 10 and scale 2, while DECIMAL(10) gives 10 and 0. For the
        // types with a single number the scale simply stays 0.
        Column->Scale = 0;
        if (T.Symbol == syComma) {
            NextToken();
            Expect(syInteger);
            if (T.Symbol == syInteger) {
                Column->Scale = static_cast<int>(T.IntValue);
                NextToken();
            }
        }
        ExpectNext(syRParen);
    }
    // The server knows just two sizes of floating type. FLOAT(24) or less becomes REAL, with
    // precision 0 as REAL takes none; FLOAT(30) is raised to 53; FLOAT alone already has 53.
    if (code == tyFloat) {
        if (Column->Precision <= 24) {
            Column->TypeCode = tyReal;
            Column->Precision = 0;
        } else if (Column->Precision < 53) {
            Column->Precision = 53;
        }
    }
    const bool charType = code == tyChar || code == tyVarChar || code == tyNChar || code == tyNVarChar;
    // A character type without a length means one character in a column definition, so CHAR equals
    // CHAR(1).
    if (charType) Column->Length = 1;
    if ((charType || code == tyBinary || code == tyVarBinary) && T.Symbol == syLParen) {
        NextToken();
        if (T.Symbol == syInteger) {
            // The token value is 64 bits wide and Length is an int, so larger numbers are capped
            // at 2147483647 and cannot wrap into a negative length, which would clash with the -1
            // used for MAX.
            Column->Length = static_cast<int>(std::min<std::int64_t>(T.IntValue, 2147483647));
            NextToken();
        } else if (IsWord("MAX")) {
            // -1 is the mark for MAX; code that computes with Length has to treat it apart from
            // real lengths.
            Column->Length = -1;
            NextToken();
        } else {
            Error("Unknown data-length");
        }
        ExpectNext(syRParen);
    }
    // An XML column may be bound to a schema collection. The bracketed text is rebuilt from its
    // parts, with the optional CONTENT or DOCUMENT in upper case and each name passed through
    // QuoteName, and is stored with its brackets ready to follow the type.
    if (code == tyXml && T.Symbol == syLParen) {
        NextToken();
        std::string word;
        if (IsWord("CONTENT")) {
            word = "CONTENT ";
            NextToken();
        } else if (IsWord("DOCUMENT")) {
            word = "DOCUMENT ";
            NextToken();
        }
        ReadObjectName(0, true);
        std::string s = "(" + word;
        if (!SchemaPart.empty()) s += QuoteName(SchemaPart) + ".";
        s += QuoteName(NamePart) + ")";
        Column->XmlCollection = s;
        ExpectNext(syRParen);
    }
    ParseColumnOptions(Column, AddConstraints);
}

// Reads options in whatever order they come and returns at the first token that is not one,
// without consuming it. The comma or closing bracket of the list is thus left for the caller.
// DEFAULT, keys, checks and indexes become objects of their own; the others set fields of Column.
void TMSSQLParser::ParseColumnOptions(TFldData* Column, bool AddConstraints)
{
    // Null when the column belongs to no table object, for instance in ALTER TABLE on an unknown
    // table. The schema then comes from ColumnTableSchema, and the table name has already been put
    // into the column.
    TTblData* owner = dynamic_cast<TTblData*>(Column->Parent);
    TDepthGuard guard(*this);
    while (guard && !IsBatchEnd()) {
        switch (T.Symbol) {
        case syDEFAULT: {
            NextToken();
            const int start = T.TokenStart;
            ParseCondition(nullptr);
            std::string text = StripOuterDoubleParens(EndLineComments(TextFrom(start)));
            Column->DefaultValue = text;
            if (!text.empty()) {
                // Text in double quotes is a string value here and is rewritten as a proper SQL
                // literal, since in other settings double quotes would delimit a name.
                if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                    text = SQLString(text.substr(1, text.size() - 2));
                auto c = NewConstraint(ctDefault);
                c->TableName = Column->TableName;
                c->Schema = owner ? owner->Schema : ColumnTableSchema;
                auto f = std::make_unique<TFldData>(Objs);
                f->SetName(Column->Name);
                { std::string nm_ = f->Name; c->Columns.Add(nm_, std::move(f)); }
                // The body is kept in brackets: DEFAULT 0 gives (0), and DEFAULT ((0)) has already
                // been reduced to (0) and is taken as it is.
                c->SetBody(text[0] == '(' ? text : "(" + text + ")");
                c->IsSystemNamed();
                HandOverConstraint(std::move(c), AddConstraints, owner);
                // The default now lives in its constraint; leaving the text in the column too
                // would record it twice.
                Column->DefaultValue.clear();
            }
            break;
        }
        case syCONSTRAINT:
            // Passing Column lets the named constraint list this column without a list in the
            // script, and passing owner lets a primary key find it in a table that is still being
            // built.
            ParseNamedConstraint(AddConstraints, nullptr, false, false, Column, owner);
            break;
        case syPRIMARY:
        case syFOREIGN:
        case syUNIQUE:
        case syREFERENCES:
        case syCHECK: {
            // Done here because ParseConstraintBody gets no table below and can search just the
            // structure, where a table under construction does not appear yet.
            if (T.Symbol == syPRIMARY) Column->Nullable = false;  // a key column cannot hold NULL
            // The foreign key type is a placeholder. The keyword is still the current token, and
            // ParseConstraintBody sets the type that belongs to it.
            auto c = NewConstraint(ctForeignKey);
            c->TableName = Column->TableName;
            c->Schema = owner ? owner->Schema : ColumnTableSchema;
            auto f = std::make_unique<TFldData>(Objs);
            // A constraint written on a column applies to that column, so a copy holding its name
            // is entered beforehand. A bracketed list after the constraint replaces it.
            f->SetName(Column->Name);
            { std::string nm_ = f->Name; c->Columns.Add(nm_, std::move(f)); }
            ParseConstraintBody(AddConstraints, std::move(c), nullptr);
            break;
        }
        case syNOT:
            Column->Nullable = false;
            NextExpect(syNULL);
            if (T.Symbol == syNULL) NextToken();
            break;
        case syNULL:
            Column->Nullable = true;
            NextToken();
            break;
        case syIDENTITY:
            Column->Identity = true;
            // An identity column cannot hold NULL, so this applies even where NOT NULL is not
            // written. Seed and increment start as (1,1), the server's defaults for a bare
            // IDENTITY.
            Column->Nullable = false;
            Column->IdentitySeed = 1;
            Column->IdentityIncrement = 1;
            NextToken();
            if (T.Symbol == syLParen) {
                NextToken();
                Expect(syInteger);
                if (T.Symbol == syInteger) {
                    // SignedValue works on the token's text so that a sign counts:
                    // IDENTITY(100,-5) starts at 100 and steps by -5.
                    Column->IdentitySeed = SignedValue(T.StringValue);
                    NextToken();
                }
                ExpectNext(syComma);
                Expect(syInteger);
                if (T.Symbol == syInteger) {
                    Column->IdentityIncrement = SignedValue(T.StringValue);
                    NextToken();
                }
                ExpectNext(syRParen);
                // The pair (0,0) is replaced by the defaults (1,1). A zero seed with a real
                // increment, as in IDENTITY(0,1), is kept.
                if (Column->IdentitySeed == 0 && Column->IdentityIncrement == 0) {
                    Column->IdentitySeed = 1;
                    Column->IdentityIncrement = 1;
                }
            }
            // NOT has to be handled here as well as in the general case above, because after
            // IDENTITY it can begin NOT FOR REPLICATION, while the general case expects NULL to
            // follow. The loop takes both phrases in either order.
            while (T.Symbol == syNOT) {
                NextToken();
                if (T.Symbol == syNULL) {
                    Column->Nullable = false;
                    NextToken();
                } else if (T.Symbol == syFOR) {
                    NextExpect(syREPLICATION);
                    NextToken();
                    Column->NotForReplication = true;
                } else {
                    Expect(syNULL);
                    break;
                }
            }
            break;
        case syINDEX: {
            // column-level index: INDEX name [CLUSTERED|NONCLUSTERED] [HASH] [WITH (...)]
            NextToken();
            auto idx = std::make_unique<TIdxData>(Objs);
            idx->SetName(ReadName());
            idx->TableName = Column->TableName;
            idx->SetSchema(owner ? owner->Schema : ColumnTableSchema);
            if (T.Symbol == syCLUSTERED || T.Symbol == syNONCLUSTERED) {
                idx->Clustered = T.Symbol == syCLUSTERED;
                NextToken();
            }
            if (IsWord("HASH")) NextToken();
            // Without a list the index covers the column it is written on, so Qty INT INDEX IX_Qty
            // gets the single column Qty.
            if (T.Symbol == syLParen) {
                ReadColumnList(&idx->Columns);
            } else {
                auto f = std::make_unique<TFldData>(Objs);
                f->SetName(Column->Name);
                const std::string nm = f->Name;
                idx->Columns.Add(nm, std::move(f));
            }
            if (IsWord("INCLUDE")) {
                NextToken();
                ReadColumnList(&idx->IncludedColumns);
            }
            if (T.Symbol == syWHERE) {
                NextToken();
                const int start = T.TokenStart;
                ParseCondition(nullptr);
                idx->Filter = EndLineComments(TextFrom(start));
            }
            ParseIndexOptions(&idx->Options);
            idx->FillFactor = idx->Options.FillFactor;
            // ALTER TABLE passes true even for a temporary table, hence the test of the name here
            // in addition to the flag.
            if (AddConstraints && !IsTempName(idx->TableName)) AddObject(std::move(idx));
            break;
        }
        case syROWGUIDCOL:
            Column->RowGuidCol = true;
            NextToken();
            break;
        case syCOLLATE: {
            NextExpect(syIdent);
            if (T.Symbol == syIdent) {
                std::string coll = UpperCase(T.TokenText);
                // An ill-formed name is reported and then blanked, so that it cannot end up in
                // generated SQL.
                if (!IsCollationName(coll)) {
                    Error("Invalid collation name: letters, digits and underscores only");
                    coll.clear();
                }
                // A collation equal to the server's own is stored as blank; an empty Collation
                // therefore means the default, and the column compares equal to one without a
                // COLLATE clause.
                if (SameText(coll, ServerCollation)) coll.clear();
                Column->Collation = coll;
                NextToken();
            }
            break;
        }
        case syIdent:
            if (IsWord("SPARSE") || IsWord("FILESTREAM") || IsWord("HIDDEN")) {
                if (IsWord("SPARSE")) Column->Sparse = true;
                if (IsWord("FILESTREAM")) Column->FileStream = true;
                NextToken();
                break;
            }
            // The bracketed details of masking and encryption are read over, and the column keeps
            // no trace of them.
            if (IsWord("MASKED") || IsWord("ENCRYPTED")) {
                NextToken();
                if (T.Symbol == syWITH) NextToken();
                if (T.Symbol == syLParen) {
                    SkipParenGroup();
                }
                break;
            }
            if (IsWord("GENERATED")) {
                // GENERATED ALWAYS AS ROW START|END [HIDDEN]
                NextToken();
                while (T.Symbol == syIdent || T.Symbol == syAS || T.Symbol == syEND) NextToken();
                break;
            }
            // An unknown word is left unread: it belongs to whatever follows the column, not to
            // the options.
            return;
        default:
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Constraints

void TMSSQLParser::ParseNamedConstraint(bool AddConstraints, std::unique_ptr<TCtrData> Constraint, bool WithNoCheck,
                                        bool WithCheck, TFldData* Column, TTblData* Table)
{
    // Reads CONSTRAINT name and passes the rest to ParseConstraintBody. The caller may supply a
    // prepared constraint or null, in which case one is created here.
    ExpectNext(syCONSTRAINT);
    if (!Constraint) Constraint = NewConstraint(ctForeignKey);
    Constraint->WithCheck = WithCheck;
    Constraint->NoCheck = WithNoCheck;
    // The table object is preferred as the source of names, then the column. When both are null
    // the names already in the constraint stay, which is how ALTER TABLE on an unknown table keeps
    // the names it filled in.
    if (Table) {
        Constraint->TableName = Table->Name;
        Constraint->Schema = Table->Schema;
    } else if (Column) {
        Constraint->TableName = Column->TableName;
        Constraint->Schema = Column->Parent ? Column->Parent->Schema : ColumnTableSchema;
    }
    if (Column) {
        auto f = std::make_unique<TFldData>(Objs);
        f->SetName(Column->Name);
        { std::string nm_ = f->Name; Constraint->Columns.Add(nm_, std::move(f)); }
    }
    ReadObjectName(0, true);
    // Just the last part of the name is kept, as the schema was already taken from the table or
    // column.
    Constraint->SetName(NamePart);
    // The keyword has to be tested before ParseConstraintBody consumes it. This covers a column
    // without a table object, which the lookup there might not find.
    if (Column && T.Symbol == syPRIMARY) Column->Nullable = false;  // a key column cannot hold NULL
    ParseConstraintBody(AddConstraints, std::move(Constraint), Table);
}

// Reads a constraint from its keyword to its file group and then hands it over. It owns the
// constraint, so each early return, whether after an error or for an index or columnstore,
// destroys it and nothing enters the structure.
void TMSSQLParser::ParseConstraintBody(bool AddConstraints, std::unique_ptr<TCtrData> Constraint, TTblData* Table)
{
    TCtrData* c = Constraint.get();
    // Sets the real type in place of the caller's placeholder, and creates the constraint if none
    // was given. The c pointer is refreshed from its result, since it may have been null until
    // then.
    auto ensure = [&](std::uint8_t Type) {
        if (!Constraint) Constraint = NewConstraint(Type);
        Constraint->SetConstraintType(Type);
        return Constraint.get();
    };
    switch (T.Symbol) {
    case syDEFAULT: {
        c = ensure(ctDefault);
        NextToken();
        const int start = T.TokenStart;
        ParseCondition(nullptr);
        std::string text = StripOuterDoubleParens(EndLineComments(TextFrom(start)));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = SQLString(text.substr(1, text.size() - 2));
        c->SetBody(text);
        // The table-level form names its column after the value. ADD DEFAULT ((0)) FOR Qty gives
        // the body (0) and the column Qty; in a column definition there is no FOR and the column
        // is already listed.
        if (T.Symbol == syFOR) {
            NextToken();
            auto f = std::make_unique<TFldData>(Objs);
            f->SetName(ReadName());
            { std::string nm_ = f->Name; c->Columns.Add(nm_, std::move(f)); }
        }
        // WITH VALUES affects rows that exist when the column is added and is not stored. It must
        // be consumed here, since a WITH left standing would be taken for index options near the
        // end of this method.
        if (T.Symbol == syWITH) {
            NextExpect(syVALUES);
            NextToken();
        }
        break;
    }
    case syPRIMARY:
        c = ensure(ctPrimaryKey);
        // A primary key is clustered unless the script says otherwise; a NONCLUSTERED further down
        // overrides this.
        c->Clustered = true;
        NextExpect(syKEY);
        NextToken();
        break;
    case syFOREIGN:
        c = ensure(ctForeignKey);
        NextExpect(syKEY);
        NextToken();
        break;
    case syUNIQUE: {
        NextToken();
        // A unique constraint is nonclustered by default. CLUSTERED is read here, ahead of the
        // common handling below, because the word INDEX may come after it.
        bool clustered = false;
        if (T.Symbol == syCLUSTERED) {
            clustered = true;
            NextToken();
        } else if (T.Symbol == syNONCLUSTERED) {
            NextToken();
        }
        if (IsWord("HASH")) NextToken();
        if (T.Symbol == syINDEX) {
            // UNIQUE can also begin CREATE UNIQUE [CLUSTERED] INDEX. The words read so far are
            // passed on as flags, and the prepared constraint is dropped.
            ParseCreateIndex(true, clustered);
            return;
        }
        if (IsWord("COLUMNSTORE")) {
            SkipBatch();
            return;
        }
        c = ensure(ctUnique);
        c->Clustered = clustered;
        break;
    }
    case syREFERENCES:
        // The keyword is not consumed here, unlike in the other cases, because the foreign key
        // part below starts by expecting REFERENCES.
        c = ensure(ctForeignKey);
        break;
    case syCHECK: {
        c = ensure(ctCheck);
        // The check text is taken from the raw characters, not from tokens. CHECK is still the
        // current token, and the scan position stands right after it, so blanks are skipped by
        // hand to see whether the bracket comes next.
        while (SkipBlanks()) {
        }
        if (T.CurrentChar != '(') {
            // Something other than a bracket follows, so the parser returns to tokens for NOT FOR
            // REPLICATION. It stops on REPLICATION without reading further, as the next token
            // would swallow the bracket that ReadParenthesized needs.
            NextToken();
            if (T.Symbol == syNOT) {
                NextExpect(syFOR);
                NextExpect(syREPLICATION);
                if (T.Symbol == syREPLICATION) c->NotForReplication = true;
            }
            while (SkipBlanks()) {
            }
        }
        if (T.CurrentChar == '(') {
            c->SetBody(StripOuterDoubleParens(ReadParenthesized()));
            // Brings the token stream level with the scan position again after the raw read.
            NextToken();
        } else {
            // No condition was found. The error is raised on the next token, and the constraint is
            // dropped on return.
            NextToken();
            Expect(syLParen);
            return;
        }
        break;
    }
    default:
        Error("Unknown constraint declaration (PRIMARY/FOREIGN/UNIQUE).");
        return;
    }
    if (T.Symbol == syCLUSTERED) {
        c->Clustered = true;
        NextToken();
    } else if (T.Symbol == syNONCLUSTERED) {
        c->Clustered = false;
        NextToken();
    }
    if (IsWord("HASH")) NextToken();  // memory-optimized hash key
    if (T.Symbol == syLParen) {
        // a list written after a column's own constraint is the whole list
        c->Columns.Clear();
        ReadColumnList(&c->Columns);
    }
    // File groups make sense for constraints backed by an index, so this decides further down
    // whether the name is kept.
    const bool key = c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique;
    if (c->ConstraintType == ctPrimaryKey) {
        // key columns cannot hold NULL; a unique constraint leaves nullability as written
        for (const auto& e : c->Columns) {
            // A table still under construction is searched through the pointer the caller gave.
            // Otherwise, as for an unnamed key in ALTER TABLE, the column is sought in the
            // structure by the qualified table name; a column found in neither place is passed
            // over.
            TFldData* f = nullptr;
            if (Table)
                f = FindColumn(Table, e.Name);
            else if (Objs)
                f = Objs->FindField(c->Schema.empty() ? c->TableName : c->Schema + "." + c->TableName, e.Name);
            if (f) f->Nullable = false;
        }
    }
    if (c->ConstraintType == ctForeignKey) {
        ExpectNext(syREFERENCES);
        ReadObjectName(0, true);
        c->RefTableName = NamePart;
        // A referenced table written without a schema is taken to be in the schema of the
        // constraint itself.
        c->RefSchema = SchemaPart.empty() ? c->Schema : SchemaPart;
        // The list is optional. Left empty it stands for the primary key of the referenced table,
        // which is how LinkDependencies reads it.
        if (T.Symbol == syLParen) ReadColumnList(&c->RefColumns);
        while (T.Symbol == syON) {
            NextToken();
            // Points at the field for UPDATE or DELETE, so the reading of the action exists once.
            // NO ACTION stores 0, CASCADE 2, SET DEFAULT 3 and SET NULL 4; the clauses may come in
            // either order, and a repeated one overwrites the earlier value.
            std::uint8_t* action = nullptr;
            if (T.Symbol == syUPDATE)
                action = &c->OnUpdate;
            else if (T.Symbol == syDELETE)
                action = &c->OnDelete;
            else {
                Error("Must be: UPDATE / DELETE");
                break;
            }
            NextToken();
            if (T.Symbol == syCASCADE) {
                *action = 2;
                NextToken();
            } else if (IsWord("NO")) {
                NextToken();
                ExpectWord("ACTION");
                *action = 0;
                if (IsWord("ACTION")) NextToken();
            } else if (T.Symbol == sySET) {
                NextToken();
                if (T.Symbol == syNULL) {
                    *action = 4;
                    NextToken();
                } else if (T.Symbol == syDEFAULT) {
                    *action = 3;
                    NextToken();
                } else {
                    Error("Unknown action for FK (? SET NULL/DEFAULT)");
                }
            } else {
                Error("Unknown action for FK");
                *action = 0;
            }
        }
        if (T.Symbol == syNOT) {
            // NOT may belong to the column rather than to the key, as in CustId INT REFERENCES
            // Cust(Id) NOT NULL. The state is saved on NOT and restored when FOR does not follow,
            // so that ParseColumnOptions can read NOT NULL.
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol == syFOR) {
                NextExpect(syREPLICATION);
                NextToken();
                c->NotForReplication = true;
            } else {
                ctx.RestoreState();
            }
        }
    }
    if (T.Symbol == syWITH) ParseIndexOptions(&c->IndexOptions);
    // The clause is parsed for each type of constraint so that its tokens are consumed, and the
    // name is then cleared for those that are not keys.
    ParseFileGroup(c->FileGroup);
    if (!key) c->FileGroup.clear();
    c->IsSystemNamed();
    HandOverConstraint(std::move(Constraint), AddConstraints, Table);
}

// Reads an optional WITH clause; without one, Options stays as it was. A null Options means the
// clause is read over and nothing is stored, which the inline columnstore index uses. Otherwise
// the options are reset first, so values from an earlier clause do not linger.
void TMSSQLParser::ParseIndexOptions(TIndexOptions* Options)
{
    if (T.Symbol != syWITH) return;
    if (Options) Options->Reset();
    NextToken();
    // Both the bracketed form, WITH (PAD_INDEX = ON), and the older bare one, WITH PAD_INDEX,
    // FILLFACTOR = 80, are accepted. The form decides whether a closing bracket is due and how a
    // later ON is understood.
    const bool paren = T.Symbol == syLParen;
    if (paren) NextToken();
    for (;;) {
        if (T.Symbol == syFILLFACTOR) {
            NextExpect(syEqual);
            if (T.Symbol == syEqual) NextToken();
            Expect(syInteger);
            if (T.Symbol == syInteger) {
                if (Options) Options->FillFactor = static_cast<int>(T.IntValue);
                NextToken();
            }
        } else if (T.Symbol == syIdent) {
            // IGNORE_DUP_KEY, PAD_INDEX, SORT_IN_TEMPDB, DROP_EXISTING, ONLINE,
            // ALLOW_ROW_LOCKS, ALLOW_PAGE_LOCKS, STATISTICS_NORECOMPUTE take
            // "= ON|OFF"; the old form names a flag without a value. Later
            // options (DATA_COMPRESSION, OPTIMIZE_FOR_SEQUENTIAL_KEY, ...) are read over.
            bool* flag = nullptr;
            if (Options) {
                if (IsWord("PAD_INDEX")) flag = &Options->PadIndex;
                else if (IsWord("IGNORE_DUP_KEY")) flag = &Options->IgnoreDupKey;
                else if (IsWord("STATISTICS_NORECOMPUTE")) flag = &Options->StatisticsNoRecompute;
                else if (IsWord("ALLOW_ROW_LOCKS")) flag = &Options->AllowRowLocks;
                else if (IsWord("ALLOW_PAGE_LOCKS")) flag = &Options->AllowPageLocks;
                else if (IsWord("SORT_IN_TEMPDB")) flag = &Options->SortInTempdb;
                else if (IsWord("DROP_EXISTING")) flag = &Options->DropExisting;
                else if (IsWord("ONLINE")) flag = &Options->Online;
            }
            // Evaluated while the option's name is still the current token. Just these words may
            // stand without a value.
            const bool oldForm = IsWord("PAD_INDEX") || IsWord("IGNORE_DUP_KEY") || IsWord("SORT_IN_TEMPDB") ||
                                 IsWord("DROP_EXISTING") || IsWord("STATISTICS_NORECOMPUTE");
            // Saved so that a word that proves not to be an option can be given back to the caller
            // before the error is raised.
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol != syEqual && !oldForm) {
                ctx.RestoreState();
                Error("Unknown WITH-option for index-keys");
                break;
            }
            if (T.Symbol != syEqual) {
                // In the old form, naming a flag is enough to switch it on.
                if (flag) *flag = true;
            } else {
                NextToken();
                // ON gives true and anything else false. Options that take some other value have
                // no flag, so their value is passed over without effect.
                if (flag) *flag = T.Symbol == syON;
                if (T.Symbol == syLParen) {
                    SkipParenGroup();  // ONLINE = ON (WAIT_AT_LOW_PRIORITY (...))
                } else if (!IsBatchEnd()) {
                    NextToken();
                    if (T.Symbol == syLParen) SkipParenGroup();
                    if (IsWord("MINUTES") || IsWord("MINUTE")) NextToken();  // MAX_DURATION = 10 MINUTES
                }
                // DATA_COMPRESSION = PAGE ON PARTITIONS (1 TO 4)
                if (T.Symbol == syON && paren) {
                    // ON inside the brackets can continue with PARTITIONS; if it does not, the
                    // state is restored. Without brackets this step is not tried, because ON then
                    // starts the file group clause that ParseFileGroup reads after the options.
                    TParseContext on(this);
                    NextToken();
                    if (IsWord("PARTITIONS")) {
                        NextToken();
                        SkipParenGroup();
                    } else {
                        on.RestoreState();
                    }
                }
            }
        } else {
            Error("Unknown WITH-option for index-keys");
            break;
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (paren) ExpectNext(syRParen);
}

// Reads ON with its target and the separate large-object and file-stream targets. FileGroup is
// left alone when there is no ON; DEFAULT empties it, so blank means the default group.
void TMSSQLParser::ParseFileGroup(std::string& FileGroup)
{
    if (T.Symbol == syON) {
        NextToken();
        if (T.Symbol == syIdent) {
            FileGroup = T.TokenText;
        } else if (T.Symbol == syString) {
            FileGroup = T.StringValue;
        } else if (T.Symbol == syPRIMARY) {
            FileGroup = "PRIMARY";
        } else if (T.Symbol == syDEFAULT) {
            FileGroup.clear();
        } else {
            Error("Must be: FileGroup/DEFAULT.");
        }
        NextToken();
        // For a partitioned object the name just stored is that of the scheme. The partitioning
        // columns in brackets are read over and not kept.
        if (T.Symbol == syLParen) {
            // partition scheme: ON scheme (column)
            NextToken();
            while (IsNameToken()) {
                ReadName();
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
        }
    }
    // The targets of these two clauses are consumed in whatever order the clauses come, and are
    // not stored.
    while (IsWord("TEXTIMAGE_ON") || IsWord("FILESTREAM_ON")) {
        NextToken();
        if (T.Symbol == syDEFAULT || T.Symbol == syPRIMARY)
            NextToken();
        else if (T.Symbol == syString)
            NextToken();
        else
            ReadName();
    }
    // Applied after parsing rather than in place of it, so the tokens are consumed in the same way
    // whether or not file groups matter to the caller.
    if (IgnoreFileGroup) FileGroup.clear();
}

// ---------------------------------------------------------------------------
// ALTER TABLE

void TMSSQLParser::ParseAlterTable()
{
    // Reads the table name and then one clause after another until a token fits none. Changes are
    // applied to the table found in the structure; for an unknown table the same tokens are read,
    // but column changes have no target.
    ExpectNext(syTABLE);
    ReadObjectName(0, true);
    // Copies are needed because SchemaPart and NamePart are overwritten by the next
    // ReadObjectName, for example the one for a constraint's name or a referenced table.
    const std::string tblName = NamePart, tblSchema = SchemaPart;
    TTblData* table = Objs ? Objs->FindTable(tblSchema.empty() ? tblName : tblSchema + "." + tblName) : nullptr;
    // An ALTER of a table not known yet is noted with its script position, so that it can be dealt
    // with later. Temporary tables are left out, since they are kept out of the structure on
    // purpose, as are names that carry a database part.
    if (!table && Objs && FullParse && !Discarding && !IsTempName(tblName) && DatabasePart.empty())
        PendingAlters.push_back({tblSchema, tblName, {ScriptName, StatementLine, StatementColumn}});
    // a constraint of the table named Name (its name, or the name the server gave it)
    auto findConstraint = [&](const std::string& Name) -> TCtrData* {
        if (!Objs) return nullptr;
        // The ordinary name is tried first. The loop below then looks at unnamed constraints,
        // comparing the system name they carry, and requires the table to match as well.
        if (TCtrData* k = Objs->FindConstraint(tblSchema.empty() ? Name : tblSchema + "." + Name)) return k;
        for (TDbObj* o : Objs->CtrList) {
            auto* k = static_cast<TCtrData*>(o);
            if (k->Name.empty() && SameText(k->SystemName, Name) && SameText(k->TableName, tblName)) return k;
        }
        return nullptr;
    };
    auto dropConstraint = [&](const std::string& Name, bool IfExists, int Line, int Column) {
        // Outside a full parse the names are read but nothing is removed.
        if (!FullParse || !Objs) return;
        if (TCtrData* k = findConstraint(Name)) {
            Objs->RemoveObject(k);
        } else if (!IfExists && table) {
            InputWarning("DROP CONSTRAINT of a constraint the script does not define: " + Name, Line, Column);
        }
    };
    auto newConstraint = [&]() {
        // A starting type again; ParseConstraintBody replaces it. The names come from the stored
        // table where there is one, so its spelling wins over that of the statement.
        auto c = NewConstraint(ctForeignKey);
        c->TableName = table ? table->Name : tblName;
        c->Schema = table ? table->Schema : tblSchema;
        return c;
    };
    for (;;) {
        if (T.Symbol == syADD) {
            NextToken();
            // One ADD can mix columns and constraints, separated by commas, as in ADD Qty INT,
            // CONSTRAINT CK_Qty CHECK (Qty > 0).
            for (;;) {
                if (IsWord("PERIOD")) {
                    NextToken();
                    ExpectNext(syFOR);
                    if (T.Symbol == syIdent) NextToken();
                    SkipParenGroup();
                } else if (T.Symbol == syIdent && T.TokenText[0] == '<') {
                    while (T.Symbol == syIdent && T.TokenText[0] == '<') NextToken();
                } else if (T.Symbol == syIdent || (T.Symbol == syString && T.QuoteChar == '"')) {
                    // With an unknown table, ParseColumn has no object to take the names from and
                    // reads them from these members. They are cleared straight afterwards so that
                    // a later column without a table does not inherit them.
                    ColumnTableName = tblName;
                    ColumnTableSchema = tblSchema;
                    ParseColumn(table, true);
                    ColumnTableName.clear();
                    ColumnTableSchema.clear();
                } else if (T.Symbol == syDEFAULT || T.Symbol == syPRIMARY || T.Symbol == syFOREIGN ||
                           T.Symbol == syUNIQUE || T.Symbol == syCHECK) {
                    ParseConstraintBody(true, newConstraint(), nullptr);
                } else if (T.Symbol == syCONSTRAINT) {
                    ParseNamedConstraint(true, newConstraint(), false, false, nullptr, table);
                } else {
                    SkipUntil({sySemicolon});
                    break;
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
        } else if (T.Symbol == syALTER) {
            // a clause only when COLUMN follows; otherwise the next statement
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol != syCOLUMN) {
                // ALTER is put back as the current token, so that the caller can start the next
                // statement with it.
                ctx.RestoreState();
                return;
            }
            NextToken();
            const int colLine = T.TokenLine, colColumn = T.TokenColumn;
            Expect(syIdent);
            // A temporary field collects the new definition. It is not put into the table; its
            // values are copied to the existing column once they have been read.
            auto col = std::make_unique<TFldData>(Objs);
            col->SetName(T.TokenText);
            col->TableName = tblName;
            TFldData* existing = table ? FindColumn(table, col->Name) : nullptr;
            if (T.Symbol == syIdent) NextToken();
            if (table && !existing && FullParse)
                InputError("ALTER COLUMN of a column the table does not have: " + tblName + "." + col->Name, colLine,
                           colColumn);
            if (T.Symbol == syADD || T.Symbol == syDROP) {
                // ALTER COLUMN c ADD|DROP ROWGUIDCOL|PERSISTED|NOT FOR REPLICATION|...
                const bool add = T.Symbol == syADD;
                NextToken();
                while (T.Symbol == syROWGUIDCOL || T.Symbol == syNOT || T.Symbol == syFOR ||
                       T.Symbol == syREPLICATION || T.Symbol == syIdent) {
                    // The word before decides the value: ADD sets the flag and DROP clears it. The
                    // remaining words, NOT FOR REPLICATION among them, are read over without
                    // effect.
                    if (existing && T.Symbol == syROWGUIDCOL) existing->RowGuidCol = add;
                    if (existing && IsWord("PERSISTED")) existing->Persisted = add;
                    NextToken();
                }
                if (T.Symbol == syWITH) {
                    NextToken();
                    SkipParenGroup();
                }
            } else {
                ParseColumnType(col.get(), true, false);
                if (existing) {
                    // the new type, nullability and collation; name, position,
                    // identity and defaults stay
                    existing->TypeCode = col->TypeCode;
                    existing->Length = col->Length;
                    existing->Precision = col->Precision;
                    existing->Scale = col->Scale;
                    // The value is copied even when the statement says nothing about nullability,
                    // so a column that was NOT NULL does not keep that on its own: ALTER COLUMN
                    // restates it.
                    existing->Nullable = col->Nullable;
                    existing->Collation = col->Collation;
                    existing->UserTypeName = col->UserTypeName;
                    existing->UserTypeSchema = col->UserTypeSchema;
                    existing->XmlCollection = col->XmlCollection;
                    // The property can be gained here but not lost, since a new type that does not
                    // mention ROWGUIDCOL leaves it in place. DROP ROWGUIDCOL above is what removes
                    // it.
                    if (col->RowGuidCol) existing->RowGuidCol = true;
                }
            }
        } else if (T.Symbol == syDROP) {
            NextToken();
            if (T.Symbol == syCOLUMN) {
                NextToken();
                bool ifExists = false;
                if (T.Symbol == syIF) {
                    NextToken();
                    if (T.Symbol == syEXISTS) NextToken();
                    ifExists = true;
                }
                for (;;) {
                    // The position is taken before ReadName moves on, so that a warning points at
                    // the name itself.
                    const int nameLine = T.TokenLine, nameColumn = T.TokenColumn;
                    const std::string name = ReadName();
                    if (table) {
                        const int i = table->Fields.IndexOf(name);
                        if (i < 0 && !ifExists && FullParse)
                            InputWarning("DROP COLUMN of a column the table does not have: " + tblName + "." + name,
                                         nameLine, nameColumn);
                        if (i >= 0) {
                            // Dependencies on the field must go first, because Delete destroys the
                            // field and they would be left pointing at it.
                            if (Objs) Objs->RemoveFieldDependencies(table->Fields[i]);
                            table->Fields.Delete(i);
                            // Positions must go on matching the list index. Dropping b, index 1,
                            // from a, b, c, d moves c from 2 to 1 and d from 3 to 2.
                            for (int k = i; k < table->Fields.Count(); ++k) table->Fields[k]->Position = k;
                        }
                    }
                    if (T.Symbol != syComma) break;
                    NextToken();
                    // Accepts the repeated keyword, as in DROP COLUMN a, COLUMN b.
                    if (T.Symbol == syCOLUMN) NextToken();
                    if (T.Symbol == syCONSTRAINT || !IsNameToken()) break;
                }
            } else if (T.Symbol == syCONSTRAINT) {
                NextToken();
                bool ifExists = false;
                if (T.Symbol == syIF) {
                    NextToken();
                    if (T.Symbol == syEXISTS) NextToken();
                    ifExists = true;
                }
                for (;;) {
                    const int nameLine = T.TokenLine, nameColumn = T.TokenColumn;
                    dropConstraint(ReadName(), ifExists, nameLine, nameColumn);
                    if (T.Symbol != syComma) break;
                    NextToken();
                    if (T.Symbol == syCONSTRAINT) NextToken();
                }
            } else if (IsNameToken()) {
                // DROP name (a constraint without the word CONSTRAINT)
                const int nameLine = T.TokenLine, nameColumn = T.TokenColumn;
                dropConstraint(ReadName(), false, nameLine, nameColumn);
            } else {
                Error("Unknown ALTER TABLE ... DROP statement");
                NextToken();
            }
        } else if (IsWord("ENABLE") || IsWord("DISABLE")) {
            // Switching triggers or change tracking on and off is parsed, so that the following
            // clauses can be read, but it changes nothing in the structure.
            NextToken();
            if (T.Symbol == syTRIGGER) {
                NextToken();
                if (T.Symbol == syALL)
                    NextToken();
                else
                    ReadName();
                while (T.Symbol == syComma) {
                    NextToken();
                    ReadName();
                }
            } else if (IsWord("CHANGE_TRACKING")) {
                NextToken();
                if (T.Symbol == syWITH) {
                    NextToken();
                    if (T.Symbol == syLParen) {
                        while (!IsBatchEnd() && T.Symbol != syRParen) NextToken();
                        ExpectNext(syRParen);
                    }
                }
            } else {
                ExpectNext(syTRIGGER);
            }
        } else if (T.Symbol == syWITH) {
            NextToken();
            if (T.Symbol == syLParen) {  // WITH (ONLINE = ON) after ALTER COLUMN
                SkipParenGroup();
                // The bracketed options belong to the clause before them, so the loop goes on with
                // the next clause.
                continue;
            }
            bool check = false, nocheck = false;
            if (T.Symbol == syCHECK)
                check = true;
            else if (T.Symbol == syNOCHECK)
                nocheck = true;
            else
                Error("Must be: CHECK / NOCHECK.");
            NextToken();
            // Here the first word tells whether existing rows are verified and the second whether
            // the constraint is enabled. Going round again with the second word as the current
            // token leaves it to the CHECK / NOCHECK branch below.
            if (T.Symbol == syCHECK || T.Symbol == syNOCHECK) continue;  // WITH CHECK CHECK CONSTRAINT ...
            ExpectNext(syADD);
            for (;;) {
                if (T.Symbol == syCONSTRAINT) {
                    // Both flags are stored in the constraint. With neither word written, as in a
                    // plain ADD, both are false.
                    ParseNamedConstraint(true, newConstraint(), nocheck, check, nullptr, table);
                } else if (T.Symbol == syPRIMARY || T.Symbol == syFOREIGN || T.Symbol == syUNIQUE ||
                           T.Symbol == syCHECK) {
                    auto c = newConstraint();
                    c->TableName = table ? table->Name : (tblSchema.empty() ? tblName : tblSchema + "." + tblName);
                    c->Schema = table ? table->Schema : std::string();
                    if (!table) {
                        c->TableName = tblName;
                        c->Schema = tblSchema;
                    }
                    ParseConstraintBody(true, std::move(c), nullptr);
                } else {
                    Error("Unknown constraint.");
                    break;
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
        } else if (T.Symbol == syCHECK || T.Symbol == syNOCHECK) {
            // NOCHECK switches a constraint off and CHECK switches it on again, so the stored flag
            // is true for NOCHECK.
            const bool nocheck = T.Symbol == syNOCHECK;
            NextExpect(syCONSTRAINT);
            NextToken();
            for (;;) {
                if (T.Symbol == syALL) {
                    // ALL reaches the foreign keys and checks of this table. Keys and defaults are
                    // skipped, since the server can disable just those two kinds.
                    if (Objs && FullParse)
                        for (TDbObj* o : Objs->CtrList) {
                            auto* k = static_cast<TCtrData*>(o);
                            if ((k->ConstraintType == ctForeignKey || k->ConstraintType == ctCheck) &&
                                SameText(k->TableName, tblName) && SameText(k->Schema, tblSchema))
                                k->NoCheck = nocheck;
                        }
                    NextToken();
                } else if (T.Symbol == syIdent) {
                    if (TCtrData* k = FullParse ? findConstraint(StoredCase(T.TokenText)) : nullptr) k->NoCheck = nocheck;
                    NextToken();
                } else {
                    Error("Must be: ALL / <Ident>");
                    break;
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
        } else if (T.Symbol == sySET) {
            // SET (LOCK_ESCALATION = TABLE) and similar
            NextToken();
            if (T.Symbol == syLParen) {
                SkipParenGroup();
            }
        } else if (IsWord("SWITCH") || IsWord("REBUILD")) {
            // These clauses move or rebuild data and do not alter the definition, so everything up
            // to the semicolon is passed over.
            SkipUntil({sySemicolon});
        } else {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Indexes

void TMSSQLParser::ParseCreateIndex(bool Unique, bool Clustered)
{
    // INDEX must be the current token; the caller has read UNIQUE and CLUSTERED and passes them as
    // flags. ParseConstraintBody also comes here when UNIQUE turns out to introduce an index.
    ExpectNext(syINDEX);
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->Unique = Unique;
    idx->Clustered = Clustered;
    ReadObjectName(0, true);
    idx->SetName(NamePart);
    ExpectNext(syON);
    ReadObjectName(0, true);
    idx->TableName = NamePart;
    // An index has no schema of its own in the statement, so it takes the one written with its
    // table, which may be empty.
    idx->SetSchema(SchemaPart);
    ReadColumnList(&idx->Columns);
    if (IsWord("INCLUDE")) {
        NextToken();
        ReadColumnList(&idx->IncludedColumns);
    }
    if (T.Symbol == syWHERE) {
        NextToken();
        // The filter is stored as source text, like other conditions: ParseCondition finds the end
        // and TextFrom takes what lies between.
        const int start = T.TokenStart;
        ParseCondition(nullptr);
        idx->Filter = EndLineComments(TextFrom(start));
    }
    // The order follows the grammar: WITH comes before ON, and ParseFileGroup would not look past
    // a WITH.
    ParseIndexOptions(&idx->Options);
    idx->FillFactor = idx->Options.FillFactor;
    ParseFileGroup(idx->FileGroup);
    StmtObjType = dboIndex;
    StmtOperation = sopCreate;
    StmtObjName = idx->Name;
    // The statement details above are set even for an index on a temporary table; just the object
    // itself is left out of the structure.
    if (IsTempName(idx->TableName)) return;
    if (OnLogNextLine) DoLogNextLine("Index: " + idx->GetCreateSQL());
    AddObject(std::move(idx));
}

// Covers primary and secondary XML indexes. PRIMARY and XML are both optional here, so the method
// works whether or not the caller has already consumed them.
void TMSSQLParser::ParseXmlIndex()
{
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->IsXml = true;
    if (T.Symbol == syPRIMARY) {
        idx->PrimaryXml = true;
        NextToken();
    }
    if (IsWord("XML")) NextToken();
    ExpectNext(syINDEX);
    ReadObjectName(0, true);
    idx->SetName(NamePart);
    ExpectNext(syON);
    ReadObjectName(0, true);
    idx->TableName = NamePart;
    idx->SetSchema(SchemaPart);
    ReadColumnList(&idx->Columns);
    if (IsWord("INCLUDE")) {
        NextToken();
        ReadColumnList(&idx->IncludedColumns);
    }
    if (IsWord("USING")) {
        // The clause is rebuilt as text, not kept in parts. USING XML INDEX PX_Doc FOR PATH keeps
        // the name through QuoteName and the kind in upper case, and is stored as one string.
        std::string usingText = "USING XML INDEX ";
        NextToken();
        ExpectWord("XML");
        NextExpect(syINDEX);
        NextToken();
        ReadObjectName(0, true);
        usingText += QuoteName(NamePart);
        if (T.Symbol == syFOR) {
            NextToken();
            usingText += " FOR " + UpperCase(T.TokenText);
            NextToken();
        }
        idx->XmlUsing = usingText;
        // A WITH after USING fills the separate XML options. Once it has been consumed, the
        // ParseIndexOptions call below finds no WITH and returns; without USING, that call reads
        // the clause.
        if (T.Symbol == syWITH) ParseIndexOptions(&idx->XmlOptions);
    }
    ParseIndexOptions(&idx->Options);
    idx->FillFactor = idx->Options.FillFactor;
    ParseFileGroup(idx->FileGroup);
    if (IsTempName(idx->TableName) || !Objs) return;
    if (OnLogNextLine) DoLogNextLine("Xml index: " + idx->GetCreateSQL());
    AddObject(std::move(idx));
}

// A full-text index has no name in the script; its key index, catalog and file group are recorded
// in its place. INDEX must be the current token on entry.
void TMSSQLParser::ParseFullTextIndex()
{
    Expect(syINDEX);
    NextToken();
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->FullText = true;
    ExpectNext(syON);
    ReadObjectName(0, true);
    idx->TableName = NamePart;
    idx->SetSchema(SchemaPart);
    if (T.Symbol == syLParen) {
        // columns, each with optional TYPE COLUMN x, LANGUAGE n, STATISTICAL_SEMANTICS
        NextToken();
        while (IsNameToken()) {
            auto f = std::make_unique<TFldData>(Objs);
            // Just the column's name is kept. The loop below passes over type column, language and
            // the like up to the next comma or closing bracket, and stops at the end of the batch
            // if neither comes.
            f->SetName(ReadName());
            { std::string nm_ = f->Name; idx->Columns.Add(nm_, std::move(f)); }
            while (!IsBatchEnd() && T.Symbol != syComma && T.Symbol != syRParen) NextToken();
            if (T.Symbol != syComma) break;
            NextToken();
        }
        ExpectNext(syRParen);
    }
    if (T.Symbol == syKEY) {
        NextToken();
        ExpectNext(syINDEX);
        idx->FullTextKeyIndex = ReadName();
    }
    if (T.Symbol == syON) {
        NextToken();
        // The target can be a bare catalog or a bracketed pair. The pair is accepted in both
        // orders, (Cat, FILEGROUP fg) and (FILEGROUP fg, Cat), hence the mirrored branches below.
        const bool paren = T.Symbol == syLParen;
        if (paren) NextToken();
        if (IsWord("FILEGROUP")) {
            NextToken();
            idx->FullTextFileGroup = ReadName();
            if (T.Symbol == syComma) {
                NextToken();
                idx->FullTextCatalog = ReadName();
            }
        } else {
            idx->FullTextCatalog = ReadName();
            if (T.Symbol == syComma) {
                NextToken();
                ExpectWord("FILEGROUP");
                NextToken();
                idx->FullTextFileGroup = ReadName();
            }
        }
        if (paren) ExpectNext(syRParen);
    }
    if (T.Symbol == syWITH) {
        NextToken();
        ParseFullTextOptions(idx.get());
    }
    StmtObjType = dboIndex;
    StmtOperation = sopCreate;
    std::string cols;
    for (const auto& e : idx->Columns) cols += (cols.empty() ? "" : ", ") + e.Name;
    // A label made up for messages in place of a name: table Docs with the columns Title and Body
    // gives [Docs: Title, Body].
    StmtObjName = "[" + idx->TableName + ": " + cols + "]";
    if (IsTempName(idx->TableName)) return;
    AddObject(std::move(idx));
}

// Reads the options after WITH into the index, with or without brackets and with the equals sign
// optional, since the older syntax omits it. Options are separated by commas, and the first one
// without a comma after it ends the list.
void TMSSQLParser::ParseFullTextOptions(TIdxData* Index)
{
    TFullTextIndexOptions& o = Index->FullTextOptions;
    const bool paren = T.Symbol == syLParen;
    if (paren) NextToken();
    for (;;) {
        if (IsWord("CHANGE_TRACKING")) {
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            if (T.Symbol == syOFF || IsWord("AUTO") || IsWord("MANUAL")) {
                // OFF arrives as a keyword symbol while AUTO and MANUAL are plain words, so the
                // text is taken from the token just for the latter two.
                o.ChangeTracking = T.Symbol == syOFF ? "OFF" : UpperCase(T.TokenText);
                NextToken();
                if (T.Symbol == syComma) {  // CHANGE_TRACKING OFF, NO POPULATION
                    // A comma here may introduce NO POPULATION or simply the next option. In the
                    // second case the state goes back to the comma, which the end of the loop
                    // needs in order to continue.
                    TParseContext ctx(this);
                    NextToken();
                    if (IsWord("NO")) {
                        NextToken();
                        NextToken();
                    } else {
                        ctx.RestoreState();
                    }
                }
            } else {
                Error("Must be: CHANGE TRACKING [=] AUTO / MANUAL / OFF");
            }
        } else if (IsWord("STOPLIST")) {
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            if (T.Symbol == syOFF) {
                // Off, system and a named stoplist are held in three separate fields, so the name
                // stays empty for the first two.
                o.StoplistOff = true;
                NextToken();
            } else if (IsWord("SYSTEM")) {
                o.StoplistSystem = true;
                NextToken();
            } else {
                ReadObjectName(0, true);
                o.Stoplist = QuoteName(NamePart);
            }
        } else if (IsWord("SEARCH")) {
            NextToken();
            ExpectWord("PROPERTY");
            NextToken();
            ExpectWord("LIST");
            NextToken();
            if (T.Symbol == syEqual) NextToken();
            if (T.Symbol == syOFF) {
                NextToken();
            } else {
                ReadObjectName(0, true);
                o.SearchPropertyList = QuoteName(NamePart);
            }
        } else if (IsBatchEnd()) {
            break;
        } else {
            Error("Unknown FillText-index option directive");
            NextToken();
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (paren) ExpectNext(syRParen);
}

// ---------------------------------------------------------------------------
// Dependency linking of a whole structure

void TMSSQLParser::LinkDependencies()
{
    // Turns the names stored during parsing into links between objects. It works on the complete
    // structure, because a script may mention an object before it defines it. The passes are
    // mostly independent, but foreign keys can be matched to keys only after the first constraint
    // pass has collected them.
    if (!Objs) return;
    Objs->RekeyGrants();
    // Progress: objects of the passes below done, of all there are.
    const int total = Objs->IdxList.Count() + 2 * Objs->CtrList.Count() + Objs->TblList.Count() +
                      Objs->GntList.Count() + Objs->RolList.Count() + Objs->TrgList.Count() +
                      Objs->ViwList.Count() + Objs->PrcList.Count();
    int done = 0;
    auto passDone = [&](const TObjList& List, int Times = 1) {
        done += Times * List.Count();
        ReportProgressValue(done, total);
    };
    ReportProgressValue(0, total);
    // Finds a table from a separate schema and name. An empty schema searches by the bare name,
    // and an empty name gives null instead of a search for a lone schema.
    auto tableOf = [&](const std::string& Schema, const std::string& Name) -> TTblData* {
        if (Name.empty()) return nullptr;
        return Objs->FindTable(Schema.empty() ? Name : Schema + "." + Name);
    };
    for (TDbObj* o : Objs->IdxList) {
        auto* idx = static_cast<TIdxData*>(o);
        TTblData* t = tableOf(idx->Schema, idx->TableName);
        if (t) {
            // An empty last argument links to the object as a whole; the calls with a column name
            // add a link for each column used.
            AddDepend(idx, t, "");
            for (const auto& e : idx->Columns) AddDepend(idx, t, e.Name);
            // An index whose table is not found may belong to an indexed view, so views are tried
            // next. There just the view as a whole is linked, without its columns.
            for (const auto& e : idx->IncludedColumns) AddDepend(idx, t, e.Name);
        } else if (TDbObj* v = Objs->FindView(idx->Schema.empty() ? idx->TableName
                                                                  : idx->Schema + "." + idx->TableName)) {
            AddDepend(idx, v, "");
        }
    }
    passDone(Objs->IdxList);
    std::vector<TCtrData*> keys;
    for (TDbObj* o : Objs->CtrList) {
        auto* c = static_cast<TCtrData*>(o);
        if (TTblData* t = tableOf(c->Schema, c->TableName)) {
            AddDepend(c, t, "");
            for (const auto& e : c->Columns) AddDepend(c, t, e.Name);
        }
        if (c->ConstraintType == ctForeignKey) {
            // The schema falls back to that of the foreign key itself, the same rule that
            // ParseConstraintBody applies and that the key lookup below repeats.
            TTblData* r = tableOf(c->RefSchema.empty() ? c->Schema : c->RefSchema, c->RefTableName);
            if (r) {
                AddDepend(c, r, "");
                for (const auto& e : c->RefColumns) AddDepend(c, r, e.Name);
            }
        }
        if (c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique) keys.push_back(c);
    }
    passDone(Objs->CtrList);
    // Gives a column list as one comparable text: Id and Code become "ID,CODE". Case is folded but
    // order counts, so Code and Id make a different text.
    auto listText = [](const TNamedList<TFldData>& L) {
        std::string s;
        for (const auto& e : L) {
            if (!s.empty()) s += ",";
            s += UpperCase(e.Name);
        }
        return s;
    };
    // Primary and unique keys by their table, in list order, each with its
    // column list, so that a foreign key finds the key it refers to without
    // looking at the keys of other tables.
    struct TKeyEntry {
        TCtrData* Key;
        std::string Columns;
    };
    // Without the separator, schema AB with table C and schema A with table BC would both give ABC
    // and share an entry.
    auto tableKey = [](const std::string& Schema, const std::string& Table) {
        std::string k = UpperCase(Schema);
        k += '\0';  // a character no name part holds
        k += UpperCase(Table);
        return k;
    };
    std::unordered_map<std::string, std::vector<TKeyEntry>> keysByTable;
    keysByTable.reserve(keys.size());
    for (TCtrData* k : keys)
        keysByTable[tableKey(k->Schema, k->TableName)].push_back({k, listText(k->Columns)});
    // A separate pass is needed, since a foreign key may stand in the list before the key it
    // refers to.
    for (TDbObj* o : Objs->CtrList) {
        auto* fk = static_cast<TCtrData*>(o);
        if (fk->ConstraintType != ctForeignKey) continue;
        const auto hit = keysByTable.find(tableKey(fk->RefSchema.empty() ? fk->Schema : fk->RefSchema,
                                                   fk->RefTableName));
        if (hit == keysByTable.end()) continue;
        const std::string refCols = listText(fk->RefColumns);
        // The search does not stop at the first match, so a foreign key is linked to each key of
        // the table that has the same column list.
        for (const TKeyEntry& k : hit->second) {
            // a reference without a column list means the primary key
            if (fk->RefColumns.Empty() ? k.Key->ConstraintType == ctPrimaryKey : k.Columns == refCols)
                AddDepend(fk, k.Key, "");
        }
    }
    passDone(Objs->CtrList);
    for (TDbObj* o : Objs->TblList) {
        auto* t = static_cast<TTblData*>(o);
        for (const auto& e : t->Fields) {
            TFldData* f = e.Obj.get();
            if (!f->UserTypeName.empty()) {
                // The type is looked up as written, then by its bare name, then in DBO. A column
                // of type hr.Phone tries hr.Phone, Phone and DBO.Phone, and the first hit is
                // linked to the column itself, not to its table.
                const std::string key =
                    f->UserTypeSchema.empty() ? f->UserTypeName : f->UserTypeSchema + "." + f->UserTypeName;
                TDbObj* dom = Objs->FindDomain(key);
                if (!dom) dom = Objs->FindDomain(f->UserTypeName);
                if (!dom) dom = Objs->FindDomain("DBO." + f->UserTypeName);
                if (dom) AddDepend(f, dom, "");
            }
            // The trailing list restricts the search to that kind of object, so a table or
            // procedure with the same name is not linked by mistake.
            if (!f->RuleName.empty()) LinkDepend(f, f->RuleName, {dboRule});
            if (!f->DefaultValue.empty()) LinkDepend(f, f->DefaultValue, {dboDefault});
        }
    }
    passDone(Objs->TblList);
    for (TDbObj* o : Objs->GntList) {
        auto* g = static_cast<TGntData*>(o);
        const std::string key = g->ObjectSchema.empty() ? g->ObjectName : g->ObjectSchema + "." + g->ObjectName;
        TDbObj* target = nullptr;
        // Procedures and functions are searched through the same lookup. Roles and users belong to
        // no schema, so they are sought by the bare name instead of the key.
        switch (g->ObjectKind) {
        case dboTable: target = Objs->FindTable(key); break;
        case dboProcedure:
        case dboFunction: target = Objs->FindProcedure(key); break;
        case dboTrigger: target = Objs->FindTrigger(key); break;
        case dboView: target = Objs->FindView(key); break;
        case dboRole: target = Objs->FindRole(g->ObjectName); break;
        case dboUser: target = Objs->FindUser(g->ObjectName); break;
        default: break;
        }
        if (!target && !g->ObjectName.empty() && g->ObjectSchema.empty()) {
            // a name written without its schema
            if (g->ObjectKind == dboTable) target = Objs->FindTable("DBO." + g->ObjectName);
            else if (g->ObjectKind == dboView) target = Objs->FindView("DBO." + g->ObjectName);
            else if (g->ObjectKind == dboProcedure) target = Objs->FindProcedure("DBO." + g->ObjectName);
        }
        if (target) AddDepend(g, target, "");
        if (!g->Grantee.empty()) {
            // A role is tried before a user, so where both carry the grantee's name the role gets
            // the link.
            TDbObj* grantee = Objs->FindRole(g->Grantee);
            if (!grantee) grantee = Objs->FindUser(g->Grantee);
            if (grantee) AddDepend(g, grantee, "");
        }
    }
    passDone(Objs->GntList);
    // Expressions were scanned once when the constraint was read, but a function they call may
    // have been defined later in the script. With no procedures or functions at all there is
    // nothing new to find, and the second scan is skipped.
    if (!Objs->PrcList.Empty()) {
        for (TDbObj* o : Objs->CtrList) {
            auto* c = static_cast<TCtrData*>(o);
            if (c->ConstraintType == ctCheck || c->ConstraintType == ctDefault) ScanExpressionText(c, c->Body);
        }
        for (TDbObj* o : Objs->TblList) {
            auto* t = static_cast<TTblData*>(o);
            // For computed columns the table is the dependent object, so that it can be ordered
            // after the functions its expressions call.
            for (const auto& e : t->Fields)
                if (!e.Obj->Body.empty()) ScanExpressionText(t, e.Obj->Body);
        }
    }
    for (TDbObj* o : Objs->RolList) {
        // a user that is a member of a role depends on that role
        auto* r = static_cast<TRolData*>(o);
        if (r->RoleKind != rkUser || r->RoleName.empty()) continue;
        // The comparison with r keeps an object from being made dependent on itself.
        if (TDbObj* role = Objs->FindRole(r->RoleName); role && role != r) AddDepend(r, role, "");
    }
    passDone(Objs->RolList);
    for (TDbObj* o : Objs->TrgList) {
        auto* trg = static_cast<TTrgData*>(o);
        // A trigger can sit on a table or on a view; the view is tried when no table has the name.
        if (TTblData* t = tableOf(trg->Schema, trg->TableName))
            AddDepend(trg, t, "");
        else if (TDbObj* v = Objs->FindView(trg->Schema.empty() ? trg->TableName : trg->Schema + "." + trg->TableName))
            AddDepend(trg, v, "");
    }
    passDone(Objs->TrgList);
    LinkCodeDependencies();
    // Views and procedures are part of the total but are not counted by passDone in this method,
    // so the progress is brought to its end explicitly.
    ReportProgressValue(total, total);
}

}  // namespace qvr
