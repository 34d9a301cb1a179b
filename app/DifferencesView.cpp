/*
 * Shows a comparison as a filtered tree and, for the selected object, both definitions with their
 * differing lines marked and its script statements. SetObjects replaces the data, and FillTree
 * rebuilds the rows when the data, the filter or the equal box changes. Each object row carries
 * its index into FObjects, through which ShowSelected and ItemChanged find the object. Unchecked
 * objects are kept in FLeaveOut, not in the rows, so they survive filtering.
 */
#include "DifferencesView.h"

#include "SqlHighlighter.h"
#include "framework/qvrClasses.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <map>

namespace qvr {

namespace {

constexpr int kObjectRole = Qt::UserRole + 1;  // index into the object list, -1 for a kind

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Empty text gives no lines at all, where split alone would give one empty line, so an object
// missing on one side has every line of the other marked. Only one final line end is dropped:
// "a\r\nb\r\n" gives a and b.
QStringList Lines(const std::string& Text)
{
    QString t = Q(Text);
    t.replace("\r\n", "\n");
    if (t.endsWith('\n'))
        t.chop(1);
    return t.isEmpty() ? QStringList() : t.split('\n');
}

QPlainTextEdit* ScriptPane(const char* Name, QWidget* Parent)
{
    auto* p = new QPlainTextEdit(Parent);
    p->setObjectName(Name);
    p->setReadOnly(true);
    p->setLineWrapMode(QPlainTextEdit::NoWrap);
    p->setFont(ScriptFont());
    new TSqlHighlighter(p->document());
    return p;
}

}  // namespace

void DifferingLines(const QStringList& A, const QStringList& B, QList<int>& OnlyA, QList<int>& OnlyB)
{
    OnlyA.clear();
    OnlyB.clear();
    const int n = static_cast<int>(A.size()), m = static_cast<int>(B.size());
    std::vector<std::vector<int>> l(static_cast<std::size_t>(n + 1), std::vector<int>(static_cast<std::size_t>(m + 1)));
    // l[i][j] is the length of the longest common subsequence of A from i on and B from j on.
    // Filling backwards has the cells it needs ready; the extra row and column stay 0 for a side
    // that is used up.
    for (int i = n - 1; i >= 0; --i)
        for (int j = m - 1; j >= 0; --j)
            l[i][j] = A[i] == B[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    int i = 0, j = 0;
    while (i < n || j < m) {
        // The order of the tests keeps every index in range: once A is used up, i == n takes the
        // rest of B before l[i + 1] is read, and once B is used up the last branch takes the rest
        // of A.
        if (i < n && j < m && A[i] == B[j]) {
            ++i;
            ++j;
        } else if (j < m && (i == n || l[i][j + 1] >= l[i + 1][j])) {
            OnlyB << j++;
        } else {
            OnlyA << i++;
        }
    }
}

TDifferencesView::TDifferencesView(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("DifferencesView");
    FilterEdit = new QLineEdit(this);
    FilterEdit->setObjectName("FilterEdit");
    FilterEdit->setPlaceholderText("Filter objects by name");
    FilterEdit->setClearButtonEnabled(true);
    ShowEqual = new QCheckBox("Show equal objects", this);
    ShowEqual->setObjectName("ShowEqual");
    BtnRegenerate = new QPushButton("Regenerate script", this);
    BtnRegenerate->setObjectName("BtnRegenerate");
    BtnRegenerate->setToolTip("Compare again, leaving out the unchecked objects and what depends on them");
    BtnRegenerate->setEnabled(false);

    Tree = new QTreeWidget(this);
    Tree->setObjectName("DifferencesTree");
    Tree->setColumnCount(2);
    Tree->setHeaderLabels({"Object", "State"});
    Tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Tree->header()->setStretchLastSection(true);
    Tree->setUniformRowHeights(true);

    auto* treePanel = new QWidget(this);
    auto* treeLayout = new QVBoxLayout(treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(FilterEdit, 1);
    filterRow->addWidget(ShowEqual);
    treeLayout->addLayout(filterRow);
    treeLayout->addWidget(Tree, 1);
    treeLayout->addWidget(BtnRegenerate, 0, Qt::AlignLeft);

    // Label is a reference so that the caller's member receives the new label. Adding Edit to the
    // layout makes w its parent.
    auto pane = [this](const char* LabelName, const QString& Title, QLabel*& Label, QPlainTextEdit* Edit) {
        auto* w = new QWidget(this);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        Label = new QLabel(Title, w);
        Label->setObjectName(LabelName);
        l->addWidget(Label);
        l->addWidget(Edit, 1);
        return w;
    };
    MasterPane = ScriptPane("MasterPane", this);
    TargetPane = ScriptPane("TargetPane", this);
    StatementsPane = ScriptPane("StatementsPane", this);

    SplitterDDL = new QSplitter(Qt::Horizontal, this);
    SplitterDDL->setObjectName("SplitterDDL");
    SplitterDDL->addWidget(pane("LabelMasterDDL", "Master", LabelMasterDDL, MasterPane));
    SplitterDDL->addWidget(pane("LabelTargetDDL", "Target", LabelTargetDDL, TargetPane));
    SplitterTree = new QSplitter(Qt::Horizontal, this);
    SplitterTree->setObjectName("SplitterTree");
    SplitterTree->addWidget(treePanel);
    SplitterTree->addWidget(SplitterDDL);
    SplitterTree->setStretchFactor(1, 1);
    SplitterMain = new QSplitter(Qt::Vertical, this);
    SplitterMain->setObjectName("SplitterMain");
    SplitterMain->addWidget(SplitterTree);
    QLabel* stLabel = nullptr;
    SplitterMain->addWidget(pane("LabelStatements", "Statements of the update script for this object", stLabel,
                                 StatementsPane));
    SplitterMain->setStretchFactor(0, 3);
    SplitterMain->setStretchFactor(1, 1);
    for (QSplitter* s : {SplitterDDL, SplitterTree, SplitterMain})
        s->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SplitterMain);

    connect(FilterEdit, &QLineEdit::textChanged, this, [this] { FillTree(); });
    connect(ShowEqual, &QCheckBox::toggled, this, [this] { FillTree(); });
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
    connect(Tree, &QTreeWidget::itemChanged, this, &TDifferencesView::ItemChanged);
    connect(BtnRegenerate, &QPushButton::clicked, this, &TDifferencesView::RegenerateRequested);
}

void TDifferencesView::Clear()
{
    // The empty list goes the usual way, so tree, panes, left-out set and button are all reset;
    // the filter text stays.
    SetObjects({}, nullptr, {});
}

void TDifferencesView::SetObjects(std::vector<TComparedObject> Objects, const TCustomSQLExec* Exec,
                                  const std::set<TObjectRef>& LeaveOut)
{
    FObjects = std::move(Objects);
    // Texts are rendered now and Exec is not stored, so later changes to its list do not reach the
    // panes. The vector stays parallel to FObjects, with empty texts when Exec is null.
    FStatementTexts.assign(FObjects.size(), QString());
    if (Exec)
        for (std::size_t i = 0; i < FObjects.size(); ++i) {
            QString text;
            for (int s : FObjects[i].Statements) {
                const TStatement* st = Exec->GetStatement(s);
                if (!st)
                    continue;
                text += Q(st->Text());
                // A comment has nothing to run, so it gets no GO batch separator.
                if (st->Kind != stkComment)
                    text += "\nGO";
                text += "\n\n";
            }
            FStatementTexts[i] = text.trimmed();
        }
    FLeaveOut = LeaveOut;
    FLeaveOutShown = LeaveOut;
    FillTree();
    // Something to read from the start: the first object that differs.
    if (!Tree->currentItem() && Tree->topLevelItemCount() > 0 && Tree->topLevelItem(0)->childCount() > 0)
        Tree->setCurrentItem(Tree->topLevelItem(0)->child(0));
    UpdateRegenerate();
}

void TDifferencesView::FillTree()
{
    const QString filter = FilterEdit->text().trimmed();
    const bool showEqual = ShowEqual->isChecked();
    // Keep the selection across a refill.
    int selected = -1;
    if (QTreeWidgetItem* cur = Tree->currentItem())
        selected = cur->data(0, kObjectRole).toInt();
    // Setting texts and check states emits itemChanged; with this flag set ItemChanged ignores it,
    // otherwise filling would count as the user's edits.
    FFilling = true;
    Tree->clear();
    std::map<std::string, QTreeWidgetItem*> kinds;
    std::vector<std::string> order;
    // Indexed by the numeric value of TObjectState, so the states must stay within 0 to 3.
    std::map<std::string, std::array<int, 4>> counts;
    QTreeWidgetItem* select = nullptr;
    for (std::size_t i = 0; i < FObjects.size(); ++i) {
        const TComparedObject& o = FObjects[i];
        // Skipped objects are not counted either, so a kind row describes the shown rows: of five
        // tables, two equal and hidden, it reads "Tables (3)".
        if (o.State == TObjectState::Equal && !showEqual)
            continue;
        const QString name = Q(o.DisplayName());
        if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive))
            continue;
        // A reference into the map, so the row made below is stored there for the next object of
        // this kind. The separate order list keeps kinds as they first appear, which the map,
        // sorted by name, would lose.
        QTreeWidgetItem*& kind = kinds[o.KindName];
        if (!kind) {
            kind = new QTreeWidgetItem(Tree);
            kind->setData(0, kObjectRole, -1);
            kind->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            order.push_back(o.KindName);
            counts[o.KindName] = {0, 0, 0, 0};
        }
        ++counts[o.KindName][static_cast<int>(o.State)];
        auto* item = new QTreeWidgetItem(kind);
        item->setText(0, name);
        QString state = ObjectStateName(o.State);
        const bool unchecked = FLeaveOut.count(o.Ref) > 0;
        if (o.LeftOut && !unchecked)
            state += " (left out: depends on an unchecked object)";
        // Data loss is named ahead of a refused conversion when both are set; neither is shown for
        // an object the script leaves out.
        if ((o.DataLoss || o.ConversionRefused) && !o.LeftOut)
            state += o.DataLoss ? " - may lose data" : " - change not allowed";
        item->setText(1, state);
        item->setData(0, kObjectRole, static_cast<int>(i));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Equal objects have no change to leave out. They get neither this flag nor a check state,
        // since Qt draws a box once a state is set.
        if (o.State != TObjectState::Equal)
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        if (o.State != TObjectState::Equal)
            item->setCheckState(0, unchecked ? Qt::Unchecked : Qt::Checked);
        if (o.DataLoss && !o.LeftOut)
            item->setForeground(1, QColor(0xB0, 0x00, 0x00));
        if (o.LeftOut)
            item->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
        item->setToolTip(1, Q([&] {
            std::string t;
            for (const auto& r : o.DataLossReasons)
                t += (t.empty() ? "" : "\n") + r;
            return t;
        }()));
        if (static_cast<int>(i) == selected)
            select = item;
    }
    for (const auto& k : order) {
        QTreeWidgetItem* kind = kinds[k];
        const auto& c = counts[k];
        kind->setText(0, QString("%1 (%2)").arg(Q(k)).arg(kind->childCount()));
        QStringList parts;
        const std::pair<TObjectState, const char*> words[] = {{TObjectState::MasterOnly, "only in master"},
                                                              {TObjectState::TargetOnly, "only in target"},
                                                              {TObjectState::Changed, "different"},
                                                              {TObjectState::Equal, "equal"}};
        for (const auto& [state, word] : words)
            if (c[static_cast<int>(state)] > 0)
                parts << QString("%1 %2").arg(c[static_cast<int>(state)]).arg(word);
        kind->setText(1, parts.join(", "));
        kind->setExpanded(true);
    }
    FFilling = false;
    // When the earlier object is no longer listed nothing is reselected, and the direct
    // ShowSelected call brings the panes into line with the tree.
    if (select)
        Tree->setCurrentItem(select);
    ShowSelected();
}

bool TDifferencesView::SelectObject(const QString& Kind, const QString& Name)
{
    for (int k = 0; k < Tree->topLevelItemCount(); ++k) {
        QTreeWidgetItem* kind = Tree->topLevelItem(k);
        // The row text ends in a count, so "Tables" is matched as "Tables (", which rules out
        // longer kind names. Only rows now in the tree are searched: a filtered-out object gives
        // false.
        if (!kind->text(0).startsWith(Kind + " ("))
            continue;
        for (int i = 0; i < kind->childCount(); ++i)
            if (kind->child(i)->text(0) == Name) {
                Tree->setCurrentItem(kind->child(i));
                return true;
            }
    }
    return false;
}

// The new list replaces the pane's earlier marks, so an empty one removes them. Line numbers serve
// as block numbers, which holds because ShowSelected fills the panes with the same lines joined by
// single newlines.
void TDifferencesView::MarkLines(QPlainTextEdit* Pane, const QList<int>& Lines, const QColor& Color)
{
    QList<QTextEdit::ExtraSelection> marks;
    for (int line : Lines) {
        QTextEdit::ExtraSelection s;
        s.format.setBackground(Color);
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        s.cursor = QTextCursor(Pane->document()->findBlockByNumber(line));
        marks << s;
    }
    Pane->setExtraSelections(marks);
}

void TDifferencesView::ShowSelected()
{
    QTreeWidgetItem* item = Tree->currentItem();
    const int index = item ? item->data(0, kObjectRole).toInt() : -1;
    FMarked[0].clear();
    FMarked[1].clear();
    // A kind row carries -1 and no selection counts as -1, so both empty the panes. The upper
    // bound keeps a stale index from reaching past FObjects.
    if (index < 0 || index >= static_cast<int>(FObjects.size())) {
        MasterPane->clear();
        TargetPane->clear();
        StatementsPane->clear();
        MarkLines(MasterPane, {}, QColor());
        MarkLines(TargetPane, {}, QColor());
        LabelMasterDDL->setText("Master");
        LabelTargetDDL->setText("Target");
        return;
    }
    const TComparedObject& o = FObjects[static_cast<std::size_t>(index)];
    const QStringList a = Lines(o.MasterDDL), b = Lines(o.TargetDDL);
    MasterPane->setPlainText(a.join('\n'));
    TargetPane->setPlainText(b.join('\n'));
    LabelMasterDDL->setText(o.MasterDDL.empty() ? "Master (not there)" : "Master: " + Q(o.DisplayName()));
    LabelTargetDDL->setText(o.TargetDDL.empty() ? "Target (not there)" : "Target: " + Q(o.DisplayName()));
    DifferingLines(a, b, FMarked[0], FMarked[1]);
    MarkLines(MasterPane, FMarked[0], QColor(0xC8, 0xF0, 0xC8));
    MarkLines(TargetPane, FMarked[1], QColor(0xF8, 0xD0, 0xD0));
    StatementsPane->setPlainText(FStatementTexts[static_cast<std::size_t>(index)]);
}

QList<int> TDifferencesView::MarkedLines(bool Master) const { return FMarked[Master ? 0 : 1]; }

void TDifferencesView::ItemChanged(QTreeWidgetItem* Item, int Column)
{
    // The signal comes for any change to a row's data; those made while filling and those outside
    // the check box column are not the user's choice.
    if (FFilling || Column != 0)
        return;
    const int index = Item->data(0, kObjectRole).toInt();
    if (index < 0 || index >= static_cast<int>(FObjects.size()))
        return;
    const TObjectRef& ref = FObjects[static_cast<std::size_t>(index)].Ref;
    if (Item->checkState(0) == Qt::Unchecked)
        FLeaveOut.insert(ref);
    else
        FLeaveOut.erase(ref);
    UpdateRegenerate();
}

// Whole sets are compared, so unchecking an object and checking it again disables the button.
void TDifferencesView::UpdateRegenerate() { BtnRegenerate->setEnabled(FLeaveOut != FLeaveOutShown); }

}  // namespace qvr
