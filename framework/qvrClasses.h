// Component bases, events, the statement list, the database object base
// with its dependency edges and class descriptions, and the object container
// base. Nothing here knows a class of the schema model built on it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/qvrArena.h"
#include "framework/qvrComponent.h"
#include "framework/qvrDBOptions.h"
#include "framework/qvrMsgMngr.h"
#include "framework/qvrText.h"
#include "framework/qvrTypes.h"

namespace qvr {

class TDbObj;
class TDependObj;
class TStatement;
class TCustomSQLExec;
class TCustomExtract;
class TCustomDBStructure;
class TCustomObjs;
class TConnectionOptions;
class TIBCompareOptions;
class TMSSQLCompareOptions;
class TMySQLCompareOptions;
class TASACompareOptions;
class TASECompareOptions;
class TOracleCompareOptions;
class TPgSQLCompareOptions;
class TDB2CompareOptions;

// ---------------------------------------------------------------------------
// Events. "Assigned" means a non-empty std::function.

// A query parameter as handed to TGetParamValueEvent.
struct TQVRParamValue {
    std::string Name;
    int DataType = 0;
    std::string Value;
    bool IsNull = true;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TProgressUpdateEvent = std::function<void(TObject* Sender, int Value, int MaxValue)>;
using TLogNextLineEvent = std::function<void(TObject* Sender, const std::string& LogText)>;
using TErrorMessageEvent = std::function<void(TObject* Sender, const std::string& ErrText)>;
using TLoadScriptEvent =
    std::function<void(TObject* Sender, const std::string& FileName, TStringList& aScript, bool& Loaded)>;
using TStatementExecuteEvent = std::function<void(TObject* Sender, int index)>;
using TStatementCreateEvent = std::function<void(TObject* Sender, TStatement*& Statement)>;
using TStatementAddEvent = std::function<void(TStatement* st, bool& Accept)>;
using TGetParamValueEvent = std::function<void(TObject* Sender, TQVRParamValue& Param)>;
using TAcceptObjEvent =
    std::function<void(TObject* Sender, const std::string& aObjName, TDbObject aObjType, bool& Accept)>;
using TAccept_ObjEvent = std::function<void(TObject* Sender, TDbObj* aObj, bool& Accept)>;
using TExtractStageEvent =
    std::function<void(TObject* Sender, int Stage, const std::string& Text, int Position, int Total)>;

// ---------------------------------------------------------------------------
// Shared text helpers.

// A string literal: for MS SQL single quotes with inner quotes doubled.
std::string SQLString(std::string_view Text, TServerKind ServerKind = skMSSQL);
// "\r\nGO\r\n" for MS SQL, "\r\ngo\r\n" for ASA/ASE, ";\r\n" for the others.
std::string StatementTerminator(TServerKind ServerKind);
// Ident (a name as stored) as the master of Objs spells it, when its names
// keep their case; else Ident itself.
const std::string& SpelledName(const TCustomObjs* Objs, const std::string& Ident);
// True when every name is spelled and quoted alike by the objects of A as by
// those of B (TDbObj::AppendQuoted): one container, or the two sides of a
// comparison, which spell through the same master and target.
bool SpellAlike(const TCustomObjs* A, const TCustomObjs* B);

// One part of an object key: the name itself, or bracketed (with every "]"
// doubled) when it holds a character that joins or ends parts ('.', ';',
// '[', ']'), so that a dot inside a name never joins or splits parts:
// "A.B" + "C" and "A" + "B.C" are different keys.
std::string KeyPart(std::string_view Part);
// The key of Prefix.Name with both parts encoded by KeyPart, or of Name
// alone when Prefix is empty.
std::string QualifyName(std::string_view Prefix, std::string_view Name);
// Key + "." + KeyPart(Part), or KeyPart(Part) when Key is empty: one more
// level under a key that is already encoded (an index under its table).
std::string SubKey(std::string_view Key, std::string_view Part);
// True when the upper-case form of Ident is one of the T-SQL reserved words.
bool IsMSSQLReservedWord(std::string_view Ident);
// The identifier as written in T-SQL: bracketed when irregular or reserved,
// with every "]" inside doubled. A name read from a template placeholder
// ("<name, type, value>") is bracketed too: the script stays valid T-SQL and
// substituting the template still gives the name.
std::string MSSQLQuoteName(std::string_view Ident);
void AppendQuotedName(std::string& Out, std::string_view Ident);
// The identifier in brackets unconditionally (QUOTENAME), "]" doubled.
std::string BracketName(std::string_view Ident);
void AppendBracketName(std::string& Out, std::string_view Ident);
// A regular identifier: may be written without brackets.
bool IsRegularIdentifier(std::string_view Ident);
// "<" text ">" with no bracket, quote, semicolon, "<", ">", comment mark or
// control character in the text.
bool IsTemplatePlaceholder(std::string_view Ident);
// A placeholder that stands for something other than a name (a data type,
// NULL or NOT NULL, a number): as it is when IsTemplatePlaceholder, else
// bracketed (then it can only be read as a name).
void AppendPlaceholder(std::string& Out, std::string_view Text);
// Text of placeholders and the words and numbers between them ("(<size,
// int, 10>)"): as it is when it holds no bracket, quote, semicolon, comment
// mark or control character, else bracketed.
void AppendTemplateText(std::string& Out, std::string_view Text);
// Letters, digits and underscores only (the form of every collation name).
bool IsCollationName(std::string_view Name);
// A collation name as written after COLLATE: as it is when it has the form of
// one, else bracketed (the readers refuse such names; this keeps a name that
// reached the model some other way from becoming SQL).
std::string CollationText(std::string_view Name);
// Why a name cannot be an identifier (empty, a control character, longer than
// 128 characters), or empty when it can.
constexpr std::size_t kMaxIdentifierLength = 128;
std::string IdentifierProblem(std::string_view Ident);

// ---------------------------------------------------------------------------
// An owned list of named entries in insertion order (column lists, parameter
// lists, dependency edges). Name is the key; a short list is walked, a long
// one looked up through a name index. An empty list is one null pointer.

// Position lookup by name for a TNamedList of many entries: an
// open-addressed table of (upper half of the name's hash, position + 1)
// slots over the list's first Indexed entries, each name under the case rule
// it was built for, the first of equal names only.
struct TNameIndex {
    explicit TNameIndex(bool ACaseSensitive) : CaseSensitive(ACaseSensitive) {}
    static std::uint64_t HashOf(std::string_view Name, bool CaseSensitive);
    bool CaseSensitive;
    std::size_t Indexed = 0;
    std::vector<std::uint64_t> Slots;
};

template <class T>
class TNamedList {
public:
    struct Item {
        TSharedName Name;  // most names repeat (the columns' own, key columns)
        std::unique_ptr<T> Obj;
    };

    int Count() const { return static_cast<int>(View().size()); }
    bool Empty() const { return !Store || Store->Items.empty(); }
    T* operator[](int Index) const { return View().at(static_cast<std::size_t>(Index)).Obj.get(); }
    T* Objects(int Index) const { return (*this)[Index]; }
    const std::string& Names(int Index) const { return View().at(static_cast<std::size_t>(Index)).Name; }
    void SetName(int Index, const std::string& Value)
    {
        if (Names(Index) != Value)
            Own().at(static_cast<std::size_t>(Index)).Name = Value;
    }

    // Obj is taken by reference so that Add(p->Name, std::move(p)) reads
    // the name before the pointer is moved from.
    template <class U>
    T* Add(std::string_view Name, std::unique_ptr<U>&& Obj)
    {
        T* raw = Obj.get();
        Append().push_back(Item{TSharedName(Name), std::unique_ptr<T>(std::move(Obj))});
        return raw;
    }
    // Room for Count entries in all.
    void Reserve(std::size_t Count) { Append().reserve(Count); }
    // An entry with a name only.
    T* Add(std::string_view Name, std::nullptr_t)
    {
        Append().push_back(Item{TSharedName(Name), nullptr});
        return nullptr;
    }
    template <class U>
    T* Insert(int Index, std::string_view Name, std::unique_ptr<U>&& Obj)
    {
        T* raw = Obj.get();
        std::vector<Item>& items = Own();
        items.insert(items.begin() + Index, Item{TSharedName(Name), std::unique_ptr<T>(std::move(Obj))});
        return raw;
    }
    int IndexOf(std::string_view Name, bool CaseSensitive = false) const
    {
        const std::vector<Item>& items = View();
        if (items.size() >= kIndexFrom)
            return IndexedPosition(Name, CaseSensitive);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (CaseSensitive ? items[i].Name == Name : SameText(items[i].Name, Name))
                return static_cast<int>(i);
        return -1;
    }
    T* Find(std::string_view Name, bool CaseSensitive = false) const
    {
        int i = IndexOf(Name, CaseSensitive);
        return i < 0 ? nullptr : View()[static_cast<std::size_t>(i)].Obj.get();
    }
    int IndexOfObject(const T* Obj) const
    {
        const std::vector<Item>& items = View();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].Obj.get() == Obj)
                return static_cast<int>(i);
        return -1;
    }
    void Delete(int Index)
    {
        std::vector<Item>& items = Own();
        items.erase(items.begin() + Index);
    }
    std::unique_ptr<T> Extract(int Index)
    {
        std::vector<Item>& items = Own();
        auto p = std::move(items.at(static_cast<std::size_t>(Index)).Obj);
        items.erase(items.begin() + Index);
        return p;
    }
    void Move(int From, int To)
    {
        std::vector<Item>& items = Own();
        Item it = std::move(items.at(static_cast<std::size_t>(From)));
        items.erase(items.begin() + From);
        items.insert(items.begin() + To, std::move(it));
    }
    void Clear() { Store.reset(); }

    // Entries are renamed through SetName and moved through Insert, Delete,
    // Extract and Move, never through an iterator (the name index stays).
    auto begin() { return Store ? Store->Items.begin() : typename std::vector<Item>::iterator(); }
    auto end() { return Store ? Store->Items.end() : typename std::vector<Item>::iterator(); }
    auto begin() const { return View().begin(); }
    auto end() const { return View().end(); }

private:
    // Lists this long find names through a TNameIndex.
    static constexpr std::size_t kIndexFrom = 32;
    // Most lists (an object's dependency edges above all) stay empty: the
    // entries live in a store of their own, made with the first entry.
    struct TStore {
        std::vector<Item> Items;
        std::unique_ptr<TNameIndex> Index;
    };
    const std::vector<Item>& View() const
    {
        static const std::vector<Item> empty;
        return Store ? Store->Items : empty;
    }
    // For a change other than an append: the name index goes.
    std::vector<Item>& Own()
    {
        if (!Store)
            Store = std::make_unique<TStore>();
        Store->Index.reset();
        return Store->Items;
    }
    // Appends keep the name index (it takes the new entries on its next use).
    std::vector<Item>& Append()
    {
        if (!Store)
            Store = std::make_unique<TStore>();
        return Store->Items;
    }
    int IndexedPosition(std::string_view Name, bool CaseSensitive) const
    {
        const std::vector<Item>& items = Store->Items;
        std::unique_ptr<TNameIndex>& ix = Store->Index;
        if (!ix || ix->CaseSensitive != CaseSensitive)
            ix = std::make_unique<TNameIndex>(CaseSensitive);
        auto same = [CaseSensitive](std::string_view A, std::string_view B) {
            return CaseSensitive ? A == B : SameText(A, B);
        };
        auto place = [&](std::size_t Pos, std::uint64_t H) {
            const std::size_t mask = ix->Slots.size() - 1;
            for (std::size_t k = static_cast<std::size_t>(H) & mask;; k = (k + 1) & mask) {
                const std::uint64_t s = ix->Slots[k];
                if (s == 0) {
                    ix->Slots[k] = (H & 0xFFFFFFFF00000000ull) | (Pos + 1);
                    return;
                }
                if ((s >> 32) == (H >> 32) && same(items[(s & 0xFFFFFFFFu) - 1].Name, items[Pos].Name))
                    return;  // the first of equal names stays
            }
        };
        if (ix->Slots.size() < items.size() * 2) {
            std::size_t size = 64;
            while (size < items.size() * 2)
                size *= 2;
            ix->Slots.assign(size, 0);
            for (std::size_t i = 0; i < ix->Indexed; ++i)
                place(i, TNameIndex::HashOf(items[i].Name, CaseSensitive));
        }
        for (; ix->Indexed < items.size(); ++ix->Indexed)
            place(ix->Indexed, TNameIndex::HashOf(items[ix->Indexed].Name, CaseSensitive));
        const std::uint64_t h = TNameIndex::HashOf(Name, CaseSensitive);
        const std::size_t mask = ix->Slots.size() - 1;
        for (std::size_t k = static_cast<std::size_t>(h) & mask;; k = (k + 1) & mask) {
            const std::uint64_t s = ix->Slots[k];
            if (s == 0)
                return -1;
            if ((s >> 32) == (h >> 32) && same(items[(s & 0xFFFFFFFFu) - 1].Name, Name))
                return static_cast<int>((s & 0xFFFFFFFFu) - 1);
        }
    }
    std::unique_ptr<TStore> Store;
};

// ---------------------------------------------------------------------------
// One statement of an update script.

class TStatement : public TObject {
public:
    explicit TStatement(TCustomSQLExec* AExecutor = nullptr) : Executor(AExecutor) {}
    const char* ClassName() const override { return "TStatement"; }

    std::string Text() const { return JoinLines(Lines); }

    TCustomSQLExec* Executor = nullptr;
    TStringList Lines;
    TStatementKind Kind = stkDDL;
    int ScriptLine = 0;
    int LineCount = 0;
    bool Skip = false;
    // The reader met an error inside this statement (its text may be cut
    // short): it is never sent to a server.
    bool Incomplete = false;
    TDbObject ObjType = dboUnknown;
    TStatementOperation Operation = sopNone;
    std::string ObjName;
    std::string ParentName;
    std::string Description;
    std::string ErrorText;
    std::string Terminator;
    // Statements of one table rebuild share a group number (0: none); when
    // the row copy of a rebuild fails, the rest of its group is not run.
    int Group = 0;
    bool GroupGuard = false;             // the row copy that guards its group
    // A change the comparer may not make, written as a comment in its place;
    // it is a difference all the same.
    bool Refused = false;
    // The schema object the statement belongs to (nil for comments and
    // statements read from a script); the comparer's difference records
    // are built from it.
    const TDbObj* Object = nullptr;
};

// ---------------------------------------------------------------------------
// Executor base: owner of the statement list.

class TCustomSQLExec : public TComponent {
public:
    explicit TCustomSQLExec(TComponent* AOwner = nullptr);
    ~TCustomSQLExec() override;
    const char* ClassName() const override { return "TCustomSQLExec"; }

    // Slot order of the virtual operations.
    virtual void DoLogNextLine(const std::string& LogText);
    virtual void DoProgressUpdate(int Value, int MaxValue);
    virtual void DoErrorMessage(const std::string& ErrText);
    virtual bool GetShowFullLog() const;
    virtual void DoStatementAdd(TStatement* Statement, bool& Accept);
    virtual void DoBeforeStatementExecute(int Index);
    virtual void DoAfterStatementExecute(int Index);
    virtual TStatement* CreateStatement();
    virtual void SetCurrentSchema(const std::string& Text);
    virtual void Connect();
    virtual void Disconnect();
    virtual void Hook12();
    virtual bool ExecuteStatement(TStatement* Statement);
    virtual void LoadScriptFromFile(const std::string& FileName);
    virtual void LoadScriptFromStream(std::istream* Stream);
    virtual void LoadScriptFromStrings(const TStringList& Script);
    virtual TStatement* AddStatement(const std::string& Text, TStatementKind Kind, const std::string& ObjName,
                                     TDbObject ObjType, TStatementOperation Operation,
                                     const std::string& ParentName, const std::string& Terminator);
    virtual TStatement* AddComment(const std::string& Text);
    virtual void AddReconnect();
    virtual void Hook20();
    virtual void Clear();
    virtual void DeleteStatement(int Index);
    virtual void AddCommit();
    virtual TStatement* AddDescription(TDbObj* Obj);
    virtual void GetScript(TStringList& Lines, bool MarkLines);
    virtual bool Execute();

    // nullptr when Index is out of range.
    TStatement* GetStatement(int Index) const;
    int StatementCount() const { return static_cast<int>(Statements.size()); }
    std::string GetStatementCaption(const TStatement* Statement) const;

    // Shorthand for AddStatement with the default terminator.
    TStatement* AddStatement(const std::string& Text, TStatementKind Kind, const std::string& ObjName,
                             TDbObject ObjType, TStatementOperation Operation,
                             const std::string& ParentName = std::string())
    {
        return AddStatement(Text, Kind, ObjName, ObjType, Operation, ParentName, std::string());
    }

    std::string CurrentSchema;
    std::string ScriptFileName;
    std::vector<std::unique_ptr<TStatement>> Statements;
    bool BreakOnError = false;
    TLogNextLineEvent OnLogNextLine;
    TProgressUpdateEvent OnProgressUpdate;
    TErrorMessageEvent OnErrorMessage;
    TStatementExecuteEvent OnBeforeStatementExecute;
    TStatementExecuteEvent OnAfterStatementExecute;
    TStatementCreateEvent OnStatementCreate;
    TStatementAddEvent OnStatementAdd;
    int ErrorCount = 0;
    TServerKind ServerKind = skNone;
    bool ShowFullLog = false;
    TMsgManager Messages;
    TLoadScriptEvent OnLoadScript;
    // Set when the statement list was left unfinished by a failed comparison;
    // such a list must not be run.
    bool Incomplete = false;
    // Group number for the next rebuild (see TStatement::Group).
    int NextGroup = 1;
};

// ---------------------------------------------------------------------------
// Extractor base.

class TCustomExtract : public TComponent {
public:
    explicit TCustomExtract(TComponent* AOwner = nullptr);
    ~TCustomExtract() override;
    const char* ClassName() const override { return "TCustomExtract"; }

    virtual void SetOnProgressUpdate(TProgressUpdateEvent Handler);
    virtual void SetOnErrorMessage(TErrorMessageEvent Handler);
    virtual void SetOnLogNextLine(TLogNextLineEvent Handler);
    virtual void SetDBStructure(TCustomDBStructure* Structure);
    virtual TCmpObjSetType GetExtractObjects() const;
    virtual void DoProgressUpdate(int Value, int MaxValue);
    virtual void DoExtractStage(int Stage, const std::string& Text, int Position, int Total);
    virtual TMsgManager* GetMessages();
    virtual void DoDebugMessage(const std::string& Text);
    virtual void DoLogNextLine(const std::string& LogText);
    virtual void LogServerVersion();
    virtual void DoErrorMessage(const std::string& ErrText);
    virtual bool ExtractDatabase();

    static bool MatchesMask(std::string_view Name, std::string_view Mask);
    bool IsIncluded(std::string_view Name) const;
    bool IsExcluded(std::string_view Name) const;
    bool AcceptObjectName(const std::string& Name, TDbObject ObjType);
    // No mask, no name prefix and no handler of the program's: the filter
    // lets every name in.
    bool LetsEverythingIn() const;
    // AcceptObjectName for Name, or else for the object Obj lives on.
    bool AcceptNameOrOwner(const std::string& Name, const TDbObj& Obj, TDbObject ObjType);
    // An index or constraint the filter leaves out (AcceptNameOrOwner said
    // no) on a table or view it lets in, or referring to a table it lets in:
    // kept aside (TCustomObjs::FilteredOut), not dropped from sight.
    bool KeepsAside(const TDbObj& Obj);
    // Key, when given, is Obj->GetKey() (see TCustomObjs::AddObject).
    void AddExtractedObject(std::unique_ptr<TDbObj> Obj, std::string* Key = nullptr);
    void AcceptObject(TObject* Sender, TDbObj* Obj, bool& Accept);

    TCustomDBStructure* GetDBStructure() const { return DBStructure; }

    TProgressUpdateEvent OnProgressUpdate;
    TExtractStageEvent OnExtractStage;
    TLogNextLineEvent OnLogNextLine;
    TErrorMessageEvent OnErrorMessage;
    TLogNextLineEvent OnDebugMessage;
    int StepCount = 0;
    int StepIndex = 0;
    bool ShowFullLog = true;
    TServerKind ServerKind = skNone;
    TCmpObjSetType ExtractObjects = coAllObjects;
    TMsgManager Messages;
    TStringList IncludeObjsNames;
    TStringList ExcludeObjsNames;
    TAcceptObjEvent OnAcceptObj;
    TAccept_ObjEvent OnAccept_Obj;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TCustomDBStructure* DBStructure = nullptr;
};

// ---------------------------------------------------------------------------
// Structure base: owns the object container.

class TCustomDBStructure : public TComponent {
public:
    explicit TCustomDBStructure(TComponent* AOwner = nullptr);
    ~TCustomDBStructure() override;
    const char* ClassName() const override { return "TCustomDBStructure"; }

    virtual void Clear();

    TCustomObjs* GetObjs() const { return Objs.get(); }

    std::unique_ptr<TCustomObjs> Objs;  // the model's TObjs
    TCustomExtract* Extractor = nullptr;  // not owned; cleared when it is destroyed
    std::string NamePrefix;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};

// ---------------------------------------------------------------------------
// Comparer base.

class TCustomQuarvex : public TComponent {
public:
    explicit TCustomQuarvex(TComponent* AOwner = nullptr);
    ~TCustomQuarvex() override;
    const char* ClassName() const override { return "TCustomQuarvex"; }

    virtual bool ExtractDatabases();
    virtual void CompareDatabases();
    virtual void ExtractAndCompare();

    // Property setters: each watches the new component for destruction.
    void SetSQLExec(TCustomSQLExec* Value);
    void SetDBStructureMaster(TCustomDBStructure* Value);
    void SetDBStructureTarget(TCustomDBStructure* Value);
    void SetExtractorMaster(TCustomExtract* Value);
    void SetExtractorTarget(TCustomExtract* Value);
    TCustomSQLExec* GetSQLExec() const { return SQLExec; }
    TCustomDBStructure* GetDBStructureMaster() const { return DBStructureMaster; }
    TCustomDBStructure* GetDBStructureTarget() const { return DBStructureTarget; }
    TCustomExtract* GetExtractorMaster() const { return ExtractorMaster; }
    TCustomExtract* GetExtractorTarget() const { return ExtractorTarget; }

    TLogNextLineEvent OnLogNextLine;
    TProgressUpdateEvent OnProgressUpdate;
    TErrorMessageEvent OnErrorMessage;
    std::unique_ptr<TCustomSQLExec> OwnSQLExec;  // created on demand by the comparer
    TCmpObjSetType CompareObjects = coAllObjects;
    bool ShowFullLog = true;
    TStringList ConversionList;
    std::unique_ptr<TConnectionOptions> TargetConnection;
    std::unique_ptr<TIBCompareOptions> IBCompareOptions;
    std::unique_ptr<TMSSQLCompareOptions> MSSQLCompareOptions;
    std::unique_ptr<TMySQLCompareOptions> MySQLCompareOptions;
    std::unique_ptr<TASACompareOptions> ASACompareOptions;
    std::unique_ptr<TASECompareOptions> ASECompareOptions;
    std::unique_ptr<TOracleCompareOptions> OracleCompareOptions;
    std::unique_ptr<TPgSQLCompareOptions> PGSQLCompareOptions;
    std::unique_ptr<TDB2CompareOptions> DB2CompareOptions;
    bool ExtractMaster = false;
    bool ExtractTarget = false;
    bool CompareAllowed = false;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    template <class T>
    void SetReference(T*& Field, T* Value);
    bool Refers(const TComponent* C) const;

    TCustomSQLExec* SQLExec = nullptr;
    TCustomDBStructure* DBStructureMaster = nullptr;
    TCustomDBStructure* DBStructureTarget = nullptr;
    TCustomExtract* ExtractorMaster = nullptr;
    TCustomExtract* ExtractorTarget = nullptr;
};

// ---------------------------------------------------------------------------
// Database object base.

// One edge of the dependency graph. A dependency is kept at both ends: in
// the user's UseOf (Target: the object used) and in the used object's UseIn
// (Target: its user). An edge is a small value, not an object of the model.
class TDependObj {
public:
    // The caption of the object at the other end (empty without one).
    std::string GetCaption() const;

    TDbObj* Target = nullptr;
    TDbObject Kind = dboUnknown;  // Target's kind
    // Cleared by the drop and create walks once the edge has been acted on.
    bool Active = true;
};

// The edges at one end of an object, in insertion order: one owned block
// (count, capacity, entries), a null pointer while empty (most objects are
// used by nothing). Each entry is its edge, and e.Obj reads as a pointer to
// it, so that a walk reads e.Obj->Target as over the other lists. Adding
// or deleting an edge may move the others: hold no pointer to an edge
// across a change of its list.
class TDependList {
public:
    // Stands for a pointer to the edge it shares its place with.
    class TEdgePointer {
    public:
        TDependObj* operator->() const noexcept { return Edge(); }
        TDependObj& operator*() const noexcept { return *Edge(); }
        operator TDependObj*() const noexcept { return Edge(); }

    private:
        TDependObj* Edge() const noexcept
        {
            return std::launder(reinterpret_cast<TDependObj*>(const_cast<TEdgePointer*>(this)));
        }
    };
    union Item {
        explicit Item(const TDependObj& AEdge) noexcept : Edge(AEdge) {}
        TDependObj Edge;
        TEdgePointer Obj;  // &Edge
    };

    TDependList() noexcept = default;
    TDependList(const TDependList&) = delete;
    TDependList& operator=(const TDependList&) = delete;
    ~TDependList() { Clear(); }

    int Count() const { return Store ? static_cast<int>(Store->Count) : 0; }
    bool Empty() const { return !Store || Store->Count == 0; }
    // Out-of-range indexes throw std::out_of_range.
    TDependObj* operator[](int Index) const { return &At(Index).Edge; }
    TDependObj* Objects(int Index) const { return (*this)[Index]; }
    // Appends a copy of Edge; returns the stored edge.
    TDependObj* Add(const TDependObj& Edge);
    // An edge to Target, or nullptr. A long list finds it through a table
    // of its targets (never change an edge's Target in place).
    TDependObj* Find(const TDbObj* Target) const;
    // Room for Count edges in all, so that adding up to that many allocates
    // once.
    void Reserve(int Count);
    void Delete(int Index);
    void Clear();

    Item* begin() { return Store ? Store->Items() : nullptr; }
    Item* end() { return Store ? Store->Items() + Store->Count : nullptr; }
    const Item* begin() const { return Store ? Store->Items() : nullptr; }
    const Item* end() const { return Store ? Store->Items() + Store->Count : nullptr; }

private:
    // A block of kIndexFrom entries or more carries, after its entries, a
    // table of SlotCount() slots (entry position + 1; 0 is free; a power of
    // two, at least twice the capacity) hashed by target, so that the
    // duplicate check of a long list is no walk.
    static constexpr std::uint32_t kIndexFrom = 32;
    struct TBlock {
        std::uint32_t Count;
        std::uint32_t Capacity;
        Item* Items() { return reinterpret_cast<Item*>(this + 1); }
        bool Indexed() const { return Capacity >= kIndexFrom; }
        std::uint32_t SlotCount() const { return Indexed() ? std::bit_ceil(2 * Capacity) : 0; }
        std::uint32_t* Slots() { return reinterpret_cast<std::uint32_t*>(Items() + Capacity); }
    };
    static std::size_t SlotOf(const TDbObj* Target, std::uint32_t Mask);
    void Grow(std::uint32_t Capacity);
    void IndexEntry(std::uint32_t Pos);
    void Reindex();
    Item& At(int Index) const;
    TBlock* Store = nullptr;
};


// The lists of the object container, one per class of schema object.
enum class TObjListKind : std::uint8_t {
    None,  // not listed: AddObject refuses the object
    Sch, Dmn, Fnc, Trg, Prc, Tbl, Exc, Gnr, Idx, Viw, Rol, Gnt, Ctr, Rul, Def, Pkg, Pbl, Opr, Opc, Cnv, Evt, Clt,
    Ftc,  // full-text catalogs
};

// What the container, the extractor's name filter, parser messages and
// per-object files know about a class of schema objects. Each class keeps
// one as its static member Class; a class that declares none shares its
// parent's.
struct TDbObjClass {
    TObjListKind List = TObjListKind::None;  // the container list AddObject puts it in
    TDbObject ClassKind = dboUnknown;         // the class's own code (dboField for every TFldData)
    TDbObject FilterKind = dboUnknown;        // kind the name filter is asked with; dboUnknown: unfiltered
    const char* MessagePrefix = "";           // in front of the name in parser messages ("View ")
    const char* FileWord = "";                // kind word of the per-object files ("view")
    const char* KindWord = "object";          // the kind as reader messages name it ("table")
};

// A map from names to values behind one pointer, null while it is empty (as
// it is for most objects). It reads like a const std::map; operator[],
// erase and clear change it.
template <class V>
class TRareMap {
public:
    using Map = std::map<std::string, V>;
    using value_type = typename Map::value_type;
    using const_iterator = typename Map::const_iterator;
    using iterator = typename Map::const_iterator;

    TRareMap() noexcept = default;
    TRareMap(const TRareMap& Other) : P(Other.empty() ? nullptr : std::make_unique<Map>(*Other.P)) {}
    TRareMap(TRareMap&&) noexcept = default;
    TRareMap& operator=(const TRareMap& Other)
    {
        if (this != &Other)
            P = Other.empty() ? nullptr : std::make_unique<Map>(*Other.P);
        return *this;
    }
    TRareMap& operator=(TRareMap&&) noexcept = default;

    const Map& get() const noexcept { return P ? *P : EmptyMap(); }
    operator const Map&() const noexcept { return get(); }
    V& operator[](const std::string& Name)
    {
        if (!P)
            P = std::make_unique<Map>();
        return (*P)[Name];
    }
    std::size_t erase(const std::string& Name)
    {
        const std::size_t n = P ? P->erase(Name) : 0;
        if (P && P->empty())
            P.reset();
        return n;
    }
    void clear() noexcept { P.reset(); }
    bool empty() const noexcept { return !P || P->empty(); }
    std::size_t size() const noexcept { return P ? P->size() : 0; }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }
    const_iterator find(const std::string& Name) const { return get().find(Name); }
    std::size_t count(const std::string& Name) const { return get().count(Name); }

    friend bool operator==(const TRareMap& A, const TRareMap& B) { return A.get() == B.get(); }
    friend bool operator==(const TRareMap& A, const Map& B) { return A.get() == B; }

private:
    static const Map& EmptyMap() noexcept
    {
        static const Map empty;
        return empty;
    }
    std::unique_ptr<Map> P;
};

// A value most objects leave as it is made (T's default), behind one
// pointer, null while it is the default. It reads through -> and *;
// Mutable() is the value to change in place; assigning a default value
// frees the block.
template <class T>
class TRareValue {
public:
    TRareValue() noexcept = default;
    TRareValue(const TRareValue& Other) : P(Other.P ? std::make_unique<T>(*Other.P) : nullptr) {}
    TRareValue(TRareValue&&) noexcept = default;
    TRareValue& operator=(const TRareValue& Other)
    {
        if (this != &Other)
            P = Other.P ? std::make_unique<T>(*Other.P) : nullptr;
        return *this;
    }
    TRareValue& operator=(TRareValue&&) noexcept = default;
    TRareValue& operator=(const T& Value)
    {
        if (Value == Default())
            P.reset();
        else if (P.get() != &Value)
            Mutable() = Value;
        return *this;
    }

    const T& get() const noexcept { return P ? *P : Default(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }
    T& Mutable()
    {
        if (!P)
            P = std::make_unique<T>();
        return *P;
    }

    friend bool operator==(const TRareValue& A, const TRareValue& B) { return A.get() == B.get(); }

private:
    static const T& Default() noexcept
    {
        static const T value{};
        return value;
    }
    std::unique_ptr<T> P;
};

class TDbObj : public TObject {
public:
    explicit TDbObj(TCustomObjs* AObjs = nullptr);
    ~TDbObj() override;
    TDbObj(const TDbObj&) = delete;
    TDbObj& operator=(const TDbObj&) = delete;
    const char* ClassName() const override { return "TDbObj"; }

    // Virtual operations, in slot order.
    virtual bool GetExists() const;
    virtual void SetExists(bool Value);
    virtual std::string GetCaption() const;
    virtual std::string GetKey() const;
    virtual std::string GetDDL() const;
    virtual std::string GetCompareDDL() const;
    virtual void CreateDependDef();
    virtual void Drop();
    virtual void DropDependents();
    virtual void MarkDropped();
    virtual void CreateRequired();
    virtual void MarkCreated();
    virtual std::string GetCreateSQL() const;
    virtual std::string GetDropSQL() const;
    virtual std::string GetAlterSQL() const;
    virtual std::string GetSourceSQL() const;
    virtual std::string CommentSQL(const std::string& Text) const;
    virtual std::string QuoteName(const std::string& Ident) const;
    // Ident (a name as stored) as the master spells it when names keep
    // their case (KeepNameCase): the master structure's spelling, also for
    // the target's objects, so that both sides write a name alike.
    const std::string& Spelled(const std::string& Ident) const;
    virtual std::string GetDescriptionSQL() const;
    // QuoteName(Ident) appended to Out, without a string of its own.
    void AppendQuoted(std::string& Out, const std::string& Ident) const;
    // The same for a shared name (its spelling found again through its shared copy).
    void AppendQuoted(std::string& Out, const TSharedName& Ident) const;

    // After the operations above: the class description; the name the
    // extractor's name filter sees (indexes and constraints: their table);
    // the text in front of the name in parser messages.
    static constexpr TDbObjClass Class{};
    virtual const TDbObjClass& GetClass() const { return Class; }
    virtual std::string GetFilterName() const { return Name; }
    // The object this one lives on and goes with (a trigger's table or
    // view): a name filter that lets the owner in lets this one in too, so
    // that dropping and creating the owner never loses it.
    virtual std::string GetOwnerFilterName() const { return std::string(); }
    // The table a foreign key refers to: what SQL Server cannot drop while
    // the key stands.
    virtual std::string GetReferencedFilterName() const { return std::string(); }
    virtual std::string GetMessagePrefix() const { return GetClass().MessagePrefix; }
    // The kind as reader messages name it ("Duplicate definition: table ...").
    virtual std::string GetKindWord() const { return GetClass().KindWord; }
    // Steps of the drop and create walks that belong to the class at the
    // other end of an edge. DependencyDropping: Used, which this object uses,
    // is being dropped; DependencyNeeded: User, which uses this object, is
    // being created. Edge is the edge being walked; a class that acts on it
    // deactivates it. The base does nothing.
    virtual void DependencyDropping(TDbObj& Used, TDependObj& Edge);
    virtual void DependencyNeeded(TDbObj& User, TDependObj& Edge);
    // CreateDependDef's statement (base: stkDDL under the qualified name,
    // then the object exists) and the descriptions written with it.
    virtual void AddCreateStatement();
    virtual void AddCreateDescriptions();
    // Drop's name for the statement; what is dropped together with the object.
    virtual std::string GetDropName() const { return Name; }
    virtual void MarkPartsDropped() {}
    // The object a column or parameter belongs to; nullptr for others.
    virtual TDbObj* GetOwner() const { return nullptr; }

    bool IsA(TDbObject ClassKind) const { return GetClass().ClassKind == ClassKind; }

    // Names are stored under the case rule of the container.
    void SetName(const std::string& Text);
    void SetSchema(const std::string& Text);
    void SetDescription(const std::string& Text);
    void SetBody(const std::string& Text);
    // Extended properties. MS_Description is Description; every other name
    // is in Properties. SetProperty with an empty Value keeps the property
    // (an empty value is a value); RemoveProperty drops it.
    void SetProperty(const std::string& PropName, const std::string& Value);
    void RemoveProperty(const std::string& PropName);
    bool HasDescriptions() const { return !Description.empty() || !Properties.empty(); }
    // Same description and same other properties (names compared exactly).
    bool SameDescriptions(const TDbObj& Other) const;
    // The call of Proc (sp_addextendedproperty, sp_updateextendedproperty,
    // sp_dropextendedproperty: no value) for one property of this object;
    // empty when descriptions are not compared, for SQL Server 2000, or when
    // the object has no property levels.
    std::string PropertySQL(const char* Proc, const std::string& PropName, const std::string& Value) const;
    // Pairs this object with Obj both ways (nil unpairs). An earlier partner of
    // either object is unpaired first, so the links stay symmetric however
    // often the matcher pairs an object (two columns of one name, say) and
    // neither object ever points at one that was destroyed.
    void SetCounterpart(TDbObj* Obj);
    // Text as a name would be stored by SetName.
    std::string StoredName(const std::string& Text) const;
    bool CaseSensitiveNames() const;

    TServerKind GetServerKind() const;
    std::string GetQualifiedName() const;
    void AppendQualifiedName(std::string& Out) const;
    // [Schema.]Name quoted, appended to Out (Schema left out when empty).
    void AppendQualified(std::string& Out, const std::string& Schema, const std::string& Name) const;
    void AppendQualified(std::string& Out, const TSharedName& Schema, const std::string& Name) const;
    void AppendQualified(std::string& Out, const TSharedName& Schema, const TSharedName& Name) const;
    TCmpObjSetType GetCompareObjects() const;
    TCustomSQLExec* GetSQLExec() const;
    bool IsSystemNamed();
    bool UsesMissingObject() const;

    // Adds a statement to the container's executor (nothing without one).
    TStatement* AddStatement(const std::string& Text, TStatementKind Kind, const std::string& ObjName,
                             TDbObject ObjType, TStatementOperation Operation,
                             const std::string& ParentName = std::string()) const;

    // Declared for packing; the texts most objects leave empty share one
    // pointer (TRareTexts).
    TDbObj* Counterpart = nullptr;
    TCustomObjs* Objs = nullptr;  // the container; the model's TObjs
    TDependList UseIn;
    TDependList UseOf;
    std::string Name;
    TSharedName Schema;
    union {
        TRareTexts RareTexts{};
        TRareField<0> Description;
        TRareField<1> Body;
        TRareField<2> CreateText;
        TRareField<3> CompareText;
        TRareField<4> SystemName;
        TRareField<5> Definition;
        TRareField<6> OwnerName;
        TRareTextMap Properties;  // extended properties other than MS_Description
    };
    // The catalog's id of the object (SQL Server's ids are int); 0 when it
    // was read from a script.
    std::int32_t ObjectId = 0;
    TDbObject Kind = dboUnknown;
    bool Exists = true;
    bool QuotedIdentifier = false;
    bool AnsiNulls = false;

protected:
    // Name of the column's table for a column, else empty.
    virtual std::string ColumnTableName() const { return std::string(); }
    // "SP__"-style prefix of a server-generated name of this object; nullptr
    // when such names do not apply.
    virtual const char* SystemNamePrefix() const { return nullptr; }
    // The two halves of the base DropDependents: the walk over UseIn that
    // lets each dependent act, then the drop of the dependents still active.
    void HandleDependents();
    void DropActiveDependents();

public:
    // The levels (type, name) 0 to 2 that sp_addextendedproperty names this
    // object by; Type0 empty when the object has none.
    struct TDescriptionLevels {
        std::string Type0, Name0, Type1, Name1, Type2, Name2;
    };
    virtual TDescriptionLevels GetDescriptionLevels() const { return {}; }
    // The call of Proc for a property at Levels of Objs' database (no
    // levels: the database itself); empty when Objs does not compare
    // descriptions or is SQL Server 2000.
    static std::string ExtendedPropertyCall(const TCustomObjs* Objs, const char* Proc, const std::string& PropName,
                                            const std::string& Value, const TDescriptionLevels& Levels);
};

// Obj as a T when its class is T, else nullptr: the class-description test
// that stands in for dynamic_cast on the model's classes (each derives from
// TDbObj directly and declares its own Class; a class that declares none
// is taken for its parent).
template <class T>
T* ObjCast(TDbObj* Obj) noexcept
{
    return Obj && &Obj->GetClass() == &T::Class ? static_cast<T*>(Obj) : nullptr;
}
template <class T>
const T* ObjCast(const TDbObj* Obj) noexcept
{
    return Obj && &Obj->GetClass() == &T::Class ? static_cast<const T*>(Obj) : nullptr;
}

// ---------------------------------------------------------------------------
// Object container base.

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

    int Count() const { return static_cast<int>(Order.size() - OrderHoles + (Items.size() - PendingFrom)); }
    bool Empty() const { return Count() == 0; }
    // in key order
    TDbObj* Objects(int Index) const
    {
        if (Waiting() || OrderHoles)
            Settle();
        return Items[Order.at(static_cast<std::size_t>(Index))].Obj.get();
    }
    const std::string& Keys(int Index) const
    {
        if (Waiting() || OrderHoles)
            Settle();
        return Items[Order.at(static_cast<std::size_t>(Index))].Key;
    }
    TDbObj* operator[](int Index) const { return Objects(Index); }

    // Adds Obj under Key; when Key is taken, Obj is handed back untouched.
    std::unique_ptr<TDbObj> Add(std::string Key, std::unique_ptr<TDbObj> Obj);
    TDbObj* Find(std::string_view Key) const;
    int IndexOf(std::string_view Key) const;    // position in key order, -1 when absent
    int IndexOfObject(const TDbObj* Obj) const;
    // The same for an object listed under Key, without a walk of the list
    // while it is sorted.
    int IndexOfObject(const TDbObj* Obj, std::string_view Key) const;
    std::unique_ptr<TDbObj> Extract(int Index); // removes without destroying
    void Delete(int Index);
    // Obj is listed (found under Key, else by a walk of the entries).
    bool Contains(const TDbObj* Obj, std::string_view Key) const { return IdOf(Obj, Key) >= 0; }
    // Removes Obj (found as Contains finds it) without destroying it;
    // nullptr when it is not listed. The list's order closes up over the
    // removed entries when it is next read by position, so that removing
    // many entries one by one costs no shift of the order each.
    std::unique_ptr<TDbObj> ExtractObject(const TDbObj* Obj, std::string_view Key);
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

    // Entries filed by names their objects give (the table an index is on,
    // the object a grant is on, ...): Names writes at most kGroupNames of
    // them for Obj and returns how many (empty names are not filed). The
    // filing is made on the first Grouped and kept up from then on as
    // entries are added, removed and rekeyed; an object whose names change
    // in place without a rekey is filed again by Regroup.
    static constexpr int kGroupNames = 2;
    using TGroupNames = int (*)(const TDbObj* Obj, std::string_view (&Names)[kGroupNames]);
    void GroupBy(TGroupNames Names);
    // The objects filed under Name as SameText takes it, in list order
    // (callers test what they look for on each).
    std::vector<TDbObj*> Grouped(std::string_view Name) const;
    // Files Obj (listed under Key, or found by a walk when not) again under
    // the names it gives now.
    void Regroup(const TDbObj* Obj, std::string_view Key);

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
    // Key -> entry under the list's case rule: an open-addressed table of
    // (hash, entry number in Items) slots over the entries, so that a lookup
    // of an absent key touches one slot, a lookup needs no upper-cased copy
    // of its key and no key is stored twice. An entry keeps its number until
    // the entries are laid out again (Renumber).
    class TIndex {
    public:
        explicit TIndex(bool ACaseSensitive = true) : CaseSensitive(ACaseSensitive) {}
        // The number of the entry under Key, or -1.
        std::ptrdiff_t Find(const std::vector<Entry>& Items, std::string_view Key) const;
        // Key -> Id unless Key is present (among Items); false when it was.
        bool Insert(const std::vector<Entry>& Items, std::string_view Key, std::size_t Id);
        // Removes Key when it maps to Id; false when it does not.
        bool Erase(const std::vector<Entry>& Items, std::string_view Key, std::size_t Id);
        // Removes the slot of Id, under whatever key it was entered.
        bool EraseId(std::size_t Id);
        // Every number N becomes NewId[N].
        void Renumber(const std::vector<std::uint32_t>& NewId);
        // Empty, under the given case rule, with room for Expected keys.
        void Reset(bool ACaseSensitive, std::size_t Expected = 0);

    private:
        struct Slot {
            std::uint32_t Hash = 0;  // 0: free
            std::uint32_t Pos = 0;
        };
        std::uint32_t HashOf(std::string_view Key) const;
        // The first slot a key of hash H is looked for in: its low bit is
        // always set, so the slot comes from the bits above it (every slot
        // can be a key's first).
        static std::size_t Home(std::uint32_t H, std::size_t Mask) { return (H >> 1) & Mask; }
        bool Same(std::string_view A, std::string_view B) const;
        // The slot holding Key (hash H), or the free slot where the probe for
        // it ends; Slots must not be empty.
        std::size_t Probe(const std::vector<Entry>& Items, std::string_view Key, std::uint32_t H) const;
        void EraseSlot(std::size_t I);
        void Rehash(std::size_t Size);
        std::vector<Slot> Slots;
        std::size_t Used = 0;
        bool CaseSensitive;
    };
    // The list's order is Order followed by the entries Items[PendingFrom..]
    // (added out of key order since the last placement, in the order added);
    // Displaced entries of Order were rekeyed where they stand. Place puts
    // them where a stable sort of that order by key would, without sorting
    // the rest again.
    void Place() const;
    // Place, and the order closed up over removed entries (DropGone), so
    // that positions are the list's.
    void Settle() const;
    // Takes the entries ExtractObject removed out of the order.
    void DropGone() const;
    void SortAll() const;
    void MergeMoved() const;
    // Lays the entries out in list order (numbers = positions), dropping
    // the holes that removals leave; nothing may be waiting to be placed.
    void Relayout() const;
    // The entry number at position Index of the list's order as it stands
    // (before placement).
    std::uint32_t IdAt(int Index) const;
    // The position in the placed order of entry Id, or of the entry of Obj
    // (when not null) among those under Key.
    int PositionOf(std::uint32_t Id) const;
    int PositionOf(std::string_view Key, std::uint32_t Id, const TDbObj* Obj) const;
    int KeyCompare(std::string_view A, std::string_view B) const;
    bool Waiting() const
    {
        return PendingFrom != Items.size() || !Displaced.empty() || SortWhole;
    }
    void RebuildIndex();
    // Entry Id out of the index and the filing, its object handed over; its
    // place in the order stays to the caller.
    std::unique_ptr<TDbObj> Unlist(std::uint32_t Id);
    // The entry number of Obj, found under Key when it is listed there;
    // -1 when Obj is not listed.
    std::ptrdiff_t IdOf(const TDbObj* Obj, std::string_view Key) const;

    // Filing by GroupNames: name (folded) -> group number; the entry
    // numbers of each group, in no order; per entry number the groups it is
    // filed in (kNoGroup: none) and where in each group's members.
    struct TGroups {
        static constexpr std::uint32_t kNoGroup = ~0u;
        struct TFiled {
            std::uint32_t Group = kNoGroup;
            std::uint32_t At = 0;
        };
        std::unordered_map<std::string, std::uint32_t, TSameTextHash, TSameTextEqual> ByName;
        std::vector<std::vector<std::uint32_t>> Members;
        std::vector<std::array<TFiled, kGroupNames>> FiledIn;
    };
    void File(std::size_t Id) const;
    void Unfile(std::size_t Id) const;
    TGroupNames GroupNames = nullptr;
    mutable std::unique_ptr<TGroups> Groups;  // made by the first Grouped

    // Entries ExtractObject removed that are still in Order (they keep
    // their keys there until DropGone, so that the order stays searchable).
    mutable std::vector<bool> Gone;
    mutable std::size_t OrderHoles = 0;
    mutable std::vector<Entry> Items;          // by entry number; removed ones leave holes
    mutable std::vector<std::uint32_t> Order;  // entry numbers in list order
    mutable std::vector<std::uint32_t> Displaced;
    mutable std::size_t PendingFrom = 0;
    mutable TIndex Index{true};
    mutable std::size_t Holes = 0;
    std::size_t Unindexed = 0;  // entries whose key another one holds in the index
    bool IndexStale = false;    // rekeyed while unsorted: the index waits for SetSorted
    mutable bool SortWhole = false;
    bool CaseSensitive = true;
    bool Sorted = true;
    unsigned Version = 0;
};

// The container base: the lists every object class is kept in (by its
// class description), the server options of one side, the links to the other
// side and to the executor. The model's TObjs adds the kind-specific lookups,
// propagation helpers and the whole-structure script.
// How a structure's names were spelled where they were read, for names
// stored in upper case (case-insensitive identifiers): the stored form ->
// the spelling of the first definition of an object of that name, else the
// spelling first read for it.
class TNameSpellings {
public:
    // Notes Written (as read) under its stored form Stored; the first
    // spelling noted for a name stays.
    void Note(std::string_view Stored, std::string_view Written);
    // Notes Written as the spelling of an object's own definition: it wins
    // over spellings of references read before it, not over an earlier
    // definition.
    void Define(std::string_view Stored, std::string_view Written);
    // The spelling of Stored, or nullptr when none was noted.
    const std::string* Find(std::string_view Stored) const;
    // Find, and (when found) whether that spelling is a regular identifier
    // (IsRegularIdentifier), worked out on the first ask of each entry.
    const std::string* FindQuoting(std::string_view Stored, bool& Regular) const;
    // The same for a shared name: the entry that the same shared copy was
    // found under last is taken without a search while it is this table's.
    const std::string* FindQuoting(const TSharedName& Stored, bool& Regular) const;
    bool Empty() const { return Count == 0; }
    void Clear();
    TNameSpellings() = default;
    TNameSpellings(const TNameSpellings&) = delete;
    TNameSpellings& operator=(const TNameSpellings&) = delete;
    ~TNameSpellings() { Clear(); }

private:
    // Entries in the order noted, in blocks (addresses stay put); the stored
    // forms side by side in text blocks; Slots an open-addressed table of
    // (upper half of the hash, entry number + 1), so that a lookup touches
    // one slot and, on a hit, its entry and its stored text, which lie near
    // those of the names noted just before and after it.
    struct TEntry {
        std::string Written;
        const char* StoredText = nullptr;  // in a text block
        std::uint64_t Hash = 0;            // of Stored (a larger table places it without reading it)
        // The shared name whose hint was last set to this entry.
        mutable const TSharedName::TAtom* Atom = nullptr;
        std::uint32_t StoredSize = 0;
        bool Defined = false;              // noted by Define
        mutable std::int8_t Regular = -1;  // IsRegularIdentifier(Written); -1: not asked yet
        std::string_view Stored() const { return {StoredText, StoredSize}; }
    };
    static constexpr std::size_t kBlockShift = 10;  // entries per block: 1024
    // A block is storage for 1024 entries; an entry is made in it when it is
    // added (a structure that notes a few names pays for those only).
    TEntry& At(std::size_t I) const
    {
        return std::launder(reinterpret_cast<TEntry*>(Blocks[I >> kBlockShift].get()))[I & ((1u << kBlockShift) - 1)];
    }
    std::size_t Probe(std::string_view Stored, std::uint64_t Hash) const;
    // The entry of Stored, or nullptr.
    const TEntry* Lookup(std::string_view Stored) const;
    // Its entry number + 1, or 0.
    std::size_t LookupNumber(std::string_view Stored) const;
    // The spelling of E, and whether it is a regular identifier.
    static const std::string* Quoting(const TEntry& E, bool& Regular);
    // The slot for Stored, the table grown first when it is half full.
    std::size_t Slot(std::string_view Stored, std::uint64_t& Hash);
    void Grow();
    // Adds an entry under slot I.
    void Add(std::size_t I, std::uint64_t Hash, std::string_view Stored, std::string_view Written, bool Defined);
    std::vector<std::unique_ptr<std::byte[]>> Blocks;
    std::size_t Count = 0;
    std::vector<std::unique_ptr<char[]>> Texts;
    char* TextFree = nullptr;
    std::size_t TextLeft = 0;
    std::vector<std::uint64_t> Slots;
    // Tells this table (until its next Clear) from every other in the hints
    // that shared names keep: (Id, entry number).
    static std::uint32_t NewId();
    std::uint32_t Id = NewId();
    // The entries Note met last (entry number + 1; 0: none), one per slot
    // chosen by the stored form's length and end characters: a name noted
    // again, as most are, is found without hashing it.
    static constexpr std::size_t kRecent = 64;
    static std::size_t RecentSlot(std::string_view Stored)
    {
        return (Stored.size() * 7 + static_cast<unsigned char>(Stored.front()) * 3 +
                static_cast<unsigned char>(Stored.back())) % kRecent;
    }
    std::array<std::uint32_t, kRecent> Recent{};
};

class TCustomObjs : public TObject {
protected:
    TCustomObjs();
    // Clear without giving the arena's chunks back (a derived class drops
    // what it keeps besides, then resets the arena).
    void ClearContents();

public:
    ~TCustomObjs() override;
    TCustomObjs(const TCustomObjs&) = delete;
    TCustomObjs& operator=(const TCustomObjs&) = delete;
    const char* ClassName() const override { return "TCustomObjs"; }

    // Virtual operations, in slot order (TObjs continues the list).
    virtual void Clear();

    // Takes ownership. Returns the object when it was listed; nullptr when it
    // was rejected (then destroyed when FreeIfRejected, else handed back
    // through Rejected). Key, when given, is Obj->GetKey() as the caller
    // already has it (an unnamed constraint's key is its rendered text); it
    // is moved from.
    TDbObj* AddObject(std::unique_ptr<TDbObj> Obj, bool FreeIfRejected = true,
                      std::unique_ptr<TDbObj>* Rejected = nullptr, std::string* Key = nullptr);
    // The list an object of this class belongs to (nullptr for a class the
    // container does not list), by its class description.
    TObjList* ListOf(const TDbObj* Obj);
    TObjList* ListOf(TObjListKind Kind);
    // The listed object under Obj's key in Obj's list (Obj itself when listed).
    TDbObj* FindListed(const TDbObj* Obj);
    // Every list, in declaration order.
    template <class F>
    void ForEachList(F f)
    {
        TObjList* lists[] = {&SchList,   &DmnList,   &FncList,   &TrgList,   &PrcList,   &TblList,   &ExcList,
                             &GnrList,   &IdxList,   &ViwList,   &RolList,   &GntList,   &CtrList,   &FtcList,  
                             &Free2List, &Free3List, &Free4List, &Free5List, &Free6List, &RulList,   &DefList,
                             &PkgList,   &PblList,   &OprList,   &OpcList,   &CnvList,   &EvtList,   &CltList};
        for (TObjList* l : lists)
            f(*l);
    }

    void Log(const std::string& Text);
    void ReportError(const std::string& Text);
    std::string GetServerVersionText() const;

    // Where what is made while this structure is read comes from (readers
    // allocate under a TArenaScope of it); Clear gives the chunks back.
    // Declared before the lists, so that it outlives them.
    TArenaHandle Arena;
    TCustomDBStructure* Structure = nullptr;
    TCustomObjs* Pair = nullptr;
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
    // Problems met while the container writes its own script (an object
    // that cannot be scripted, an object file that cannot be written). When
    // unassigned they go to the extractor that filled the structure, if it
    // is still attached.
    TErrorMessageEvent OnError;
    std::function<void(TCustomObjs* Sender, TDbObj* Obj, bool& Accept)> OnAcceptObject;
    bool UsePairServerKind = false;

    TObjList SchList, DmnList, FncList, TrgList, PrcList, TblList, ExcList, GnrList, IdxList, ViwList,
        RolList, GntList, CtrList, FtcList, Free2List, Free3List, Free4List, Free5List, Free6List,
        RulList, DefList, PkgList, PblList, OprList, OpcList, CnvList, EvtList, CltList;
    // Indexes and constraints the name filter leaves out while it lets in
    // the table or view they are on (or, foreign keys, the table they refer
    // to), by key. They are never compared nor written; they are kept
    // because SQL Server drops them with their table or view, and a script
    // that drops one must create them again as they were.
    TObjList FilteredOut;
    // Puts Obj into FilteredOut (destroyed when its key is taken).
    void KeepAside(std::unique_ptr<TDbObj> Obj);

    TStringList Script;
    // Extended properties of what the container holds no object for: the
    // database itself (key ("", "")) and its filegroups (key ("FILEGROUP",
    // name as stored)); per key, property name -> value. The database's
    // description is its "MS_Description".
    using TLevelKey = std::pair<std::string, std::string>;
    std::map<TLevelKey, std::map<std::string, std::string>> LevelProperties;
    // Spellings of the names read into this structure (KeepNameCase).
    TNameSpellings Spellings;
    // Set while the container destroys its objects, so that they skip
    // unlinking from each other one by one.
    bool Clearing = false;
};

}  // namespace qvr
