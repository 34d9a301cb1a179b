// The comparer: pairs the objects of a master and a target structure and
// writes the update script that turns the target into the master into the
// statement list of its executor, in one fixed order of comparison routines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "compare/qvrCompareTexts.h"
#include "compare/qvrDifferences.h"
#include "framework/qvrClasses.h"
#include "framework/qvrMsgMngr.h"
#include "model/qvrComp_Ctr.h"

namespace qvr {

class TScriptSection;

class TObjs;
class TObjList;
class TTblData;
class TFldData;
class TIdxData;
class TCtrData;
class TPrcData;
class TStatement;

class TQuarvex : public TCustomQuarvex {
public:
    explicit TQuarvex(TComponent* AOwner = nullptr);
    ~TQuarvex() override;
    const char* ClassName() const override { return "TQuarvex"; }

    // Virtual operations, in slot order.
    bool ExtractDatabases() override;
    void CompareDatabases() override;
    virtual void WriteScriptHeader();

    // Properties. The structure setters link the pair (roles and Pair).
    void SetDBStructureMaster(TCustomDBStructure* Value);
    void SetDBStructureTarget(TCustomDBStructure* Value);
    void SetShowFullLog(bool Value);
    void SetCompareObjects(TCmpObjSetType Value) { CompareObjects = Value; }
    // The assigned executor, else the own one (nil before the first comparison).
    TCustomSQLExec* GetSQLExec() const;

    // Used by the comparison routines.
    TObjs* MasterObjs() const;
    TObjs* TargetObjs() const;
    void DoLogNextLine(const std::string& LogText);
    void DoErrorMessage(const std::string& ErrText);
    void DoProgressUpdate(int Value, int MaxValue);
    std::string QuoteTargetName(const std::string& Name) const;

    // Preparation.
    void MatchStructures();
    void InitExistsFlags();

    // The rows of the routine order whose gates pass for the current
    // CompareObjects and target kind, in the order they run.
    std::vector<int> ActiveRoutineRows() const;

    // -- tables and columns ---------------------------------------------------
    void PrepareTableComparison();
    void CreateTables();
    void CreateTableFields();
    void AlterTables();
    // Table options: versioning off and the period dropped where the master
    // changes them, rebuilds for what no ALTER changes (before the columns);
    // the period added, versioning on, retention, lock escalation and
    // compression (after the columns and dropped tables).
    void AlterTableOptionsBefore();
    void AlterTableOptionsAfter();
    void AlterColumns();
    void CheckColumnOrder();
    void DropTables();
    void UpdateColumnPositions();
    void AddMissingColumns(TTblData* Table);
    // Creates the master functions that Table's computed columns call and
    // the target lacks, before the columns are added.
    void CreateFunctionsUsedBy(TTblData* Table);
    // A NOT NULL column without any default: adding it fails on a table
    // that has rows.
    static bool NeedsDefaultForRows(const TFldData& Col);
    // True when the column was dropped and added again (computed columns).
    bool AlterColumn(TTblData* Table, TFldData* M, TFldData* T);
    static bool ConversionAllowed(const TFldData* M, const TFldData* T);
    void RebuildTables();
    // With the column-order option: whether Table (master) can only get
    // its column order in Twin (its target table) by a rebuild.
    static bool ColumnOrderNeedsRebuild(TTblData* Table, TTblData* Twin);
    void RebuildTable(TTblData* Table);
    // Why Table cannot be rebuilt; empty when it can.
    std::string RebuildRefusal(TTblData* Table);
    // The target twin of Table when it is system-versioned at this point of
    // the script (and not rebuilt); else null.
    TTblData* VersionedTwin(TTblData* Table);
    // Writes Change (a change of column Col of Table; Old: the target's, null
    // for a new column). When SQL Server refuses it on the versioned target
    // (Refused), versioning goes off around it and the history table gets
    // the same column; false when that cannot be done (refused comment).
    bool ChangeWithVersioningOff(TTblData* Table, TFldData* Col, TFldData* Old, bool Refused,
                                 const std::function<void()>& Change);
    // Before a rebuild: versioning off and the period dropped (guarded).
    void RemovePeriod(TTblData* Table);
    // After a rebuild of a table created without its period: the history
    // table in the new column order (WithHistory), the period, and
    // versioning on again.
    void RestoreVersioning(TTblData* Table, bool WithHistory);

    // -- indexes and constraints ----------------------------------------------
    void DropConstraints();
    void DropIndexes();
    void CreateIndexes();
    void AlterIndexes();
    // Full-text catalogs: the master's are created (and their accent
    // sensitivity and default state altered) before the indexes; the
    // target's alone are dropped after the full-text indexes on them.
    void CreateFullTextCatalogs();
    void DropFullTextCatalogs();
    void CreateConstraints(TConstraintMask TypeMask);
    // The target's indexes and constraints that the name filter keeps aside
    // (TCustomObjs::FilteredOut), chosen by Pick, that the script dropped
    // with their table, view, key or column: created again as the target
    // had them, with their descriptions, once what they need is back; one
    // that cannot come back (a column or table it needs is gone) gets a
    // comment instead.
    void RestoreFilteredOut(const std::function<bool(const TDbObj&)>& Pick, TScriptSection& Section);
    // Drops the target's foreign keys kept aside by the name filter that
    // refer to Table (SQL Server drops no table a key refers to).
    void DropFilteredOutReferencing(const TTblData* Table);
    // Trust (WITH CHECK / WITH NOCHECK) and enabled state of constraints
    // that are kept, changed in place.
    void AlterConstraintStates();
    // Keys kept whose index options alone differ: their index is rebuilt.
    void AlterKeyOptions();

    // -- code objects, security, types, sequences (routines of their own) -----
    void EmptyTriggerBodies();
    void DropProcedures();
    void DropTriggers();
    void DropViews();
    void CreateProcedures();
    void CreateViews();
    void AlterViews();
    void AlterProcedures();
    void CreateTriggers();
    void AlterTriggers();
    void CreateRules();
    void CreateDefaults();
    void AlterRules();
    void AlterDefaults();
    void DropDefaults();
    void DropRules();
    // sp_unbindrule / sp_unbindefault of target columns and types whose
    // binding goes or changes (before a bound rule or default is dropped),
    // and sp_bindrule / sp_bindefault of the master's bindings the target
    // lacks (after the tables and the rules and defaults exist).
    void UnbindRulesAndDefaults();
    void BindRulesAndDefaults();
    // The bindings of Master's columns that Target (nil: a table created
    // here) lacks.
    void BindColumns(const TTblData* Master, const TTblData* Target);
    void CreateUserTypes();
    void AlterUserTypes();
    void DropUserTypes();
    void CreateSchemas();
    void AlterSchemas();
    void DropSchemas();
    void CreateGenerators();
    void AlterGenerators();
    void DropGenerators();
    void CreateRoles();
    void UpdateRoleDescriptions();
    // Extended properties of the database itself and of its filegroups.
    void UpdateLevelProperties();
    void RevokeGrants();
    void CreateGrants();
    void DropRoles();
    // Descriptions of a procedure's parameters and results (once per
    // comparison).
    void WriteParamDescriptions(TPrcData* Procedure);

    // A description change of M (master) against T (its target twin, may be
    // nil): added when T has none, updated when both have one, dropped when
    // only T has one. Nothing when they are equal.
    TStatement* AddDescriptionChange(TDbObj* M, TDbObj* T);

    // What the last comparison found, object by object (cleared by each
    // comparison; built when it ends, also when it stopped on an error).
    const std::vector<TObjectDifference>& GetDifferences() const { return Differences.Items(); }
    bool HasDataLoss() const { return Differences.HasDataLoss(); }
    const TDifferences& GetDifferenceList() const { return Differences; }
    // After statements were taken out of the executor's list: the records
    // are counted again (flags of statements taken out go with them).
    void RebuildDifferences();
    // Whether the records were built from Exec as it is now (the same list,
    // with as many statements): nothing was taken out since.
    bool DifferencesBuiltFrom(const TCustomSQLExec& Exec) const
    {
        return DifferencesExec == &Exec && DifferencesStatements == Exec.StatementCount();
    }

    // A NOT NULL column added without a default to a table that has rows
    // gets a temporary default of its type's zero value for the ADD.
    bool SmartDefaults = false;
    // Type changes that can lose values and that the conversion table
    // refuses are written (and listed as data loss) instead of commented.
    bool AllowLossyConversions = false;

    TMsgManager Messages;
    TNotifyEvent OnBeforeExtractMaster;
    TNotifyEvent OnBeforeExtractTarget;
    TNotifyEvent OnAfterExtractMaster;
    TNotifyEvent OnAfterExtractTarget;
    TNotifyEvent OnBeforeCompare;
    TNotifyEvent OnAfterCompare;
    TNotifyEvent OnBeforeExtract;
    TNotifyEvent OnAfterExtract;

private:
    struct TRoutineRow;
    static const std::vector<TRoutineRow>& RoutineTable();
    bool RowGate(const TRoutineRow& Row) const;

    void LinkPair();
    std::string PropertyError(const std::string& Text) const;
    bool CheckSide(bool Target);
    void AttachSide(bool Target);
    void AfterExtraction();
    void BeforeCompare();
    void ResetComparisonState(TObjs* Objs);
    bool Has(TCmpObjType T) const;
    bool HasConstraintMember() const;
    bool HasGrantMember() const;
    bool TargetIsMSSQL() const;

    // The ADD of Col (written from statement From on) to a table that may
    // have rows: a temporary default with SmartDefaults, else a warning.
    void AddedWithoutDefault(TTblData* Table, TFldData* Col, int From);
    void RunCreateViewsGuarded();
    // Puts SET QUOTED_IDENTIFIER / ANSI_NULLS before each statement whose
    // object needs them (both on for indexes, indexed views, keys, computed
    // columns that are indexed or call xml methods; a code object's own).
    void WriteSessionSettings();
    void RunConstraintDefaults();
    void RecreateAfterRebuild();
    void CopyRows(TTblData* Table, const std::string& Source, const std::string& Destination, int Group,
                  bool GuardEmptyDestination);

    TDifferences Differences;
    const TCustomSQLExec* DifferencesExec = nullptr;
    int DifferencesStatements = -1;
    void BuildDifferences(const TCustomSQLExec& Exec);
    // What this comparison rendered to compare its objects (emptied when it ends).
    TCompareTexts Texts;
    // Objects dropped and created again by this comparison (their
    // descriptions were written with the creation).
    std::unordered_set<const TDbObj*> Recreated;
    // Creates O (with what it depends on) and its description, and counts it
    // among the objects created again.
    void CreateWithDescription(TDbObj* O);
    // Objects kept aside by the name filter that cannot be created again
    // (said once).
    std::unordered_set<const TDbObj*> CannotRestore;
    // Tables whose change has no ALTER (identity): rebuilt with the
    // column-position option.
    std::unordered_set<const TTblData*> MustRebuild;
    // Tables this comparison rebuilt (created again without their bindings).
    std::unordered_set<const TDbObj*> RebuiltTables;
    // Target tables whose system versioning the script has turned off.
    std::unordered_set<const TTblData*> VersioningOff;
    // Objects whose description changes were written by this comparison.
    std::unordered_set<const TDbObj*> DescriptionsDone;
    // Bodies of code objects as read: emptying a body in the script changes
    // the object only for the length of one comparison.
    std::vector<std::pair<TDbObj*, std::string>> SavedBodies;
    void SaveCodeBodies();
    void RestoreCodeBodies();
};

}  // namespace qvr
