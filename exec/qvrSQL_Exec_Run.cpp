// Execution of the statement list against a connection.
#include <cerrno>
#include <cstring>
#include <exception>

#include "exec/qvrSQL_Exec.h"

namespace qvr {

namespace {

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

bool HasDirectory(const std::string& Path) { return Path.find_first_of("/\\") != std::string::npos; }

std::string DirectoryOf(const std::string& Path)
{
    std::size_t p = Path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : Path.substr(0, p + 1);
}

// A blob reference names its bytes in the blob file: H<offset>_<length>,
// both eight hexadecimal digits.
bool IsBlobReference(const std::string& Name)
{
    return Name.size() == 18 && (Name[0] == 'H' || Name[0] == 'h') && Name[9] == '_';
}

std::uint64_t Hex(const std::string& Digits, const std::string& Name)
{
    std::uint64_t v = 0;
    for (char c : Digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            throw EQVRDatabaseError("Invalid blob reference: " + Name);
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// The database a "USE X" text names, exactly as written (the parser's object
// name is upper-cased, which a case-sensitive server would not find); empty
// when the text is no USE statement.
std::string UseTarget(const std::string& Text)
{
    std::string t = Trim(Text);
    if (t.size() < 4 || !StartsWithText(t, "USE") || !(static_cast<unsigned char>(t[3]) <= 32 || t[3] == '[' || t[3] == '"'))
        return {};
    t = Trim(t.substr(3));
    while (!t.empty() && (t.back() == ';' || static_cast<unsigned char>(t.back()) <= 32))
        t.pop_back();
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return ReplaceAll(t.substr(1, t.size() - 2), "]]", "]");
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        return ReplaceAll(t.substr(1, t.size() - 2), "\"\"", "\"");
    return t;
}

}  // namespace

void TSQLExec::SetQVRConnection(TQVRCustomConnection* Connection)
{
    if (Connection == QVRConnection)
        return;
    if (QVRConnection)
        QVRConnection->RemoveFreeNotification(this);
    QVRConnection = Connection;
    if (QVRConnection)
        QVRConnection->FreeNotification(this);
}

void TSQLExec::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomSQLExec::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == QVRConnection) {
        QVRConnection = nullptr;
        Query.reset();
    }
}

void TSQLExec::DoErrorMessage(const std::string& ErrText)
{
    if (CurrentStatement)
        CurrentStatement->ErrorText = ErrText;
    TCustomSQLExec::DoErrorMessage(ErrText);
}

void TSQLExec::ApplyOptionsToConnection()
{
    if (!QVRConnection)
        return;
    QVRConnection->ConnectionOptions->Assign(ConnectionOptions);
    QVRConnection->IBEngineOptions->Assign(IBSQLExecOptions);
    QVRConnection->MSSQLServerOptions->Assign(MSSQLServerOptions);
    QVRConnection->MySQLServerOptions->Assign(MySQLServerOptions);
    QVRConnection->ASAServerOptions->Assign(ASAServerOptions);
    QVRConnection->ASEServerOptions->Assign(ASEServerOptions);
    QVRConnection->OracleServerOptions->Assign(OracleServerOptions);
    QVRConnection->PGSQLServerOptions->Assign(PGSQLServerOptions);
    QVRConnection->DB2ServerOptions->Assign(DB2ServerOptions);
}

std::vector<std::string> TSQLExec::TransactionBlockers() const { return {}; }

void TSQLExec::BeginRunTransaction()
{
    if (UseTransaction && !RunTransactionOpen && QVRConnection && QVRConnection->GetConnected()) {
        QVRConnection->StartTransaction();
        RunTransactionOpen = true;
    }
}

void TSQLExec::RollbackAfterError()
{
    if (!QVRConnection || !QVRConnection->InTransaction())
        return;
    try {
        QVRConnection->Rollback();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
    }
    if (RunTransactionOpen) {
        RunTransactionOpen = false;
        DoLogNextLine("< Transaction rolled back >");
    }
}

bool TSQLExec::Execute()
{
    ErrorCount = 0;
    CurrentStatement = nullptr;
    bool Result = true;
    if (Statements.empty()) {
        DoLogNextLine("Update script is empty.");
        return true;
    }
    if (Incomplete) {
        DoErrorMessage("The update script is incomplete (its comparison did not finish); nothing is executed.");
        return false;
    }
    if (!QVRConnection) {
        DoErrorMessage(std::string(ClassName()) + "(" + GetName() + "): Connection property not assigned.");
        return false;
    }
    if (UseTransaction) {
        std::vector<std::string> blockers = TransactionBlockers();
        if (!blockers.empty()) {
            for (const auto& b : blockers)
                DoErrorMessage(b);
            DoLogNextLine("< Script not executed: " + std::to_string(blockers.size()) +
                          " statements cannot run inside a transaction >");
            return false;
        }
    }
    ConnectionOptions.Assign(*QVRConnection->ConnectionOptions);
    const bool WasConnected = QVRConnection->GetConnected();
    Query = QVRConnection->CreateQuery(this);
    RunTransactionOpen = false;
    StopRun = false;
    FailedGroups.clear();
    const int N = StatementCount();
    bool Stopped = false;
    int Done = 0;

    DoLogNextLine("Updating target database...");
    DoProgressUpdate(0, N - 1);
    for (int I = 0; I < N; ++I) {
        if (!Result && (BreakOnError || UseTransaction || StopRun)) {
            DoLogNextLine("< Break on Error! >");
            break;
        }
        if (StopRequested) {
            Result = false;
            Stopped = true;
            break;
        }
        DoBeforeStatementExecute(I);
        TStatement* st = Statements[static_cast<std::size_t>(I)].get();
        if (st->Incomplete && !st->Skip) {
            // Never sent: what a server would make of a statement cut short
            // is anyone's guess. It counts as a failure.
            DoErrorMessage("Statement " + std::to_string(I + 1) + " (" + GetStatementCaption(st) +
                           ") was not run: the reader met an error inside it");
            Result = false;
        } else if (!st->Skip && !(st->Group != 0 && FailedGroups.count(st->Group))) {
            // The statement runs whatever happened before it.
            bool ok = ExecuteStatementBody(st);
            if (!ok && st->GroupGuard && st->Group != 0)
                FailedGroups.insert(st->Group);
            if (!ok && st->Kind == stkConnect)
                StopRun = true;
            Result = ok && Result;
        } else {
            DoLogNextLine("< Skipping statement >: " + GetStatementCaption(st));
        }
        Done = I + 1;
        DoProgressUpdate(I, N - 1);
        DoAfterStatementExecute(I);
        ProcessMessages();
    }
    CurrentStatement = nullptr;
    BlobBuffer.clear();
    BlobFile.reset();
    try {
        if (RunTransactionOpen && (!Result || Stopped || ErrorCount > 0))
            RollbackAfterError();
        else if (QVRConnection && QVRConnection->InTransaction())
            QVRConnection->Commit();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        Result = false;
    }
    RunTransactionOpen = false;
    if (QVRConnection && !WasConnected)
        QVRConnection->SetConnected(false);
    if (Stopped)
        DoLogNextLine("< Script stopped after " + std::to_string(Done) + " of " + std::to_string(N) +
                      " statements >");
    if (ErrorCount > 0) {
        DoLogNextLine("< Script executed: " + std::to_string(ErrorCount) + " errors... >");
        Result = false;
    } else if (!Stopped) {
        DoLogNextLine("< Script executed succesfully! >");
    }
    Query.reset();
    return Result;
}

bool TSQLExec::ExecuteStatementBody(TStatement* Statement)
{
    CurrentStatement = Statement;
    bool Result = true;
    const TStatementKind kind = Statement->Kind;
    switch (kind) {
    case stkDDL: case stkProcedureBody: case stkTriggerBody: case stkDescription:
    case stkInsert: case stkUpdate: case stkDelete:
        if (QVRConnection && !QVRConnection->GetConnected())
            QVRConnection->SetConnected(true);
        break;
    case stkSetOption:
        if (ServerKind == skMSSQL && QVRConnection && !QVRConnection->GetConnected())
            QVRConnection->SetConnected(true);
        break;
    default:
        break;
    }
    DoLogNextLine("< Exec SQL >: " + GetStatementCaption(Statement));
    switch (kind) {
    case stkConnect: Result = ExecConnect(); break;
    case stkReconnect: Result = ExecReconnect(); break;
    case stkCreateDatabase: Result = ExecCreateDatabase(); break;
    case stkSetOption:
        // The session settings a Microsoft SQL Server script sets before a
        // view, procedure or trigger are stored with that object: they run,
        // or the object would be created under the connection's settings.
        if (ServerKind == skOracle || ServerKind == skMSSQL)
            Result = ExecSQL();
        break;
    case stkBlobFile: Result = ExecBlobFile(); break;
    case stkDDL: case stkProcedureBody: case stkTriggerBody: case stkPackageBody: Result = ExecSQL(); break;
    case stkDescription: Result = ExecDescription(); break;
    case stkInsert: case stkUpdate: case stkDelete: Result = ExecDML(); break;
    default: break;
    }
    return Result;
}

bool TSQLExec::ReadyToRun()
{
    if (!QVRConnection || !QVRConnection->GetConnected()) {
        DoErrorMessage("Disconnected from database...");
        return false;
    }
    if (!Query) {
        DoErrorMessage(std::string(QVRConnection->ClassName()) + " cannot run statements.");
        return false;
    }
    return true;
}

void TSQLExec::LogServerMessages()
{
    for (const auto& m : Query->ServerMessages)
        DoLogNextLine(m);
    Query->ServerMessages.clear();
}

bool TSQLExec::ExecSQL()
{
    if (!ReadyToRun())
        return false;
    bool Result;
    try {
        BeginRunTransaction();
        if (!QVRConnection->InTransaction() && ServerKind != skMSSQL && ServerKind != skASE)
            QVRConnection->StartTransaction();
        Query->SetParamCheck(false);
        Query->GetParams().Clear();
        Query->GetSQL().Assign(CurrentStatement ? CurrentStatement->Lines : TStringList());
        Query->ExecSQL();
        Query->GetSQL().Clear();
        LogServerMessages();
        if (!RunTransactionOpen && QVRConnection->InTransaction())
            QVRConnection->Commit();
        Result = true;
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        Result = false;
        RollbackAfterError();
    }
    Query->GetSQL().Clear();
    Query->SetParamCheck(true);
    return Result;
}

bool TSQLExec::ExecDML()
{
    if (!ReadyToRun())
        return false;
    bool Result;
    try {
        BeginRunTransaction();
        if (!QVRConnection->InTransaction())
            QVRConnection->StartTransaction();
        Query->SetParamCheck(true);
        Query->GetParams().Clear();
        Query->GetSQL().Assign(CurrentStatement ? CurrentStatement->Lines : TStringList());
        // A statement whose values could not all be read must not run with
        // NULL in their place.
        Result = Query->GetParams().Count() == 0 || BindParams();
        if (Result) {
            Query->ExecSQL();
            LogServerMessages();
            // Done is done: commit now, so a later failure cannot take back
            // rows already reported as copied.
            if (!RunTransactionOpen && QVRConnection->InTransaction())
                QVRConnection->Commit();
        } else {
            RollbackAfterError();
        }
        Query->GetSQL().Clear();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        Result = false;
        RollbackAfterError();
    }
    Query->GetSQL().Clear();
    Query->SetParamCheck(true);
    return Result;
}

bool TSQLExec::BindParams()
{
    bool Result = true;
    TQVRParams& params = Query->GetParams();
    for (int i = 0; i < params.Count(); ++i) {
        TQVRParam& p = params[i];
        if (BlobFile && IsBlobReference(p.Name)) {
            try {
                std::uint64_t offset = Hex(p.Name.substr(1, 8), p.Name);
                std::uint64_t length = Hex(p.Name.substr(10, 8), p.Name);
                BlobFile->clear();
                BlobFile->seekg(static_cast<std::streamoff>(offset));
                BlobBuffer.assign(static_cast<std::size_t>(length), '\0');
                if (length > 0)
                    BlobFile->read(BlobBuffer.data(), static_cast<std::streamsize>(length));
                if (!*BlobFile || static_cast<std::uint64_t>(BlobFile->gcount()) != length)
                    throw EQVRDatabaseError("BlobFile " + BlobFileName + " ends before the value of " + p.Name);
                p.SetAsBlob(BlobBuffer);
                BlobBuffer.clear();
            } catch (const std::exception& e) {
                BlobBuffer.clear();
                DoErrorMessage(e.what());
                Result = false;
            }
            continue;
        }
        GetParamValue(p);
    }
    return Result;
}

void TSQLExec::GetParamValue(TQVRParamValue& Param)
{
    Param.Value.clear();
    Param.IsNull = true;
    if (OnGetParamValue)
        OnGetParamValue(this, Param);
}

bool TSQLExec::ExecBlobFile()
{
    BlobFileName = CurrentStatement ? CurrentStatement->ObjName : std::string();
    bool Result = true;
    if (!HasDirectory(BlobFileName)) {
        if (!ScriptFileName.empty()) {
            BlobFileName = DirectoryOf(ScriptFileName) + BlobFileName;
        } else {
            DoErrorMessage("ScriptFileName not specified (for BlobFile).");
            Result = false;
        }
    }
    if (!FileExists(BlobFileName)) {
        DoErrorMessage("BlobFile not found: " + BlobFileName);
        return false;
    }
    BlobFile = std::make_unique<std::ifstream>(BlobFileName, std::ios::binary);
    if (!*BlobFile) {
        DoErrorMessage("BlobFile " + BlobFileName + ": " + std::strerror(errno));
        BlobFile.reset();
        return false;
    }
    BlobBuffer.clear();
    return Result;
}

bool TSQLExec::ExecConnect()
{
    try {
        // The statement names the database it switches to ("USE X").
        if (CurrentStatement) {
            std::string target = UseTarget(CurrentStatement->Text());
            if (target.empty())
                target = CurrentStatement->ObjName;
            if (!target.empty())
                ConnectionOptions.DatabaseName = target;
        }
        if (QVRConnection->GetConnected())
            QVRConnection->SetConnected(false);
        ApplyOptionsToConnection();
        QVRConnection->SetConnected(true);
        if (!QVRConnection->GetConnected()) {
            DoErrorMessage("Cannot connect to database " + Quoted(ConnectionOptions.DatabaseName) +
                           "; the statements after it are not executed.");
            return false;
        }
        DoLogNextLine("Connect: " + Quoted(ConnectionOptions.DatabaseName));
        return true;
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        return false;
    }
}

bool TSQLExec::ExecReconnect()
{
    try {
        DoLogNextLine("ReConnect...");
        QVRConnection->SetConnected(false);
        ApplyOptionsToConnection();
        QVRConnection->SetConnected(true);
        return true;
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        return false;
    }
}

bool TSQLExec::ExecCreateDatabase()
{
    try {
        if (QVRConnection->GetConnected())
            QVRConnection->SetConnected(false);
        ApplyOptionsToConnection();
        if (!QVRConnection->CreateDatabase()) {
            DoErrorMessage("Cann't create database.");
            return false;
        }
        QVRConnection->SetConnected(true);
        return QVRConnection->GetConnected();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        return false;
    }
}

bool TSQLExec::ExecDescription()
{
    DoLogNextLine("<Update Description>");
    return ExecDescriptionSQL();
}

bool TSQLExec::ExecDescriptionSQL() { return ExecSQL(); }

void TSQLExec::Connect()
{
    if (!QVRConnection) {
        DoErrorMessage(std::string(ClassName()) + "(" + GetName() + "): Connection property not assigned.");
        return;
    }
    if (QVRConnection->GetConnected())
        QVRConnection->SetConnected(false);
    ApplyOptionsToConnection();
    try {
        QVRConnection->SetConnected(true);
        if (QVRConnection->GetConnected())
            DoLogNextLine("Connect: " + Quoted(ConnectionOptions.DatabaseName));
        else
            DoErrorMessage("Cannot connect to database " + Quoted(ConnectionOptions.DatabaseName) + ".");
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
    }
}

void TSQLExec::Disconnect()
{
    if (!QVRConnection || !QVRConnection->GetConnected())
        return;
    try {
        DoLogNextLine("Disconnect: " + Quoted(QVRConnection->ConnectionOptions->DatabaseName));
        QVRConnection->SetConnected(false);
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
    }
}

bool TSQLExec::ExecuteStatement(TStatement* Statement)
{
    if (!Statement)
        return true;
    if (!QVRConnection) {
        DoErrorMessage(std::string(ClassName()) + "(" + GetName() + "): Connection property not assigned.");
        return false;
    }
    // Called from a handler during Execute, the run's query stays.
    const bool ownQuery = !Query;
    if (ownQuery)
        Query = QVRConnection->CreateQuery(this);
    const bool was = QVRConnection->GetConnected();
    if (!was)
        QVRConnection->SetConnected(true);
    bool r = ExecuteStatementBody(Statement);
    if (!was && QVRConnection)
        QVRConnection->SetConnected(false);
    CurrentStatement = nullptr;
    if (ownQuery)
        Query.reset();
    return r;
}

}  // namespace qvr
