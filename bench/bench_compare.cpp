// Comparison and rendering of two large generated structures: 10,000 tables
// with 100,000 columns and 20,000 indexes and constraints a side, about a
// tenth of them different.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"

namespace {

using namespace qvr;

constexpr int kTables = 10000;
constexpr int kColumns = 10;

// Table i of a side. Every tenth table differs: i % 10 == 3 exists only in
// the master, 7 only in the target; for 5 the column types and the index
// differ.
void Fill(TDBStructure& S, bool Master)
{
    TObjs* o = S.GetObjs();
    o->SetServerKind(skMSSQL);
    o->MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
    for (int i = 0; i < kTables; ++i) {
        const int kind = i % 10;
        if ((kind == 3 && !Master) || (kind == 7 && Master))
            continue;
        auto t = std::make_unique<TTblData>(o);
        t->SetSchema("dbo");
        t->SetName("Table" + std::to_string(i));
        for (int c = 0; c < kColumns; ++c) {
            auto f = std::make_unique<TFldData>(o, t.get());
            f->SetName("Col" + std::to_string(c));
            f->TypeCode = c == 0 ? tc::Integer : tc::VarChar;
            f->Length = (kind == 5 && Master && c == 4) ? 80 : 40;
            f->Nullable = c != 0;
            t->AddField(std::move(f));
        }
        TTblData* tbl = static_cast<TTblData*>(o->AddObject(std::move(t)));

        auto pk = std::make_unique<TCtrData>(o);
        pk->SetConstraintType(ctPrimaryKey);
        pk->SetSchema("dbo");
        pk->SetName("PK_Table" + std::to_string(i));
        pk->SetTableName(tbl->Name);
        pk->AddColumn("Col0");
        TCtrData* pkRaw = static_cast<TCtrData*>(o->AddObject(std::move(pk)));
        o->AddDependency(pkRaw, tbl, "");
        o->AddDependency(pkRaw, tbl, "Col0");

        auto ix = std::make_unique<TIdxData>(o);
        ix->SetSchema("dbo");
        ix->SetName("IX_Table" + std::to_string(i));
        ix->TableName = tbl->Name;
        ix->AddColumn("Col1");
        if (kind == 5 && Master)
            ix->AddColumn("Col2");
        TIdxData* ixRaw = static_cast<TIdxData*>(o->AddObject(std::move(ix)));
        o->AddDependency(ixRaw, tbl, "");
        o->AddDependency(ixRaw, tbl, "Col1");
    }
}

void BM_CompareAndRender(benchmark::State& state)
{
    TDBStructure master, target;
    Fill(master, true);
    Fill(target, false);
    TSQLExec exec;
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&master);
    q.SetDBStructureTarget(&target);
    std::size_t bytes = 0;
    for (auto _ : state) {
        q.CompareDatabases();
        std::string script = exec.GetScriptText();
        bytes = script.size();
        benchmark::DoNotOptimize(script.data());
    }
    state.counters["statements"] = exec.StatementCount();
    state.counters["script_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompareAndRender)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
