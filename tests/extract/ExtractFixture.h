// A database extractor wired to a replay connection that answers from a
// fixture file, with every event recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_Replay.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "framework/qvrDBOptions.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr::test {

inline std::string FixturePath(const std::string& Name)
{
    return std::string(QVR_SOURCE_DIR) + "/tests/extract/fixtures/" + Name;
}

struct ExtractRun {
    TReplayConnection Replay;
    TQVRConnectionADO Conn;
    TDBStructure Structure;
    TMSSQLDBExtract Ex;
    std::vector<std::string> Log, Errors, Stages;
    std::vector<std::pair<int, int>> Progress;

    ExtractRun(const std::string& Fixture, TMSSQLServerVersionType Version)
    {
        Replay.LoadFromFile(FixturePath(Fixture));
        Conn.SetADOConnection(&Replay);
        Conn.ConnectionOptions->DatabaseName = "Shop";
        Conn.OnErrorMessage = [this](TObject*, const std::string& t) { Errors.push_back("connection: " + t); };
        Structure.MSSQLServerOptions().SQLServerVersion = Version;
        Ex.SetQVRConnection(&Conn);
        Ex.SetDBStructure(&Structure);
        Ex.OnLogNextLine = [this](TObject*, const std::string& t) { Log.push_back(t); };
        Ex.OnErrorMessage = [this](TObject*, const std::string& t) { Errors.push_back(t); };
        Ex.OnProgressUpdate = [this](TObject*, int v, int m) { Progress.emplace_back(v, m); };
        Ex.OnExtractStage = [this](TObject*, int, const std::string& t, int, int) { Stages.push_back(t); };
    }

    TObjs& O() { return *Structure.GetObjs(); }

    // The entry whose SQL text begins with Start (the first one).
    TReplayConnection::TEntry& Entry(const std::string& Start)
    {
        for (auto& e : Replay.Entries)
            if (e.Text.rfind(Start, 0) == 0)
                return e;
        ADD_FAILURE() << "no fixture entry starts with " << Start;
        return Replay.Entries.front();
    }

    TCtrData* Constraint(const std::string& Name)
    {
        for (TDbObj* o : O().CtrList)
            if (SameText(o->Name, Name) || SameText(o->SystemName, Name))
                return static_cast<TCtrData*>(o);
        return nullptr;
    }
    TGntData* Grant(const std::string& DDL)
    {
        for (TDbObj* o : O().GntList)
            if (o->GetDDL() == DDL)
                return static_cast<TGntData*>(o);
        return nullptr;
    }
    bool Logged(const std::string& Line) const
    {
        for (const auto& l : Log)
            if (l == Line)
                return true;
        return false;
    }
    std::string AllErrors() const
    {
        std::string s;
        for (const auto& e : Errors)
            s += e + "\n";
        return s;
    }
};

// Column names of a key column list, with " DESC" after descending ones.
inline std::string KeyNames(const TNamedList<TFldData>& L)
{
    std::string s;
    for (const auto& e : L) {
        if (!s.empty())
            s += ",";
        s += e.Name;
        if (e.Obj && e.Obj->SortOrder == soDescending)
            s += " DESC";
    }
    return s;
}

}  // namespace qvr::test
