// The replay fixture format: any text is either loaded or refused with an
// error naming its place; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/qvrDB_Replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    qvr::TReplayConnection replay;
    try {
        replay.LoadFromString(text, "fuzz.fixture");
    } catch (const std::exception&) {
    }
    return 0;
}
