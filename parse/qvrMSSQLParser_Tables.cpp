// T-SQL grammar of CREATE TABLE: columns, data types and column options.
#include <algorithm>
#include <map>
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

#include "parse/qvrMSSQLParser_Helpers.h"

namespace qvr {

using parser_detail::FindColumn;
using parser_detail::ShareTableName;
using parser_detail::StripOuterDoubleParens;


namespace parser_detail {

// Removes pairs of doubled outer parentheses, "((x))" -> "(x)", but only
// while the outermost pair really encloses the whole text.
std::string StripOuterDoubleParens(std::string Text) { return StripOuterParens(Text, true); }

}  // namespace parser_detail

namespace {

// Reads a decimal integer with an optional sign. std::from_chars accepts a minus but not a plus,
// so a leading plus is stepped over first: "+5" gives 5 and "-3" gives -3. Empty text, text
// without digits and a value beyond 64 bits leave v as it was, so the result is then 0, and no
// error is reported.
std::int64_t SignedValue(const std::string& Text)
{
    std::int64_t v = 0;
    const char* b = Text.data();
    const char* e = b + Text.size();
    if (b != e && *b == '+') ++b;
    std::from_chars(b, e, v);
    return v;
}

// Pairs a type word with the code stored in a column's TypeCode. Code 0 must stay out of the
// table, because ParseColumnType reads 0 as "no built-in type" and makes a user type of the word.
struct TTypeWord {
    const char* Word;
    std::uint8_t Code;
};

// Synonyms share one code, so INT and INTEGER both give 1 and a column reads the same whichever
// word the script used. A word that is not listed becomes a user type. DOUBLE, CURSOR, TABLE and
// NATIONAL are absent because they arrive as symbols of their own, which ParseColumnType handles
// apart.
const TTypeWord TypeWords[] = {
    {"INT", 1},        {"INTEGER", 1},      {"BIGINT", 2},      {"SMALLINT", 54},       {"TINYINT", 8},
    {"BIT", 71},       {"DECIMAL", 47},     {"DEC", 47},        {"NUMERIC", 46},        {"MONEY", 73},
    {"SMALLMONEY", 74}, {"FLOAT", 3},       {"REAL", 9},        {"DATE", 18},           {"DATETIME", 23},
    {"TIME", 19},      {"SMALLDATETIME", 25}, {"DATETIME2", 24}, {"DATETIMEOFFSET", 26}, {"CHAR", 15},
    {"CHARACTER", 15}, {"VARCHAR", 14},     {"TEXT", 48},       {"NCHAR", 49},          {"NCHARACTER", 49},
    {"NVARCHAR", 50},  {"NTEXT", 52},       {"BINARY", 44},     {"VARBINARY", 76},      {"IMAGE", 77},
    {"TIMESTAMP", 20}, {"ROWVERSION", 20},  {"UNIQUEIDENTIFIER", 79}, {"SYSNAME", 80},  {"SQL_VARIANT", 81},
    {"XML", 85},       {"GEOGRAPHY", 98},   {"GEOMETRY", 99},   {"HIERARCHYID", 100},
};



// Names for the codes ParseColumnType has to test. Those that also stand in TypeWords must keep
// the same numbers there, or the special handling of lengths and precisions would miss the type.
// Cursor, table and user types have no word in the list and are set from the symbol or as the
// fallback.
constexpr std::uint8_t tyFloat = 3, tyReal = 9, tyTime = 19, tyTimestamp = 20, tyDateTime2 = 24,
    tyDateTimeOffset = 26, tyVarChar = 14, tyChar = 15, tyNumeric = 46, tyDecimal = 47, tyNChar = 49,
    tyNVarChar = 50, tyBinary = 44, tyVarBinary = 76, tyCursor = 82, tyCursorVarying = 83, tyTable = 84,
    tyXml = 85, tyUserType = 97;

}  // namespace

namespace parser_detail {

// The column named Name in Table (names compare without case), or nullptr.
TFldData* FindColumn(const TTblData* Table, const std::string& Name)
{
    // A name made of ASCII bytes is looked up in the field list itself, and a name with a byte
    // from 0x80 up goes through the table's FindField. The cast matters where char is signed: a
    // byte such as 0xC3 would be negative there and would pass as ASCII. Table must not be null.
    bool ascii = true;
    for (char c : Name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return ascii ? Table->Fields.Find(Name) : Table->FindField(Name);
}

// Gives Target the table's name, taken from the first column's TSharedName when that still equals
// the table's current name, and from the name's text otherwise. The comparison matters when the
// table was renamed after its first column was read: the old name is then not passed on.
void ShareTableName(TSharedName& Target, const TTblData& Table)
{
    if (!Table.Fields.Empty())
        if (const TFldData* first = Table.Fields[0]; first && first->TableName.str() == Table.Name) {
            Target = first->TableName;
            return;
        }
    Target = Table.Name;
}

}  // namespace parser_detail

// True for "#t" as well as "##t". An empty name is not temporary, and the test for it must come
// first because Name[0] is read after it.
bool TMSSQLParser::IsTempName(const std::string& Name) const { return !Name.empty() && Name[0] == '#'; }

// Sets nothing but the type. The caller fills in table name, schema and columns before the
// constraint is passed on.
std::unique_ptr<TCtrData> TMSSQLParser::NewConstraint(std::uint8_t Type)
{
    auto c = std::make_unique<TCtrData>(Objs);
    c->SetConstraintType(Type);
    return c;
}

// Takes ownership of a finished constraint and decides where it ends up. A TableTypeSink comes
// first and gets it even when AddConstraints is false; otherwise it goes to the structure or is
// destroyed on return. A null pointer is accepted and ignored.
void TMSSQLParser::HandOverConstraint(std::unique_ptr<TCtrData> Constraint, bool AddConstraints, TTblData* Table)
{
    (void)Table;
    if (!Constraint) return;
    if (TableTypeSink) {
        TableTypeSink->AddTableConstraint(std::move(Constraint));
        return;
    }
    // constraints of temporary tables never enter the structure
    if (!AddConstraints || IsTempName(Constraint->TableName)) return;
    // Checks and defaults are the two kinds whose body is an expression, so their text is scanned.
    // This has to happen while this method still owns the constraint, before AddObject takes it.
    if (Constraint->ConstraintType == ctCheck || Constraint->ConstraintType == ctDefault)
        ScanExpressionText(Constraint.get(), Constraint->Body);
    // The SQL text for the log line is built only if somebody listens, either on this parser or on
    // the structure's extractor. It too must be built before the constraint is moved away.
    if (OnLogNextLine || (Objs && Objs->Structure && Objs->Structure->Extractor &&
                          Objs->Structure->Extractor->OnLogNextLine))
        DoLogNextLine("Constraint: " + Constraint->GetCreateSQL());
    AddObject(std::move(Constraint));
}

// ---------------------------------------------------------------------------
// CREATE TABLE

void TMSSQLParser::ParseCreateTable(TTblData* Table)
{
    // Works in two modes. With Table null it creates the table, reads its name and adds the table
    // and its constraints to the structure. With a Table passed in, as for the table of a
    // function, it fills that object, and constraints and indexes are not added to the structure,
    // though a TableTypeSink still receives them.
    if (T.Symbol == syTABLE) NextToken();
    bool addConstraints = Table == nullptr;
    std::unique_ptr<TTblData> own;
    TTblData* tbl = Table;
    if (!tbl) {
        own = std::make_unique<TTblData>(Objs);
        tbl = own.get();
    }
    // A table passed in may start straight with its column list and then keeps the name it has. In
    // every other case a name is expected here, and ReadObjectName leaves its pieces in SchemaPart
    // and NamePart.
    if (!(Table && T.Symbol == syLParen)) {
        ReadObjectName(0, true);
        tbl->SetSchema(SchemaPart);
        tbl->SetName(NamePart);
        // Temporary marks the local form alone: "#t" sets it to true and "##t" to false. The
        // length test keeps the bare name "#" from being read past its end.
        if (IsTempName(tbl->Name)) {
            // #local and ##global temporary tables stay out of the structure
            tbl->Temporary = tbl->Name.size() >= 2 && tbl->Name[1] != '#';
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
            if (!IsWord("NODE") && !IsWord("EDGE") && !IsWord("FILETABLE")) {
                Error("Must be: FILETABLE / NODE / EDGE / SELECT");
                return;
            }
            tbl->TableKind = UpperCase(TokenText());
            NextToken();
            // After NODE, EDGE or FILETABLE the column list is optional. Without an opening
            // parenthesis the list is passed over, and so is the check for missing columns.
            columns = T.Symbol == syLParen;
        } else if (Table || !own || IsTempName(tbl->Name)) {
            SkipStatement();
            return;
        } else {
            // AS SELECT: the columns come from the query. The table is kept
            // with its statement as written, and said so.
            SkipOver(skGeneric, true);
            // The text is cut out after SkipOver has moved to the end of the statement, so it runs
            // from the first word of CREATE to there. One closing semicolon is dropped and the
            // text trimmed again, which also removes a blank that stood before the semicolon.
            std::string text = Trim(EndLineComments(TextFrom(StatementStart)));
            if (!text.empty() && text.back() == ';') text.pop_back();
            tbl->QueryText = Trim(text);
            NoteReadOver("CREATE TABLE AS SELECT (kept as written, columns not compared)", StatementLine, StatementColumn);
            // The name is copied before the move below, because tbl points into own and must not
            // be used once AddObject has taken the table.
            StmtObjName = tbl->Name;
            StmtObjType = dboTable;
            StmtOperation = sopCreate;
            AddObject(std::move(own));
            return;
        }
    }
    // a list of keys and checks without a column is refused like an empty one
    bool columnsMissing = false;
    // The place of the opening parenthesis is kept because a list without columns can be
    // recognised only after it has been read, when the current token is far behind it.
    int listLine = 0, listColumn = 0;
    if (!columns) {
    } else if (T.Symbol != syLParen) {
        Expect(syLParen);
    } else {
        const int definitionStart = T.TokenStart;
        listLine = CurrentLine();
        listColumn = CurrentColumn();
        NextToken();
        // An empty list is reported at once and leaves columnsMissing false, so the same table is
        // not reported a second time after the list. The loop below then ends on its first turn.
        if (T.Symbol == syRParen)
            // CREATE TABLE t () is refused by the server: nothing to write back
            InputError("A table needs at least one column: " + tbl->Name, listLine, listColumn);
        else
            columnsMissing = true;
        TDepthGuard guard(*this);
        for (;;) {
            if (!guard) break;
            // PERIOD has no symbol of its own, so this test must come before the one for
            // identifiers, or the clause would be read as a column named PERIOD. The two names are
            // kept in the table as PeriodStart and PeriodEnd and do not create a column.
            if (IsWord("PERIOD")) {
                // PERIOD FOR SYSTEM_TIME (start, end)
                NextToken();
                if (T.Symbol == syFOR) {
                    NextToken();
                    if (T.Symbol == syIdent) NextToken();
                    ExpectNext(syLParen);
                    tbl->PeriodStart = ReadName();
                    ExpectNext(syComma);
                    tbl->PeriodEnd = ReadName();
                    ExpectNext(syRParen);
                    if (T.Symbol != syComma) break;
                    NextToken();
                    continue;
                }
                Error("Missing / unknown: DDL-statement: PERIOD");
                break;
            }
            // A column can begin with a plain name, a name in double quotes or a template's
            // placeholder. A string in single quotes is not a name and ends the list.
            if (T.Symbol == syIdent || (T.Symbol == syString && T.QuoteChar == '"') || T.Symbol == syLess) {
                ParseColumn(tbl, addConstraints);
            } else if (T.Symbol == syCONSTRAINT) {
                ParseNamedConstraint(addConstraints, nullptr, false, false, nullptr, tbl);
            } else if (T.Symbol == syPRIMARY || T.Symbol == syUNIQUE || T.Symbol == syCHECK ||
                       T.Symbol == syFOREIGN) {
                std::uint8_t type = T.Symbol == syPRIMARY  ? ctPrimaryKey
                                    : T.Symbol == syUNIQUE ? ctUnique
                                    : T.Symbol == syCHECK  ? ctCheck
                                                           : ctForeignKey;
                // An unnamed table constraint gets its type from the keyword, which is still the
                // current token when ParseConstraintBody takes over. Table name and schema are
                // filled in first, since the body parser receives ownership of the constraint.
                auto c = NewConstraint(type);
                ShareTableName(c->TableName, *tbl);
                c->Schema = tbl->Schema;
                ParseConstraintBody(addConstraints, std::move(c), tbl);
            } else if (T.Symbol == syINDEX) {
                // The index is built in full even when nobody wants it, so the tokens are consumed
                // either way. With no TableTypeSink and addConstraints false it is destroyed here.
                auto idx = ReadInlineIndex(tbl->Schema, tbl->Name);
                if (TableTypeSink) TableTypeSink->AddTableIndex(std::move(idx));
                else if (addConstraints) AddObject(std::move(idx));
            } else {
                break;
            }
            // After a trailing comma the next turn meets the closing parenthesis and leaves
            // through the break above, so "(a INT,)" is read without an error.
            if (T.Symbol != syComma) break;
            NextToken();
        }
        // The flag is taken before ExpectNext moves past the parenthesis. If the list broke off at
        // something else, that has its own syntax error, and columnsMissing is reset so that no
        // second message about missing columns follows. A function's table likewise keeps its
        // definition only when the list was closed.
        const bool closed = T.Symbol == syRParen;
        columnsMissing = columnsMissing && closed;
        ExpectNext(syRParen);
        // The table of a table-valued function keeps its definition as
        // written: its keys, checks and defaults have no objects of their own.
        if (Table && closed) Table->Definition = TextFrom(definitionStart);
    }
    // AS NODE / AS EDGE; after the table of a function, AS starts its body.
    if (!Table && T.Symbol == syAS) {
        NextToken();
        if (T.Symbol == syIdent) {
            if (IsWord("NODE") || IsWord("EDGE"))
                tbl->TableKind = UpperCase(TokenText());
            NextToken();
        }
    }
    // an edge table may have nothing but its connection constraint
    if (columnsMissing && tbl->Fields.Empty() && tbl->TableKind != "EDGE")
        InputError("A table needs at least one column: " + tbl->Name, listLine, listColumn);
    // The locking scheme is checked and read past, but no field of the table keeps it.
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
    if (Table)
        ParseFileGroup(tbl->FileGroup);
    else
        ParseTableStorage(tbl);
    // After the table of a function, WITH starts the function's options.
    if (!Table && T.Symbol == syWITH) {
        // table options: WITH (DATA_COMPRESSION = PAGE, SYSTEM_VERSIONING = ON (...), ...)
        NextToken();
        ParseTableOptions(tbl);
    }
    // The statement's object is recorded while tbl is still valid, before own is handed over
    // below. This also happens for a temporary table, which is not added and is destroyed when the
    // method returns.
    StmtObjName = tbl->Name;
    StmtObjType = dboTable;
    StmtOperation = sopCreate;
    DoLogNextLine("Table: " + tbl->Name);
    if (own && !IsTempName(own->Name)) AddObject(std::move(own));
}

void TMSSQLParser::ParseTableStorage(TTblData* Table)
{
    // Reads the name of one storage place. DEFAULT comes back as an empty string, the same as no
    // clause at all, and the keyword PRIMARY as plain text. The placeholder branch returns early
    // because ReadPlaceholder has already moved past its tokens, and the NextToken at the end
    // would swallow one more.
    auto storageName = [&]() {
        std::string n;
        if (T.Symbol == syPRIMARY)
            n = "PRIMARY";
        else if (T.Symbol == syDEFAULT)
            n.clear();
        else if (T.Symbol == syString || T.Symbol == syIdent) {
            n = StoredCase(T.Symbol == syString ? T.StringValue : TokenText());
            NoteSpelling();
        } else if (T.Symbol == syLess)
            return StoredCase(ReadPlaceholder());  // a template's placeholder for the name
        else
            Error("Must be: FileGroup/DEFAULT.");
        NextToken();
        return n;
    };
    if (T.Symbol == syON) {
        NextToken();
        std::string name = storageName();
        // The parenthesis tells the two forms apart: "ON ps (d)" sets PartitionScheme to ps and
        // PartitionColumn to d, while "ON FG1" sets FileGroup. The name is therefore held in a
        // local until the next token is known.
        if (T.Symbol == syLParen) {
            // partition scheme: ON scheme (column)
            NextToken();
            const std::string column = IsNameToken() || T.Symbol == syLess ? ReadName() : std::string();
            ExpectNext(syRParen);
            Table->PartitionScheme = name;
            Table->PartitionColumn = column;
        } else {
            Table->FileGroup = name;
        }
    }
    // The two clauses may come in either order, and a repeated one overwrites the earlier value.
    // The word has to be remembered before NextToken leaves it.
    while (IsWord("TEXTIMAGE_ON") || IsWord("FILESTREAM_ON")) {
        const bool text = IsWord("TEXTIMAGE_ON");
        NextToken();
        if (text)
            Table->TextImageOn = storageName();
        else
            Table->FileStreamOn = storageName();
    }
    // Large values stored with the table's data need no word of their own.
    const std::string data = Table->FileGroup.empty() ? std::string("PRIMARY") : Table->FileGroup;
    if (Table->PartitionScheme.empty() && SameText(Table->TextImageOn, data)) Table->TextImageOn.clear();
    if (Table->PartitionScheme.empty() && SameText(Table->FileStreamOn, data)) Table->FileStreamOn.clear();
    // The clauses are read in full and cleared afterwards, so that ignoring them does not leave
    // their tokens behind for the next parser step.
    if (IgnoreFileGroup) {
        Table->FileGroup.clear();
        Table->TextImageOn.clear();
        Table->FileStreamOn.clear();
        Table->PartitionScheme.clear();
        Table->PartitionColumn.clear();
    }
}

void TMSSQLParser::ParseTableOptions(TTblData* Table)
{
    // With a null Table the options are still read and checked, but into a throwaway object, so a
    // caller can use this method just to get past the list.
    TTblData scratch;
    TTblData* t = Table ? Table : &scratch;
    if (T.Symbol != syLParen) {
        Expect(syLParen);
        return;
    }
    NextToken();
    // DATA_COMPRESSION by kind: partition numbers, 0 for the whole table
    std::map<std::string, std::vector<int>> compression;
    // ON, OFF, a word or a number; upper case
    auto value = [&]() {
        std::string v;
        if (T.Symbol == syLess)
            return ReadTemplatePlaceholder();  // a template's placeholder for the value, as written
        if (T.Symbol == syON)
            v = "ON";
        else if (T.Symbol != syComma && T.Symbol != syRParen && T.Symbol != syLParen && !IsBatchEnd())
            v = UpperCase(T.Symbol == syString ? T.StringValue : TokenText());  // OFF is a reserved word
        else
            Error("Unknown table option value");
        NextToken();
        return v;
    };
    // The rest of an option this model does not keep, up to its comma.
    auto skipOption = [&]() {
        // A group in parentheses is skipped as a whole, so the comma in "HASH(a, b)" does not end
        // the option too early.
        while (!IsBatchEnd() && T.Symbol != syComma && T.Symbol != syRParen) {
            if (T.Symbol == syLParen)
                SkipParenGroup();
            else
                NextToken();
        }
    };
    TDepthGuard guard(*this);
    while (guard && !IsBatchEnd() && T.Symbol != syRParen) {
        // The option's name is read before the token moves on, since what follows decides how it
        // is treated: without an equals sign it is a bare word and is skipped, and with one the
        // name picks the branch.
        const std::string option = UpperCase(TokenText());
        NextToken();
        if (T.Symbol != syEqual) {
            // CLUSTERED COLUMNSTORE INDEX, HEAP, ... (Azure Synapse)
            skipOption();
        } else if (option != "SYSTEM_VERSIONING" && option != "MEMORY_OPTIMIZED" && option != "DURABILITY" &&
                   option != "LOCK_ESCALATION" && option != "DATA_COMPRESSION" && option != "LEDGER") {
            NextToken();
            skipOption();
        } else if ((NextToken(), option == "SYSTEM_VERSIONING")) {
            const bool on = value() == "ON";
            t->SystemVersioning = on;
            // OFF also empties the history fields, so values set by an earlier option do not
            // remain on a table that is not versioned.
            if (!on) {
                t->HistorySchema.clear();
                t->HistoryTable.clear();
                t->HistoryRetention.clear();
                t->DataConsistencyCheck.clear();
            }
            if (on && T.Symbol == syLParen) {
                NextToken();
                while (!IsBatchEnd() && T.Symbol != syRParen) {
                    const std::string sub = UpperCase(TokenText());
                    NextToken();
                    ExpectNext(syEqual);
                    if (sub == "HISTORY_TABLE") {
                        // ReadObjectName returns its result in the parser's SchemaPart and
                        // NamePart, which the next name overwrites, so both are copied right away.
                        ReadObjectName(0, true);
                        t->HistorySchema = SchemaPart;
                        t->HistoryTable = NamePart;
                    } else if (sub == "DATA_CONSISTENCY_CHECK") {
                        t->DataConsistencyCheck = value();
                    } else if (sub == "HISTORY_RETENTION_PERIOD") {
                        // "HISTORY_RETENTION_PERIOD = 6 MONTHS" passes 6 and "MONTHS" to
                        // RetentionText. The number is saved first because NextToken replaces T. A
                        // value that is not a number, such as INFINITE, is read and stored as
                        // empty text, the same as leaving the option out.
                        if (T.Symbol == syInteger) {
                            const long long n = T.IntValue;
                            NextToken();
                            t->HistoryRetention = RetentionText(n, value());
                        } else {
                            value();  // INFINITE
                            t->HistoryRetention.clear();
                        }
                    } else {
                        value();
                    }
                    if (T.Symbol != syComma) break;
                    NextToken();
                }
                ExpectNext(syRParen);
            }
        } else if (option == "LEDGER") {
            // LEDGER = ON [(APPEND_ONLY = ON, LEDGER_VIEW = s.v [(TRANSACTION_ID_COLUMN_NAME = c, ...)])]
            t->Ledger = value() == "ON";
            if (T.Symbol == syLParen) {
                NextToken();
                while (!IsBatchEnd() && T.Symbol != syRParen) {
                    const std::string sub = UpperCase(TokenText());
                    NextToken();
                    ExpectNext(syEqual);
                    if (sub == "APPEND_ONLY") {
                        t->AppendOnly = value() == "ON";
                    } else if (sub == "LEDGER_VIEW") {
                        ReadObjectName(0, true);
                        t->LedgerViewSchema = SchemaPart;
                        t->LedgerView = NamePart;
                        // The view's column options are collected as one text, "OPTION = name"
                        // joined by ", ", with the option in upper case and the name quoted.
                        // Clearing it first keeps a repeated LEDGER_VIEW from appending to the
                        // earlier list.
                        t->LedgerViewOptions.clear();
                        if (T.Symbol == syLParen) {
                            NextToken();
                            while (!IsBatchEnd() && T.Symbol != syRParen) {
                                const std::string column = UpperCase(TokenText());
                                NextToken();
                                ExpectNext(syEqual);
                                ReadObjectName(0, true);
                                t->LedgerViewOptions += (t->LedgerViewOptions.empty() ? "" : ", ") + column + " = " +
                                                        t->QuoteName(NamePart);
                                if (T.Symbol != syComma) break;
                                NextToken();
                            }
                            ExpectNext(syRParen);
                        }
                    } else {
                        value();
                    }
                    if (T.Symbol != syComma) break;
                    NextToken();
                }
                ExpectNext(syRParen);
            }
        } else if (option == "MEMORY_OPTIMIZED") {
            t->MemoryOptimized = value() == "ON";
        } else if (option == "DURABILITY") {
            const std::string v = value();
            // SCHEMA_AND_DATA is the server's default and is stored as empty text, so a table that
            // spells it out equals one that leaves it out. LOCK_ESCALATION does the same with
            // TABLE.
            t->Durability = v == "SCHEMA_AND_DATA" ? std::string() : v;
        } else if (option == "LOCK_ESCALATION") {
            const std::string v = value();
            t->LockEscalation = v == "TABLE" ? std::string() : v;
        } else if (option == "DATA_COMPRESSION") {
            const std::string v = value();
            // DATA_COMPRESSION may be given several times, once per kind, so partitions are
            // gathered under the kind and turned into text after the loop. "PAGE ON PARTITIONS (1,
            // 3 TO 5)" leaves 1, 3, 4, 5 under PAGE.
            std::vector<int>& parts = compression[v];
            if (T.Symbol == syON) {
                // ON PARTITIONS (1, 3 TO 5)
                NextToken();
                if (IsWord("PARTITIONS")) NextToken();
                ExpectNext(syLParen);
                while (T.Symbol == syInteger) {
                    const int from = static_cast<int>(T.IntValue);
                    int to = from;
                    NextToken();
                    if (IsWord("TO") || T.Symbol == syTO) {
                        NextToken();
                        if (T.Symbol == syInteger) to = static_cast<int>(T.IntValue);
                        ExpectNext(syInteger);
                    }
                    // A single number has to equal to from and adds one entry. A reversed range
                    // such as 5 TO 3 adds nothing, and one range adds at most 15000 numbers, so a
                    // huge upper bound cannot fill the memory.
                    for (int n = from; n <= to && n - from < 15000; ++n) parts.push_back(n);
                    if (T.Symbol != syComma) break;
                    NextToken();
                }
                ExpectNext(syRParen);
            } else {
                // Without a partition list the kind applies to the whole table, so the 0 replaces
                // partition numbers gathered earlier for the same kind.
                parts.clear();
                parts.push_back(0);  // the whole table
            }
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    ExpectNext(syRParen);
    if (!compression.empty()) t->DataCompression = CompressionText(compression);
}

void TMSSQLParser::ParseColumn(TTblData* Table, bool AddConstraints)
{
    // Reads one column. The raw pointer col stays in use after own has been moved into the table's
    // field list. A duplicate, or a column read without a Table, remains in own and is destroyed
    // on return, though constraints and indexes found in its options may already have been handed
    // over.
    auto own = std::make_unique<TFldData>(Objs);
    TFldData* col = own.get();
    if (Table) {
        ShareTableName(col->TableName, *Table);
        col->Parent = Table;
    } else {
        col->TableName = ColumnTableName;
    }
    const int nameAt = T.TokenStart;
    if (T.Symbol == syLess) {
        // a template's placeholder for the name
        col->SetName(ReadPlaceholder());
    } else {
        if (T.Symbol == syString) CheckName(T.StringValue);
        NoteSpelling();
        col->SetName(T.Symbol == syString ? T.StringValue : TokenText());
        // TIMESTAMP may stand without a column name and then serves as name and type at once. The
        // token is left in place so that ParseColumnType reads it again as the type; if a type
        // follows, that method treats the word as the name after all.
        if (!IsWord("TIMESTAMP")) NextToken();
    }
    int index = -1;
    // The rest of a duplicate is still parsed, so the caller finds the comma or parenthesis after
    // it. Its Parent is cleared because the table does not hold it, and the option parser then
    // falls back on ColumnTableSchema for the schema.
    if (Table && FindColumn(Table, col->Name)) {
        // read, and thrown away: the table keeps its first column of the name
        InputError("Duplicate column name: " + Table->Name + "." + col->Name, LineAt(nameAt), ColumnAt(nameAt));
        col->Parent = nullptr;
    } else if (Table) {
        // The position counts from 0 and is the index the column is about to get. The column is
        // added before its type and options are read, so a lookup in the table during that time
        // already finds it.
        index = Table->Fields.Count();
        col->Position = index;
        if (index == 0) Table->Fields.Reserve(8);  // a table seldom has fewer columns
        Table->Fields.Add(col->Name, std::move(own));
    }
    if (T.Symbol == syAS) {
        ParseComputed(col, Table);
        ParseColumnOptions(col, AddConstraints);
    } else {
        ParseColumnType(col, AddConstraints, true);
    }
    // ParseColumnType can set the column's name again in the TIMESTAMP case, so the list's name
    // for this slot is set from the column afterwards. The tests make sure that the slot still
    // holds this very column.
    if (Table && index >= 0 && index < Table->Fields.Count() && Table->Fields[index] == col)
        Table->Fields.SetName(index, col->Name);
}

void TMSSQLParser::ParseComputed(TFldData* Column, TTblData* Table)
{
    NextToken();  // AS
    // The expression is not rebuilt from tokens: ParseCondition only moves past it, and the source
    // text from here to that point becomes the body. The start must therefore be taken after AS
    // has been left behind.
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

void TMSSQLParser::ParseDataType()
{
    // One scratch field is created on the first call and used again later, so values from an
    // earlier type may still be in it. With both flags false, no constraint or index is added to
    // the structure, and an AS after the type is left for the caller.
    if (!ScratchField) ScratchField = std::make_unique<TFldData>(Objs);
    ParseColumnType(ScratchField.get(), false, false);
}

void TMSSQLParser::ParseColumnType(TFldData* Column, bool AddConstraints, bool AllowComputed)
{
    // The word is kept because it may turn out to be the column's name, and by then the tokenizer
    // has moved past it.
    const std::string remembered = TokenText();
    const int typeAt = T.TokenStart;
    std::uint8_t code = 0;
    if (T.Symbol == syLess) {
        // A template's placeholder for the type, perhaps with arguments
        // ("<base_type,,nvarchar> (<precision,int,25>)"): kept as written.
        Column->TypeCode = tyUserType;
        Column->UserTypeName.clear();
        Column->UserTypeSchema.clear();
        {
            // <schema, sysname, dbo>.<type, sysname, Phone>: the names of a user type
            TParseContext ctx(this);
            // Looks ahead: the placeholder is read once to see whether a dot follows, then the
            // state is restored and it is read again in the form needed. With a dot it is the
            // schema of a user type; without one it belongs to a type kept as written.
            ReadPlaceholder();
            const bool qualified = T.Symbol == syDot;
            ctx.RestoreState();
            if (qualified) {
                Column->UserTypeSchema = StoredCase(ReadPlaceholder());
                NextToken();  // "."
                // The place is recorded in the outermost parser, so types named inside a nested
                // parser end up in the same map. The key is the column object itself.
                OutermostParser().TypeNamedAt[Column] = {ScriptName, LineAt(typeAt), ColumnAt(typeAt)};
                Column->UserTypeName = ReadName();
                ParseColumnOptions(Column, AddConstraints);
                return;
            }
        }
        // Placeholders go into the text as written, while the separators are normalised:
        // "<t,,decimal> (10,2)" is kept as "<t,,decimal>(10, 2)". An argument that is not a
        // placeholder, a number or MAX ends the list with an error.
        std::string text = ReadTemplatePlaceholder();
        if (T.Symbol == syLParen) {
            text += "(";
            NextToken();
            for (;;) {
                if (T.Symbol == syLess) text += ReadTemplatePlaceholder();
                else if (T.Symbol == syInteger) {
                    text += std::to_string(T.IntValue);
                    NextToken();
                } else if (IsWord("MAX")) {
                    text += "MAX";
                    NextToken();
                } else {
                    Error("Unknown data-length");
                    break;
                }
                if (T.Symbol != syComma) break;
                text += ", ";
                NextToken();
            }
            text += ")";
            ExpectNext(syRParen);
        }
        Column->TypePlaceholder = text;
        ParseColumnOptions(Column, AddConstraints);
        return;
    }
    if (T.Symbol == syIdent) {
        static const TResWordList types = [] {
            const TNoArenaScope heap;  // built on first use, kept for the process
            TResWordList l;
            for (const TTypeWord& w : TypeWords) l.AddWord(w.Word, w.Code);
            l.Find("INT");  // builds the lookup table while only one thread sees it
            return l;
        }();
        const int found = types.Find(TokenText());
        if (found > 0) code = static_cast<std::uint8_t>(found);
        // Before 2008 the server had no such types, so the words DATETIME2 and DATETIMEOFFSET are
        // treated there like other unknown words and become user types. An argument such as (7) is
        // then skipped further down.
        if ((code == tyDateTime2 || code == tyDateTimeOffset) && ServerVersion < st_MSSQL2008) code = 0;
        if (code == 0) {
            code = tyUserType;
            Column->UserTypeName = StoredCase(TokenText());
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
        // NCHAR is set here, the shared NextToken below steps over CHAR or CHARACTER, and a
        // VARYING after it turns the code into NVARCHAR. "NATIONAL CHAR VARYING(20)" thus ends as
        // NVARCHAR with length 20.
        code = tyNChar;
    } else {
        Error("Unknown DataType: " + SymbolName(T.Symbol));
    }
    Column->TypeCode = code;
    NextToken();
    if (T.Symbol == syDot) {
        NextToken();
        Expect(syIdent);
        // The dot shows that the word already stored as the type's name was its schema. For
        // "dbo.Phone", dbo moves to UserTypeSchema and Phone becomes UserTypeName.
        Column->UserTypeSchema = Column->UserTypeName;
        Column->UserTypeName = StoredCase(TokenText());
        Column->TypeCode = code = tyUserType;
        // sys.sysname, sys.geography, ...: the built-in type
        if (SameText(Column->UserTypeSchema, "sys"))
            if (const std::uint8_t builtIn = BuiltInTypeCode(TokenText())) {
                Column->TypeCode = code = builtIn;
                Column->UserTypeSchema.clear();
                Column->UserTypeName.clear();
            }
        if (T.Symbol == syIdent) NextToken();
    }
    // Recorded after the dot has been dealt with, so a built-in type written with the sys schema
    // is no longer a user type here and gets no entry.
    if (code == tyUserType) OutermostParser().TypeNamedAt[Column] = {ScriptName, LineAt(typeAt), ColumnAt(typeAt)};
    if (code == tyUserType && T.Symbol == syLParen) SkipParenGroup();  // e.g. datetime2(7) before 2008
    // An identifier right after TIMESTAMP is taken as the real data type. For "timestamp INT" the
    // name becomes timestamp and the nested call reads INT. That call also reads the options,
    // hence the return.
    if (code == tyTimestamp && T.Symbol == syIdent) {
        // TIMESTAMP was the column's name
        Column->SetName(remembered);
        ParseColumnType(Column, AddConstraints, false);
        return;
    }
    if (AllowComputed && T.Symbol == syAS) {
        // Only a column named TIMESTAMP gets here legitimately: a computed
        // column has no data type of its own, and the server refuses one.
        if (code != tyTimestamp)
            InputError("A computed column has no data type: " + Column->Name + " " + remembered + " AS ...",
                       CurrentLine(), CurrentColumn());
        ParseComputed(Column, ObjCast<TTblData>(Column->Parent));
        ParseColumnOptions(Column, AddConstraints);
        return;
    }
    // Uses the codes set above and keeps code and TypeCode in step, because the length and
    // precision steps below test code.
    if ((code == tyChar || code == tyNChar || code == tyBinary) && T.Symbol == syVARYING) {
        Column->TypeCode = code = code == tyChar ? tyVarChar : code == tyNChar ? tyNVarChar : tyVarBinary;
        NextToken();
    } else if (code == tyFloat && T.Symbol == syPRECISION) {
        NextToken();
    } else if (code == tyCursor && T.Symbol == syVARYING) {
        Column->TypeCode = code = tyCursorVarying;
        NextToken();
    }
    // These are the server's defaults for a type without arguments: FLOAT is 53, the time types
    // have 7 fractional digits and DECIMAL is (18, 0). They must be set before the parentheses are
    // read, which then overwrite them.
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
        // With the precision alone the scale is 0, so DECIMAL(10) is stored as 10 and 0, and
        // DECIMAL(10, 2) as 10 and 2.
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
    // The server knows two sizes of FLOAT. FLOAT(24) and below is REAL, stored with precision 0,
    // and FLOAT(25) to FLOAT(52) becomes 53, so two spellings of the same type compare as equal.
    if (code == tyFloat) {
        if (Column->Precision <= 24) {
            Column->TypeCode = tyReal;
            Column->Precision = 0;
        } else if (Column->Precision < 53) {
            Column->Precision = 53;
        }
    }
    const bool charType = code == tyChar || code == tyVarChar || code == tyNChar || code == tyNVarChar;
    // A character type without a length has length 1. The binary types get no default here and
    // keep the Length the column already has.
    if (charType) Column->Length = 1;
    if ((charType || code == tyBinary || code == tyVarBinary) && T.Symbol == syLParen) {
        NextToken();
        if (T.Symbol == syInteger) {
            // The limit is applied before the cast, since a number above the range of int would
            // not survive it: 3000000000 is stored as 2147483647. MAX is stored as -1, so it
            // differs from a written length.
            Column->Length = static_cast<int>(std::min<std::int64_t>(T.IntValue, 2147483647));
            NextToken();
        } else if (T.Symbol == syLess) {
            // varchar(<size,,10>): the length of a template
            Column->TypePlaceholder = "(" + ReadTemplatePlaceholder() + ")";
        } else if (IsWord("MAX")) {
            Column->Length = -1;
            NextToken();
        } else {
            Error("Unknown data-length");
        }
        ExpectNext(syRParen);
    }
    if (code == tyXml && T.Symbol == syLParen) {
        NextToken();
        // The collection is kept as finished text in parentheses, with quoted names and the
        // optional CONTENT or DOCUMENT in front. A schema is included only if the script named
        // one.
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
    // The paths that return earlier have read the options themselves, directly or through the
    // nested call, so they are read once for a column.
    ParseColumnOptions(Column, AddConstraints);
}

void TMSSQLParser::ParseColumnOptions(TFldData* Column, bool AddConstraints)
{
    // Reads column options in whatever order they come and returns at the first token that does
    // not start one, leaving it to the caller. The owner is null for a column without a table;
    // table name and schema then come from the column and from ColumnTableSchema.
    TTblData* owner = ObjCast<TTblData>(Column->Parent);
    TDepthGuard guard(*this);
    while (guard && !IsBatchEnd()) {
        switch (T.Symbol) {
        case syDEFAULT: {
            NextToken();
            // The default is taken as source text and becomes a constraint object with its body in
            // parentheses. "DEFAULT 0" gives the body "(0)", and "DEFAULT ((0))" is first reduced
            // to "(0)" and not wrapped again. Text in double quotes is converted to an SQL string
            // first.
            const int start = T.TokenStart;
            ParseCondition(nullptr);
            std::string text = StripOuterDoubleParens(EndLineComments(TextFrom(start)));
            Column->DefaultValue = text;
            if (!text.empty()) {
                if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                    text = SQLString(text.substr(1, text.size() - 2));
                auto c = NewConstraint(ctDefault);
                c->TableName = Column->TableName;
                c->Schema = owner ? owner->Schema : ColumnTableSchema;
                c->AddColumn(Column->Name);
                c->SetBody(text[0] == '(' ? text : "(" + text + ")");
                c->IsSystemNamed();
                HandOverConstraint(std::move(c), AddConstraints, owner);
                // The default now belongs to the constraint, so the column's own copy is emptied
                // again and the value is not held in two places.
                Column->DefaultValue.clear();
            }
            break;
        }
        case syCONSTRAINT:
            ParseNamedConstraint(AddConstraints, nullptr, false, false, Column, owner);
            break;
        case syPRIMARY:
        case syFOREIGN:
        case syUNIQUE:
        case syREFERENCES:
        case syCHECK: {
            if (T.Symbol == syPRIMARY) Column->Nullable = false;  // a key column cannot hold NULL
            // These kinds all start as ctForeignKey with this column entered. The keyword has not
            // been consumed, so ParseConstraintBody still sees which kind it is dealing with.
            auto c = NewConstraint(ctForeignKey);
            c->TableName = Column->TableName;
            c->Schema = owner ? owner->Schema : ColumnTableSchema;
            c->AddColumn(Column->Name);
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
        case syLess: {
            // a template's placeholder for NULL / NOT NULL
            const std::string text = ReadTemplatePlaceholder();
            // NULL and NOT NULL may be split over several placeholders, so a further one is
            // appended after a blank instead of replacing the first.
            Column->NullPlaceholder = Column->NullPlaceholder.empty() ? text : Column->NullPlaceholder.str() + " " + text;
            break;
        }
        case syIDENTITY:
            Column->Identity = true;
            Column->Nullable = false;
            // IDENTITY without arguments means (1, 1), so both values are set before the
            // parentheses are looked at. An identity column also cannot hold NULL.
            Column->IdentitySeed = 1;
            Column->IdentityIncrement = 1;
            NextToken();
            if (T.Symbol == syLParen) {
                NextToken();
                Expect(syInteger);
                if (T.Symbol == syInteger) {
                    // Seed and increment are read from the token's text because SignedValue
                    // accepts a sign.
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
                // The pair (0, 0) is stored as (1, 1), the same as IDENTITY without arguments. A
                // single 0 is left as it is.
                if (Column->IdentitySeed == 0 && Column->IdentityIncrement == 0) {
                    Column->IdentitySeed = 1;
                    Column->IdentityIncrement = 1;
                }
            }
            // NOT needs its own loop here, because the general NOT case accepts nothing but NULL
            // after it. The loop takes NOT NULL and NOT FOR REPLICATION in either order.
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
            if (IsWord("HASH")) {
                idx->Hash = true;
                NextToken();
            }
            // Without a column list the index covers the column it is written on.
            if (T.Symbol == syLParen) {
                ReadColumnList(&idx->Columns);
            } else {
                idx->AddColumn(Column->Name);
            }
            ParseIndexTail(*idx);
            // The temporary name is tested here as well as the flag, so an index on such a table
            // stays out of the structure even when AddConstraints is true.
            if (TableTypeSink) TableTypeSink->AddTableIndex(std::move(idx));
            else if (AddConstraints && !IsTempName(idx->TableName)) AddObject(std::move(idx));
            break;
        }
        case syROWGUIDCOL:
            Column->RowGuidCol = true;
            NextToken();
            break;
        case syCOLLATE: {
            NextExpect(syIdent);
            if (T.Symbol == syIdent) {
                std::string coll = UpperCase(TokenText());
                if (!IsCollationName(coll)) {
                    Error("Invalid collation name: letters, digits and underscores only");
                    coll.clear();
                }
                // A collation equal to the server's is stored as empty text, so naming it makes no
                // difference to leaving it out. The comparison follows the name check, which
                // empties an invalid name after reporting it.
                if (SameText(coll, ServerCollation)) coll.clear();
                Column->Collation = coll;
                NextToken();
            }
            break;
        }
        case syIdent:
            // These words are not reserved and arrive as plain identifiers, so they are recognised
            // by their text. An identifier that matches none of the words in this case ends the
            // options.
            if (IsWord("SPARSE") || IsWord("FILESTREAM") || IsWord("HIDDEN")) {
                if (IsWord("SPARSE")) Column->Sparse = true;
                if (IsWord("FILESTREAM")) Column->FileStream = true;
                if (IsWord("HIDDEN")) Column->Hidden = true;
                NextToken();
                break;
            }
            if (IsWord("MASKED")) {
                // MASKED WITH (FUNCTION = 'default()')
                NextToken();
                ExpectNext(syWITH);
                ExpectNext(syLParen);
                if (IsWord("FUNCTION") || T.Symbol == syFUNCTION) NextToken();
                ExpectNext(syEqual);
                if (T.Symbol == syString) {
                    Column->MaskingFunction = CanonicalMaskingFunction(T.StringValue);
                    NextToken();
                } else {
                    Expect(syString);
                }
                ExpectNext(syRParen);
                break;
            }
            if (IsWord("ENCRYPTED")) {
                // ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = k, ENCRYPTION_TYPE = t, ALGORITHM = 'a')
                NextToken();
                ExpectNext(syWITH);
                ExpectNext(syLParen);
                std::string key, type, algorithm;
                // The three settings may come in any order and are collected before EncryptionText
                // joins them. The key is the name of an object and goes through StoredCase, while
                // type and algorithm are passed on as written.
                while (!IsBatchEnd() && T.Symbol != syRParen) {
                    const std::string option = UpperCase(TokenText());
                    NextToken();
                    ExpectNext(syEqual);
                    const std::string v = T.Symbol == syString ? T.StringValue : TokenText();
                    if (IsNameToken() || T.Symbol == syString) NextToken();
                    if (option == "COLUMN_ENCRYPTION_KEY") key = StoredCase(v);
                    else if (option == "ENCRYPTION_TYPE") type = v;
                    else if (option == "ALGORITHM") algorithm = v;
                    if (T.Symbol != syComma) break;
                    NextToken();
                }
                ExpectNext(syRParen);
                Column->Encryption = EncryptionText(key, type, algorithm);
                break;
            }
            if (IsWord("COLUMN_SET")) {
                // COLUMN_SET FOR ALL_SPARSE_COLUMNS
                NextToken();
                ExpectNext(syFOR);
                if (IsWord("ALL_SPARSE_COLUMNS")) NextToken();
                else Error("Must be: ALL_SPARSE_COLUMNS");
                Column->ColumnSet = true;
                break;
            }
            if (IsWord("GENERATED")) {
                // GENERATED ALWAYS AS {ROW | TRANSACTION_ID | SEQUENCE_NUMBER} {START | END} [HIDDEN]
                NextToken();
                if (IsWord("ALWAYS")) NextToken();
                ExpectNext(syAS);
                const std::string what = UpperCase(TokenText());
                if (T.Symbol == syIdent) NextToken();
                // Whether END was written is noted before the token moves on. It has a symbol of
                // its own, while START is an ordinary word.
                const bool end = T.Symbol == syEND;
                if (T.Symbol == syEND || IsWord("START")) NextToken();
                else Error("Must be: START / END");
                // Each kind has two neighbouring codes, START first: ROW gives 1 and 2,
                // TRANSACTION_ID 7 and 8, SEQUENCE_NUMBER 9 and 10. So "ROW END" is 1 + 1 = 2. An
                // unknown word gives 0, which is reported and leaves the column unchanged. A
                // HIDDEN after it is read by the next turn of the loop.
                const std::uint8_t base = what == "ROW" ? 1 : what == "TRANSACTION_ID" ? 7 : what == "SEQUENCE_NUMBER" ? 9 : 0;
                if (base == 0) Error("Must be: ROW / TRANSACTION_ID / SEQUENCE_NUMBER");
                else Column->GeneratedAlways = static_cast<std::uint8_t>(base + (end ? 1 : 0));
                break;
            }
            return;
        default:
            return;
        }
    }
}

// Builds an index written as an entry of its own in the column list and returns it without adding
// it anywhere; the caller decides between the TableTypeSink, the structure and dropping it. It
// must be called with INDEX as the current token, and the words before the column list are
// accepted in one fixed order.
std::unique_ptr<TIdxData> TMSSQLParser::ReadInlineIndex(const std::string& Schema, const std::string& TableName)
{
    // INDEX name [UNIQUE] [CLUSTERED|NONCLUSTERED] [HASH|COLUMNSTORE] [(cols)]
    // [INCLUDE (...)] [ORDER (...)] [WHERE ...] [WITH (...)] [ON ...]
    NextToken();
    auto idx = std::make_unique<TIdxData>(Objs);
    idx->SetName(ReadName());
    idx->SetSchema(Schema);
    idx->TableName = TableName;
    if (T.Symbol == syUNIQUE) {
        idx->Unique = true;
        NextToken();
    }
    if (T.Symbol == syCLUSTERED || T.Symbol == syNONCLUSTERED) {
        idx->Clustered = T.Symbol == syCLUSTERED;
        NextToken();
    }
    if (IsWord("HASH")) {
        idx->Hash = true;
        NextToken();
    }
    if (IsWord("COLUMNSTORE")) {
        idx->Columnstore = true;
        NextToken();
    }
    // The column list is optional because a clustered columnstore index names no columns.
    // Everything after the list is left to ParseIndexTail, which also serves the index written on
    // a column.
    if (T.Symbol == syLParen) ReadColumnList(&idx->Columns);
    ParseIndexTail(*idx);
    return idx;
}

}  // namespace qvr
