// One call from two schema sources to the update script: each side is read
// from script files or from a database connection, the two structures are
// compared, and the result carries the statements, what each side could not
// read, and the list of objects that differ. The command line, the window
// and the tests all go through here, so "what counts as a difference" and
// "when may a script be written" are decided in one place.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compare/qvrDifferences.h"
#include "framework/qvrTypes.h"

namespace qvr {

class TObject;
class TDbObj;
class TObjs;
class TDBStructure;
class TQuarvex;
class TMSSQLExec;
class TCustomSQLExec;
class TStatement;
class TQVRCustomConnection;
class TCustomExtract;

// Where one side's schema comes from: script files (read in the order
// given), or a database through a connection component (not owned; the
// extractor opens and closes it).
struct TCompareSource {
    std::vector<std::string> Files;
    TQVRCustomConnection* Connection = nullptr;
    bool IsDatabase() const { return Connection != nullptr; }

    static TCompareSource Scripts(std::vector<std::string> Files);
    static TCompareSource Database(TQVRCustomConnection* Connection);
};

// How a side is read.
struct TSchemaReadOptions {
    TMSSQLServerVersionType Version = st_MSSQL2019;
    bool CaseSensitive = false;
    // Names compared in upper case, written as the master spells them.
    bool KeepNameCase = false;
    bool IgnoreFileGroup = false;
    bool IgnoreSysName = true;
    std::vector<std::string> Include;  // name masks, * or % for any run
    std::vector<std::string> Exclude;
    bool ShowFullLog = false;
};

// An object named by its kind and its key in the container (schema and
// name as stored), the same on both sides.
struct TObjectRef {
    TDbObject Kind = dboUnknown;
    std::string Key;
    bool operator<(const TObjectRef& O) const { return Kind != O.Kind ? Kind < O.Kind : Key < O.Key; }
    bool operator==(const TObjectRef& O) const { return Kind == O.Kind && Key == O.Key; }
};

struct TCompareSourcesOptions {
    TSchemaReadOptions Schema;
    TCmpObjSetType CompareObjects = coAllObjects;
    bool UpdateColumnPosition = false;
    // The comparer's SmartDefaults and AllowLossyConversions.
    bool SmartDefaults = false;
    bool AllowLossyConversions = false;
    // Compare even when a side could not be read completely. A script from
    // a half-read side may drop what that side really has: only on request.
    bool CompareDespiteReadErrors = false;
    // Objects the script is to leave alone, with everything that depends on
    // them: as if neither side had them.
    std::set<TObjectRef> LeaveOut;
    // Fill TCompareResult::Objects: every object of both sides with its
    // state and both DDL texts (the window's list and summary). Rendering
    // them costs about as much as the comparison itself; the command line
    // reports from the comparer's own records and leaves it off.
    bool ListObjects = true;
    // Read the two sides at once, on two threads, when both are scripts.
    // The reports, the log lines (handed on in the order reading one side
    // after the other gives) and the structures are the same either way;
    // the progress is that of both sides together ("both reading").
    bool ReadSidesAtOnce = true;

    // Progress and log lines; Side is "master", "target" or "compare"
    // (progress: "both ..." while both sides are read at once). Called on
    // the calling thread only.
    std::function<void(const std::string& Side, const std::string& Text)> OnLogNextLine;
    std::function<void(const std::string& Side, int Value, int MaxValue)> OnProgressUpdate;
};

// A message of the reader with its place in the source, when it has one.
struct TSourceMessage {
    std::string Source;  // script file, or empty
    int Line = 0;        // 1-based; 0 when the message has no position
    int Column = 0;      // 1-based
    std::string Text;
    // "file:line:column: error: text", or "Label: error: text" without a place.
    std::string Format(const std::string& Label, const char* Severity = "error") const;
};

// What reading one side gave.
struct TSideReport {
    std::string Label;  // "master" or "target"
    bool Attempted = false;
    bool Ok = false;  // read without errors
    std::vector<TSourceMessage> Errors;
    std::vector<TSourceMessage> Warnings;
    // Statements of a script side that put nothing into the model (Text is
    // their kind), and "12 INSERT, 3 PRINT": their counts by kind.
    std::vector<TSourceMessage> ReadOver;
    std::string ReadOverSummary;
    bool Failed() const { return Attempted && (!Ok || !Errors.empty()); }
    // The first error as it is shown to the user, or empty.
    std::string FirstError() const;
};

// The state of an object after a comparison.
enum class TObjectState : std::uint8_t {
    Equal,
    MasterOnly,  // created in the target
    TargetOnly,  // dropped from the target
    Changed
};
const char* ObjectStateName(TObjectState State);

// One object of either side, with what the comparison made of it (the
// comparer's own difference records, TObjectDifference, cover only the
// objects the script touches; this list has the equal ones too).
struct TComparedObject {
    TObjectRef Ref;
    std::string KindName;       // the kind's plural title, "Tables"
    std::string Schema;         // as read
    std::string Name;
    TObjectState State = TObjectState::Equal;
    bool LeftOut = false;       // on the leave-out list, or depends on an object there
    bool DataLoss = false;      // a statement of it may lose rows or values
    bool ConversionRefused = false;  // a column type change the comparer may not make
    // Why: the comparer's reasons, losses and warnings ("drops table with its rows").
    std::vector<std::string> DataLossReasons;
    std::string MasterDDL;
    std::string TargetDDL;
    std::vector<int> Statements;  // indexes into the executor's statement list
    std::string DisplayName() const { return Schema.empty() ? Name : Schema + "." + Name; }
};

struct TCompareResult {
    TCompareResult();
    ~TCompareResult();
    TCompareResult(TCompareResult&&) noexcept;
    TCompareResult& operator=(TCompareResult&&) noexcept;

    std::unique_ptr<TDBStructure> Master;
    std::unique_ptr<TDBStructure> Target;
    std::unique_ptr<TMSSQLExec> Exec;
    TSideReport MasterReport;
    TSideReport TargetReport;
    std::vector<std::string> CompareErrors;
    // What the script could not do (an object whose source text is not
    // available, so it cannot be created); the script is still whole
    // otherwise. Each once.
    std::vector<std::string> CompareWarnings;
    bool Compared = false;
    bool Incomplete = false;  // the comparer stopped before the end
    // Every object of both sides, master's first, in kind order; equal ones
    // too (empty when the options did not ask for the list).
    std::vector<TComparedObject> Objects;
    // The comparer's own records of the objects the script touches, with
    // statement indices into Exec and the data-loss flags.
    TDifferences ObjectDifferences;

    bool ReadFailed() const { return MasterReport.Failed() || TargetReport.Failed(); }
    // Statements that change the target (see CountsAsDifference).
    int DifferenceCount() const;
    // The objects that are not equal.
    std::vector<const TComparedObject*> Differences() const;
    bool HasDataLoss() const;
    std::string ScriptText() const;
};

// Reads Source into Structure (cleared first). The messages go to Report;
// false when the side could not be read completely.
bool ReadSource(const TCompareSource& Source, TDBStructure& Structure, const TSchemaReadOptions& Options,
                TSideReport& Report,
                const std::function<void(const std::string& Text)>& OnLog = nullptr,
                const std::function<void(int Value, int MaxValue)>& OnProgress = nullptr,
                // the phase an extractor is in ("reading", "linking", ...)
                const std::function<void(const std::string& Stage)>& OnStage = nullptr);

// The messages an extractor collected, sorted into errors and warnings.
void CollectExtractMessages(TCustomExtract& Extractor, TSideReport& Report);

// Compares Master with Target into Exec with the comparer Comparer (its
// structure and executor properties are set here and restored after), then
// lists the objects. The comparer's own events are left as they are.
void CompareStructures(TQuarvex& Comparer, TDBStructure& Master, TDBStructure& Target, TCustomSQLExec& Exec,
                       const TCompareSourcesOptions& Options, TCompareResult& Result);

// Reads both sides (target first) and, unless a side failed and the options
// do not ask for it anyway, compares them.
TCompareResult CompareSources(const TCompareSource& Master, const TCompareSource& Target,
                              const TCompareSourcesOptions& Options);

// The one rule for "this statement changes the target": everything but
// comments and the connection header, and the comment that stands for a
// type change the comparer refused.
bool CountsAsDifference(const TStatement& Statement);
int CountDifferences(const TCustomSQLExec& Exec);

// One line per object kind: "Tables: 2 added, 1 changed, 1 dropped", and
// the summary "12 differences: 3 tables added, ...".
std::vector<std::string> DifferenceSummaryLines(const std::vector<TComparedObject>& Objects);
std::string DifferenceSummary(const std::vector<TComparedObject>& Objects);

}  // namespace qvr
