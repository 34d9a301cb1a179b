// Shared steps of the round-trip tests: read a script side the way the
// command line does, and the statements of a comparison that do something.
#pragma once

#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrDBStructure.h"

namespace qvr::test {

inline bool LoadScript(const std::string& File, TDBStructure& S, std::vector<std::string>* Errors = nullptr,
                       TMSSQLServerVersionType Version = st_MSSQL2019)
{
    cli::TSchemaOptions options;
    options.Version = Version;
    cli::TProgressBar progress(false);
    std::vector<std::string> errors;
    const bool ok = cli::LoadScriptSide({File}, S, options, "side", progress, true, errors);
    if (Errors)
        *Errors = errors;
    return ok;
}

// The statements of the update script that do something (comments and the
// USE header are not differences).
inline std::vector<std::string> Differences(TDBStructure& Master, TDBStructure& Target)
{
    TSQLExec exec;
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    q.OnErrorMessage = [](TObject*, const std::string&) {};
    q.MSSQLCompareOptions->Assign(Master.GetObjs()->MSSQLServerOptions.MSSQLCompareOptions);
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&Master);
    q.SetDBStructureTarget(&Target);
    q.CompareDatabases();
    std::vector<std::string> out;
    for (int i = 0; i < exec.StatementCount(); ++i) {
        const TStatement* st = exec.GetStatement(i);
        if (st->Kind != stkComment && st->Kind != stkConnect && st->Kind != stkSetOption)
            out.push_back(st->Text());
    }
    return out;
}

}  // namespace qvr::test
