#include "framework/qvrDBOptions.h"

namespace qvr {

void TConnectionOptions::Reset()
{
    *this = TConnectionOptions();
    // Unlike a new object, a reset one names no network protocol.
    Protocol = ptLocal;
}

void TMSSQLCompareOptions::Reset()
{
    const bool keepPosition = UpdateColumnPosition;
    const bool keepCase = KeepNameCase;  // how names are written is the user's choice
    *this = TMSSQLCompareOptions();
    UpdateColumnPosition = keepPosition;
    KeepNameCase = keepCase;
}

void TMSSQLDatabaseOptions::Reset()
{
    const int keepLevel = CompatibilityLevel;
    *this = TMSSQLDatabaseOptions();
    CompatibilityLevel = keepLevel;
}

void TMSSQLServerOptions::Reset()
{
    SQLServerVersion = st_MSSQL2000;
    DBCharSet.clear();
    Collation.clear();
    DatabaseOptions.Reset();
    MSSQLCompareOptions.Reset();
}

}  // namespace qvr
