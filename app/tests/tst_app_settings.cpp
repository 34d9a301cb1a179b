// The settings file, the INI reader/writer and the connection strings.
#include "ConnectionString.h"
#include "DemoSettings.h"
#include "IniFile.h"
#include "access/qvrDB_ADO.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace qvr;

namespace {

// Binary mode keeps carriage returns as they are on platforms that translate line ends, which the
// whole-file comparisons with "\r\n" text need. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison.
std::string ReadAll(const QString& FileName)
{
    std::ifstream in(FileName.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary as well, so line ends and mark bytes reach the disk unchanged. Opening truncates: a
// second call on the same path replaces the content. The stream is flushed and closed on return,
// before a reader opens the file.
void WriteAll(const QString& FileName, const std::string& Text)
{
    std::ofstream out(FileName.toStdString(), std::ios::binary);
    out << Text;
}

}  // namespace

// The class holds no state: a test that needs a file makes a QTemporaryDir of its own, removed
// when the test returns, so tests can run alone or in another order. Qt Test runs a slot once for
// each row added by the slot of the same name ending in _data.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void boolParsing_data();
    void boolParsing();
    void namesCaseInsensitiveValuesTrimmed();
    void doubledByteOrderMarkReadsAsOne();
    void writeKeepsOtherContentWithCrLf();
    void lineBreakInValueCannotAddKeys();
    void settingsRoundTrip();
    void settingsDefaultsWhenMissingOrUnreadable();
    void connectionStrings_data();
    void connectionStrings();
    void connectionLayerReadsTheValuesBack_data();
    void connectionLayerReadsTheValuesBack();
    void passwordsMasked_data();
    void passwordsMasked();
};

// A row gives the text after the equals sign, the default passed to ReadBool and the result. Where
// the text is a number, the default is the opposite of the result, so handing back the default
// would fail. "yes" comes with both defaults to show that unusable text gives the caller's
// default.
void TestSettings::boolParsing_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("2 is True") << "2" << false << true;
    QTest::newRow("0 is False") << "0" << true << false;
    QTest::newRow("1 is True") << "1" << false << true;
    QTest::newRow("-1 is True") << "-1" << false << true;
    QTest::newRow("blanks around") << "  0  " << true << false;
    QTest::newRow("garbage, default True") << "yes" << true << true;
    QTest::newRow("garbage, default False") << "yes" << false << false;
    QTest::newRow("number then garbage") << "1x" << false << false;
    QTest::newRow("empty") << "" << true << true;
}

// One file is read in two ways. The row's default goes to ReadBool alone; LoadDemoSettings brings
// its own, which is True. So "1x" with default False is expected as False from the first call and
// as True from the second.
void TestSettings::boolParsing()
{
    QFETCH(QString, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    QString file = dir.filePath("b.ini");
    WriteAll(file, "[Databases]\r\nMasterFromDatabase=" + value.toStdString() + "\r\n");
    TIniFile ini(file.toStdString());
    QCOMPARE(ini.ReadBool("Databases", "MasterFromDatabase", defaultValue), expected);
    // The same rule through the settings, where a missing key means True.
    QCOMPARE(LoadDemoSettings(file.toStdString()).MasterFromDatabase,
             value.trimmed().isEmpty() || value == "yes" || value == "1x" ? true : expected);
}

void TestSettings::namesCaseInsensitiveValuesTrimmed()
{
    QTemporaryDir dir;
    QString file = dir.filePath("c.ini");
    // The section has blanks inside its brackets and differs in case from the name asked for, and
    // so does the key. The second masterdbms and the second [DATABASES] section are there to be
    // passed over.
    WriteAll(file, "; comment\n[ databases ]\nMASTERDBMS =  Sales  \nmasterdbms=Second\n"
                   "[Other]\nTargetDBMS=Wrong\n[DATABASES]\nTargetDBMS=AlsoWrong\n");
    TIniFile ini(file.toStdString());
    // "Sales" without its blanks shows three things at once: the names matched, the value was
    // trimmed, and the first of two equal keys won over "Second".
    QCOMPARE(ini.ReadString("Databases", "MasterDBMS", "x"), std::string("Sales"));
    // The first section of a name wins, as the first key does.
    QCOMPARE(ini.ReadString("Databases", "TargetDBMS", "none"), std::string("none"));
    QCOMPARE(ini.ReadString("other", "targetdbms", ""), std::string("Wrong"));
}

void TestSettings::doubledByteOrderMarkReadsAsOne()
{
    // An editor that saved the mark twice: the first section is still one,
    // and what is written reads back the same.
    QTemporaryDir dir;
    QString file = dir.filePath("bom.ini");
    // The mark is the three bytes EF BB BF, here twice. If one copy stayed, the line would not
    // begin with a bracket and the section would be missed. The bracket also ends the last hex
    // escape; a letter from A to F in its place would be read as part of it.
    WriteAll(file, "\xEF\xBB\xBF\xEF\xBB\xBF[Databases]\nMasterDBMS=Sales\n");
    TIniFile ini(file.toStdString());
    QCOMPARE(ini.ReadString("Databases", "MasterDBMS", ""), std::string("Sales"));
    // The reader's own text goes back to disk and is parsed again. Equal texts mean that a save
    // followed by a load changes nothing further.
    WriteAll(file, ini.GetText());
    QCOMPARE(TIniFile(file.toStdString()).GetText(), ini.GetText());
}

void TestSettings::writeKeepsOtherContentWithCrLf()
{
    QTemporaryDir dir;
    QString file = dir.filePath("w.ini");
    // Bare line feeds, a comment, a foreign section and lower-case names: content the writer has
    // to carry over while it changes two keys.
    WriteAll(file, "; kept\n[Window]\nLeft=10\n\n[databases]\nmasterdbms=Old\nExtra=kept too\n");
    TIniFile ini(file.toStdString());
    // The key exists as masterdbms, so its value is replaced in place and the file keeps its own
    // spelling. MasterFromDatabase does not exist yet and goes after the last key of the section.
    ini.WriteString("Databases", "MasterDBMS", "New");
    ini.WriteBool("Databases", "MasterFromDatabase", false);
    std::string error;
    QVERIFY2(ini.UpdateFile(error), error.c_str());
    QCOMPARE(ReadAll(file), std::string("; kept\r\n[Window]\r\nLeft=10\r\n\r\n[databases]\r\nmasterdbms=New\r\n"
                                        "Extra=kept too\r\nMasterFromDatabase=0\r\n"));
}

void TestSettings::lineBreakInValueCannotAddKeys()
{
    QTemporaryDir dir;
    QString file = dir.filePath("n.ini");
    TIniFile ini(file.toStdString());
    // The value holds a line break followed by text in the form of a key. Carriage return and line
    // feed become one blank each, hence the two blanks in the value read back.
    ini.WriteString("Databases", "MasterDBMS", "Sales\r\nTargetFromDatabase=0");
    std::string error;
    QVERIFY(ini.UpdateFile(error));
    // A second reader is used so that the check covers what is on disk, not what the first one
    // still holds in memory.
    TIniFile back(file.toStdString());
    QVERIFY(!back.ValueExists("Databases", "TargetFromDatabase"));
    QCOMPARE(back.ReadString("Databases", "MasterDBMS", ""), std::string("Sales  TargetFromDatabase=0"));
}

void TestSettings::settingsRoundTrip()
{
    QTemporaryDir dir;
    QString file = dir.filePath(kIniFileName);
    TDemoSettings s;
    s.MasterDB = "Sales";
    s.TargetDB = "Sales Copy";
    s.MasterScript = "/tmp/master script.sql";
    s.TargetScript = "/tmp/target.SQL";
    // The two flags differ, so a mix-up of master and target would show. False and version 3 also
    // differ from the defaults, so a load that ignored the file would fail.
    s.MasterFromDatabase = false;
    s.TargetFromDatabase = true;
    s.ServerVersion = 3;
    std::string error;
    QVERIFY2(SaveDemoSettings(file.toStdString(), s, error), error.c_str());
    // The whole text is compared because it fixes the key names, their order and the 0 and 1 form
    // of the flags. A changed key name would make settings already saved fall back to defaults.
    QCOMPARE(ReadAll(file), std::string("[Databases]\r\nMasterDBMS=Sales\r\nTargetDBMS=Sales Copy\r\n"
                                        "MasterScriptMS=/tmp/master script.sql\r\n"
                                        "TargetScriptMS=/tmp/target.SQL\r\nMasterFromDatabase=0\r\n"
                                        "TargetFromDatabase=1\r\nServerVersion=3\r\n"));
    TDemoSettings b = LoadDemoSettings(file.toStdString());
    QCOMPARE(b.MasterDB, s.MasterDB);
    QCOMPARE(b.TargetDB, s.TargetDB);
    QCOMPARE(b.MasterScript, s.MasterScript);
    QCOMPARE(b.TargetScript, s.TargetScript);
    QCOMPARE(b.MasterFromDatabase, false);
    QCOMPARE(b.TargetFromDatabase, true);
    QCOMPARE(b.ServerVersion, 3);
}

void TestSettings::settingsDefaultsWhenMissingOrUnreadable()
{
    QTemporaryDir dir;
    // Missing, a directory in the file's place, and keys with unusable values.
    QString bad = dir.filePath("bad.ini");
    // Both keys are present but unusable: "no" is not a number, and 99 is expected to be turned
    // down as a version. The result has to equal that of a missing file.
    WriteAll(bad, "[Databases]\r\nMasterFromDatabase=no\r\nServerVersion=99\r\n");
    for (const QString& f : {dir.filePath("missing.ini"), dir.path(), bad}) {
        TDemoSettings s = LoadDemoSettings(f.toStdString());
        QVERIFY(s.MasterDB.empty() && s.TargetDB.empty() && s.MasterScript.empty() && s.TargetScript.empty());
        QVERIFY(s.MasterFromDatabase);
        QVERIFY(s.TargetFromDatabase);
        QCOMPARE(s.ServerVersion, int(st_MSSQL2019));
    }
    // A file that cannot be written is reported, and no half file is left.
    std::string error;
    // The folders above the file do not exist, so the save has to return false and put a text in
    // error.
    QVERIFY(!SaveDemoSettings(dir.filePath("no/such/dir/x.ini").toStdString(), TDemoSettings(), error));
    QVERIFY(!error.empty());
}

void TestSettings::connectionStrings_data()
{
    QTest::addColumn<bool>("win");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    // User and password are filled in on purpose: with a Windows login neither may appear in the
    // string.
    QTest::newRow("windows") << true << "SRV1" << "Sales" << "sa" << "pw"
                             << "Provider=SQLOLEDB;Initial Catalog=Sales;Data Source=SRV1;"
                                "Integrated Security=SSPI;Persist Security Info=False;";
    // An empty server, user or password leaves its key out altogether instead of writing a key
    // with an empty value.
    QTest::newRow("sql, all empty") << false << "" << "Sales" << "" << ""
                                    << "Provider=SQLOLEDB;Initial Catalog=Sales;Persist Security Info=True;";
    QTest::newRow("sql, user and password")
        << false << "SRV1" << "Sales" << "sa" << "pw"
        << "Provider=SQLOLEDB;Initial Catalog=Sales;Data Source=SRV1;Persist Security Info=True;"
           "User ID=sa;Password=pw;";
    QTest::newRow("sql, password only") << false << "" << "Sales" << "" << "pw"
                                        << "Provider=SQLOLEDB;Initial Catalog=Sales;Persist Security Info=True;"
                                           "Password=pw;";
    // Without the quotes the semicolon would end the password and the rest would be read as a key
    // of its own, changing the login method.
    QTest::newRow("password with ;") << false << "" << "Sales" << "sa" << "a;Integrated Security=SSPI"
                                     << "Provider=SQLOLEDB;Initial Catalog=Sales;Persist Security Info=True;"
                                        "User ID=sa;Password=\"a;Integrated Security=SSPI\";";
    // A double quote inside the value makes single quotes the wrapper, and the value itself stays
    // unchanged.
    QTest::newRow("double quote in password") << false << "" << "Sales" << "" << "a\"b"
                                              << "Provider=SQLOLEDB;Initial Catalog=Sales;"
                                                 "Persist Security Info=True;Password='a\"b';";
    // With both kinds of quote present, double quotes wrap the value and an inner one is doubled:
    // a'b"c; becomes "a'b""c;".
    QTest::newRow("both quotes") << false << "" << "Sales" << "" << "a'b\"c;"
                                 << "Provider=SQLOLEDB;Initial Catalog=Sales;Persist Security Info=True;"
                                    "Password=\"a'b\"\"c;\";";
    // Outer blanks are reason enough to quote, as a parser that trims plain values would lose
    // them. Inner blanks are not, as the next row shows with My Sales.
    QTest::newRow("blanks around database") << true << "" << " Sales " << "" << ""
                                            << "Provider=SQLOLEDB;Initial Catalog=\" Sales \";"
                                               "Integrated Security=SSPI;Persist Security Info=False;";
    QTest::newRow("plain values with = and blanks inside")
        << false << "SRV1\\SQL2019" << "My Sales" << "dom\\user" << "p=w"
        << "Provider=SQLOLEDB;Initial Catalog=My Sales;Data Source=SRV1\\SQL2019;Persist Security Info=True;"
           "User ID=dom\\user;Password=p=w;";
}

void TestSettings::connectionStrings()
{
    QFETCH(bool, win);
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(BuildConnectionString(win, server.toStdString(), database.toStdString(),
                                                          user.toStdString(), password.toStdString())),
             expected);
}

void TestSettings::connectionLayerReadsTheValuesBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "Sales";
    QTest::newRow("semicolon") << "a;b";
    QTest::newRow("double quote") << "a\"b";
    QTest::newRow("single quote") << "O'Neil";
    QTest::newRow("both quotes and ;") << "x\";Integrated Security=SSPI;'";
    QTest::newRow("blanks around") << "  pw  ";
    QTest::newRow("equals") << "a=b";
}

// The connection layer parses the strings the window builds back into the
// values typed, for the database name and the password alike.
void TestSettings::connectionLayerReadsTheValuesBack()
{
    QFETCH(QString, value);
    const std::string v = value.toStdString();
    // The same value serves as database name and as password, so one parse checks the quoting in
    // two places of the string.
    std::string cs = BuildConnectionString(false, "SRV1", v, "sa", v);
    std::vector<TConnectionStringPair> pairs = ParseOLEDBConnectionString(cs);
    QStringList keys;
    for (const auto& p : pairs) {
        keys << QString::fromStdString(p.Key);
        if (p.Key == "Initial Catalog" || p.Key == "Password")
            QCOMPARE(QString::fromStdString(p.Value), value);
    }
    // The exact key list catches a value that broke out of its quotes: the row with "Integrated
    // Security=SSPI" inside would then add a key. It also fixes the order of the pairs.
    QCOMPARE(keys, QStringList({"Provider", "Initial Catalog", "Data Source", "Persist Security Info", "User ID",
                                "Password"}));
}

void TestSettings::passwordsMasked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Provider=SQLOLEDB;User ID=sa;Password=pw;Data Source=S;"
                           << "Provider=SQLOLEDB;User ID=sa;Password=********;Data Source=S;";
    // The mask has to run to the closing quote, past the semicolon and the doubled quote. Stopping
    // at the first semicolon would leave b""c in sight.
    QTest::newRow("quoted with ;") << "Password=\"a;b\"\"c\";X=1" << "Password=********;X=1";
    // The short key counts too, in lower case and with no semicolon after it. The key keeps its
    // spelling, and the mask has eight characters whatever the password's length.
    QTest::newRow("odbc key, end of text") << "DRIVER=FreeTDS;UID=sa;pwd=secret" << "DRIVER=FreeTDS;UID=sa;pwd=********";
    QTest::newRow("in a sentence") << "Login failed for Password=abc;" << "Login failed for Password=********;";
    QTest::newRow("no password") << "Database: Sales opened." << "Database: Sales opened.";
}

void TestSettings::passwordsMasked()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(MaskConnectionPasswords(text.toStdString())), expected);
}

// Creates a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_app_settings.moc"
