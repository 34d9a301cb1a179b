/*
 * Colours T-SQL text one line at a time, in a single left-to-right pass that consumes comments,
 * strings, bracketed names and words whole, so a keyword inside one of the first three is never
 * coloured. The only thing carried from line to line is the block state, which says whether a
 * block comment is still open. Words are looked up in a shared keyword set without regard to case.
 */
#include "SqlHighlighter.h"

#include <QFontDatabase>
#include <QSet>

namespace qvr {

namespace {

// The set is built on the first call and shared afterwards. Entries must be upper case, because
// IsKeyword raises the word before the lookup.
const QSet<QString>& Keywords()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w :
             {"ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BEGIN", "BETWEEN", "BIGINT", "BINARY",
              "BIT", "BY", "CASCADE", "CASE", "CHAR", "CHECK", "CLUSTERED", "COLLATE", "COLUMN", "COMMIT", "CONSTRAINT",
              "CREATE", "CROSS", "CURSOR", "DATE", "DATETIME", "DATETIME2", "DECIMAL", "DECLARE", "DEFAULT", "DELETE",
              "DESC", "DISTINCT", "DROP", "ELSE", "END", "EXEC", "EXECUTE", "EXISTS", "FLOAT", "FOR", "FOREIGN",
              "FROM", "FULL", "FUNCTION", "GO", "GRANT", "GROUP", "HAVING", "IDENTITY", "IF", "IN", "INCLUDE", "INDEX",
              "INNER", "INSERT", "INT", "INTEGER", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "MONEY", "NCHAR",
              "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NUMERIC", "NVARCHAR", "OF", "ON", "OR", "ORDER", "OUTER",
              "PRIMARY", "PROC", "PROCEDURE", "REAL", "REFERENCES", "RETURN", "RETURNS", "REVOKE", "RIGHT", "ROLE",
              "ROLLBACK", "ROWGUIDCOL", "SCHEMA", "SELECT", "SEQUENCE", "SET", "SMALLINT", "TABLE", "THEN", "TINYINT",
              "TO", "TRAN", "TRANSACTION", "TRIGGER", "TYPE", "UNION", "UNIQUE", "UNIQUEIDENTIFIER", "UPDATE", "USE",
              "USER", "VALUES", "VARBINARY", "VARCHAR", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "XML"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

// Block state of a line that ends inside a block comment. Other lines get 0, and the line before
// the first one reports -1, so neither is taken for an open comment.
constexpr int kInComment = 1;

}  // namespace

QFont ScriptFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    return f;
}

TSqlHighlighter::TSqlHighlighter(QTextDocument* Document) : QSyntaxHighlighter(Document)
{
    KeywordFormat.setForeground(QColor(0x00, 0x33, 0x99));
    KeywordFormat.setFontWeight(QFont::Bold);
    StringFormat.setForeground(QColor(0xA0, 0x20, 0x20));
    CommentFormat.setForeground(QColor(0x2E, 0x7D, 0x32));
}

bool TSqlHighlighter::IsKeyword(const QString& Word) { return Keywords().contains(Word.toUpper()); }

void TSqlHighlighter::highlightBlock(const QString& Text)
{
    // Set first, so that each return below leaves the line closed unless it sets kInComment
    // itself.
    setCurrentBlockState(0);
    const int n = static_cast<int>(Text.size());
    int i = 0;
    if (previousBlockState() == kInComment) {
        const int end = static_cast<int>(Text.indexOf(QLatin1String("*/")));
        if (end < 0) {
            setFormat(0, n, CommentFormat);
            setCurrentBlockState(kInComment);
            return;
        }
        setFormat(0, end + 2, CommentFormat);
        i = end + 2;
    }
    while (i < n) {
        const QChar c = Text[i];
        if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
            setFormat(i, n - i, CommentFormat);
            return;
        }
        if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
            const int end = static_cast<int>(Text.indexOf(QLatin1String("*/"), i + 2));
            if (end < 0) {
                setFormat(i, n - i, CommentFormat);
                setCurrentBlockState(kInComment);
                return;
            }
            setFormat(i, end + 2 - i, CommentFormat);
            i = end + 2;
            continue;
        }
        if (c == '\'') {
            int j = i + 1;
            while (j < n) {
                if (Text[j] == '\'') {
                    // A doubled quote stands for one quote inside the literal: in 'it''s' both
                    // middle quotes are skipped and the last one ends it.
                    if (j + 1 < n && Text[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Without a closing quote j equals n, so the length is capped at the end of the line.
            setFormat(i, std::min(j + 1, n) - i, StringFormat);
            i = j + 1;
            continue;
        }
        if (c == '[') {  // a bracketed name is never a keyword
            const int end = static_cast<int>(Text.indexOf(']', i + 1));
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c.isLetter() || c == '_') {
            int j = i + 1;
            while (j < n && (Text[j].isLetterOrNumber() || Text[j] == '_' || Text[j] == '$' || Text[j] == '#'))
                ++j;
            // A name next to a dot is part of a qualified name, so "User" in dbo.User stays plain.
            const bool qualified = (i > 0 && Text[i - 1] == '.') || (j < n && Text[j] == '.');
            if (!qualified && IsKeyword(Text.mid(i, j - i)))
                setFormat(i, j - i, KeywordFormat);
            i = j;
            continue;
        }
        ++i;
    }
}

}  // namespace qvr
