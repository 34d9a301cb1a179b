// What differs, before the script: a tree of object kinds and objects with
// their state and counts, a filter box, the master and target definitions of
// the selected object side by side with the differing lines marked, and the
// statements of the update script that belong to it. Each object has a
// check box; unchecked objects are left out when the script is regenerated
// (the comparer leaves out what depends on them too).
#pragma once

#include "compare/qvrCompareSources.h"

#include <QWidget>

#include <set>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvr {

class TCustomSQLExec;

class TDifferencesView : public QWidget {
    Q_OBJECT

public:
    explicit TDifferencesView(QWidget* Parent = nullptr);

    // The objects of the last comparison; the statement texts are taken from
    // Exec now. LeaveOut: the objects the user had unchecked.
    void SetObjects(std::vector<TComparedObject> Objects, const TCustomSQLExec* Exec,
                    const std::set<TObjectRef>& LeaveOut);
    void Clear();
    // The objects whose check box is cleared.
    const std::set<TObjectRef>& LeaveOut() const { return FLeaveOut; }
    // Selects the object shown as Name ("DBO.ORDERS") under the kind Kind
    // ("Tables"); false when it is not in the tree.
    bool SelectObject(const QString& Kind, const QString& Name);
    const std::vector<TComparedObject>& Objects() const { return FObjects; }
    // Line numbers (0-based) marked as differing in the master or target pane.
    QList<int> MarkedLines(bool Master) const;

    QLineEdit* FilterEdit = nullptr;
    QCheckBox* ShowEqual = nullptr;
    QTreeWidget* Tree = nullptr;
    QPushButton* BtnRegenerate = nullptr;
    QLabel* LabelMasterDDL = nullptr;
    QLabel* LabelTargetDDL = nullptr;
    QPlainTextEdit* MasterPane = nullptr;
    QPlainTextEdit* TargetPane = nullptr;
    QPlainTextEdit* StatementsPane = nullptr;
    QSplitter* SplitterMain = nullptr;  // the tree and panes above, the statements below
    QSplitter* SplitterTree = nullptr;  // the tree beside the definitions
    QSplitter* SplitterDDL = nullptr;   // master beside target

signals:
    void RegenerateRequested();

private:
    void FillTree();
    void ShowSelected();
    void ItemChanged(QTreeWidgetItem* Item, int Column);
    void UpdateRegenerate();
    void MarkLines(QPlainTextEdit* Pane, const QList<int>& Lines, const QColor& Color);

    std::vector<TComparedObject> FObjects;
    std::vector<QString> FStatementTexts;  // per object
    std::set<TObjectRef> FLeaveOut;
    std::set<TObjectRef> FLeaveOutShown;  // what the script shown was made with
    QList<int> FMarked[2];
    bool FFilling = false;
};

// The lines of A and B that are not in a longest common run of lines, as
// 0-based line numbers of each side.
void DifferingLines(const QStringList& A, const QStringList& B, QList<int>& OnlyA, QList<int>& OnlyB);

}  // namespace qvr
