/*
 * Creates both connections with the module as owner and names the module and each connection.
 */
#include "DataModuleAdo.h"

namespace qvr {

TDataMdMS::TDataMdMS(TComponent* AOwner)
    : TComponent(AOwner), ADOConnection1(new TODBCConnection(this)), ADOConnection2(new TODBCConnection(this))
{
    SetName("DataMdMS");
    ADOConnection1->SetName("ADOConnection1");
    ADOConnection2->SetName("ADOConnection2");
}

}  // namespace qvr
