// The T-SQL script extractor: a script extractor with the T-SQL parser.
#pragma once

#include "parse/qvrCustomScriptExtract.h"

namespace qvr {

class TMSSQLScriptExtract : public TCustomScriptExtract {
public:
    explicit TMSSQLScriptExtract(TComponent* AOwner = nullptr);
    const char* ClassName() const override { return "TMSSQLScriptExtract"; }

    std::unique_ptr<TCustomParser> CreateParser() override;
    // Also starts a new list of the statements read over.
    bool ExtractDatabase() override;
};

}  // namespace qvr
