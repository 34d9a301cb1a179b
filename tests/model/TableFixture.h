// One structure side for table, index and constraint tests: MS SQL kind,
// a chosen server version, an executor receiving the statements, and
// helpers that build listed objects the way producers do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"

namespace qvr::test {

struct Side {
    TDBStructure s;
    TCustomSQLExec exec;
    TObjs* o;
    explicit Side(TMSSQLServerVersionType Version = st_MSSQL2019)
    {
        o = s.GetObjs();
        o->SetServerKind(skMSSQL);
        o->MSSQLServerOptions.SQLServerVersion = Version;
        exec.ServerKind = skMSSQL;
        o->SQLExec = &exec;
    }
    TTblData* Table(const std::string& schema, const std::string& name)
    {
        auto t = std::make_unique<TTblData>(o);
        t->SetSchema(schema);
        t->SetName(name);
        return static_cast<TTblData*>(o->AddObject(std::move(t)));
    }
    TFldData* Column(TTblData* t, const std::string& name, std::uint8_t type, int length = 0)
    {
        auto f = std::make_unique<TFldData>(o, t);
        f->SetName(name);
        f->TypeCode = type;
        f->Length = length;
        return t->AddField(std::move(f));
    }
    TIdxData* Index(const std::string& schema, const std::string& table, const std::string& name)
    {
        auto ix = std::make_unique<TIdxData>(o);
        ix->SetSchema(schema);
        ix->SetName(name);
        ix->TableName = ix->StoredName(table);
        return static_cast<TIdxData*>(o->AddObject(std::move(ix)));
    }
    // A constraint that is not listed yet (an unnamed one is keyed by its
    // text, so it is listed once it is complete).
    std::unique_ptr<TCtrData> Constraint(std::uint8_t type, const std::string& schema, const std::string& table,
                                         const std::string& name)
    {
        auto c = std::make_unique<TCtrData>(o);
        c->SetConstraintType(type);
        c->SetSchema(schema);
        c->SetTableName(table);
        c->SetName(name);
        return c;
    }
    TCtrData* List(std::unique_ptr<TCtrData> c) { return static_cast<TCtrData*>(o->AddObject(std::move(c))); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < exec.StatementCount(); ++i)
            out.push_back(exec.GetStatement(i)->Text());
        return out;
    }
};

}  // namespace qvr::test
