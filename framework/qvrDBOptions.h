// Option objects: how to reach a database, which server product and version a
// structure describes, how objects are compared and how a whole-structure
// script is written. Each is a small value object owned by the component that
// publishes it; components copy them into each other with Assign/AssignTo.
//
// None of these classes knows how to save itself. TConnectionOptions holds a
// password in memory; anything that ever persists option objects must leave
// Password out.
#pragma once

#include <string>

#include "framework/qvrComponent.h"
#include "framework/qvrTypes.h"

namespace qvr {

// Shared copy operations of the option classes. Self is the class that owns
// the fields to copy; Base is what it derives from (TPersistent, or a parent
// option class). Assign accepts a Source that is a Self (or derived from Self)
// and copies Self's part by value, owned sub-objects included; anything else
// goes to Base, and at the end of the chain TPersistent raises EConvertError
// ("Cannot assign a X to a Y").
template <class Self, class Base = TPersistent>
class TOptionCopy : public Base {
public:
    void Assign(const TPersistent& Source) override
    {
        if (const auto* src = dynamic_cast<const Self*>(&Source))
            static_cast<Self&>(*this) = *src;
        else
            Base::Assign(Source);
    }

    void AssignTo(TPersistent& Dest) const override
    {
        if (auto* dst = dynamic_cast<Self*>(&Dest))
            *dst = static_cast<const Self&>(*this);
        else
            Base::AssignTo(Dest);
    }

    // Lets each option class default its comparison over its own fields; the
    // copy helper itself carries no state.
    bool operator==(const TOptionCopy&) const { return true; }
};

// ---------------------------------------------------------------------------
// Connection

class TConnectionOptions : public TOptionCopy<TConnectionOptions> {
public:
    const char* ClassName() const override { return "TConnectionOptions"; }
    bool operator==(const TConnectionOptions&) const = default;

    // Empties every string, Port 0, UseWindowsAuthentication False and
    // Protocol ptLocal (a new object starts with ptTCP).
    void Reset();

    std::string DatabaseName;
    std::string UserName;
    std::string Password;  // in memory only, never written anywhere
    std::string RoleName;
    std::string DatabaseSize;     // for the script header
    std::string DatabaseOwner;    // for the script header
    std::string DatabaseCreated;  // for the script header
    int Port = 0;
    std::string HostName;
    TQVRProtocol Protocol = ptTCP;
    bool UseWindowsAuthentication = false;
    std::string ConnectionString;
    std::string ClientLibrary;
};

// ---------------------------------------------------------------------------
// MS SQL

class TMSSQLCompareOptions : public TOptionCopy<TMSSQLCompareOptions> {
public:
    const char* ClassName() const override { return "TMSSQLCompareOptions"; }
    bool operator==(const TMSSQLCompareOptions&) const = default;

    // Back to the initial values; UpdateColumnPosition and KeepNameCase keep
    // their values.
    void Reset();

    bool IgnoreFileGroup = false;
    bool IgnoreSysName = true;
    bool CaseSensitiveIdentifiers = false;
    bool UpdateColumnPosition = false;
    // Identifiers are kept and compared in upper case (case-insensitive
    // names); with KeepNameCase the generated statements still write each
    // one as the master spells it.
    bool KeepNameCase = false;
};

// Database-level settings read from the catalog.
class TMSSQLDatabaseOptions : public TOptionCopy<TMSSQLDatabaseOptions> {
public:
    const char* ClassName() const override { return "TMSSQLDatabaseOptions"; }
    bool operator==(const TMSSQLDatabaseOptions&) const = default;

    // Empties Collation, clears the four flags and DatabaseVersion;
    // CompatibilityLevel keeps its value.
    void Reset();

    std::string Collation;
    bool AnsiNullDefault = false;
    bool AnsiNullsEnabled = false;
    bool QuotedIdentifiersEnabled = false;
    bool RecursiveTriggersEnabled = false;
    int DatabaseVersion = 0;     // the database's internal version number
    int CompatibilityLevel = 0;  // 80, 90, 100, ...
};

class TMSSQLServerOptions : public TOptionCopy<TMSSQLServerOptions> {
public:
    const char* ClassName() const override { return "TMSSQLServerOptions"; }
    bool operator==(const TMSSQLServerOptions&) const = default;

    // The value a stored design leaves out for SQLServerVersion. It differs
    // from the initial value (st_MSSQL2000): whoever stores the version must
    // read an omitted value back as st_MSSQL2017, or better always write it.
    static constexpr TMSSQLServerVersionType DefaultStoredSQLServerVersion = st_MSSQL2017;
    bool IsDefaultStoredVersion() const { return SQLServerVersion == DefaultStoredSQLServerVersion; }

    // Copies Value into the owned object.
    void SetMSSQLCompareOptions(const TMSSQLCompareOptions& Value) { MSSQLCompareOptions.Assign(Value); }

    // SQLServerVersion st_MSSQL2000, DBCharSet and Collation empty, both owned
    // objects reset by their own Reset.
    void Reset();
    // What a cleared structure forgets: the database-level settings only.
    void ResetDatabaseOptions() { DatabaseOptions.Reset(); }

    std::string DBCharSet;
    std::string Collation;  // upper case when read from a server
    TMSSQLServerVersionType SQLServerVersion = st_MSSQL2000;
    TMSSQLCompareOptions MSSQLCompareOptions;  // owned
    TMSSQLDatabaseOptions DatabaseOptions;     // owned, unpublished
};

// ---------------------------------------------------------------------------
// Whole-structure script

class TScriptOptions : public TOptionCopy<TScriptOptions> {
public:
    const char* ClassName() const override { return "TScriptOptions"; }
    bool operator==(const TScriptOptions&) const = default;

    void Reset() { *this = TScriptOptions(); }

    bool GenerateScript = true;
    bool Connect = true;
    bool SQLDialect = true;
    bool DBCharSet = true;
    bool LocalSQL = false;
    std::string FloatFormat;
    std::string DateFormat;
    std::string TimeFormat;
    std::string DateTimeFormat;
};

// ---------------------------------------------------------------------------
// Other server kinds. They are carried and copied so every component offers
// the full set of option properties; only IBCompareOptions'
// ExtractOnlyComparedObjects is read on the MS SQL path. Reset gives back the
// initial values everywhere.

class TIBDatabaseOptions : public TOptionCopy<TIBDatabaseOptions> {
public:
    const char* ClassName() const override { return "TIBDatabaseOptions"; }
    bool operator==(const TIBDatabaseOptions&) const = default;

    void Reset() { *this = TIBDatabaseOptions(); }

    int PageSize = 0;
    std::string DefaultCharSet;
};

class TIBCompareOptions : public TOptionCopy<TIBCompareOptions> {
public:
    const char* ClassName() const override { return "TIBCompareOptions"; }
    bool operator==(const TIBCompareOptions&) const = default;

    void Reset() { *this = TIBCompareOptions(); }

    bool DbCharsetCompare = false;
    bool FldCharsetCompare = false;
    TUpdateDescriptionType UpdateDescriptionMode = udSysTables;
    bool ModifySystemTables = false;
    bool GenerateCOMMIT = false;
    bool UseRECONNECT = true;
    bool AllowDataTypeConversion = false;
    bool UpdateFieldPosition = true;
    bool ExtractOnlyComparedObjects = true;  // also read by the comparer
    bool UpdateGeneratorValues = false;
};

// TIBSQLExecOptions and TIBEngineOptions add nothing of their own: any member
// of this family copies into any other (base, executor's or connection's),
// which is how the executor hands a structure's options to its connection.
class TIBServerOptions : public TOptionCopy<TIBServerOptions> {
public:
    const char* ClassName() const override { return "TIBServerOptions"; }
    bool operator==(const TIBServerOptions&) const = default;

    void SetIBDatabaseOptions(const TIBDatabaseOptions& Value) { IBDatabaseOptions.Assign(Value); }
    void SetIBCompareOptions(const TIBCompareOptions& Value) { IBCompareOptions.Assign(Value); }

    void Reset() { *this = TIBServerOptions(); }
    void ResetDatabaseOptions() { IBDatabaseOptions.Reset(); }

    TIBSQLServerVersionType SQLServerVersion = 10;
    TIBDatabaseOptions IBDatabaseOptions;  // owned
    TIBCompareOptions IBCompareOptions;    // owned
    int SQLDialect = 3;
    std::string DBCharSet;
};

class TIBSQLExecOptions : public TIBServerOptions {
public:
    const char* ClassName() const override { return "TIBSQLExecOptions"; }
};

class TIBEngineOptions : public TIBServerOptions {
public:
    const char* ClassName() const override { return "TIBEngineOptions"; }
};

class TMySQLCompareOptions : public TOptionCopy<TMySQLCompareOptions> {
public:
    const char* ClassName() const override { return "TMySQLCompareOptions"; }
    bool operator==(const TMySQLCompareOptions&) const = default;

    void Reset() { *this = TMySQLCompareOptions(); }

    bool CaseSensitiveIdentifiers = true;
};

class TMySQLServerOptions : public TOptionCopy<TMySQLServerOptions> {
public:
    const char* ClassName() const override { return "TMySQLServerOptions"; }
    bool operator==(const TMySQLServerOptions&) const = default;

    void SetMySQLCompareOptions(const TMySQLCompareOptions& Value) { MySQLCompareOptions.Assign(Value); }

    void Reset() { *this = TMySQLServerOptions(); }

    TMySQLServerVersionType SQLServerVersion = 2;
    std::string CharSet;
    std::string Names;
    TMySQLCompareOptions MySQLCompareOptions;  // owned
};

class TASACompareOptions : public TOptionCopy<TASACompareOptions> {
public:
    const char* ClassName() const override { return "TASACompareOptions"; }
    bool operator==(const TASACompareOptions&) const = default;

    void Reset() { *this = TASACompareOptions(); }

    bool CaseSensitiveIdentifiers = false;
};

class TASAServerOptions : public TOptionCopy<TASAServerOptions> {
public:
    const char* ClassName() const override { return "TASAServerOptions"; }
    bool operator==(const TASAServerOptions&) const = default;

    void SetASACompareOptions(const TASACompareOptions& Value) { ASACompareOptions.Assign(Value); }

    void Reset() { *this = TASAServerOptions(); }
    // No database-level settings are kept for this kind; present so a
    // cleared structure treats the three kinds alike.
    void ResetDatabaseOptions() {}

    TASAServerVersionType SQLServerVersion = 4;
    TASACompareOptions ASACompareOptions;  // owned
};

class TASECompareOptions : public TOptionCopy<TASECompareOptions> {
public:
    const char* ClassName() const override { return "TASECompareOptions"; }
    bool operator==(const TASECompareOptions&) const = default;

    void Reset() { *this = TASECompareOptions(); }

    bool IgnoreFileGroup = false;
    bool IgnoreSysName = true;
    bool CaseSensitiveIdentifiers = false;
    bool CompareDBOptions = true;
};

class TASEServerOptions : public TOptionCopy<TASEServerOptions> {
public:
    const char* ClassName() const override { return "TASEServerOptions"; }
    bool operator==(const TASEServerOptions&) const = default;

    void SetASECompareOptions(const TASECompareOptions& Value) { ASECompareOptions.Assign(Value); }

    void Reset() { *this = TASEServerOptions(); }

    TASEServerVersionType SQLServerVersion = 0;
    TASECompareOptions ASECompareOptions;  // owned
};

class TOracleCompareOptions : public TOptionCopy<TOracleCompareOptions> {
public:
    const char* ClassName() const override { return "TOracleCompareOptions"; }
    bool operator==(const TOracleCompareOptions&) const = default;

    void Reset() {}
};

class TOracleServerOptions : public TOptionCopy<TOracleServerOptions> {
public:
    const char* ClassName() const override { return "TOracleServerOptions"; }
    bool operator==(const TOracleServerOptions&) const = default;

    void SetOracleCompareOptions(const TOracleCompareOptions& Value) { OracleCompareOptions.Assign(Value); }

    void Reset() { *this = TOracleServerOptions(); }

    TOracleServerVersionType SQLServerVersion = 3;
    TOracleCompareOptions OracleCompareOptions;  // owned
};

class TPgSQLCompareOptions : public TOptionCopy<TPgSQLCompareOptions> {
public:
    const char* ClassName() const override { return "TPgSQLCompareOptions"; }
    bool operator==(const TPgSQLCompareOptions&) const = default;

    void Reset() {}
};

class TPGSQLServerOptions : public TOptionCopy<TPGSQLServerOptions> {
public:
    const char* ClassName() const override { return "TPGSQLServerOptions"; }
    bool operator==(const TPGSQLServerOptions&) const = default;

    void SetPGSQLCompareOptions(const TPgSQLCompareOptions& Value) { PGSQLCompareOptions.Assign(Value); }

    void Reset() { *this = TPGSQLServerOptions(); }

    TPGSQLServerVersionType SQLServerVersion = 5;
    TPgSQLCompareOptions PGSQLCompareOptions;  // owned
};

class TDB2CompareOptions : public TOptionCopy<TDB2CompareOptions> {
public:
    const char* ClassName() const override { return "TDB2CompareOptions"; }
    bool operator==(const TDB2CompareOptions&) const = default;

    void Reset() {}
};

class TDB2ServerOptions : public TOptionCopy<TDB2ServerOptions> {
public:
    const char* ClassName() const override { return "TDB2ServerOptions"; }
    bool operator==(const TDB2ServerOptions&) const = default;

    void SetDB2CompareOptions(const TDB2CompareOptions& Value) { DB2CompareOptions.Assign(Value); }

    void Reset() { *this = TDB2ServerOptions(); }

    TDB2ServerVersionType SQLServerVersion = 0;
    TDB2CompareOptions DB2CompareOptions;  // owned
};

}  // namespace qvr
