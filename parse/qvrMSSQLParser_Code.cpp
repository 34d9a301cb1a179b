// Code objects: CREATE / ALTER VIEW, PROCEDURE, FUNCTION and TRIGGER, their
// headers, their bodies (the text after the header) and the objects their
// bodies name.
//
// A body is read over token by token to the end of its batch (T-SQL wants a
// code object alone in its batch), so nothing inside it can make the object
// get lost; its text is taken from the source once. The objects a body names
// are linked after the whole structure is read (LinkCodeDependencies), so the
// order of the objects in the scripts does not matter.
#include <string>
#include <string_view>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\f' || C == '\v'; }

// "((x))" -> "(x)" as long as the doubled pair encloses the whole text.
std::string StripDoubleParens(const std::string& Text) { return StripOuterParens(Text, true); }

// Fills the statement report of a code object whose name was just read and
// gives the object to fill: Target, else Found (an ALTER of an object read
// before), else a new one kept in Own until it is handed over.
template <class TObj>
TObj* CodeObject(TMSSQLParser& P, TDbObject Kind, TObj* Target, TObj* Found, std::unique_ptr<TObj>& Own)
{
    P.StmtObjType = Kind;
    P.StmtObjName = P.NamePart;
    P.StmtOperation = Found && !Target ? sopAlter : sopCreate;
    if (Target) return Target;
    if (Found) return Found;
    Own = std::make_unique<TObj>(P.Objs);
    Own->SetName(P.NamePart);
    if (!P.SchemaPart.empty()) Own->SetSchema(P.SchemaPart);
    return Own.get();
}

}  // namespace

std::string TMSSQLParser::NormalizeSourceLines(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size() + Text.size() / 32);
    std::size_t i = 0;
    while (i <= Text.size()) {
        std::size_t e = i;
        while (e < Text.size() && Text[e] != '\r' && Text[e] != '\n') ++e;
        std::size_t end = e;
        while (end > i && IsBlank(Text[end - 1])) --end;
        out.append(Text.substr(i, end - i));
        if (e >= Text.size()) break;
        out += "\r\n";
        i = e + 1;
        if (Text[e] == '\r' && i < Text.size() && Text[i] == '\n') ++i;
    }
    return Trim(out);
}

void TMSSQLParser::BeginCodeStatement()
{
    CodeKindStart = T.TokenStart;
    CodeHeaderLossy = false;
    CodeErrors = SourceErrors;
}

void TMSSQLParser::ReadCodeBody(TDbObj* Obj, int Start)
{
    if (SourceErrors != CodeErrors) CodeHeaderLossy = true;  // a header read wrongly is not rebuilt
    // The body runs to the end of the batch, as on the server. The objects
    // that must start a batch of their own (views, procedures, functions,
    // triggers, schemas, rules and defaults) cannot be created or altered
    // inside it: the server refuses such a batch, and read as part of the
    // body the object would be lost from the schema. A CREATE TABLE or
    // CREATE INDEX is an ordinary statement of a body (it runs when the code
    // runs), and so is anything inside an EXEC string.
    // Statement words are told from permission names (GRANT CREATE VIEW,
    // DENY ALTER ON ...) by the word before them.
    auto permission = [](std::uint8_t Before) {
        return Before == syGRANT || Before == syDENY || Before == syREVOKE || Before == syComma;
    };
    std::uint8_t last = syEOF;
    bool content = false;  // more than the AS (FOR REPLICATION) a procedure's body keeps
    while (!IsBatchEnd()) {
        content = content || (T.Symbol != syAS && T.Symbol != syFOR && T.Symbol != syREPLICATION);
        if ((T.Symbol == syCREATE || T.Symbol == syALTER) && !permission(last)) {
            const int line = CurrentLine(), column = CurrentColumn();
            std::string words = T.Symbol == syCREATE ? "CREATE" : "ALTER";
            bool create = T.Symbol == syCREATE;
            last = T.Symbol;
            NextToken();
            if (create && T.Symbol == syOR) {  // CREATE OR ALTER
                NextToken();
                if (T.Symbol != syALTER) continue;
                words += " OR ALTER";
                create = false;
                last = T.Symbol;
                NextToken();
            }
            // A view is one SELECT: no statement of any kind may follow it.
            const bool batchStart = Obj->Kind == dboView || T.Symbol == syVIEW || T.Symbol == syPROCEDURE || T.Symbol == syFUNCTION ||
                                    T.Symbol == syTRIGGER ||
                                    (create && (T.Symbol == sySCHEMA || T.Symbol == syRULE || T.Symbol == syDEFAULT));
            if (batchStart)
                InputError(words + " " + UpperCase(TokenText()) + " inside the body of " + Obj->GetQualifiedName() +
                               ": it must start a batch of its own (a GO line is missing before it)",
                           line, column);
            continue;
        }
        last = T.Symbol;
        NextToken();
    }
    // the server refuses a view, procedure, function or trigger without a body
    if (!content)
        InputError("The body of " + Obj->GetKindWord() + " " + Obj->GetQualifiedName() + " is missing", StatementLine,
                   StatementColumn);
    if (!CodeHeaderLossy) {
        Obj->SetBody(NormalizeSourceLines(TextViewFrom(Start)));
        return;
    }
    // Written back from its fields the object would lose part of its header
    // (VARYING of a cursor parameter, a trigger's EXECUTE AS, a header with
    // errors): it keeps the statement as read, in its CREATE form, and no
    // body of its own.
    Obj->Body.clear();
    Obj->Definition = NormalizeSourceLines("CREATE " + std::string(TextViewFrom(CodeKindStart)));
}

// ---------------------------------------------------------------------------
// Views

void TMSSQLParser::ParseCreateView(TViwData* View, bool IsAlter)
{
    BeginCodeStatement();
    Expect(syVIEW);
    NextToken();
    ReadObjectName(0, true);
    std::unique_ptr<TViwData> own;
    TViwData* v = CodeObject(*this, dboView, View, IsAlter && Objs ? Objs->FindView(QualifyName(SchemaPart, NamePart)) : nullptr,
                             own);
    if (T.Symbol == syLParen) {
        v->Columns.Clear();
        ReadColumnList(&v->Columns, true);
    }
    if (T.Symbol == syWITH) {
        v->Encryption = v->SchemaBinding = v->ViewMetadata = false;
        do {
            NextToken();
            if (IsWord("SCHEMABINDING")) v->SchemaBinding = true;
            else if (IsWord("ENCRYPTION")) v->Encryption = true;
            else if (IsWord("VIEW_METADATA")) v->ViewMetadata = true;
            else {
                Error("Unknown view option: " + SymbolName(T.Symbol) + " " + TokenText());
                break;
            }
            NextToken();
        } while (T.Symbol == syComma);
    }
    Expect(syAS);
    if (T.Symbol == syAS) NextToken();
    ReadCodeBody(v, T.TokenStart);
    DoLogNextLine("View: " + v->Name);
    if (own) AddObject(std::move(own));
}

// ---------------------------------------------------------------------------
// Procedures and functions

void TMSSQLParser::ParseProcedure(TPrcData* Target, bool IsFunction, bool IsAlter)
{
    BeginCodeStatement();
    NextToken();  // PROCEDURE / FUNCTION
    ReadObjectName(0, true);
    // P;2: one of a numbered group of procedures sharing a name
    int group = 0;
    if (T.Symbol == sySemicolon) {
        NextToken();
        Expect(syInteger);
        if (T.Symbol == syInteger) {
            group = static_cast<int>(T.IntValue);
            NextToken();
        }
    }
    const std::string key = QualifyName(SchemaPart, NamePart) + (group ? ";" + std::to_string(group) : std::string());
    std::unique_ptr<TPrcData> own;
    TPrcData* p = CodeObject(*this, dboProcedure, Target, IsAlter && Objs ? Objs->FindProcedure(key) : nullptr, own);
    p->IsFunction = IsFunction;
    p->GroupNumber = group;
    ParseParameters(p);
    p->WithOptions.clear();
    if (T.Symbol == syWITH) {
        NextToken();
        const int start = T.TokenStart;
        // ENCRYPTION, RECOMPILE, SCHEMABINDING, NATIVE_COMPILATION, EXECUTE AS x,
        // RETURNS NULL ON NULL INPUT, CALLED ON NULL INPUT, INLINE = ON ...
        while (!IsBatchEnd() && T.Symbol != syAS && T.Symbol != syBEGIN && T.Symbol != syRETURN &&
               T.Symbol != syFOR) {
            if (T.Symbol == syEXEC) {
                NextToken();
                if (T.Symbol == syAS) NextToken();
            }
            NextToken();
        }
        p->WithOptions = EndLineComments(TextFrom(start));
    }
    // The body keeps its AS: FOR REPLICATION and a function's BEGIN without AS stay as written.
    // Anything else after the header is text the server refuses, never a body.
    // (A template's placeholder parameters are kept as written.)
    const bool placeholder = T.Symbol == syLess;
    if (!IsBatchEnd() && !placeholder && T.Symbol != syAS && T.Symbol != syFOR &&
        !(IsFunction && (T.Symbol == syBEGIN || T.Symbol == syRETURN)))
        Error("Missing: AS");
    ReadCodeBody(p, T.TokenStart);
    DoLogNextLine((IsFunction ? "Function: " : "Procedure: ") + p->Name);
    if (own) AddObject(std::move(own));
}

void TMSSQLParser::ParseParameters(TPrcData* Proc)
{
    if (Proc) {
        Proc->Params.Clear();
        Proc->Results.Clear();
        Proc->IsInlineFunction = false;
    }
    const bool paren = T.Symbol == syLParen;
    if (paren) NextToken();
    while ((T.Symbol == syIdent && !TokenText().empty() && TokenText()[0] == '@') || T.Symbol == syLess) {
        auto f = std::make_unique<TFldData>(Objs);
        // a template's placeholder for the parameter, written back as it is
        f->SetName(T.Symbol == syLess ? ReadTemplatePlaceholder() : ReadName());
        if (Proc) {
            f->TableName = Proc->Name;
            f->Parent = Proc;
        }
        if (T.Symbol == syAS) NextToken();
        ParseColumnType(f.get(), false, false);
        if (T.Symbol == syEqual) {
            NextToken();
            const int start = T.TokenStart;
            ParseAdditive(nullptr);
            f->DefaultValue = StripDoubleParens(EndLineComments(TextFrom(start)));
        }
        while (IsWord("OUTPUT") || IsWord("OUT") || IsWord("READONLY") || T.Symbol == syVARYING) {
            if (IsWord("READONLY")) f->ReadOnly = true;
            else if (T.Symbol != syVARYING) f->Direction = pdOutput;
            else CodeHeaderLossy = true;  // not kept by the parameter
            NextToken();
        }
        if (Proc) {
            std::string name = f->Name;
            Proc->Params.Add(name, std::move(f));
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (paren) ExpectNext(syRParen);
    if (!IsWord("RETURNS")) return;
    NextToken();
    auto r = std::make_unique<TFldData>(Objs);
    if (Proc) {
        r->TableName = Proc->Name;
        r->Parent = Proc;
    }
    if (T.Symbol == syIdent && !TokenText().empty() && TokenText()[0] == '@') {
        r->SetName(TokenText());
        NextToken();
    } else if (T.Symbol == syLess) {
        // RETURNS <@table_variable, sysname, @t> TABLE: a template's placeholder for the variable
        TParseContext ctx(this);
        ReadPlaceholder();
        const bool variable = T.Symbol == syTABLE;
        ctx.RestoreState();
        if (variable) r->SetName(ReadTemplatePlaceholder());
    }
    if (T.Symbol == syTABLE) {
        NextToken();
        r->TypeCode = tc::Table;
        if (T.Symbol == syLParen) {
            r->TableType = std::make_unique<TTblData>(Objs);
            ParseCreateTable(r->TableType.get());
        } else if (Proc) {
            Proc->IsInlineFunction = true;
        }
    } else {
        ParseColumnType(r.get(), false, false);
    }
    if (Proc) {
        std::string name = r->Name;
        Proc->Results.Add(name, std::move(r));
    }
}

// ---------------------------------------------------------------------------
// Triggers

void TMSSQLParser::ParseTrigger(TTrgData* Target, bool IsAlter)
{
    BeginCodeStatement();
    Expect(syTRIGGER);
    NextToken();
    ReadObjectName(0, true);
    std::unique_ptr<TTrgData> own;
    TTrgData* t = CodeObject(*this, dboTrigger, Target,
                             IsAlter && Objs ? Objs->FindTrigger(QualifyName(SchemaPart, NamePart)) : nullptr, own);
    Expect(syON);
    NextToken();
    bool ddl = false;
    // Database and server triggers belong to no schema.
    auto noSchema = [&] {
        if (own)
            t->SetSchema(std::string());
    };
    if (T.Symbol == syDATABASE) {
        noSchema();
        ddl = true;
        t->SetTableName("DATABASE");
        NextToken();
    } else if (T.Symbol == syALL) {
        ddl = true;
        noSchema();
        NextToken();
        ExpectWord("SERVER");
        t->SetTableName("ALL SERVER");
        if (IsWord("SERVER")) NextToken();
    } else {
        ReadObjectName(0, true);
        // An object read from a database keeps the table and schema the catalog gave.
        if (!Target || t->TableName.empty()) {
            if (!SchemaPart.empty()) t->SetSchema(SchemaPart);
            t->SetTableName(NamePart);
        }
    }
    if (T.Symbol == syWITH) {
        // WITH ENCRYPTION / EXECUTE AS ...: the model has no place for them
        CodeHeaderLossy = true;
        NextToken();
        while (!IsBatchEnd() && T.Symbol != syFOR && !IsWord("AFTER") && !IsWord("INSTEAD")) NextToken();
    }
    t->Timing = 0;
    if (T.Symbol == syFOR) {
        t->Timing = trgFor;
    } else if (IsWord("AFTER")) {
        t->Timing = trgAfter;
    } else if (IsWord("INSTEAD")) {
        t->Timing = trgInsteadOf;
        NextToken();
        Expect(syOF);
    } else {
        Error("Must be: FOR / AFTER / INSTEAD OF");
    }
    NextToken();
    t->Events = 0;
    t->EventText.clear();
    for (;;) {
        if (T.Symbol == syLess) {
            // a template's placeholder for events, kept with the event words
            const std::string text = ReadTemplatePlaceholder();
            if (!t->EventText.empty()) t->EventText += ", ";
            t->EventText += text;
        } else if (ddl) {
            if (T.Symbol != syIdent && T.Symbol < 30) break;
            if (T.Symbol == syAS) break;
            if (!t->EventText.empty()) t->EventText += ", ";
            t->EventText += TokenText().empty() ? SymbolName(T.Symbol) : TokenText();
            NextToken();
        } else if (T.Symbol == syINSERT) {
            t->Events |= trgInsert;
            NextToken();
        } else if (T.Symbol == syUPDATE) {
            t->Events |= trgUpdate;
            NextToken();
        } else if (T.Symbol == syDELETE) {
            t->Events |= trgDelete;
            NextToken();
        } else {
            break;
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    t->WithAppend = false;
    t->NotForReplication = false;
    for (;;) {
        if (T.Symbol == syWITH) {
            NextToken();
            ExpectWord("APPEND");
            t->WithAppend = true;
            NextToken();
        } else if (T.Symbol == syNOT) {
            NextExpect(syFOR);
            NextExpect(syREPLICATION);
            t->NotForReplication = true;
            NextToken();
        } else {
            break;
        }
    }
    Expect(syAS);
    if (T.Symbol == syAS) NextToken();
    ReadCodeBody(t, T.TokenStart);
    DoLogNextLine("Trigger: " + t->Name);
    if (own) AddObject(std::move(own));
}

// ---------------------------------------------------------------------------
// Catalog definitions

void TMSSQLParser::ParseCodeDefinition(TDbObj* Obj)
{
    auto* view = ObjCast<TViwData>(Obj);
    auto* proc = ObjCast<TPrcData>(Obj);
    auto* trg = ObjCast<TTrgData>(Obj);
    if (!(view || proc || trg) || Trim(Obj->Definition).empty()) return;
    const std::string definition = Obj->Definition;
    const int errors = SourceErrors;
    SetSource(definition);
    NextToken();
    HoldTerminator = true;
    bool read = false;
    if (T.Symbol == syCREATE) {
        NextToken();
        if (T.Symbol == syOR) {
            NextToken();
            if (T.Symbol == syALTER) NextToken();
        }
        if (view && T.Symbol == syVIEW) {
            ParseCreateView(view, false);
            read = true;
        } else if (proc && (T.Symbol == syPROCEDURE || T.Symbol == syFUNCTION)) {
            ParseProcedure(proc, T.Symbol == syFUNCTION, false);
            read = true;
        } else if (trg && T.Symbol == syTRIGGER) {
            ParseTrigger(trg, false);
            read = true;
        }
    }
    if (!read || CodeHeaderLossy || SourceErrors != errors) Obj->Body.clear();
    Obj->Definition = definition;
    HoldTerminator = false;
    SetSource(std::string());
}

// ---------------------------------------------------------------------------
// Dependencies of the bodies

TMSSQLParser& TMSSQLParser::TextParser(const std::string& Text)
{
    if (!ExprParser) {
        ExprParser = std::make_unique<TMSSQLParser>(nullptr);
        ExprParser->OnErrorMessage = [](TObject*, const std::string&) {};
        ExprParser->ReportProgress = false;
    }
    TMSSQLParser& p = *ExprParser;
    p.Objs = Objs;
    p.ServerVersion = ServerVersion;
    p.CaseSensitiveIdentifiers = CaseSensitiveIdentifiers;
    p.Messages->Clear();
    p.SetSource(Text);
    p.NextToken();
    p.HoldTerminator = true;
    return p;
}

void TMSSQLParser::ScanBodyDependencies(TDbObj* Owner, const std::string& Body)
{
    if (!Owner || !Objs || Body.empty()) return;
    TMSSQLParser& p = TextParser(Body);
    p.HoldTerminator = false;  // a GO line in a catalog text is read over, never stood on
    auto atEnd = [&p] { return p.T.Symbol == syEOF && p.AtEnd(); };
    auto link = [&](std::initializer_list<TDbObject> Kinds) {
        LinkDepend(Owner, MakeQualifiedName(p.NamePart, p.SchemaPart, true), Kinds);
    };
    // A table source list: names (tables, views, table-valued functions) separated by ",".
    auto tableSources = [&] {
        while (p.IsNameToken()) {
            p.ReadObjectName(0, true);
            if (p.T.Symbol == syLParen) {
                link({dboProcedure});
                return;  // the arguments are read by the main loop
            }
            link({dboTable, dboView, dboProcedure});
            if (p.T.Symbol == syAS) p.NextToken();
            if (p.T.Symbol == syIdent) p.NextToken();  // alias
            if (p.T.Symbol != syComma) return;
            p.NextToken();
        }
    };
    while (!atEnd()) {
        switch (p.T.Symbol) {
        case syFROM:
        case syJOIN:
            p.NextToken();
            tableSources();
            break;
        case syDELETE:
            p.NextToken();
            if (p.IsNameToken()) {
                p.ReadObjectName(0, true);
                link({dboTable, dboView});
            }
            break;
        case syEXEC:
            p.NextToken();
            if (p.T.Symbol == syIdent && !p.TokenText().empty() && p.TokenText()[0] == '@') {
                // EXEC @rc = proc ... (an EXEC @variable names nothing)
                p.NextToken();
                if (p.T.Symbol != syEqual) break;
                p.NextToken();
            }
            // The procedure an EXEC calls is no dependency: SQL Server
            // resolves it when it runs, and recording it would empty and
            // restore callers in update scripts for nothing.
            if (p.IsNameToken())
                p.ReadObjectName(0, true);
            break;
        default:
            if (p.T.Symbol == syIdent && (p.IsWord("APPLY") || p.IsWord("USING"))) {
                p.NextToken();
                tableSources();
            } else if (p.IsNameToken()) {
                p.ReadObjectName(0, true);
                if (p.T.Symbol == syLParen) link({dboProcedure});
            } else {
                p.NextToken();
            }
            break;
        }
    }
    p.SetSource(std::string());
}

void TMSSQLParser::LinkCodeDependencies()
{
    if (!Objs) return;
    // An object kept as its whole statement is scanned from its statement.
    for (TObjList* list : {&Objs->ViwList, &Objs->PrcList, &Objs->TrgList})
        for (TDbObj* o : *list) ScanBodyDependencies(o, o->Body.empty() ? o->Definition.str() : o->Body.str());
}

}  // namespace qvr
