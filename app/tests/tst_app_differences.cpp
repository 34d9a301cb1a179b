// The window's safety and its differences view on the offscreen platform:
// a side that was not read blocks Compare, the Update question names the
// target and lists what may lose data, the tree of differing objects, the
// side-by-side definitions, leaving objects out, saving the script, and the
// window geometry in the settings file. Writes the screenshots of the
// differences view and of the Update question.
#include "DemoComponents.h"
#include "DifferencesView.h"
#include "SqlHighlighter.h"
#include "Unit1Ado.h"
#include "WindowTestSupport.h"
#include "access/qvrDB_Replay.h"
#include "exec/qvrMSSQLExec.h"
#include "framework/qvrClasses.h"
#include "parse/qvrMSSQLScriptExtract.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>
#include <functional>

using namespace qvr;
using namespace qvr::test;

namespace {


class TTestForm : public TForm1 {
public:
    explicit TTestForm(const QString& Ini) : TForm1(Ini) {}
    bool ConfirmAnswer = false;
    QStringList Questions;
    QString SaveName;
    std::function<void(QMessageBox&)> OnConfirm;

protected:
    bool ConfirmUpdate(const QString& Text) override
    {
        Questions << Text;
        if (OnConfirm) {
            auto box = CreateConfirmBox(Text);
            OnConfirm(*box);
        }
        return ConfirmAnswer;
    }
    QString ChooseSaveFileName() override { return SaveName; }
};

// Reads a script into the target structure as if it were the target
// database's catalog, so that Update can be driven without a server.
class TScriptAsCatalog : public TCustomExtract {
public:
    explicit TScriptAsCatalog(std::string File) : FFile(std::move(File)) {}
    const char* ClassName() const override { return "TScriptAsCatalog"; }
    bool ExtractDatabase() override
    {
        TMSSQLScriptExtract ex;
        ex.SetDBStructure(GetDBStructure());
        ex.SetScriptFileName(FFile);
        const bool ok = ex.ExtractDatabase();
        ex.SetDBStructure(nullptr);
        return ok;
    }

private:
    std::string FFile;
};





void Screenshot(QWidget* W, const char* Name)
{
    QVERIFY(QDir().mkpath(QVR_SCREENSHOT_DIR));
    const QString file = QDir(QVR_SCREENSHOT_DIR).filePath(Name);
    QVERIFY2(W->grab().toImage().save(file), qPrintable(file));
}

QTreeWidgetItem* KindItem(QTreeWidget* Tree, const QString& Kind)
{
    for (int i = 0; i < Tree->topLevelItemCount(); ++i)
        if (Tree->topLevelItem(i)->text(0).startsWith(Kind + " ("))
            return Tree->topLevelItem(i);
    return nullptr;
}

// "DBO.ORDERS=only in master" for each object under Kind.
QStringList Children(QTreeWidget* Tree, const QString& Kind)
{
    QStringList out;
    if (QTreeWidgetItem* k = KindItem(Tree, Kind))
        for (int i = 0; i < k->childCount(); ++i)
            out << k->child(i)->text(0) + "=" + k->child(i)->text(1);
    return out;
}

}  // namespace

class TestDifferences : public QObject, public qvr::test::TWindowTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sideThatWasNotReadBlocksCompare_data();
    void sideThatWasNotReadBlocksCompare();
    void failedConnectionBlocksCompare();
    void treeShowsKindsObjectsAndCounts();
    void changedTableSideBySide();
    void leavingAnObjectOutRegeneratesWithoutIt();
    void updateQuestionNamesTargetAndDataLoss();
    void saveScriptWritesTheWholeScript();
    void oldSettingsFileGetsTheWindowKeys();
    void highlighterMarksKeywordsNotNames();

private:
    std::unique_ptr<TTestForm> NewForm() { return NewFormOf<TTestForm>(); }
    // Both sides from the test scripts, extracted and compared.
    std::unique_ptr<TTestForm> Compared()
    {
        auto f = NewForm();
        f->rbMasterFromScript->click();
        f->rbTargetFromScript->click();
        f->fnScriptMaster->setText(DataFile("master.sql"));
        f->fnScriptTarget->setText(DataFile("target.sql"));
        QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
        QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
        return f;
    }
};

void TestDifferences::init() { StartTest(); }

void TestDifferences::cleanup() { EndTest(); }

void TestDifferences::sideThatWasNotReadBlocksCompare_data()
{
    QTest::addColumn<QString>("masterScript");
    QTest::addColumn<QString>("named");
    QTest::newRow("missing file") << "missing.sql" << "missing.sql";
    QTest::newRow("no file chosen") << "" << "no master script file";
    QTest::newRow("parse error") << "broken.sql" << "broken.sql:";
}

// A master that could not be read would make Compare drop everything the
// target has: the window refuses, names the side and the first error, and
// leaves no script to run.
void TestDifferences::sideThatWasNotReadBlocksCompare()
{
    QFETCH(QString, masterScript);
    QFETCH(QString, named);
    WriteFile(FDir->filePath("broken.sql"), "CREATE TABLE dbo.T (A int NOT NULL\nGO\n");
    auto f = NewForm();
    f->rbMasterFromScript->click();
    f->rbTargetFromScript->click();
    f->fnScriptMaster->setText(masterScript.isEmpty() ? QString() : FDir->filePath(masterScript));
    f->fnScriptTarget->setText(DataFile("target.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QCOMPARE(f->Gauge1->value(), 0);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QVERIFY(f->MemoResult->toPlainText().isEmpty());
    QCOMPARE(f->Components().MSSQLExec1()->StatementCount(), 0);
    QVERIFY(f->ComparedObjects().empty());
    QCOMPARE(FPlatform.Messages.size(), 1);
    const QString m = FPlatform.Messages[0];
    QVERIFY2(m.contains("Compare refused: the master side could not be read") && m.contains(named), qPrintable(m));
    QVERIFY(LogLines(*f).contains("< Comparing finished. >"));
    QCOMPARE(f->Gauge1->value(), 0);
    // Only one side read: refused as well.
    auto g = NewForm();
    g->rbTargetFromScript->click();
    g->fnScriptTarget->setText(DataFile("target.sql"));
    g->Components().ExtractScript(false, DataFile("target.sql").toStdString());
    QTest::mouseClick(g->BtnCompare, Qt::LeftButton);
    QCOMPARE(g->Components().MSSQLExec1()->StatementCount(), 0);
    QVERIFY2(FPlatform.Messages.last().contains("master side has not been read"), qPrintable(FPlatform.Messages.last()));
}

// A master database that could not be opened blocks Compare as well, even
// when its structure still holds what an earlier Extract read.
void TestDifferences::failedConnectionBlocksCompare()
{
    auto f = NewForm();
    f->rbTargetFromScript->click();
    f->fnScriptTarget->setText(DataFile("target.sql"));
    f->rbMasterFromScript->click();
    f->fnScriptMaster->setText(DataFile("master.sql"));
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    TReplayConnection master;
    master.ConnectError = "Login failed for user 'sa'";
    f->Components().SetConnection(true, &master);
    f->rbMasterFromDatabase->click();
    f->EditDbMaster->setText("Sales");
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QCOMPARE(f->Gauge1->value(), 0);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QCOMPARE(f->Components().MSSQLExec1()->StatementCount(), 0);
    const QString m = FPlatform.Messages.last();
    QVERIFY2(m.contains("master side could not be read") && m.contains("Login failed for user 'sa'"), qPrintable(m));
}

void TestDifferences::treeShowsKindsObjectsAndCounts()
{
    auto f = Compared();
    TDifferencesView* v = f->DifferencesView;
    QCOMPARE(f->ResultTabs->currentWidget(), v);
    QTreeWidget* tree = v->Tree;
    const struct {
        const char* Kind;
        QStringList Objects;
        const char* Counts;
    } expected[] = {
        {"Tables",
         {"DBO.CUSTOMERS=different", "DBO.ORDERS=only in master", "DBO.OLDLOG=only in target - may lose data"},
         "1 only in master, 1 only in target, 1 different"},
        {"Indexes", {"DBO.IX_ORDERS_DATE=only in master"}, "1 only in master"},
        {"Constraints", {"DBO.FK_ORDERS_CUSTOMERS=only in master", "DBO.PK_ORDERS=only in master"}, "2 only in master"},
        {"Views", {"DBO.CUSTOMERORDERS=only in master"}, "1 only in master"},
    };
    QCOMPARE(tree->topLevelItemCount(), 4);
    for (const auto& e : expected) {
        QTreeWidgetItem* k = KindItem(tree, e.Kind);
        QVERIFY2(k, e.Kind);
        QCOMPARE(k->text(0), QString("%1 (%2)").arg(e.Kind).arg(e.Objects.size()));
        QCOMPARE(k->text(1), QString(e.Counts));
        QStringList got = Children(tree, e.Kind), want = e.Objects;
        got.sort();
        want.sort();
        QCOMPARE(got, want);
    }
    // Equal objects when asked; the filter narrows by name.
    v->ShowEqual->setChecked(true);
    QVERIFY(Children(tree, "Constraints").contains("DBO.PK_CUSTOMERS=equal"));
    v->FilterEdit->setText("order");
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(Children(tree, "Tables"), QStringList{"DBO.ORDERS=only in master"});
    v->FilterEdit->setText("nothing like this");
    QCOMPARE(tree->topLevelItemCount(), 0);
    // The log: one line per kind and the summary.
    const QStringList log = LogLines(*f);
    QVERIFY2(log.contains("Master script read: 2 tables, 3 constraints, 1 index, 1 view."), qPrintable(log.join('\n')));
    QVERIFY(log.contains("Tables: 3 compared, 1 added, 1 changed, 1 dropped"));
    QVERIFY2(log.contains("7 differences: 1 table added, 1 table changed, 1 table dropped, 1 index added, "
                          "2 constraints added, 1 view added."),
             qPrintable(log.join('\n')));
    QVERIFY(!log.join('\n').contains("Constraint: ALTER TABLE"));
}

void TestDifferences::changedTableSideBySide()
{
    auto f = Compared();
    TDifferencesView* v = f->DifferencesView;
    QVERIFY(v->SelectObject("Tables", "DBO.CUSTOMERS"));
    const QStringList master = v->MasterPane->toPlainText().split('\n');
    const QStringList target = v->TargetPane->toPlainText().split('\n');
    QVERIFY2(v->MasterPane->toPlainText().contains("Email"), qPrintable(v->MasterPane->toPlainText()));
    QVERIFY(!v->TargetPane->toPlainText().contains("Email"));
    // Exactly the lines that differ are marked on each side.
    QList<int> onlyMaster, onlyTarget;
    DifferingLines(master, target, onlyMaster, onlyTarget);
    QCOMPARE(v->MarkedLines(true), onlyMaster);
    QCOMPARE(v->MarkedLines(false), onlyTarget);
    QVERIFY(!onlyMaster.isEmpty() && !onlyTarget.isEmpty());
    for (int l : onlyMaster)
        QVERIFY(!target.contains(master[l]));
    bool emailMarked = false;
    for (int l : v->MarkedLines(true))
        emailMarked = emailMarked || master[l].contains("Email");
    QVERIFY(emailMarked);
    QCOMPARE(v->MasterPane->extraSelections().size(), onlyMaster.size());
    // The statements of the script that change this table.
    const QString st = v->StatementsPane->toPlainText();
    QVERIFY2(st.contains("ALTER TABLE dbo.Customers ADD Email"), qPrintable(st));
    QVERIFY2(st.contains("ALTER COLUMN Name NVARCHAR(100)"), qPrintable(st));
    QVERIFY(!st.contains("ORDERS"));
    QCOMPARE(v->MasterPane->font().fixedPitch() || QFontInfo(v->MasterPane->font()).fixedPitch(), true);
    Screenshot(f.get(), "differences-view.png");
    Screenshot(v, "side-by-side-changed-table.png");
}

// Unchecking a table and regenerating goes through the comparer: the
// table, its keys, its index and the view over it are left out, the rest
// of the script stays.
void TestDifferences::leavingAnObjectOutRegeneratesWithoutIt()
{
    auto f = Compared();
    TDifferencesView* v = f->DifferencesView;
    const QString before = f->MemoResult->toPlainText();
    QVERIFY(before.contains("CREATE TABLE dbo.Orders"));
    QVERIFY(!v->BtnRegenerate->isEnabled());
    QTreeWidgetItem* orders = nullptr;
    QTreeWidgetItem* tables = KindItem(v->Tree, "Tables");
    for (int i = 0; i < tables->childCount(); ++i)
        if (tables->child(i)->text(0) == "DBO.ORDERS")
            orders = tables->child(i);
    QVERIFY(orders);
    orders->setCheckState(0, Qt::Unchecked);
    QVERIFY(v->BtnRegenerate->isEnabled());
    QTest::mouseClick(v->BtnRegenerate, Qt::LeftButton);
    const QString after = f->MemoResult->toPlainText();
    for (const char* gone : {"TABLE DBO.ORDERS", "FK_ORDERS_CUSTOMERS", "PK_ORDERS", "IX_ORDERS_DATE",
                             "VIEW DBO.CUSTOMERORDERS"})
        QVERIFY2(!after.contains(gone), gone);
    QVERIFY(after.contains("ALTER TABLE dbo.Customers ADD Email"));
    QVERIFY(after.contains("DROP TABLE dbo.OldLog"));
    QVERIFY(!v->BtnRegenerate->isEnabled());
    // The choice stays in the tree; the dependents say why they are out.
    QCOMPARE(Children(v->Tree, "Views"),
             QStringList{"DBO.CUSTOMERORDERS=only in master (left out: depends on an unchecked object)"});
    tables = KindItem(v->Tree, "Tables");
    for (int i = 0; i < tables->childCount(); ++i)
        if (tables->child(i)->text(0) == "DBO.ORDERS")
            QCOMPARE(tables->child(i)->checkState(0), Qt::Unchecked);
    QVERIFY(LogLines(*f).last() == "< Comparing finished. >");
}

void TestDifferences::updateQuestionNamesTargetAndDataLoss()
{
    auto f = NewForm();
    TReplayConnection target;
    TScriptAsCatalog reader(DataFile("target.sql").toStdString());
    f->Components().SetConnection(false, &target);
    f->Components().SetDBExtractor(false, &reader);
    f->rbMasterFromScript->click();
    f->fnScriptMaster->setText(DataFile("master.sql"));
    f->EditHostT->setText("SRV9");
    f->EditDbTarget->setText("SalesTest");
    QTest::mouseClick(f->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(f->BtnCompare, Qt::LeftButton);
    QVERIFY(f->MemoResult->toPlainText().contains("DROP TABLE dbo.OldLog"));
    f->ConfirmAnswer = false;
    f->OnConfirm = [](QMessageBox& Box) {
        QCOMPARE(Box.defaultButton(), Box.button(QMessageBox::No));
        QCOMPARE(Box.icon(), QMessageBox::Warning);
        Box.show();
        Screenshot(&Box, "update-confirmation.png");
    };
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QCOMPARE(f->Questions.size(), 1);
    const QString q = f->Questions[0];
    QVERIFY2(q.contains("\"SalesTest\"") && q.contains("\"SRV9\""), qPrintable(q));
    QVERIFY2(q.contains("These changes may lose data:\n  - DBO.OLDLOG: "), qPrintable(q));
    QVERIFY(target.Executed.empty());
    QCOMPARE(LogLines(*f).last(), QString("Update cancelled."));
    // Without anything lossy the question says so.
    QVERIFY(f->DifferencesView->SelectObject("Tables", "DBO.OLDLOG"));
    f->DifferencesView->Tree->currentItem()->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(f->DifferencesView->BtnRegenerate, Qt::LeftButton);
    f->OnConfirm = nullptr;
    QTest::mouseClick(f->BtnUpdate, Qt::LeftButton);
    QCOMPARE(f->Questions.size(), 2);
    QVERIFY2(f->Questions[1].contains("No statement of the script is known to lose data."), qPrintable(f->Questions[1]));
}

void TestDifferences::saveScriptWritesTheWholeScript()
{
    auto f = Compared();
    const QString name = FDir->filePath("update.sql");
    WriteFile(name, "old contents that are longer than nothing");
    f->SaveName = name;
    QTest::mouseClick(f->BtnSaveScript, Qt::LeftButton);
    std::string expected = f->MemoResult->toPlainText().toStdString();
    std::string withCrLf;
    for (char c : expected)
        withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (withCrLf.size() < 2 || withCrLf.compare(withCrLf.size() - 2, 2, "\r\n") != 0)
        withCrLf += "\r\n";
    QCOMPARE(ReadFile(name), withCrLf);
    QVERIFY(LogLines(*f).last().startsWith("Script saved to "));
    // Only the file itself is left in the folder, no temporary beside it.
    QCOMPARE(QDir(FDir->path()).entryList({"update.sql*"}, QDir::Files), QStringList{"update.sql"});
    // A folder that cannot be written: reported, nothing claimed.
    f->SaveName = FDir->filePath("no/such/folder/update.sql");
    QTest::mouseClick(f->BtnSaveScript, Qt::LeftButton);
    QVERIFY(FPlatform.Messages.last().startsWith("The script was not saved to "));
}

// An INI file of an older version (no window keys) still gives its six
// settings; closing writes the new keys beside them, and they come back.
void TestDifferences::oldSettingsFileGetsTheWindowKeys()
{
    WriteFile(FIni, "[Databases]\r\nMasterDBMS=Sales\r\nTargetDBMS=SalesTest\r\nMasterScriptMS=\r\n"
                    "TargetScriptMS=/data/t.sql\r\nMasterFromDatabase=1\r\nTargetFromDatabase=0\r\n");
    QSize size;
    QList<int> split, ddl;
    {
        auto f = NewForm();
        QCOMPARE(f->EditDbMaster->text(), QString("Sales"));
        QCOMPARE(f->fnScriptTarget->text(), QString("/data/t.sql"));
        QVERIFY(f->rbTargetFromScript->isChecked());
        QCOMPARE(f->ServerVersion(), int(st_MSSQL2019));
        QCOMPARE(f->size(), f->DefaultSize());
        f->resize(1100, 700);
        f->Splitter1->setSizes({300, 780});
        f->DifferencesView->SplitterDDL->setSizes({200, 400});
        size = f->size();
        split = f->Splitter1->sizes();
        ddl = f->DifferencesView->SplitterDDL->sizes();
    }
    const std::string text = ReadFile(FIni);
    QVERIFY2(text.find("[Databases]\r\nMasterDBMS=Sales\r\n") == 0, text.c_str());
    QVERIFY2(text.find("[Window]\r\nWidth=1100\r\nHeight=700\r\n") != std::string::npos, text.c_str());
    auto f = NewForm();
    QCOMPARE(f->EditDbTarget->text(), QString("SalesTest"));
    QCOMPARE(f->size(), size);
    QCOMPARE(f->Splitter1->sizes(), split);
    QCOMPARE(f->DifferencesView->SplitterDDL->sizes(), ddl);
}

void TestDifferences::highlighterMarksKeywordsNotNames()
{
    QTextDocument doc;
    TSqlHighlighter h(&doc);
    doc.setPlainText("CREATE TABLE [Select] (Name int) -- drop\n/* from\nwhere */ SELECT 'from' FROM dbo.[table]");
    h.rehighlight();
    auto formatAt = [&](int Block, int Column) {
        const QTextBlock b = doc.findBlockByNumber(Block);
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (Column >= r.start && Column < r.start + r.length)
                return r.format;
        return QTextCharFormat();
    };
    const struct {
        int Block, Column;
        QTextCharFormat Expected;
        const char* What;
    } cases[] = {
        {0, 0, h.KeywordFormat, "CREATE"},
        {0, 7, h.KeywordFormat, "TABLE"},
        {0, 15, QTextCharFormat(), "bracketed name"},
        {0, 23, QTextCharFormat(), "column name"},
        {0, 28, h.KeywordFormat, "int"},
        {0, 36, h.CommentFormat, "line comment"},
        {1, 4, h.CommentFormat, "block comment"},
        {2, 0, h.CommentFormat, "block comment, next line"},
        {2, 9, h.KeywordFormat, "SELECT after the comment"},
        {2, 17, h.StringFormat, "string"},
    };
    for (const auto& c : cases)
        QVERIFY2(formatAt(c.Block, c.Column).foreground() == c.Expected.foreground(), c.What);
}

QTEST_MAIN(TestDifferences)
#include "tst_app_differences.moc"
