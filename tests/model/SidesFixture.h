// A master and a target structure paired the way the comparer pairs them,
// with one executor that records statements, comments and errors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/qvrDBStructure.h"

namespace qvr::test {

// Keeps comments in the statement list, as the script executor does.
struct RecordingExec : TCustomSQLExec {
    TStatement* AddComment(const std::string& Text) override
    {
        return AddStatement(Text, stkComment, "/*  */", dboUnknown, sopComment, std::string(), std::string());
    }
};

struct Sides {
    TDBStructure master, target;
    RecordingExec exec;
    TObjs* m;
    TObjs* t;
    std::vector<std::string> errors;

    explicit Sides(TMSSQLServerVersionType Version = st_MSSQL2019)
    {
        m = master.GetObjs();
        t = target.GetObjs();
        for (TObjs* o : {m, t}) {
            o->SetServerKind(skMSSQL);
            o->MSSQLServerOptions.SQLServerVersion = Version;
            o->SQLExec = &exec;
        }
        m->Role = 1;
        t->Role = 2;
        m->Pair = t;
        t->Pair = m;
        exec.ServerKind = skMSSQL;
        exec.OnErrorMessage = [this](TObject*, const std::string& Text) { errors.push_back(Text); };
    }

    template <class T>
    static T* Add(TObjs* Objs, const std::string& Schema, const std::string& Name)
    {
        auto obj = std::make_unique<T>(Objs);
        obj->SetSchema(Schema);
        obj->SetName(Name);
        return static_cast<T*>(Objs->AddObject(std::move(obj)));
    }

    // Lists Obj on both sides, the two linked as counterparts.
    template <class T>
    std::pair<T*, T*> AddBoth(const std::string& Schema, const std::string& Name)
    {
        T* a = Add<T>(m, Schema, Name);
        T* b = Add<T>(t, Schema, Name);
        a->SetCounterpart(b);
        b->SetCounterpart(a);
        return {a, b};
    }

    // Statement texts, comments included, in script order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < exec.StatementCount(); ++i)
            out.push_back(exec.GetStatement(i)->Text());
        return out;
    }
    // Statement texts without comments.
    std::vector<std::string> Statements() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < exec.StatementCount(); ++i)
            if (exec.GetStatement(i)->Kind != stkComment)
                out.push_back(exec.GetStatement(i)->Text());
        return out;
    }
};

}  // namespace qvr::test
