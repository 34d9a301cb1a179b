#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/qvrDBOptions.h"

using namespace qvr;

namespace {

// An instance of each option class with every field away from its initial
// value, so a copy that forgets one field shows.
template <class T> T Filled();

template <> TConnectionOptions Filled()
{
    TConnectionOptions o;
    o.DatabaseName = "Sales";
    o.UserName = "sa";
    o.Password = "pw";
    o.RoleName = "r";
    o.DatabaseSize = "12 MB";
    o.DatabaseOwner = "dbo";
    o.DatabaseCreated = "2024-01-02";
    o.Port = 1433;
    o.HostName = "srv";
    o.Protocol = ptNamedPipe;
    o.UseWindowsAuthentication = true;
    o.ConnectionString = "Provider=SQLOLEDB";
    o.ClientLibrary = "lib.so";
    return o;
}

template <> TMSSQLCompareOptions Filled()
{
    TMSSQLCompareOptions o;
    o.IgnoreFileGroup = true;
    o.IgnoreSysName = false;
    o.CaseSensitiveIdentifiers = true;
    o.UpdateColumnPosition = true;
    o.KeepNameCase = true;
    return o;
}

template <> TMSSQLDatabaseOptions Filled()
{
    TMSSQLDatabaseOptions o;
    o.Collation = "LATIN1_GENERAL_CI_AS";
    o.AnsiNullDefault = o.AnsiNullsEnabled = true;
    o.QuotedIdentifiersEnabled = o.RecursiveTriggersEnabled = true;
    o.DatabaseVersion = 869;
    o.CompatibilityLevel = 140;
    return o;
}

template <> TMSSQLServerOptions Filled()
{
    TMSSQLServerOptions o;
    o.DBCharSet = "cp1252";
    o.Collation = "SQL_LATIN1_GENERAL_CP1_CI_AS";
    o.SQLServerVersion = st_MSSQL2016;
    o.MSSQLCompareOptions = Filled<TMSSQLCompareOptions>();
    o.DatabaseOptions = Filled<TMSSQLDatabaseOptions>();
    return o;
}

template <> TScriptOptions Filled()
{
    TScriptOptions o;
    o.GenerateScript = o.Connect = o.SQLDialect = o.DBCharSet = false;
    o.LocalSQL = true;
    o.FloatFormat = "0.00";
    o.DateFormat = "yyyy-mm-dd";
    o.TimeFormat = "hh:nn";
    o.DateTimeFormat = "yyyy-mm-dd hh:nn";
    return o;
}

template <> TIBServerOptions Filled()
{
    TIBServerOptions o;
    o.SQLServerVersion = 7;
    o.IBDatabaseOptions.PageSize = 8192;
    o.IBDatabaseOptions.DefaultCharSet = "UTF8";
    TIBCompareOptions& c = o.IBCompareOptions;
    c.DbCharsetCompare = c.FldCharsetCompare = c.ModifySystemTables = true;
    c.UpdateDescriptionMode = udComment;
    c.GenerateCOMMIT = c.AllowDataTypeConversion = c.UpdateGeneratorValues = true;
    c.UseRECONNECT = c.UpdateFieldPosition = c.ExtractOnlyComparedObjects = false;
    o.SQLDialect = 1;
    o.DBCharSet = "WIN1252";
    return o;
}

template <> TMySQLServerOptions Filled()
{
    TMySQLServerOptions o;
    o.SQLServerVersion = 4;
    o.CharSet = "utf8mb4";
    o.Names = "latin1";
    o.MySQLCompareOptions.CaseSensitiveIdentifiers = false;
    return o;
}

template <> TASAServerOptions Filled()
{
    TASAServerOptions o;
    o.SQLServerVersion = 1;
    o.ASACompareOptions.CaseSensitiveIdentifiers = true;
    return o;
}

template <> TASEServerOptions Filled()
{
    TASEServerOptions o;
    o.SQLServerVersion = 3;
    TASECompareOptions& c = o.ASECompareOptions;
    c.IgnoreFileGroup = c.CaseSensitiveIdentifiers = true;
    c.IgnoreSysName = c.CompareDBOptions = false;
    return o;
}

template <> TOracleServerOptions Filled()
{
    TOracleServerOptions o;
    o.SQLServerVersion = 9;
    return o;
}

template <> TPGSQLServerOptions Filled()
{
    TPGSQLServerOptions o;
    o.SQLServerVersion = 11;
    return o;
}

template <> TDB2ServerOptions Filled()
{
    TDB2ServerOptions o;
    o.SQLServerVersion = 2;
    return o;
}

}  // namespace

TEST(MSSQLServerOptions, NewObjectHasInitialValues)
{
    const TMSSQLServerOptions o;
    EXPECT_EQ(o.SQLServerVersion, st_MSSQL2000);
    EXPECT_FALSE(o.IsDefaultStoredVersion());
    EXPECT_EQ(o.DBCharSet, "");
    EXPECT_EQ(o.Collation, "");
    EXPECT_FALSE(o.MSSQLCompareOptions.IgnoreFileGroup);
    EXPECT_TRUE(o.MSSQLCompareOptions.IgnoreSysName);
    EXPECT_FALSE(o.MSSQLCompareOptions.CaseSensitiveIdentifiers);
    EXPECT_FALSE(o.MSSQLCompareOptions.UpdateColumnPosition);
    EXPECT_EQ(o.DatabaseOptions, TMSSQLDatabaseOptions());
    EXPECT_EQ(o.DatabaseOptions.CompatibilityLevel, 0);
}

TEST(OptionsReset, ConnectionOptionsEndWithLocalProtocol)
{
    EXPECT_EQ(TConnectionOptions().Protocol, ptTCP);

    TConnectionOptions o = Filled<TConnectionOptions>();
    o.Reset();
    TConnectionOptions expected;
    expected.Protocol = ptLocal;
    EXPECT_EQ(o, expected);
}

TEST(OptionsReset, KeepsTheFieldsResetLeavesAlone)
{
    TMSSQLCompareOptions c = Filled<TMSSQLCompareOptions>();
    c.Reset();
    EXPECT_FALSE(c.IgnoreFileGroup);
    EXPECT_TRUE(c.IgnoreSysName);
    EXPECT_FALSE(c.CaseSensitiveIdentifiers);
    EXPECT_TRUE(c.UpdateColumnPosition);
    EXPECT_TRUE(c.KeepNameCase);

    TMSSQLDatabaseOptions d = Filled<TMSSQLDatabaseOptions>();
    d.Reset();
    TMSSQLDatabaseOptions expected;
    expected.CompatibilityLevel = 140;
    EXPECT_EQ(d, expected);
}

TEST(OptionsReset, ServerOptionsResetTheirOwnedObjects)
{
    TMSSQLServerOptions o = Filled<TMSSQLServerOptions>();
    o.Reset();
    EXPECT_EQ(o.SQLServerVersion, st_MSSQL2000);
    EXPECT_EQ(o.DBCharSet, "");
    EXPECT_EQ(o.Collation, "");
    EXPECT_TRUE(o.MSSQLCompareOptions.IgnoreSysName);
    EXPECT_FALSE(o.MSSQLCompareOptions.IgnoreFileGroup);
    EXPECT_TRUE(o.MSSQLCompareOptions.UpdateColumnPosition);  // kept, as by its own Reset
    EXPECT_EQ(o.DatabaseOptions.Collation, "");
    EXPECT_EQ(o.DatabaseOptions.CompatibilityLevel, 140);

    TIBSQLExecOptions ib;
    ib.Assign(Filled<TIBServerOptions>());
    ib.Reset();
    EXPECT_EQ(static_cast<const TIBServerOptions&>(ib), TIBServerOptions());
    EXPECT_STREQ(ib.ClassName(), "TIBSQLExecOptions");
}

TEST(OptionsReset, DatabaseLevelResetKeepsServerSettings)
{
    TMSSQLServerOptions ms = Filled<TMSSQLServerOptions>();
    ms.ResetDatabaseOptions();
    EXPECT_EQ(ms.SQLServerVersion, st_MSSQL2016);
    EXPECT_EQ(ms.MSSQLCompareOptions, Filled<TMSSQLCompareOptions>());
    EXPECT_EQ(ms.DatabaseOptions.Collation, "");
    EXPECT_FALSE(ms.DatabaseOptions.AnsiNullsEnabled);

    TIBServerOptions ib = Filled<TIBServerOptions>();
    ib.ResetDatabaseOptions();
    EXPECT_EQ(ib.IBDatabaseOptions, TIBDatabaseOptions());
    EXPECT_EQ(ib.IBCompareOptions, Filled<TIBServerOptions>().IBCompareOptions);
    EXPECT_EQ(ib.SQLServerVersion, 7);
}

// Assign and AssignTo, called through the base class as the components do,
// copy every field including the owned sub-objects.
template <class T>
class OptionsRoundTrip : public ::testing::Test {};

using CopiedOptions = ::testing::Types<TConnectionOptions, TMSSQLCompareOptions, TMSSQLDatabaseOptions,
                                       TMSSQLServerOptions, TScriptOptions, TIBServerOptions,
                                       TMySQLServerOptions, TASAServerOptions, TASEServerOptions,
                                       TOracleServerOptions, TPGSQLServerOptions, TDB2ServerOptions>;
TYPED_TEST_SUITE(OptionsRoundTrip, CopiedOptions);

TYPED_TEST(OptionsRoundTrip, AssignAndAssignToCopyEveryField)
{
    const TypeParam source = Filled<TypeParam>();
    ASSERT_NE(source, TypeParam());

    TypeParam viaAssign;
    static_cast<TPersistent&>(viaAssign).Assign(source);
    EXPECT_EQ(viaAssign, source);

    TypeParam viaAssignTo;
    static_cast<const TPersistent&>(source).AssignTo(viaAssignTo);
    EXPECT_EQ(viaAssignTo, source);

    // Copying the defaults back over a filled object restores them.
    viaAssign.Assign(TypeParam());
    EXPECT_EQ(viaAssign, TypeParam());
}

TEST(OptionsCopy, OwnedObjectsAreCopiedIntoNotReplaced)
{
    TMSSQLServerOptions o;
    const TMSSQLCompareOptions* owned = &o.MSSQLCompareOptions;

    TMSSQLCompareOptions given = Filled<TMSSQLCompareOptions>();
    o.SetMSSQLCompareOptions(given);
    given.IgnoreFileGroup = false;  // the caller's object stays its own
    EXPECT_EQ(&o.MSSQLCompareOptions, owned);
    EXPECT_EQ(o.MSSQLCompareOptions, Filled<TMSSQLCompareOptions>());

    o.Assign(TMSSQLServerOptions());
    EXPECT_EQ(&o.MSSQLCompareOptions, owned);
    EXPECT_EQ(o.MSSQLCompareOptions, TMSSQLCompareOptions());
}

TEST(OptionsCopy, InterBaseFamilyCopiesAcrossItsSubclasses)
{
    // Structure -> executor -> connection, the way the components pass them on.
    const TIBServerOptions structure = Filled<TIBServerOptions>();
    TIBSQLExecOptions exec;
    exec.Assign(structure);
    TIBEngineOptions engine;
    exec.AssignTo(engine);
    EXPECT_EQ(static_cast<const TIBServerOptions&>(engine), structure);

    TIBServerOptions back;
    back.Assign(engine);
    EXPECT_EQ(back, structure);
    EXPECT_STREQ(engine.ClassName(), "TIBEngineOptions");
}

TEST(OptionsCopy, UnrelatedClassesAreRefused)
{
    struct Case {
        std::function<std::unique_ptr<TPersistent>()> source, dest;
        const char* message;
    };
    const Case cases[] = {
        {[] { return std::make_unique<TMSSQLCompareOptions>(); }, [] { return std::make_unique<TScriptOptions>(); },
         "Cannot assign a TMSSQLCompareOptions to a TScriptOptions"},
        // Same fields, different kind.
        {[] { return std::make_unique<TMSSQLCompareOptions>(); },
         [] { return std::make_unique<TASECompareOptions>(); },
         "Cannot assign a TMSSQLCompareOptions to a TASECompareOptions"},
        // A container is not its part, nor the other way round.
        {[] { return std::make_unique<TMSSQLServerOptions>(); },
         [] { return std::make_unique<TMSSQLCompareOptions>(); },
         "Cannot assign a TMSSQLServerOptions to a TMSSQLCompareOptions"},
        {[] { return std::make_unique<TIBCompareOptions>(); }, [] { return std::make_unique<TIBSQLExecOptions>(); },
         "Cannot assign a TIBCompareOptions to a TIBSQLExecOptions"},
        {[] { return std::make_unique<TOracleCompareOptions>(); },
         [] { return std::make_unique<TPgSQLCompareOptions>(); },
         "Cannot assign a TOracleCompareOptions to a TPgSQLCompareOptions"},
    };
    for (const auto& c : cases) {
        auto source = c.source();
        auto dest = c.dest();
        try {
            dest->Assign(*source);
            ADD_FAILURE() << "Assign accepted: " << c.message;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        try {
            source->AssignTo(*dest);
            ADD_FAILURE() << "AssignTo accepted: " << c.message;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(OptionsCopy, RefusedAssignLeavesDestinationUntouched)
{
    TScriptOptions dest = Filled<TScriptOptions>();
    EXPECT_THROW(dest.Assign(Filled<TMSSQLCompareOptions>()), EConvertError);
    EXPECT_EQ(dest, Filled<TScriptOptions>());
}
