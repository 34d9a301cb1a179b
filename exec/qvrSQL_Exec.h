// The script executor: the statement list of an update script, its
// rendering as script text, and (with a connection) its execution.
#pragma once

#include <fstream>
#include <memory>
#include <set>

#include "access/qvrDBEngine.h"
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

    // ---- execution (qvrSQL_Exec_Run.cpp) ----------------------------------
    void DoErrorMessage(const std::string& ErrText) override;
    void Connect() override;
    void Disconnect() override;
    bool ExecuteStatement(TStatement* Statement) override;
    bool Execute() override;

    virtual void SetQVRConnection(TQVRCustomConnection* Connection);
    virtual void ApplyOptionsToConnection();
    virtual bool ExecDescriptionSQL();
    virtual bool BindParams();
    virtual bool ExecConnect();
    virtual bool ExecReconnect();
    virtual bool ExecCreateDatabase();
    virtual bool ExecDescription();
    virtual bool ExecBlobFile();
    virtual bool ExecDML();
    virtual bool ExecSQL();
    virtual void GetParamValue(TQVRParamValue& Param);
    virtual bool ExecuteStatementBody(TStatement* Statement);

    TQVRCustomConnection* GetQVRConnection() const { return QVRConnection; }
    // Why statements of the list cannot run inside one transaction, one text
    // per statement; empty when the whole list can.
    virtual std::vector<std::string> TransactionBlockers() const;

    std::unique_ptr<TQVRQuery> Query;     // exists while executing
    std::string BlobFileName;
    std::unique_ptr<std::ifstream> BlobFile;
    std::string BlobBuffer;
    TStatement* CurrentStatement = nullptr;
    TGetParamValueEvent OnGetParamValue;
    // Published: run the whole list in one transaction; the first failure
    // rolls everything back and ends the run.
    bool UseTransaction = false;

protected:
    // Resets every option object (before the statement list is cleared).
    void ResetOptions();
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Opens the run's transaction before the first statement that sends SQL.
    void BeginRunTransaction();
    // Rolls a failed statement back (the whole run's work with UseTransaction).
    void RollbackAfterError();
    // A connected connection and a query to run on; reported when missing.
    bool ReadyToRun();
    // Logs what the server printed while the last statement ran.
    void LogServerMessages();

    TQVRCustomConnection* QVRConnection = nullptr;

private:
    bool RunTransactionOpen = false;
    bool StopRun = false;               // a failed USE: nothing may run after it
    std::set<int> FailedGroups;         // rebuild groups whose row copy failed
};

}  // namespace qvr
