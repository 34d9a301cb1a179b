// The structure of one database side and its object container.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/qvrClasses.h"
#include "framework/qvrDBOptions.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TObjs : public TCustomObjs {
public:
    TObjs();
    ~TObjs() override;
    // The objects and the lookups made of them go; so does their memory.
    void Clear() override;
    const char* ClassName() const override { return "TObjs"; }

    // Virtual operations, in slot order after Clear (TCustomObjs).
    virtual void PrepareCompareTexts();
    virtual void GenerateScript();
    virtual void GetScript(TStringList& Lines);
    // The creation script entry by entry (the lines GetScript gives), each
    // handed to Each as it is made instead of being collected; false from
    // Each stops the hand-over and is returned.
    bool StreamScript(const std::function<bool(const std::string& Entry)>& Each);
    // The same script as text: its entries joined by CR LF and ended by one
    // (as a file holds the lines GetScript gives), handed to Put in pieces
    // of about a megabyte as it is made; false from Put stops it.
    bool StreamScriptText(const std::function<bool(std::string_view Text)>& Put);
    // Called while a script is made: objects written so far, and of how many.
    std::function<void(int Done, int Total)> OnScriptProgress;

    TDmnData* FindDomain(std::string_view Key) const;
    TTblData* FindTable(std::string_view Key) const;
    TViwData* FindView(std::string_view Key) const;
    TPrcData* FindProcedure(std::string_view Key) const;
    TTrgData* FindTrigger(std::string_view Key) const;
    TGnrData* FindGenerator(std::string_view Key) const;
    TDbObj* FindException(std::string_view Key) const;
    TIdxData* FindIndex(std::string_view Key) const;
    TCtrData* FindConstraint(std::string_view Key) const;
    TSchData* FindSchema(std::string_view Key) const;
    TFldData* FindField(std::string_view TableKey, std::string_view FieldName) const;
    TFldData* FindParam(std::string_view ProcKey, std::string_view ParamName) const;
    TRolData* FindRole(std::string_view Name) const;
    TRolData* FindLogin(std::string_view Name) const;
    TRolData* FindUser(std::string_view Name) const;

    // Returns the grant when it was listed; nullptr when an existing grant
    // absorbed it (the caller keeps and destroys it).
    TGntData* AddGrant(std::unique_ptr<TGntData>& Grant);
    void RekeyGrants();
    // REVOKE of Revoked's privileges (on its columns, when it names any)
    // from Grantees: what the listed grants hold of them is taken back; a
    // grant left with nothing goes.
    void RevokeGrants(const TGntData& Revoked, const std::vector<std::string>& Grantees);
    // sp_droprolemember / ALTER ROLE ... DROP MEMBER: the membership of
    // Member in Role (the first in list order, names as SameText takes them)
    // goes; false when there was none.
    bool DropRoleMember(std::string_view Role, std::string_view Member);
    // Column permissions as one grant per privilege with its columns sorted
    // (RekeyGrants does it first).
    // True when there were column grants: then every grant was listed again
    // under its key.
    bool NormalizeColumnGrants();
    // RekeyGrants normalizes only the grants listed or merged into since it
    // last ran (and those they merge with) when it can tell the result is
    // the whole list's: set to have it take the whole list every time.
    bool RekeyEveryGrant = false;
    // Before a listed grant's object, grantee, columns or privileges change
    // where it stands (a rename): RekeyGrants lists it again.
    void GrantChangesInPlace(const TGntData& Grant);

    // Removes Obj from its list and destroys it, together with what the
    // server removes with it: for a table or view its indexes, constraints
    // and triggers; for any object the grants on it. Foreign keys of other
    // tables that reference a removed table stay. False when Obj is not listed.
    bool RemoveObject(TDbObj* Obj);

    // Of the objects the name filter keeps aside (FilteredOut): those on the
    // table or view Schema.Name, those referring to the table (foreign
    // keys), the table or view one of them is on (for a foreign key of a
    // table the filter leaves out: the table it refers to; nullptr when O
    // is not kept aside), and removing one by key (false when none has it).
    std::vector<TDbObj*> FilteredOutOn(const std::string& Schema, const std::string& Name) const;
    std::vector<TCtrData*> FilteredOutReferencing(const std::string& Schema, const std::string& Name) const;
    TDbObj* FilteredOutOwner(const TDbObj* O) const;
    bool RemoveFilteredOut(const std::string& Key);
    // Container went (DROP TABLE / DROP VIEW): what it held of the objects
    // kept aside went with it.
    void MarkFilteredOutDropped(const TDbObj& Container);
    // Renames a listed object and keys it again; for a table or view the
    // indexes, constraints, triggers and grants on it follow the new name.
    // False when Obj is not listed or the new key is taken.
    bool RenameObject(TDbObj* Obj, const std::string& NewName);
    // Renames a column of a table; index, constraint and foreign-key column
    // lists that name it follow. False when the column is missing or the new
    // name is taken.
    bool RenameColumn(TTblData* Table, const std::string& OldName, const std::string& NewName);

    void AddDependency(TDbObj* User, TDbObj* Used, const std::string& ColumnName);
    void RemoveFieldDependencies(TDbObj* Field);
    void SetServerKind(TServerKind Kind);
    TObjs* GetMasterObjs();
    TObjs* GetTargetObjs();

    void SetSessionOptions(bool AQuotedIdentifier, bool AAnsiNulls);
    // True when the object can only be created with QUOTED_IDENTIFIER and
    // ANSI_NULLS on (xml type methods in computed columns or checks; a
    // table, a check or a computed column).
    static bool NeedsStrictSettings(const TDbObj& Obj);
    void WriteDescriptions(TDbObj* Obj);
    // The object that sp_addextendedproperty's levels name (types in upper
    // case, names as stored); nullptr when not listed. Known is cleared for
    // a combination of levels that names no kind of object the container
    // holds (the database and filegroup levels included: LevelProperties).
    TDbObj* FindByPropertyLevels(const TDbObj::TDescriptionLevels& Levels, bool& Known) const;
    // The call of Proc for a property of LevelProperties under Key; empty
    // when descriptions are not compared or for SQL Server 2000.
    std::string LevelPropertySQL(const char* Proc, const TLevelKey& Key, const std::string& PropName,
                                 const std::string& Value) const;
    void WriteObjectFiles(TDbObj* Obj);
    // File name (without folder) for one of an object's files; names are
    // encoded so that they cannot leave the folder.
    static std::string ObjectFileName(const std::string& KindWord, const TDbObj* Obj, const std::string& Part);

    // The objects on (or, for foreign keys, referencing) the table
    // Schema.TableName, for the propagation steps that look for everything
    // of one table; an empty schema on either side matches any. Grouped by
    // table when first asked and again after the list changed; entries keep
    // the list's key order.
    // tgKeys: the primary keys and unique constraints of a table.
    enum TTableGroup { tgIndexes, tgTriggers, tgReferencingKeys, tgKeys };
    std::vector<TDbObj*> ObjectsOnTable(TTableGroup Group, std::string_view Schema, std::string_view TableName);
    // The views with a dependency on a table named TableName (any schema),
    // in list order: found through the views' dependencies, noted once per
    // version of the view list (a view's dependencies are made while it is
    // read, a table keeps its name).
    const std::vector<TDbObj*>& ViewsOnTableNamed(const std::string& TableName);
    // The tables that name a history table TableName (any schema), and the
    // tables named TableName that some table names as its history table; in
    // list order, noted once per version of the table list (a table's name
    // and history table are set while it is read).
    const std::vector<TDbObj*>& TablesNamingHistory(std::string_view TableName) const;
    const std::vector<TDbObj*>& HistoryTablesNamed(std::string_view TableName) const;
    // False when no clustered index or key with a file group of its own can
    // be on a table named TableName: known while the creation script is
    // made (nothing changes then), so that the tables, keys and indexes it
    // writes need not look for one (TTblData::DataFileGroup).
    // Known as well while storage facts are noted (NoteStorageFacts).
    bool MayHaveIndexFileGroup(std::string_view TableName) const
    {
        const auto* tables = ScriptFileGroupTables ? ScriptFileGroupTables : NotedFacts();
        return !tables || (!tables->empty() && tables->count(TableName));
    }
    // True while the creation script is made from tables none of which is
    // memory-optimized, partitioned or on a file group of its own (nor has
    // a clustered index or key naming one): an index or key then takes
    // nothing from its table (StorageTableOf). Known as well while storage
    // facts are noted.
    bool ScriptTablesPlain() const { return TablesPlain || (NotedFacts() && NotedTablesPlain); }
    // Notes the facts above once for a stretch of work that changes no
    // table, index or key in place (the steps of a comparison), so that
    // every index and key rendered meanwhile need not look them up; they
    // hold until ForgetStorageFacts, and only while the table, index and
    // constraint lists are unchanged (a list that changes ends them).
    void NoteStorageFacts();
    void ForgetStorageFacts();
    // The first of ObjectsOnTable(Group, Schema, TableName) that Pred takes,
    // without a copy of the group; nullptr when none.
    template <class F>
    TDbObj* FindOnTable(TTableGroup Group, std::string_view Schema, std::string_view TableName, F&& Pred)
    {
        return FirstOnTable(GroupOf(Group, TableName), Group, Schema, Pred);
    }

    // The same among the clustered ones only (indexes or keys): a table has
    // one at most, however many objects of the group it has.
    template <class F>
    TDbObj* FindClusteredOnTable(TTableGroup Group, std::string_view Schema, std::string_view TableName, F&& Pred)
    {
        return FirstOnTable(GroupOf(Group, TableName, gpClustered), Group, Schema, Pred);
    }

    // Of the objects List files under Name (TObjList::Grouped: indexes,
    // constraints and triggers under the table they are on, foreign keys
    // also under the table they refer to, grants under their object and
    // grantee), those Take takes, in list order; checked against a walk of
    // the whole list when CheckGroupedLookups is set.
    template <class T, class F>
    std::vector<T*> TakeFiledUnder(const TObjList& List, std::string_view Name, F&& Take) const
    {
        std::vector<T*> out;
        for (TDbObj* o : List.Grouped(Name))
            if (Take(static_cast<T*>(o)))
                out.push_back(static_cast<T*>(o));
        if (CheckGroupedLookups)
            CheckFiledUnder(List, Name, out, [&](TDbObj* o) { return Take(static_cast<T*>(o)); });
        return out;
    }

    // The indexes on the table Schema.TableName that need a key or an index
    // of it (TIdxData::NeedsKey: full-text, XML and spatial ones), in list
    // order, without a walk of the table's other indexes.
    std::vector<TDbObj*> IndexesNeedingKeyOn(std::string_view Schema, std::string_view TableName);

    // When set, every lookup of the objects on a table (or of the grants
    // on an object) through the lists' filing by name is checked against a
    // walk of the whole list, and a difference throws std::logic_error; set
    // from the environment variable QVR_CHECK_GROUPED_LOOKUPS (not 0).
    bool CheckGroupedLookups;

    // The server's default full-text language as a locale id ("1033"), when
    // read from its catalog; empty when not known (a script).
    std::string FullTextDefaultLanguage;
    bool LastQuotedIdentifier = false;
    bool LastAnsiNulls = false;
    TScriptOptions ScriptOptions;
    std::string ObjectFilesFolder;

private:
    template <class T>
    static void CheckFiledUnder(const TObjList& List, std::string_view Name, const std::vector<T*>& Found,
                                const std::function<bool(TDbObj*)>& Take)
    {
        std::vector<TDbObj*> walked, found(Found.begin(), Found.end());
        for (TDbObj* o : List)
            if (Take(o))
                walked.push_back(o);
        if (walked != found)
            FiledUnderDiffers(Name, found.size(), walked.size());
    }
    [[noreturn]] static void FiledUnderDiffers(std::string_view Name, std::size_t Found, std::size_t Walked);
    void AddScript(const std::string& Entry) { Script.push_back(Entry); }
    void AppendEntry(const std::string& Entry);
    void AppendEntry(std::string&& Entry);
    // Set by StreamScript: where AppendEntry hands the entries.
    const std::function<bool(const std::string&)>* EntrySink = nullptr;
    bool EntrySinkFailed = false;
    // Set by StreamScriptText: where the joined text goes, and the text
    // made since it was last handed on.
    const std::function<bool(std::string_view)>* TextSink = nullptr;
    std::string TextChunk;
    std::size_t TextUsed = 0;
    bool TextStarted = false, TextNeedsBreak = false;
    void AppendText(std::string_view Entry);
    // GenerateScript for StreamScript and StreamScriptText.
    bool StreamGenerated();
    // Counted by WriteDescriptions, which every written object passes.
    int ScriptDone = 0;
    int ScriptTotal = 0;
    void NoteScriptProgress();
    void AddDependencyPair(TDbObj* User, TDbObj* Used);

    // The objects of a group on tables named TableName (any schema), in
    // list order; nullptr for none.
    // Part: all of them, the clustered indexes or keys, or the indexes
    // that need a key.
    enum TGroupPart : std::uint8_t { gpAll, gpClustered, gpNeedingKey };
    const std::vector<TDbObj*>* GroupOf(TTableGroup Group, std::string_view TableName, TGroupPart Part = gpAll);
    template <class F>
    static TDbObj* FirstOnTable(const std::vector<TDbObj*>* On, TTableGroup Group, std::string_view Schema, F& Pred)
    {
        if (On)
            for (TDbObj* o : *On)
                if (InGroupSchema(Group, o, Schema) && Pred(o))
                    return o;
        return nullptr;
    }
    // O (of the group) is on a table of schema Schema (empty matches any).
    static bool InGroupSchema(TTableGroup Group, const TDbObj* O, std::string_view Schema);
    // Of On (a group's objects, may be null) those on a table of schema Schema, in order.
    static std::vector<TDbObj*> OfGroupSchema(const std::vector<TDbObj*>* On, TTableGroup Group,
                                              std::string_view Schema);
    // Table names as SameText takes them, looked up without a copy.
    using TFoldedHash = TSameTextHash;
    using TFoldedEqual = TSameTextEqual;
    // Set by GenerateScript for its run: see MayHaveIndexFileGroup.
    const std::unordered_set<std::string, TFoldedHash, TFoldedEqual>* ScriptFileGroupTables = nullptr;
    bool TablesPlain = false;
    // NoteStorageFacts: the same facts and the list versions they hold for.
    struct TStorageFacts {
        std::unordered_set<std::string, TFoldedHash, TFoldedEqual> FileGroupTables;
        unsigned TblVersion = 0, IdxVersion = 0, CtrVersion = 0;
    };
    std::unique_ptr<TStorageFacts> StorageFacts;
    bool NotedTablesPlain = false;
    const std::unordered_set<std::string, TFoldedHash, TFoldedEqual>* NotedFacts() const;
    struct TTableGroupCache {
        unsigned Version = ~0u;
        std::unordered_map<std::string, std::vector<TDbObj*>, TFoldedHash, TFoldedEqual> Map;
        // Of Map's objects the clustered indexes and keys (set when they are
        // made, never changed in place), in list order.
        std::unordered_map<std::string, std::vector<TDbObj*>, TFoldedHash, TFoldedEqual> Clustered;
        // Of the indexes those that need a key (made so, never changed in place).
        std::unordered_map<std::string, std::vector<TDbObj*>, TFoldedHash, TFoldedEqual> NeedingKey;
    };
    TTableGroupCache GroupCache[4];
    // Grants by what AddGrant merges on (TGrantMatch), each with its list
    // key; valid while GntList's version is the one noted.
    // ByTarget: the same grants by what a REVOKE names, upper-cased: class,
    // object and grantee, or (for CONNECT) class and principal.
    struct TGrantCache {
        unsigned Version = ~0u;
        std::unordered_map<std::string, std::vector<std::pair<std::string, TGntData*>>> Map;
        std::unordered_map<std::string, std::vector<std::pair<std::string, TGntData*>>> ByTarget;
    };
    TGrantCache GrantCache;
    struct TViewsByTable {
        unsigned Version = ~0u;
        std::unordered_map<std::string, std::vector<TDbObj*>> Map;
    };
    TViewsByTable ViewsByTable;
    struct THistoryTables {
        unsigned Version = ~0u;
        std::unordered_map<std::string, std::vector<TDbObj*>, TFoldedHash, TFoldedEqual> Naming, Named;
    };
    mutable THistoryTables HistoryTables;
    const THistoryTables& NoteHistoryTables() const;
    // Brings GrantCache up to GntList (sorted); Cache/Uncache keep it there
    // for one grant listed under Key or taken out (Target: its ByTarget key
    // when it was cached).
    void RefreshGrantCache();
    void CacheGrant(TGntData* G, const std::string& Key);
    void UncacheGrant(TGntData* G, const std::string& Target);
    // What RekeyGrants needs to redo only what changed since it last ran,
    // valid while GntList's version is the one noted (AddGrant and
    // RevokeGrants keep it there) and no two grants share a key.
    // Changed: the keys of the grants listed or merged into since (a merge
    // leaves the grant under its old key); Normalized: the merge key of each
    // normalized column grant -> its list key.
    struct TGrantRekey {
        bool Valid = false;
        unsigned Version = ~0u;
        std::vector<std::string> Changed;
        std::unordered_map<std::string, std::string> Normalized;
    };
    TGrantRekey GrantRekey;
    bool GrantRekeyTracked() const { return GrantRekey.Valid && GrantRekey.Version == GntList.GetVersion(); }
    // After a change of the grants by AddGrant or RevokeGrants that began
    // with Tracked: Key (when not null) changed, the list's version is noted.
    void NoteGrantChange(bool Tracked, const std::string* Key);
    // RekeyGrants for the changed grants only; false (nothing done) when the
    // result could differ from the whole list's.
    bool RekeyChangedGrants();
    // After RekeyGrants took the whole list.
    void NoteGrantsRekeyed();
};

// A container, an object's container or a structure's container as the
// model's class: every container is a TObjs (TCustomObjs cannot be made on
// its own). nullptr for none.
inline TObjs* ObjsOf(TCustomObjs* Objs) { return static_cast<TObjs*>(Objs); }
inline const TObjs* ObjsOf(const TCustomObjs* Objs) { return static_cast<const TObjs*>(Objs); }
inline TObjs* ObjsOf(const TDbObj& Obj) { return ObjsOf(Obj.Objs); }
inline TObjs* ObjsOf(const TDbObj* Obj) { return Obj ? ObjsOf(Obj->Objs) : nullptr; }
inline TObjs* ObjsOf(const TCustomDBStructure* Structure) { return Structure ? ObjsOf(Structure->GetObjs()) : nullptr; }

class TDBStructure : public TCustomDBStructure {
public:
    explicit TDBStructure(TComponent* AOwner = nullptr);
    ~TDBStructure() override;
    const char* ClassName() const override { return "TDBStructure"; }

    TObjs* GetObjs() const { return ObjsOf(Objs.get()); }

    TIBServerOptions& IBServerOptions() { return GetObjs()->IBServerOptions; }
    TASAServerOptions& ASAServerOptions() { return GetObjs()->ASAServerOptions; }
    TASEServerOptions& ASEServerOptions() { return GetObjs()->ASEServerOptions; }
    TMySQLServerOptions& MySQLServerOptions() { return GetObjs()->MySQLServerOptions; }
    TMSSQLServerOptions& MSSQLServerOptions() { return GetObjs()->MSSQLServerOptions; }
    TOracleServerOptions& OracleServerOptions() { return GetObjs()->OracleServerOptions; }
    TPGSQLServerOptions& PGSQLServerOptions() { return GetObjs()->PGSQLServerOptions; }
    TDB2ServerOptions& DB2ServerOptions() { return GetObjs()->DB2ServerOptions; }
    void SetIBServerOptions(const TIBServerOptions& V) { GetObjs()->IBServerOptions.Assign(V); }
    void SetASAServerOptions(const TASAServerOptions& V) { GetObjs()->ASAServerOptions.Assign(V); }
    void SetASEServerOptions(const TASEServerOptions& V) { GetObjs()->ASEServerOptions.Assign(V); }
    void SetMySQLServerOptions(const TMySQLServerOptions& V) { GetObjs()->MySQLServerOptions.Assign(V); }
    void SetMSSQLServerOptions(const TMSSQLServerOptions& V) { GetObjs()->MSSQLServerOptions.Assign(V); }
    void SetOracleServerOptions(const TOracleServerOptions& V) { GetObjs()->OracleServerOptions.Assign(V); }
    void SetPGSQLServerOptions(const TPGSQLServerOptions& V) { GetObjs()->PGSQLServerOptions.Assign(V); }
    void SetDB2ServerOptions(const TDB2ServerOptions& V) { GetObjs()->DB2ServerOptions.Assign(V); }
};

}  // namespace qvr
