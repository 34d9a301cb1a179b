// T-SQL keyword highlighting for the script and definition panes: keywords,
// string literals, comments (line and block, also across lines) and the GO
// batch separator.
#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

namespace qvr {

class TSqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    explicit TSqlHighlighter(QTextDocument* Document);

    // The formats, so that tests can tell what a span was given.
    QTextCharFormat KeywordFormat;
    QTextCharFormat StringFormat;
    QTextCharFormat CommentFormat;

    static bool IsKeyword(const QString& Word);

protected:
    void highlightBlock(const QString& Text) override;
};

// The fixed-pitch font of the platform, for panes that show SQL.
QFont ScriptFont();

}  // namespace qvr
