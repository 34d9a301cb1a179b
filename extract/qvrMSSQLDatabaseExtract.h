// The database extractor: reads the catalog of one live Microsoft SQL Server
// database into a structure, through the connection and query layer.
//
// Use:
//
//     TMSSQLDBExtract ex;
//     ex.SetQVRConnection(&Connection);   // a TQVRCustomConnection, e.g. TQVRConnectionADO
//     ex.SetDBStructure(&Structure);      // a TDBStructure; its MSSQLServerOptions().SQLServerVersion
//                                         // picks the query family (2000: sysobjects, else sys.*)
//     ex.OnLogNextLine = ...; ex.OnErrorMessage = ...; ex.OnProgressUpdate = ...;
//     bool ok = ex.ExtractDatabase();     // False after any failed step; the error text
//                                         // went through OnErrorMessage and Messages
//
// Every catalog query text is a constant of this unit; names read from the
// catalog enter a query only as single-quoted literals or bracketed
// identifiers, and numbers only as decimals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Rol.h"

namespace qvr {

class TQVRCustomConnection;
class TQVRQuery;
class TIndexOptions;
class TIdxData;
class TDBStructure;

// Line breaks converted to CR LF, every line right-trimmed, the whole trimmed.
std::string NormalizeSourceLines(const std::string& Text);
// While the text begins with "((" and ends with "))", one character is taken
// from each end.
std::string StripDoubleParens(const std::string& Text);

class TMSSQLDBExtract : public TCustomExtract {
public:
    explicit TMSSQLDBExtract(TComponent* AOwner = nullptr);
    ~TMSSQLDBExtract() override;
    const char* ClassName() const override { return "TMSSQLDBExtract"; }

    bool ExtractDatabase() override;
    // Also counts the error against the current run.
    void DoErrorMessage(const std::string& ErrText) override;

    // The published QVRConnection property (not owned; forgotten when the
    // connection component is destroyed).
    void SetQVRConnection(TQVRCustomConnection* Value);
    TQVRCustomConnection* GetQVRConnection() const { return QVRConnection; }

    // Query-family switches.
    TMSSQLServerVersionType GetServerVersion() const;
    int GetCompatibilityLevel() const;
    bool IsLevel130() const { return GetCompatibilityLevel() >= 130; }
    // The sysobjects family is used for SQL Server 2000 settings.
    bool UsesSysObjects() const { return GetServerVersion() == st_MSSQL2000; }
    // Descriptions and tool flags come inside the step queries.
    bool UsesLevel90() const { return !UsesSysObjects() && GetCompatibilityLevel() >= 90; }

    // Type code, sizes and nullability of Field from a catalog type name.
    void SetTypeFromName(TFldData* Field, const std::string& TypeName, int Length, int Precision, int Scale,
                         bool Nullable);
    // Source text of Obj from syscomments: a column's into Body, any other's
    // into Definition.
    void ReadCommentText(TDbObj* Obj);
    std::string ReadDescription(const std::string& Level0Type, const std::string& Level0Name,
                                const std::string& Level1Type, const std::string& Level1Name,
                                const std::string& Level2Type, const std::string& Level2Name);
    bool ReadToolsFlag(const std::string& Level0Type, const std::string& Level0Name,
                       const std::string& Level1Type, const std::string& Level1Name,
                       const std::string& Level2Type, const std::string& Level2Name);
    std::string ToolsFilterClause(const std::string& TableAlias, const std::string& SchemaAlias) const;
    TDbObj* FindObjectById(std::int64_t Id);
    // Privilege of a sysprotects action code; false (after reporting) for an
    // unknown code.
    bool DecodePrivilege(int Action, TPrivilege& Privilege);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Steps, in the order RunExtractionSteps calls them.
    void RunExtractionSteps();
    // Names and collations the catalog gave that no script could carry (empty,
    // control characters, too long, a collation not of the collation form) are
    // errors naming the object: the structure is then not used.
    void CheckCatalogNames();
    void ExtractDatabaseHeader();
    void ExtractSchemas();
    void ExtractRules();
    void ExtractDefaults();
    // Id, name, schema, settings and text of a rule or bound default row.
    void ReadBoundObjectRow(TDbObj& Obj, TQVRQuery& Q);
    void ExtractTypes();
    void ExtractSequences();
    void ExtractColumnPermissions();
    void ExtractClassPermissions();
    // Table types with their columns, keys, checks, defaults and indexes;
    // CLR types with their assembly and class (SQL Server 2005 and later).
    void ExtractTableTypes();
    void ExtractClrTypes();
    // True when the catalog's table of that name is the table of a table
    // type: its keys, checks, defaults and indexes belong to the type.
    bool IsTableTypeTable(const std::string& Schema, const std::string& Name) const;
    void ExtractTables();
    // Rules and defaults bound to columns and alias types (sp_bindrule /
    // sp_bindefault), after the tables and types are read.
    void ExtractBindings();
    // Ledger tables (SQL Server 2022): their kind, history table and ledger
    // view; the ledger views and the dropped ledger tables SQL Server keeps
    // leave the structure (neither is created by a script).
    void ExtractLedger();
    void ExtractFullTextIndexes2000();
    // The columns of full-text index X from the open query Cols (NAME,
    // TYPE_COLUMN, the language in LanguageColumn, STATISTICAL_SEMANTICS
    // when Semantics).
    void ReadFullTextColumns(TQVRQuery& Cols, TIdxData& X, const char* LanguageColumn, bool Semantics);
    // Storage, compression, lock escalation, memory optimization and system
    // versioning of a table from its catalog row.
    void ReadTableOptions(TTblData& T, const TQVRQuery& Q);
    // The columns query of ExtractTables (by object id) and one of its rows.
    void SetColumnsQuery(TQVRQuery& Q) const;
    std::unique_ptr<TFldData> ReadColumnRow(const TQVRQuery& Row, TTblData& Table, bool HasRowGuid,
                                            const std::string& RawSchema, const std::string& RawName);
    void ExtractViews();
    void ExtractProcedures();
    void ExtractTriggers();
    void ExtractIndexes();
    void ExtractFullTextIndexes();
    // sys.fulltext_catalogs (the catalog views only).
    void ExtractFullTextCatalogs();
    void ExtractPrimaryKeys();
    void ExtractUniques();
    void ExtractForeignKeys();
    void ExtractChecks();
    void ExtractDefaultConstraints();
    void ExtractRolesAndUsers();
    void ExtractPrivileges();
    void ExtractDependencies();
    // Every extended property (any name) of the database, its filegroups and
    // the objects read, from sys.extended_properties (level 90 and later).
    void ExtractExtendedProperties();
    void ParseBodies();

    void ReadIndexOptions(const TQVRQuery& Row, TIndexOptions& Options);
    // DATA_COMPRESSION of an index from the row's COMPRESSION_MIN/MAX, by
    // partition when they differ.
    std::string ReadCompression(const TQVRQuery& Row, std::int64_t ObjectId, std::int64_t IndexId, bool Columnstore);
    // Kind (columnstore, spatial, hash) and the options of one row of the
    // index query that only the catalog-view family has.
    void ReadIndexKind(TQVRQuery& Q, TIdxData& Index);

    // One line of a catalog query and the condition under which it is sent.
    // lcSince20xx: catalog columns a server of that version and later has.
    enum TLineCond : std::uint8_t {
        lcAlways, lcLevel90, lcSince2008, lcLevel130, lcSince2012, lcSince2014, lcSince2016, lcSince2017, lcSince2019,
        lcSince2022
    };
    struct TQueryLine {
        const char* Text;
        TLineCond Cond = lcAlways;
    };
    // Replaces Q's text by the lines whose condition holds.
    template <std::size_t N>
    void SetQuery(TQVRQuery& Q, const TQueryLine (&Lines)[N]) const
    {
        SetQueryLines(Q, Lines, N);
    }
    void SetQueryLines(TQVRQuery& Q, const TQueryLine* Lines, std::size_t Count) const;
    // One catalog query in its two families: the catalog-view text (SQL
    // Server 2005 and later) and the sysobjects text (2000 settings); when
    // SysObjects is empty the first text serves both.
    struct TCatalogQuery {
        std::span<const TQueryLine> CatalogViews;
        std::span<const TQueryLine> SysObjects = {};
        // Lines added after the catalog-view text (a filter, the order).
        std::vector<std::string> Filter = {};
    };
    // Runs the family's text of Query on Q and calls Row for each row, then
    // lets pending events through (and, with StopOnRequest, stops reading
    // once a stop is requested); Q is closed and its text cleared afterwards.
    void ForEachRow(TQVRQuery& Q, const TCatalogQuery& Query, const std::function<void(TQVRQuery&)>& Row,
                    bool StopOnRequest = false);
    std::unique_ptr<TQVRQuery> NewQuery();
    TObjs* GetObjs() const;
    TDBStructure* GetStructure() const;
    bool CaseSensitive() const;
    // Name as a key column entry is stored: upper-cased unless identifiers
    // are case-sensitive.
    std::string ColumnCase(const std::string& Name) const;
    // Appends the key columns of an sp_helpindex INDEX_KEYS text
    // ("ID, NAME(-)") to a key column list; "(-)" marks a descending column.
    void AddHelpIndexKeys(const TDbObj& Owner, TNamedList<TFldData>& Columns, const std::string& Keys) const;
    // The first field of the first row of a one-line query run without
    // parameter parsing; nullopt for no row or NULL.
    std::optional<std::string> ReadFirstValue(const std::string& Sql);
    // A primary key or unique constraint from the current row of Q (NameField
    // names its name column); key columns through sp_helpindex on Help.
    std::unique_ptr<TCtrData> ReadKeyConstraint(const TQVRQuery& Q, TQVRQuery& Help, std::uint8_t Type,
                                                const char* NameField);
    // A permission from the current sysprotects row of Q; nullptr for a
    // denial or an unknown action code.
    std::unique_ptr<TGntData> ReadGrantRow(const TQVRQuery& Q);
    void LogObject(const std::string& Text);
    void ApplyFlags(TDbObj& Obj, const TQVRQuery& Q) const;
    // Appends to Columns the INDEX_KEYS of every sp_helpindex row of
    // TableRef that describes the index or key named IndexName.
    void ReadHelpIndexKeys(TQVRQuery& Q, const std::string& TableRef, const std::string& IndexName,
                           const TDbObj& Owner, TNamedList<TFldData>& Columns);

    TQVRCustomConnection* QVRConnection = nullptr;
    std::unique_ptr<TQVRQuery> Query;
    int RunErrors = 0;         // errors reported since the run began
    bool StoppedEarly = false;  // the steps ended at a stop request
    std::unordered_map<std::int64_t, TDbObj*> IdIndex;
    // Schema + "." + name of the tables of the table types read (upper case).
    std::set<std::string> TableTypeTables;
};

}  // namespace qvr
