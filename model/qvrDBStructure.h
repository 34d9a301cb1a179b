// The structure of one database side and its object container.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/qvrClasses.h"
#include "framework/qvrDBOptions.h"

namespace qvr {

// A list of objects keyed by their key, sorted by key, owning the objects.
// A second entry under a key already present is refused. Entries are kept in
// insertion order until the sorted order is needed, and a hash index answers
// lookups, so that filling a large list is not quadratic.
class TObjList {
public:
    struct Entry {
        std::string Key;
        std::unique_ptr<TDbObj> Obj;
    };

    int Count() const { return static_cast<int>(Items.size()); }
    bool Empty() const { return Items.empty(); }
    TDbObj* Objects(int Index) const;           // in key order
    const std::string& Keys(int Index) const;   // in key order
    TDbObj* operator[](int Index) const { return Objects(Index); }

    // Adds Obj under Key; when Key is taken, Obj is handed back untouched.
    std::unique_ptr<TDbObj> Add(const std::string& Key, std::unique_ptr<TDbObj> Obj);
    TDbObj* Find(std::string_view Key) const;
    int IndexOf(std::string_view Key) const;    // position in key order, -1 when absent
    int IndexOfObject(const TDbObj* Obj) const;
    std::unique_ptr<TDbObj> Extract(int Index); // removes without destroying
    void Delete(int Index);
    void Clear();

    bool GetCaseSensitive() const { return CaseSensitive; }
    void SetCaseSensitive(bool Value);
    bool GetSorted() const { return Sorted; }
    // While unsorted, entries stay in insertion order and duplicates are
    // allowed; sorting again keeps every entry.
    void SetSorted(bool Value);
    void SetKey(int Index, const std::string& Key);
    // Changes whenever an entry is added, removed or rekeyed.
    unsigned GetVersion() const { return Version; }

    // Iteration in key order.
    class iterator {
    public:
        iterator(const TObjList* L, int I) : List(L), Index(I) {}
        TDbObj* operator*() const { return List->Objects(Index); }
        iterator& operator++() { ++Index; return *this; }
        bool operator!=(const iterator& o) const { return Index != o.Index; }
    private:
        const TObjList* List;
        int Index;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, Count()); }

private:
    // Hash and equality of keys under the list's case rule, so that a
    // lookup needs no upper-cased copy of its key.
    struct TKeyHash {
        using is_transparent = void;
        bool CaseSensitive = true;
        std::size_t operator()(std::string_view Key) const;
    };
    struct TKeyEqual {
        using is_transparent = void;
        bool CaseSensitive = true;
        bool operator()(std::string_view A, std::string_view B) const;
    };
    using TIndex = std::unordered_map<std::string, TDbObj*, TKeyHash, TKeyEqual>;
    void EnsureOrder() const;
    void RebuildIndex();

    mutable std::vector<Entry> Items;
    mutable bool Dirty = false;   // appended since the last sort
    TIndex Index{0, TKeyHash{true}, TKeyEqual{true}};
    bool CaseSensitive = true;
    bool Sorted = true;
    unsigned Version = 0;
};

class TCustomObjs : public TObject {
public:
    TCustomObjs();
    ~TCustomObjs() override;
    const char* ClassName() const override { return "TCustomObjs"; }

    TCustomDBStructure* Structure = nullptr;
    TObjs* Pair = nullptr;
    std::string Terminator = ";";
    TCmpObjSetType CompareObjects = coAllObjects;
    TConnectionOptions ConnectionOptions;
    TIBServerOptions IBServerOptions;
    TMSSQLServerOptions MSSQLServerOptions;
    TMySQLServerOptions MySQLServerOptions;
    TASAServerOptions ASAServerOptions;
    TASEServerOptions ASEServerOptions;
    TOracleServerOptions OracleServerOptions;
    TPGSQLServerOptions PGSQLServerOptions;
    TDB2ServerOptions DB2ServerOptions;
    TServerKind ServerKind = skNone;
    std::uint8_t Role = 0;  // 0 none, 1 master, 2 target
    TCustomSQLExec* SQLExec = nullptr;
    TLogNextLineEvent OnLog;
    std::function<void(TObjs* Sender, TDbObj* Obj, bool& Accept)> OnAcceptObject;
    bool UsePairServerKind = false;

    TObjList SchList, DmnList, FncList, TrgList, PrcList, TblList, ExcList, GnrList, IdxList, ViwList,
        RolList, GntList, CtrList, Free1List, Free2List, Free3List, Free4List, Free5List, Free6List,
        RulList, DefList, PkgList, PblList, OprList, OpcList, CnvList, EvtList, CltList;

    TStringList Script;
    // Extended properties of what the container holds no object for: the
    // database itself (key ("", "")) and its filegroups (key ("FILEGROUP",
    // name as stored)); per key, property name -> value. The database's
    // description is its "MS_Description".
    using TLevelKey = std::pair<std::string, std::string>;
    std::map<TLevelKey, std::map<std::string, std::string>> LevelProperties;
    // Set while the container destroys its objects, so that they skip
    // unlinking from each other one by one.
    bool Clearing = false;
};

class TObjs : public TCustomObjs {
public:
    TObjs();
    ~TObjs() override;
    const char* ClassName() const override { return "TObjs"; }

    // Virtual operations, in slot order.
    virtual void Clear();
    virtual void PrepareCompareTexts();
    virtual void GenerateScript();
    virtual void GetScript(TStringList& Lines);

    // Takes ownership. Returns the object when it was listed; nullptr when it
    // was rejected (then destroyed when FreeIfRejected, else handed back
    // through Rejected).
    TDbObj* AddObject(std::unique_ptr<TDbObj> Obj, bool FreeIfRejected = true,
                      std::unique_ptr<TDbObj>* Rejected = nullptr);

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

    // The list an object of this class belongs to (nullptr for a class the
    // container does not list), by its class description.
    TObjList* ListOf(const TDbObj* Obj);
    TObjList* ListOf(TObjListKind Kind);
    // The listed object under Obj's key in Obj's list (Obj itself when listed).
    TDbObj* FindListed(const TDbObj* Obj);
    // Removes Obj from its list and destroys it, together with what the
    // server removes with it: for a table or view its indexes, constraints
    // and triggers; for any object the grants on it. Foreign keys of other
    // tables that reference a removed table stay. False when Obj is not listed.
    bool RemoveObject(TDbObj* Obj);
    // Renames a listed object and keys it again; for a table or view the
    // indexes, constraints, triggers and grants on it follow the new name.
    // False when Obj is not listed or the new key is taken.
    bool RenameObject(TDbObj* Obj, const std::string& NewName);
    // Renames a column of a table; index, constraint and foreign-key column
    // lists that name it follow. False when the column is missing or the new
    // name is taken.
    bool RenameColumn(TTblData* Table, const std::string& OldName, const std::string& NewName);

    void AddDependency(TDbObj* User, TDbObj* Used, int Line, int Column, const std::string& ColumnName);
    void RemoveFieldDependencies(TDbObj* Field);
    void SetServerKind(TServerKind Kind);
    TObjs* GetMasterObjs();
    TObjs* GetTargetObjs();
    void Log(const std::string& Text);
    void ReportError(const std::string& Text);
    std::string GetServerVersionText() const;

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

    // Objects grouped by the table they belong to, for the propagation steps
    // that look for everything on (or referencing) one table. Built when
    // first asked and again after the list changed; entries keep the list's
    // key order.
    enum TTableGroup { tgIndexes, tgTriggers, tgReferencingKeys };
    const std::vector<TDbObj*>& ObjectsOnTable(TTableGroup Group, std::string_view TableName);

    bool LastQuotedIdentifier = false;
    bool LastAnsiNulls = false;
    TScriptOptions ScriptOptions;
    std::string ObjectFilesFolder;

private:
    void AddScript(const std::string& Entry) { Script.push_back(Entry); }
    void AppendEntry(const std::string& Entry);
    void AddDependencyPair(TDbObj* User, TDbObj* Used, int Line, int Column);

    struct TTableGroupCache {
        unsigned Version = ~0u;
        std::unordered_map<std::string, std::vector<TDbObj*>> Map;
    };
    TTableGroupCache GroupCache[3];
};

class TDBStructure : public TCustomDBStructure {
public:
    explicit TDBStructure(TComponent* AOwner = nullptr);
    ~TDBStructure() override;
    const char* ClassName() const override { return "TDBStructure"; }

    TIBServerOptions& IBServerOptions() { return Objs->IBServerOptions; }
    TASAServerOptions& ASAServerOptions() { return Objs->ASAServerOptions; }
    TASEServerOptions& ASEServerOptions() { return Objs->ASEServerOptions; }
    TMySQLServerOptions& MySQLServerOptions() { return Objs->MySQLServerOptions; }
    TMSSQLServerOptions& MSSQLServerOptions() { return Objs->MSSQLServerOptions; }
    TOracleServerOptions& OracleServerOptions() { return Objs->OracleServerOptions; }
    TPGSQLServerOptions& PGSQLServerOptions() { return Objs->PGSQLServerOptions; }
    TDB2ServerOptions& DB2ServerOptions() { return Objs->DB2ServerOptions; }
    void SetIBServerOptions(const TIBServerOptions& V) { Objs->IBServerOptions.Assign(V); }
    void SetASAServerOptions(const TASAServerOptions& V) { Objs->ASAServerOptions.Assign(V); }
    void SetASEServerOptions(const TASEServerOptions& V) { Objs->ASEServerOptions.Assign(V); }
    void SetMySQLServerOptions(const TMySQLServerOptions& V) { Objs->MySQLServerOptions.Assign(V); }
    void SetMSSQLServerOptions(const TMSSQLServerOptions& V) { Objs->MSSQLServerOptions.Assign(V); }
    void SetOracleServerOptions(const TOracleServerOptions& V) { Objs->OracleServerOptions.Assign(V); }
    void SetPGSQLServerOptions(const TPGSQLServerOptions& V) { Objs->PGSQLServerOptions.Assign(V); }
    void SetDB2ServerOptions(const TDB2ServerOptions& V) { Objs->DB2ServerOptions.Assign(V); }
};

}  // namespace qvr
