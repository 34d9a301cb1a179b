// Statement dispatch: one table of leading words for the statements of a
// script, one for the word after CREATE and one for the word after ALTER.
// Each entry names the reader of its statement, or none: a statement
// without a reader is read over to exactly its own end (its ";", or the
// first token at nesting depth 0 that can only start another statement),
// counted by kind, and costs nothing else.
//
// Adding a statement: put a line into kStatements, kCreateWords or
// kAlterWords below. With a reader, declare it in qvrMSSQLParser.h as
// void ParseXxx(TDbObj* Owner); it starts at the leading word (for CREATE
// and ALTER entries: at the word after CREATE / ALTER) and leaves the parser
// on the first token after its statement. Without a reader give the kind
// the read-over summary shows and how its end is found (TSkipMode).
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

namespace {

using TReader = void (TMSSQLParser::*)(TDbObj* Owner);

// An entry is found by Word or by Symbol, not by both: the table files it under Symbol when that
// is non-zero and under Word otherwise. Kind and Mode matter even when a Reader is set, because
// RunEntry copies them to ReadOverKind and ReadOverMode before it calls the reader.
struct TStatementEntry {
    const char* Word;        // leading word in upper case; empty when Symbol says it
    std::uint8_t Symbol;     // a leading symbol that is not a word ("(", a label); 0 otherwise
    TReader Reader;          // reads the statement; nullptr: the statement is read over
    const char* Kind;        // what the read-over summary calls the statement
    TMSSQLParser::TSkipMode Mode;
};

using P = TMSSQLParser;
// The modes differ in which verbs a statement may contain without ending there. skInsert lets one
// SELECT or EXEC through as the row source, skUpdate and skAlter let one SET through, skAlter also
// looks at the word after DROP, and skToSemicolon ignores verbs altogether. StartsStatement holds
// these rules.
constexpr auto skGeneric = TMSSQLParser::skGeneric;
constexpr auto skInsert = TMSSQLParser::skInsert;
constexpr auto skUpdate = TMSSQLParser::skUpdate;
constexpr auto skToSemicolon = TMSSQLParser::skToSemicolon;
constexpr auto skAlter = TMSSQLParser::skAlter;

// Statements by their first word.
const TStatementEntry kStatements[] = {
    {"CREATE", 0, &P::ParseCreate, "", skGeneric},
    {"ALTER", 0, &P::ParseAlter, "", skGeneric},
    {"DROP", 0, &P::ParseDrop, "", skGeneric},
    {"SET", 0, &P::ParseSetStatement, "SET", skGeneric},
    {"USE", 0, &P::ParseUse, "", skGeneric},
    {"IF", 0, &P::ParseIf, "", skGeneric},
    {"WHILE", 0, &P::ParseWhile, "", skGeneric},
    {"BEGIN", 0, &P::ParseBlock, "", skGeneric},
    {"WITH", 0, &P::ParseWithStatement, "", skGeneric},
    {"GRANT", 0, &P::ParsePermission, "GRANT", skGeneric},
    {"DENY", 0, &P::ParsePermission, "DENY", skGeneric},
    {"REVOKE", 0, &P::ParsePermission, "REVOKE", skGeneric},
    {"", syLabel, &P::ParseLabel, "", skGeneric},
    {"", syLParen, nullptr, "SELECT", skGeneric},
    {"SELECT", 0, nullptr, "SELECT", skGeneric},
    {"INSERT", 0, nullptr, "INSERT", skInsert},
    {"UPDATE", 0, nullptr, "UPDATE", skUpdate},
    {"DELETE", 0, nullptr, "DELETE", skGeneric},
    {"MERGE", 0, nullptr, "MERGE", skToSemicolon},
    {"DECLARE", 0, nullptr, "DECLARE", skGeneric},
    {"PRINT", 0, nullptr, "PRINT", skGeneric},
    {"RAISERROR", 0, nullptr, "RAISERROR", skGeneric},
    {"THROW", 0, nullptr, "THROW", skGeneric},
    {"EXEC", 0, &P::ParseExec, "EXEC", skGeneric},
    {"EXECUTE", 0, &P::ParseExec, "EXEC", skGeneric},
    {"RETURN", 0, nullptr, "RETURN", skGeneric},
    {"BREAK", 0, nullptr, "BREAK", skGeneric},
    {"CONTINUE", 0, nullptr, "CONTINUE", skGeneric},
    {"GOTO", 0, nullptr, "GOTO", skGeneric},
    {"OPEN", 0, nullptr, "OPEN", skGeneric},
    {"FETCH", 0, nullptr, "FETCH", skGeneric},
    {"CLOSE", 0, nullptr, "CLOSE", skGeneric},
    {"DEALLOCATE", 0, nullptr, "DEALLOCATE", skGeneric},
    {"WAITFOR", 0, nullptr, "WAITFOR", skGeneric},
    {"COMMIT", 0, nullptr, "COMMIT", skGeneric},
    {"ROLLBACK", 0, nullptr, "ROLLBACK", skGeneric},
    {"SAVE", 0, nullptr, "SAVE TRANSACTION", skGeneric},
    {"", syEND_CONVERSATION, nullptr, "END CONVERSATION", skGeneric},
    {"SEND", 0, nullptr, "SEND", skGeneric},
    {"RECEIVE", 0, nullptr, "RECEIVE", skGeneric},
    {"GET", 0, nullptr, "GET CONVERSATION GROUP", skGeneric},
    {"MOVE", 0, nullptr, "MOVE CONVERSATION", skGeneric},
    {"ENABLE", 0, nullptr, "ENABLE TRIGGER", skGeneric},
    {"DISABLE", 0, nullptr, "DISABLE TRIGGER", skGeneric},
    {"REVERT", 0, nullptr, "REVERT", skGeneric},
    {"SETUSER", 0, nullptr, "SETUSER", skGeneric},
    {"TRUNCATE", 0, nullptr, "TRUNCATE TABLE", skGeneric},
    {"RECONFIGURE", 0, nullptr, "RECONFIGURE", skGeneric},
    {"SHUTDOWN", 0, nullptr, "SHUTDOWN", skGeneric},
    {"CHECKPOINT", 0, nullptr, "CHECKPOINT", skGeneric},
    {"DUMP", 0, nullptr, "DUMP", skGeneric},
    {"LOAD", 0, nullptr, "LOAD", skGeneric},
    {"BACKUP", 0, nullptr, "BACKUP", skGeneric},
    {"RESTORE", 0, nullptr, "RESTORE", skGeneric},
    {"READTEXT", 0, nullptr, "READTEXT", skGeneric},
    {"UPDATETEXT", 0, nullptr, "UPDATETEXT", skGeneric},
    {"WRITETEXT", 0, nullptr, "WRITETEXT", skGeneric},
    {"DBCC", 0, nullptr, "DBCC", skGeneric},
    {"KILL", 0, nullptr, "KILL", skGeneric},
    {"BULK", 0, nullptr, "BULK INSERT", skGeneric},
};

// CREATE statements by the word after CREATE (or after CREATE OR ALTER).
const TStatementEntry kCreateWords[] = {
    {"TABLE", 0, &P::ParseCreateTableStatement, "", skGeneric},
    {"INDEX", 0, &P::ParseCreateIndexStatement, "", skGeneric},
    {"UNIQUE", 0, &P::ParseCreateIndexStatement, "", skGeneric},
    {"CLUSTERED", 0, &P::ParseCreateIndexStatement, "", skGeneric},
    {"NONCLUSTERED", 0, &P::ParseCreateIndexStatement, "", skGeneric},
    {"PRIMARY", 0, &P::ParseCreateIndexStatement, "", skGeneric},
    {"XML", 0, &P::ParseCreateXml, "CREATE XML SCHEMA COLLECTION", skGeneric},
    {"FULLTEXT", 0, &P::ParseCreateFullText, "CREATE FULLTEXT", skGeneric},
    {"VIEW", 0, &P::ParseCreateCode, "", skGeneric},
    {"PROC", 0, &P::ParseCreateCode, "", skGeneric},
    {"PROCEDURE", 0, &P::ParseCreateCode, "", skGeneric},
    {"FUNCTION", 0, &P::ParseCreateCode, "", skGeneric},
    {"TRIGGER", 0, &P::ParseCreateCode, "", skGeneric},
    {"RULE", 0, &P::ParseCreateBound, "", skGeneric},
    {"DEFAULT", 0, &P::ParseCreateBound, "", skGeneric},
    {"DATABASE", 0, &P::ParseCreateDatabase, "CREATE DATABASE", skGeneric},
    {"SPATIAL", 0, &P::ParseCreateWordIndex, "", skGeneric},
    {"COLUMNSTORE", 0, &P::ParseCreateWordIndex, "", skGeneric},
    {"SCHEMA", 0, &P::ParseCreateSchema, "", skGeneric},
    {"USER", 0, &P::ParseCreateUser, "", skGeneric},
    {"STATISTICS", 0, nullptr, "CREATE STATISTICS", skGeneric},
    {"TYPE", 0, &P::ParseCreateType, "", skGeneric},
    {"SEQUENCE", 0, &P::ParseCreateSequence, "", skGeneric},
    {"ROLE", 0, &P::ParseCreateRole, "", skGeneric},
    {"LOGIN", 0, nullptr, "CREATE LOGIN", skGeneric},
    {"ASSEMBLY", 0, nullptr, "CREATE ASSEMBLY", skGeneric},
    {"MESSAGE", 0, nullptr, "CREATE MESSAGE TYPE", skGeneric},
    {"CONTRACT", 0, nullptr, "CREATE CONTRACT", skGeneric},
    {"QUEUE", 0, nullptr, "CREATE QUEUE", skGeneric},
    {"SERVICE", 0, nullptr, "CREATE SERVICE", skGeneric},
    {"CERTIFICATE", 0, nullptr, "CREATE CERTIFICATE", skGeneric},
    {"SYNONYM", 0, nullptr, "CREATE SYNONYM", skGeneric},
    {"PARTITION", 0, nullptr, "CREATE PARTITION", skGeneric},
    {"APPLICATION", 0, nullptr, "CREATE APPLICATION ROLE", skGeneric},
    {"ASYMMETRIC", 0, nullptr, "CREATE ASYMMETRIC KEY", skGeneric},
    {"SYMMETRIC", 0, nullptr, "CREATE SYMMETRIC KEY", skGeneric},
    {"MASTER", 0, nullptr, "CREATE MASTER KEY", skGeneric},
    {"ROUTE", 0, nullptr, "CREATE ROUTE", skGeneric},
    {"ENDPOINT", 0, nullptr, "CREATE ENDPOINT", skGeneric},
    {"EVENT", 0, nullptr, "CREATE EVENT", skGeneric},
    {"CREDENTIAL", 0, nullptr, "CREATE CREDENTIAL", skGeneric},
    {"AGGREGATE", 0, nullptr, "CREATE AGGREGATE", skGeneric},
    {"REMOTE", 0, nullptr, "CREATE REMOTE SERVICE BINDING", skGeneric},
    {"SERVER", 0, nullptr, "CREATE SERVER", skGeneric},
    {"BROKER", 0, nullptr, "CREATE BROKER PRIORITY", skGeneric},
    {"SECURITY", 0, nullptr, "CREATE SECURITY POLICY", skGeneric},
    {"SEARCH", 0, nullptr, "CREATE SEARCH PROPERTY LIST", skGeneric},
    {"RESOURCE", 0, nullptr, "CREATE RESOURCE POOL", skGeneric},
    {"WORKLOAD", 0, nullptr, "CREATE WORKLOAD", skGeneric},
    {"EXTERNAL", 0, nullptr, "CREATE EXTERNAL", skGeneric},
    {"COLUMN", 0, nullptr, "CREATE COLUMN", skGeneric},
    {"SELECTIVE", 0, nullptr, "CREATE SELECTIVE XML INDEX", skGeneric},
    {"CRYPTOGRAPHIC", 0, nullptr, "CREATE CRYPTOGRAPHIC PROVIDER", skGeneric},
    {"AVAILABILITY", 0, nullptr, "CREATE AVAILABILITY GROUP", skGeneric},
    {"MATERIALIZED", 0, nullptr, "CREATE MATERIALIZED VIEW", skGeneric},
    {"JSON", 0, nullptr, "CREATE JSON INDEX", skGeneric},
    {"VECTOR", 0, nullptr, "CREATE VECTOR INDEX", skGeneric},
    {"FEDERATION", 0, nullptr, "CREATE FEDERATION", skGeneric},
};

// ALTER statements by the word after ALTER.
const TStatementEntry kAlterWords[] = {
    {"TABLE", 0, &P::ParseAlterTableStatement, "", skGeneric},
    {"VIEW", 0, &P::ParseAlterCode, "", skGeneric},
    {"PROC", 0, &P::ParseAlterCode, "", skGeneric},
    {"PROCEDURE", 0, &P::ParseAlterCode, "", skGeneric},
    {"FUNCTION", 0, &P::ParseAlterCode, "", skGeneric},
    {"TRIGGER", 0, &P::ParseAlterCode, "", skGeneric},
    {"DATABASE", 0, nullptr, "ALTER DATABASE", skAlter},
    {"INDEX", 0, nullptr, "ALTER INDEX", skAlter},
    {"SCHEMA", 0, nullptr, "ALTER SCHEMA", skAlter},
    {"USER", 0, nullptr, "ALTER USER", skAlter},
    {"AUTHORIZATION", 0, nullptr, "ALTER AUTHORIZATION", skAlter},
    {"ROLE", 0, &P::ParseAlterRole, "", skAlter},
    {"LOGIN", 0, nullptr, "ALTER LOGIN", skAlter},
    {"ASSEMBLY", 0, nullptr, "ALTER ASSEMBLY", skAlter},
    {"QUEUE", 0, nullptr, "ALTER QUEUE", skAlter},
    {"CERTIFICATE", 0, nullptr, "ALTER CERTIFICATE", skAlter},
    {"SEQUENCE", 0, nullptr, "ALTER SEQUENCE", skAlter},
    {"FULLTEXT", 0, nullptr, "ALTER FULLTEXT", skAlter},
    {"PARTITION", 0, nullptr, "ALTER PARTITION", skAlter},
    {"MESSAGE", 0, nullptr, "ALTER MESSAGE TYPE", skAlter},
    {"SERVICE", 0, nullptr, "ALTER SERVICE", skAlter},
    {"ROUTE", 0, nullptr, "ALTER ROUTE", skAlter},
    {"ENDPOINT", 0, nullptr, "ALTER ENDPOINT", skAlter},
    {"SERVER", 0, nullptr, "ALTER SERVER", skAlter},
    {"APPLICATION", 0, nullptr, "ALTER APPLICATION ROLE", skAlter},
    {"MASTER", 0, nullptr, "ALTER MASTER KEY", skAlter},
    {"SYMMETRIC", 0, nullptr, "ALTER SYMMETRIC KEY", skAlter},
    {"ASYMMETRIC", 0, nullptr, "ALTER ASYMMETRIC KEY", skAlter},
    {"CREDENTIAL", 0, nullptr, "ALTER CREDENTIAL", skAlter},
    {"EVENT", 0, nullptr, "ALTER EVENT SESSION", skAlter},
    {"REMOTE", 0, nullptr, "ALTER REMOTE SERVICE BINDING", skAlter},
    {"RESOURCE", 0, nullptr, "ALTER RESOURCE", skAlter},
    {"WORKLOAD", 0, nullptr, "ALTER WORKLOAD GROUP", skAlter},
    {"XML", 0, &P::ParseAlterXmlSchemaCollection, "ALTER XML SCHEMA COLLECTION", skAlter},
    {"SEARCH", 0, nullptr, "ALTER SEARCH PROPERTY LIST", skAlter},
    {"EXTERNAL", 0, nullptr, "ALTER EXTERNAL", skAlter},
    {"AVAILABILITY", 0, nullptr, "ALTER AVAILABILITY GROUP", skAlter},
    {"CRYPTOGRAPHIC", 0, nullptr, "ALTER CRYPTOGRAPHIC PROVIDER", skAlter},
    {"BROKER", 0, nullptr, "ALTER BROKER PRIORITY", skAlter},
    {"CONTRACT", 0, nullptr, "ALTER CONTRACT", skAlter},
    {"SECURITY", 0, nullptr, "ALTER SECURITY POLICY", skAlter},
    {"COLUMN", 0, nullptr, "ALTER COLUMN ENCRYPTION KEY", skAlter},
};

// The entries of one table by word and by symbol, built on first use.
class TStatementTable {
public:
    // The array is taken by reference so that its length N is deduced. The table stores pointers
    // into it, so the array must live as long as the table; the three arrays passed here are
    // namespace-scope constants.
    template <std::size_t N>
    explicit TStatementTable(const TStatementEntry (&Entries)[N])
    {
        const TNoArenaScope heap;  // built on first use, kept for the process
        for (const TStatementEntry& e : Entries) {
            // If a word were listed twice, emplace would keep the first entry, while a repeated
            // symbol would overwrite the earlier one. The map keys are views of the string
            // literals in the entries, so no text is copied.
            if (e.Symbol)
                BySymbol[e.Symbol] = &e;
            else
                ByWord.emplace(e.Word, &e);
        }
    }
    // A non-empty Word decides alone and Symbol is then ignored. With an empty Word the symbol
    // slot is used: for "(" LeadingWord gives an empty string, so the lookup returns
    // BySymbol[syLParen], the SELECT entry. The result is null when nothing matches.
    const TStatementEntry* Find(std::uint8_t Symbol, std::string_view Word) const
    {
        if (Word.empty()) return BySymbol[Symbol];
        const auto it = ByWord.find(Word);
        return it == ByWord.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const TStatementEntry*> ByWord;
    // One slot for each value of a std::uint8_t, so Find can index without a range check. Slots
    // that no entry fills stay null and read as "not found".
    const TStatementEntry* BySymbol[256] = {};
};

// The table is a function-local static, so it is built at the first call and its initialisation is
// thread-safe. The same holds for the CREATE and ALTER tables below.
const TStatementTable& StatementTable()
{
    static const TStatementTable t(kStatements);
    return t;
}
const TStatementTable& CreateTable()
{
    static const TStatementTable t(kCreateWords);
    return t;
}
const TStatementTable& AlterTable()
{
    static const TStatementTable t(kAlterWords);
    return t;
}

// Parentheses and CASE ... END around the current token.
void TrackNesting(std::uint8_t Symbol, int& Parens, int& Cases)
{
    // Neither counter drops below zero, so a stray ")" or the END of a surrounding block leaves
    // the depth at 0. For "CASE WHEN (a = 1) THEN 2 END" Cases goes 0, 1, 0 and Parens goes 0, 1,
    // 0.
    if (Symbol == syLParen)
        ++Parens;
    else if (Symbol == syRParen && Parens > 0)
        --Parens;
    else if (Symbol == syCASE)
        ++Cases;
    else if (Symbol == syEND && Cases > 0)
        --Cases;
}

// Independent of the locale: "a" (97) becomes "A" (65), and bytes outside a to z, including those
// of multi-byte characters, pass unchanged.
inline char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

// ---------------------------------------------------------------------------
// Words and the table lookup

std::string TMSSQLParser::LeadingWord() const
{
    // An empty result means that the token cannot be looked up by word. ParseStatement then
    // searches by symbol, while ParseCreate and ParseAlter treat it as unknown.
    std::string_view v;
    if (T.Symbol == syIdent) {
        // A quoted name, a temporary object (#t) and a variable (@v) are names even if their text
        // equals a verb, so [DROP] at this point does not select the DROP entry.
        if (T.QuoteChar != 0 || TokenText().empty() || TokenText()[0] == '#' || TokenText()[0] == '@') return {};
        v = TokenText();
    } else if (T.Symbol >= sySET && T.Symbol != syLabel && T.Symbol != syEND_CONVERSATION) {
        // Labels and END CONVERSATION are excluded above because kStatements lists them by symbol;
        // a word returned for them would make Find skip the symbol slot. The letter test then
        // drops tokens in this range whose text is not a word.
        v = TokenView();
        if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) return {};
    } else {
        return {};
    }
    // The table keys are in upper case and the map compares bytes exactly, so "create" has to
    // become "CREATE" before the lookup.
    std::string w(v);
    for (char& c : w) c = UpAscii(c);
    return w;
}

// AEntry is passed as void* because TStatementEntry is local to this file's unnamed namespace; it
// must point to such an entry or be null. False means that there was no entry and that no token
// was consumed, so reporting and moving on are left to the caller.
bool TMSSQLParser::RunEntry(const void* AEntry, TDbObj* Owner, const std::string& KindPrefix)
{
    const auto* e = static_cast<const TStatementEntry*>(AEntry);
    if (!e) return false;
    if (e->Reader) {
        // Set before the call so that the reader can use the kind and mode of the entry that
        // selected it. One reader can serve several entries this way, as ParsePermission does for
        // GRANT, DENY and REVOKE.
        ReadOverKind = e->Kind;
        ReadOverMode = e->Mode;
        (this->*(e->Reader))(Owner);
        return true;
    }
    // An entry without a Kind would be counted under the prefix and its word, for instance "CREATE
    // " and "QUEUE" as "CREATE QUEUE".
    ReadOverStatement(e->Kind[0] ? std::string(e->Kind) : KindPrefix + e->Word, e->Mode);
    return true;
}

// ---------------------------------------------------------------------------
// The statement dispatcher

void TMSSQLParser::ParseStatement(TDbObj* Owner)
{
    // Comes first because the readers below fill the Stmt fields that EndStatement receives at the
    // bottom; values from the previous statement must not reach that call.
    ResetStatementReport();
    // Without an Owner the statement counts as one of the script itself and moves StatementStart.
    // A body read through ParseInnerStatement may also come here without an Owner, which is why
    // that method puts StatementStart back afterwards.
    if (!Owner) {
        StatementStart = T.TokenStart;
        ++StatementCount;
    }
    // Taken before any token is consumed. Readers pass these to NoteReadOver after they have moved
    // on, so the summary entry still points at the start of the statement.
    StatementLine = CurrentLine();
    StatementColumn = CurrentColumn();
    // Looks one token past CREATE or ALTER. The && keeps other statements from paying for this
    // lookahead.
    const bool tableStatement =
        (T.Symbol == syCREATE || T.Symbol == syALTER) && [this] {
            TParseContext ctx(this);
            NextToken();
            const std::uint8_t s = T.Symbol;
            const bool fulltext = IsWord("FULLTEXT") || IsWord("XML");
            // Back to CREATE or ALTER, since the reader chosen below expects to start on the
            // leading word.
            ctx.RestoreState();
            return s == syTABLE || s == syINDEX || s == syUNIQUE || s == syCLUSTERED || s == syNONCLUSTERED ||
                   s == syPRIMARY || fulltext;
        }();
    // Has to be set before RunEntry, as it is meant for the code that reads the statement; it is
    // cleared again once the dispatch is over.
    InTableStatement = tableStatement;
    bool recognised = true;
    const std::string word = LeadingWord();
    if (!RunEntry(StatementTable().Find(T.Symbol, word), Owner, "")) {
        if (T.Symbol == syIdent && (FirstInBatch || Owner)) {
            // a procedure called without EXEC (T-SQL allows it only as the
            // first statement of a batch)
            if (!FullParse) {
                // Outside a full parse the text is handed on rather than modelled, so the rest of
                // the batch is passed in one go. The same shortcut appears in several readers
                // below.
                SkipBatch();
            } else {
                // ReadObjectName leaves the procedure name in NamePart and the parser on the first
                // argument, which is where ParseProcedureCall starts.
                ReadObjectName(0, false);
                ParseProcedureCall(NamePart, Owner);
            }
        } else {
            recognised = false;
            Error("Missing / unknown: DDL-statement: " + SymbolName(T.Symbol));
            // The unknown token is stepped over so that a caller looping over statements does not
            // meet it again.
            NextToken();
        }
    }
    InTableStatement = false;
    // The report goes out for a recognised statement without an Owner and outside a full parse.
    // Statements inside a body, and ones that raised the error above, produce none.
    if (recognised && !FullParse && !Owner) EndStatement(StmtKind, StmtObjName, StmtParentName, StmtOperation, StmtObjType);
}

void TMSSQLParser::ParseCreate(TDbObj* Owner)
{
    NextToken();  // CREATE
    // The flag is a member, so without this reset a plain CREATE after a CREATE OR ALTER would
    // still be read as one that may replace an existing object.
    CreateOrAlter = false;
    if (T.Symbol == syOR) {  // CREATE OR ALTER
        NextToken();
        CreateOrAlter = T.Symbol == syALTER;
        if (T.Symbol == syALTER) NextToken();
    }
    const std::string word = LeadingWord();
    // The statements whose first object name is the object they create.
    static constexpr std::string_view kNaming[] = {"TABLE",  "VIEW",    "PROC",     "PROCEDURE", "FUNCTION", "TRIGGER",
                                                   "INDEX",  "UNIQUE",  "CLUSTERED", "NONCLUSTERED", "PRIMARY", "XML",
                                                   "SPATIAL", "COLUMNSTORE", "TYPE", "SEQUENCE", "RULE", "DEFAULT",
                                                   "SCHEMA"};
    // Tells name reading that the first object name is a definition rather than a reference. It is
    // switched on before the entry runs because the reader is what reads that name.
    DefiningName = std::find(std::begin(kNaming), std::end(kNaming), word) != std::end(kNaming);
    // Clears the flag in its destructor, so it is reset on the early return, on the error path and
    // when a reader throws.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{DefiningName};
    // An empty word would send Find to the symbol slots. The one-character text "\x01" keeps the
    // lookup in the word map, where no key matches it, so the result is null and the error below
    // is reached.
    if (RunEntry(CreateTable().Find(0, word.empty() ? std::string_view("\x01") : std::string_view(word)), Owner,
                 "CREATE "))
        return;
    Error("Unknown CREATE-statement: " + (T.Symbol == syIdent ? TokenText() : SymbolName(T.Symbol)));
    NextToken();
}

void TMSSQLParser::ParseAlter(TDbObj* Owner)
{
    NextToken();  // ALTER
    // An exception thrown by an ALTER reader is turned into a reported error here, so it does not
    // end the reading of the script.
    try {
        const std::string word = LeadingWord();
        if (RunEntry(AlterTable().Find(0, word.empty() ? std::string_view("\x01") : std::string_view(word)), Owner,
                     "ALTER "))
            return;
        // No token is skipped here: ALTER itself is already consumed, so the dispatcher has moved
        // forward and goes on at the unknown word.
        Error("Unknown/Invalid ALTER-statement");
    } catch (const std::exception& e) {
        Error(e.what());
    }
}

// ---------------------------------------------------------------------------
// Readers of the CREATE and ALTER entries

void TMSSQLParser::ParseCreateTableStatement(TDbObj*) { ParseCreateTable(nullptr); }

// Serves five entries of kCreateWords and is entered on the word that selected it, so the current
// symbol still tells the forms apart.
void TMSSQLParser::ParseCreateIndexStatement(TDbObj*)
{
    switch (T.Symbol) {
    case syINDEX:
        ParseCreateIndex(false, false);
        return;
    // CREATE UNIQUE shares the reader of UNIQUE constraints. The parser stays on UNIQUE, since
    // that reader takes the word itself.
    case syUNIQUE:
        ParseConstraintBody(true, nullptr, nullptr);
        return;
    // PRIMARY introduces CREATE PRIMARY XML INDEX, so it goes to the XML index reader and not to a
    // primary key.
    case syPRIMARY:
        ParseXmlIndex();
        return;
    default: {
        // Has to be noted before NextToken replaces the symbol. CREATE NONCLUSTERED COLUMNSTORE
        // INDEX gives false here and reaches ParseCreateIndex(false, false, ikColumnstore).
        const bool clustered = T.Symbol == syCLUSTERED;
        NextToken();
        if (IsWord("COLUMNSTORE")) {
            NextToken();
            ParseCreateIndex(false, clustered, ikColumnstore);
            return;
        }
        Expect(syINDEX);
        ParseCreateIndex(false, clustered);
        return;
    }
    }
}

void TMSSQLParser::ParseCreateWordIndex(TDbObj*)
{
    // Noted before the word is consumed. Two table entries lead here, so a word other than SPATIAL
    // is COLUMNSTORE.
    const bool spatial = IsWord("SPATIAL");
    NextToken();
    Expect(syINDEX);
    ParseCreateIndex(false, false, spatial ? ikSpatial : ikColumnstore);
}

void TMSSQLParser::ParseCreateXml(TDbObj*)
{
    // XML starts both CREATE XML INDEX and CREATE XML SCHEMA COLLECTION. The next token decides,
    // and the parser goes back to XML because both readers start there.
    TParseContext ctx(this);
    NextToken();
    const bool index = T.Symbol == syINDEX;
    ctx.RestoreState();
    if (index)
        ParseXmlIndex();
    else
        ParseCreateXmlSchemaCollection();
}

void TMSSQLParser::ParseCreateFullText(TDbObj*)
{
    // The position is saved for the fallback at the end. The index and catalog readers start on
    // the word after FULLTEXT, so on those two paths nothing is restored.
    TParseContext ctx(this);
    NextToken();
    if (T.Symbol == syINDEX) {
        ParseFullTextIndex();
        return;
    }
    if (IsWord("CATALOG")) {
        ParseFullTextCatalog();
        return;
    }
    // Names the unmodelled form in the summary: for CREATE FULLTEXT STOPLIST s with STOPLIST read
    // as an identifier, the kind is "CREATE FULLTEXT STOPLIST". The text is copied before the
    // restore changes the current token.
    const std::string what = T.Symbol == syIdent ? TokenText() : std::string();
    ctx.RestoreState();
    ReadOverStatement(what.empty() ? "CREATE FULLTEXT" : "CREATE FULLTEXT " + what, skGeneric);
}

void TMSSQLParser::ParseCreateCode(TDbObj*)
{
    // PROC, PROCEDURE and FUNCTION share the default branch, and the symbol tells the reader
    // whether it is a function. CreateOrAlter was set by ParseCreate just before the dispatch.
    switch (T.Symbol) {
    case syVIEW:
        ParseCreateView(nullptr, CreateOrAlter);
        return;
    case syTRIGGER:
        ParseTrigger(nullptr, CreateOrAlter);
        return;
    default:
        ParseProcedure(nullptr, T.Symbol == syFUNCTION, CreateOrAlter);
        return;
    }
}

void TMSSQLParser::ParseCreateDatabase(TDbObj*)
{
    NextToken();  // DATABASE
    // The name may be written as a string literal or as an identifier. It is not consumed here;
    // SkipOver below passes it along with the rest of the statement.
    if (T.Symbol == syString) {
        StmtObjName = T.StringValue;
    } else if (IsNameToken()) {
        StmtObjName = TokenText();
    }
    ConnectionOptions.DatabaseName = StmtObjName;
    StmtKind = stkCreateDatabase;
    StmtObjType = dboDatabase;
    StmtOperation = sopCreate;
    NoteReadOver("CREATE DATABASE", StatementLine, StatementColumn);
    // False because DATABASE, the leading part, is already consumed. The current token may
    // therefore end the statement at once if it is a ";" or a verb.
    SkipOver(skGeneric, false);
}

void TMSSQLParser::ParseAlterTableStatement(TDbObj*)
{
    ParseAlterTable();
    // A clause the table reader does not know (SET (SYSTEM_VERSIONING = ...),
    // REBUILD, SWITCH, ...) is read over with the rest of its statement.
    if (FullParse && !AtStatementEnd()) {
        // The kind carries the first unread token, and the position is that of the clause rather
        // than of ALTER, so the summary separates the clauses that were passed over.
        NoteReadOver("ALTER TABLE " + (T.Symbol == syIdent ? TokenText() : SymbolName(T.Symbol)), CurrentLine(),
                     CurrentColumn());
        // skAlter is needed for a clause that begins with SET: AtStatementEnd does not treat that
        // SET as an end, and this mode takes the first SET as part of the ALTER, so the two agree.
        SkipOver(skAlter, false);
    }
}

void TMSSQLParser::ParseAlterCode(TDbObj*)
{
    // The same readers serve CREATE and ALTER. The final true tells them that the object may
    // already exist, as with CREATE OR ALTER.
    switch (T.Symbol) {
    case syVIEW:
        ParseCreateView(nullptr, true);
        break;
    case syTRIGGER:
        ParseTrigger(nullptr, true);
        break;
    default:
        ParseProcedure(nullptr, T.Symbol == syFUNCTION, true);
        break;
    }
    if (!FullParse) StmtOperation = sopAlter;  // the executor runs it as written
}

// ---------------------------------------------------------------------------
// Readers of the statement entries

void TMSSQLParser::ParseDrop(TDbObj*)
{
    NextToken();  // DROP
    TDbObject kind = dboUnknown;
    bool isIndex = false;
    // Kept for the summary, since the next step consumes the word. It is used for kinds that the
    // model does not hold.
    const std::string what = LeadingWord();
    switch (T.Symbol) {
    case syRULE: kind = dboRule; break;
    case syDEFAULT: kind = dboDefault; break;
    case syTABLE: kind = dboTable; break;
    case syDATABASE: kind = dboDatabase; break;
    case syVIEW: kind = dboView; break;
    // Procedures and functions are dropped under one kind, so the model is searched for both in
    // the same way.
    case syPROCEDURE:
    case syFUNCTION: kind = dboProcedure; break;
    case syTRIGGER: kind = dboTrigger; break;
    case syINDEX:
        kind = dboIndex;
        isIndex = true;
        break;
    case sySCHEMA: kind = dboSchema; break;
    case syUSER: kind = dboUser; break;
    default:
        // TYPE, SEQUENCE and ROLE are compared by text, as they come without a symbol in the
        // switch above. Any other word leaves dboUnknown, which is reported as read over at the
        // end.
        if (IsWord("TYPE")) kind = dboDomain;
        else if (IsWord("SEQUENCE")) kind = dboGenerator;
        else if (IsWord("ROLE")) kind = dboRole;
        break;
    }
    NextToken();
    const bool ifExists = ReadIfExists();  // DROP ... IF EXISTS
    // DROP takes a comma-separated list, and each name is applied before the next one overwrites
    // NamePart and SubNamePart. The Stmt fields end up describing the last name.
    while (IsNameToken()) {
        // ReadObjectName moves past the name, so its position is saved first for anything that
        // ApplyDrop reports about it.
        const int nameLine = CurrentLine(), nameColumn = CurrentColumn();
        ReadObjectName(isIndex ? 6 : 0, true);
        StmtObjName = isIndex ? NamePart + "." + SubNamePart : NamePart;
        // Brings both index forms to the same result. For DROP INDEX ix ON t the index name is
        // saved, t is read into NamePart and ix is put back into SubNamePart, giving "t.ix" just
        // as DROP INDEX t.ix does.
        if (isIndex && T.Symbol == syON) {  // DROP INDEX ix ON table
            NextToken();
            const std::string ix = SubNamePart.empty() ? NamePart : SubNamePart;
            ReadObjectName(0, true);
            SubNamePart = ix;
            StmtObjName = NamePart + "." + ix;
        }
        // Must come after the ON clause is read, because NamePart holds the table of an index only
        // from then on.
        if (FullParse) ApplyDrop(kind, ifExists, nameLine, nameColumn);
        if (isIndex && T.Symbol == syWITH) {  // WITH (ONLINE = ON)
            NextToken();
            SkipParenGroup();
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    StmtObjType = kind;
    StmtOperation = sopDrop;
    // Stops at the next ";" rather than at the end of the batch, so further statements after a
    // terminated DROP are still dispatched one by one.
    if (!FullParse) {
        SkipStatement();
        return;
    }
    // DROP of a kind the model does not hold (LOGIN, SYNONYM, ...) changes nothing
    if (kind == dboUnknown || kind == dboDatabase)
        NoteReadOver(what.empty() ? "DROP" : "DROP " + what, StatementLine, StatementColumn);
    // Passes whatever follows the names. With false as the second argument, a verb that stands
    // here directly is left for the next statement.
    SkipOver(skGeneric, false);
}

void TMSSQLParser::ParseExec(TDbObj* Owner)
{
    if (!FullParse) {
        SkipBatch();
        return;
    }
    // Saved on EXEC so that a form that is not understood below can be read over from its leading
    // word.
    TParseContext ctx(this);
    NextToken();  // EXEC
    // The "=" is what tells a variable receiving the return status from one that holds the
    // procedure name. In EXEC @rc = p both tokens are passed and p is read next; in EXEC @p the
    // parser returns to @p.
    if (T.Symbol == syIdent && T.QuoteChar == 0 && !TokenText().empty() && TokenText()[0] == '@') {
        // EXEC @status = procedure ...
        TParseContext at(this);
        NextToken();
        if (T.Symbol == syEqual)
            NextToken();
        else
            at.RestoreState();
    }
    if (IsNameToken()) {
        ReadObjectName(0, false);
        ParseProcedureCall(NamePart, Owner);
        return;
    }
    if (T.Symbol == syLParen) {  // EXEC ('literal')
        NextToken();
        if (T.Symbol == syString) {
            // Text and offset are copied before NextToken replaces the current token, as they are
            // needed after the closing parenthesis has been seen.
            const std::string text = T.StringValue;
            // Position of the first character inside the literal: a literal at 100 has its text at
            // 101, or at 102 when an N stands before the quote. The nested script can use it to
            // relate its positions to this source.
            const int offset = T.TokenStart + (T.NationalString ? 2 : 1);
            NextToken();
            // Only a single literal directly followed by ")" is read as a script. A concatenation
            // such as ('a' + @b) is not known in full here and falls through to the read-over
            // below, as does a text that ReadNestedScript declines.
            if (T.Symbol == syRParen && ReadNestedScript(text, offset)) {
                NextToken();
                return;
            }
        }
    }
    // Tokens may have been consumed while probing the forms above; the read-over has to begin at
    // EXEC again.
    ctx.RestoreState();
    ReadOverStatement("EXEC", skGeneric);
}

void TMSSQLParser::ParseProcedureCall(const std::string& Name, TDbObj* Owner)
{
    // The parser stands after the procedure name. ParseRename takes the arguments it needs, and
    // SkipOver passes the rest up to the next statement.
    if (SameText(Name, "SP_RENAME")) {
        ParseRename();
        SkipOver(skGeneric, false);
        return;
    }
    static const char* const known[] = {"SP_EXECUTESQL",          "SP_ADDEXTENDEDPROPERTY", "SP_UPDATEEXTENDEDPROPERTY",
                                        "SP_DROPEXTENDEDPROPERTY", "SP_ADDTYPE",             "SP_BINDRULE",
                                        "SP_UNBINDRULE",           "SP_ADDROLEMEMBER",       "SP_DROPROLEMEMBER",
                                        "SP_ADDROLE",              "SP_GRANTDBACCESS",       "SP_ADDUSER",
                                        "SP_BINDEFAULT",          "SP_UNBINDEFAULT",        "SP_FULLTEXT_TABLE",
                                        "SP_FULLTEXT_COLUMN"};
    // These procedures change what the model holds, so their arguments are interpreted. A new one
    // needs its name here as well as its handling in ParseSystemProcedure.
    for (const char* k : known)
        if (SameText(Name, k)) {
            ParseSystemProcedure(Name, Owner);
            SkipOver(skGeneric, false);
            return;
        }
    // Calls to other procedures are counted as "EXEC", even when the script wrote the name without
    // EXEC in front.
    NoteReadOver("EXEC", StatementLine, StatementColumn);
    SkipOver(skGeneric, false);
}

void TMSSQLParser::ParseUse(TDbObj*)
{
    NextToken();
    ReadObjectName(0, true);
    // Nothing is read over or applied here; the statement is described in the Stmt fields as a
    // connect to the named database.
    StmtKind = stkConnect;
    StmtObjName = NamePart;
    StmtObjType = dboDatabase;
}

void TMSSQLParser::ParseSetStatement(TDbObj*)
{
    // SET @variable = ...: a data statement; SET option lists are read,
    // since some of them change how the rest of the script reads.
    TParseContext ctx(this);
    NextToken();
    // The quote test keeps a bracketed name that happens to begin with "@" from being taken for a
    // variable.
    const bool variable = T.Symbol == syIdent && T.QuoteChar == 0 && !TokenText().empty() && TokenText()[0] == '@';
    // Both paths below start on SET itself, so the lookahead is undone before the choice is acted
    // on.
    ctx.RestoreState();
    if (variable) {
        ReadOverStatement("SET", skGeneric);
        return;
    }
    ParseSet();
}

// A label is a complete statement in one token; whatever follows it goes through the dispatcher on
// its own.
void TMSSQLParser::ParseLabel(TDbObj*) { NextToken(); }

void TMSSQLParser::SkipPermission()
{
    NextToken();
    int depth = 0;
    // TO and FROM end the permission list at depth 0 only. In GRANT SELECT (a, b) ON t TO u the
    // column list raises depth to 1 and returns it to 0, and the loop stops at TO.
    while (!IsBatchEnd() && !(depth == 0 && (T.Symbol == sySemicolon || T.Symbol == syTO || T.Symbol == syFROM))) {
        if (T.Symbol == syLParen) ++depth;
        if (T.Symbol == syRParen && depth > 0) --depth;
        NextToken();
    }
    // Stopped by ";" or by the end of the batch: there is no list of principals to pass, and the
    // ";" is left in place.
    if (T.Symbol != syTO && T.Symbol != syFROM) return;
    NextToken();
    // Passes the principals one by one as long as commas follow. Double-quoted strings count as
    // names here, and "<" opens a placeholder, which has its own reader.
    for (;;) {
        if (T.Symbol == syIdent || T.Symbol == syPUBLIC || T.Symbol == syNULL ||
            (T.Symbol == syString && T.QuoteChar == '"'))
            NextToken();
        else if (T.Symbol == syLess)
            ReadPlaceholder();
        else
            break;
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (T.Symbol == syWITH) {  // WITH GRANT OPTION
        NextToken();
        if (T.Symbol == syGRANT) NextToken();
        if (T.Symbol == syOPTION) NextToken();
    }
    if (T.Symbol == syAS) {
        NextToken();
        if (IsNameToken()) NextToken();
    }
    if (T.Symbol == syCASCADE) NextToken();
}

// ---------------------------------------------------------------------------
// Flow statements: the statements inside are read as statements of their own.

void TMSSQLParser::ParseIf(TDbObj* Owner)
{
    if (!FullParse) {
        SkipBatch();
        return;
    }
    ParseIfStatement(Owner);  // the guard is evaluated against the model read so far
}

void TMSSQLParser::ParseWhile(TDbObj* Owner)
{
    if (!FullParse) {
        SkipBatch();
        return;
    }
    NextToken();  // WHILE
    // SkipCondition stops on the first token of the body, which is then read once as a single
    // statement, however often the loop would run.
    SkipCondition();
    ParseInnerStatement(Owner);
}

void TMSSQLParser::ParseInnerStatement(TDbObj* Owner)
{
    // Reads nothing when there is no body statement. END, ELSE and ";" are left for the enclosing
    // reader, which needs them to find its own end.
    if (IsBatchEnd() || T.Symbol == syEND || T.Symbol == syELSE || T.Symbol == sySemicolon) return;
    // The nested dispatch overwrites these two members: RunEntry sets ReadOverKind, and a
    // statement without an Owner sets StatementStart. The enclosing statement needs its own values
    // when it continues.
    const std::string saveKind = ReadOverKind;
    const int saveStart = StatementStart;
    ParseStatement(Owner);
    StatementStart = saveStart;
    ReadOverKind = saveKind;
}

void TMSSQLParser::ParseBlock(TDbObj* Owner)
{
    if (!FullParse) {
        SkipBatch();
        return;
    }
    TParseContext ctx(this);
    NextToken();  // BEGIN
    // BEGIN TRANSACTION, BEGIN DIALOG and BEGIN CONVERSATION TIMER have no matching END. Taken for
    // a block, they would swallow the following statements until some other END.
    if (T.Symbol == syTRANSACTION || T.Symbol == syDISTRIBUTED || IsWord("DIALOG") || IsWord("CONVERSATION")) {
        const char* kind = T.Symbol == syTRANSACTION || T.Symbol == syDISTRIBUTED ? "BEGIN TRANSACTION"
                           : IsWord("DIALOG")                                 ? "BEGIN DIALOG"
                                                                              : "BEGIN CONVERSATION TIMER";
        // The kind is worked out before this restore, because it depends on the word after BEGIN.
        ctx.RestoreState();
        ReadOverStatement(kind, skGeneric);
        return;
    }
    // Remembers TRY or CATCH for the end: after BEGIN TRY the block closes with END TRY, and the
    // second word must be consumed too or it would be dispatched as a statement.
    std::string closing;
    if (IsWord("TRY") || IsWord("CATCH")) {
        closing = TokenText();
        NextToken();
    }
    while (!IsBatchEnd() && T.Symbol != syEND) {
        const int start = T.TokenStart;
        while (T.Symbol == sySemicolon) NextToken();
        if (IsBatchEnd() || T.Symbol == syEND) break;
        ParseInnerStatement(Owner);
        // Covers tokens on which ParseInnerStatement returns without moving, such as a stray ELSE.
        // If semicolons were skipped first, the position has changed and the step is made in the
        // next round instead.
        if (T.TokenStart == start && !IsBatchEnd() && T.Symbol != syEND) NextToken();  // never stand still
    }
    // The loop also stops at the end of the batch, so reaching this branch means that the block
    // was not closed there.
    if (T.Symbol != syEND) {
        Error("Must be: END");
        return;
    }
    NextToken();  // END
    if (!closing.empty() && IsWord(closing)) NextToken();
}

void TMSSQLParser::ParseWithStatement(TDbObj*)
{
    // WITH name [(columns)] AS (query) {, ...} and the statement that uses them.
    const int line = StatementLine, column = StatementColumn;
    if (!FullParse) {
        SkipBatch();
        return;
    }
    NextToken();  // WITH
    // The namespace list can stand alone or be followed by a comma and ordinary table expressions;
    // in both cases the loop below goes on with what is next.
    if (IsWord("XMLNAMESPACES")) {
        NextToken();
        SkipParenGroup();
        if (T.Symbol == syComma) NextToken();
    }
    // Each round passes one name, its optional column list and its query in parentheses, so verbs
    // inside the queries are not seen by the test for the main statement.
    while (IsNameToken()) {
        NextToken();
        SkipParenGroup();  // column list
        if (T.Symbol != syAS) break;
        NextToken();
        SkipParenGroup();
        if (T.Symbol != syComma) break;
        NextToken();
    }
    // The mode must fit the verb that follows. In WITH c AS (SELECT 1 AS a) INSERT t SELECT a FROM
    // c, skInsert keeps the last SELECT inside the INSERT; skGeneric would count it as a second
    // statement.
    std::string kind = "SELECT";
    TSkipMode mode = skGeneric;
    if (T.Symbol == syINSERT) {
        kind = "INSERT";
        mode = skInsert;
    } else if (T.Symbol == syUPDATE) {
        kind = "UPDATE";
        mode = skUpdate;
    } else if (T.Symbol == syDELETE) {
        kind = "DELETE";
    } else if (IsWord("MERGE")) {
        kind = "MERGE";
        mode = skToSemicolon;
    } else if (T.Symbol != sySELECT) {
        Error("Must be: SELECT / INSERT / UPDATE / DELETE / MERGE");
        return;
    }
    // The statement is counted under its main verb but at the position of WITH, saved at the top.
    NoteReadOver(kind, line, column);
    SkipOver(mode);
}

// ---------------------------------------------------------------------------
// Reading over

void TMSSQLParser::SkipStatement()
{
    while (!IsBatchEnd() && T.Symbol != sySemicolon) NextToken();
}

// Notes the first name for the report, if there is one, and then leaves the whole rest of the
// batch unread.
void TMSSQLParser::SkipNamedStatement(TDbObject ObjType, TStatementOperation Operation)
{
    if (IsNameToken()) {
        ReadObjectName(0, true);
        StmtObjName = NamePart;
    }
    StmtObjType = ObjType;
    StmtOperation = Operation;
    SkipBatch();
}

void TMSSQLParser::ReadOverStatement(const std::string& Kind, TSkipMode Mode)
{
    if (!FullParse) {
        SkipBatch();
        return;
    }
    // Uses the start of the statement, not the current token, since some readers look ahead or
    // restore before they come here.
    NoteReadOver(Kind, StatementLine, StatementColumn);
    SkipOver(Mode);
}

void TMSSQLParser::NoteReadOver(const std::string& Kind, int Line, int Column)
{
    if (Discarding) return;  // a branch whose guard does not hold is not read at all
    TMSSQLParser* top = this;
    while (top->ParentParser) top = top->ParentParser;
    // Nested parsers write into the list of the outermost one, so a single summary covers the
    // script together with the scripts read from its EXEC literals.
    top->ReadOver.push_back({Kind, top == this ? ScriptName : top->ScriptName, Line, Column});
}

std::string TMSSQLParser::ReadOverSummary() const
{
    std::vector<std::pair<std::string, int>> counts;  // in order of first appearance
    for (const TReadOverEntry& e : ReadOver) {
        // A linear search is enough, because the list holds one element per kind and not one per
        // statement.
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == e.Kind; });
        if (it == counts.end())
            counts.emplace_back(e.Kind, 1);
        else
            ++it->second;
    }
    // Stable, so kinds with equal counts keep their order of appearance. The kinds EXEC, SELECT,
    // SELECT, PRINT give "2 SELECT, 1 EXEC, 1 PRINT", and an empty list gives an empty string.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string s;
    for (const auto& c : counts) {
        if (!s.empty()) s += ", ";
        s += std::to_string(c.second) + " " + c.first;
    }
    return s;
}

bool TMSSQLParser::AtStatementEnd() const
{
    if (IsBatchEnd() || T.Symbol == sySemicolon) return true;
    // StartsStatement takes both flags by reference, so it needs variables even though skGeneric
    // does not consult them.
    bool sourceSeen = true, setSeen = true;
    // A SET at this point is taken for a clause of the current statement. With syEOF as the
    // previous symbol, none of the exclusions by predecessor apply.
    return T.Symbol != sySET && StartsStatement(skGeneric, syEOF, sourceSeen, setSeen);
}

bool TMSSQLParser::NextIsOpenParen() const
{
    // Looks at the source text after the current token instead of reading a token, so the parser
    // does not move and the method can be const.
    std::size_t i = static_cast<std::size_t>(T.TokenStart + T.TokenLength);
    while (i < Source.size() && (Source[i] == ' ' || Source[i] == '\t' || Source[i] == '\r' || Source[i] == '\n')) ++i;
    return i < Source.size() && Source[i] == '(';
}

// Tells whether the current token begins another statement, given the mode and the token before
// it. SourceSeen and SetSeen belong to the scan of one statement and are changed here, so the
// caller keeps them between tokens and asks once per token.
bool TMSSQLParser::StartsStatement(TSkipMode Mode, std::uint8_t Prev, bool& SourceSeen, bool& SetSeen) const
{
    const std::uint8_t s = T.Symbol;
    // A statement never starts right after a list separator, a qualifier
    // dot, an assignment, or a word that takes a statement verb as its object.
    // ON takes one only in ON DELETE / ON UPDATE / ON INSERT (referential
    // actions, trigger and audit events); after an option value ON (SET
    // ALLOW_SNAPSHOT_ISOLATION ON, ... = ON) the next statement starts.
    if (Prev == syON && s != syDELETE && s != syUPDATE && s != syINSERT) Prev = syEOF;
    // For example, the SELECT in DECLARE c CURSOR FOR SELECT follows FOR and stays in the DECLARE,
    // and the INSERT of BULK INSERT follows BULK. After the line above, ON reaches this switch
    // only before DELETE, UPDATE or INSERT.
    switch (Prev) {
    case syComma:
    case syDot:
    case syEqual:
    case syWITH:
    case syFOR:
    case syON:
    case syBULK:
    case syAS:
    case syScope:
        return false;
    default:
        break;
    }
    switch (s) {
    case syCREATE:
    case syALTER:
    case syDECLARE:
    case syPRINT:
    case syGRANT:
    case syREVOKE:
    case syDENY:
    case syUSE:
    case syIF:
    case syWHILE:
    case syBEGIN:
    case syRETURN:
    case syRAISERROR:
    case syCOMMIT:
    case syROLLBACK:
    case sySAVE:
    case syOPEN:
    case syCLOSE:
    case syDEALLOCATE:
    case syGOTO:
    case syBREAK:
    case syCONTINUE:
    case syWAITFOR:
    case syTRUNCATE:
    // END and ELSE begin no statement of their own, but they close the block or branch around the
    // current one, so the read-over has to stop in front of them.
    case syEND:
    case syELSE:
    case syLabel:
    case syBACKUP:
    case syRESTORE:
    case syDBCC:
    case syCHECKPOINT:
    case syKILL:
    case syRECONFIGURE:
    case sySHUTDOWN:
    case sySETUSER:
    case syEND_CONVERSATION:
    case syREADTEXT:
    case syUPDATETEXT:
    case syWRITETEXT:
    case syDUMP:
        return Mode != skToSemicolon;
    case syDROP: {
        if (Mode == skToSemicolon) return false;
        if (Mode != skAlter) return true;
        // ALTER ... DROP FILE / MEMBER / (columns): only DROP of an object starts a statement
        TParseContext ctx(const_cast<TMSSQLParser*>(this));
        // The lookahead moves the parser although the method is const. The position is restored
        // before the return, so callers see no change.
        auto* self = const_cast<TMSSQLParser*>(this);
        self->NextToken();
        const std::uint8_t n = T.Symbol;
        // ALTER ROLE r DROP MEMBER u gives false, so the DROP stays in the ALTER, while a
        // following DROP TABLE t gives true and ends it.
        const bool object = n == syTABLE || n == syVIEW || n == syPROCEDURE || n == syFUNCTION ||
                            n == syTRIGGER || n == syINDEX || n == sySCHEMA || n == syRULE || n == syDEFAULT ||
                            n == syDATABASE || n == syUSER || self->IsWord("TYPE") || self->IsWord("SEQUENCE") ||
                            self->IsWord("SYNONYM") || self->IsWord("ROLE") || self->IsWord("LOGIN");
        ctx.RestoreState();
        return object;
    }
    case syFETCH:
        // OFFSET n ROWS FETCH NEXT m ROWS ONLY
        return Mode != skToSemicolon && !(Prev == syIdent && (SameText(LastWord, "ROWS") || SameText(LastWord, "ROW")));
    case sySELECT:
        if (Mode == skToSemicolon) return false;
        // A SELECT after a set operator continues the same query; ALL covers UNION ALL.
        if (Prev == syUNION || Prev == syALL || Prev == syEXCEPT || Prev == syINTERSECT) return false;
        // The first SELECT supplies the rows of the INSERT. In "INSERT t SELECT 1 SELECT 2" it
        // sets SourceSeen and is passed, and the second SELECT ends the statement.
        if (Mode == skInsert && !SourceSeen) {
            SourceSeen = true;
            return false;
        }
        return true;
    case syEXEC:
        if (Mode == skToSemicolon) return false;
        // INSERT t EXEC p takes its rows from a procedure, so the first EXEC is passed in the same
        // way and uses up the same flag.
        if (Mode == skInsert && !SourceSeen) {
            SourceSeen = true;
            return false;
        }
        return true;
    case syVALUES:
    case syDEFAULT:
        // VALUES, or DEFAULT VALUES, is the row source as well; a SELECT or EXEC after it then
        // starts the next statement.
        if (Mode == skInsert) SourceSeen = true;
        return false;
    case syINSERT:
    case syDELETE:
        return Mode != skToSemicolon;
    case syUPDATE:
        // UPDATE followed by "(" is the trigger function UPDATE(column), as in IF UPDATE(a), and
        // not a statement.
        return Mode != skToSemicolon && !NextIsOpenParen();
    case sySET:
        if (Mode == skToSemicolon) return false;
        // UPDATE ... SET and ALTER ... SET options: the first SET is the
        // statement's own, a second one starts the next statement
        if ((Mode == skUpdate || Mode == skAlter) && !SetSeen) {
            SetSeen = true;
            return false;
        }
        return true;
    default:
        return false;
    }
}

// Leaves the parser on the ";" or on the first token of the next statement, without consuming it.
// AtLeadingWord says that the current token is the statement's own verb; with false, that token is
// tested like the others.
void TMSSQLParser::SkipOver(TSkipMode Mode, bool AtLeadingWord)
{
    if (!FullParse) {
        SkipBatch();
        return;
    }
    int parens = 0, cases = 0;
    bool sourceSeen = false, setSeen = false;
    bool first = AtLeadingWord;  // the leading word belongs to the statement
    // syEOF stands for "no previous token", so the first test is not suppressed by a separator or
    // qualifier.
    std::uint8_t prev = syEOF;
    while (!IsBatchEnd()) {
        const std::uint8_t s = T.Symbol;
        // Tokens inside parentheses or CASE are not offered to StartsStatement, so a subquery
        // neither ends the statement nor uses up SourceSeen or SetSeen.
        if (!first && parens == 0 && cases == 0) {
            if (s == sySemicolon) break;
            if (StartsStatement(Mode, prev, sourceSeen, setSeen)) break;
        }
        first = false;
        // Tracking follows the test on purpose: the END that closes a CASE is still met at Cases 1
        // and is therefore not mistaken for the END of a block.
        TrackNesting(s, parens, cases);
        prev = s;
        // Kept for the test of FETCH in StartsStatement, which needs the text of the previous word
        // and not just its symbol.
        if (s == syIdent) LastWord = TokenText();
        NextToken();
    }
}

void TMSSQLParser::SkipCondition()
{
    // The condition of IF and WHILE ends where its statement starts: any
    // statement verb at depth 0.
    int parens = 0, cases = 0;
    // Updated with each token, as in SkipOver, so that a verb after a comma, "=" or similar is
    // judged by its predecessor.
    std::uint8_t prev = syEOF;
    while (!IsBatchEnd()) {
        const std::uint8_t s = T.Symbol;
        if (parens == 0 && cases == 0) {
            if (s == sySemicolon) return;
            bool sourceSeen = true, setSeen = true;
            // SELECT, EXEC, SET, WITH, MERGE and THROW are added because StartsStatement does not
            // report them in every case. In WHILE (SELECT COUNT(*) FROM t) > 0 SET @i = 1 the
            // SELECT is at depth 1 and is passed, and the scan stops at SET.
            if (StartsStatement(skGeneric, prev, sourceSeen, setSeen) || s == sySELECT || s == syEXEC || s == sySET ||
                s == syWITH || (s == syIdent && (IsWord("MERGE") || IsWord("THROW"))))
                return;
            // a name on its own after a complete condition: a procedure call is not allowed here,
            // so it belongs to the condition
        }
        // As in SkipOver, the depth changes after the test, so a CASE expression in the condition
        // is passed as a whole, including its END.
        TrackNesting(s, parens, cases);
        prev = s;
        if (s == syIdent) LastWord = TokenText();
        NextToken();
    }
}

}  // namespace qvr
