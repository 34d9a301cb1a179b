// Dependency linking of a whole structure read from scripts.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

#include "parse/qvrMSSQLParser_Helpers.h"

namespace qvr {

using parser_detail::FindColumn;
using parser_detail::StripOuterDoubleParens;

// ---------------------------------------------------------------------------
// Dependency linking of a whole structure

void TMSSQLParser::LinkDependencies()
{
    // Turns the names held by the objects into dependency edges, one list after another. A name is
    // only found if its object is in the structure by now, so this runs after the scripts are
    // read.
    if (!Objs) return;
    const TArenaScope arena(&Objs->Arena);
    Objs->RekeyGrants();
    // Progress: objects of the passes below done, of all there are.
    const int total = Objs->IdxList.Count() + 2 * Objs->CtrList.Count() + Objs->TblList.Count() +
                      Objs->GntList.Count() + Objs->RolList.Count() + Objs->TrgList.Count() +
                      Objs->ViwList.Count() + Objs->PrcList.Count();
    int done = 0;
    // Constraints count twice in the total because two passes go over them, each ending in its own
    // call. With 10 indexes, 5 constraints and 3 tables, and nothing else, the total is 23 and the
    // reports are 10, 15, 20 and 23.
    auto passDone = [&](const TObjList& List, int Times = 1) {
        done += Times * List.Count();
        ReportProgressValue(done, total);
    };
    ReportProgressValue(0, total);
    auto tableOf = [&](const std::string& Schema, const std::string& Name) -> TTblData* {
        if (Name.empty()) return nullptr;
        return Objs->FindTable(QualifyName(Schema, Name));
    };
    // What CheckReferences found, while every list is as it was then.
    const bool found = FoundVersions == ListVersions();
    // An earlier finding is used only if the lists are unchanged and the entry at this position
    // belongs to this very object; otherwise nullptr sends the caller to the look-up by name. The
    // pointer leads into the vector and dies when that is emptied below.
    auto foundFor = [&](const std::vector<TFoundTables>& Found, std::size_t At, const TDbObj* Obj,
                        const std::string& TableName) -> const TFoundTables* {
        return found && !TableName.empty() && At < Found.size() && Found[At].Obj == Obj ? &Found[At] : nullptr;
    };
    auto names = [&](const auto& Obj) {
        if (!found) parser_detail::PrefetchName(Obj.TableName);
    };
    std::size_t at = 0;
    parser_detail::WalkAhead<TIdxData>(Objs->IdxList, names, [&](TIdxData* idx) {
        // The position advances for each index, also one without a table name, so that it stays in
        // step with the list order in which WalkAhead visits.
        const TFoundTables* f = foundFor(FoundForIndexes, at++, idx, idx->TableName);
        TTblData* t = f ? f->Table : tableOf(idx->Schema, idx->TableName);
        if (t) {
            // Room for the table and each column is made in one go: two key columns and one
            // included column reserve four more edges.
            idx->UseOf.Reserve(idx->UseOf.Count() + 1 + idx->Columns.Count() + idx->IncludedColumns.Count());
            AddDepend(idx, t, "");
            for (const auto& e : idx->Columns) AddDepend(idx, t, e.Name);
            for (const auto& e : idx->IncludedColumns) AddDepend(idx, t, e.Name);
        } else if (TDbObj* v = f ? f->View : Objs->FindView(QualifyName(idx->Schema, idx->TableName))) {
            // An index on a view is tied to the view alone, not to its columns.
            AddDepend(idx, v, "");
        }
    });
    passDone(Objs->IdxList);
    std::vector<TCtrData*> keys;
    std::vector<TCtrData*> foreignKeys;  // in list order, for the pass that finds their keys
    // The findings for constraints are a list of their own, so the position starts over.
    at = 0;
    parser_detail::WalkAhead<TCtrData>(Objs->CtrList, names, [&](TCtrData* c) {
        const bool fk = c->ConstraintType == ctForeignKey;
        const TFoundTables* f = foundFor(FoundForConstraints, at++, c, c->TableName);
        TTblData* t = f ? f->Table : tableOf(c->Schema, c->TableName);
        TTblData* r = !fk ? nullptr
                      : f ? f->Refers
                          : tableOf(c->RefSchema.empty() ? c->Schema : c->RefSchema, c->RefTableName);
        // the table and its columns, the referenced table, its columns and its key
        c->UseOf.Reserve(c->UseOf.Count() + (t ? 1 + c->Columns.Count() : 0) +
                         (r ? 2 + c->RefColumns.Count() : fk ? 1 : 0));
        if (t) {
            AddDepend(c, t, "");
            for (const auto& e : c->Columns) AddDepend(c, t, e.Name);
        }
        if (r) {
            AddDepend(c, r, "");
            for (const auto& e : c->RefColumns) AddDepend(c, r, e.Name);
        }
        // A key may stand later in the list than a foreign key that refers to it, so edges to keys
        // wait until this walk has collected them all.
        if (fk) foreignKeys.push_back(c);
        if (c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique) keys.push_back(c);
    });
    passDone(Objs->CtrList);
    // What CheckReferences found is used up: its memory goes before the edges
    // of the key pass are made (the extract's peak).
    std::vector<TFoundTables>().swap(FoundForIndexes);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<TFoundTables>().swap(FoundForConstraints);
    // Upper-cased forms built in place (the foreign keys' into reused buffers).
    auto appendUpper = [](std::string& Out, std::string_view Text) {
        // The text is appended first and its case mapped in place. If that mapping reports
        // failure, the text is cut off again at the remembered size and UpperCase supplies it
        // instead.
        const std::size_t at = Out.size();
        Out.append(Text);
        if (!MapAsciiCaseInPlace(Out.data() + at, Text.size(), true)) {
            Out.resize(at);
            Out += UpperCase(Text);
        }
    };
    // Columns Id and Code give "ID,CODE". The order counts, so a key on (A, B) does not match a
    // reference to (B, A). The result is the caller's own buffer and lasts until its next use.
    auto listText = [&](const TNamedList<TFldData>& L, std::string& Out) -> std::string& {
        Out.clear();
        for (const auto& e : L) {
            if (!Out.empty()) Out += ",";
            appendUpper(Out, e.Name.str());
        }
        return Out;
    };
    // Primary and unique keys by their table, in list order, each with its
    // column list, so that a foreign key finds the key it refers to without
    // looking at the keys of other tables.
    struct TKeyEntry {
        TCtrData* Key;
        std::string Columns;
    };
    auto tableKey = [&](std::string_view Schema, std::string_view Table, std::string& Out) -> std::string& {
        Out.clear();
        appendUpper(Out, Schema);
        Out += '\0';  // a character no name part holds
        appendUpper(Out, Table);
        return Out;
    };
    std::unordered_map<std::string, std::vector<TKeyEntry>> keysByTable;
    keysByTable.reserve(keys.size());
    auto keyNames = [](const TCtrData& K) {
        parser_detail::PrefetchName(K.TableName);
        if (!K.Columns.Empty()) parser_detail::PrefetchName(K.Columns.begin()->Name);
    };
    parser_detail::WalkAhead<TCtrData>(keys, keyNames, [&](TCtrData* k) {
        // These two strings are moved into the map and so are new for each key. The foreign key
        // pass below only compares, and reuses its buffers.
        std::string key, columns;
        keysByTable[std::move(tableKey(k->Schema, k->TableName, key))].push_back(
            {k, std::move(listText(k->Columns, columns))});
    });
    auto refNames = [](const TCtrData& Fk) {
        parser_detail::PrefetchName(Fk.RefTableName);
        if (!Fk.RefColumns.Empty()) parser_detail::PrefetchName(Fk.RefColumns.begin()->Name);
    };
    std::string probe, refCols;
    parser_detail::WalkAhead<TCtrData>(foreignKeys, refNames, [&](TCtrData* fk) {
        // A reference without a schema is looked up in the foreign key's own schema, as in the
        // pass above. Each key of that table that fits gets an edge, so a primary key and a unique
        // key on the same column are both linked.
        const auto hit = keysByTable.find(tableKey(fk->RefSchema.empty() ? fk->Schema : fk->RefSchema,
                                                   fk->RefTableName, probe));
        if (hit == keysByTable.end()) return;
        listText(fk->RefColumns, refCols);
        for (const TKeyEntry& k : hit->second) {
            // a reference without a column list means the primary key
            if (fk->RefColumns.Empty() ? k.Key->ConstraintType == ctPrimaryKey : k.Columns == refCols)
                AddDepend(fk, k.Key, "");
        }
    });
    passDone(Objs->CtrList);
    // Columns of a user type, bound to a rule or default: without types,
    // rules and defaults on the side, no column has anything to link to.
    const bool columnLinks = !Objs->DmnList.Empty() || !Objs->RulList.Empty() || !Objs->DefList.Empty();
    if (columnLinks) {
        for (TDbObj* o : Objs->TblList) {
            auto* t = static_cast<TTblData*>(o);
            for (const auto& e : t->Fields) {
                TFldData* f = e.Obj.get();
                if (!f->UserTypeName.empty()) {
                    // The type is tried as written, then by its bare name, then in DBO; the first
                    // hit wins.
                    TDbObj* dom = Objs->FindDomain(QualifyName(f->UserTypeSchema, f->UserTypeName));
                    if (!dom) dom = Objs->FindDomain(KeyPart(f->UserTypeName));
                    if (!dom) dom = Objs->FindDomain(QualifyName("DBO", f->UserTypeName));
                    if (dom) AddDepend(f, dom, "");
                }
                if (!f->RuleName.empty()) LinkDepend(f, f->RuleName, {dboRule});
                if (!f->DefaultValue.empty()) LinkDepend(f, f->DefaultValue, {dboDefault});
                if (!f->BoundDefault.empty()) LinkDepend(f, f->BoundDefault, {dboDefault});
            }
        }
    }
    // Reported even when the columns were skipped, because the tables are part of the total.
    passDone(Objs->TblList);
    for (TDbObj* o : Objs->GntList) {
        auto* g = static_cast<TGntData*>(o);
        const std::string key = QualifyName(g->ObjectSchema, g->ObjectName);
        TDbObj* target = nullptr;
        switch (g->ObjectKind) {
        case dboTable: target = Objs->FindTable(key); break;
        case dboProcedure:
        // Functions are kept in the same list as procedures, so both kinds use one look-up.
        case dboFunction: target = Objs->FindProcedure(key); break;
        case dboTrigger: target = Objs->FindTrigger(key); break;
        case dboView: target = Objs->FindView(key); break;
        case dboSchema: target = Objs->FindSchema(KeyPart(g->ObjectName)); break;
        case dboDomain:
            target = Objs->FindDomain(key);
            if (!target && g->ObjectSchema.empty()) target = Objs->FindDomain(QualifyName("DBO", g->ObjectName));
            break;
        case dboRole: target = Objs->FindRole(g->ObjectName); break;
        case dboUser: target = Objs->FindUser(g->ObjectName); break;
        default: break;
        }
        if (!target && !g->ObjectName.empty() && g->ObjectSchema.empty()) {
            // a name written without its schema
            if (g->ObjectKind == dboTable) target = Objs->FindTable("DBO." + g->ObjectName);
            else if (g->ObjectKind == dboView) target = Objs->FindView("DBO." + g->ObjectName);
            else if (g->ObjectKind == dboProcedure) target = Objs->FindProcedure("DBO." + g->ObjectName);
        }
        if (target) AddDepend(g, target, "");
        if (!g->Grantee.empty()) {
            // A role is tried before a user, so the role wins if both have the name. A grantee
            // that is neither gets no edge.
            TDbObj* grantee = Objs->FindRole(g->Grantee);
            if (!grantee) grantee = Objs->FindUser(g->Grantee);
            if (grantee) AddDepend(g, grantee, "");
        }
    }
    passDone(Objs->GntList);
    // Expressions are scanned for calls to functions, which live in the procedure list; when that
    // is empty there is nothing to find.
    if (!Objs->PrcList.Empty()) {
        for (TDbObj* o : Objs->CtrList) {
            auto* c = static_cast<TCtrData*>(o);
            if (c->ConstraintType == ctCheck || c->ConstraintType == ctDefault) ScanExpressionText(c, c->Body);
        }
        for (TDbObj* o : Objs->TblList) {
            auto* t = static_cast<TTblData*>(o);
            // An edge from a column's expression belongs to the table, not to the column.
            for (const auto& e : t->Fields)
                if (!e.Obj->Body.empty()) ScanExpressionText(t, e.Obj->Body);
        }
    }
    for (TDbObj* o : Objs->RolList) {
        // a user that is a member of a role depends on that role
        auto* r = static_cast<TRolData*>(o);
        // The list holds users as well as roles; only a user that names a role is of interest
        // here, and the test below keeps an object from depending on itself.
        if (r->RoleKind != rkUser || r->RoleName.empty()) continue;
        if (TDbObj* role = Objs->FindRole(r->RoleName); role && role != r) AddDepend(r, role, "");
    }
    passDone(Objs->RolList);
    for (TDbObj* o : Objs->TrgList) {
        auto* trg = static_cast<TTrgData*>(o);
        // A trigger can stand on a view too, so the view is tried when no table has the name.
        if (TTblData* t = tableOf(trg->Schema, trg->TableName))
            AddDepend(trg, t, "");
        else if (TDbObj* v = Objs->FindView(QualifyName(trg->Schema, trg->TableName)))
            AddDepend(trg, v, "");
    }
    passDone(Objs->TrgList);
    LinkTypeDependencies();
    LinkCodeDependencies();
    // Views and procedures are in the total but have no report of their own, so the last step goes
    // straight to the total.
    ReportProgressValue(total, total);
}

}  // namespace qvr
