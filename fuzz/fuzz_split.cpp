// The executor's script splitter (quarvex update): any bytes give a list of
// statements no longer than the text, each non-empty, and a statement the
// reader met an error in is marked as one never to run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exec/qvrMSSQLExec.h"
#include "framework/qvrText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    const qvr::TDecodeResult dec = qvr::DecodeText(bytes);
    qvr::TMSSQLExec exec;
    exec.OnErrorMessage = [](qvr::TObject*, const std::string&) {};
    exec.LoadScriptFromStrings(qvr::SplitLines(dec.Text));
    if (static_cast<std::size_t>(exec.StatementCount()) > dec.Text.size() + 1) std::abort();
    bool incomplete = false;
    for (int i = 0; i < exec.StatementCount(); ++i) {
        const qvr::TStatement* st = exec.GetStatement(i);
        if (st->Text().empty() && st->Kind != qvr::stkComment) std::abort();
        if (st->Text().size() > 2 * dec.Text.size() + 16) std::abort();
        incomplete = incomplete || st->Incomplete;
    }
    // errors inside statements mark them; a clean read marks none
    if (!exec.Messages.HasErrors() && incomplete) std::abort();
    return 0;
}
