// Helpers shared by the parser tests.
#pragma once

#include <string>
#include <vector>

#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr::test {

struct TTok {
    std::uint8_t Symbol;
    std::string Text;  // TokenText for identifiers, StringValue otherwise
    int Line;
    int Column;
};

// Every token of Text (the end of the text not included).
inline std::vector<TTok> Tokens(TMSSQLParser& P, const std::string& Text)
{
    std::vector<TTok> out;
    P.SetSource(Text);
    P.NextToken();
    while (!(P.Symbol() == syEOF && P.AtEnd())) {
        out.push_back({P.Symbol(), P.Symbol() == syIdent ? P.TokenText() : P.StringValue(), P.CurrentLine(),
                       P.CurrentColumn()});
        P.NextToken();
    }
    return out;
}

// Parses Text as one script into Objs; errors stay in P.Messages.
inline void ParseText(TMSSQLParser& P, TObjs& Objs, const std::string& Text, const std::string& Name = "test.sql")
{
    P.Objs = &Objs;
    P.LoadSettings();
    P.ScriptName = Name;
    P.OnErrorMessage = [](TObject*, const std::string&) {};
    P.SetSource(Text);
    P.ParseAll();
}

inline std::string ErrorsText(TMSSQLParser& P)
{
    std::string s;
    TMsgManager* m = P.MessageList();
    for (int i = 0; i < m->Count(); ++i)
        s += std::to_string((*m)[i].Line) + ":" + std::to_string((*m)[i].Column) + " " + (*m)[i].Text + "\n";
    return s;
}

}  // namespace qvr::test
