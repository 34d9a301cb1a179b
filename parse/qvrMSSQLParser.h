// The T-SQL parser: T-SQL lexical rules and word table, the statement loop,
// and the statement grammar (tables, constraints, indexes, expressions and
// queries, views, procedures, functions and triggers). Statements of other
// kinds (security, settings and the like) are recognised and read over to
// the end of their batch.
//
// Split-only mode (for the script executor):
//
//     TMSSQLParser p;                      // no extractor needed
//     p.ScriptName = "update.sql";
//     p.OnStatement = [&](TCustomParser*, const std::string& Text, TStatement*& St,
//                         const std::string& ParentName, TStatementOperation Operation,
//                         TDbObject ObjType, const std::string& ObjName,
//                         TStatementKind Kind) { St = Exec.AddStatement(Text, Kind, ...); };
//     p.ParseScript(Lines, &ScratchObjs);  // Objs may be nullptr
//
// ParseScript reports every statement of the text once, in order, with its
// text (trimmed, without the GO line or a closing ";"), its kind
// (TStatementKind), operation (TStatementOperation), object kind (TDbObject)
// and object name when the statement is one the parser knows. Errors go to
// Messages (file, line, column) and never stop the split: after an error the
// parser goes on at the next batch end (GO).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/qvrClasses.h"
#include "framework/qvrTypes.h"
#include "parse/qvrParser.h"

namespace qvr {

class TTblData;
class TFldData;
class TCtrData;
class TIdxData;
class TIndexOptions;
class TViwData;
class TPrcData;
class TTrgData;
class TGntData;
class TDmnData;

// The T-SQL words (codes 30 to 220).
enum : std::uint8_t {
    sySET = 30, syON = 31, syOFF = 32, syINSERT = 33, syDELETE = 34, syRECONFIGURE = 35, syCREATE = 36,
    syRULE = 37, syAS = 38, syDEFAULT = 39, sySETUSER = 40, syEXEC = 41, syTABLE = 42, syCONSTRAINT = 43,
    syPRIMARY = 44, syFOREIGN = 45, syKEY = 46, syUNIQUE = 47, syDATABASE = 48, syCOMPUTE = 49,
    syCOALESCE = 50, syTRUNCATE = 51, syEXISTS = 52, syAND = 53, syOR = 54, syIS = 55, syCONTAINS = 56,
    syLIKE = 57, syTSEQUAL = 58, syIN = 59, sySHUTDOWN = 60, syUPDATETEXT = 61, syWRITETEXT = 62,
    syUNION = 63, syBETWEEN = 64, syDISTINCT = 65, syESCAPE = 66, syANY = 67, sySESSION_USER = 68,
    sySOME = 69, syNOT = 70, syNULL = 71, syIDENTITY = 72, syROWGUIDCOL = 73, syFOR = 74,
    syREPLICATION = 75, syGRANT = 76, syREFERENCES = 77, sySELECT = 78, syBEGIN = 79, syUPDATE = 80,
    syREVOKE = 81, syTO = 82, syTEXTSIZE = 83, syCLUSTERED = 84, syNONCLUSTERED = 85, syINDEX = 86,
    syUSER = 87, sySYSTEM_USER = 88, syIF = 89, syVARYING = 90, syVIEW = 91, syPROCEDURE = 92,
    syTRIGGER = 93, syDECLARE = 94, syALTER = 95, syDROP = 96, syADD = 97, syCOLUMN = 98, syCOLLATE = 99,
    syWITH = 100, syCHECK = 101, syNOCHECK = 102, syFILLFACTOR = 103, syFUNCTION = 104, syUSE = 105,
    syRAISERROR = 106, syOPEN = 107, syDEALLOCATE = 108, syDUMP = 109, syCHECKPOINT = 110, syPRINT = 111,
    syIDENTITY_INSERT = 112, syALL = 113, syFROM = 114, sySTATISTICS = 115, syINNER = 116, syOUTER = 117,
    syLEFT = 118, syRIGHT = 119, syJOIN = 120, syWAITFOR = 121, syBY = 122, syFULL = 123, syCROSS = 124,
    syWHERE = 125, syEND = 126, syASC = 127, syDESC = 128, syDISTRIBUTED = 129, syPRECISION = 130,
    syTRANSACTION = 131, syELSE = 132, syROLLBACK = 133, syCOMMIT = 134, syINTO = 135, syVALUES = 136,
    syCONVERT = 137, syCURSOR = 138, syCASE = 139, syWHEN = 140, syTHEN = 141, syCASCADE = 142,
    syRETURN = 143, syNULLIF = 144, syWHILE = 145, syBREAK = 146, syCONTINUE = 147, syGROUP = 148,
    syORDER = 149, syBar = 150, syCaret = 151, syTilde = 152, syNotLess = 153, syNotGreater = 154,
    syEqualStar = 155, syStarEqual = 156, syREAD = 157, syOF = 158, syFETCH = 159, syAUTHORIZATION = 160,
    syBACKUP = 161, syBROWSE = 162, syBULK = 163, syHAVING = 164, syDBCC = 165, syGOTO = 166, sySAVE = 167,
    syTOP = 168, syPERCENT = 169, syCLOSE = 170, syCONTAINSTABLE = 171, syCURRENT = 172,
    syCURRENT_DATE = 173, syCURRENT_TIME = 174, syCURRENT_TIMESTAMP = 175, syCURRENT_USER = 176,
    syDENY = 177, syDISK = 178, syDOUBLE = 179, syERRLVL = 181, syEXCEPT = 182, syEXIT = 183, syFILE = 184,
    syFREETEXT = 185, syFREETEXTTABLE = 186, syHOLDLOCK = 187, syIDENTITYCOL = 188, syINTERSECT = 189,
    syKILL = 190, syLINENO = 191, syLOAD = 192, syNATIONAL = 193, syOFFSETS = 194, syOPENDATASOURCE = 195,
    syOPENQUERY = 196, syOPENROWSET = 197, syOPENXML = 198, syOPTION = 199, syOVER = 200, syPLAN = 201,
    syPUBLIC = 202, syREADTEXT = 203, syRESTORE = 204, syRESTRICT = 205, syROWCOUNT = 206, sySCHEMA = 207,
    syLabel = 208, syScope = 209, syLBrace = 210, syRBrace = 211, syEND_CONVERSATION = 212,
    syPlusAssign = 213, syMinusAssign = 214, sySlashAssign = 216, syPercentAssign = 217,
    syCaretAssign = 218, syAmpAssign = 219, syBarAssign = 220,
};

class TMSSQLParser : public TCustomSQLParser {
public:
    explicit TMSSQLParser(TCustomExtract* AExtract = nullptr);
    ~TMSSQLParser() override;
    const char* ClassName() const override { return "TMSSQLParser"; }

    // ---- fields -----------------------------------------------------------
    std::unique_ptr<TMSSQLParser> SubParser;
    TMSSQLParser* ParentParser = nullptr;
    TStatement* CurrentStatement = nullptr;
    bool AnsiNulls = false;
    bool QuotedIdentifier = false;
    TDbObj* CurrentObject = nullptr;
    bool FullParse = true;
    std::string ServerPart, DatabasePart, SchemaPart, NamePart, SubNamePart;
    TStatementKind StmtKind = stkDDL;
    std::string StmtObjName;
    TDbObject StmtObjType = dboUnknown;
    TStatementOperation StmtOperation = sopNone;
    std::string StmtParentName;
    // Settings taken from the container when a source is loaded.
    TMSSQLServerVersionType ServerVersion = st_MSSQL2019;
    bool IgnoreFileGroup = false;
    std::string ServerCollation;
    // Table name given to columns read without a table object (ALTER TABLE of an unknown table).
    std::string ColumnTableName, ColumnTableSchema;
    // Column object that data types of expressions (CAST, CONVERT) are read into.
    std::unique_ptr<TFldData> ScratchField;
    // While the column list of a table type is read: the type that takes
    // its keys, checks, defaults and indexes.
    TDmnData* TableTypeSink = nullptr;

    // Top-level statements read since the source was loaded, and the errors
    // met inside table, constraint and index statements among them.
    int StatementCount = 0;
    int TableStatementErrors = 0;
    bool InTableStatement = false;

    // ---- core overrides -----------------------------------------------------
    void SetServerKind(std::uint8_t Kind) override;
    void ScanToken() override;
    // ScanToken's rarer tokens, and bracketed names that are not plain.
    void ScanOtherToken();
    // Reads a bracketed name on one line without a doubled "]"; false (nothing read) for any other.
    bool ScanPlainBracketName();
    void AfterToken() override;
    bool SkipBlanks() override;
    void InitReservedWords() override;
    bool ParseFile(const std::string& FileName, TObjs* AObjs) override;
    void ParseScript(const TStringList& Lines, TObjs* AObjs) override;
    void ParseAll() override;
    void Error(const std::string& Message) override;
    TMsgManager* MessageList() override;
    void DoProgressUpdate() override;
    void DoLogNextLine(const std::string& Text) override;
    void EndStatement(TStatementKind Kind, const std::string& ObjName, const std::string& ParentName,
                      TStatementOperation Operation, TDbObject ObjType) override;
    void DoStatement(const std::string& Text, TStatement*& Statement, const std::string& ParentName,
                     TStatementOperation Operation, TDbObject ObjType, const std::string& ObjName,
                     TStatementKind Kind) override;
    std::string QuoteName(const std::string& Name) const override;
    void LinkDependencies() override;

    // The catalog extractor's entry for one object read from a database: an
    // index's or constraint's column list that the catalog gave as one entry
    // ("ID, NAME") is split into one entry per column, a default constraint's
    // body loses its doubled outer parentheses, and a view, procedure,
    // function or trigger is filled from its Definition (ParseCodeDefinition).
    // Rules and defaults are left as they are.
    void ParseObjectBody(TDbObj* Obj);

    // Copies the container's settings (case rule, server version, file
    // groups, collation) into the parser.
    void LoadSettings();

    // ---- model hand-over and dependencies -------------------------------------
    void AddObject(std::unique_ptr<TDbObj> Obj);
    void AddDepend(TDbObj* Obj, TDbObj* Used, const std::string& ColumnName);
    void LinkDepend(TDbObj* Obj, const std::string& Name, std::initializer_list<TDbObject> Kinds);
    // Records the functions an expression text (a check, a default, a
    // computed column) calls as dependencies of Owner. Nothing happens while
    // the structure has no procedures or functions.
    void ScanExpressionText(TDbObj* Owner, const std::string& Text);

    // ---- statements -------------------------------------------------------------
    // Dispatch goes through the tables of leading words in
    // qvrMSSQLParser_Statements.cpp; each reader there takes the owner (nil at
    // the top level of a script) and starts at its leading word.
    void ParseStatementList(TDbObj* Owner);
    void ParseStatement(TDbObj* Owner);
    void ParseCreate(TDbObj* Owner);
    void ParseAlter(TDbObj* Owner);
    void ParseSet();
    void ParseSetStatement(TDbObj* Owner);
    void ParseUse(TDbObj* Owner);
    void ParseDrop(TDbObj* Owner);
    void ParseIf(TDbObj* Owner);
    void ParseWhile(TDbObj* Owner);
    void ParseBlock(TDbObj* Owner);
    void ParseWithStatement(TDbObj* Owner);
    void ParsePermission(TDbObj* Owner);
    void ParseLabel(TDbObj* Owner);
    // EXEC / EXECUTE and a procedure called without EXEC: the system
    // procedures the model knows are read, other calls are read over.
    void ParseExec(TDbObj* Owner);
    // From the token after the procedure name of a call.
    void ParseProcedureCall(const std::string& Name, TDbObj* Owner);
    // after CREATE (at the word that follows it)
    void ParseCreateTableStatement(TDbObj* Owner);
    void ParseCreateIndexStatement(TDbObj* Owner);
    // CREATE SPATIAL INDEX, CREATE COLUMNSTORE INDEX.
    void ParseCreateWordIndex(TDbObj* Owner);
    void ParseCreateXml(TDbObj* Owner);
    void ParseCreateFullText(TDbObj* Owner);
    void ParseCreateCode(TDbObj* Owner);
    void ParseCreateBound(TDbObj* Owner);
    void ParseCreateDatabase(TDbObj* Owner);
    void ParseCreateType(TDbObj* Owner);
    // After CREATE TYPE name: AS TABLE (...) [WITH (...)], EXTERNAL NAME a.[c].
    void ParseTableType(const std::string& Name, const std::string& Schema);
    void ParseClrType(const std::string& Name, const std::string& Schema);
    // Procedures and functions use the types of their parameters; a table
    // type uses the alias types of its columns.
    void LinkTypeDependencies();
    void ParseCreateSchema(TDbObj* Owner);
    void ParseCreateSequence(TDbObj* Owner);
    void ParseCreateRole(TDbObj* Owner);
    void ParseCreateUser(TDbObj* Owner);
    void ParseCreateXmlSchemaCollection();
    // ALTER XML SCHEMA COLLECTION s.c ADD N'...': the components join the
    // collection's body; any other form is read over.
    void ParseAlterXmlSchemaCollection(TDbObj* Owner);
    // after ALTER
    void ParseAlterRole(TDbObj* Owner);
    void ParseAlterTableStatement(TDbObj* Owner);
    void ParseAlterCode(TDbObj* Owner);
    // One statement of a flow statement's body (nothing at END, ELSE or a batch end).
    void ParseInnerStatement(TDbObj* Owner);
    bool CreateOrAlter = false;  // set while a CREATE OR ALTER statement is read
    // Set by CREATE until the next object name is read: that name is the
    // new object's own, and its spelling wins over earlier references.
    bool DefiningName = false;

    // ---- procedure calls ----------------------------------------------------------
    struct TCallArgument {
        std::string Name;    // "@name" (lower case) when written name = value
        std::string Value;   // a literal's value, a number's text or a bare name
        bool Known = false;  // a literal, a number, a name or NULL / DEFAULT (empty)
        bool Literal = false;
        int Offset = 0;      // 0-based offset of a literal's text in the source
        int Line = 0, Column = 0;
    };
    // The arguments of a call, from the token after the procedure name to the statement end.
    std::vector<TCallArgument> ReadCallArguments();
    // A system procedure that puts something into the model; others are read over.
    void ParseSystemProcedure(const std::string& Proc, TDbObj* Owner);
    void ParseExecuteSql(TDbObj* Owner);
    // Reads Text (the value of the literal whose text starts at the 0-based
    // Offset of this source) as a script of its own into the same structure;
    // false (nothing read) unless it holds DDL.
    bool ReadNestedScript(const std::string& Text, int Offset);
    void ApplyExtendedProperty(const std::vector<TCallArgument>& Args, const std::string& Proc);
    // Binds the rule or default with key Key (empty: unbinds) to a column
    // ("table.column", "schema.table.column") or an alias type.
    void BindToColumnOrType(const std::string& Target, const std::string& Key, bool Default, const std::string& Proc);
    void AddRoleMember(const std::string& Role, const std::string& Member, bool Add);
    // Revoked.Columns empty: the privileges on the whole object; otherwise
    // only on those columns.
    void ApplyRevoke(const TGntData& Revoked, const std::vector<std::string>& Grantees);
    std::string ReadSignedNumber();
    // Schema of the objects a CREATE SCHEMA statement's elements create.
    std::string ElementSchema;

    // ---- statements read over ------------------------------------------------------
    // How the end of a statement that is read over is found. skGeneric: its
    // ";" or the first token at depth 0 that only starts a statement;
    // skInsert: the first SELECT / EXEC / VALUES is its source; skUpdate: the
    // first SET is its own; skAlter: SET, WITH and DROP of a part (FILE,
    // MEMBER, ...) belong to it; skToSemicolon: only ";" or the batch end.
    enum TSkipMode : std::uint8_t { skGeneric, skInsert, skUpdate, skAlter, skToSemicolon };
    struct TReadOverEntry {
        std::string Kind;  // "INSERT", "ALTER DATABASE", ...
        std::string ScriptName;
        int Line;
        int Column;  // 1-based
    };
    // Every statement read over since the list was last cleared, in order
    // (those of nested scripts too; a sub-parser adds to its parent's list).
    std::vector<TReadOverEntry> ReadOver;
    // "12 INSERT, 3 PRINT, 1 ALTER DATABASE": counts by kind, most first.
    std::string ReadOverSummary() const;
    void NoteReadOver(const std::string& Kind, int Line, int Column);
    // Notes the current statement as read over and reads to its end.
    void ReadOverStatement(const std::string& Kind, TSkipMode Mode);
    // Reads from the current token to the end of its statement; with
    // AtLeadingWord the current token is the statement's first word.
    void SkipOver(TSkipMode Mode, bool AtLeadingWord = true);
    // True at a ";", a batch end or a token that starts another statement.
    bool AtStatementEnd() const;
    // Reads the condition of IF / WHILE up to the statement it guards.
    void SkipCondition();
    void SkipPermission();
    // The upper-cased word of the current token when it is an unquoted word; empty otherwise.
    std::string LeadingWord() const;
    // Reads over the rest of the batch (to "<Terminator>" or the end).
    void SkipBatch();
    // Reads over a statement that ends at ";" or the batch end.
    void SkipStatement();
    // Reads the name of a code object or similar after its keyword and fills
    // the statement report; the rest of the batch is read over.
    void SkipNamedStatement(TDbObject ObjType, TStatementOperation Operation);
    // Reads a balanced group of symbols starting at "(" (nothing when another symbol is current).
    void SkipParenGroup();
    bool IsBatchEnd() const { return T.Symbol == syTerminator || (T.Symbol == syEOF && AtEnd()); }

    // ---- a script's own DDL, applied in order ------------------------------------
    // An error in what a statement means (a second definition, a column
    // named twice, a reference to nothing): recorded with its position, and
    // reading goes on with the next token as if the statement were fine.
    void InputError(const std::string& Message, int Line, int Column);
    void InputWarning(const std::string& Message, int Line, int Column);
    // DROP of the object named by the last ReadObjectName (for INDEX read
    // with kind 6: schema, table, index). Kind is the object kind the DROP
    // names; IfExists keeps a missing object quiet.
    void ApplyDrop(TDbObject Kind, bool IfExists, int Line, int Column);
    // EXEC sp_rename 'old', 'new' [, 'COLUMN' | 'INDEX' | 'OBJECT' | ...],
    // from the token after the procedure name.
    void ParseRename();
    // The guard of an IF at its first token, evaluated against the model
    // read so far: 1 holds, 0 does not, -1 cannot be told. The reading
    // position is left where it was.
    int EvaluateGuard();
    // IF guard statement [ELSE statement], from the word IF.
    void ParseIfStatement(TDbObj* Owner);
    // Reads the statement (or BEGIN ... END block) at the current token;
    // with Apply false into a scratch structure that is then thrown away.
    void ParseBranch(TDbObj* Owner, bool Apply);
    // One statement, or a BEGIN ... END block of them.
    void ParseGuardedStatement(TDbObj* Owner);
    void CheckReferences() override;
    // True while a statement is read only to be thrown away (a branch whose guard does not hold).
    bool Discarding = false;
    int StatementLine = 1, StatementColumn = 1;
    struct TSourcePos {
        std::string Script;
        int Line = 0, Column = 0;
    };
    // Where the indexes, constraints and triggers of the side were defined
    // (script by its index in DefinedScripts); ALTER TABLE statements on
    // tables not defined when they ran.
    // In the order read; a later entry for the same object (its memory
    // taken again after a rejected one) supersedes the earlier.
    struct TDefinedPos {
        const TDbObj* Obj = nullptr;
        std::uint32_t Script = 0;  // no position when Line is 0
        int Line = 0, Column = 0;
    };
    std::vector<TDefinedPos> DefinedAt;
    std::vector<std::string> DefinedScripts;
    struct TPendingAlter {
        std::string Schema, Table;
        TSourcePos Pos;
    };
    std::vector<TPendingAlter> PendingAlters;
    // Where a column, parameter or result of a user type names that type
    // (kept by the outermost parser); checked once the whole side is read,
    // as the type may come later or from another file.
    std::unordered_map<const TFldData*, TSourcePos> TypeNamedAt;
    // The tables (or view) of the indexes and constraints, and the tables
    // the foreign keys refer to, as CheckReferences found them, in list
    // order: LinkDependencies takes them while no list has changed since.
    struct TFoundTables {
        const TDbObj* Obj = nullptr;
        TTblData* Table = nullptr;   // the table it stands on
        TDbObj* View = nullptr;      // an index's view, when no table
        TTblData* Refers = nullptr;  // a foreign key's referenced table
    };
    std::vector<TFoundTables> FoundForIndexes, FoundForConstraints;
    std::array<unsigned, 4> FoundVersions{};  // tables, views, indexes, constraints
    std::array<unsigned, 4> ListVersions() const;
    TMSSQLParser& OutermostParser();
    // Notes for the read-over summary about guards that could not be told.
    std::vector<std::pair<std::string, TSourcePos>> GuardNotes;

    // ---- names ----------------------------------------------------------------
    void ReadObjectName(int Kind, bool UseDefaultSchema);
    std::string ReadName();
    // Reads over IF EXISTS (as DROP ... IF EXISTS writes it); true when it stood there.
    bool ReadIfExists();
    // A parenthesised (or bare) list of column names into List. The entries
    // of a key or index column list are names, with an entry object only for
    // a descending column; ColumnObjects makes every entry a column object
    // (the column list of a view).
    void ReadColumnList(TNamedList<TFldData>* List, bool ColumnObjects = false);
    std::string StoredCase(const std::string& Text) const;
    // Notes the spelling of the name token at hand (KeepNameCase); returns
    // it (empty when none is noted), valid until the next token is read.
    // (Stored: the bare name's stored form when the caller has it at hand)
    std::string_view NoteSpelling(const std::string* Stored = nullptr);
    std::string SpellingScratch;  // NoteSpelling's stored form, reused
    // Upper-cases in place (ASCII fast path, UTF-8 aware otherwise).
    static void UpperInPlace(std::string& Text);
    // An identifier token, or a double-quoted string standing for one.
    bool IsNameToken() const;

    // ---- tables, constraints, indexes -------------------------------------------
    void ParseCreateTable(TTblData* Table);
    // The options in WITH ( ... ) of CREATE TABLE or SET ( ... ) of ALTER
    // TABLE, T on the opening parenthesis; Table may be nullptr (read and
    // dropped).
    void ParseTableOptions(TTblData* Table);
    // ON file group | ON scheme(column), TEXTIMAGE_ON, FILESTREAM_ON of a table.
    void ParseTableStorage(TTblData* Table);
    void ParseColumn(TTblData* Table, bool AddConstraints);
    void ParseColumnType(TFldData* Column, bool AddConstraints, bool AllowComputed);
    void ParseColumnOptions(TFldData* Column, bool AddConstraints);
    void ParseComputed(TFldData* Column, TTblData* Table);
    void ParseNamedConstraint(bool AddConstraints, std::unique_ptr<TCtrData> Constraint, bool WithNoCheck,
                              bool WithCheck, TFldData* Column, TTblData* Table);
    void ParseConstraintBody(bool AddConstraints, std::unique_ptr<TCtrData> Constraint, TTblData* Table);
    // WITH (...) of an index or key; Index (when given) takes the options
    // that belong to the index itself (spatial grids, hash buckets).
    void ParseIndexOptions(TIndexOptions* Options, TIdxData* Index = nullptr);
    // [+|-] number, as the shortest text of its value.
    std::string ReadCoordinate();
    // ON filegroup | scheme (column) | DEFAULT; Column gets a partition
    // scheme's column.
    void ParseFileGroup(std::string& FileGroup, std::string* Column = nullptr);
    void ParseFileGroup(TRareString& FileGroup, TRareString* Column = nullptr);
    // The storage part every index and key ends with: WITH (...), then ON
    // filegroup, partition scheme (column) or DEFAULT, and FILESTREAM_ON.
    void ParseIndexStorage(TIndexOptions* Options, TRareString& FileGroup, TIdxData* Index = nullptr,
                           TRareString* PartitionColumn = nullptr);
    void ParseAlterTable();
    enum TIndexKind : std::uint8_t { ikRowstore, ikColumnstore, ikSpatial };
    void ParseCreateIndex(bool Unique, bool Clustered, TIndexKind Kind = ikRowstore);
    // INCLUDE, ORDER, WHERE, WITH and ON after an index's column list.
    void ParseIndexTail(TIdxData& Index);
    // An index inside CREATE TABLE or after ALTER TABLE ... ADD, from its
    // INDEX word on.
    std::unique_ptr<TIdxData> ReadInlineIndex(const std::string& Schema, const std::string& TableName);
    // The spatial parameters in one form: the scheme the server picks when
    // none is named, all four grid levels, the default cell count left out.
    void NormalizeSpatial(TIdxData& Index);
    void ParseXmlIndex();
    void ParseFullTextIndex();
    // CREATE FULLTEXT CATALOG name [ON FILEGROUP fg] [IN PATH 'dir'] [WITH
    // ACCENT_SENSITIVITY = ON|OFF] [AS DEFAULT] [AUTHORIZATION owner], at
    // CATALOG; the file group and path (no effect since SQL Server 2008)
    // and the owner are read over.
    void ParseFullTextCatalog();
    void ParseFullTextOptions(TIdxData* Index);

    // ---- code objects (views, procedures, functions, triggers) ----------------------
    // Each reads its statement from the word VIEW / PROCEDURE / FUNCTION /
    // TRIGGER on; the body is the text after the header to the batch end.
    // Target (or, for an ALTER, the object of that name already read) is
    // filled instead of a new object.
    void ParseCreateView(TViwData* View, bool IsAlter);
    void ParseProcedure(TPrcData* Target, bool IsFunction, bool IsAlter);
    void ParseParameters(TPrcData* Proc);
    void ParseTrigger(TTrgData* Target, bool IsAlter);
    // Reads over the rest of the batch; Obj's body becomes the text from
    // Start. A header the model cannot write back as read (CodeHeaderLossy)
    // keeps the whole statement as the object's CREATE text instead.
    void ReadCodeBody(TDbObj* Obj, int Start);
    bool CodeHeaderLossy = false;
    int CodeKindStart = 0;  // offset of the word VIEW / PROCEDURE / ... of the statement
    int CodeErrors = 0;     // errors of the source when the statement began
    void BeginCodeStatement();
    // Records the tables, views, procedures and functions a body names as
    // dependencies of Owner (names that match no object record nothing).
    void ScanBodyDependencies(TDbObj* Owner, const std::string& Body);
    // Fills a view, procedure or trigger read from a database from its
    // catalog Definition (header fields and Body). A definition that does not
    // read cleanly, or whose header the model cannot write back, leaves the
    // object with its Definition only. Other objects are left alone.
    void ParseCodeDefinition(TDbObj* Obj);
    // ScanBodyDependencies for every view, procedure and trigger of the structure.
    void LinkCodeDependencies();
    // Progress of the current phase (reading: lines, linking: objects).
    void ReportProgressValue(int Value, int MaxValue);
    // Line breaks made CR LF, trailing blanks of each line removed, the whole text trimmed.
    static std::string NormalizeSourceLines(std::string_view Text);

    // ---- expressions and queries ---------------------------------------------------
    void ParseCondition(TDbObj* Owner);
    void ParsePredicate(TDbObj* Owner);
    void ParsePrimary(TDbObj* Owner);
    // After IN / EXISTS / ANY / SOME: "(" query or expression list ")";
    // false when the "(" is missing (reported).
    bool ParseParenQueryOrList(TDbObj* Owner);
    void ParseAdditive(TDbObj* Owner);
    void ParseTerm(TDbObj* Owner);
    void ParseFactor(TDbObj* Owner);
    void ParseOverClause(TDbObj* Owner);
    void ParseConvert(TDbObj* Owner);
    void ParseExpressionList(TDbObj* Owner);
    bool IsFactorStart() const;
    bool IsAssignOperator() const;
    void ParseDataType();
    void ParseQuery(TDbObj* Owner);
    void ParseQueryExpression(TDbObj* Owner);
    void ParseQueryBlock(TDbObj* Owner);
    void ParseFromClause(TDbObj* Owner);
    void ParseTableSource(TDbObj* Owner);
    bool ParseTableHints(TDbObj* Owner);
    void ParseRowValues(TDbObj* Owner);
    void ParseOrderBy(TDbObj* Owner);
    void ParseCompute(TDbObj* Owner);
    void ParseForClause(TDbObj* Owner);
    void ParseQueryHints(TDbObj* Owner);
    void ParseAlias();

private:
    void ResetStatementReport();
    std::string ReadPlaceholder();
    // A placeholder for a name, with the name part written right after it.
    std::string ReadNamePlaceholder();
    // A placeholder in the place of something other than a name (a data
    // type, NULL or NOT NULL, a number): one that could end a string, a name
    // or the statement, or start a comment, is an input error.
    std::string ReadTemplatePlaceholder();
    // Records an error when Text cannot be a name (empty, control characters, too long).
    void CheckName(const std::string& Text);
    std::unique_ptr<TCtrData> NewConstraint(std::uint8_t Type);
    void HandOverConstraint(std::unique_ptr<TCtrData> Constraint, bool AddConstraints, TTblData* Table);
    bool IsTempName(const std::string& Name) const;
    bool FirstInBatch = true;
    // Runs a dispatch-table entry (an entry without reader is read over,
    // named KindPrefix + its word); false without an entry.
    bool RunEntry(const void* Entry, TDbObj* Owner, const std::string& KindPrefix);
    bool StartsStatement(TSkipMode Mode, std::uint8_t Prev, bool& SourceSeen, bool& SetSeen) const;
    bool NextIsOpenParen() const;
    std::string ReadOverKind;        // kind of the entry whose reader runs
    TSkipMode ReadOverMode = skGeneric;
    std::string LastWord;            // last identifier met while reading over
    std::unique_ptr<TMSSQLParser> ExprParser;  // reads expression texts again for their dependencies
    // ExprParser set up to read Text (errors dropped), at its first token.
    TMSSQLParser& TextParser(const std::string& Text);
};

}  // namespace qvr
