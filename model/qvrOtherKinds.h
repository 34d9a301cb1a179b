// Object classes of other server kinds. They exist so that the container's
// list slots are complete; no Microsoft SQL Server path creates them.
#pragma once

#include "framework/qvrClasses.h"

namespace qvr {

#define QVR_OTHER_KIND(Cls, K)                                          \
    class Cls : public TDbObj {                                         \
    public:                                                             \
        explicit Cls(TObjs* AObjs = nullptr) : TDbObj(AObjs) { Kind = K; } \
        const char* ClassName() const override { return #Cls; }         \
    };

QVR_OTHER_KIND(TUdfData, dboFunction)
QVR_OTHER_KIND(TExcData, dboException)
QVR_OTHER_KIND(TPkgData, dboPackage)
QVR_OTHER_KIND(TPblData, dboPublication)
QVR_OTHER_KIND(TOprData, dboOperator)
QVR_OTHER_KIND(TOpcData, dboOperatorClass)
QVR_OTHER_KIND(TCnvData, dboConversion)
QVR_OTHER_KIND(TEvtData, dboEvent)
QVR_OTHER_KIND(TCltData, dboCollation)

#undef QVR_OTHER_KIND

}  // namespace qvr
