// The INI reader of the window's settings: any file loads; what it writes
// reads back to the same text; a value written is read back as written
// (line breaks become blanks, and the reader trims).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzScratch.h"
#include "app/IniFile.h"
#include "framework/qvrText.h"

namespace {

const std::string& File()
{
    static const std::string file = qvr_fuzz::ScratchDir("qvr_fuzz_ini") + "/settings.ini";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << bytes;
    qvr::TIniFile ini(File());
    const std::string text = ini.GetText();
    (void)ini.ReadInteger("Main", "Count", 0);
    (void)ini.ReadBool("Main", "Flag", false);
    // writes what it read; reading that gives the same text
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << text;
    qvr::TIniFile again(File());
    // (a U+FEFF the text starts with reads back as a byte-order mark)
    const std::string kept = qvr::StartsWith(text, "\xEF\xBB\xBF") ? text.substr(3) : text;
    if (again.GetText() != kept) std::abort();
    // a value (the input's first line) written and read back
    const std::string value = bytes.substr(0, bytes.find('\n'));
    again.WriteString("Fuzz", "Value", value);
    std::string expected = qvr::Trim(qvr::ReplaceAll(qvr::ReplaceAll(value, "\r", " "), "\n", " "));
    if (qvr::Trim(again.ReadString("Fuzz", "Value", "")) != expected) std::abort();
    return 0;
}
