// Object classes of other server kinds. They exist so that the container's
// list slots are complete; no Microsoft SQL Server path creates them.
#pragma once

#include "framework/qvrClasses.h"

namespace qvr {

#define QVR_OTHER_KIND(Cls, K, ListKind, Word)                             \
    class Cls : public TDbObj {                                            \
    public:                                                                \
        explicit Cls(TCustomObjs* AObjs = nullptr) : TDbObj(AObjs) { Kind = K; } \
        const char* ClassName() const override { return #Cls; }            \
        static constexpr TDbObjClass Class{TObjListKind::ListKind, K, K, "", Word}; \
        const TDbObjClass& GetClass() const override { return Class; }     \
    };

QVR_OTHER_KIND(TUdfData, dboFunction, Fnc, "udf")
QVR_OTHER_KIND(TExcData, dboException, Exc, "exception")
QVR_OTHER_KIND(TPkgData, dboPackage, Pkg, "")
QVR_OTHER_KIND(TPblData, dboPublication, Pbl, "")
QVR_OTHER_KIND(TOprData, dboOperator, Opr, "")
QVR_OTHER_KIND(TOpcData, dboOperatorClass, Opc, "")
QVR_OTHER_KIND(TCnvData, dboConversion, Cnv, "")
QVR_OTHER_KIND(TEvtData, dboEvent, Evt, "event")
QVR_OTHER_KIND(TCltData, dboCollation, Clt, "collation")

#undef QVR_OTHER_KIND

}  // namespace qvr
