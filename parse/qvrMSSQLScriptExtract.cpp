/*
 * Plugs the T-SQL parser into the general script extraction and clears its list of statements read
 * over before each run.
 */
#include "parse/qvrMSSQLScriptExtract.h"

#include "parse/qvrMSSQLParser.h"

namespace qvr {

TMSSQLScriptExtract::TMSSQLScriptExtract(TComponent* AOwner) : TCustomScriptExtract(AOwner) { ServerKind = skMSSQL; }

std::unique_ptr<TCustomParser> TMSSQLScriptExtract::CreateParser() { return std::make_unique<TMSSQLParser>(this); }

bool TMSSQLScriptExtract::ExtractDatabase()
{
    // Without such a parser, nothing is cleared.
    if (auto* p = dynamic_cast<TMSSQLParser*>(Parser.get())) p->ReadOver.clear();
    return TCustomScriptExtract::ExtractDatabase();
}

}  // namespace qvr
