// Small master and target structures built in code, and a comparison run
// that returns the rendered update script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr::test {

struct ColSpec {
    ColSpec(std::string AName, std::uint8_t AType = tc::Integer, int ALength = 0, bool ANullable = true)
        : Name(std::move(AName)), Type(AType), Length(ALength), Nullable(ANullable)
    {
    }
    ColSpec& As(std::string Expr) { Body = std::move(Expr); return *this; }
    ColSpec& Ident() { Identity = true; Nullable = false; return *this; }

    std::string Name;
    std::uint8_t Type;
    int Length;
    bool Nullable;
    std::string Body;  // computed expression
    bool Identity = false;
};

inline ColSpec Computed(std::string Name, std::string Expr) { return ColSpec(std::move(Name)).As(std::move(Expr)); }
inline ColSpec IdentityCol(std::string Name) { return ColSpec(std::move(Name)).Ident(); }

class Side {
public:
    Side()
    {
        O()->SetServerKind(skMSSQL);
        O()->MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
    }
    TObjs* O() { return S.GetObjs(); }

    TTblData* Table(const std::string& Name, const std::vector<ColSpec>& Cols, const std::string& Schema = "dbo")
    {
        auto t = std::make_unique<TTblData>(O());
        t->SetSchema(Schema);
        t->SetName(Name);
        TTblData* raw = t.get();
        for (const auto& c : Cols)
            AddColumn(raw, c);
        O()->AddObject(std::move(t));
        return raw;
    }

    TFldData* AddColumn(TTblData* T, const ColSpec& c)
    {
        auto f = std::make_unique<TFldData>(O(), T);
        f->SetName(c.Name);
        f->TypeCode = c.Type;
        f->Length = c.Length;
        f->Nullable = c.Nullable;
        f->Identity = c.Identity;
        if (c.Identity) {
            f->IdentitySeed = 1;
            f->IdentityIncrement = 1;
        }
        if (!c.Body.empty())
            f->SetBody(c.Body);
        return T->AddField(std::move(f));
    }

    TCtrData* Constraint(std::uint8_t Type, const std::string& Name, TTblData* T, const std::vector<std::string>& Cols,
                         const std::string& Body = "", TTblData* Ref = nullptr,
                         const std::vector<std::string>& RefCols = {})
    {
        auto c = std::make_unique<TCtrData>(O());
        c->SetConstraintType(Type);
        c->SetSchema(T->Schema);
        c->SetName(Name);
        c->SetTableName(T->Name);
        for (const auto& n : Cols)
            c->AddColumn(n);
        if (!Body.empty())
            c->SetBody(Body);
        if (Ref) {
            c->SetRefSchema(Ref->Schema);
            c->SetRefTableName(Ref->Name);
            for (const auto& n : RefCols)
                c->AddRefColumn(n);
        }
        TCtrData* raw = c.get();
        EXPECT_NE(O()->AddObject(std::move(c)), nullptr);
        O()->AddDependency(raw, T, "");
        for (const auto& n : Cols)
            O()->AddDependency(raw, T, n);
        if (Ref) {
            O()->AddDependency(raw, Ref, "");
            for (const auto& n : RefCols)
                O()->AddDependency(raw, Ref, n);
            // The key the foreign key points at.
            for (TDbObj* o : O()->CtrList) {
                auto* k = static_cast<TCtrData*>(o);
                if (k->IsKey() && k->TableName == Ref->Name && k->GetColumnList() == raw->GetRefColumnList())
                    O()->AddDependency(raw, k, "");
            }
        }
        return raw;
    }

    TIdxData* Index(const std::string& Name, TTblData* T, const std::vector<std::string>& Cols,
                    const std::string& Filter = "", bool Unique = false)
    {
        auto i = std::make_unique<TIdxData>(O());
        i->SetSchema(T->Schema);
        i->SetName(Name);
        i->TableName = T->Name;
        i->Unique = Unique;
        i->Filter = Filter;
        for (const auto& n : Cols)
            i->AddColumn(n);
        TIdxData* raw = i.get();
        EXPECT_NE(O()->AddObject(std::move(i)), nullptr);
        O()->AddDependency(raw, T, "");
        for (const auto& n : Cols)
            O()->AddDependency(raw, T, n);
        return raw;
    }

    TViwData* View(const std::string& Name, TTblData* Over, const std::string& Body)
    {
        auto v = std::make_unique<TViwData>(O());
        v->SetSchema(Over->Schema);
        v->SetName(Name);
        v->SetBody(Body);
        TViwData* raw = v.get();
        EXPECT_NE(O()->AddObject(std::move(v)), nullptr);
        O()->AddDependency(raw, Over, "");
        return raw;
    }

    TDBStructure S;
};

struct CompareRun {
    TSQLExec Exec;
    TQuarvex Q;
    std::vector<std::string> Errors;
    std::vector<std::string> Log;

    CompareRun(Side& M, Side& T)
    {
        Exec.ServerKind = skMSSQL;
        Q.SetName("Quarvex1");
        Q.SetSQLExec(&Exec);
        Q.SetDBStructureMaster(&M.S);
        Q.SetDBStructureTarget(&T.S);
        Q.OnErrorMessage = [this](TObject*, const std::string& s) { Errors.push_back(s); };
        Q.OnLogNextLine = [this](TObject*, const std::string& s) { Log.push_back(s); };
    }
    std::string Run()
    {
        Q.CompareDatabases();
        return Exec.GetScriptText();
    }
    // Non-empty script lines, in order.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (const auto& l : SplitLines(Run()))
            if (!l.empty())
                out.push_back(l);
        return out;
    }
};

// Script lines without "GO" and without the session settings (Lines
// already leaves out empty ones); the settings have tests of their own.
inline std::vector<std::string> Statements(const std::vector<std::string>& Lines)
{
    std::vector<std::string> out;
    for (const auto& l : Lines)
        if (l != "GO" && l.rfind("SET QUOTED_IDENTIFIER ", 0) != 0 && l.rfind("SET ANSI_NULLS ", 0) != 0)
            out.push_back(l);
    return out;
}

}  // namespace qvr::test
