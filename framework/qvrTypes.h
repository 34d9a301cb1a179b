// Shared enumerations of the component framework and the schema model.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace qvr {

// Server kind carried by every container, extractor, executor and connection.
enum TServerKind : std::uint8_t {
    skNone = 0,
    skInterBase = 1,
    skASA = 2,
    skMySQL = 3,
    skOracle = 4,
    skMSSQL = 5,
    skPostgreSQL = 6,
    skDB2 = 7,
    skASE = 8,
};

// The Index-th version name of a server kind's list; empty when the kind has
// no list or the index is out of range.
std::string GetServerVersionName(TServerKind Kind, int Index);

enum TMSSQLServerVersionType : std::uint8_t {
    st_MSSQL2000 = 0,
    st_MSSQL2005 = 1,
    st_MSSQL2008 = 2,
    st_MSSQL2012 = 3,
    st_MSSQL2014 = 4,
    st_MSSQL2016 = 5,
    st_MSSQL2017 = 6,
    st_MSSQL2019 = 7,
    st_MSSQL2022 = 8,
};

enum TCmpObjType : std::uint8_t {
    coDomain = 0,
    coFunction,
    coGenerator,
    coException,
    coTable,
    coView,
    coProcedure,
    coTrigger,
    coIndex,
    coRole,
    coGrant,
    coRoleGrant,
    coUserGrant,
    coObjGrant,
    coPrimaryKey,
    coForeignKey,
    coUnique,
    coCheck,
    coRule,
    coDefault,
    coCtrDefault,
    coPackage,
    coDescription,  // 22
};

// A set of TCmpObjType members: bit n stands for the member of value n.
using TCmpObjSetType = std::uint32_t;
inline constexpr TCmpObjSetType coAllObjects = 8388607u;  // 0x7FFFFF, all 23 members

inline constexpr TCmpObjSetType CmpSet(TCmpObjType t) { return TCmpObjSetType(1) << t; }
inline constexpr bool InSet(TCmpObjSetType s, TCmpObjType t) { return (s & CmpSet(t)) != 0; }

enum TQVRProtocol : std::uint8_t { ptTCP = 0, ptSPX, ptNamedPipe, ptLocal };

enum TUpdateDescriptionType : std::uint8_t { udSysTables = 0, udDescribe, udComment };

// Other server kinds' version enumerations (stored values only).
using TIBSQLServerVersionType = std::uint8_t;
using TMySQLServerVersionType = std::uint8_t;
using TASAServerVersionType = std::uint8_t;
using TASEServerVersionType = std::uint8_t;
using TOracleServerVersionType = std::uint8_t;
using TPGSQLServerVersionType = std::uint8_t;
using TDB2ServerVersionType = std::uint8_t;

// Object kinds; the ordinal values are part of the data model.
enum class TDbObject : std::uint8_t {
    dboUnknown = 0,
    dboTable = 1,
    dboProcedure = 2,
    dboTrigger = 3,
    dboFunction = 4,
    dboException = 5,
    dboIndex = 6,
    dboDomain = 7,
    dboView = 8,
    dboGenerator = 9,
    dboEvent = 10,
    dboField = 11,
    dboParam = 12,
    dboDatabase = 13,
    dboBlobFilter = 14,
    dboCollation = 15,
    dboConstraint = 16,
    dboPKey = 17,
    dboFKey = 18,
    dboUnique = 19,
    dboCheck = 20,
    dboReferences = 21,
    dboCtrDefault = 22,
    dboRole = 23,
    dboGrant = 24,
    dboRule = 25,
    dboDefault = 26,
    dboPackage = 27,
    dboPackageBody = 28,
    dboPublication = 29,
    dboSchema = 30,
    dboOperator = 31,
    dboOperatorClass = 32,
    dboExtension = 33,
    dboConversion = 34,
    dboUser = 35,
    dboUserGroup = 36,
    dboValidation = 37,
    dboExprIndex = 38,
    dboCount = 39,
    dboComputed = 40,
    dboDepend = 41,
    dboPrkList = 42,
    dboFrkList = 43,
    dboUnqList = 44,
    dboChkList = 45,
    dboDefList = 46,
    dboRefList = 47,
    dboIdxList = 48,
    dboExcList = 49,
    dboRolList = 50,
    dboGntList = 51,
    dboCdfList = 52,
    dboPrcList = 53,
    dboTrgList = 54,
    dboFncList = 55,
    dboRulList = 56,
    dboGnrList = 57,
    dboPkgList = 58,
    dboDmnList = 59,
    dboViwList = 60,
    dboFldList = 61,
    dboTblLIst = 62,
    dboPblList = 63,
    dboOprList = 64,
    dboOpcList = 65,
    dboCnvList = 66,
    dboEvtList = 67,
    dboCltList = 68,
    dboUseInList = 69,
    dboUseOfList = 70,
    dboFullTextCatalog = 71,
};
using enum TDbObject;
inline constexpr int dboKindCount = 72;

// How a statement of the update script is written and executed.
enum class TStatementKind : std::uint8_t {
    stkConnect = 0,
    stkReconnect = 1,
    stkCreateDatabase = 2,
    stkSetOption = 3,
    stkBlobFile = 4,
    stkCommit = 5,
    stkDDL = 6,
    stkComment = 7,
    stkProcedureBody = 8,
    stkTriggerBody = 9,
    stkSetNames = 10,
    stkSetCharacterSet = 11,
    stkSetDialect = 12,
    stkDescription = 13,
    stkReserved14 = 14,
    stkInsert = 15,
    stkUpdate = 16,
    stkDelete = 17,
    stkReserved18 = 18,
    stkPackageBody = 19,
};
using enum TStatementKind;

// What a statement does to its object.
enum class TStatementOperation : std::uint8_t {
    sopNone = 0,
    sopCreate = 1,
    sopAlter = 2,
    sopDrop = 3,
    sopEmptyBody = 4,
    sopRestoreBody = 5,
    sopCreateEmpty = 6,
    sopEmptyBeforeDrop = 7,
    sopSetSchema = 8,
    sopCommit = 9,
    sopComment = 10,
    sopDescription = 11,
    sopInsert = 12,
    sopUpdate = 13,
    sopDelete = 14,
};
using enum TStatementOperation;

// Caption text of an operation (": create", ...); empty for those without one.
const char* StatementOperationCaption(TStatementOperation Operation);

// Bit operators for a mask enumeration that opts in with
// template <> inline constexpr bool EnableBitOps<E> = true;
template <class E>
inline constexpr bool EnableBitOps = false;

template <class E>
    requires EnableBitOps<E>
constexpr E operator|(E A, E B)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(A) | static_cast<U>(B)));
}
template <class E>
    requires EnableBitOps<E>
constexpr E operator&(E A, E B)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(A) & static_cast<U>(B)));
}
template <class E>
    requires EnableBitOps<E>
constexpr E operator~(E A)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(~static_cast<U>(A)));
}
template <class E>
    requires EnableBitOps<E>
constexpr E& operator|=(E& A, E B)
{
    return A = A | B;
}
// True when the mask has any bit set.
template <class E>
    requires EnableBitOps<E>
constexpr bool Any(E A)
{
    return static_cast<std::underlying_type_t<E>>(A) != 0;
}

// The stored value of a code (TDbObject, TStatementKind, TStatementOperation,
// ...), for logs, tables and files that keep the number.
template <class E>
    requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> Ord(E Value)
{
    return static_cast<std::underlying_type_t<E>>(Value);
}

}  // namespace qvr
