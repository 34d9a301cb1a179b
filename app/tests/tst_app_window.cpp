// The main window on the offscreen platform: controls and their states, the
// enabling rule, the settings file, the file chooser, the log pane, the
// actions and the busy guard.
#include "DemoComponents.h"
#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_Replay.h"
#include "framework/qvrDBOptions.h"
#include "compare/qvrQuarvex.h"
#include "exec/qvrMSSQLExec.h"
#include "model/qvrDBStructure.h"
#include "Unit1Ado.h"
#include "WindowTestSupport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace qvr;
using namespace qvr::test;

namespace {


// The window with its two modal dialogs answered by the test.
class TTestForm : public TForm1 {
public:
    explicit TTestForm(const QString& Ini) : TForm1(Ini) {}
    QString ChosenFile;
    QStringList FiltersSeen;
    bool ConfirmAnswer = false;
    QStringList Questions;

protected:
    bool ExecuteOpenDialog() override
    {
        FiltersSeen = OpenDialog1->nameFilters();
        if (ChosenFile.isEmpty())
            return false;
        OpenDialog1->selectFile(ChosenFile);
        return true;
    }
    bool ConfirmUpdate(const QString& Text) override
    {
        Questions << Text;
        return ConfirmAnswer;
    }
};




void UseScripts(TForm1& F, const QString& Master, const QString& Target)
{
    F.rbMasterFromScript->click();
    F.rbTargetFromScript->click();
    F.fnScriptMaster->setText(Master);
    F.fnScriptTarget->setText(Target);
}


}  // namespace

class TestWindow : public QObject, public qvr::test::TWindowTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialStates();
    void radioPairsAreSeparateGroups();
    void enablingRule_data();
    void enablingRule();
    void settingsRoundTrip();
    void unreadableSettingsGiveDefaults();
    void fileChooser_data();
    void fileChooser();
    void logPaneShowsTextAndNewestLine();
    void databaseSideReportsMissingCatalogExtraction();
    void noPasswordInLogOrMessages();
    void updateRefusedWithoutTargetDatabase();
    void closeWaitsWhileBusy();
    void extractScriptsTargetFirst();
    void targetFromRecordedCatalog();
    void compareScriptsFillsResultPane();
    void serverVersionReachesComponents();
    void compareErrorStillFinishes();
    void updateAsksThenRunsOnTheExtractedTarget();
    void updateRefusedAfterNewExtract();
    void busyGuardRefusesNestedActions();
    void screenshot();

private:
    std::unique_ptr<TTestForm> NewForm() { return NewFormOf<TTestForm>(); }
};

void TestWindow::init() { StartTest(); }

void TestWindow::cleanup() { EndTest(); }

void TestWindow::initialStates()
{
    auto f = NewForm();
    QCOMPARE(f->windowTitle(), QString("Quarvex Demo (MS SQL)"));
    QCOMPARE(f->size(), f->DefaultSize());
    QCOMPARE(f->GroupDatabases->title(), QString("Databases..."));
    QCOMPARE(f->GroupLog->title(), QString("Log..."));
    QCOMPARE(f->GroupResult->title(), QString("Result Script..."));
    const QList<QPair<QLabel*, QString>> labels = {
        {f->LabelMaster, "Master..."}, {f->LabelTarget, "Target..."}, {f->LabelMUser, "User"},
        {f->LabelTUser, "User"},       {f->LabelMPswd, "Password"},   {f->LabelTPswd, "Password"},
        {f->LabelSrvM, "Server:"},     {f->LabelSrvT, "Server:"},     {f->LabelAuthM, "Authentication:"},
        {f->LabelAuthT, "Authentication:"}, {f->LabelServerVersion, "SQL Server version"}};
    for (const auto& [label, text] : labels)
        QCOMPARE(label->text(), text);
    for (auto* b : {f->BtnExtract, f->BtnCompare, f->BtnUpdate})
        QVERIFY(b->isEnabled());
    QCOMPARE(f->BtnExtract->text(), QString("Extract"));
    QCOMPARE(f->BtnCompare->text(), QString("Compare"));
    QCOMPARE(f->BtnUpdate->text(), QString("Update"));
    // Every control can be found by its name.
    for (const char* name : {"EditMUser", "EditTPswd", "EditHostM", "rbTSql", "rbMasterFromScript", "EditDbTarget",
                             "BtnSelDatabaseMaster", "fnScriptTarget", "BtnSelScriptMaster", "Gauge1", "MemoLog",
                             "MemoResult", "OpenDialog1", "Splitter1"})
        QVERIFY2(f->findChild<QObject*>(name), name);

    for (auto* e : {f->EditMUser, f->EditTUser, f->EditMPswd, f->EditTPswd, f->EditHostM, f->EditHostT,
                    f->EditDbMaster, f->EditDbTarget, f->fnScriptMaster, f->fnScriptTarget})
        QVERIFY(e->text().isEmpty());
    QCOMPARE(f->EditMPswd->echoMode(), QLineEdit::Password);
    QCOMPARE(f->EditTPswd->echoMode(), QLineEdit::Password);
    QCOMPARE(f->EditMUser->echoMode(), QLineEdit::Normal);
    for (QLineEdit* e : {f->EditMPswd, f->EditTPswd})
        QCOMPARE(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), int('#'));
    for (auto* r : {f->rbMWin, f->rbTWin, f->rbMasterFromDatabase, f->rbTargetFromDatabase})
        QVERIFY(r->isChecked());
    QCOMPARE(f->rbMWin->text(), QString("Win"));
    QCOMPARE(f->rbMSql->text(), QString("SQL"));
    QCOMPARE(f->rbTargetFromDatabase->text(), QString("Database"));
    QCOMPARE(f->rbTargetFromScript->text(), QString("Script"));
    QVERIFY(!f->BtnSelDatabaseMaster->isEnabled());
    QVERIFY(!f->BtnSelDatabaseTarget->isEnabled());
    QVERIFY(f->BtnSelScriptMaster->autoRaise());
    QCOMPARE(f->BtnSelDatabaseMaster->toolTip(), QString("Select Master Database"));
    QCOMPARE(f->BtnSelScriptTarget->toolTip(), QString("Select Target Database"));

    QVERIFY(f->MemoLog->isReadOnly());
    QVERIFY(f->MemoLog->acceptRichText());
    QCOMPARE(f->MemoLog->lineWrapMode(), QTextEdit::NoWrap);
    QCOMPARE(f->MemoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(f->MemoLog->toPlainText().isEmpty());
    QVERIFY(!f->MemoResult->isReadOnly());
    QCOMPARE(f->MemoResult->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(f->MemoResult->toPlainText().isEmpty());
    QCOMPARE(f->Gauge1->value(), 0);
    QCOMPARE(f->Splitter1->count(), 2);
    QCOMPARE(f->Splitter1->widget(0), f->GroupLog);
    QCOMPARE(f->cbServerVersion->count(), 9);
    QCOMPARE(f->cbServerVersion->currentText(), QString("MS SQL 2019"));
    QCOMPARE(f->cbServerVersion->itemText(0), QString("MS SQL 2000"));
    QCOMPARE(f->cbServerVersion->itemText(7), QString("MS SQL 2019"));
    QVERIFY(!f->Busy());
    QCOMPARE(f->GetIniFileName(), FIni);
    QCOMPARE(TForm1::DefaultIniFileName(), QCoreApplication::applicationDirPath() + "/QuarvexDemo.Ini");
}

void TestWindow::radioPairsAreSeparateGroups()
{
    auto f = NewForm();
    QTest::mouseClick(f->rbMSql, Qt::LeftButton);
    QTest::mouseClick(f->rbTargetFromScript, Qt::LeftButton);
    QVERIFY(f->rbMSql->isChecked() && !f->rbMWin->isChecked());
    QVERIFY(f->rbMasterFromDatabase->isChecked());
    QVERIFY(f->rbTWin->isChecked());
    QVERIFY(f->rbTargetFromScript->isChecked() && !f->rbTargetFromDatabase->isChecked());
    QTest::mouseClick(f->rbTWin, Qt::LeftButton);
    QVERIFY(f->rbTargetFromScript->isChecked());
}

void TestWindow::enablingRule_data()
{
    QTest::addColumn<bool>("masterScript");
    QTest::addColumn<bool>("targetScript");
    QTest::newRow("both database") << false << false;
    QTest::newRow("master script") << true << false;
    QTest::newRow("target script") << false << true;
    QTest::newRow("both script") << true << true;
}

void TestWindow::enablingRule()
{
    QFETCH(bool, masterScript);
    QFETCH(bool, targetScript);
    auto f = NewForm();
    // Go through the other choice first, so both directions are exercised.
    QTest::mouseClick(masterScript ? f->rbMasterFromDatabase : f->rbMasterFromScript, Qt::LeftButton);
    QTest::mouseClick(targetScript ? f->rbTargetFromDatabase : f->rbTargetFromScript, Qt::LeftButton);
    QTest::mouseClick(masterScript ? f->rbMasterFromScript : f->rbMasterFromDatabase, Qt::LeftButton);
    QTest::mouseClick(targetScript ? f->rbTargetFromScript : f->rbTargetFromDatabase, Qt::LeftButton);

    auto check = [](bool Script, QLineEdit* Db, QToolButton* SelDb, QLineEdit* File, QToolButton* SelFile,
                    QList<QWidget*> Login) {
        QCOMPARE(Db->isEnabled(), !Script);
        QVERIFY(!SelDb->isEnabled());  // never enabled
        QCOMPARE(File->isEnabled(), Script);
        QCOMPARE(SelFile->isEnabled(), Script);
        for (QWidget* w : Login)
            QVERIFY2(w->isEnabled() == !Script, qPrintable(w->objectName()));
    };
    check(masterScript, f->EditDbMaster, f->BtnSelDatabaseMaster, f->fnScriptMaster, f->BtnSelScriptMaster,
          {f->EditMUser, f->LabelMUser, f->EditMPswd, f->LabelMPswd, f->LabelSrvM, f->EditHostM, f->LabelAuthM,
           f->rbMWin, f->rbMSql});
    check(targetScript, f->EditDbTarget, f->BtnSelDatabaseTarget, f->fnScriptTarget, f->BtnSelScriptTarget,
          {f->EditTUser, f->LabelTUser, f->EditTPswd, f->LabelTPswd, f->LabelSrvT, f->EditHostT, f->LabelAuthT,
           f->rbTWin, f->rbTSql});
}

void TestWindow::settingsRoundTrip()
{
    {
        auto f = NewForm();
        f->EditDbMaster->setText("Sales");
        f->EditDbTarget->setText("SalesTest");
        f->fnScriptMaster->setText("/data/master.sql");
        f->fnScriptTarget->setText("/data/target.SQL");
        QTest::mouseClick(f->rbMasterFromScript, Qt::LeftButton);
        f->EditMUser->setText("sa");
        f->EditMPswd->setText("Secret1");
        f->EditTPswd->setText("Secret2");
        f->EditHostM->setText("SRV1");
        QTest::mouseClick(f->rbTSql, Qt::LeftButton);
        f->cbServerVersion->setCurrentIndex(4);
    }
    std::string text = ReadFile(FIni);
    QVERIFY(text.find("\r\n") != std::string::npos);
    QVERIFY(text.find("\n") == text.find("\r\n") + 1);
    for (const char* secret : {"Secret1", "Secret2", "SRV1", "sa\r"})
        QVERIFY2(text.find(secret) == std::string::npos, secret);

    auto f = NewForm();
    QCOMPARE(f->EditDbMaster->text(), QString("Sales"));
    QCOMPARE(f->EditDbTarget->text(), QString("SalesTest"));
    QCOMPARE(f->fnScriptMaster->text(), QString("/data/master.sql"));
    QCOMPARE(f->fnScriptTarget->text(), QString("/data/target.SQL"));
    QVERIFY(f->rbMasterFromScript->isChecked());
    QVERIFY(f->rbTargetFromDatabase->isChecked());
    // The enabling rule ran on the restored choices.
    QVERIFY(!f->EditDbMaster->isEnabled());
    QVERIFY(f->fnScriptMaster->isEnabled());
    QVERIFY(f->EditDbTarget->isEnabled());
    for (auto* e : {f->EditMUser, f->EditTUser, f->EditMPswd, f->EditTPswd, f->EditHostM, f->EditHostT})
        QVERIFY(e->text().isEmpty());
    QVERIFY(f->rbMWin->isChecked());
    QVERIFY(f->rbTWin->isChecked());
    QCOMPARE(f->ServerVersion(), 4);
}

void TestWindow::unreadableSettingsGiveDefaults()
{
    QVERIFY(QDir().mkpath(FIni));  // a directory where the file should be
    auto f = NewForm();
    QVERIFY(f->rbMasterFromDatabase->isChecked());
    QVERIFY(f->rbTargetFromDatabase->isChecked());
    QVERIFY(f->EditDbMaster->text().isEmpty());
    QCOMPARE(f->ServerVersion(), int(st_MSSQL2019));
}

void TestWindow::fileChooser_data()
{
    QTest::addColumn<bool>("master");
    QTest::newRow("master") << true;
    QTest::newRow("target") << false;
}

void TestWindow::fileChooser()
{
    QFETCH(bool, master);
    for (const char* name : {"a.sql", "b.SQL", "c.ddl", "d.DDL", "e.txt"})
        WriteFile(FDir->filePath(name), "");
    auto f = NewForm();
    f->rbMasterFromScript->click();
    f->rbTargetFromScript->click();
    QToolButton* button = master ? f->BtnSelScriptMaster : f->BtnSelScriptTarget;
    QLineEdit* edit = master ? f->fnScriptMaster : f->fnScriptTarget;
    QLineEdit* other = master ? f->fnScriptTarget : f->fnScriptMaster;

    f->ChosenFile.clear();  // cancelled: nothing changes
    edit->setText("keep.sql");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(edit->text(), QString("keep.sql"));
    QCOMPARE(f->FiltersSeen, TForm1::ScriptFilters());

    f->ChosenFile = FDir->filePath("b.SQL");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(edit->text(), FDir->filePath("b.SQL"));
    QVERIFY(other->text().isEmpty());

    // What each script filter lets through, in a case-sensitive file system.
    auto matching = [&](const QString& Filter) {
        QString patterns = Filter.section('(', 1).chopped(1);
        return QDir(FDir->path()).entryList(patterns.split(' '), QDir::Files | QDir::CaseSensitive, QDir::Name);
    };
    const QStringList filters = TForm1::ScriptFilters();
    QCOMPARE(matching(filters[0]), QStringList({"a.sql", "b.SQL"}));
    QCOMPARE(matching(filters[1]), QStringList({"c.ddl", "d.DDL"}));
    QVERIFY(matching(filters[2]).contains("e.txt"));
    QCOMPARE(TForm1::DatabaseFilters(), QStringList({"All Files (*)"}));
}

void TestWindow::logPaneShowsTextAndNewestLine()
{
    auto f = NewForm();
    for (int i = 0; i < 200; ++i)
        f->AddLog("line " + std::to_string(i));
    f->AddLog("<b>not bold</b> & < Extracting finished. >");
    f->AddLog("two\r\nlines");
    QStringList lines = LogLines(*f);
    QCOMPARE(lines.size(), 203);
    QCOMPARE(lines.first(), QString("line 0"));
    QCOMPARE(lines[200], QString("<b>not bold</b> & < Extracting finished. >"));
    QCOMPARE(lines.last(), QString("lines"));
    QScrollBar* bar = f->MemoLog->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(f->MemoLog->textCursor().block(), f->MemoLog->document()->lastBlock());
    QVERIFY(f->MemoLog->viewport()->rect().contains(f->MemoLog->cursorRect()));

    // After a line wider than the pane, the next one is shown from its start.
    f->AddLog(std::string(500, 'x'));
    f->AddLog("short");
    QCOMPARE(f->MemoLog->horizontalScrollBar()->value(), 0);
    QVERIFY(f->MemoLog->viewport()->rect().contains(f->MemoLog->cursorRect()));

    f->ProgressUpdate(nullptr, 3, 7);
    QCOMPARE(f->Gauge1->maximum(), 7);
    QCOMPARE(f->Gauge1->value(), 3);
}

// A database that opens (a replay connection stands in for a server) but
// whose side has only the base extractor: the side is not read, and says so.
void TestWindow::databaseSideReportsMissingCatalogExtraction()
{
    auto f = NewForm();
    TReplayConnection master, target;
    TCustomExtract readsNothing1, readsNothing2;
    f->Components().SetConnection(true, &master);
    f->Components().SetConnection(false, &target);
    f->Components().SetDBExtractor(true, &readsNothing1);
    f->Components().SetDBExtractor(false, &readsNothing2);
    f->EditDbMaster->setText(FDir->filePath("master.db"));
    f->EditDbTarget->setText(FDir->filePath("target.db"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QStringList lines = LogLines(*f);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], "Database: " + FDir->filePath("target.db") + " opened.");
    QVERIFY2(lines[1].startsWith("Error: target database \"" + FDir->filePath("target.db") + "\" not read"),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], "Database: " + FDir->filePath("master.db") + " opened.");
    QVERIFY2(lines[3].startsWith("Error: master database"), qPrintable(lines[3]));
    QCOMPARE(lines[4], QString("< Extracting finished. >"));
    QVERIFY(FPlatform.Messages.isEmpty());
    QVERIFY(f->BtnExtract->isEnabled());
    // Nothing was read from the target, so there is nothing to update.
    f->ConfirmAnswer = true;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QVERIFY(f->Questions.isEmpty());
}

// A connection that cannot be opened is reported in a message box and in
// the log, for that side only, and neither shows the password.
void TestWindow::noPasswordInLogOrMessages()
{
    auto f = NewForm();
    const QString secret = "pa;ss=word";
    // The driver's answer quotes the password.
    TReplayConnection master;
    master.ConnectError = "Login failed for 'sa' with '" + secret.toStdString() + "'";
    f->Components().SetConnection(true, &master);
    f->rbMSql->click();
    f->EditMUser->setText("sa");
    f->EditMPswd->setText(secret);
    f->EditHostM->setText("SRV1");
    f->EditDbMaster->setText("Sales");
    f->rbTargetFromScript->click();
    f->ErrorMessage(nullptr, "Login failed: Provider=SQLOLEDB;Password=" + secret.toStdString() + ";");
    f->ErrorMessage(nullptr, "driver said " + secret.toStdString());
    f->LogNextLine(nullptr, "connecting with " + secret.toStdString());
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QCOMPARE(FPlatform.Messages.size(), 1);
    QStringList lines = LogLines(*f);
    // The two texts given above, then the target's script error, the
    // master's connection failure and the end.
    QCOMPARE(lines[0], QString("Login failed: Provider=SQLOLEDB;Password=********;"));
    QCOMPARE(lines[1], QString("driver said ********"));
    QCOMPARE(lines[2], QString("connecting with ********"));
    // Error texts stand out; ordinary lines keep the pane's colour.
    QTextDocument* doc = f->MemoLog->document();
    QCOMPARE(doc->findBlockByNumber(1).begin().fragment().charFormat().foreground().color(), QColor(0xB0, 0, 0));
    QCOMPARE(doc->findBlockByNumber(2).begin().fragment().charFormat().foreground().style(), Qt::NoBrush);
    qsizetype script = lines.indexOf(QRegularExpression(".*no target script file.*"));
    qsizetype failure = lines.indexOf("Error: Login failed for 'sa' with '********'");
    QVERIFY2(script > 1 && failure > script, qPrintable(lines.join('|')));
    QCOMPARE(FPlatform.Messages[0], QString("Login failed for 'sa' with '********'"));
    QVERIFY(master.ConnectionString.find("Password=\"pa;ss=word\";") != std::string::npos);
    QVERIFY(!lines.contains("Database: Sales opened."));
    QCOMPARE(lines.last(), QString("< Extracting finished. >"));
    QVERIFY(!f->MemoLog->toPlainText().contains("pa;ss"));
    for (const QString& m : FPlatform.Messages)
        QVERIFY2(!m.contains("pa;ss"), qPrintable(m));
}

void TestWindow::updateRefusedWithoutTargetDatabase()
{
    auto f = NewForm();
    f->ConfirmAnswer = true;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QVERIFY(f->Questions.isEmpty());
    QCOMPARE(FPlatform.Messages.size(), 1);
    QVERIFY(FPlatform.Messages[0].startsWith("Update refused: no target database was opened by Extract"));
    QVERIFY(LogLines(*f).last().startsWith("Update refused:"));
}

void TestWindow::closeWaitsWhileBusy()
{
    auto f = NewForm();
    // A close asked for in the middle of an action is held back until it ends.
    UseScripts(*f, DataFile("master.sql"), DataFile("target.sql"));
    bool closedInside = true;
    QObject::connect(f->MemoLog, &QTextEdit::textChanged, f.get(), [&] {
        if (f->Busy() && f->isVisible()) {
            QVERIFY(!f->BtnExtract->isEnabled() && !f->BtnCompare->isEnabled() && !f->BtnUpdate->isEnabled());
            f->close();
            closedInside = !f->isVisible();
        }
    });
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QVERIFY(!closedInside);
    QTRY_VERIFY(!f->isVisible());
}

void TestWindow::extractScriptsTargetFirst()
{
    auto f = NewForm();
    UseScripts(*f, DataFile("master.sql"), DataFile("target.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QStringList lines = LogLines(*f);
    qsizetype target = lines.indexOf(QRegularExpression(".*target\\.sql.*"));
    qsizetype master = lines.indexOf(QRegularExpression(".*master\\.sql.*"));
    QVERIFY2(target >= 0 && master > target, qPrintable(lines.join('|')));
    QCOMPARE(lines.last(), QString("< Extracting finished. >"));
    QVERIFY(f->BtnExtract->isEnabled());

    // A missing master file is reported, the target is read all the same.
    f->MemoLog->clear();
    f->fnScriptMaster->setText(FDir->filePath("missing.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    lines = LogLines(*f);
    QVERIFY(lines.indexOf(QRegularExpression(".*target\\.sql.*")) >= 0);
    QVERIFY2(lines.indexOf(QRegularExpression(".*missing\\.sql.*")) > 0, qPrintable(lines.join('|')));
    QCOMPARE(lines.last(), QString("< Extracting finished. >"));
}

// The target read from a database (a recorded SQL Server 2019 catalog
// answers the extractor's queries), the master from a script.
void TestWindow::targetFromRecordedCatalog()
{
    auto f = NewForm();
    TReplayConnection target;
    target.LoadFromFile(QVR_SOURCE_DIR "/tests/extract/fixtures/mssql2019.fixture");
    // The window names the database only in the connection string; the
    // session says which one it is on.
    target.LoadFromString("sql: select db_name() as DBNAME\ncolumns: DBNAME\nrow: Shop\n");
    f->Components().SetConnection(false, &target);
    f->cbServerVersion->setCurrentIndex(st_MSSQL2019);
    f->rbMasterFromScript->click();
    f->fnScriptMaster->setText(DataFile("master.sql"));
    f->EditHostT->setText("SRV1");
    f->EditDbTarget->setText("Shop");
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QStringList lines = LogLines(*f);
    QVERIFY2(lines.first() == "Database: Shop opened.", qPrintable(lines.join('|')));
    QVERIFY2(target.Unmatched.empty(), target.Unmatched.empty() ? "" : target.Unmatched.front().c_str());
    QVERIFY(f->Components().DBStructure2()->GetObjs()->TblList.Count() > 0);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QVERIFY(!f->MemoResult->toPlainText().isEmpty());
    f->ConfirmAnswer = false;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QCOMPARE(f->Questions.size(), 1);
    QVERIFY(f->Questions[0].contains("\"Shop\"") && f->Questions[0].contains("\"SRV1\""));
}

void TestWindow::compareScriptsFillsResultPane()
{
    auto f = NewForm();
    UseScripts(*f, DataFile("master.sql"), DataFile("target.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    f->MemoResult->setPlainText("old text");
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QCOMPARE(LogLines(*f).last(), QString("< Comparing finished. >"));
    QString script = f->MemoResult->toPlainText();
    // The pane holds exactly the executor's script, nothing of before.
    TStringList lines;
    f->Components().MSSQLExec1()->GetScript(lines, false);
    QStringList expected;
    for (const std::string& l : lines)
        expected << QString::fromStdString(l);
    QCOMPARE(script, expected.join('\n'));
    // Orders is created, the Email column added, OldLog dropped.
    auto has = [&](const QString& Pattern) {
        return QRegularExpression(Pattern, QRegularExpression::CaseInsensitiveOption).match(script).hasMatch();
    };
    QVERIFY2(has("CREATE TABLE [^\\n]*ORDERS"), qPrintable(script));
    QVERIFY2(has("ADD [^\\n]*EMAIL"), qPrintable(script));
    QVERIFY2(has("DROP TABLE [^\\n]*OLDLOG"), qPrintable(script));
    QVERIFY(expected.contains("GO"));
    QVERIFY(FPlatform.Messages.isEmpty());
}

void TestWindow::serverVersionReachesComponents()
{
    auto f = NewForm();
    f->cbServerVersion->setCurrentIndex(st_MSSQL2012);
    QCOMPARE(int(f->Components().DBStructure1()->MSSQLServerOptions().SQLServerVersion), int(st_MSSQL2012));
    QCOMPARE(int(f->Components().DBStructure2()->MSSQLServerOptions().SQLServerVersion), int(st_MSSQL2012));
    QCOMPARE(int(f->Components().MSSQLExec1()->MSSQLServerOptions.SQLServerVersion), int(st_MSSQL2012));
    UseScripts(*f, DataFile("master.sql"), DataFile("target.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QVERIFY2(f->MemoLog->toPlainText().contains("MS SQL 2012"), qPrintable(f->MemoLog->toPlainText()));
}

// The comparer cannot run without its master structure: its error goes to
// the log, the pane shows what the executor holds (nothing), and the end
// line is still written.
void TestWindow::compareErrorStillFinishes()
{
    auto f = NewForm();
    f->MemoResult->setPlainText("old script");
    f->Components().Quarvex1()->SetDBStructureMaster(nullptr);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QStringList lines = LogLines(*f);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains("DBStructureMaster not assigned"), qPrintable(lines[0]));
    QCOMPARE(lines[1], QString("< Comparing finished. >"));
    QVERIFY(f->MemoResult->toPlainText().isEmpty());
    QVERIFY(f->BtnCompare->isEnabled());
    QVERIFY(FPlatform.Messages.isEmpty());
    // No script: nothing to run.
    f->ConfirmAnswer = true;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QVERIFY(f->Questions.isEmpty());
}

// While Compare runs (and the window handles pending events), every action
// button is disabled and a second action asked for directly does not run.
void TestWindow::busyGuardRefusesNestedActions()
{
    auto f = NewForm();
    int inside = 0;
    QObject::connect(f->MemoLog, &QTextEdit::textChanged, f.get(), [&] {
        if (!f->Busy() || inside++ > 0)
            return;
        QVERIFY(!f->BtnExtract->isEnabled());
        QVERIFY(!f->BtnCompare->isEnabled());
        QVERIFY(!f->BtnUpdate->isEnabled());
        f->BtnCompareClick();
        f->BtnExtractClick();
        f->BtnUpdateClick();
        QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    });
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QVERIFY(inside > 0);
    QStringList lines = LogLines(*f);
    QCOMPARE(lines.count("< Comparing finished. >"), 1);
    QCOMPARE(lines.count("< Extracting finished. >"), 0);
    QVERIFY(!f->MemoLog->toPlainText().contains("Update refused"));
    QVERIFY(FPlatform.Messages.isEmpty());
    QVERIFY(f->Questions.isEmpty());
    QVERIFY(!f->Busy());
    for (auto* b : {f->BtnExtract, f->BtnCompare, f->BtnUpdate})
        QVERIFY(b->isEnabled());
}

namespace {

// A database extractor that reads nothing but reports success, so that the
// Update path can be driven without a server.
class TFakeDBExtract : public TCustomExtract {
public:
    const char* ClassName() const override { return "TFakeDBExtract"; }
    bool ExtractDatabase() override
    {
        ++Calls;
        DoLogNextLine("fake catalog read");
        return true;
    }
    int Calls = 0;
};

}  // namespace

// Update names the target the last Extract opened, asks, and runs the
// statements of the last Compare over the target connection; while it
// runs, nothing else starts.
void TestWindow::updateAsksThenRunsOnTheExtractedTarget()
{
    auto f = NewForm();
    TReplayConnection target;
    TFakeDBExtract reader;
    f->Components().SetConnection(false, &target);
    f->Components().SetDBExtractor(false, &reader);
    QVERIFY(f->Components().CatalogExtractionAvailable(false));
    f->rbMasterFromScript->click();
    f->fnScriptMaster->setText(DataFile("master.sql"));
    f->EditHostT->setText("SRV9");
    f->EditDbTarget->setText("SalesTest");
    f->rbTSql->click();
    f->EditTUser->setText("sa");
    f->EditTPswd->setText("Secret9");
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QCOMPARE(reader.Calls, 1);
    QVERIFY(LogLines(*f).contains("Database: SalesTest opened."));
    QVERIFY(!target.Connected());  // closed after reading
    QCOMPARE(target.ConnectionString, std::string("Provider=SQLOLEDB;Initial Catalog=SalesTest;Data Source=SRV9;"
                                                  "Persist Security Info=True;User ID=sa;Password=Secret9;"));
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    // Whatever the empty structures gave, one statement of our own to run.
    TMSSQLExec* exec = f->Components().MSSQLExec1();
    exec->Clear();
    exec->AddStatement("CREATE TABLE T (A int)", stkDDL, "T", dboTable, sopCreate);
    target.AddEntry("CREATE TABLE T (A int)");
    // The edits changed since; the question names what the connection uses.
    f->EditDbTarget->setText("Other");

    f->ConfirmAnswer = false;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QCOMPARE(f->Questions.size(), 1);
    QVERIFY2(f->Questions[0].contains("\"SalesTest\"") && f->Questions[0].contains("\"SRV9\""),
             qPrintable(f->Questions[0]));
    QVERIFY(!f->Questions[0].contains("Secret9"));
    QCOMPARE(LogLines(*f).last(), QString("Update cancelled."));
    QVERIFY(target.Executed.empty());

    f->ConfirmAnswer = true;
    int nested = 0;
    FPlatform.OnProcess = [&] {
        if (!f->Busy())
            return;
        ++nested;
        QVERIFY(!f->BtnUpdate->isEnabled() && !f->BtnCompare->isEnabled());
        f->BtnCompareClick();  // would clear the statements being run
        f->BtnUpdateClick();
    };
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    FPlatform.OnProcess = nullptr;
    QVERIFY(nested > 0);
    QCOMPARE(f->Questions.size(), 2);
    QCOMPARE(exec->StatementCount(), 1);
    QCOMPARE(std::count(target.Executed.begin(), target.Executed.end(), "CREATE TABLE T (A int)"), 1);
    QCOMPARE(LogLines(*f).count("< Comparing finished. >"), 1);  // only the Compare above
    QVERIFY(!f->MemoLog->toPlainText().contains("Secret9"));
    for (auto* b : {f->BtnExtract, f->BtnCompare, f->BtnUpdate})
        QVERIFY(b->isEnabled());
}

// A new Extract makes the last script stale: Update waits for a Compare.
void TestWindow::updateRefusedAfterNewExtract()
{
    auto f = NewForm();
    TReplayConnection target;
    TFakeDBExtract reader;
    f->Components().SetConnection(false, &target);
    f->Components().SetDBExtractor(false, &reader);
    f->rbMasterFromScript->click();
    f->EditDbTarget->setText("SalesTest");
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    f->Components().MSSQLExec1()->AddStatement("CREATE TABLE T (A int)", stkDDL, "T", dboTable, sopCreate);
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    f->ConfirmAnswer = true;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QVERIFY(f->Questions.isEmpty());
    QVERIFY2(FPlatform.Messages.last().contains("Press Compare first"), qPrintable(FPlatform.Messages.last()));
    QVERIFY(target.Executed.empty());
}

// Saves the window as the user sees it after a run to the screenshots
// folder of the build.
void TestWindow::screenshot()
{
    auto f = NewForm();
    UseScripts(*f, DataFile("master.sql"), DataFile("target.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QVERIFY(!f->MemoResult->toPlainText().isEmpty());
    QVERIFY(QDir().mkpath(QVR_SCREENSHOT_DIR));
    QString file = QDir(QVR_SCREENSHOT_DIR).filePath("main-window.png");
    QImage image = f->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(file));
    QVERIFY(QFileInfo(file).size() > 0);
}

QTEST_MAIN(TestWindow)
#include "tst_app_window.moc"
