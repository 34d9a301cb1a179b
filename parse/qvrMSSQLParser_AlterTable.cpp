// T-SQL grammar of ALTER TABLE, applied to the table in script order.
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
// ALTER TABLE

void TMSSQLParser::ParseAlterTable()
{
    ExpectNext(syTABLE);
    ReadObjectName(0, true);
    // The name parts are copied out of the parser's members because later name reads in this
    // statement may overwrite them, while the lambdas below need them to the end.
    const std::string tblName = NamePart, tblSchema = SchemaPart;
    // The table may stay null, either with no object store or with an unknown name. The whole
    // statement is still read in that case, so each use of the pointer below has to allow for
    // null.
    TTblData* table = Objs ? Objs->FindTable(QualifyName(tblSchema, tblName)) : nullptr;
    // An ALTER of a table that is not known yet is noted with its script position, but only in a
    // full parse that keeps its results. Temporary tables and names qualified with a database are
    // left out. Parsing then goes on with a null table, so the tokens are still consumed.
    if (!table && Objs && FullParse && !Discarding && !IsTempName(tblName) && DatabasePart.empty())
        PendingAlters.push_back({tblSchema, tblName, {ScriptName, StatementLine, StatementColumn}});
    // a constraint of the table named Name (its name, or the name the server gave it)
    auto findConstraint = [&](const std::string& Name) -> TCtrData* {
        // The lookup by schema-qualified name comes first. Only if it fails are the constraints
        // filed under this table searched for an unnamed one whose SystemName matches, and the
        // first hit is returned. The result can be null.
        if (!Objs) return nullptr;
        if (TCtrData* k = Objs->FindConstraint(QualifyName(tblSchema, Name))) return k;
        const std::vector<TCtrData*> named = Objs->TakeFiledUnder<TCtrData>(Objs->CtrList, tblName, [&](const TCtrData* k) {
            return k->Name.empty() && SameText(k->SystemName, Name) && SameText(k->TableName, tblName);
        });
        return named.empty() ? nullptr : named.front();
    };
    // Tries three outcomes in order: remove the constraint from the model, remove it from those
    // set aside by the filter, or warn. The warning needs a known table and no IF EXISTS. Without
    // a full parse nothing happens, but callers pass ReadName() as the argument, so the name is
    // consumed all the same.
    auto dropConstraint = [&](const std::string& Name, bool IfExists, int Line, int Column) {
        if (!FullParse || !Objs) return;
        if (TCtrData* k = findConstraint(Name)) {
            Objs->RemoveObject(k);
        } else if (Objs->RemoveFilteredOut(QualifyName(tblSchema, Name))) {
            // one the name filter keeps aside
        } else if (!IfExists && table) {
            InputWarning("DROP CONSTRAINT of a constraint the script does not define: " + Name, Line, Column);
        }
    };
    // ctForeignKey is only the starting type, since this same builder also serves PRIMARY KEY,
    // UNIQUE, CHECK and DEFAULT. The known table's own spelling of name and schema is preferred to
    // the spelling in this statement.
    auto newConstraint = [&]() {
        auto c = NewConstraint(ctForeignKey);
        c->TableName = table ? table->Name : tblName;
        c->Schema = table ? table->Schema : tblSchema;
        return c;
    };
    // WITH CHECK / WITH NOCHECK before CHECK CONSTRAINT: 1 and 2.
    int checkWith = 0;
    // Each turn reads one clause and leaves the current token just after it. The loop ends when a
    // token starts no known clause, which is how a statement without a closing semicolon is
    // finished.
    for (;;) {
        if (T.Symbol == syADD) {
            NextToken();
            // One ADD can introduce a comma-separated mix, as in ADD a int, CONSTRAINT k CHECK (a
            // > 0), b int, so the kind of item is decided afresh after each comma.
            for (;;) {
                // PERIOD must be tested before the identifier branch, which would otherwise parse
                // it as a column name.
                if (IsWord("PERIOD")) {
                    NextToken();
                    ExpectNext(syFOR);
                    if (T.Symbol == syIdent) NextToken();
                    ExpectNext(syLParen);
                    const std::string start = ReadName();
                    ExpectNext(syComma);
                    const std::string end = ReadName();
                    ExpectNext(syRParen);
                    if (table) {
                        table->PeriodStart = start;
                        table->PeriodEnd = end;
                    }
                } else if (T.Symbol == syIdent && TokenText()[0] == '<') {
                    while (T.Symbol == syIdent && TokenText()[0] == '<') NextToken();
                } else if (T.Symbol == syIdent || (T.Symbol == syString && T.QuoteChar == '"')) {
                    // ParseColumn may be given a null table, so the names written in the script
                    // are passed through these members as well. They are cleared straight
                    // afterwards so that a later column parse does not inherit them.
                    ColumnTableName = tblName;
                    ColumnTableSchema = tblSchema;
                    ParseColumn(table, true);
                    ColumnTableName.clear();
                    ColumnTableSchema.clear();
                } else if (T.Symbol == syDEFAULT || T.Symbol == syPRIMARY || T.Symbol == syFOREIGN ||
                           T.Symbol == syUNIQUE || T.Symbol == syCHECK) {
                    ParseConstraintBody(true, newConstraint(), nullptr);
                } else if (T.Symbol == syCONSTRAINT) {
                    // The two false arguments stand for NOCHECK and CHECK: a plain ADD states
                    // neither. The WITH branch further down passes the real values.
                    ParseNamedConstraint(true, newConstraint(), false, false, nullptr, table);
                } else if (T.Symbol == syINDEX) {
                    // ADD INDEX: an index of a memory-optimized table
                    auto idx = ReadInlineIndex(table ? table->Schema : tblSchema, table ? table->Name : tblName);
                    // An index on a temporary table is parsed for its tokens but not added to the
                    // model.
                    if (!IsTempName(idx->TableName)) AddObject(std::move(idx));
                } else {
                    SkipUntil({sySemicolon});
                    break;
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
        } else if (T.Symbol == syALTER) {
            // a clause only when COLUMN follows; otherwise the next statement
            TParseContext ctx(this);
            NextToken();
            if (T.Symbol != syCOLUMN) {
                // The context was saved while ALTER was still the current token, so restoring it
                // lets the caller see the next statement whole. In ALTER TABLE t ADD a int ALTER
                // TABLE u ..., the second ALTER is read, TABLE is found instead of COLUMN, and the
                // parser steps back.
                ctx.RestoreState();
                return;
            }
            NextToken();
            // The position is taken before the name is consumed, so the error below points at the
            // column name and not at what follows it.
            const int colLine = CurrentLine(), colColumn = CurrentColumn();
            Expect(syIdent);
            // The new definition is parsed into a scratch column. Only chosen properties are
            // copied to the real one, and the scratch column is freed at the end of this branch.
            auto col = std::make_unique<TFldData>(Objs);
            col->SetName(TokenText());
            col->TableName = tblName;
            TFldData* existing = table ? FindColumn(table, col->Name) : nullptr;
            if (T.Symbol == syIdent) NextToken();
            if (table && !existing && FullParse)
                InputError("ALTER COLUMN of a column the table does not have: " + tblName + "." + col->Name, colLine,
                           colColumn);
            if (T.Symbol == syADD || T.Symbol == syDROP) {
                // ALTER COLUMN c ADD|DROP ROWGUIDCOL|PERSISTED|NOT FOR REPLICATION|...
                const bool add = T.Symbol == syADD;
                // The loop below writes the value of add into each flag it recognises: ADD
                // PERSISTED sets Persisted to true, DROP PERSISTED sets it to false. NOT FOR
                // REPLICATION is read past without effect.
                NextToken();
                bool masked = false;
                while (T.Symbol == syROWGUIDCOL || T.Symbol == syNOT || T.Symbol == syFOR ||
                       T.Symbol == syREPLICATION || T.Symbol == syIdent) {
                    if (existing && T.Symbol == syROWGUIDCOL) existing->RowGuidCol = add;
                    if (existing && IsWord("PERSISTED")) existing->Persisted = add;
                    if (existing && IsWord("SPARSE")) existing->Sparse = add;
                    if (existing && IsWord("HIDDEN")) existing->Hidden = add;
                    if (IsWord("MASKED")) masked = true;
                    NextToken();
                }
                // DROP MASKED carries no function, so the stored one is cleared here. For ADD
                // MASKED the function arrives in the WITH group that follows.
                if (masked && existing && !add) existing->MaskingFunction.clear();
                if (T.Symbol == syWITH) {
                    // ADD MASKED WITH (FUNCTION = '...'), or WITH (ONLINE = ON)
                    NextToken();
                    if (masked && T.Symbol == syLParen) {
                        NextToken();
                        if (IsWord("FUNCTION") || T.Symbol == syFUNCTION) NextToken();
                        ExpectNext(syEqual);
                        if (T.Symbol == syString) {
                            if (existing) existing->MaskingFunction = CanonicalMaskingFunction(T.StringValue);
                            NextToken();
                        }
                        ExpectNext(syRParen);
                    } else {
                        SkipParenGroup();
                    }
                }
            } else {
                ParseColumnType(col.get(), true, false);
                if (existing) {
                    // the new type, nullability and collation; name, position,
                    // identity and defaults stay
                    existing->TypeCode = col->TypeCode;
                    existing->Length = col->Length;
                    existing->Precision = col->Precision;
                    existing->Scale = col->Scale;
                    existing->Nullable = col->Nullable;
                    existing->Collation = col->Collation;
                    existing->UserTypeName = col->UserTypeName;
                    existing->UserTypeSchema = col->UserTypeSchema;
                    // TypeNamedAt is keyed by column address, and the scratch column is about to
                    // be freed, so its entry has to move to the surviving column. The position is
                    // moved out before erase, which invalidates the iterator.
                    auto& typeAt = OutermostParser().TypeNamedAt;
                    if (auto at = typeAt.find(col.get()); at != typeAt.end()) {
                        TSourcePos pos = std::move(at->second);
                        typeAt.erase(at);
                        typeAt[existing] = std::move(pos);
                    }
                    existing->XmlCollection = col->XmlCollection;
                    // ROWGUIDCOL is only ever switched on here; a type change that does not
                    // mention it leaves the flag alone, and DROP ROWGUIDCOL is what clears it.
                    if (col->RowGuidCol) existing->RowGuidCol = true;
                }
            }
        } else if (T.Symbol == syDROP) {
            NextToken();
            if (IsWord("PERIOD")) {
                // DROP PERIOD FOR SYSTEM_TIME
                NextToken();
                ExpectNext(syFOR);
                if (T.Symbol == syIdent) NextToken();
                if (table) {
                    table->PeriodStart.clear();
                    table->PeriodEnd.clear();
                }
            } else if (T.Symbol == syCOLUMN) {
                NextToken();
                const bool ifExists = ReadIfExists();
                for (;;) {
                    const int nameLine = CurrentLine(), nameColumn = CurrentColumn();
                    const std::string name = ReadName();
                    if (table) {
                        const int i = table->Fields.IndexOf(name);
                        if (i < 0 && !ifExists && FullParse)
                            InputWarning("DROP COLUMN of a column the table does not have: " + tblName + "." + name,
                                         nameLine, nameColumn);
                        if (i >= 0) {
                            // Dependencies are removed while the field still exists, since Delete
                            // takes it out of the list on the next line.
                            if (Objs) Objs->RemoveFieldDependencies(table->Fields[i]);
                            table->Fields.Delete(i);
                            // Position has to equal the index in Fields. Dropping b from a, b, c,
                            // d (i = 1) gives c position 1 and d position 2.
                            for (int k = i; k < table->Fields.Count(); ++k) table->Fields[k]->Position = k;
                        }
                    }
                    if (T.Symbol != syComma) break;
                    NextToken();
                    if (T.Symbol == syCOLUMN) NextToken();
                    if (T.Symbol == syCONSTRAINT || !IsNameToken()) break;
                }
            } else if (T.Symbol == syCONSTRAINT) {
                NextToken();
                const bool ifExists = ReadIfExists();
                for (;;) {
                    const int nameLine = CurrentLine(), nameColumn = CurrentColumn();
                    dropConstraint(ReadName(), ifExists, nameLine, nameColumn);
                    if (T.Symbol != syComma) break;
                    NextToken();
                    if (T.Symbol == syCONSTRAINT) NextToken();
                }
            } else if (IsNameToken()) {
                // DROP name (a constraint without the word CONSTRAINT)
                const int nameLine = CurrentLine(), nameColumn = CurrentColumn();
                // This short form reads no IF EXISTS, so a missing constraint of a known table is
                // reported.
                dropConstraint(ReadName(), false, nameLine, nameColumn);
            } else {
                Error("Unknown ALTER TABLE ... DROP statement");
                NextToken();
            }
        } else if (IsWord("ENABLE") || IsWord("DISABLE")) {
            // The trigger and change tracking clauses are read for their syntax only and change
            // nothing in the model.
            NextToken();
            if (T.Symbol == syTRIGGER) {
                NextToken();
                if (T.Symbol == syALL)
                    NextToken();
                else
                    ReadName();
                while (T.Symbol == syComma) {
                    NextToken();
                    ReadName();
                }
            } else if (IsWord("CHANGE_TRACKING")) {
                NextToken();
                if (T.Symbol == syWITH) {
                    NextToken();
                    if (T.Symbol == syLParen) {
                        while (!IsBatchEnd() && T.Symbol != syRParen) NextToken();
                        ExpectNext(syRParen);
                    }
                }
            } else {
                ExpectNext(syTRIGGER);
            }
        } else if (T.Symbol == syWITH) {
            NextToken();
            if (T.Symbol == syLParen) {  // WITH (ONLINE = ON) after ALTER COLUMN
                SkipParenGroup();
                continue;
            }
            bool check = false, nocheck = false;
            if (T.Symbol == syCHECK)
                check = true;
            else if (T.Symbol == syNOCHECK)
                nocheck = true;
            else
                Error("Must be: CHECK / NOCHECK.");
            NextToken();
            if (T.Symbol == syCHECK || T.Symbol == syNOCHECK) {  // WITH CHECK CHECK CONSTRAINT ...
                // The prefix is remembered and the loop goes round again with CHECK or NOCHECK as
                // the current token, which leads to the CONSTRAINT branch below. WITH NOCHECK
                // CHECK CONSTRAINT k therefore arrives there with checkWith = 2.
                checkWith = check ? 1 : 2;
                continue;
            }
            ExpectNext(syADD);
            for (;;) {
                if (T.Symbol == syCONSTRAINT) {
                    ParseNamedConstraint(true, newConstraint(), nocheck, check, nullptr, table);
                } else if (T.Symbol == syPRIMARY || T.Symbol == syFOREIGN || T.Symbol == syUNIQUE ||
                           T.Symbol == syCHECK) {
                    auto c = newConstraint();
                    c->TableName = table ? table->Name : tblName;
                    c->Schema = table ? table->Schema : tblSchema;
                    // ParseConstraintBody has no parameters for these flags, unlike
                    // ParseNamedConstraint, so they are set on the object before it is handed
                    // over.
                    c->NoCheck = nocheck;
                    c->WithCheck = check;
                    ParseConstraintBody(true, std::move(c), nullptr);
                } else {
                    Error("Unknown constraint.");
                    break;
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
        } else if (T.Symbol == syCHECK || T.Symbol == syNOCHECK) {
            const bool nocheck = T.Symbol == syNOCHECK;
            const int with = checkWith;
            // Reset at once, so that a WITH prefix affects one clause and not a later CHECK
            // CONSTRAINT in the same statement.
            checkWith = 0;
            // NOCHECK disables and leaves the rows unchecked; CHECK enables, and
            // checks the rows again (trusted) only WITH CHECK.
            auto apply = [&](TCtrData* k) {
                if (nocheck) {
                    k->Disabled = true;
                    k->NoCheck = true;
                } else {
                    k->Disabled = false;
                    // After NOCHECK both flags are true. A plain CHECK then gives Disabled = false
                    // with NoCheck still true, and only WITH CHECK CHECK, where with is 1, clears
                    // NoCheck too.
                    if (with == 1) k->NoCheck = false;
                }
            };
            NextExpect(syCONSTRAINT);
            NextToken();
            for (;;) {
                if (T.Symbol == syALL) {
                    if (Objs && FullParse)
                        for (TCtrData* k : Objs->TakeFiledUnder<TCtrData>(Objs->CtrList, tblName, [&](const TCtrData* k) {
                                 // ALL reaches foreign keys and check constraints only; keys,
                                 // unique constraints and defaults are not touched.
                                 return (k->ConstraintType == ctForeignKey || k->ConstraintType == ctCheck) &&
                                        SameText(k->TableName, tblName) && SameText(k->Schema, tblSchema);
                             }))
                            apply(k);
                    NextToken();
                } else if (T.Symbol == syIdent) {
                    // The name may also be one the server generated, as findConstraint covers
                    // both. Without a full parse, or when nothing is found, the name is passed
                    // over silently.
                    if (TCtrData* k = FullParse ? findConstraint(StoredCase(TokenText())) : nullptr) apply(k);
                    NextToken();
                } else {
                    Error("Must be: ALL / <Ident>");
                    break;
                }
                if (T.Symbol != syComma) break;
                NextToken();
            }
        } else if (T.Symbol == sySET) {
            // SET (LOCK_ESCALATION = AUTO), SET (SYSTEM_VERSIONING = ON (...)) and similar
            NextToken();
            // Outside a full parse the options are parsed with a null table, so there is no table
            // for them to change.
            if (T.Symbol == syLParen) ParseTableOptions(FullParse ? table : nullptr);
        } else if (IsWord("SWITCH") || IsWord("REBUILD")) {
            SkipUntil({sySemicolon});
        } else {
            // The token is left unconsumed for the caller, as it may begin the next statement.
            return;
        }
    }
}

}  // namespace qvr
