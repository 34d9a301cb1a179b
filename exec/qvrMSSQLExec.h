// The MS SQL script executor: server kind MS SQL, T-SQL scripts loaded into
// statements through the T-SQL parser, database creation outside any
// pending transaction.
#pragma once

#include "exec/qvrSQL_Exec.h"

namespace qvr {

class TMSSQLExec : public TSQLExec {
public:
    explicit TMSSQLExec(TComponent* AOwner = nullptr);
    const char* ClassName() const override { return "TMSSQLExec"; }

    void LoadScriptFromStrings(const TStringList& Script) override;
    bool ExecCreateDatabase() override;
    std::vector<std::string> TransactionBlockers() const override;
};

// The leading words of a statement's text, upper-cased, comments and blanks
// skipped ("ALTER DATABASE X" -> {"ALTER", "DATABASE", "X"}); at most Count.
std::vector<std::string> LeadingWords(const std::string& Text, std::size_t Count);

}  // namespace qvr
