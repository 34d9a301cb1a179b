// What one comparison found, object by object: the record of each object
// the update script adds, drops, changes or rebuilds, the statements of the
// script that belong to it, and the ways those statements can lose data or
// fail on a table that holds rows.
//
// The comparer fills the list while it writes the script and keeps it until
// the next comparison (TQuarvex::GetDifferences). Records hold copies of the
// names, so they stay valid when the structures are cleared; the Master and
// Target pointers are only valid while both structures are unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/qvrTypes.h"

namespace qvr {

class TDbObj;
class TStatement;
class TCustomSQLExec;

// What the script does to an object of the target.
enum class TDiffChange : std::uint8_t {
    Added,    // only the master has it: created
    Dropped,  // only the target has it: dropped
    Changed,  // both have it: altered in place (or only its description)
    Rebuilt,  // both have it: dropped and created again (a table: copied)
};

// Why a statement may cost data, or fail where the table holds rows.
enum class TDataLossKind : std::uint8_t {
    DropsTable,         // DROP TABLE of a table the master lacks
    DropsColumn,        // ALTER TABLE .. DROP COLUMN
    NarrowsColumn,      // ALTER COLUMN to a shorter length, precision or scale
    LossyConversion,    // ALTER COLUMN between types that do not keep every value
    ConversionRefused,  // the conversion was not written; the column stays as it is
    RebuildsTable,      // the table is copied, dropped and created again
    DropsSequence,      // DROP SEQUENCE: its current value is lost
    DropsTypeInUse,     // a user type dropped while columns use it
    FailsWithRows,      // the statement fails when the table has rows
};

struct TDataLossFlag {
    TDataLossKind Kind = TDataLossKind::DropsTable;
    std::string Reason;    // short text, e.g. "drops table with its rows"
    int Statement = -1;    // index in the executor's statement list, -1: none (a refused change)
};

// A flag that loses data; the others (FailsWithRows, ConversionRefused) are
// warnings: the statement fails or is not written, but no row is lost.
bool IsDataLoss(TDataLossKind Kind);
const char* DataLossKindName(TDataLossKind Kind);   // stable word for reports: "drops-table", ...
const char* DiffChangeName(TDiffChange Change);     // "added", "dropped", "changed", "rebuilt"

struct TObjectDifference {
    TDbObject Kind = dboUnknown;  // object kind code of the object
    const char* KindName = "";    // stable word for reports: "table", "column", "function", ...
    std::string Schema;
    std::string Name;
    std::string Table;            // owning table (columns, indexes, constraints, triggers), else empty
    TDiffChange Change = TDiffChange::Changed;
    std::vector<int> Statements;  // indices in the executor's statement list, ascending
    std::vector<TDataLossFlag> DataLoss;
    const TDbObj* Master = nullptr;  // the master object (nil when dropped)
    const TDbObj* Target = nullptr;  // the target object (nil when added)

    bool HasDataLoss() const;     // any flag for which IsDataLoss holds
};

// The comparer's list of differences. Notes are taken while the script is
// written; Build turns them, together with the statement list, into records.
class TDifferences {
public:
    void Clear();

    // While the script is written.
    void NoteDataLoss(const TDbObj* Obj, TDataLossKind Kind, std::string Reason, const TStatement* St);
    void NoteRebuilt(const TDbObj* Obj);
    // A difference that writes no statement (a refused conversion).
    void NoteChanged(const TDbObj* Obj);
    // Statements about to be taken out of the list again.
    void ForgetStatement(const TStatement* St);

    // After the script is written: one record per object that owns at least
    // one statement or note, in statement order. Linear in the list size.
    void Build(const TCustomSQLExec& Exec);

    const std::vector<TObjectDifference>& Items() const { return List; }
    bool HasDataLoss() const;
    // Statements that are not comments or settings, description statements included.
    int StatementCount() const { return Statements; }

private:
    struct TNote {
        const TDbObj* Obj;
        TDataLossKind Kind;
        std::string Reason;
        const TStatement* St;
    };
    std::vector<TNote> Notes;
    std::vector<const TDbObj*> RebuiltObjs;
    std::vector<const TDbObj*> ChangedObjs;
    std::vector<TObjectDifference> List;
    int Statements = 0;
};

}  // namespace qvr
