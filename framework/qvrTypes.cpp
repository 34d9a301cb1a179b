#include "framework/qvrTypes.h"

#include <array>
#include <string_view>

namespace qvr {

namespace {

// One text per server kind, the names separated by CR LF, as the version
// lists are kept.
constexpr std::array<std::string_view, 9> kVersionLists = {
    "",
    "InterBase 4.x\r\nInterBase 5.x\r\nInterBase 6.x\r\nInterBase 6.5\r\nInterBase 7.x\r\n"
    "InterBase 2007\r\nInterBase 2009\r\nFirebird 1.x\r\nFirebird 2.x\r\nFirebird 2.5\r\n"
    "Firebird 3.x\r\nFirebird 4.x\r\nInterBase XE\r\nInterBase 2020",
    "ASA 5\r\nASA 6\r\nASA 7\r\nASA 8\r\nASA 9",
    "My SQL 3.x\r\nMy SQL 4.x\r\nMy SQL 5.x\r\nMy SQL 8.x\r\nMariaDB 10.x",
    "Oracle 7.x\r\nOracle 8.x\r\nOracle 9.x\r\nOracle 10.x\r\nOracle 11.x\r\nOracle 12.x\r\n"
    "Oracle 18.x\r\nOracle 19.x\r\nOracle 21.x",
    "MS SQL 2000\r\nMS SQL 2005\r\nMS SQL 2008\r\nMS SQL 2012\r\nMS SQL 2014\r\n"
    "MS SQL 2016\r\nMS SQL 2017\r\nMS SQL 2019\r\nMS SQL 2022",
    "PostgreSQL 7.x\r\nPostgreSQL 8.x\r\nPostgreSQL 9.x\r\nPostgreSQL 10.x\r\nPostgreSQL 11.x\r\n"
    "PostgreSQL 12.x\r\nPostgreSQL 13.x\r\nPostgreSQL 14.x",
    "DB2 8.x\r\nDB2 9.x\r\nDB2 10.x\r\nDB2 11.x",
    "ASE 12",
};

}  // namespace

std::string GetServerVersionName(TServerKind Kind, int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Kind) >= kVersionLists.size())
        return {};
    std::string_view list = kVersionLists[Kind];
    if (list.empty())
        return {};
    int i = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = list.find("\r\n", pos);
        if (i == Index)
            return std::string(list.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (end == std::string_view::npos)
            return {};
        pos = end + 2;
        ++i;
    }
}

const char* StatementOperationCaption(TStatementOperation Operation)
{
    switch (Operation) {
    case sopCreate: return ": create";
    case sopAlter: return ": alter";
    case sopDrop: return ": drop";
    case sopEmptyBody: return ": empty body";
    case sopRestoreBody: return ": restore body";
    case sopCreateEmpty: return ": create empty";
    case sopEmptyBeforeDrop: return ": empty before drop";
    case sopDescription: return ": description";
    case sopInsert: return ": insert";
    case sopUpdate: return ": update";
    case sopDelete: return ": delete";
    default: return "";
    }
}

}  // namespace qvr
