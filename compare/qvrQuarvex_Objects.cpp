// Comparison routines of code objects (views, procedures, functions,
// triggers), security (roles, users, logins, permissions), types, defaults,
// rules, schemas and sequences. They hold their place in the routine order;
// their comparisons are not built yet, so they add nothing.
#include "compare/qvrQuarvex.h"

namespace qvr {

void TQuarvex::EmptyTriggerBodies() {}
void TQuarvex::DropProcedures() {}
void TQuarvex::DropTriggers() {}
void TQuarvex::DropViews() {}
void TQuarvex::CreateProcedures() {}
void TQuarvex::CreateViews() {}
void TQuarvex::AlterViews() {}
void TQuarvex::AlterProcedures() {}
void TQuarvex::CreateTriggers() {}
void TQuarvex::AlterTriggers() {}
void TQuarvex::CreateRules() {}
void TQuarvex::CreateDefaults() {}
void TQuarvex::AlterRules() {}
void TQuarvex::AlterDefaults() {}
void TQuarvex::DropDefaults() {}
void TQuarvex::DropRules() {}
void TQuarvex::CreateUserTypes() {}
void TQuarvex::AlterUserTypes() {}
void TQuarvex::DropUserTypes() {}
void TQuarvex::CreateSchemas() {}
void TQuarvex::AlterSchemas() {}
void TQuarvex::DropSchemas() {}
void TQuarvex::CreateGenerators() {}
void TQuarvex::AlterGenerators() {}
void TQuarvex::DropGenerators() {}
void TQuarvex::CreateRoles() {}
void TQuarvex::UpdateRoleDescriptions() {}
void TQuarvex::RevokeGrants() {}
void TQuarvex::CreateGrants() {}
void TQuarvex::DropRoles() {}

}  // namespace qvr
