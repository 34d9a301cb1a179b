// Columns: table and view columns, procedure parameters and results, the
// base definition of a user type, index and constraint column entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/qvrClasses.h"

namespace qvr {

// The container and the object classes the model headers refer to.
class TObjs;
class TTblData;
class TFldData;
class TIdxData;
class TCtrData;
class TViwData;
class TPrcData;
class TTrgData;
class TRolData;
class TGntData;
class TDmnData;
class TDefData;
class TRulData;
class TSchData;
class TGnrData;

// Type codes of a column (index into the type-name table). The table is
// shared by every server kind; these are the codes MS SQL columns use.
namespace tc {
constexpr std::uint8_t Unknown = 0;
constexpr std::uint8_t Integer = 1;
constexpr std::uint8_t BigInt = 2;
constexpr std::uint8_t Float = 3;
constexpr std::uint8_t DoublePrecision = 4;
constexpr std::uint8_t TinyInt = 8;
constexpr std::uint8_t Real = 9;
constexpr std::uint8_t Double = 10;
constexpr std::uint8_t Number = 11;
constexpr std::uint8_t VarChar = 14;
constexpr std::uint8_t Char = 15;
constexpr std::uint8_t VarChar2 = 17;
constexpr std::uint8_t Date = 18;
constexpr std::uint8_t Time = 19;
constexpr std::uint8_t Timestamp = 20;
constexpr std::uint8_t DateTime = 23;
constexpr std::uint8_t DateTime2 = 24;
constexpr std::uint8_t SmallDateTime = 25;
constexpr std::uint8_t DateTimeOffset = 26;
constexpr std::uint8_t Blob = 41;
constexpr std::uint8_t Binary = 44;
constexpr std::uint8_t Numeric = 46;
constexpr std::uint8_t Decimal = 47;
constexpr std::uint8_t Text = 48;
constexpr std::uint8_t NChar = 49;
constexpr std::uint8_t NVarChar = 50;
constexpr std::uint8_t NText = 52;
constexpr std::uint8_t SmallInt = 54;
constexpr std::uint8_t CString = 56;
constexpr std::uint8_t Bit = 71;
constexpr std::uint8_t Money = 73;
constexpr std::uint8_t SmallMoney = 74;
constexpr std::uint8_t VarBinary = 76;
constexpr std::uint8_t Image = 77;
constexpr std::uint8_t UniqueIdentifier = 79;
constexpr std::uint8_t SysName = 80;
constexpr std::uint8_t SqlVariant = 81;
constexpr std::uint8_t Cursor = 82;
constexpr std::uint8_t CursorVarying = 83;
constexpr std::uint8_t Table = 84;
constexpr std::uint8_t Xml = 85;
constexpr std::uint8_t UserType = 97;
// The CLR system types of SQL Server 2008 and later (schema sys).
constexpr std::uint8_t Geography = 98;
constexpr std::uint8_t Geometry = 99;
constexpr std::uint8_t HierarchyId = 100;
}  // namespace tc

// Number of entries in the type-name table (codes 0 to 96).
constexpr int TypeNameCount = 97;
// The name written for a type code; "? DataType" for codes outside the table
// (the user type code 97 has no entry: its name is the user type's).
// sysname and the CLR system types are written in the letter case SQL
// Server gives them, which a case-sensitive database requires.
const char* GetTypeCodeName(int Code);
// The built-in type code of a SQL Server type name (any letter case,
// without size), 0 for a name that is no built-in type. Synonyms (INTEGER,
// DEC, CHARACTER, ROWVERSION, ...) give the code of their type.
std::uint8_t BuiltInTypeCode(std::string_view Name);

// Parameter directions.
enum : std::uint8_t { pdNone = 0, pdInput = 1, pdOutput = 2, pdInputOutput = 3 };
// Sort order of an index or constraint column entry.
enum : std::uint8_t { soNone = 0, soAscending = 1, soDescending = 2 };

// A masking function as the model keeps it: blanks outside double-quoted
// strings removed, the rest lower case ("partial(2,"XX",0)").
std::string CanonicalMaskingFunction(std::string_view Text);
// The ENCRYPTED WITH (...) text of Always Encrypted: key, type and algorithm
// in one order and spelling.
std::string EncryptionText(const std::string& KeyName, const std::string& Type, const std::string& Algorithm);

// What few columns have, in one block behind one pointer of the column:
// an identity's seed and increment, the table of a table-valued parameter or
// function result.
struct TColumnExtras {
    std::int64_t IdentitySeed = 0;
    std::int64_t IdentityIncrement = 0;
    std::unique_ptr<TTblData> TableType;
};

// A column's pointer to its TColumnExtras: the first member of the union in
// TFldData that holds it and the fields standing for the block's members
// (TColumnNumber, TColumnTable). The block is made when a field is first set
// to something other than its default and goes with the column.
struct TColumnExtrasRef {
    TColumnExtras* P;  // no initializer: the holder's union stays trivial
    TColumnExtras& Make();
    void Free() noexcept;
};

// A number of the block; reads and assigns like a std::int64_t member (0
// while there is no block).
template <std::int64_t TColumnExtras::*Member>
class TColumnNumber {
public:
    TColumnNumber() noexcept = default;
    TColumnNumber(const TColumnNumber&) = delete;
    ~TColumnNumber() = default;
    TColumnNumber& operator=(const TColumnNumber& Other) { return *this = static_cast<std::int64_t>(Other); }
    TColumnNumber& operator=(std::int64_t Value)
    {
        if (Value != 0 || Ref().P)
            Ref().Make().*Member = Value;
        return *this;
    }
    operator std::int64_t() const noexcept { return Ref().P ? Ref().P->*Member : 0; }

private:
    TColumnExtrasRef& Ref() const noexcept
    {
        return *std::launder(reinterpret_cast<TColumnExtrasRef*>(const_cast<TColumnNumber*>(this)));
    }
};

// The table of the block; reads and assigns like a std::unique_ptr<TTblData>
// member.
class TColumnTable {
public:
    TColumnTable() noexcept = default;
    TColumnTable(const TColumnTable&) = delete;
    ~TColumnTable() = default;
    TColumnTable& operator=(const TColumnTable&) = delete;
    TColumnTable& operator=(std::unique_ptr<TTblData>&& Table);

    TTblData* get() const noexcept { return Ref().P ? Ref().P->TableType.get() : nullptr; }
    TTblData* operator->() const noexcept { return get(); }
    TTblData& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    TColumnExtrasRef& Ref() const noexcept
    {
        return *std::launder(reinterpret_cast<TColumnExtrasRef*>(const_cast<TColumnTable*>(this)));
    }
};

class TFldData : public TDbObj {
public:
    explicit TFldData(TCustomObjs* AObjs = nullptr, TDbObj* AParent = nullptr);
    ~TFldData() override;
    const char* ClassName() const override { return "TFldData"; }
    static constexpr TDbObjClass Class{TObjListKind::None, dboField, dboUnknown, "", ""};
    const TDbObjClass& GetClass() const override { return Class; }
    // "Field <table>/"
    std::string GetMessagePrefix() const override;

    std::string GetCaption() const override;
    std::string GetDDL() const override;
    void DropDependents() override;
    void MarkDropped() override;
    void CreateRequired() override;
    // The ADD statement of the column; a NOT NULL column carries its
    // one-column default constraint, which is then marked as existing.
    std::string GetCreateSQL() const override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    void DependencyDropping(TDbObj& Used, TDependObj& Edge) override;
    void DependencyNeeded(TDbObj& User, TDependObj& Edge) override;
    void AddCreateDescriptions() override;
    TDbObj* GetOwner() const override { return Parent; }

    // DefaultValue, with a double-quoted value turned into a string literal.
    std::string GetDefaultText() const;
    bool IsComputed() const { return !Body.empty(); }
    // Copies every attribute but Kind, Parent, TableName and the edges.
    void Assign(const TFldData& Source);
    // The type as compared and as written by ALTER COLUMN.
    std::string GetTypeText() const;
    TDmnData* GetUserType() const;
    bool IsCharacterType() const;
    // The column definition without the name.
    std::string GetColumnText() const;
    // GetColumnText and GetDDL appended to Out.
    void AppendColumnText(std::string& Out) const;
    void AppendDDL(std::string& Out) const;
    // The same, given the column's entry name in its list: when it is the
    // column's name, its shared copy finds the spelling faster.
    void AppendDDL(std::string& Out, const TSharedName& ListedName) const;
    // True when the column is a procedure or function parameter.
    bool IsParameter() const;
    // A parameter's name as written: as spelled, a template placeholder
    // through AppendTemplateText.
    std::string ParameterName() const;

    // Declared for packing; the texts most columns leave empty share one
    // pointer (TRareTexts).
    TSharedName TableName;
    TDbObj* Parent = nullptr;
    union {
        TRareTexts ColumnTexts{};
        TRareField<0> DefaultValue;
        TRareField<1> UserTypeName;
        // Keys (schema-qualified) of the rule and the default bound to the
        // column by sp_bindrule / sp_bindefault, or empty.
        TRareField<2> RuleName;
        TRareField<3> BoundDefault;
        TRareField<4> UserTypeSchema;
        TRareField<5> Collation;
        TRareField<6> XmlCollection;
        // MASKED WITH (FUNCTION = '...'): the function text, without quotes.
        TRareField<7> MaskingFunction;
        // ENCRYPTED WITH (...): the text in the parentheses as written.
        TRareField<8> Encryption;
        // Template placeholders ("<name, type, default>") that a script holds
        // in the place of the data type (the whole type when TypeCode is a
        // user type, else the type's arguments, parenthesized) and of NULL /
        // NOT NULL: written back where they stood (AppendTemplateText).
        TRareField<9> TypePlaceholder;
        TRareField<10> NullPlaceholder;
    };
    union {
        TColumnExtrasRef Extras{};
        TColumnNumber<&TColumnExtras::IdentitySeed> IdentitySeed;
        TColumnNumber<&TColumnExtras::IdentityIncrement> IdentityIncrement;
        TColumnTable TableType;
    };
    int Length = 0;
    int Precision = 0;
    int Scale = 0;
    int Position = 0;
    int CounterpartPosition = -1;
    std::uint8_t TypeCode = 0;
    std::uint8_t Direction = 0;
    std::uint8_t SortOrder = 0;
    // GENERATED ALWAYS AS ROW START (1) / ROW END (2), TRANSACTION_ID START
    // (7) / END (8), SEQUENCE_NUMBER START (9) / END (10): the codes of
    // sys.columns.generated_always_type.
    std::uint8_t GeneratedAlways = 0;
    // Flags, two bytes for all.
    bool Nullable : 1 = true;
    bool Matched : 1 = false;
    bool Identity : 1 = false;
    bool NotForReplication : 1 = false;
    bool RowGuidCol : 1 = false;
    bool Persisted : 1 = false;
    // SPARSE and FILESTREAM columns, READONLY table-valued parameters.
    bool Sparse : 1 = false;
    bool FileStream : 1 = false;
    bool ReadOnly : 1 = false;
    bool Hidden : 1 = false;
    // COLUMN_SET FOR ALL_SPARSE_COLUMNS (an XML column).
    bool ColumnSet : 1 = false;
    // "GENERATED ALWAYS AS ROW START", or empty.
    std::string GeneratedText() const;

protected:
    std::string ColumnTableName() const override { return TableName; }

private:
    // The length, precision and scale suffix of the column definition.
    void AppendSizeText(std::string& Out) const;
    // XmlCollection as compared: DOCUMENT or CONTENT always written.
    std::string XmlCollectionText() const;
    // The column's user type among Container's types, or nullptr.
    TDmnData* FindUserTypeIn(const TObjs* Container) const;
    // The parent table's name as the other structure would name it.
    std::string TargetParentName() const;
};

}  // namespace qvr
