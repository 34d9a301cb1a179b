// The main window: two sides (master and target), each read from a database
// or from a script file, and the actions Extract, Compare and Update. The
// window only sets up and calls the components; their log, error and
// progress events end up in the log pane and the progress bar.
#pragma once

#include "DemoSettings.h"
#include "compare/qvrCompareSources.h"
#include "framework/qvrComponent.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QToolButton;

namespace qvr {

class TDemoComponents;
class TDifferencesView;

class TForm1 : public QWidget, public IPlatform {
    Q_OBJECT

public:
    // IniFileName empty: the settings file beside the executable.
    explicit TForm1(const QString& IniFileName = QString(), QWidget* Parent = nullptr);
    ~TForm1() override;

    // What the components need from the window toolkit.
    void ShowMessage(const std::string& Text) override;
    void ProcessMessages() override;

    QString GetIniFileName() const;
    // "QuarvexDemo.Ini" in the folder of the running program.
    static QString DefaultIniFileName();
    // Appends Text as a new last line of the log and scrolls to it; error
    // texts are shown in red.
    void AddLog(const std::string& Text, bool IsError = false);
    // Event handlers bound to every component.
    void LogNextLine(TObject* Sender, const std::string& LogText);
    void ErrorMessage(TObject* Sender, const std::string& ErrText);
    void ProgressUpdate(TObject* Sender, int Value, int MaxValue);

    // True while Extract, Compare or Update runs.
    bool Busy() const { return FBusy; }
    // The MS SQL version chosen in the selector (a TMSSQLServerVersionType value).
    int ServerVersion() const;
    TDemoComponents& Components() { return *FComponents; }

    // The size the window opens with when the settings file names none:
    // room for a 120-column script beside the log.
    QSize DefaultSize() const;
    // The objects of the last Compare, and its summary line.
    const std::vector<TComparedObject>& ComparedObjects() const { return FCompared; }
    // The text the Update confirmation shows for the last Compare, and the
    // box that asks it (No is the default answer).
    QString UpdateQuestion() const;
    std::unique_ptr<QMessageBox> CreateConfirmBox(const QString& Text);

    // The dialog filters of the select buttons.
    static QStringList DatabaseFilters();
    static QStringList ScriptFilters();

    // Controls (names as the objects are named).
    QGroupBox* GroupDatabases = nullptr;
    QLabel* LabelMaster = nullptr;
    QLabel* LabelTarget = nullptr;
    QLineEdit* EditMUser = nullptr;
    QLineEdit* EditTUser = nullptr;
    QLabel* LabelMUser = nullptr;
    QLabel* LabelTUser = nullptr;
    QLineEdit* EditMPswd = nullptr;
    QLineEdit* EditTPswd = nullptr;
    QLabel* LabelMPswd = nullptr;
    QLabel* LabelTPswd = nullptr;
    QLineEdit* EditHostM = nullptr;
    QLineEdit* EditHostT = nullptr;
    QLabel* LabelSrvM = nullptr;
    QLabel* LabelSrvT = nullptr;
    QLabel* LabelAuthM = nullptr;
    QLabel* LabelAuthT = nullptr;
    QRadioButton* rbMWin = nullptr;
    QRadioButton* rbTWin = nullptr;
    QRadioButton* rbMSql = nullptr;
    QRadioButton* rbTSql = nullptr;
    QRadioButton* rbMasterFromDatabase = nullptr;
    QRadioButton* rbTargetFromDatabase = nullptr;
    QRadioButton* rbMasterFromScript = nullptr;
    QRadioButton* rbTargetFromScript = nullptr;
    QLineEdit* EditDbMaster = nullptr;
    QLineEdit* EditDbTarget = nullptr;
    QToolButton* BtnSelDatabaseMaster = nullptr;
    QToolButton* BtnSelDatabaseTarget = nullptr;
    QLineEdit* fnScriptMaster = nullptr;
    QLineEdit* fnScriptTarget = nullptr;
    QToolButton* BtnSelScriptMaster = nullptr;
    QToolButton* BtnSelScriptTarget = nullptr;
    QPushButton* BtnExtract = nullptr;
    QPushButton* BtnCompare = nullptr;
    QPushButton* BtnUpdate = nullptr;
    QProgressBar* Gauge1 = nullptr;
    QLabel* LabelServerVersion = nullptr;
    QComboBox* cbServerVersion = nullptr;
    QGroupBox* GroupLog = nullptr;
    QTextEdit* MemoLog = nullptr;
    QSplitter* Splitter1 = nullptr;
    QGroupBox* GroupResult = nullptr;
    QPlainTextEdit* MemoResult = nullptr;
    QTabWidget* ResultTabs = nullptr;
    TDifferencesView* DifferencesView = nullptr;
    QPushButton* BtnSaveScript = nullptr;
    QFileDialog* OpenDialog1 = nullptr;

public slots:
    void BtnSelFileClick();
    void rbFromClick();
    void BtnExtractClick();
    void BtnCompareClick();
    void BtnUpdateClick();
    void ServerVersionChange();
    void BtnSaveScriptClick();
    // Compares again, leaving out the objects unchecked in the differences view.
    void RegenerateClick();

protected:
    void closeEvent(QCloseEvent* Event) override;
    // Shows OpenDialog1; true when a file was chosen.
    virtual bool ExecuteOpenDialog();
    // Asks whether the update may run; Text names the target.
    virtual bool ConfirmUpdate(const QString& Text);
    // Asks where to save the script; empty when cancelled.
    virtual QString ChooseSaveFileName();
    // Shows an error in a message box with the error icon.
    virtual void ShowErrorBox(const QString& Text);

private:
    class TBusyScope;

    void CreateControls();
    void FormCreate();
    void FormDestroy();
    TDemoSettings CurrentSettings() const;

    void ExtractMasterDatabase();
    void ExtractTargetDatabase();
    void ExtractMasterScript();
    void ExtractTargetScript();
    // Both sides of database extraction; Master selects the controls and components.
    bool ExtractDatabaseSide(bool Master);
    // Passwords and connection-string password values masked.
    std::string Scrub(const std::string& Text) const;
    void ShowError(const std::string& Text);
    // Compares into the result pane and the differences view.
    void RunCompare(const std::set<TObjectRef>& LeaveOut);
    void ResetProgress();
    // Lines of the extractors that name one object each are counted per kind
    // while a side is read, and logged as one line when it is done.
    void BeginSideLog(const std::string& Title);
    void EndSideLog();
    bool CountObjectLine(const std::string& Text);

    QString FIniFileName;
    std::unique_ptr<TDemoComponents> FComponents;
    IPlatform* FPreviousPlatform = nullptr;
    bool FBusy = false;
    bool FCloseRequested = false;
    bool FCreated = false;

    // The target database named in the connection the last Extract opened,
    // when that extraction succeeded.
    struct TTargetDatabase {
        std::string Server;
        std::string Database;
    };
    std::optional<TTargetDatabase> FExtractedTarget;
    // The target the statements of the last Compare were made for.
    std::optional<TTargetDatabase> FComparedTarget;
    std::vector<TComparedObject> FCompared;

    bool FCountingSide = false;
    std::string FSideTitle;
    std::vector<std::pair<std::string, int>> FSideCounts;  // kind word, count, in first-seen order
};

}  // namespace qvr
