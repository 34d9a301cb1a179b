// Script parser fuzz target: the bytes go through the file decoding and the
// whole statement parser into a structure (full parse), then through the
// split-only mode; then the structure is linked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/qvrText.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    qvr::TDecodeResult dec = qvr::DecodeText(bytes);
    {
        qvr::TObjs objs;
        objs.MSSQLServerOptions.SQLServerVersion = qvr::st_MSSQL2019;
        qvr::TMSSQLParser parser;
        parser.OnErrorMessage = [](qvr::TObject*, const std::string&) {};
        parser.Objs = &objs;
        parser.LoadSettings();
        parser.ScriptName = "fuzz.sql";
        parser.SetSource(dec.Text);
        parser.ParseAll();
        parser.LinkDependencies();
        for (int i = 0; i < parser.Messages->Count(); ++i)
            if ((*parser.Messages)[i].Line < 1 || (*parser.Messages)[i].Column < 1) std::abort();
    }
    {
        static qvr::TMSSQLParser& parser = *new qvr::TMSSQLParser();  // reused: the split keeps no state between scripts
        parser.OnErrorMessage = [](qvr::TObject*, const std::string&) {};
        parser.Messages->Clear();
        std::size_t statements = 0;
        parser.OnStatement = [&](qvr::TCustomParser*, const std::string& Text, qvr::TStatement*&, const std::string&,
                                 qvr::TStatementOperation, qvr::TDbObject, const std::string&, qvr::TStatementKind) {
            if (Text.size() > dec.Text.size() + 2 * Size + 16) std::abort();
            ++statements;
        };
        parser.ParseScript(qvr::SplitLines(dec.Text), nullptr);
        if (statements > dec.Text.size() + 1) std::abort();
    }
    return 0;
}
