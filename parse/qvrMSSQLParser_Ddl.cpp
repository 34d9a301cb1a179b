// A script's own DDL applied in order: DROP, sp_rename, existence guards
// (IF [NOT] EXISTS / OBJECT_ID / COL_LENGTH ...), input errors for second
// definitions, and the check for references to objects the side never
// defines.
#include <algorithm>
#include <cctype>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"
#include "parse/qvrMSSQLParser_Helpers.h"

namespace qvr {

// ---------------------------------------------------------------------------
// Messages

void TMSSQLParser::InputError(const std::string& Message, int Line, int Column)
{
    // While a branch of an IF is read only to get past it, TDiscardScope sets Discarding, so
    // nothing found in that branch reaches the message list.
    if (Discarding) return;
    TMsgManager* list = MessageList();
    // Tested before the message is added below, so DoErrorMessage is called for the first error of
    // a list and later ones are only recorded. A caller that adds first would lose that first
    // call.
    if (!list->HasErrors())
        DoErrorMessage(Message + "\r\nScript: " + ScriptName + " Line:" + std::to_string(Line) +
                       " Pos:" + std::to_string(Column) + "\r\n");
    // AddSourceMessage takes the column before the line, the reverse of this method's own
    // parameters.
    list->AddSourceMessage(Message, ScriptName, Column, Line, mtError);
}

void TMSSQLParser::InputWarning(const std::string& Message, int Line, int Column)
{
    // A warning goes to the list alone; unlike an error it does not go through DoErrorMessage.
    if (Discarding) return;
    MessageList()->AddSourceMessage(Message, ScriptName, Column, Line, mtWarning);
}

namespace {

// The object key of Schema.Name (parts encoded so that a dot inside a name
// stays inside its part).
std::string Qualified(const std::string& Schema, const std::string& Name) { return QualifyName(Schema, Name); }

// Splits a name written inside a string ("dbo.[Order Details].Id") into its
// parts; brackets and double quotes enclose a part.
std::vector<std::string> SplitNameText(const std::string& Text)
{
    // Starts with one empty part, so the result always has at least one element and callers may
    // use back() without a test. An empty text gives one empty part.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '[' || c == '"') {
            const char close = c == '[' ? ']' : '"';
            // The inner loop shares i with the outer one: it starts after the opening character
            // and stops on the closing one, which the outer ++i then steps over. With no closing
            // character the rest of the text belongs to the part.
            for (++i; i < Text.size(); ++i) {
                if (Text[i] == close) {
                    // A doubled closing character stands for one of itself: [a]]b] gives the part
                    // a]b.
                    if (i + 1 < Text.size() && Text[i + 1] == close) {
                        parts.back() += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                parts.back() += Text[i];
            }
        } else if (c == '.') {
            // A dot outside brackets opens a new part even when nothing follows or precedes it, so
            // db..T gives three parts with an empty one in the middle.
            parts.emplace_back();
        } else if (c != ' ' && c != '\t') {
            // Blanks and tabs outside brackets are dropped, so "dbo . T" gives dbo and T; inside
            // brackets or quotes they are kept as part of the name.
            parts.back() += c;
        }
    }
    return parts;
}

// One leading # is enough, so both local (#t) and global (##t) temporary names match.
bool IsTemp(const std::string& Name) { return !Name.empty() && Name[0] == '#'; }

}  // namespace

// ---------------------------------------------------------------------------
// DROP

void TMSSQLParser::ApplyDrop(TDbObject Kind, bool IfExists, int Line, int Column)
{
    // Without a model, or when the script is not parsed in full, there is nothing to remove from,
    // and no warning is due either.
    if (!Objs || !FullParse) return;
    const std::string schema = SchemaPart.empty() ? "DBO" : SchemaPart;
    std::string label = Qualified(SchemaPart, NamePart);
    TDbObj* target = nullptr;
    // Kinds whose objects may be keyed with or without a schema are looked up twice: first under
    // the qualified key, then under the bare name.
    auto find = [&](const TObjList& List) -> TDbObj* {
        if (TDbObj* o = List.Find(Qualified(SchemaPart, NamePart))) return o;
        return List.Find(KeyPart(NamePart));
    };
    switch (Kind) {
    case dboTable:
        // Temporary tables and tables named with a database are outside the model. They return
        // before the lookup, so no warning about an undefined object follows.
        if (IsTemp(NamePart) || !DatabasePart.empty()) return;
        target = Objs->FindTable(Qualified(SchemaPart, NamePart));
        break;
    case dboView: target = Objs->FindView(Qualified(SchemaPart, NamePart)); break;
    case dboProcedure:
    // Procedures and functions are looked up the same way, so DROP PROCEDURE and DROP FUNCTION end
    // at one place.
    case dboFunction: target = Objs->FindProcedure(Qualified(SchemaPart, NamePart)); break;
    case dboTrigger: target = Objs->FindTrigger(Qualified(SchemaPart, NamePart)); break;
    case dboIndex:
        if (IsTemp(NamePart)) return;
        // For an index, SchemaPart and NamePart name its table and SubNamePart the index itself.
        // The label is also the lookup key here, and the same key is used for the filtered-out
        // indexes further down.
        label = SubKey(Qualified(SchemaPart, NamePart), SubNamePart);
        target = Objs->FindIndex(label);
        break;
    case dboDomain: target = find(Objs->DmnList); break;
    case dboGenerator: target = find(Objs->GnrList); break;
    case dboRule: target = find(Objs->RulList); break;
    case dboDefault: target = find(Objs->DefList); break;
    case dboSchema:
        // Schemas, roles and users belong to no schema, so the message shows the bare name and not
        // a qualified one.
        label = NamePart;
        target = Objs->FindSchema(KeyPart(NamePart));
        break;
    case dboRole:
    case dboUser:
        label = NamePart;
        target = Kind == dboRole ? Objs->FindRole(NamePart) : Objs->FindUser(NamePart);
        break;
    default:
        // Other kinds leave the model as it is and give no warning.
        return;
    }
    (void)schema;
    // One the name filter keeps aside goes as well.
    if (!target && Kind == dboIndex && Objs->RemoveFilteredOut(label)) return;
    if (!target) {
        // IF EXISTS makes a missing object a normal case, so it passes in silence; without it the
        // script gets a warning, not an error, and reading goes on.
        if (!IfExists)
            InputWarning("DROP of an object the script does not define: " + label, Line, Column);
        return;
    }
    Objs->RemoveObject(target);
}

// ---------------------------------------------------------------------------
// sp_rename

void TMSSQLParser::ParseRename()
{
    // Messages raised after the arguments are read still have to point at the start of the
    // statement.
    const int line = StatementLine, column = StatementColumn;
    // up to three arguments, by position or as @objname / @newname / @objtype
    std::string args[3];
    // Tells a literal argument from one that is only text: args may be filled while given stays
    // false, and the rename is applied only when the first two are given.
    bool given[3] = {false, false, false};
    int pos = 0;
    while (!IsBatchEnd() && T.Symbol != sySemicolon) {
        int slot = pos;
        if (T.Symbol == syIdent && TokenText()[0] == '@') {
            const std::string p = UpperCase(TokenText());
            // A parameter name outside the three known ones gets slot 3, which has no place in
            // args: its value is read over and not stored.
            slot = p == "@OBJNAME" ? 0 : p == "@NEWNAME" ? 1 : p == "@OBJTYPE" ? 2 : 3;
            NextToken();
            if (T.Symbol == syEqual) NextToken();
        }
        if (T.Symbol == syString || T.Symbol == syIdent) {
            if (slot < 3) {
                args[slot] = T.Symbol == syString ? T.StringValue : TokenText();
                // Only a string or a quoted name counts as a known value. In @objname = @x the
                // text @x is stored in args[0] but given[0] stays false, so no rename is tried
                // with the name of a variable.
                given[slot] = T.Symbol == syString || T.QuoteChar != 0;
            }
            NextToken();
        } else {
            // Reached, for example, by a variable passed by position: @x is taken for a parameter
            // name, the token after it is a comma, and the reading stops there with the slot not
            // given.
            break;
        }
        ++pos;
        if (T.Symbol != syComma) break;
        NextToken();
    }
    // The statement's name and operation are set before the test below, so they are there even
    // when the rename itself is not applied.
    StmtObjName = args[0];
    StmtOperation = sopAlter;
    if (!Objs || !FullParse || !given[0] || !given[1]) return;
    std::vector<std::string> parts = SplitNameText(args[0]);
    // The parts are brought to the case in which the model stores names before they are used as
    // keys; without it the lookups below could miss objects that are there.
    for (auto& p : parts) p = StoredCase(p);
    std::string newName = args[1];
    {
        // the new name is one part; brackets around it belong to the name only when balanced
        std::vector<std::string> np = SplitNameText(newName);
        newName = np.back();
    }
    const std::string type = UpperCase(args[2]);
    const std::string full = args[0];
    // The argument n leaves out the last part, which names the column or index. For dbo.T.C it is
    // 2, so T is the table and dbo its schema; for T.C it is 1 and the schema falls back to DBO.
    // Parts before the schema are not looked at.
    auto tableOf = [&](std::size_t n) -> TTblData* {
        // parts[0 .. n) name the table: [db.]schema.table or table
        if (n == 0) return nullptr;
        const std::string tname = parts[n - 1];
        const std::string sname = n >= 2 ? parts[n - 2] : "DBO";
        // The fallback "DBO" is a literal that has not been through StoredCase yet, unlike the
        // parts, so the schema is converted here.
        TTblData* t = Objs->FindTable(Qualified(StoredCase(sname), tname));
        return t;
    };
    bool done = false;
    if (type == "COLUMN") {
        // A column name alone does not tell its table, so done stays false and the warning at the
        // end is given.
        if (parts.size() >= 2) {
            TTblData* t = tableOf(parts.size() - 1);
            if (t && Objs->RenameColumn(t, parts.back(), newName)) done = true;
            else if (t && t->FindField(newName))
                InputError("sp_rename: the table already has a column " + newName, line, column);
        }
    } else if (type == "INDEX" || type == "STATISTICS") {
        if (parts.size() >= 2) {
            TTblData* t = tableOf(parts.size() - 1);
            // When the table is not found, the key is built from the text itself, so an index
            // whose owner is not in the table list can still match: dbo.V.IX asks for index IX
            // under dbo and V.
            std::string tkey = t ? Qualified(t->Schema, t->Name)
                                 : Qualified(parts.size() >= 3 ? parts[parts.size() - 3] : "DBO",
                                             parts[parts.size() - 2]);
            TIdxData* ix = Objs->FindIndex(SubKey(tkey, parts.back()));
            if (ix) {
                // An index found by its key takes priority over a constraint of the same name.
                done = Objs->RenameObject(ix, newName);
            } else if (TCtrData* c = Objs->FindConstraint(Qualified(t ? t->Schema.str() : "DBO", parts.back()))) {
                done = Objs->RenameObject(c, newName);  // a key's index renames the key
            } else if (type == "STATISTICS") {
                // Statistics that are neither an index nor a key of the model are left without a
                // warning.
                return;
            }
        }
    } else if (type.empty() || type == "OBJECT") {
        const std::string name = parts.back();
        const std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : "DBO";
        const std::string key = Qualified(schema, name);
        // The lists are tried in a fixed order and the first hit is renamed. The kind is not given
        // by sp_rename for OBJECT or an empty type, so the name has to find it.
        TDbObj* o = Objs->FindTable(key);
        if (!o) o = Objs->FindView(key);
        if (!o) o = Objs->FindProcedure(key);
        if (!o) o = Objs->FindTrigger(key);
        if (!o) o = Objs->FindConstraint(key);
        if (!o) o = Objs->FindGenerator(key);
        // Temporary objects are not expected in the model, so a miss is no reason for a warning.
        if (!o && IsTemp(name)) return;
        if (o) {
            done = Objs->RenameObject(o, newName);
            // The object was found, so a refused rename is put down to the new name being taken
            // and reported as an error.
            if (!done)
                InputError("sp_rename: an object named " + newName + " already exists", line, column);
            // Leaves before the common warning below, which would claim that an object just found
            // is not defined.
            return;
        }
    } else if (type == "USERDATATYPE") {
        const std::string name = parts.back();
        TDbObj* o = Objs->FindDomain(Qualified(parts.size() >= 2 ? parts[parts.size() - 2] : "DBO", name));
        // A user type may be keyed by its bare name, so that key is tried after the qualified one,
        // as in ApplyDrop.
        if (!o) o = Objs->FindDomain(KeyPart(name));
        if (o) done = Objs->RenameObject(o, newName);
    } else {
        return;  // DATABASE and other kinds are not part of the model
    }
    if (!done) InputWarning("sp_rename of an object the script does not define: " + full, line, column);
}

// ---------------------------------------------------------------------------
// Existence guards

namespace {

// What a guard asks about.
struct TProbe {
    // Holds the bare catalog name without its owner: sys.objects is kept as OBJECTS. Views of
    // INFORMATION_SCHEMA get the prefix IS., as in IS.TABLES, so they do not mix with the sys
    // views of the same name.
    std::string Catalog;     // SYS.OBJECTS, SYSOBJECTS, INFORMATION_SCHEMA.TABLES, ...
    // Name and Schema are those of the object asked about, Table and TableSchema those of the
    // table it belongs to, and Type holds the catalog's letters. An empty field means the guard
    // did not restrict it.
    std::string Name, Schema, Table, TableSchema, Column, Type;
    // Set when a term was read to its end but its effect on the answer is not known. Reading goes
    // on to the closing parenthesis and Exists then answers -1.
    bool Unknown = false;    // a condition the reader cannot tell
};

}  // namespace

namespace {

// Reads the guard forms with the parser's tokens; every reader returns 1, 0
// or -1 (cannot be told) and stops at the first token after what it read.
class TGuardReader {
public:
    // Works on the parser's own token stream, so reading a guard moves the parser; EvaluateGuard
    // puts it back afterwards.
    explicit TGuardReader(TMSSQLParser& AP) : P(AP) {}

    // The reader goes down from OR through AND and NOT to a single test, which gives the SQL
    // precedence. A reader that gives up may stop in the middle of a term; the next token is then
    // usually no operator, the loops end and -1 goes up.
    int Condition()
    {
        int r = Conjunction();
        while (P.Symbol() == syOR) {
            P.NextToken();
            const int b = Conjunction();
            // One true side settles an OR even when the other cannot be told: 1 and -1 give 1,
            // while 0 and -1 give -1.
            r = (r == 1 || b == 1) ? 1 : (r == -1 || b == -1) ? -1 : 0;
        }
        return r;
    }

private:
    TMSSQLParser& P;
    // Nesting of parentheses and NOTs: past the limit a guard cannot be
    // told (and the statement reader reports the depth itself).
    int Depth = 0;
    // Each open parenthesis and each NOT is one more level of recursion, so the limit bounds the
    // stack a long chain of them can use.
    static constexpr int kMaxDepth = 200;
    // Counts one level for as long as it lives, so that every return path, early ones included,
    // gives the level back.
    struct TNest {
        int& D;
        explicit TNest(int& AD) : D(++AD) {}
        ~TNest() { --D; }
    };

    int Conjunction()
    {
        int r = Negation();
        while (P.Symbol() == syAND) {
            P.NextToken();
            const int b = Negation();
            // One false side settles an AND even when the other cannot be told: 0 and -1 give 0,
            // while 1 and -1 give -1.
            r = (r == 0 || b == 0) ? 0 : (r == -1 || b == -1) ? -1 : 1;
        }
        return r;
    }

    int Negation()
    {
        if (P.Symbol() == syNOT) {
            TNest nest(Depth);
            if (Depth > kMaxDepth) return -1;
            P.NextToken();
            const int r = Negation();
            // NOT turns 1 into 0 and 0 into 1 but leaves unknown as it is; a plain 1 - r would
            // turn -1 into 2.
            return r < 0 ? -1 : 1 - r;
        }
        return Primary();
    }

    // Gives an empty string for any token that is not an identifier, so comparing it with a
    // function name simply fails and nothing is consumed.
    std::string Word() const { return P.Symbol() == syIdent ? UpperCase(P.TokenText()) : std::string(); }

    // A string literal or a name; the text, or nullopt.
    bool Literal(std::string& Out)
    {
        // Only a string literal is taken. On any other token the result is false, Out is unchanged
        // and the token stays where it is.
        if (P.Symbol() == syString) {
            Out = P.StringValue();
            P.NextToken();
            return true;
        }
        return false;
    }

    // OBJECT_ID('name' [, 'type']) after the function name: fills Name/Schema/Type.
    bool ObjectIdArgs(std::string& Name, std::string& Schema, std::string& Type, bool& Outside)
    {
        // A false result leaves the reader inside the argument list; the callers turn it into -1
        // and do not read on.
        if (P.Symbol() != syLParen) return false;
        P.NextToken();
        std::string text;
        if (!Literal(text)) return false;
        if (P.Symbol() == syComma) {
            P.NextToken();
            if (!Literal(Type)) return false;
            Type = UpperCase(Trim(Type));
        }
        if (P.Symbol() != syRParen) return false;
        P.NextToken();
        std::vector<std::string> parts = SplitNameText(text);
        // A name with a database part or a temporary one lies beyond the model. The arguments are
        // still read in full and the caller decides what Outside means for it.
        Outside = parts.size() > 2 || IsTemp(parts.back());
        Name = P.StoredCase(parts.back());
        // A missing or empty schema part means DBO, so T and .T both look in DBO.
        Schema = parts.size() >= 2 && !parts[parts.size() - 2].empty() ? P.StoredCase(parts[parts.size() - 2])
                                                                         : std::string("DBO");
        // With case-sensitive identifiers the default schema is spelled in lower case, which has
        // to match the stored key exactly.
        if (P.CaseSensitiveIdentifiers && parts.size() < 2) Schema = "dbo";
        return true;
    }

    // IS [NOT] NULL after a value that is null (Null true) or not.
    int IsNull(bool Null)
    {
        // Anything but IS, or IS without NULL at its end, gives -1, for instance when the value is
        // used inside a larger expression.
        if (P.Symbol() != syIS) return -1;
        P.NextToken();
        bool negate = false;
        if (P.Symbol() == syNOT) {
            negate = true;
            P.NextToken();
        }
        if (P.Symbol() != syNULL) return -1;
        P.NextToken();
        // For a missing object Null is true: IS NULL gives true != false, so 1, and IS NOT NULL
        // gives true != true, so 0. For an existing one the two results swap.
        return (Null != negate) ? 1 : 0;
    }

    // Reads a comparison with an integer ("> 0", "= 1", ...); false when
    // something else follows.
    bool ReadComparison(std::uint8_t& Op, long long& N)
    {
        // The operator is kept as its token symbol, which Holds switches on. It is consumed only
        // when it is one of the six comparisons.
        Op = P.Symbol();
        if (Op != syEqual && Op != syNotEqual && Op != syGreater && Op != syLess && Op != syGreaterEqual &&
            Op != syLessEqual)
            return false;
        P.NextToken();
        if (P.Symbol() != syInteger) return false;
        N = std::atoll(P.StringValue().c_str());
        P.NextToken();
        return true;
    }

    static bool Holds(long long Value, std::uint8_t Op, long long N)
    {
        switch (Op) {
        case syEqual: return Value == N;
        case syNotEqual: return Value != N;
        case syGreater: return Value > N;
        case syLess: return Value < N;
        case syGreaterEqual: return Value >= N;
        // ReadComparison lets only six operators through, so what is left for the default is
        // syLessEqual.
        default: return Value <= N;
        }
    }

    // Compares a known number with "> 0", "= 0", "<> 0", "= 1" and the like.
    int CompareNumber(long long Value, bool Null)
    {
        // IS is handled first because it asks about null itself; the comparisons below need a
        // number on the right.
        if (P.Symbol() == syIS) return IsNull(Null);
        std::uint8_t op;
        long long n;
        if (!ReadComparison(op, n)) return -1;
        // A comparison with null is not met whatever the number: for a missing object both > 0 and
        // = 0 give 0.
        if (Null) return 0;
        return Holds(Value, op, n);
    }

    int Primary()
    {
        if (P.Symbol() == syLParen) {
            TNest nest(Depth);
            if (Depth > kMaxDepth) return -1;
            P.NextToken();
            // Entered with the opening parenthesis read and SELECT current. CountSubquery reads
            // the closing one and the comparison behind it, so it must not fall through to the
            // check for a parenthesis below.
            if (P.Symbol() == sySELECT) return CountSubquery();  // (SELECT COUNT(*) FROM catalog WHERE ...) = 0
            const int r = Condition();
            // What stands in the parentheses has to end here. If a reader stopped early, the token
            // is a different one and the answer is unknown whatever r was.
            if (P.Symbol() != syRParen) return -1;
            P.NextToken();
            return r;
        }
        if (P.Symbol() == syEXISTS) {
            P.NextToken();
            if (P.Symbol() != syLParen) return -1;
            P.NextToken();
            // Exists is entered after the opening parenthesis and reads the closing one itself
            // when it gets that far.
            return Exists();
        }
        const std::string w = Word();
        // A guard that starts with anything but a name, such as a number or a string, is not one
        // of the known forms.
        if (w.empty()) return -1;
        P.NextToken();
        if (w == "OBJECT_ID") {
            std::string name, schema, type;
            bool outside = false;
            if (!ObjectIdArgs(name, schema, type, outside) || outside) return -1;
            // The table argument is empty, so a constraint is matched by schema and name alone.
            const bool found = P.Objs && FindObject(name, schema, type, "");
            // A found object counts as the number 1 and a missing one as null. So > 0 and <> 0
            // hold for a found object and = 0 does not, while IS NULL holds for a missing one.
            return CompareNumber(found ? 1 : 0, !found);
        }
        if (w == "COL_LENGTH") {
            std::string table, schema, type, column;
            bool outside = false;
            if (P.Symbol() != syLParen) return -1;
            // COL_LENGTH('table', 'column')
            TParseContext ctx(&P);
            P.NextToken();
            std::string tableText;
            if (!Literal(tableText) || P.Symbol() != syComma) return -1;
            P.NextToken();
            if (!Literal(column) || P.Symbol() != syRParen) return -1;
            P.NextToken();
            std::vector<std::string> parts = SplitNameText(tableText);
            outside = parts.size() > 2 || IsTemp(parts.back());
            // Past this point there are at most two parts, which is why parts[0] below is the
            // schema whenever there are two.
            if (outside) return -1;
            table = P.StoredCase(parts.back());
            schema = parts.size() >= 2 ? P.StoredCase(parts[0]) : "DBO";
            const bool found = FindColumn(table, schema, P.StoredCase(column));
            return CompareNumber(found ? 1 : 0, !found);
        }
        if (w == "INDEXPROPERTY") {
            // INDEXPROPERTY(OBJECT_ID('t'), 'ix', 'IndexId')
            if (P.Symbol() != syLParen) return -1;
            P.NextToken();
            if (Word() != "OBJECT_ID") return -1;
            P.NextToken();
            std::string name, schema, type, index, property;
            bool outside = false;
            if (!ObjectIdArgs(name, schema, type, outside) || outside) return -1;
            if (P.Symbol() != syComma) return -1;
            P.NextToken();
            if (!Literal(index) || P.Symbol() != syComma) return -1;
            P.NextToken();
            if (!Literal(property) || P.Symbol() != syRParen) return -1;
            P.NextToken();
            // For a missing index the property is null: IS NULL gives 1, IS NOT NULL gives 0 and a
            // comparison with a number gives 0.
            if (!FindIndex(name, schema, P.StoredCase(index))) return CompareNumber(0, true);
            // an existing index: its property has a value; only IS [NOT] NULL is told
            return P.Symbol() == syIS ? IsNull(false) : -1;
        }
        if (w == "SCHEMA_ID" || w == "TYPE_ID" || w == "SCHEMA_NAME" || w == "DATABASE_PRINCIPAL_ID" ||
            w == "USER_ID") {
            if (P.Symbol() != syLParen) return -1;
            P.NextToken();
            std::string text;
            if (!Literal(text) || P.Symbol() != syRParen) return -1;
            P.NextToken();
            std::vector<std::string> parts = SplitNameText(text);
            bool found = false;
            if (w == "SCHEMA_ID") {
                const std::string s = P.StoredCase(parts.back());
                // These four schemas come with a database and need no CREATE SCHEMA in the script,
                // so they count as found without a look at the model.
                found = SameText(s, "DBO") || SameText(s, "SYS") || SameText(s, "GUEST") ||
                        SameText(s, "INFORMATION_SCHEMA") || (P.Objs && P.Objs->FindSchema(KeyPart(s)));
            } else if (w == "TYPE_ID") {
                // A server type matches only when written without a schema: TYPE_ID('int') is
                // found although no script defines it, while a name with a schema has to be a type
                // of the model.
                found = FindType(P.StoredCase(parts.back()),
                                 parts.size() >= 2 ? P.StoredCase(parts[0]) : std::string()) ||
                        (parts.size() == 1 && IsBuiltInType(parts.back()));
            } else if (w == "DATABASE_PRINCIPAL_ID" || w == "USER_ID") {
                found = P.Objs && (P.Objs->FindUser(P.StoredCase(parts.back())) ||
                                   P.Objs->FindRole(P.StoredCase(parts.back())));
                // A user or role missing from the model may still exist on the server, so its
                // absence is unknown and not false.
                if (!found) return -1;
            } else {
                return -1;
            }
            return CompareNumber(found ? 1 : 0, !found);
        }
        return -1;
    }

    static bool IsBuiltInType(const std::string& Name)
    {
        static const char* const builtIn[] = {"INT", "BIGINT", "SMALLINT", "TINYINT", "BIT", "DECIMAL", "NUMERIC",
                                              "MONEY", "SMALLMONEY", "FLOAT", "REAL", "DATE", "TIME", "DATETIME",
                                              "DATETIME2", "SMALLDATETIME", "DATETIMEOFFSET", "CHAR", "VARCHAR",
                                              "NCHAR", "NVARCHAR", "TEXT", "NTEXT", "BINARY", "VARBINARY", "IMAGE",
                                              "UNIQUEIDENTIFIER", "XML", "SQL_VARIANT", "SYSNAME", "TIMESTAMP",
                                              "ROWVERSION", "HIERARCHYID", "GEOMETRY", "GEOGRAPHY"};
        // Compared without regard to case even when the script's identifiers are case-sensitive.
        for (const char* t : builtIn)
            if (SameText(Name, t)) return true;
        return false;
    }

    // ---- model lookups ----

    bool SameName(const std::string& A, const std::string& B) const
    {
        // Names in the walks below have to be compared as the script compares identifiers; the
        // keyed lookups do not go through here.
        return P.CaseSensitiveIdentifiers ? A == B : SameText(A, B);
    }

    bool FindType(const std::string& Name, const std::string& Schema) const
    {
        if (!P.Objs) return false;
        // The schema given is tried first; the bare name and then DBO follow, because a type may
        // be stored under any of these keys.
        if (!Schema.empty() && P.Objs->FindDomain(Qualified(Schema, Name))) return true;
        if (P.Objs->FindDomain(KeyPart(Name))) return true;
        if (P.Objs->FindDomain(Qualified("DBO", Name))) return true;
        return false;
    }

    // The shape of a constraint name the server makes up ("__" and 8 or 16
    // hex digits at its end), in either case.
    static bool MayBeSystemName(std::string_view Name)
    {
        // Count is the number of hex digits wanted, and the two extra characters are the
        // underscores in front. In PK__Orders__3214EC07 the last 8 characters are hex digits after
        // "__", so it matches; PK_Orders does not.
        auto hexTail = [&](std::size_t Count) {
            if (Name.size() < Count + 2 || Name.substr(Name.size() - Count - 2, 2) != "__") return false;
            for (char c : Name.substr(Name.size() - Count))
                if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            return true;
        };
        return hexTail(8) || hexTail(16);
    }

    // An object of the model by name, schema and catalog type letters ("U", "V", "P", "FN", "TR", "PK", ...).
    bool FindObject(const std::string& Name, const std::string& Schema, const std::string& Type,
                    const std::string& Table) const
    {
        // Without a model nothing is found. Callers that must tell "missing" from "no model" have
        // to test P.Objs themselves.
        if (!P.Objs) return false;
        TObjs& o = *P.Objs;
        // Lets a list be searched when the guard named no type or one of the list's letters. An
        // empty Type therefore searches every list below, in their order, until one has the name.
        auto want = [&](std::initializer_list<const char*> Types) {
            if (Type.empty()) return true;
            for (const char* t : Types)
                if (Type == t) return true;
            return false;
        };
        // An empty schema gives no key to look up, so this part walks the lists and compares
        // names, and its cost grows with the size of the model.
        if (Schema.empty()) {
            // a name without schema in a catalog query matches every schema
            auto any = [&](const TObjList& L) {
                for (TDbObj* x : L)
                    if (SameName(x->Name, Name)) return true;
                return false;
            };
            if (want({"U"}) && any(o.TblList)) return true;
            if (want({"V"}) && any(o.ViwList)) return true;
            if (want({"P", "FN", "IF", "TF", "PC", "FS", "FT", "X"}) && any(o.PrcList)) return true;
            if (want({"TR", "TA"}) && any(o.TrgList)) return true;
            if (want({"SO"}) && any(o.GnrList)) return true;
            // The constraint letters share one list and the kind of the constraint itself is not
            // compared: asking for "C" also finds a primary key of that name.
            if (want({"PK", "UQ", "F", "C", "D"}))
                for (TDbObj* x : o.CtrList) {
                    auto* k = static_cast<TCtrData*>(x);
                    // The system name counts only for a constraint without a name of its own. A
                    // table, when the guard gave one, has to match as well.
                    if ((SameName(k->Name, Name) || (k->Name.empty() && SameName(k->SystemName, Name))) &&
                        (Table.empty() || SameName(k->TableName, Table)))
                        return true;
                }
            return false;
        }
        const std::string key = Qualified(Schema, Name);
        if (want({"U"}) && o.FindTable(key)) return true;
        if (want({"V"}) && o.FindView(key)) return true;
        if (want({"P", "FN", "IF", "TF", "PC", "FS", "FT", "X"}) && o.FindProcedure(key)) return true;
        if (want({"TR", "TA"}) && o.FindTrigger(key)) return true;
        if (want({"SO"}) && o.FindGenerator(key)) return true;
        if (want({"PK", "UQ", "F", "C", "D"})) {
            if (TCtrData* c = o.FindConstraint(key)) {
                // A constraint found on another table does not end the search; the system names
                // are still tried below.
                if (Table.empty() || SameName(c->TableName, Table)) return true;
            }
            // Only a name the server could have made up is kept as a system
            // name (IsSystemNamed); any other name needs no walk (a script
            // that guards each of its constraints would otherwise walk them
            // all per guard).
            if (!MayBeSystemName(Name)) return false;
            for (TDbObj* x : o.CtrList) {
                auto* c = static_cast<TCtrData*>(x);
                if (c->Name.empty() && SameName(c->SystemName, Name)) return true;
            }
        }
        return false;
    }

    bool FindColumn(const std::string& Table, const std::string& Schema, const std::string& Column) const
    {
        if (!P.Objs) return false;
        // Without a schema, every table of that name is asked, and one that has the column is
        // enough.
        if (Schema.empty()) {
            for (TDbObj* x : P.Objs->TblList)
                if (SameName(x->Name, Table) && static_cast<TTblData*>(x)->FindField(Column)) return true;
            return false;
        }
        const std::string key = Qualified(Schema, Table);
        // Once a table has the key its fields decide; a view is looked at only when no such table
        // exists.
        if (TTblData* t = P.Objs->FindTable(key)) return t->FindField(Column) != nullptr;
        if (TViwData* v = P.Objs->FindView(key)) return v->Columns.Find(Column) != nullptr;
        return false;
    }

    bool FindIndex(const std::string& Table, const std::string& Schema, const std::string& Index) const
    {
        if (!P.Objs) return false;
        if (Table.empty()) {
            // sys.indexes WHERE name = '...': an index of that name on any table
            for (TDbObj* x : P.Objs->IdxList)
                if (SameName(x->Name, Index)) return true;
            for (TDbObj* x : P.Objs->CtrList) {
                auto* k = static_cast<TCtrData*>(x);
                // Primary keys and unique constraints are listed in sys.indexes under their own
                // names, so they are searched too; other constraints have no index.
                if ((k->ConstraintType == ctPrimaryKey || k->ConstraintType == ctUnique) && SameName(k->Name, Index))
                    return true;
            }
            return false;
        }
        // An index guard that gives a table but no schema means the table in DBO.
        const std::string s = Schema.empty() ? "DBO" : Schema;
        if (P.Objs->FindIndex(SubKey(Qualified(s, Table), Index))) return true;
        // a primary key or unique constraint is an index to the catalog
        if (TCtrData* c = P.Objs->FindConstraint(Qualified(s, Index)))
            return (c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique) &&
                   SameName(c->TableName, Table);
        return false;
    }

    // (SELECT COUNT(*) FROM catalog WHERE ...) compared with a number: the
    // count is 0 when the lookup finds nothing and at least 1 otherwise, so
    // = 0, <> 0, > 0, >= 1, < 1 and <= 0 are told; other comparisons are not.
    int CountSubquery()
    {
        // The opening parenthesis has been read and SELECT is the current token.
        P.NextToken();  // SELECT
        if (Word() != "COUNT") return -1;
        P.NextToken();
        if (P.Symbol() != syLParen) return -1;
        P.NextToken();
        // COUNT(*), COUNT(1) and COUNT(column) are all taken as the number of rows.
        if (P.Symbol() == syStar || P.Symbol() == syInteger) {
            P.NextToken();
        } else if (ColumnRef().empty()) {
            return -1;
        }
        if (P.Symbol() != syRParen) return -1;
        P.NextToken();
        if (P.Symbol() != syFROM) return -1;
        // Exists skips whatever stands before FROM, and here FROM is already current, so its scan
        // ends at once and it can be shared by both forms.
        const int found = Exists();  // reads FROM ... WHERE ... and the closing ")"
        // Needed before found is used as a yes or no below, since -1 would otherwise count as
        // true.
        if (found < 0) return -1;
        std::uint8_t op;
        long long n;
        if (!ReadComparison(op, n)) return -1;
        // With nothing found the count is exactly 0, so every one of the six comparisons can be
        // told.
        if (!found) return Holds(0, op, n);
        // at least one row, how many is not known
        if ((op == syEqual && n <= 0) || (op == syLess && n <= 1) || (op == syLessEqual && n <= 0)) return 0;
        if ((op == syNotEqual && n <= 0) || (op == syGreater && n <= 0) || (op == syGreaterEqual && n <= 1))
            return 1;
        // What remains depends on the real count: = 1 or > 1 could go either way when all that is
        // known is that there is at least one row.
        return -1;
    }

    // ---- EXISTS (SELECT ... FROM catalog WHERE ...) ----

    // Reads "name" or "alias.name" of a column; the last part upper-cased.
    std::string ColumnRef()
    {
        std::string last;
        while (P.Symbol() == syIdent) {
            last = UpperCase(P.TokenText());
            P.NextToken();
            if (P.Symbol() != syDot) break;
            P.NextToken();
        }
        return last;
    }

    int Exists()
    {
        // from SELECT to FROM: anything (the select list is not looked at)
        int depth = 0;
        // Parentheses are counted so that a FROM inside the select list, as in a nested SELECT, is
        // not taken for the one that names the catalog.
        while (!P.IsBatchEnd()) {
            if (P.Symbol() == syLParen) ++depth;
            else if (P.Symbol() == syRParen) {
                // This parenthesis closes the EXISTS before any FROM was seen, so no catalog is
                // asked.
                if (depth == 0) return -1;
                --depth;
            } else if (P.Symbol() == syFROM && depth == 0) {
                break;
            }
            P.NextToken();
        }
        if (P.Symbol() != syFROM) return -1;
        P.NextToken();
        // the catalog: sys.x, dbo.sysobjects, INFORMATION_SCHEMA.X, [db.]...
        std::vector<std::string> parts;
        // SCHEMA has a token of its own and would end the name here, so it is accepted as a part
        // and put back as text.
        while (P.Symbol() == syIdent || P.Symbol() == sySCHEMA) {
            parts.push_back(UpperCase(P.Symbol() == syIdent ? P.TokenText() : std::string("SCHEMA")));
            P.NextToken();
            if (P.Symbol() != syDot) break;
            P.NextToken();
        }
        if (parts.empty()) return -1;
        // [db.]sys.objects: the script names its own database; tempdb holds only temporary objects
        if (parts.size() >= 3 && parts[parts.size() - 3] == "TEMPDB") return -1;
        const std::string table = parts.back();
        const std::string owner = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
        TProbe q;
        // The prefix keeps INFORMATION_SCHEMA.TABLES apart from sys.tables, which use different
        // column names and need different lookups. Other owners, sys and dbo alike, are dropped.
        q.Catalog = owner == "INFORMATION_SCHEMA" ? "IS." + table : table;
        // an alias, and no joins
        if (P.Symbol() == syAS) P.NextToken();
        if (P.Symbol() == syIdent && Word() != "WITH") P.NextToken();
        if (P.Symbol() == syWITH) {  // (NOLOCK)
            P.NextToken();
            if (P.Symbol() == syLParen) {
                while (!P.IsBatchEnd() && P.Symbol() != syRParen) P.NextToken();
                P.NextToken();
            }
        }
        if (P.Symbol() == syRParen) {
            // The closing parenthesis is read although the answer is unknown, so an AND or OR
            // after it can still settle the whole guard.
            P.NextToken();
            return -1;  // no WHERE: the catalog is never empty, but nothing tells which object
        }
        if (P.Symbol() != syWHERE) return -1;
        P.NextToken();
        // OR, a join or a nested query in the WHERE clause either fails here or leaves a token
        // that is not the closing parenthesis; both give -1.
        if (!Predicates(q)) return -1;
        if (P.Symbol() != syRParen) return -1;
        P.NextToken();
        // Tested after the closing parenthesis is read, so that an unknown EXISTS can still be
        // combined: unknown AND false gives 0.
        if (q.Unknown) return -1;
        return Lookup(q);
    }

    // Reads "col = value" terms joined by AND into Q; false on anything else.
    bool Predicates(TProbe& Q)
    {
        // The terms all narrow one probe, which fits AND only. An OR ends the loop with true, and
        // the caller then misses its parenthesis and gives up.
        for (;;) {
            if (P.Symbol() == syLParen) {
                P.NextToken();
                if (!Predicates(Q) || P.Symbol() != syRParen) return false;
                P.NextToken();
            } else if (!Predicate(Q)) {
                return false;
            }
            if (P.Symbol() != syAND) return true;
            P.NextToken();
        }
    }

    bool Predicate(TProbe& Q)
    {
        if (Word() == "OBJECTPROPERTY" || Word() == "OBJECTPROPERTYEX") {
            // OBJECTPROPERTY(id, N'IsUserTable') = 1
            P.NextToken();
            if (P.Symbol() != syLParen) return false;
            P.NextToken();
            // The id argument is read but not checked; the property is taken to be about the row
            // the query is on.
            ColumnRef();
            if (P.Symbol() != syComma) return false;
            P.NextToken();
            std::string prop;
            if (!Literal(prop) || P.Symbol() != syRParen) return false;
            P.NextToken();
            if (P.Symbol() != syEqual) return false;
            P.NextToken();
            if (P.Symbol() != syInteger) return false;
            // Compared as text; any number other than 1 makes the term unknown below.
            const bool one = P.StringValue() == "1";
            P.NextToken();
            prop = UpperCase(prop);
            std::string type = prop == "ISUSERTABLE" || prop == "ISTABLE" ? "U"
                               : prop == "ISVIEW"                         ? "V"
                               : prop == "ISPROCEDURE"                    ? "P"
                               : prop == "ISTRIGGER"                      ? "TR"
                               : prop == "ISSCALARFUNCTION"               ? "FN"
                               : prop == "ISTABLEFUNCTION"                ? "TF"
                               : prop == "ISINLINEFUNCTION"               ? "IF"
                               : prop == "ISPRIMARYKEY"                   ? "PK"
                               : prop == "ISFOREIGNKEY"                   ? "F"
                               : prop == "ISCHECKCNST"                    ? "C"
                               : prop == "ISDEFAULTCNST"                  ? "D"
                                                                          : "";
            // A kind set by an earlier term has to agree: xtype = 'V' together with IsUserTable =
            // 1 makes the probe unknown. A scalar function next to IF or TF is let through, as
            // FindObject looks for all of them in one list.
            if (type.empty() || !one) Q.Unknown = true;
            else if (Q.Type.empty()) Q.Type = type;
            else if (!(Q.Type == type || (type == "FN" && (Q.Type == "IF" || Q.Type == "TF")))) Q.Unknown = true;
            return true;
        }
        if (P.Symbol() != syIdent) return false;
        const std::string col = ColumnRef();
        if (P.Symbol() == syIN) {
            // type IN (N'U', N'V')
            P.NextToken();
            if (P.Symbol() != syLParen) return false;
            P.NextToken();
            std::vector<std::string> values;
            std::string v;
            // Ends at the first token that is not a string, so a list with variables or a nested
            // SELECT fails at the check for the closing parenthesis.
            while (Literal(v)) {
                values.push_back(UpperCase(Trim(v)));
                if (P.Symbol() != syComma) break;
                P.NextToken();
            }
            if (P.Symbol() != syRParen) return false;
            P.NextToken();
            if ((col == "TYPE" || col == "XTYPE") && !values.empty()) {
                // one of several kinds: the name decides
                bool functions = true;
                for (const auto& x : values) functions = functions && (x == "FN" || x == "IF" || x == "TF" || x == "FS" || x == "FT");
                // A list of function kinds becomes FN, which finds any of them. One value is kept
                // as it is, and a mixed list such as 'U', 'V' leaves the type empty, so an object
                // of any kind with the name matches.
                Q.Type = functions ? "FN" : values.size() == 1 ? values[0] : std::string();
                return true;
            }
            // IN on another column is read to its end so that parsing can go on, but its effect is
            // not known.
            Q.Unknown = true;
            return true;
        }
        if (P.Symbol() != syEqual) return false;
        P.NextToken();
        std::string value, schema, type;
        bool isObjectId = false, isSchemaId = false, outside = false;
        if (P.Symbol() == syString) {
            // The token was just tested to be a string, so the result needs no check.
            Literal(value);
        } else if (Word() == "OBJECT_ID") {
            P.NextToken();
            if (!ObjectIdArgs(value, schema, type, outside)) return false;
            if (outside) Q.Unknown = true;
            isObjectId = true;
        } else if (Word() == "SCHEMA_ID") {
            P.NextToken();
            if (P.Symbol() != syLParen) return false;
            P.NextToken();
            if (!Literal(value) || P.Symbol() != syRParen) return false;
            P.NextToken();
            isSchemaId = true;
        } else if (P.Symbol() == syInteger) {
            // is_user_defined = 1, is_ms_shipped = 0 and similar flags
            P.NextToken();
            // These flags do not narrow the lookup and are read over whatever their value; an
            // integer compared with any other column makes the answer unknown.
            if (col == "IS_USER_DEFINED" || col == "IS_MS_SHIPPED" || col == "STATUS" || col == "IS_TABLE_TYPE")
                return true;
            Q.Unknown = true;
            return true;
        } else {
            Q.Unknown = true;
            // The value is an expression whose end cannot be found here, so reading stops instead
            // of marking the term and going on.
            return false;
        }
        // Converted once here, since most branches below compare or look up the value as a stored
        // name.
        const std::string stored = P.StoredCase(value);
        if (isObjectId) {
            // id = OBJECT_ID('s.o') names the object itself (sys.objects) or the
            // table (sys.indexes, sys.columns, parent_object_id)
            if (col == "PARENT_OBJECT_ID" || col == "PARENT_OBJ" || Q.Catalog == "INDEXES" ||
                Q.Catalog == "SYSINDEXES" || Q.Catalog == "COLUMNS" || Q.Catalog == "SYSCOLUMNS" ||
                Q.Catalog == "STATS" || (Q.Catalog == "TRIGGERS" && col == "PARENT_ID")) {
                // For sys.indexes with object_id = OBJECT_ID('dbo.T') AND name = 'IX', this term
                // gives the table T and its schema, and the name term gives Name as IX; FindIndex
                // needs both.
                Q.Table = stored;
                Q.TableSchema = schema;
            } else {
                Q.Name = stored;
                Q.Schema = schema;
                // OBJECT_ID without its second argument says nothing about the kind, so a type set
                // by another term is kept.
                if (!type.empty()) Q.Type = type;
            }
            return true;
        }
        if (isSchemaId) {
            Q.Schema = StoredSchema(value);
            if (Q.Catalog == "IS.TABLES") Q.TableSchema = Q.Schema;
            return true;
        }
        if (col == "NAME") {
            // In the column catalogs the row is a column and name is the column's; in the other
            // catalogs it is the object's.
            if (Q.Catalog == "COLUMNS" || Q.Catalog == "SYSCOLUMNS") Q.Column = stored;
            else Q.Name = stored;
        } else if (col == "TYPE" || col == "XTYPE" || col == "TYPE_DESC") {
            // Trimmed because the type letters may be written with padding, as in 'U '. TypeCode
            // turns the long type_desc words into the same letters.
            Q.Type = TypeCode(UpperCase(Trim(value)));
        } else if (col == "TABLE_NAME") {
            Q.Table = stored;
        } else if (col == "TABLE_SCHEMA" || col == "ROUTINE_SCHEMA" || col == "CONSTRAINT_SCHEMA" ||
                   col == "SPECIFIC_SCHEMA" || col == "TABLE_SCHEM") {
            Q.TableSchema = StoredSchema(value);
            // Both fields are set because Lookup reads TableSchema for tables, views and columns,
            // and Schema for routines and constraints.
            Q.Schema = Q.TableSchema;
        } else if (col == "COLUMN_NAME") {
            Q.Column = stored;
        } else if (col == "CONSTRAINT_NAME" || col == "ROUTINE_NAME" || col == "SPECIFIC_NAME" ||
                   col == "SCHEMA_NAME" || col == "SEQUENCE_NAME") {
            Q.Name = stored;
        } else if (col == "TABLE_TYPE" || col == "ROUTINE_TYPE" || col == "CONSTRAINT_TYPE") {
            const std::string v = UpperCase(value);
            Q.Type = v == "BASE TABLE" ? "U" : v == "VIEW" ? "V" : v == "PROCEDURE" ? "P" : v == "FUNCTION" ? "FN"
                   : v == "PRIMARY KEY" ? "PK" : v == "UNIQUE" ? "UQ" : v == "FOREIGN KEY" ? "F" : v == "CHECK" ? "C" : "";
            // A word outside the list leaves the type empty, which to FindObject would mean any
            // kind, so the probe is marked unknown instead.
            if (Q.Type.empty()) Q.Unknown = true;
        } else if (col == "TABLE_CATALOG" || col == "CONSTRAINT_CATALOG" || col == "ROUTINE_CATALOG") {
            // the script's own database
        } else {
            // A column that is not understood may exclude the object, so no yes or no can be
            // given. The term itself was read in full, hence true below.
            Q.Unknown = true;
        }
        return true;
    }

    std::string StoredSchema(const std::string& V) const { return P.StoredCase(V); }

    static std::string TypeCode(const std::string& V)
    {
        if (V == "USER_TABLE") return "U";
        if (V == "VIEW") return "V";
        if (V == "SQL_STORED_PROCEDURE") return "P";
        if (V == "SQL_TRIGGER") return "TR";
        if (V == "SQL_SCALAR_FUNCTION") return "FN";
        if (V == "SQL_TABLE_VALUED_FUNCTION") return "TF";
        if (V == "SQL_INLINE_TABLE_VALUED_FUNCTION") return "IF";
        if (V == "PRIMARY_KEY_CONSTRAINT") return "PK";
        if (V == "UNIQUE_CONSTRAINT") return "UQ";
        if (V == "FOREIGN_KEY_CONSTRAINT") return "F";
        if (V == "CHECK_CONSTRAINT") return "C";
        if (V == "DEFAULT_CONSTRAINT") return "D";
        if (V == "SEQUENCE_OBJECT") return "SO";
        // Letters such as U or P are already in the form FindObject compares and pass through
        // unchanged.
        return V;
    }

    // Turns the collected probe into 1, 0 or -1. A probe without the name its catalog needs is -1,
    // because nothing then tells which object is meant.
    int Lookup(const TProbe& Q) const
    {
        const std::string& c = Q.Catalog;
        // A catalog that holds a single kind decides the type by itself and overrides what the
        // WHERE clause said; the general ones such as OBJECTS use the type from the clause.
        auto objectType = [&]() -> std::string {
            if (c == "TABLES") return "U";
            if (c == "VIEWS") return "V";
            if (c == "PROCEDURES") return "P";
            if (c == "TRIGGERS") return "TR";
            if (c == "FOREIGN_KEYS") return "F";
            if (c == "CHECK_CONSTRAINTS") return "C";
            if (c == "DEFAULT_CONSTRAINTS") return "D";
            if (c == "SEQUENCES") return "SO";
            return Q.Type;
        };
        if (c == "OBJECTS" || c == "SYSOBJECTS" || c == "ALL_OBJECTS" || c == "TABLES" || c == "VIEWS" ||
            c == "PROCEDURES" || c == "TRIGGERS" || c == "FOREIGN_KEYS" || c == "CHECK_CONSTRAINTS" ||
            c == "DEFAULT_CONSTRAINTS" || c == "KEY_CONSTRAINTS" || c == "SEQUENCES" || c == "SYSCONSTRAINTS") {
            if (Q.Name.empty()) return -1;
            std::string type = objectType();
            if (c == "KEY_CONSTRAINTS" && type.empty()) {
                // This catalog lists both primary keys and unique constraints, so without a type
                // in the clause either one counts.
                return FindObject(Q.Name, Q.Schema, "PK", Q.Table) || FindObject(Q.Name, Q.Schema, "UQ", Q.Table);
            }
            return FindObject(Q.Name, Q.Schema, type, Q.Table) ? 1 : 0;
        }
        if (c == "INDEXES" || c == "SYSINDEXES" || c == "STATS") {
            if (Q.Name.empty()) return -1;
            // Answers unknown for statistics even when a name is given, so the guarded statement
            // is applied.
            if (c == "STATS") return -1;
            return FindIndex(Q.Table, Q.TableSchema, Q.Name) ? 1 : 0;
        }
        if (c == "COLUMNS" || c == "SYSCOLUMNS" || c == "IS.COLUMNS") {
            if (Q.Column.empty() || Q.Table.empty()) return -1;
            return FindColumn(Q.Table, Q.TableSchema, Q.Column) ? 1 : 0;
        }
        if (c == "SCHEMAS" || c == "IS.SCHEMATA") {
            if (Q.Name.empty()) return -1;
            // The dbo schema exists without being created, so it counts as found even when the
            // model has no entry for it.
            return SameText(Q.Name, "DBO") || (P.Objs && P.Objs->FindSchema(KeyPart(Q.Name))) ? 1 : 0;
        }
        if (c == "TYPES" || c == "TABLE_TYPES" || c == "SYSTYPES") {
            if (Q.Name.empty()) return -1;
            return FindType(Q.Name, Q.Schema) ? 1 : 0;
        }
        if (c == "IS.TABLES" || c == "IS.VIEWS") {
            if (Q.Table.empty()) return -1;
            const std::string type = c == "IS.VIEWS" ? "V" : Q.Type;
            // INFORMATION_SCHEMA.TABLES lists views as well as tables, so without a TABLE_TYPE
            // either one satisfies the guard.
            if (type.empty()) return FindObject(Q.Table, Q.TableSchema, "U", "") || FindObject(Q.Table, Q.TableSchema, "V", "");
            return FindObject(Q.Table, Q.TableSchema, type, "") ? 1 : 0;
        }
        if (c == "IS.ROUTINES") {
            if (Q.Name.empty()) return -1;
            // The letter P also finds functions, because FindObject keeps procedures and functions
            // in one list; ROUTINE_TYPE makes no difference here.
            return FindObject(Q.Name, Q.Schema, "P", "") ? 1 : 0;
        }
        if (c == "IS.TABLE_CONSTRAINTS" || c == "IS.REFERENTIAL_CONSTRAINTS" || c == "IS.CHECK_CONSTRAINTS") {
            if (Q.Name.empty()) return -1;
            return FindObject(Q.Name, Q.Schema, Q.Type.empty() ? "C" : Q.Type, "") ||
                           (Q.Type.empty() && (FindObject(Q.Name, Q.Schema, "PK", "") ||
                                               FindObject(Q.Name, Q.Schema, "F", "")))
                       ? 1
                       : 0;
        }
        if (c == "DATABASE_PRINCIPALS" || c == "SYSUSERS") {
            if (Q.Name.empty() || !P.Objs) return -1;
            if (P.Objs->FindUser(Q.Name) || P.Objs->FindRole(Q.Name)) return 1;
            return -1;  // principals the model does not hold (logins, built-in roles)
        }
        // Any other catalog is not modelled, so the guard cannot be told and the IF is treated as
        // such.
        return -1;
    }
};

}  // namespace

// Answers 1, 0 or -1 for the condition after IF, against the model as the script has built it so
// far. The reading is a trial: for IF OBJECT_ID('dbo.T') IS NULL CREATE TABLE ... it stops at
// CREATE, keeps 1 when T is not defined yet, and puts the parser back at OBJECT_ID.
int TMSSQLParser::EvaluateGuard()
{
    TParseContext ctx(this);
    // The trial reading may count errors of its own. The condition is read again by SkipCondition,
    // so the count is put back to what it was before.
    const int errors = SourceErrors;
    int r = -1;
    {
        TGuardReader g(*this);
        r = g.Condition();
        // the guard must end where the statement it guards begins
        if (r >= 0 && !(T.Symbol == syBEGIN || T.Symbol == syCREATE || T.Symbol == syALTER || T.Symbol == syDROP ||
                        T.Symbol == syEXEC || T.Symbol == syIF || T.Symbol == sySELECT || T.Symbol == syINSERT ||
                        T.Symbol == syUPDATE || T.Symbol == syDELETE || T.Symbol == syPRINT ||
                        T.Symbol == syRAISERROR || T.Symbol == sySET || T.Symbol == syRETURN || T.Symbol == syIdent ||
                        T.Symbol == syGRANT || T.Symbol == syDENY || T.Symbol == syREVOKE || T.Symbol == syDECLARE))
            r = -1;
    }
    // Returns the parser to the first token of the condition; the caller relies on this to skip it
    // in the ordinary way, whatever the answer was.
    ctx.RestoreState();
    SourceErrors = errors;
    return r;
}

// ---------------------------------------------------------------------------
// Branches of IF

namespace {

// While alive, the parser reads into a scratch structure that is thrown away.
class TDiscardScope {
public:
    // Points the parser at an empty model and drops its extractor, so the statements of the branch
    // are read as usual but leave the real model unchanged. The destructor puts all of it back,
    // also when reading ends by an exception.
    explicit TDiscardScope(TMSSQLParser& AP) : P(AP)
    {
        SavedObjs = P.Objs;
        SavedExtract = P.Extract;
        SavedDiscarding = P.Discarding;
        if (SavedObjs) {
            // Options and server kind are copied so that the statements are read under the same
            // settings as in the applied branch.
            Scratch.MSSQLServerOptions.Assign(SavedObjs->MSSQLServerOptions);
            Scratch.SetServerKind(SavedObjs->ServerKind);
        }
        P.Objs = &Scratch;
        P.Extract = nullptr;
        P.Discarding = true;
        // The nested parser has its own pointers to the model; left alone, what it reads in this
        // branch would still go to the real one.
        if (P.SubParser) {
            SubObjs = P.SubParser->Objs;
            SubExtract = P.SubParser->Extract;
            P.SubParser->Objs = &Scratch;
            P.SubParser->Extract = nullptr;
            P.SubParser->Discarding = true;
        }
    }
    ~TDiscardScope()
    {
        // This runs before the member Scratch is destroyed, so the parser does not keep a pointer
        // to a structure that is gone. With nested scopes the value put back is the outer scratch
        // structure.
        P.Objs = SavedObjs;
        P.Extract = SavedExtract;
        P.Discarding = SavedDiscarding;
        if (P.SubParser) {
            P.SubParser->Objs = SubObjs;
            P.SubParser->Extract = SubExtract;
            // The nested parser's flag was not saved separately; it takes the value the outer
            // parser had.
            P.SubParser->Discarding = SavedDiscarding;
        }
    }
    // A copy would put the saved pointers back a second time, at a moment when they may no longer
    // be right.
    TDiscardScope(const TDiscardScope&) = delete;
    TDiscardScope& operator=(const TDiscardScope&) = delete;

private:
    TMSSQLParser& P;
    TObjs Scratch;
    TObjs* SavedObjs = nullptr;
    TCustomExtract* SavedExtract = nullptr;
    TObjs* SubObjs = nullptr;
    TCustomExtract* SubExtract = nullptr;
    bool SavedDiscarding = false;
};

}  // namespace

// The branch is read in both cases, since the parser has to get past it to reach ELSE or the next
// statement; Apply only decides which model receives the result.
void TMSSQLParser::ParseBranch(TDbObj* Owner, bool Apply)
{
    if (Apply) {
        ParseGuardedStatement(Owner);
        return;
    }
    TDiscardScope scope(*this);
    ParseGuardedStatement(Owner);
}

void TMSSQLParser::ParseGuardedStatement(TDbObj* Owner) { ParseInnerStatement(Owner); }

void TMSSQLParser::ParseIfStatement(TDbObj* Owner)
{
    // Taken before IF is consumed, so the note about a guard points at the IF itself.
    const int line = CurrentLine(), column = CurrentColumn();
    NextToken();  // IF
    // Inside an object's body, or in a branch already being discarded, the guard is not evaluated
    // and counts as unknown; the note below is left out there too.
    const int guard = Owner || Discarding ? -1 : EvaluateGuard();
    // A guard that cannot be evaluated (a variable, a version test) applies
    // its THEN branch and reads over its ELSE branch; each such IF is noted
    // where the read-over statements are, so the user sees what was assumed.
    TMSSQLParser* top = this;
    while (top->ParentParser) top = top->ParentParser;
    const bool note = guard < 0 && !Owner && !Discarding;
    std::size_t noteAt = 0, guardAt = 0;
    if (note) {
        // Indexes are remembered, not pointers: the THEN branch may hold further IFs that add
        // entries, and the texts are changed only after it has been read. Both are taken before
        // the entry is added, so they are the places it will get.
        guardAt = top->GuardNotes.size();
        top->GuardNotes.push_back({"IF not evaluated (THEN applied)", {ScriptName, line, column}});
        noteAt = top->ReadOver.size();
        NoteReadOver("IF not evaluated (THEN applied)", line, column);
    }
    // EvaluateGuard left the parser before the condition, so it still has to be passed here.
    SkipCondition();
    // Applied for 1 and for -1. ELSE below is applied only for 0, so at most one of the two
    // branches changes the model.
    ParseBranch(Owner, guard != 0);
    while (T.Symbol == sySemicolon) NextToken();
    if (T.Symbol == syELSE) {
        NextToken();
        if (note) {
            const char* kind = "IF not evaluated (THEN applied, ELSE read over)";
            top->GuardNotes[guardAt].first = kind;
            // NoteReadOver need not have added an entry, so the index is checked before it is
            // used.
            if (noteAt < top->ReadOver.size()) top->ReadOver[noteAt].Kind = kind;
        }
        ParseBranch(Owner, guard == 0);
    }
}

// ---------------------------------------------------------------------------
// References to objects the side never defines

TMSSQLParser& TMSSQLParser::OutermostParser()
{
    // Parsers can be nested through ParentParser; the one without a parent ends the walk, and for
    // a parser that is not nested that is the parser itself.
    TMSSQLParser* top = this;
    while (top->ParentParser) top = top->ParentParser;
    return *top;
}

void TMSSQLParser::CheckReferences()
{
    // Without a model there is nothing to check, but the places noted while reading are still
    // dropped so that they do not carry over.
    if (!Objs) {
        DefinedAt.clear();
        DefinedScripts.clear();
        PendingAlters.clear();
        TypeNamedAt.clear();
        return;
    }
    // InputError and InputWarning take the script from ScriptName, so the checks below set it to
    // the script of each message. This copy puts the name back at the end.
    const std::string script = ScriptName;
    std::unordered_map<const TDbObj*, std::size_t> placeOf;  // built at the first report
    auto report = [&](const std::string& Message, const TDbObj* Obj, bool Error) {
        // Most of the cost of a report is this index by object, so it is built only when there is
        // something to report. An object listed twice keeps its later place.
        if (placeOf.empty())
            for (std::size_t k = 0; k < DefinedAt.size(); ++k) placeOf[DefinedAt[k].Obj] = k;
        TDefinedPos pos;
        auto it = placeOf.find(Obj);
        if (it != placeOf.end()) pos = DefinedAt[it->second];
        // An object without a noted place is reported under the script that was current when the
        // checks began.
        ScriptName = pos.Line > 0 ? DefinedScripts[pos.Script] : script;
        if (Error) InputError(Message, pos.Line, pos.Column);
        else InputWarning(Message, pos.Line, pos.Column);
    };
    auto tableOrView = [&](const std::string& Schema, const std::string& Name) {
        const std::string key = Qualified(Schema, Name);
        return Objs->FindTable(key) != nullptr || Objs->FindView(key) != nullptr;
    };
    for (const TPendingAlter& a : PendingAlters) {
        // Judged only now, after reading, so a table created later than its ALTER TABLE is not
        // reported.
        if (Objs->FindTable(Qualified(a.Schema, a.Table))) continue;
        ScriptName = a.Pos.Script;
        InputError("ALTER TABLE of a table the script does not define: " + Qualified(a.Schema, a.Table), a.Pos.Line,
                   a.Pos.Column);
    }
    // Columns, parameters and results of a user type the side never creates
    // (SQL Server refuses the table or procedure); a type the name filter
    // leaves out is defined, only not read.
    auto typeDefined = [&](const TFldData& F) {
        // A type written with a schema has to be found under exactly that one. Without a schema
        // the bare name is tried, then dbo in its stored case, then DBO, since the key depends on
        // how the type was defined.
        const bool found =
            !F.UserTypeSchema.empty()
                ? Objs->FindDomain(QualifyName(F.UserTypeSchema, F.UserTypeName)) != nullptr
                : Objs->FindDomain(KeyPart(F.UserTypeName)) ||
                      Objs->FindDomain(QualifyName(StoredCase("dbo"), F.UserTypeName)) ||
                      Objs->FindDomain(QualifyName("DBO", F.UserTypeName));
        return found || (Objs->Structure && Objs->Structure->Extractor &&
                         !Objs->Structure->Extractor->AcceptObjectName(F.UserTypeName, dboDomain));
    };
    auto checkType = [&](const TFldData* f, const TDbObj* Owner, const std::string& What) {
        // Columns of built-in types and columns whose type is defined leave here, so everything
        // below concerns an error.
        if (!f || f->TypeCode != tc::UserType || f->UserTypeName.empty() || typeDefined(*f)) return;
        const std::string type =
            f->UserTypeSchema.empty() ? f->UserTypeName : Qualified(f->UserTypeSchema, f->UserTypeName);
        const std::string who = What == "Column"     ? What + " " + Owner->GetCaption() + "." + f->Name
                                : What == "Sequence" ? What + " " + Owner->GetCaption()
                                : What + (f->Name.empty() ? "" : " " + f->Name) + " of " + Owner->GetCaption();
        const std::string message = who + " is of a type the script does not define: " + type;
        // The place where the type was named is more exact than that of its owner; the owner's
        // definition is used only when the former was not noted.
        auto at = TypeNamedAt.find(f);
        if (at == TypeNamedAt.end()) {
            report(message, Owner, true);
            return;
        }
        ScriptName = at->second.Script;
        InputError(message, at->second.Line, at->second.Column);
    };
    auto checkTypes = [&](const TNamedList<TFldData>& Fields, const TDbObj* Owner, const std::string& What) {
        for (const auto& e : Fields) checkType(e.Obj.get(), Owner, What);
    };
    // Every column, parameter or result of a user type the reader meets is
    // noted in TypeNamedAt (ParseColumnType): without one, none needs a look.
    if (!TypeNamedAt.empty()) {
        for (TDbObj* o : Objs->TblList) {
            auto* t = static_cast<TTblData*>(o);
            // Temporary tables are left out here, as they are in the index, constraint and trigger
            // checks below.
            if (!IsTemp(t->Name)) checkTypes(t->Fields, t, "Column");
        }
        for (TDbObj* o : Objs->DmnList) {
            auto* d = static_cast<TDmnData*>(o);
            // Only a table type has columns of its own to check; other user types have no
            // TableType.
            if (d->TableType) checkTypes(d->TableType->Fields, d, "Column");
        }
        for (TDbObj* o : Objs->PrcList) {
            auto* p = static_cast<TPrcData*>(o);
            checkTypes(p->Params, p, "Parameter");
            checkTypes(p->Results, p, "Result");
            // A result that is itself a table has columns, and each of them may be of a user type
            // too.
            for (const auto& e : p->Results)
                if (e.Obj && e.Obj->TableType) checkTypes(e.Obj->TableType->Fields, p, "Column");
        }
        for (TDbObj* o : Objs->GnrList) checkType(static_cast<TGnrData*>(o)->DataType.get(), o, "Sequence");
    }
    // What an index or constraint stands on and refers to, found once here
    // for the checks below and for the linking after them.
    auto tableOf = [&](const std::string& Schema, const std::string& Name) -> TTblData* {
        // An empty name gives nullptr at once instead of a lookup with a key that has no name in
        // it.
        return Name.empty() ? nullptr : Objs->FindTable(Qualified(Schema, Name));
    };
    FoundForIndexes.clear();
    FoundForIndexes.reserve(static_cast<std::size_t>(Objs->IdxList.Count()));
    auto names = [](const auto& Obj) { parser_detail::PrefetchName(Obj.TableName); };
    parser_detail::WalkAhead<TIdxData>(Objs->IdxList, names, [&](TIdxData* i) {
        TTblData* table = tableOf(i->Schema, i->TableName);
        // An index may stand on a view, so the views are asked when no table has the name; the
        // lookup is skipped when the table was found.
        TDbObj* view = table || i->TableName.empty() ? nullptr : Objs->FindView(Qualified(i->Schema, i->TableName));
        // Added before any return, so there is one entry for each index in the order of the list,
        // including those on temporary or undefined tables, whose pointers are then null.
        FoundForIndexes.push_back({i, table, view, nullptr});
        if (IsTemp(i->TableName) ||
            (i->TableName.empty() ? tableOrView(i->Schema, i->TableName) : table || view))
            return;
        report("Index " + i->Name + " is on a table the script does not define: " + Qualified(i->Schema, i->TableName),
               i, true);
    });
    FoundForConstraints.clear();
    FoundForConstraints.reserve(static_cast<std::size_t>(Objs->CtrList.Count()));
    parser_detail::WalkAhead<TCtrData>(Objs->CtrList, names, [&](TCtrData* c) {
        TTblData* on = tableOf(c->Schema, c->TableName);
        // Only a foreign key refers to another table. An empty reference schema means the schema
        // of the constraint itself.
        TTblData* refers = c->ConstraintType == ctForeignKey
                               ? tableOf(c->RefSchema.empty() ? c->Schema : c->RefSchema, c->RefTableName)
                               : nullptr;
        // As with the indexes, the entry is added before the checks can return, so each constraint
        // has one.
        FoundForConstraints.push_back({c, on, nullptr, refers});
        if (IsTemp(c->TableName)) return;
        if (!(c->TableName.empty() ? Objs->FindTable(Qualified(c->Schema, c->TableName)) : on)) {
            report("Constraint " + c->GetCaption() + " is on a table the script does not define: " +
                       Qualified(c->Schema, c->TableName),
                   c, true);
            // A constraint whose own table is missing gets that one message; its reference is not
            // checked on top of it.
            return;
        }
        if (c->ConstraintType == ctForeignKey && !c->RefTableName.empty() && !IsTemp(c->RefTableName)) {
            const std::string rs = c->RefSchema.empty() ? c->Schema : c->RefSchema;
            // A table the name filter leaves out is defined, only not read.
            const bool filteredOut = Objs->Structure && Objs->Structure->Extractor &&
                                     !Objs->Structure->Extractor->AcceptObjectName(c->RefTableName, dboTable);
            if (!filteredOut && !refers)
                report("Foreign key " + c->GetCaption() + " references a table the script does not define: " +
                           Qualified(rs, c->RefTableName),
                       c, true);
        }
    });
    for (TDbObj* o : Objs->TrgList) {
        auto* t = static_cast<TTrgData*>(o);
        // Triggers on DATABASE or ALL SERVER stand on no table and are passed over. A view is
        // accepted as well as a table, because INSTEAD OF triggers may be on views.
        if (t->TableName.empty() || SameText(t->TableName, "DATABASE") || SameText(t->TableName, "ALL SERVER") ||
            IsTemp(t->TableName) || tableOrView(t->Schema, t->TableName))
            continue;
        report("Trigger " + t->Name + " is on a table the script does not define: " +
                   Qualified(t->Schema, t->TableName),
               t, true);
    }
    for (TDbObj* o : Objs->GntList) {
        auto* g = static_cast<TGntData*>(o);
        if (g->ObjectName.empty()) continue;
        const std::string key = Qualified(g->ObjectSchema.empty() ? "DBO" : g->ObjectSchema, g->ObjectName);
        // Starts as true so that a grant on a kind the switch does not check is not reported.
        bool found = true;
        switch (g->ObjectKind) {
        // GRANT names tables and views alike without saying which it is, so each of the two kinds
        // also accepts the other.
        case dboTable: found = Objs->FindTable(key) || Objs->FindView(key); break;
        case dboView: found = Objs->FindView(key) || Objs->FindTable(key); break;
        case dboProcedure:
        case dboFunction: found = Objs->FindProcedure(key) != nullptr; break;
        default: break;
        }
        if (!found) {
            // An earlier report may have left another script's name here. The message itself has
            // no position, hence the zeros, and it is a warning because the object may exist on
            // the server.
            ScriptName = script;
            InputWarning("Grant on an object the script does not define: " + key, 0, 0);
        }
    }
    // Puts back the name that the reports above have overwritten; whatever is read or reported
    // next depends on it.
    ScriptName = script;
    // Swapping with an empty vector frees the memory, which clear() alone would keep.
    std::vector<TDefinedPos>().swap(DefinedAt);  // its memory too: linking comes next
    DefinedScripts.clear();
    PendingAlters.clear();
    TypeNamedAt.clear();
    // Records the state of the lists for which the pointers in FoundForIndexes and
    // FoundForConstraints were found, so that it can be compared with a later one.
    FoundVersions = ListVersions();
}

// Gives the versions in the order tables, views, indexes, constraints. Objs has to be set;
// CheckReferences calls this only after its own test for that.
std::array<unsigned, 4> TMSSQLParser::ListVersions() const
{
    return {Objs->TblList.GetVersion(), Objs->ViwList.GetVersion(), Objs->IdxList.GetVersion(),
            Objs->CtrList.GetVersion()};
}

}  // namespace qvr
