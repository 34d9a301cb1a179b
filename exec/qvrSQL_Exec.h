// The script executor: the statement list of an update script, its
// rendering as script text, and (with a connection) its execution.
#pragma once

#include "framework/qvrClasses.h"
#include "framework/qvrDBOptions.h"

namespace qvr {

class TSQLExec : public TCustomSQLExec {
public:
    explicit TSQLExec(TComponent* AOwner = nullptr);
    ~TSQLExec() override;
    const char* ClassName() const override { return "TSQLExec"; }

    TStatement* AddComment(const std::string& Text) override;
    void AddCommit() override;
    void Clear() override;
    void GetScript(TStringList& Lines, bool MarkLines) override;

    // Quotes an identifier by the executor's server kind.
    std::string QuoteName(const std::string& Name) const;
    // The whole script as one text, lines joined with CR LF.
    std::string GetScriptText(bool MarkLines = false);

    TConnectionOptions ConnectionOptions;
    TIBSQLExecOptions IBSQLExecOptions;
    TMSSQLServerOptions MSSQLServerOptions;
    TMySQLServerOptions MySQLServerOptions;
    TASAServerOptions ASAServerOptions;
    TASEServerOptions ASEServerOptions;
    TOracleServerOptions OracleServerOptions;
    TPGSQLServerOptions PGSQLServerOptions;
    TDB2ServerOptions DB2ServerOptions;

protected:
    // Resets every option object (before the statement list is cleared).
    void ResetOptions();
};

}  // namespace qvr
