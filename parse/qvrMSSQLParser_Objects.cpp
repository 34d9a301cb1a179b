// The statements of a script that define types, XML schema collections,
// schemas, sequences, rules and defaults, permissions, roles and users, and
// the system procedures older scripts use for the same (sp_addtype,
// sp_bindrule, sp_addrolemember, sp_addextendedproperty, ...); EXEC of a
// literal that holds DDL is read as a script of its own.
#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

namespace {

// The object key of Schema.Name (parts encoded so that a dot inside a name
// stays inside its part).
std::string Qualified(const std::string& Schema, const std::string& Name) { return QualifyName(Schema, Name); }

// "[a].b.[c]" -> its parts without brackets.
std::vector<std::string> SplitName(const std::string& Text)
{
    std::vector<std::string> parts;
    std::string cur;
    bool bracket = false;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (bracket) {
            if (c == ']' && i + 1 < Text.size() && Text[i + 1] == ']') {
                cur += ']';
                ++i;
            } else if (c == ']') {
                bracket = false;
            } else {
                cur += c;
            }
        } else if (c == '[') {
            bracket = true;
        } else if (c == '.') {
            parts.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(Trim(cur));
    return parts;
}

}  // namespace

// ---------------------------------------------------------------------------
// CREATE TYPE, CREATE XML SCHEMA COLLECTION, CREATE SCHEMA, CREATE SEQUENCE

void TMSSQLParser::ParseCreateType(TDbObj*)
{
    NextToken();  // TYPE
    ReadObjectName(0, true);
    const std::string name = NamePart, schema = SchemaPart;
    if (T.Symbol == syAS) {
        ParseTableType(name, schema);
        return;
    }
    if (IsWord("EXTERNAL")) {
        ParseClrType(name, schema);
        return;
    }
    if (T.Symbol != syFROM) {
        NoteReadOver("CREATE TYPE", StatementLine, StatementColumn);
        SkipOver(skGeneric, false);
        return;
    }
    NextToken();
    auto d = std::make_unique<TDmnData>(Objs);
    d->CreateTypeForm = true;
    d->SetName(name);
    d->SetSchema(schema);
    ParseColumnType(d->BaseColumn.get(), false, false);
    StmtObjType = dboDomain;
    StmtObjName = d->Name;
    StmtOperation = sopCreate;
    DoLogNextLine("Create type: " + d->Name);
    AddObject(std::move(d));
}

void TMSSQLParser::ParseCreateXmlSchemaCollection()
{
    NextToken();  // XML
    if (T.Symbol != sySCHEMA) {
        Error("Must be: SCHEMA COLLECTION / INDEX");
        NextToken();
        return;
    }
    NextToken();
    ExpectWord("COLLECTION");
    NextToken();
    ReadObjectName(0, true);
    auto d = std::make_unique<TDmnData>(Objs);
    d->BaseTypeText = "XML SCHEMA COLLECTION";
    d->SetName(NamePart);
    d->SetSchema(SchemaPart);
    ExpectNext(syAS);
    Expect(syString);
    d->Body = T.StringValue;
    NextToken();
    DoLogNextLine("Create xml schema collection: " + d->Name);
    AddObject(std::move(d));
}

void TMSSQLParser::ParseAlterXmlSchemaCollection(TDbObj*)
{
    TParseContext ctx(this);
    auto readOver = [&] {
        ctx.RestoreState();
        ReadOverStatement("ALTER XML SCHEMA COLLECTION", skAlter);
    };
    NextToken();  // XML
    if (T.Symbol != sySCHEMA) return readOver();
    NextToken();
    if (!IsWord("COLLECTION")) return readOver();
    NextToken();
    ReadObjectName(0, true);
    const std::string key = QualifyName(SchemaPart, NamePart);
    if (T.Symbol != syADD) return readOver();
    NextToken();
    if (T.Symbol != syString) return readOver();  // a variable: its text is not known
    const std::string text = T.StringValue;
    NextToken();
    if (!Objs || Discarding) return;
    TDmnData* d = Objs->FindDomain(key);
    if (!d || !d->IsXmlSchemaCollection()) {
        InputWarning("ALTER XML SCHEMA COLLECTION of a collection the script does not define: " + key,
                     StatementLine, StatementColumn);
        return;
    }
    // the collection holds the schemas of both statements, as one CREATE would
    d->Body += "\r\n" + text;
    DoLogNextLine("Alter xml schema collection: " + d->Name);
}

void TMSSQLParser::ParseCreateSchema(TDbObj*)
{
    NextToken();  // SCHEMA
    auto s = std::make_unique<TSchData>(Objs);
    if (T.Symbol != syAUTHORIZATION) {
        ReadObjectName(0, false);
        s->SetName(NamePart);
    }
    if (T.Symbol == syAUTHORIZATION) {
        NextToken();
        ReadObjectName(0, false);
        s->Owner = NamePart;
        if (s->Name.empty()) s->SetName(s->Owner);
    }
    if (s->Owner.empty()) s->Owner = s->Name;
    const std::string name = s->Name;
    AddObject(std::move(s));
    // Schema elements (CREATE TABLE, CREATE VIEW, GRANT, REVOKE, DENY) that
    // follow in the same statement create their objects in the new schema.
    ElementSchema = name;
    while (!IsBatchEnd() && T.Symbol != sySemicolon) {
        bool element = T.Symbol == syGRANT || T.Symbol == syREVOKE || T.Symbol == syDENY;
        if (T.Symbol == syCREATE) {
            TParseContext ctx(this);
            NextToken();
            element = T.Symbol == syTABLE || T.Symbol == syVIEW;
            ctx.RestoreState();
        }
        if (!element) break;
        const int start = T.TokenStart;
        ParseInnerStatement(nullptr);
        if (T.TokenStart == start) break;
    }
    ElementSchema.clear();
}

std::string TMSSQLParser::ReadSignedNumber()
{
    std::string sign;
    if (T.Symbol == syMinus || T.Symbol == syPlus) {
        if (T.Symbol == syMinus) sign = "-";
        NextToken();
    }
    if (T.Symbol == syInteger || T.Symbol == syFloat) {
        std::string v = sign + T.StringValue;
        NextToken();
        return v;
    }
    Expect(syInteger);
    return std::string();
}

void TMSSQLParser::ParseCreateSequence(TDbObj*)
{
    NextToken();  // SEQUENCE
    ReadObjectName(0, true);
    auto g = std::make_unique<TGnrData>(Objs);
    g->SetName(NamePart);
    g->SetSchema(SchemaPart);
    // the options in any order
    for (;;) {
        if (T.Symbol == syAS) {
            NextToken();
            ParseColumnType(g->DataType.get(), false, false);
        } else if (IsWord("START")) {
            NextToken();
            ExpectNext(syWITH);
            g->StartWith = ReadSignedNumber();
        } else if (IsWord("INCREMENT")) {
            NextToken();
            ExpectNext(syBY);
            g->IncrementBy = ReadSignedNumber();
        } else if (IsWord("MINVALUE")) {
            NextToken();
            g->MinValue = ReadSignedNumber();
            g->NoMinValue = false;
        } else if (IsWord("MAXVALUE")) {
            NextToken();
            g->SetMaxValue(ReadSignedNumber());
            if (!g->MaxValue.empty()) g->NoMaxValue = false;
        } else if (IsWord("CYCLE")) {
            NextToken();
            g->Cycle = true;
        } else if (IsWord("CACHE")) {
            NextToken();
            if (T.Symbol == syInteger) {
                g->SetCache(T.StringValue);
                NextToken();
            }
        } else if (IsWord("NO")) {
            NextToken();
            if (IsWord("MINVALUE")) {
                g->NoMinValue = true;
                g->MinValue.clear();
            } else if (IsWord("MAXVALUE")) {
                g->NoMaxValue = true;
                g->MaxValue.clear();
            } else if (IsWord("CYCLE")) {
                g->Cycle = false;
            } else if (IsWord("CACHE")) {
                g->SetNoCache(true);
            } else {
                Error("Must be: MINVALUE / MAXVALUE / CYCLE / CACHE");
                break;
            }
            NextToken();
        } else {
            break;
        }
    }
    StmtObjType = dboGenerator;
    StmtObjName = g->Name;
    StmtOperation = sopCreate;
    DoLogNextLine("Create sequence: " + g->Name);
    AddObject(std::move(g));
}

// ---------------------------------------------------------------------------
// CREATE RULE, CREATE DEFAULT (alone in their batch)

void TMSSQLParser::ParseCreateBound(TDbObj*)
{
    const bool rule = T.Symbol == syRULE;
    NextToken();
    // Rules and defaults belong to a schema like tables do: one written
    // without an owner is the default schema's.
    ReadObjectName(0, true);
    const std::string name = NamePart, schema = SchemaPart;
    StmtObjType = rule ? dboRule : dboDefault;
    StmtObjName = name;
    StmtOperation = sopCreate;
    Expect(syAS);
    NextToken();
    const int start = T.TokenStart;
    SkipBatch();
    const std::string expr = NormalizeSourceLines(TextViewFrom(start));
    DoLogNextLine((rule ? "Rule: " : "Default: ") + name);
    if (rule) {
        auto r = std::make_unique<TRulData>(Objs);
        r->SetName(name);
        r->SetSchema(schema);
        r->Expression = expr;
        AddObject(std::move(r));
    } else {
        auto d = std::make_unique<TDefData>(Objs);
        d->SetName(name);
        d->SetSchema(schema);
        d->Expression = expr;
        AddObject(std::move(d));
    }
}

// ---------------------------------------------------------------------------
// GRANT, DENY, REVOKE

namespace {

struct TPrivilegeWord {
    const char* First;
    const char* Second;  // nullptr: one word
    TPrivilege Privilege;
};

const TPrivilegeWord kPrivileges[] = {
    {"SELECT", nullptr, prSelect},           {"INSERT", nullptr, prInsert},
    {"UPDATE", nullptr, prUpdate},           {"DELETE", nullptr, prDelete},
    {"EXEC", nullptr, prExecute},            {"EXECUTE", nullptr, prExecute},
    {"REFERENCES", nullptr, prReferences},   {"CONNECT", nullptr, prConnect},
    {"ALTER", nullptr, prAlter},             {"CONTROL", nullptr, prControl},
    {"VIEW", "DEFINITION", prViewDefinition}, {"TAKE", "OWNERSHIP", prTakeOwnership},
    {"ALL", nullptr, prAll},                 {"CREATE", "TABLE", prCreateTable},
    {"CREATE", "VIEW", prCreateView},        {"CREATE", "PROCEDURE", prCreateProcedure},
    {"CREATE", "PROC", prCreateProcedure},   {"CREATE", "FUNCTION", prCreateFunction},
    {"CREATE", "RULE", prCreateRule},        {"CREATE", "DEFAULT", prCreateDefault},
    {"CREATE", "DATABASE", prCreateDatabase}, {"BACKUP", "DATABASE", prBackupDatabase},
    {"BACKUP", "LOG", prBackupLog},
};

}  // namespace

void TMSSQLParser::ParsePermission(TDbObj*)
{
    const bool grant = T.Symbol == syGRANT, deny = T.Symbol == syDENY;
    StmtObjType = dboGrant;
    StmtOperation = grant || deny ? sopCreate : sopDrop;
    if (!FullParse) {
        SkipBatch();
        return;
    }
    const std::string kind = grant ? "GRANT" : deny ? "DENY" : "REVOKE";
    TParseContext start(this);
    auto readOver = [&](const std::string& Why) {
        start.RestoreState();
        NoteReadOver(Why.empty() ? kind : kind + " " + Why, StatementLine, StatementColumn);
        SkipPermission();
    };
    NextToken();
    if (!grant && !deny && (T.Symbol == syGRANT)) return readOver("GRANT OPTION FOR");
    auto g = std::make_unique<TGntData>(Objs);
    g->GrantState = !deny;
    std::vector<std::pair<TPrivilegeSet, TStringList>> groups;
    // privileges, each optionally with a column list
    for (;;) {
        const std::string w = LeadingWord();
        const TPrivilegeWord* found = nullptr;
        TParseContext here(this);
        for (const TPrivilegeWord& p : kPrivileges) {
            if (w != p.First) continue;
            if (!p.Second) {
                found = &p;
                break;
            }
            NextToken();
            const bool match = LeadingWord() == p.Second;
            here.RestoreState();
            if (match) {
                found = &p;
                break;
            }
        }
        if (!found) return readOver(w.empty() ? std::string() : w);
        if (found->Second) NextToken();
        NextToken();
        if (found->Privilege == prAll) {
            g->Privileges = PrivilegeBit(prAll);
            if (IsWord("PRIVILEGES")) NextToken();
        } else {
            g->AddPrivilege(found->Privilege);
        }
        TStringList columns;
        if (T.Symbol == syLParen) {
            NextToken();
            while (IsNameToken()) {
                columns.push_back(ReadName());
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
        }
        // ALTER ANY ..., CONTROL SERVER, ...: a permission the model has no place for
        if (T.Symbol != syComma && T.Symbol != syON && T.Symbol != syTO && T.Symbol != syFROM) return readOver(w);
        // privileges with different column lists become grants of their own
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& G) { return G.second == columns; });
        if (it == groups.end()) {
            groups.emplace_back(g->Privileges, columns);
        } else {
            it->first |= g->Privileges;
        }
        g->Privileges = 0;
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (T.Symbol == syON) {
        NextToken();
        if (IsWord("OBJECT")) {
            NextToken();
            ExpectNext(syScope);
        } else if (!LeadingWord().empty()) {
            // SCHEMA::, TYPE::, XML SCHEMA COLLECTION::, DATABASE::, ...: no place in the model
            TParseContext ctx(this);
            std::string cls = LeadingWord();
            bool scoped = false;
            for (int i = 0; i < 3 && !scoped && !AtStatementEnd(); ++i) {
                NextToken();
                scoped = T.Symbol == syScope;
                if (!scoped && !LeadingWord().empty()) cls += " " + LeadingWord();
            }
            ctx.RestoreState();
            if (scoped) {
                if (cls == "SCHEMA") g->ObjectKind = dboSchema;
                else if (cls == "TYPE" || cls == "XML SCHEMA COLLECTION") g->ObjectKind = dboDomain;
                else return readOver("ON " + cls);
                g->ObjectClass = cls;
                while (T.Symbol != syScope) NextToken();
                NextToken();
            }
        }
        ReadObjectName(0, false);
        g->ObjectName = NamePart;
        g->ObjectSchema = SchemaPart;
        if (g->ObjectKind == dboSchema && !g->ObjectSchema.empty()) {
            Error("A schema name has one part");
            return;
        }
        if (T.Symbol == syLParen) {  // ON T (columns): for every privilege
            TStringList columns;
            NextToken();
            while (IsNameToken()) {
                columns.push_back(ReadName());
                if (T.Symbol != syComma) break;
                NextToken();
            }
            ExpectNext(syRParen);
            TPrivilegeSet all = 0;
            for (const auto& grp : groups) all |= grp.first;
            groups.assign(1, {all, columns});
        }
        const std::string key = Qualified(g->ObjectSchema.empty() ? StoredCase("dbo") : g->ObjectSchema, g->ObjectName);
        if (!g->ObjectClass.empty()) {
        } else if (Objs && Objs->FindTable(key)) g->ObjectKind = dboTable;
        else if (Objs && Objs->FindView(key)) g->ObjectKind = dboView;
        else if (Objs && Objs->FindProcedure(key)) g->ObjectKind = dboProcedure;
    }
    if (T.Symbol != syTO && T.Symbol != syFROM) {
        Expect(syTO);
        return;
    }
    if (g->ObjectName.empty()) {
        // ALTER, CONTROL, ... without ON: the database itself, not modelled
        TPrivilegeSet all = 0;
        for (const auto& grp : groups) all |= grp.first;
        constexpr TPrivilegeSet kOnSecurableOnly = PrivilegeBit(prAlter) | PrivilegeBit(prControl) |
                                                   PrivilegeBit(prViewDefinition) | PrivilegeBit(prTakeOwnership);
        if (all & kOnSecurableOnly) return readOver(PrivilegeText(static_cast<TPrivilege>(std::countr_zero(all & kOnSecurableOnly))));
    }
    NextToken();
    std::vector<std::string> grantees;
    for (;;) {
        if (IsNameToken())
            grantees.push_back(ReadName());
        else if (T.Symbol == syLess)
            grantees.push_back(ReadPlaceholder());
        else if (T.Symbol == syPUBLIC) {
            grantees.push_back(StoredCase("public"));
            NextToken();
        } else {
            Expect(syIdent);
            break;
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (T.Symbol == syWITH) {  // WITH GRANT OPTION
        NextToken();
        if (T.Symbol == syGRANT) NextToken();
        if (T.Symbol == syOPTION) NextToken();
        g->WithGrantOption = 1;
    }
    std::string grantor;
    if (T.Symbol == syAS) {  // AS the grantor: not part of what is granted
        NextToken();
        if (IsNameToken()) grantor = ReadName();
    }
    if (T.Symbol == syCASCADE) NextToken();
    if (!grant && !deny) {
        for (const auto& grp : groups) {
            g->Privileges = grp.first;
            g->Columns = grp.second;
            ApplyRevoke(*g, grantees);
        }
        return;
    }
    for (const auto& grp : groups)
    for (const std::string& who : grantees) {
        auto one = g->Part(grp.first, grp.second);
        if (one->IsConnectOnly() && one->ObjectName.empty()) {
            one->ObjectName = who;  // GRANT CONNECT TO principal
            one->Grantee = grantor;
        } else {
            one->Grantee = who;
        }
        if (Objs) Objs->AddGrant(one);
    }
}

void TMSSQLParser::ApplyRevoke(const TGntData& Revoked, const std::vector<std::string>& Grantees)
{
    if (!Objs || Discarding) return;
    Objs->RevokeGrants(Revoked, Grantees);
}

// ---------------------------------------------------------------------------
// Roles and users

void TMSSQLParser::ParseCreateRole(TDbObj*)
{
    NextToken();  // ROLE
    const std::string name = ReadName();
    if (T.Symbol == syAUTHORIZATION) {
        NextToken();
        ReadName();
    }
    auto r = std::make_unique<TRolData>(Objs);
    r->RoleKind = rkRole;
    r->SetName(name);
    AddObject(std::move(r));
}

void TMSSQLParser::ParseCreateUser(TDbObj*)
{
    NextToken();  // USER
    const std::string name = ReadName();
    std::string login;
    bool withoutLogin = false;
    if (T.Symbol == syFOR || T.Symbol == syFROM) {
        NextToken();
        if (IsWord("LOGIN")) {
            NextToken();
            login = ReadName();
        } else {
            // CERTIFICATE / ASYMMETRIC KEY / EXTERNAL PROVIDER: a user the model cannot write
            NoteReadOver("CREATE USER FOR " + (T.Symbol == syIdent ? TokenText() : SymbolName(T.Symbol)),
                         StatementLine, StatementColumn);
            SkipOver(skGeneric, false);
            return;
        }
    } else if (IsWord("WITHOUT")) {
        NextToken();
        ExpectWord("LOGIN");
        NextToken();
        withoutLogin = true;
    }
    if (T.Symbol == syWITH) {  // WITH DEFAULT_SCHEMA = s, ...
        SkipOver(skGeneric, false);
    }
    auto u = std::make_unique<TRolData>(Objs);
    u->RoleKind = rkUser;
    u->SetName(name);
    u->LoginName = login;
    u->WithoutLogin = withoutLogin;
    AddObject(std::move(u));
}

void TMSSQLParser::AddRoleMember(const std::string& Role, const std::string& Member, bool Add)
{
    if (!Objs || Discarding || Role.empty() || Member.empty()) return;
    if (Add) {
        auto g = std::make_unique<TGntData>(Objs);
        g->ObjectKind = dboRole;
        g->ObjectName = StoredCase(Role);
        g->Grantee = StoredCase(Member);
        Objs->AddGrant(g);
        return;
    }
    Objs->DropRoleMember(Role, Member);
}

void TMSSQLParser::ParseAlterRole(TDbObj*)
{
    NextToken();  // ROLE
    const std::string role = ReadName();
    if ((T.Symbol == syADD || T.Symbol == syDROP)) {
        const bool add = T.Symbol == syADD;
        NextToken();
        if (IsWord("MEMBER")) {
            NextToken();
            AddRoleMember(role, ReadName(), add);
            return;
        }
    }
    NoteReadOver("ALTER ROLE", StatementLine, StatementColumn);
    SkipOver(skAlter, false);
}

// ---------------------------------------------------------------------------
// System procedures

std::vector<TMSSQLParser::TCallArgument> TMSSQLParser::ReadCallArguments()
{
    std::vector<TCallArgument> args;
    if (AtStatementEnd()) return args;
    for (;;) {
        TCallArgument a;
        a.Line = CurrentLine();
        a.Column = CurrentColumn();
        if (T.Symbol == syIdent && T.QuoteChar == 0 && !TokenText().empty() && TokenText()[0] == '@') {
            TParseContext ctx(this);
            const std::string name = TokenText();
            NextToken();
            if (T.Symbol == syEqual) {
                a.Name = name;
                for (char& c : a.Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                NextToken();
                a.Line = CurrentLine();
                a.Column = CurrentColumn();
            } else {
                ctx.RestoreState();
            }
        }
        const int start = T.TokenStart;
        a.Literal = T.Symbol == syString;
        if (T.Symbol == syString || T.Symbol == syInteger || T.Symbol == syFloat) {
            a.Value = T.StringValue;
            a.Known = true;
            a.Offset = T.TokenStart + (T.NationalString ? 2 : 1);
        } else if (T.Symbol == syNULL || T.Symbol == syDEFAULT) {
            a.Known = true;  // empty
        } else if (T.Symbol == syIdent && !TokenText().empty() && TokenText()[0] != '@') {
            a.Value = TokenText();  // a bare or bracketed name
            a.Known = true;
        }
        NextToken();
        // anything more before the next "," makes it an expression
        int depth = 0;
        while (!IsBatchEnd() && !(depth == 0 && (T.Symbol == syComma || T.Symbol == sySemicolon || AtStatementEnd()))) {
            if (T.Symbol == syLParen) ++depth;
            if (T.Symbol == syRParen && depth > 0) --depth;
            a.Known = false;
            NextToken();
        }
        if (!a.Known) a.Value.clear();
        (void)start;
        args.push_back(std::move(a));
        if (T.Symbol != syComma) break;
        NextToken();
    }
    return args;
}

namespace {

// The value of the argument named Name, or else of the one at Position.
const TMSSQLParser::TCallArgument* Argument(const std::vector<TMSSQLParser::TCallArgument>& Args,
                                            const char* Name, std::size_t Position)
{
    for (const auto& a : Args)
        if (a.Name == Name) return &a;
    if (Position < Args.size() && Args[Position].Name.empty()) return &Args[Position];
    return nullptr;
}

std::string Value(const std::vector<TMSSQLParser::TCallArgument>& Args, const char* Name, std::size_t Position)
{
    const auto* a = Argument(Args, Name, Position);
    return a && a->Known ? a->Value : std::string();
}

std::string Upper(std::string S)
{
    for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

}  // namespace

void TMSSQLParser::ParseSystemProcedure(const std::string& Proc, TDbObj* Owner)
{
    std::string p = Proc;
    for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (p == "sp_executesql") {
        ParseExecuteSql(Owner);
        return;
    }
    const std::vector<TCallArgument> args = ReadCallArguments();
    auto readOverCall = [&]() { NoteReadOver("EXEC " + p, StatementLine, StatementColumn); };
    if (p == "sp_addextendedproperty" || p == "sp_updateextendedproperty" || p == "sp_dropextendedproperty") {
        ApplyExtendedProperty(args, p);
    } else if (p == "sp_addtype") {
        const std::string name = Value(args, "@typename", 0), phys = Value(args, "@phystype", 1);
        if (name.empty() || phys.empty()) return readOverCall();
        // sp_addtype creates the type in the default schema (an owner-
        // qualified name in older scripts names the same type).
        const std::vector<std::string> parts = SplitName(name);
        auto d = std::make_unique<TDmnData>(Objs);
        d->SetName(StoredCase(parts.back()));
        d->SetSchema(StoredCase(parts.size() >= 2 ? parts[parts.size() - 2] : std::string("dbo")));
        std::string text;
        for (char c : Upper(phys))
            if (c != ' ') text += c;
        d->BaseTypeText = text;
        const std::string nulls = Upper(Trim(Value(args, "@nulltype", 2)));
        if (nulls == "NOT NULL" || nulls == "NONULL") d->BaseColumn->Nullable = false;
        // the base column's type is read from the physical type text
        TMSSQLParser& tp = TextParser(phys);
        tp.ParseColumnType(d->BaseColumn.get(), false, false);
        tp.SetSource(std::string());
        d->BaseColumn->Nullable = !(nulls == "NOT NULL" || nulls == "NONULL");
        StmtObjType = dboDomain;
        StmtObjName = d->Name;
        StmtOperation = sopCreate;
        AddObject(std::move(d));
    } else if (p == "sp_bindrule" || p == "sp_unbindrule" || p == "sp_bindefault" || p == "sp_unbindefault") {
        // Applied in script order; @futureonly only spares existing columns
        // of a type, which the model does not bind through the type anyway.
        const bool isDefault = p == "sp_bindefault" || p == "sp_unbindefault";
        const bool bind = p == "sp_bindrule" || p == "sp_bindefault";
        const std::string target = Value(args, "@objname", bind ? 1 : 0);
        if (target.empty()) return readOverCall();
        std::string key;
        if (bind) {
            const std::string given = Value(args, isDefault ? "@defname" : "@rulename", 0);
            const std::vector<std::string> parts = SplitName(given);
            if (given.empty() || parts.empty()) return readOverCall();
            const std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : std::string("dbo");
            const TObjList* list = Objs ? (isDefault ? &Objs->DefList : &Objs->RulList) : nullptr;
            TDbObj* found = nullptr;
            if (list) {
                found = list->Find(Qualified(StoredCase(schema), StoredCase(parts.back())));
                if (!found) found = list->Find(KeyPart(StoredCase(parts.back())));
            }
            if (list && !found) {
                Error(std::string(isDefault ? "Default" : "Rule") + " not found: " + given + ".");
                return;
            }
            if (found) key = found->GetKey();
        }
        BindToColumnOrType(target, key, isDefault, p);
    } else if (p == "sp_fulltext_table" || p == "sp_fulltext_column") {
        // The SQL Server 2000 form of a full-text index, applied in script order.
        const bool column = p == "sp_fulltext_column";
        const std::vector<std::string> parts = SplitName(Value(args, "@tabname", 0));
        std::string action = Value(args, "@action", column ? 2 : 1);
        for (char& c : action) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (parts.empty() || action.empty()) return readOverCall();
        const std::string schema = StoredCase(parts.size() >= 2 ? parts[parts.size() - 2] : std::string("dbo"));
        const std::string table = StoredCase(parts.back());
        TIdxData* index = nullptr;
        if (Objs && !table.empty()) {
            const std::vector<TIdxData*> on = Objs->TakeFiledUnder<TIdxData>(Objs->IdxList, table, [&](const TIdxData* i) {
                return i->FullText && SameText(i->TableName, table) && SameText(i->Schema, schema);
            });
            if (!on.empty()) index = on.back();
        }
        TFullTextIndexOptions* o = index ? &index->FullTextOptions.Mutable() : nullptr;
        if (!column && action == "create") {
            if (index) {
                Error("Duplicate definition: full-text index on " + Qualified(schema, table) + ".");
                return;
            }
            auto idx = std::make_unique<TIdxData>(Objs);
            idx->FullText = true;
            idx->TableName = table;
            idx->SetSchema(schema);
            idx->FullTextCatalog = StoredCase(Value(args, "@ftcat", 2));
            idx->FullTextKeyIndex = StoredCase(Value(args, "@keyname", 3));
            // No change tracking until it is started.
            idx->FullTextOptions.Mutable().ChangeTracking = "OFF";
            StmtObjType = dboIndex;
            StmtObjName = "[" + table + "]";
            StmtOperation = sopCreate;
            if (!IsTempName(table)) AddObject(std::move(idx));
        } else if (!index || !FullParse) {
            if (!index) readOverCall();
        } else if (column && (action == "add" || action == "drop")) {
            const std::string name = StoredCase(Value(args, "@colname", 1));
            if (name.empty()) return readOverCall();
            if (action == "add") {
                if (index->Columns.IndexOf(name) < 0) index->AddColumn(name);
                TFullTextColumn c;
                if (const auto* a = Argument(args, "@language", 3); a && a->Known && !a->Value.empty())
                    c.Language = FullTextLanguage(a->Literal ? "'" + a->Value + "'" : a->Value);
                c.TypeColumn = StoredCase(Value(args, "@type_colname", 4));
                if (c != TFullTextColumn()) index->FullTextColumns[name] = c;
            } else if (const int at = index->Columns.IndexOf(name); at >= 0) {
                index->Columns.Delete(at);
                index->FullTextColumns.erase(name);
            }
        } else if (action == "drop") {
            Objs->RemoveObject(index);
        } else if (action == "start_change_tracking") {
            if (o->ChangeTracking == "OFF") o->ChangeTracking = "MANUAL";
        } else if (action == "stop_change_tracking") {
            o->ChangeTracking = "OFF";
        } else if (action == "start_background_updateindex") {
            if (o->ChangeTracking == "MANUAL") o->ChangeTracking.clear();
        } else if (action == "stop_background_updateindex") {
            if (o->ChangeTracking.empty()) o->ChangeTracking = "MANUAL";
        }
        // activate, deactivate and the population actions change no structure.
    } else if (p == "sp_addrolemember" || p == "sp_droprolemember") {
        AddRoleMember(Value(args, "@rolename", 0), Value(args, "@membername", 1), p == "sp_addrolemember");
    } else if (p == "sp_addrole") {
        const std::string name = Value(args, "@rolename", 0);
        if (name.empty()) return readOverCall();
        auto r = std::make_unique<TRolData>(Objs);
        r->RoleKind = rkRole;
        r->SetName(name);
        AddObject(std::move(r));
    } else if (p == "sp_grantdbaccess" || p == "sp_adduser") {
        const std::string login = Value(args, "@loginame", 0);
        std::string name = Value(args, p == "sp_adduser" ? "@name_in_db" : "@name_in_db", 1);
        if (name.empty()) name = login;
        if (name.empty()) return readOverCall();
        auto u = std::make_unique<TRolData>(Objs);
        u->RoleKind = rkUser;
        u->SetName(name);
        u->LoginName = StoredCase(login);
        AddObject(std::move(u));
    } else {
        readOverCall();
    }
}

void TMSSQLParser::BindToColumnOrType(const std::string& Target, const std::string& Key, bool Default,
                                      const std::string& Proc)
{
    if (!Objs || Discarding) return;
    std::vector<std::string> parts = SplitName(Target);
    for (std::string& s : parts) s = StoredCase(s);
    const std::string dbo = StoredCase("dbo");
    TFldData* field = nullptr;
    TDmnData* type = nullptr;
    if (parts.size() >= 3) {
        field = Objs->FindField(Qualified(parts[parts.size() - 3], parts[parts.size() - 2]), parts.back());
    } else if (parts.size() == 2) {
        field = Objs->FindField(Qualified(dbo, parts[0]), parts[1]);
        if (!field) field = Objs->FindField(parts[0], parts[1]);
        if (!field) type = Objs->FindDomain(Qualified(parts[0], parts[1]));
    } else {
        type = Objs->FindDomain(KeyPart(parts[0]));
        if (!type) type = Objs->FindDomain(Qualified(dbo, parts[0]));
    }
    TFldData* bound = field ? field : type ? type->BaseColumn.get() : nullptr;
    if (bound && Default)
        bound->BoundDefault = Key;
    else if (bound)
        bound->RuleName = Key;
    else
        InputWarning(Proc + ": no column or user type " + Target, StatementLine, StatementColumn);
}

void TMSSQLParser::ApplyExtendedProperty(const std::vector<TCallArgument>& Args, const std::string& Proc)
{
    if (!Objs || Discarding) return;
    const bool drop = Proc == "sp_dropextendedproperty";
    const TCallArgument* nameArg = Argument(Args, "@name", 0);
    if (!nameArg || !nameArg->Known || nameArg->Value.empty()) {
        NoteReadOver("EXEC " + Proc, StatementLine, StatementColumn);  // a name held in a variable
        return;
    }
    const std::string name = nameArg->Value;
    // the value's position moves up by one for sp_dropextendedproperty, which has none
    const std::size_t base = drop ? 1 : 2;
    const std::string value = drop ? std::string() : Value(Args, "@value", 1);
    TDbObj::TDescriptionLevels L;
    L.Type0 = Upper(Value(Args, "@level0type", base));
    L.Name0 = StoredCase(Value(Args, "@level0name", base + 1));
    L.Type1 = Upper(Value(Args, "@level1type", base + 2));
    L.Name1 = StoredCase(Value(Args, "@level1name", base + 3));
    L.Type2 = Upper(Value(Args, "@level2type", base + 4));
    L.Name2 = StoredCase(Value(Args, "@level2name", base + 5));
    auto apply = [&](auto Set, auto Remove) {
        if (drop)
            Remove();
        else
            Set();
    };
    // the database itself and its filegroups belong to the structure
    if ((L.Type0.empty() || (L.Type0 == "FILEGROUP" && !L.Name0.empty())) && L.Type1.empty()) {
        auto& props = Objs->LevelProperties[{L.Type0, L.Type0.empty() ? std::string() : L.Name0}];
        apply([&] { props[name] = Trim(NormalizeLineBreaks(value)); }, [&] { props.erase(name); });
        return;
    }
    bool known = true;
    TDbObj* target = Objs->FindByPropertyLevels(L, known);
    const std::string levels = L.Type0 + (L.Type1.empty() ? "" : " " + L.Type1) + (L.Type2.empty() ? "" : " " + L.Type2);
    if (!known) {
        NoteReadOver("extended property on " + levels, StatementLine, StatementColumn);
        return;
    }
    if (!target && (L.Type0 == "SCHEMA" || L.Type0 == "USER") && L.Type1.empty() &&
        (SameText(L.Name0, "dbo") || SameText(L.Name0, "guest") || SameText(L.Name0, "sys") ||
         SameText(L.Name0, "INFORMATION_SCHEMA") || L.Type0 == "USER")) {
        NoteReadOver("extended property on " + L.Type0 + " " + L.Name0, StatementLine, StatementColumn);  // built in
        return;
    }
    if (!target) {
        InputWarning("Extended property " + name + " of an object the script does not define: " + L.Type0 + " " +
                         L.Name0 + (L.Type1.empty() ? "" : " " + L.Type1 + " " + L.Name1) +
                         (L.Type2.empty() ? "" : " " + L.Type2 + " " + L.Name2),
                     StatementLine, StatementColumn);
        return;
    }
    apply([&] { target->SetProperty(name, value); }, [&] { target->RemoveProperty(name); });
}

// ---------------------------------------------------------------------------
// Dynamic SQL: EXEC sp_executesql N'...' and EXEC ('...')

void TMSSQLParser::ParseExecuteSql(TDbObj*)
{
    const std::vector<TCallArgument> args = ReadCallArguments();
    const TCallArgument* stmt = Argument(args, "@stmt", 0);
    if (!stmt || !stmt->Literal || !stmt->Known || !ReadNestedScript(stmt->Value, stmt->Offset))
        NoteReadOver("EXEC sp_executesql", StatementLine, StatementColumn);
}

bool TMSSQLParser::ReadNestedScript(const std::string& Text, int Offset)
{
    // only a literal that holds DDL is read; other dynamic SQL is read over
    {
        std::size_t i = 0;
        while (i < Text.size() && std::isspace(static_cast<unsigned char>(Text[i]))) ++i;
        const std::string head = Upper(Text.substr(i, 6));
        if (head.rfind("CREATE", 0) != 0 && head.rfind("ALTER", 0) != 0 && head.rfind("DROP", 0) != 0) return false;
    }
    if (!SubParser) {
        SubParser = std::make_unique<TMSSQLParser>(nullptr);
        SubParser->Extract = Extract;
        SubParser->ParentParser = this;
    }
    TMSSQLParser& sp = *SubParser;
    sp.Objs = Objs;
    sp.Extract = Extract;
    sp.LoadSettings();
    sp.FullParse = FullParse;
    sp.Discarding = Discarding;
    sp.OnErrorMessage = OnErrorMessage;
    sp.OnLogNextLine = OnLogNextLine;
    sp.OnDebugMessage = OnDebugMessage;
    sp.ReportProgress = false;
    sp.ScriptName = ScriptName;
    sp.QuotedIdentifier = QuotedIdentifier;
    sp.AnsiNulls = AnsiNulls;
    // positions inside the literal are given in the file's coordinates
    int line = 1, column = 1;
    for (int i = 0; i < Offset && i < static_cast<int>(Source.size()); ++i) {
        if (Source[static_cast<std::size_t>(i)] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    TMsgManager* msgs = MessageList();
    const int firstMessage = msgs->Count();
    TMSSQLParser* top = this;
    while (top->ParentParser) top = top->ParentParser;
    const std::size_t firstReadOver = top->ReadOver.size();
    sp.SetSource(Text);
    sp.HoldTerminator = false;
    sp.NextToken();
    while (!(sp.T.Symbol == syEOF && sp.AtEnd())) {
        if (sp.T.Symbol == syTerminator) {
            sp.NextToken();
            continue;
        }
        sp.FirstInBatch = true;
        sp.HoldTerminator = true;
        sp.ParseStatementList(nullptr);
        sp.HoldTerminator = false;
        if (!sp.IsBatchEnd()) {
            sp.Error("Must be: <TERM>, <EOF>");
            sp.HoldTerminator = true;
            sp.SkipBatch();
            sp.HoldTerminator = false;
        }
    }
    sp.SetSource(std::string());
    auto shift = [&](int& L, int& C) {
        if (L <= 1) C = column + C - 1;
        L = line + L - 1;
    };
    for (int i = firstMessage; i < msgs->Count(); ++i) shift((*msgs)[i].Line, (*msgs)[i].Column);
    for (std::size_t i = firstReadOver; i < top->ReadOver.size(); ++i)
        shift(top->ReadOver[i].Line, top->ReadOver[i].Column);
    return true;
}

}  // namespace qvr
