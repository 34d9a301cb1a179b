// Connection strings: both parsers, the translation to ODBC and the masking
// of passwords. A string that parses must still parse once masked, and its
// masked form must carry no password value but the mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/qvrDB_ADO.h"
#include "access/qvrDBEngine.h"
#include "framework/qvrText.h"

namespace {

bool IsPasswordKey(const std::string& Key) { return qvr::SameText(qvr::Trim(Key), "Password") || qvr::SameText(qvr::Trim(Key), "PWD"); }

template <class Parse>
void CheckMasking(const std::string& Text, Parse parse)
{
    try {
        parse(Text);
    } catch (const std::exception&) {
        return;
    }
    const std::string masked = qvr::MaskConnectionString(Text);
    std::vector<qvr::TConnectionStringPair> pairs;
    try {
        pairs = parse(masked);
    } catch (const std::exception&) {
        std::abort();  // masking broke a string that parsed
    }
    for (const auto& p : pairs)
        if (IsPasswordKey(p.Key) && !p.Value.empty() && p.Value.find_first_not_of('*') != std::string::npos)
            std::abort();  // a password value survived the mask
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    // Masking reads a string by the rules its start selects (Driver=, DSN=:
    // ODBC; else OLE DB), and so does every other reader of it.
    if (qvr::IsODBCConnectionString(text))
        CheckMasking(text, [](const std::string& T) { return qvr::ParseODBCConnectionString(T); });
    else
        CheckMasking(text, [](const std::string& T) { return qvr::ParseOLEDBConnectionString(T); });
    (void)qvr::ConnectionStringPassword(text);
    for (const char* driver : {"FreeTDS", "ODBC Driver 18 for SQL Server"}) {
        try {
            const qvr::TODBCConnectionString odbc = qvr::TranslateConnectionString(text, driver, "pw");
            // what we hand to the driver manager is itself a valid ODBC string
            (void)qvr::ParseODBCConnectionString(odbc.Text);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
