/*
 * Adds comment and commit entries to the statement list, clears the list together with its
 * options, and renders it back to script text. GetScript goes through the statements in list order
 * and picks the terminator by statement kind and server kind, and GetScriptText joins its lines.
 * ServerKind has to be set before AddCommit, which stores the server's form of the commit in the
 * text itself.
 */
#include "exec/qvrSQL_Exec.h"

namespace qvr {

TSQLExec::TSQLExec(TComponent* AOwner) : TCustomSQLExec(AOwner) {}

TSQLExec::~TSQLExec() { TSQLExec::Clear(); }

TStatement* TSQLExec::AddComment(const std::string& Text)
{
    return AddStatement(Text, stkComment, "/*  */", dboUnknown, sopComment, std::string(), std::string());
}

void TSQLExec::AddCommit()
{
    if (ServerKind == skASA)
        AddStatement("Commit Work\r\nGO", stkCommit, "Commit Work", dboUnknown, sopCommit, std::string(), std::string());
    else
        AddStatement("COMMIT WORK;", stkCommit, "COMMIT WORK", dboUnknown, sopCommit, std::string(), std::string());
}

void TSQLExec::ResetOptions()
{
    ConnectionOptions.Reset();
    IBSQLExecOptions.Reset();
    MSSQLServerOptions.Reset();
    MySQLServerOptions.Reset();
    ASAServerOptions.Reset();
    ASEServerOptions.Reset();
    OracleServerOptions.Reset();
    PGSQLServerOptions.Reset();
    DB2ServerOptions.Reset();
}

void TSQLExec::Clear()
{
    ResetOptions();
    TCustomSQLExec::Clear();
}

std::string TSQLExec::QuoteName(const std::string& Name) const
{
    return ServerKind == skMSSQL ? MSSQLQuoteName(Name) : Name;
}

namespace {

// Splits Piece at every CR LF; the part after the last one is always added.
void AppendPiece(TStringList& Lines, std::string_view Piece)
{
    // A text ending in CR LF gives an empty last line, and an empty text gives one empty line.
    std::size_t pos = 0;
    while (true) {
        std::size_t end = Piece.find("\r\n", pos);
        if (end == std::string_view::npos) {
            Lines.emplace_back(Piece.substr(pos));
            return;
        }
        Lines.emplace_back(Piece.substr(pos, end - pos));
        pos = end + 2;
    }
}

}  // namespace

void TSQLExec::GetScript(TStringList& Lines, bool MarkLines)
{
    const std::string defTerm = StatementTerminator(ServerKind);
    for (auto& stp : Statements) {
        TStatement* st = stp.get();
        // The index is zero-based and counts lines that were in Lines on entry. A skipped
        // statement gets the line where the next rendered one begins.
        if (MarkLines)
            st->ScriptLine = static_cast<int>(Lines.size());
        if (st->Skip)
            continue;
        const std::string text = Trim(JoinLines(st->Lines));
        const TStatementKind k = st->Kind;
        if (k == stkProcedureBody || k == stkTriggerBody || k == stkPackageBody ||
            (k == stkDDL && st->ObjType == dboPackage && st->Operation == sopCreate)) {
            AppendPiece(Lines, text + defTerm);
        } else if (k == stkDescription) {
            // A description ends its own batch, so that a following CREATE
            // VIEW/PROCEDURE/FUNCTION/TRIGGER starts a batch of its own.
            AppendPiece(Lines, text + ";" + (ServerKind == skMSSQL ? defTerm : std::string("\r\n")));
        } else if (st->ObjType == dboView) {
            // Two pieces put the terminator on a new line of its own. This branch has to precede
            // the stkDDL one, which would append the statement's own Terminator to a view instead.
            AppendPiece(Lines, text);
            AppendPiece(Lines, defTerm);
        } else if (k == stkConnect || k == stkCreateDatabase || k == stkSetOption || k == stkDDL ||
                   k == stkSetNames || k == stkSetCharacterSet || k == stkSetDialect) {
            AppendPiece(Lines, text + st->Terminator);
        } else if (k == stkReconnect || k == stkBlobFile || k == stkInsert || k == stkUpdate || k == stkDelete) {
            AppendPiece(Lines, text + defTerm);
        } else {
            // Whatever reaches this branch goes out unchanged; a commit from AddCommit already
            // carries its terminator.
            AppendPiece(Lines, text);
        }
    }
}

std::string TSQLExec::GetScriptText(bool MarkLines)
{
    TStringList lines;
    GetScript(lines, MarkLines);
    return JoinLines(lines);
}

}  // namespace qvr
