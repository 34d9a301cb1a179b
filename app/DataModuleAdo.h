// The data module: the two client connections of the window, master and
// target. The target connection serves both the target extraction and the
// update.
#pragma once

#include "access/qvrDB_ADO.h"
#include "framework/qvrComponent.h"

namespace qvr {

class TDataMdMS : public TComponent {
public:
    explicit TDataMdMS(TComponent* AOwner = nullptr);
    const char* ClassName() const override { return "TDataMdMS"; }

    // Owned by the module (destroyed with it).
    TODBCConnection* ADOConnection1;
    TODBCConnection* ADOConnection2;
};

}  // namespace qvr
