// The connection component of the server binding: wraps a client connection
// object (TServerConnection) that the application owns.
#pragma once

#include "access/qvrDB_ADO.h"
#include "access/qvrDBEngine.h"

namespace qvr {

class TQVRConnectionADO : public TQVRCustomConnection {
public:
    explicit TQVRConnectionADO(TComponent* AOwner = nullptr);
    ~TQVRConnectionADO() override;
    const char* ClassName() const override { return "TQVRConnectionADO"; }

    bool GetConnected() override;
    void SetConnected(bool Value) override;
    std::unique_ptr<TQVRQuery> CreateQuery(TComponent* QueryOwner) override;
    // Real transactions of the client connection; outside of one every
    // statement commits on its own.
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() override;
    bool CreateDatabase() override;
    void Reopen() override;
    void GetServerVersion(bool Brief, std::string& Text) override;

    // The published Connection property (not owned; cleared when the client
    // connection is destroyed).
    TServerConnection* GetADOConnection() const { return Connection; }
    void SetADOConnection(TServerConnection* Value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TServerConnection* Connection = nullptr;
};

}  // namespace qvr
