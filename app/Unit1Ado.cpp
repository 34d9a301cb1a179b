#include "Unit1Ado.h"

#include "ConnectionString.h"
#include "DemoComponents.h"
#include "DifferencesView.h"
#include "SqlHighlighter.h"
#include "exec/qvrMSSQLExec.h"
#include "framework/qvrTypes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

namespace qvr {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace

// Marks the window busy for the life of one action: every action button is
// disabled, and a close asked for meanwhile happens when the action ends.
class TForm1::TBusyScope {
public:
    explicit TBusyScope(TForm1& Form) : FForm(Form)
    {
        FForm.FBusy = true;
        for (QPushButton* b : {FForm.BtnExtract, FForm.BtnCompare, FForm.BtnUpdate})
            b->setEnabled(false);
    }
    ~TBusyScope()
    {
        for (QPushButton* b : {FForm.BtnExtract, FForm.BtnCompare, FForm.BtnUpdate})
            b->setEnabled(true);
        FForm.FBusy = false;
        if (FForm.FCloseRequested) {
            FForm.FCloseRequested = false;
            QMetaObject::invokeMethod(&FForm, &QWidget::close, Qt::QueuedConnection);
        }
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TForm1& FForm;
};

TForm1::TForm1(const QString& IniFileName, QWidget* Parent) : QWidget(Parent), FIniFileName(IniFileName)
{
    CreateControls();
    TDemoHandlers handlers;
    handlers.LogNextLine = [this](TObject* Sender, const std::string& Text) { LogNextLine(Sender, Text); };
    handlers.ErrorMessage = [this](TObject* Sender, const std::string& Text) { ErrorMessage(Sender, Text); };
    handlers.ProgressUpdate = [this](TObject* Sender, int Value, int MaxValue) {
        ProgressUpdate(Sender, Value, MaxValue);
    };
    FComponents = std::make_unique<TDemoComponents>(std::move(handlers));
    // Another SQL Server ODBC driver than FreeTDS can be named from outside.
    QByteArray driver = qgetenv("QVR_ODBC_DRIVER");
    if (!driver.isEmpty())
        FComponents->SetODBCDriver(driver.toStdString());
    FPreviousPlatform = SetPlatform(this);
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
    if (GetPlatform() == this)
        SetPlatform(FPreviousPlatform);
    FComponents.reset();
}

// ---------------------------------------------------------------------------
// Controls

void TForm1::CreateControls()
{
    setObjectName("Form1");
    setWindowTitle("Quarvex Demo (MS SQL)");

    GroupDatabases = new QGroupBox("Databases...", this);
    GroupDatabases->setObjectName("GroupDatabases");

    auto label = [this](const char* Name, const QString& Text) {
        auto* l = new QLabel(Text, GroupDatabases);
        l->setObjectName(Name);
        return l;
    };
    auto edit = [this](const char* Name) {
        auto* e = new QLineEdit(GroupDatabases);
        e->setObjectName(Name);
        return e;
    };
    auto radio = [this](const char* Name, const QString& Text) {
        auto* r = new QRadioButton(Text, GroupDatabases);
        r->setObjectName(Name);
        return r;
    };
    auto selectButton = [this](const char* Name, const QString& Hint) {
        auto* b = new QToolButton(GroupDatabases);
        b->setObjectName(Name);
        b->setAutoRaise(true);  // flat
        b->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        b->setToolTip(Hint);
        connect(b, &QToolButton::clicked, this, &TForm1::BtnSelFileClick);
        return b;
    };
    auto exclusive = [this](QRadioButton* A, QRadioButton* B) {
        auto* g = new QButtonGroup(this);
        g->setExclusive(true);
        g->addButton(A);
        g->addButton(B);
        A->setChecked(true);
        return g;
    };

    LabelMaster = label("LabelMaster", "Master...");
    LabelTarget = label("LabelTarget", "Target...");
    LabelMUser = label("LabelMUser", "User");
    LabelTUser = label("LabelTUser", "User");
    EditMUser = edit("EditMUser");
    EditTUser = edit("EditTUser");
    LabelMPswd = label("LabelMPswd", "Password");
    LabelTPswd = label("LabelTPswd", "Password");
    EditMPswd = edit("EditMPswd");
    EditTPswd = edit("EditTPswd");
    for (QLineEdit* e : {EditMPswd, EditTPswd}) {
        e->setEchoMode(QLineEdit::Password);
        // The password character of the window.
        e->setStyleSheet("lineedit-password-character: 35");
    }
    LabelSrvM = label("LabelSrvM", "Server:");
    LabelSrvT = label("LabelSrvT", "Server:");
    EditHostM = edit("EditHostM");
    EditHostT = edit("EditHostT");
    LabelAuthM = label("LabelAuthM", "Authentication:");
    LabelAuthT = label("LabelAuthT", "Authentication:");
    rbMWin = radio("rbMWin", "Win");
    rbMSql = radio("rbMSql", "SQL");
    rbTWin = radio("rbTWin", "Win");
    rbTSql = radio("rbTSql", "SQL");
    rbMasterFromDatabase = radio("rbMasterFromDatabase", "Database");
    rbMasterFromScript = radio("rbMasterFromScript", "Script");
    rbTargetFromDatabase = radio("rbTargetFromDatabase", "Database");
    rbTargetFromScript = radio("rbTargetFromScript", "Script");
    exclusive(rbMWin, rbMSql)->setObjectName("GroupAuthM");
    exclusive(rbTWin, rbTSql)->setObjectName("GroupAuthT");
    exclusive(rbMasterFromDatabase, rbMasterFromScript)->setObjectName("GroupSourceM");
    exclusive(rbTargetFromDatabase, rbTargetFromScript)->setObjectName("GroupSourceT");
    for (QRadioButton* r : {rbMasterFromDatabase, rbMasterFromScript, rbTargetFromDatabase, rbTargetFromScript})
        connect(r, &QRadioButton::clicked, this, &TForm1::rbFromClick);
    EditDbMaster = edit("EditDbMaster");
    EditDbTarget = edit("EditDbTarget");
    BtnSelDatabaseMaster = selectButton("BtnSelDatabaseMaster", "Select Master Database");
    BtnSelDatabaseTarget = selectButton("BtnSelDatabaseTarget", "Select Target Database");
    BtnSelDatabaseMaster->setEnabled(false);
    BtnSelDatabaseTarget->setEnabled(false);
    fnScriptMaster = edit("fnScriptMaster");
    fnScriptTarget = edit("fnScriptTarget");
    BtnSelScriptMaster = selectButton("BtnSelScriptMaster", "Select Master Database");
    BtnSelScriptTarget = selectButton("BtnSelScriptTarget", "Select Target Database");

    BtnExtract = new QPushButton("Extract", GroupDatabases);
    BtnExtract->setObjectName("BtnExtract");
    BtnCompare = new QPushButton("Compare", GroupDatabases);
    BtnCompare->setObjectName("BtnCompare");
    BtnUpdate = new QPushButton("Update", GroupDatabases);
    BtnUpdate->setObjectName("BtnUpdate");
    connect(BtnExtract, &QPushButton::clicked, this, &TForm1::BtnExtractClick);
    connect(BtnCompare, &QPushButton::clicked, this, &TForm1::BtnCompareClick);
    connect(BtnUpdate, &QPushButton::clicked, this, &TForm1::BtnUpdateClick);
    Gauge1 = new QProgressBar(GroupDatabases);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    LabelServerVersion = label("LabelServerVersion", "SQL Server version");
    cbServerVersion = new QComboBox(GroupDatabases);
    cbServerVersion->setObjectName("cbServerVersion");
    for (int i = st_MSSQL2000; i <= st_MSSQL2022; ++i)
        cbServerVersion->addItem(Q(GetServerVersionName(skMSSQL, i)));
    LabelServerVersion->setBuddy(cbServerVersion);
    connect(cbServerVersion, &QComboBox::currentIndexChanged, this, &TForm1::ServerVersionChange);

    // One half of the group box per side, the same grid on both.
    auto side = [](QGridLayout* G, QLabel* Title, QRadioButton* FromDb, QLineEdit* Db, QToolButton* SelDb,
                   QRadioButton* FromScript, QLineEdit* Script, QToolButton* SelScript, QLabel* Srv,
                   QLineEdit* Host, QLabel* Auth, QRadioButton* Win, QRadioButton* Sql, QLabel* User,
                   QLineEdit* UserEdit, QLabel* Pswd, QLineEdit* PswdEdit) {
        G->addWidget(Title, 0, 0, 1, 5);
        G->addWidget(FromDb, 1, 0);
        G->addWidget(Db, 1, 1, 1, 3);
        G->addWidget(SelDb, 1, 4);
        G->addWidget(FromScript, 2, 0);
        G->addWidget(Script, 2, 1, 1, 3);
        G->addWidget(SelScript, 2, 4);
        G->addWidget(Srv, 3, 0);
        G->addWidget(Host, 3, 1, 1, 4);
        G->addWidget(Auth, 4, 0);
        auto* auth = new QHBoxLayout;
        auth->addWidget(Win);
        auth->addWidget(Sql);
        auth->addStretch();
        G->addLayout(auth, 4, 1, 1, 4);
        G->addWidget(User, 5, 0);
        G->addWidget(UserEdit, 5, 1);
        G->addWidget(Pswd, 5, 2);
        G->addWidget(PswdEdit, 5, 3, 1, 2);
        G->setColumnStretch(1, 1);
        G->setColumnStretch(3, 1);
    };
    auto* master = new QGridLayout;
    side(master, LabelMaster, rbMasterFromDatabase, EditDbMaster, BtnSelDatabaseMaster, rbMasterFromScript,
         fnScriptMaster, BtnSelScriptMaster, LabelSrvM, EditHostM, LabelAuthM, rbMWin, rbMSql, LabelMUser,
         EditMUser, LabelMPswd, EditMPswd);
    auto* target = new QGridLayout;
    side(target, LabelTarget, rbTargetFromDatabase, EditDbTarget, BtnSelDatabaseTarget, rbTargetFromScript,
         fnScriptTarget, BtnSelScriptTarget, LabelSrvT, EditHostT, LabelAuthT, rbTWin, rbTSql, LabelTUser,
         EditTUser, LabelTPswd, EditTPswd);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnExtract);
    buttons->addWidget(BtnCompare);
    buttons->addWidget(BtnUpdate);
    buttons->addStretch();
    master->addLayout(buttons, 6, 0, 1, 5);
    auto* gauge = new QHBoxLayout;
    gauge->addWidget(Gauge1, 1);
    gauge->addWidget(LabelServerVersion);
    gauge->addWidget(cbServerVersion);
    target->addLayout(gauge, 6, 0, 1, 5);

    // Spacing and margins as the platform style has them; the two halves
    // stand apart a little more than the controls inside them.
    // (a spacing set on this layout would be inherited by the grids inside).
    auto* halves = new QHBoxLayout(GroupDatabases);
    halves->addLayout(master, 1);
    halves->addSpacing(2 * style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this));
    halves->addLayout(target, 1);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(5);
    Splitter1->setFrameShape(QFrame::StyledPanel);  // beveled
    Splitter1->setChildrenCollapsible(false);

    GroupLog = new QGroupBox("Log...", Splitter1);
    GroupLog->setObjectName("GroupLog");
    MemoLog = new QTextEdit(GroupLog);
    MemoLog->setObjectName("MemoLog");
    MemoLog->setReadOnly(true);
    MemoLog->setAcceptRichText(true);
    MemoLog->setLineWrapMode(QTextEdit::NoWrap);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog->setFont(ScriptFont());
    auto* logLayout = new QVBoxLayout(GroupLog);
    logLayout->addWidget(MemoLog);

    GroupResult = new QGroupBox("Result Script...", Splitter1);
    GroupResult->setObjectName("GroupResult");
    MemoResult = new QPlainTextEdit(GroupResult);
    MemoResult->setObjectName("MemoResult");
    MemoResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoResult->setFont(ScriptFont());
    new TSqlHighlighter(MemoResult->document());
    DifferencesView = new TDifferencesView(GroupResult);
    connect(DifferencesView, &TDifferencesView::RegenerateRequested, this, &TForm1::RegenerateClick);
    ResultTabs = new QTabWidget(GroupResult);
    ResultTabs->setObjectName("ResultTabs");
    ResultTabs->addTab(MemoResult, "Script");
    ResultTabs->addTab(DifferencesView, "Differences");
    BtnSaveScript = new QPushButton("Save script...", GroupResult);
    BtnSaveScript->setObjectName("BtnSaveScript");
    connect(BtnSaveScript, &QPushButton::clicked, this, &TForm1::BtnSaveScriptClick);
    auto* resultLayout = new QVBoxLayout(GroupResult);
    resultLayout->addWidget(ResultTabs, 1);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch();
    saveRow->addWidget(BtnSaveScript);
    resultLayout->addLayout(saveRow);

    Splitter1->addWidget(GroupLog);
    Splitter1->addWidget(GroupResult);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    // The sides keep their natural height; the panes below get the rest.
    GroupDatabases->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupDatabases, 0);
    main->addWidget(Splitter1, 1);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);

    resize(DefaultSize());
    const int log = 385;
    Splitter1->setSizes({log, width() - log});
    const int tree = 420;
    DifferencesView->SplitterTree->setSizes({tree, width() - log - tree});
    DifferencesView->SplitterMain->setSizes({3 * height() / 5, height() / 5});
}

QSize TForm1::DefaultSize() const
{
    // The script pane shows 120 columns of the script font, next to a log of
    // its designed width, plus frames, scroll bar and the layout's margins.
    const QFontMetrics fm(ScriptFont());
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frames = 8 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 64;
    const int script = fm.horizontalAdvance(QString(120, QChar('M'))) + scroll + frames;
    return QSize(385 + Splitter1->handleWidth() + script, 760);
}

QStringList TForm1::DatabaseFilters() { return {"All Files (*)"}; }

QStringList TForm1::ScriptFilters()
{
    // File names are case-sensitive here, so both spellings of each extension.
    return {"SQL Script (*.sql *.SQL)", "SQL Script (*.ddl *.DDL)", "All Files (*)"};
}

// ---------------------------------------------------------------------------
// Settings

QString TForm1::DefaultIniFileName()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(kIniFileName);
}

QString TForm1::GetIniFileName() const { return FIniFileName.isEmpty() ? DefaultIniFileName() : FIniFileName; }

void TForm1::FormCreate()
{
    EditDbMaster->clear();
    EditDbTarget->clear();
    fnScriptMaster->clear();
    fnScriptTarget->clear();
    MemoLog->clear();
    MemoResult->clear();

    TDemoSettings s = LoadDemoSettings(S(GetIniFileName()));
    EditDbMaster->setText(Q(s.MasterDB));
    EditDbTarget->setText(Q(s.TargetDB));
    fnScriptMaster->setText(Q(s.MasterScript));
    fnScriptTarget->setText(Q(s.TargetScript));
    (s.MasterFromDatabase ? rbMasterFromDatabase : rbMasterFromScript)->setChecked(true);
    (s.TargetFromDatabase ? rbTargetFromDatabase : rbTargetFromScript)->setChecked(true);
    cbServerVersion->setCurrentIndex(s.ServerVersion);
    FComponents->SetServerVersion(ServerVersion());
    if (s.WindowWidth > 0 && s.WindowHeight > 0)
        resize(s.WindowWidth, s.WindowHeight);
    auto restore = [](QSplitter* Splitter, const std::vector<int>& Sizes) {
        if (static_cast<int>(Sizes.size()) == Splitter->count())
            Splitter->setSizes(QList<int>(Sizes.begin(), Sizes.end()));
    };
    restore(Splitter1, s.MainSplitter);
    restore(DifferencesView->SplitterMain, s.DifferencesSplitter);
    restore(DifferencesView->SplitterTree, s.TreeSplitter);
    restore(DifferencesView->SplitterDDL, s.DefinitionSplitter);
    rbFromClick();
    FCreated = true;
}

TDemoSettings TForm1::CurrentSettings() const
{
    TDemoSettings s;
    s.MasterDB = S(EditDbMaster->text());
    s.TargetDB = S(EditDbTarget->text());
    s.MasterScript = S(fnScriptMaster->text());
    s.TargetScript = S(fnScriptTarget->text());
    s.MasterFromDatabase = rbMasterFromDatabase->isChecked();
    s.TargetFromDatabase = rbTargetFromDatabase->isChecked();
    s.ServerVersion = ServerVersion();
    s.WindowWidth = width();
    s.WindowHeight = height();
    auto sizes = [](const QSplitter* Splitter) {
        const QList<int> l = Splitter->sizes();
        return std::vector<int>(l.begin(), l.end());
    };
    s.MainSplitter = sizes(Splitter1);
    s.DifferencesSplitter = sizes(DifferencesView->SplitterMain);
    s.TreeSplitter = sizes(DifferencesView->SplitterTree);
    s.DefinitionSplitter = sizes(DifferencesView->SplitterDDL);
    return s;
}

void TForm1::FormDestroy()
{
    if (!FCreated)
        return;
    std::string error;
    if (!SaveDemoSettings(S(GetIniFileName()), CurrentSettings(), error))
        std::fprintf(stderr, "Settings not saved: %s\n", error.c_str());
}

int TForm1::ServerVersion() const
{
    int i = cbServerVersion->currentIndex();
    return i < 0 ? st_MSSQL2019 : i;
}

void TForm1::ServerVersionChange() { FComponents->SetServerVersion(ServerVersion()); }

// ---------------------------------------------------------------------------
// The platform for the components

void TForm1::ShowMessage(const std::string& Text)
{
    QMessageBox::information(this, windowTitle(), Q(Scrub(Text)));
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

// ---------------------------------------------------------------------------
// Log and progress

std::string TForm1::Scrub(const std::string& Text) const
{
    std::string s = MaskSecret(Text, S(EditMPswd->text()));
    s = MaskSecret(s, S(EditTPswd->text()));
    return MaskConnectionPasswords(s);
}

void TForm1::AddLog(const std::string& Text, bool IsError)
{
    // No password of the two sides goes into the log, whoever writes it.
    QString line = Q(Scrub(Text));
    line.replace("\r\n", "\n").replace('\r', '\n');
    QTextCursor cursor(MemoLog->document());
    cursor.movePosition(QTextCursor::End);
    if (!MemoLog->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    if (IsError)
        format.setForeground(QColor(0xB0, 0x00, 0x00));
    cursor.insertText(line, format);
    // The caret goes to the start of the new last line, so the view shows
    // that line from its beginning however long the lines before were.
    cursor.movePosition(QTextCursor::StartOfBlock);
    MemoLog->setTextCursor(cursor);
    MemoLog->ensureCursorVisible();
}

void TForm1::LogNextLine(TObject*, const std::string& LogText)
{
    if (FCountingSide && CountObjectLine(LogText))
        return;
    AddLog(LogText);
}

namespace {

// Log lines of the readers that stand for one object each, by their prefix.
const char* const kObjectLinePrefixes[] = {
    "Table", "Column", "Constraint", "Index", "Xml index", "View", "Trigger", "Procedure", "Function",
    "Role", "User", "Login", "Schema", "Default", "Rule", "Type", "User type", "Sequence", "Synonym",
    "Grant", "Permission", "Statistics", "Xml schema collection"};

std::string PluralWord(const std::string& Kind, int Count)
{
    std::string w = Kind;
    for (char& c : w)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Count == 1)
        return w;
    if (w.size() > 1 && w.back() == 'x')
        return w + "es";
    if (w == "statistics")
        return w;
    return w + "s";
}

}  // namespace

bool TForm1::CountObjectLine(const std::string& Text)
{
    const std::size_t colon = Text.find(": ");
    if (colon == std::string::npos || colon > 24)
        return false;
    const std::string prefix = Text.substr(0, colon);
    for (const char* p : kObjectLinePrefixes)
        if (prefix == p) {
            for (auto& [kind, count] : FSideCounts)
                if (kind == prefix) {
                    ++count;
                    return true;
                }
            FSideCounts.emplace_back(prefix, 1);
            return true;
        }
    return false;
}

void TForm1::BeginSideLog(const std::string& Title)
{
    FCountingSide = true;
    FSideTitle = Title;
    FSideCounts.clear();
}

void TForm1::EndSideLog()
{
    if (!FCountingSide)
        return;
    FCountingSide = false;
    if (FSideCounts.empty())
        return;
    // In the order of the kinds, not of their first line.
    auto rank = [](const std::string& Kind) {
        int i = 0;
        for (const char* p : kObjectLinePrefixes) {
            if (Kind == p)
                return i;
            ++i;
        }
        return i;
    };
    std::stable_sort(FSideCounts.begin(), FSideCounts.end(),
                     [&](const auto& A, const auto& B) { return rank(A.first) < rank(B.first); });
    std::string line = FSideTitle + " read:";
    bool first = true;
    for (const auto& [kind, count] : FSideCounts) {
        line += (first ? " " : ", ") + std::to_string(count) + " " + PluralWord(kind, count);
        first = false;
    }
    AddLog(line + ".");
    FSideCounts.clear();
}

void TForm1::ResetProgress()
{
    Gauge1->setMaximum(100);
    Gauge1->setValue(0);
}

void TForm1::ErrorMessage(TObject*, const std::string& ErrText) { AddLog(ErrText, true); }

void TForm1::ProgressUpdate(TObject*, int Value, int MaxValue)
{
    Gauge1->setMaximum(MaxValue);
    Gauge1->setValue(Value);
}

void TForm1::ShowError(const std::string& Text) { ShowErrorBox(Q(Scrub(Text))); }

void TForm1::ShowErrorBox(const QString& Text)
{
    // Another platform put in place (tests) gets the text as a message.
    if (GetPlatform() != this) {
        qvr::ShowMessage(S(Text));
        return;
    }
    QMessageBox::critical(this, windowTitle(), Text);
}

// ---------------------------------------------------------------------------
// Handlers

void TForm1::BtnSelFileClick()
{
    QObject* s = sender();
    QLineEdit* target = nullptr;
    if (s == BtnSelDatabaseMaster || s == BtnSelDatabaseTarget) {
        OpenDialog1->setNameFilters(DatabaseFilters());
        target = s == BtnSelDatabaseMaster ? EditDbMaster : EditDbTarget;
    } else if (s == BtnSelScriptMaster || s == BtnSelScriptTarget) {
        OpenDialog1->setNameFilters(ScriptFilters());
        target = s == BtnSelScriptMaster ? fnScriptMaster : fnScriptTarget;
    } else {
        return;
    }
    QString current = target->text();
    if (!current.isEmpty()) {
        QFileInfo info(current);
        OpenDialog1->setDirectory(info.absolutePath());
        OpenDialog1->selectFile(info.fileName());
    }
    if (!ExecuteOpenDialog())
        return;
    QStringList files = OpenDialog1->selectedFiles();
    if (!files.isEmpty())
        target->setText(QDir::toNativeSeparators(files.first()));
}

bool TForm1::ExecuteOpenDialog() { return OpenDialog1->exec() == QDialog::Accepted; }

void TForm1::rbFromClick()
{
    auto apply = [](bool FromDb, QLineEdit* Db, QToolButton* SelDb, QLineEdit* Script, QToolButton* SelScript,
                    std::initializer_list<QWidget*> Login) {
        Db->setEnabled(FromDb);
        if (!FromDb)
            SelDb->setEnabled(false);
        Script->setEnabled(!FromDb);
        SelScript->setEnabled(!FromDb);
        for (QWidget* w : Login)
            w->setEnabled(FromDb);
    };
    apply(rbMasterFromDatabase->isChecked(), EditDbMaster, BtnSelDatabaseMaster, fnScriptMaster,
          BtnSelScriptMaster, {EditMUser, LabelMUser, EditMPswd, LabelMPswd, LabelSrvM, EditHostM, LabelAuthM,
                               rbMWin, rbMSql});
    apply(rbTargetFromDatabase->isChecked(), EditDbTarget, BtnSelDatabaseTarget, fnScriptTarget,
          BtnSelScriptTarget, {EditTUser, LabelTUser, EditTPswd, LabelTPswd, LabelSrvT, EditHostT, LabelAuthT,
                               rbTWin, rbTSql});
}

void TForm1::BtnExtractClick()
{
    if (FBusy)
        return;
    TBusyScope busy(*this);
    // The structures change: a script made before is no longer theirs.
    FComparedTarget.reset();
    FCompared.clear();
    DifferencesView->Clear();
    auto guarded = [this](bool Master, void (TForm1::*Step)(), const char* Title) {
        BeginSideLog(Title);
        try {
            (this->*Step)();
        } catch (const std::exception& e) {
            FComponents->FailSide(Master, e.what());
            ErrorMessage(nullptr, std::string("Error: ") + e.what());
        }
        EndSideLog();
    };
    if (rbTargetFromDatabase->isChecked())
        guarded(false, &TForm1::ExtractTargetDatabase, "Target database");
    else if (rbTargetFromScript->isChecked())
        guarded(false, &TForm1::ExtractTargetScript, "Target script");
    if (rbMasterFromDatabase->isChecked())
        guarded(true, &TForm1::ExtractMasterDatabase, "Master database");
    else if (rbMasterFromScript->isChecked())
        guarded(true, &TForm1::ExtractMasterScript, "Master script");
    if (FComponents->Report(true).Failed() || FComponents->Report(false).Failed())
        ResetProgress();
    AddLog("< Extracting finished. >");
}

void TForm1::ExtractMasterDatabase() { ExtractDatabaseSide(true); }

void TForm1::ExtractTargetDatabase()
{
    FExtractedTarget.reset();
    if (ExtractDatabaseSide(false))
        FExtractedTarget = TTargetDatabase{S(EditHostT->text()), S(EditDbTarget->text())};
}

bool TForm1::ExtractDatabaseSide(bool Master)
{
    QLineEdit* db = Master ? EditDbMaster : EditDbTarget;
    std::string cs = BuildConnectionString(
        (Master ? rbMWin : rbTWin)->isChecked(), S((Master ? EditHostM : EditHostT)->text()), S(db->text()),
        S((Master ? EditMUser : EditTUser)->text()), S((Master ? EditMPswd : EditTPswd)->text()));
    std::string error;
    if (!FComponents->OpenConnection(Master, cs, error)) {
        FComponents->FailSide(Master, Scrub(error));
        ShowError(error);
        AddLog("Error: " + error, true);
        FComponents->CloseConnection(Master);
        return false;
    }
    AddLog("Database: " + S(db->text()) + " opened.");
    bool ok = false;
    if (!FComponents->CatalogExtractionAvailable(Master)) {
        // Never report an empty structure as read: that side keeps what it had.
        const std::string text = std::string(Master ? "master" : "target") + " database \"" + S(db->text()) +
                                 "\" not read: no extractor that reads a database catalog is set for this side; "
                                 "use a script for this side.";
        FComponents->FailSide(Master, text);
        ErrorMessage(nullptr, "Error: " + text);
    } else {
        try {
            ok = FComponents->ExtractDatabase(Master);
        } catch (...) {
            FComponents->CloseConnection(Master);
            throw;
        }
    }
    FComponents->CloseConnection(Master);
    return ok;
}

void TForm1::ExtractMasterScript() { FComponents->ExtractScript(true, S(fnScriptMaster->text())); }

void TForm1::ExtractTargetScript()
{
    FExtractedTarget.reset();
    FComponents->ExtractScript(false, S(fnScriptTarget->text()));
}

void TForm1::RunCompare(const std::set<TObjectRef>& LeaveOut)
{
    FComparedTarget.reset();
    FCompared.clear();
    try {
        TStringList lines;
        TCompareResult result;
        FComponents->Compare(lines, LeaveOut, result);
        FComparedTarget = FExtractedTarget;
        FCompared = result.Objects;
        MemoResult->setUpdatesEnabled(false);
        QString text;
        for (const std::string& l : lines) {
            text += Q(l);
            text += '\n';
        }
        if (!text.isEmpty())
            text.chop(1);
        MemoResult->setPlainText(text);
        MemoResult->setUpdatesEnabled(true);
        DifferencesView->SetObjects(result.Objects, FComponents->MSSQLExec1(), LeaveOut);
        if (result.Compared) {
            for (const std::string& l : DifferenceSummaryLines(result.Objects))
                AddLog(l);
            std::string summary = DifferenceSummary(result.Objects);
            if (!summary.empty())
                summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
            AddLog(summary + (LeaveOut.empty() ? "." : " (" + std::to_string(LeaveOut.size()) + " left out)."));
            if (!result.Differences().empty())
                ResultTabs->setCurrentWidget(DifferencesView);
        }
        if (!result.CompareErrors.empty() || result.Incomplete)
            ResetProgress();
    } catch (const std::exception& e) {
        MemoResult->setUpdatesEnabled(true);
        ResetProgress();
        ShowError(e.what());
        MemoResult->appendPlainText("Error: " + Q(Scrub(e.what())));
    }
}

void TForm1::BtnCompareClick()
{
    if (FBusy)
        return;
    MemoResult->clear();
    TBusyScope busy(*this);
    FComparedTarget.reset();
    const std::string blocked = FComponents->CompareBlockReason();
    if (!blocked.empty()) {
        // A side that could not be read would turn into drops on the other.
        FCompared.clear();
        DifferencesView->Clear();
        ResetProgress();
        AddLog("Compare refused: " + blocked, true);
        ShowError("Compare refused: " + blocked);
    } else {
        RunCompare(DifferencesView->LeaveOut());
    }
    AddLog("< Comparing finished. >");
}

void TForm1::RegenerateClick()
{
    if (FBusy || !FComponents->CompareBlockReason().empty())
        return;
    TBusyScope busy(*this);
    RunCompare(DifferencesView->LeaveOut());
    AddLog("< Comparing finished. >");
}

QString TForm1::ChooseSaveFileName()
{
    return QFileDialog::getSaveFileName(this, "Save script", QString(), "SQL Script (*.sql);;All Files (*)");
}

void TForm1::BtnSaveScriptClick()
{
    if (FBusy)
        return;
    const QString name = ChooseSaveFileName();
    if (name.isEmpty())
        return;
    // Written to a temporary file beside it that replaces the file only
    // once everything is on disk.
    QSaveFile file(name);
    QString text = MemoResult->toPlainText();
    text.replace('\n', "\r\n");
    if (!text.isEmpty() && !text.endsWith("\r\n"))
        text += "\r\n";
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const std::string why = S(file.errorString());
        file.cancelWriting();
        AddLog("Error: the script was not saved to " + S(name) + ": " + why, true);
        ShowError("The script was not saved to " + S(name) + ": " + why);
        return;
    }
    AddLog("Script saved to " + S(name) + ".");
}

std::unique_ptr<QMessageBox> TForm1::CreateConfirmBox(const QString& Text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, windowTitle(), Text,
                                             QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    return box;
}

bool TForm1::ConfirmUpdate(const QString& Text) { return CreateConfirmBox(Text)->exec() == QMessageBox::Yes; }

QString TForm1::UpdateQuestion() const
{
    const TTargetDatabase t = FComparedTarget.value_or(TTargetDatabase{});
    QString q = QString("Run the update script on the target database \"%1\" on server \"%2\"?\n\n"
                        "The statements change the target's schema.")
                    .arg(Q(t.Database), t.Server.empty() ? QString("(default)") : Q(t.Server));
    QStringList loss, refused;
    for (const TComparedObject& o : FCompared) {
        if (o.LeftOut)
            continue;
        const QString what = Q(o.DisplayName());
        if (o.DataLoss)
            for (const std::string& r : o.DataLossReasons)
                loss << QString("  - %1: %2").arg(what, Q(r));
        else if (o.ConversionRefused)
            refused << QString("  - %1: a column type change is not allowed and is not in the script").arg(what);
    }
    if (!loss.isEmpty())
        q += QString("\n\nThese changes may lose data:\n") + loss.join('\n');
    else
        q += "\n\nNo statement of the script is known to lose data.";
    if (!refused.isEmpty())
        q += QString("\n\nNot in the script:\n") + refused.join('\n');
    return q;
}

void TForm1::BtnUpdateClick()
{
    if (FBusy)
        return;
    auto refuse = [this](const std::string& Why) {
        AddLog("Update refused: " + Why, true);
        qvr::ShowMessage("Update refused: " + Why);
    };
    if (!FExtractedTarget) {
        refuse("no target database was opened by Extract. Read the target from its database first.");
        return;
    }
    if (!FComparedTarget || !FComponents->HasRunnableScript()) {
        refuse("there is no update script for the target database read by the last Extract. Press Compare "
               "first.");
        return;
    }
    if (!ConfirmUpdate(UpdateQuestion())) {
        AddLog("Update cancelled.");
        return;
    }
    TBusyScope busy(*this);
    try {
        FComponents->Execute();
    } catch (const std::exception& e) {
        ResetProgress();
        ErrorMessage(nullptr, std::string("Error: ") + e.what());
    }
}

void TForm1::closeEvent(QCloseEvent* Event)
{
    if (FBusy) {
        // The running action still uses the window; close when it ends.
        FCloseRequested = true;
        Event->ignore();
        return;
    }
    Event->accept();
}

}  // namespace qvr
