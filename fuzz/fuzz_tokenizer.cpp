// Tokenizer fuzz target: every input is read to its end without a crash, a
// hang or a token that stands still; positions only move forward.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "parse/qvrMSSQLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    static qvr::TMSSQLParser* parser = [] {
        auto* p = new qvr::TMSSQLParser();
        p->OnErrorMessage = [](qvr::TObject*, const std::string&) {};
        return p;
    }();
    std::string text(reinterpret_cast<const char*>(Data), Size);
    // the first byte selects the session state the text is read under
    parser->QuotedIdentifier = Size > 0 && (Data[0] & 1);
    parser->Messages->Clear();
    parser->SetSource(std::move(text));
    int lastStart = -1;
    std::size_t tokens = 0;
    parser->NextToken();
    while (!(parser->Symbol() == qvr::syEOF && parser->AtEnd())) {
        const int start = parser->TokenStart();
        if (start <= lastStart || start > static_cast<int>(Size)) std::abort();
        if (parser->CurrentLine() < 1 || parser->CurrentColumn() < 1) std::abort();
        lastStart = start;
        if (++tokens > Size + 1) std::abort();
        (void)parser->TokenView();
        parser->NextToken();
    }
    for (int i = 0; i < parser->Messages->Count(); ++i)
        if ((*parser->Messages)[i].Line < 1 || (*parser->Messages)[i].Column < 1) std::abort();
    return 0;
}
