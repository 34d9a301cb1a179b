/*
 * Adapts a client connection owned by the application to the generic connection interface.
 * Transactions and the open state are forwarded to that object, and the queries created here run
 * on it; with none assigned, calls either report an error or do nothing. SetConnected wraps
 * opening and closing in the before and after events, and a failing after-connect step closes the
 * session again. Free notifications keep the stored pointer from outliving the client object.
 */
#include "access/qvrConnection_ADO.h"

#include <exception>

namespace qvr {

TQVRConnectionADO::TQVRConnectionADO(TComponent* AOwner) : TQVRCustomConnection(AOwner)
{
    DatabaseType = skMSSQL;
    ConnectionType = 4;
}

TQVRConnectionADO::~TQVRConnectionADO() { SetADOConnection(nullptr); }

void TQVRConnectionADO::SetADOConnection(TServerConnection* Value)
{
    if (Value == Connection)
        return;
    // Leave the old object's notification list before switching; otherwise its destruction would
    // still call this component.
    if (Connection)
        Connection->RemoveFreeNotification(this);
    Connection = Value;
    if (Connection)
        Connection->FreeNotification(this);
}

void TQVRConnectionADO::Notification(TComponent* AComponent, TOperation Operation)
{
    TQVRCustomConnection::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Connection)
        Connection = nullptr;
}

bool TQVRConnectionADO::GetConnected() { return Connection && Connection->Connected(); }

void TQVRConnectionADO::SetConnected(bool Value)
{
    if (!Connection) {
        DoErrorMessage(std::string(ClassName()) + "(" + GetName() + "): Database not assigned.");
        return;
    }
    if (Value) {
        if (Connection->Connected())
            return;
        DoBeforeConnect();
        try {
            Connection->Open();
        } catch (const std::exception& e) {
            DoErrorMessage(e.what());
        }
        // A failed Open was reported above, not rethrown, so the state of the connection decides
        // whether to go on.
        if (!Connection->Connected())
            return;
        try {
            DoAfterConnect();
        } catch (const std::exception& e) {
            // Not on the database it was asked for: leave nothing open that
            // could run statements somewhere else.
            DoErrorMessage(e.what());
            Connection->Close();
        }
        return;
    }
    if (!Connection->Connected())
        return;
    DoBeforeDisconnect();
    try {
        // A pending transaction is committed here because TODBCConnection::Close rolls back what
        // is still open. A failing commit is reported and the closing goes on.
        if (Connection->InTransaction())
            Connection->CommitTrans();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
    }
    Connection->Close();
    DoAfterDisconnect();
}

std::unique_ptr<TQVRQuery> TQVRConnectionADO::CreateQuery(TComponent*)
{
    auto q = std::make_unique<TQVRADOQuery>(this);
    // Registering lets the base destructor clear the query's owner when the connection goes first.
    Attach(q.get());
    return q;
}

void TQVRConnectionADO::StartTransaction()
{
    if (Connection)
        Connection->BeginTrans();
}

void TQVRConnectionADO::Commit()
{
    if (Connection)
        Connection->CommitTrans();
}

void TQVRConnectionADO::Rollback()
{
    if (Connection)
        Connection->RollbackTrans();
}

bool TQVRConnectionADO::InTransaction() { return Connection && Connection->InTransaction(); }

bool TQVRConnectionADO::CreateDatabase()
{
    if (!Connection) {
        DoErrorMessage(std::string(ClassName()) + "(" + GetName() + "): Database not assigned.");
        return false;
    }
    if (Connection->Connected())
        Connection->Close();
    return true;
}

void TQVRConnectionADO::Reopen()
{
    // Unlike SetConnected, this raises no events and lets an exception from Open reach the caller.
    if (!Connection)
        return;
    if (Connection->Connected())
        Connection->Close();
    Connection->Open();
}

void TQVRConnectionADO::GetServerVersion(bool Brief, std::string& Text)
{
    Text.clear();
    if (!GetConnected())
        return;
    if (!IsSQLServerProduct(Connection->DBMSName())) {
        // Another product behind the driver (test databases): its own report.
        Text = Trim(Connection->DBMSName() + " " + Connection->DBMSVersion());
        return;
    }
    TQVRCustomConnection::GetServerVersion(Brief, Text);
}

}  // namespace qvr
