// User types that are not alias types: table types (CREATE TYPE ... AS
// TABLE, read with the column and constraint readers of CREATE TABLE) and
// CLR types (CREATE TYPE ... EXTERNAL NAME); the dependency links of types.
#include <memory>
#include <string>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

namespace {

// Points the parser's table-type sink at a type while its column list is
// read, and always takes it away again.
class TSinkScope {
public:
    TSinkScope(TDmnData*& Sink, TDmnData* Type) : Slot(Sink), Saved(Sink) { Slot = Type; }
    ~TSinkScope() { Slot = Saved; }
    TSinkScope(const TSinkScope&) = delete;
    TSinkScope& operator=(const TSinkScope&) = delete;

private:
    TDmnData*& Slot;
    TDmnData* Saved;
};

}  // namespace

// At AS: AS TABLE ( column and constraint list ) [WITH (MEMORY_OPTIMIZED = ON|OFF)]
void TMSSQLParser::ParseTableType(const std::string& Name, const std::string& Schema)
{
    NextToken();  // AS
    if (T.Symbol != syTABLE) {
        Error("Must be: TABLE / FROM / EXTERNAL NAME");
        return;
    }
    const int line = CurrentLine(), column = CurrentColumn();
    auto d = std::make_unique<TDmnData>(Objs);
    d->SetName(Name);
    d->SetSchema(Schema);
    TTblData* tbl = d->MakeTableType();
    {
        TSinkScope scope(TableTypeSink, d.get());
        ParseCreateTable(tbl);
    }
    // The column list is the model's; its text as written is not kept.
    tbl->Definition.clear();
    for (const auto& k : d->TableConstraints)
        if (k->ConstraintType == ctForeignKey) {
            InputError("A table type cannot have a foreign key: " + d->Name, line, column);
            break;
        }
    if (T.Symbol == syWITH) {
        NextToken();
        if (T.Symbol == syLParen) {
            NextToken();
            while (!IsBatchEnd() && T.Symbol != syRParen && T.Symbol != syEOF) {
                const bool memory = IsWord("MEMORY_OPTIMIZED");
                NextToken();
                if (T.Symbol == syEqual) NextToken();
                if (memory) d->MemoryOptimized = T.Symbol == syON || IsWord("ON");
                if (T.Symbol != syRParen) NextToken();
                if (T.Symbol == syComma) NextToken();
            }
            ExpectNext(syRParen);
        } else {
            Expect(syLParen);
        }
    }
    StmtObjType = dboDomain;
    StmtObjName = d->Name;
    StmtOperation = sopCreate;
    DoLogNextLine("Create table type: " + d->Name);
    AddObject(std::move(d));
}

// At EXTERNAL: EXTERNAL NAME assembly [. class]
void TMSSQLParser::ParseClrType(const std::string& Name, const std::string& Schema)
{
    NextToken();  // EXTERNAL
    if (!IsWord("NAME")) {
        Error("Must be: EXTERNAL NAME");
        return;
    }
    NextToken();
    // A name, or a template's placeholder for one.
    auto isPart = [this] { return IsNameToken() || T.Symbol == syLess; };
    if (!isPart()) {
        Expect(syIdent);
        return;
    }
    auto d = std::make_unique<TDmnData>(Objs);
    d->SetName(Name);
    d->SetSchema(Schema);
    auto part = [this] {
        if (T.Symbol == syLess) return ReadPlaceholder();
        std::string s = T.Symbol == syString ? T.StringValue : TokenText();
        NextToken();
        return s;
    };
    d->AssemblyName = StoredCase(part());
    // The class name keeps its case: the runtime looks it up as written.
    std::string cls;
    while (T.Symbol == syDot) {
        NextToken();
        if (!isPart()) {
            Expect(syIdent);
            break;
        }
        cls += (cls.empty() ? "" : ".") + part();
    }
    // Without a class the type's own name is the class name.
    d->AssemblyClass = cls.empty() ? Name : cls;
    StmtObjType = dboDomain;
    StmtObjName = d->Name;
    StmtOperation = sopCreate;
    DoLogNextLine("Create CLR type: " + d->Name);
    AddObject(std::move(d));
}

void TMSSQLParser::LinkTypeDependencies()
{
    if (!Objs || Objs->DmnList.Empty()) return;
    auto typeOf = [this](const TFldData& F) -> TDbObj* {
        if (F.TypeCode != tc::UserType || F.UserTypeName.empty()) return nullptr;
        if (!F.UserTypeSchema.empty()) return Objs->FindDomain(QualifyName(F.UserTypeSchema, F.UserTypeName));
        if (TDbObj* d = Objs->FindDomain(KeyPart(F.UserTypeName))) return d;
        return Objs->FindDomain(QualifyName(StoredCase("dbo"), F.UserTypeName));
    };
    for (TDbObj* o : Objs->PrcList) {
        auto* p = static_cast<TPrcData*>(o);
        for (const TNamedList<TFldData>* list : {&p->Params, &p->Results})
            for (const auto& e : *list)
                if (e.Obj)
                    if (TDbObj* d = typeOf(*e.Obj)) AddDepend(p, d, "");
    }
    for (TDbObj* o : Objs->DmnList) {
        auto* t = static_cast<TDmnData*>(o);
        if (!t->TableType) continue;
        for (const auto& e : t->TableType->Fields)
            if (TDbObj* d = typeOf(*e.Obj); d && d != t) AddDepend(t, d, "");
    }
}

}  // namespace qvr
