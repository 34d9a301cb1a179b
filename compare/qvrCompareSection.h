// A titled section of the update script. The title is written only when the
// section gets its first statement, and goes in front of it, so a routine
// that ends up writing nothing leaves no title behind.
#pragma once

#include <algorithm>
#include <string>

#include "framework/qvrClasses.h"

namespace qvr {

class TScriptSection {
public:
    TScriptSection(TCustomSQLExec* AExec, std::string ATitle) : Exec(AExec), Title(std::move(ATitle)) {}

    // Call before writing the statements of one object ...
    void Begin() { Mark = Exec ? Exec->StatementCount() : 0; }
    // ... and after them: the title is put in front of the first ones.
    void End()
    {
        if (!Exec || Written || Exec->StatementCount() <= Mark)
            return;
        Written = true;
        if (!Exec->AddComment(Title))
            return;
        auto& list = Exec->Statements;
        std::rotate(list.begin() + Mark, list.end() - 1, list.end());
    }
    // The empty line that closes a section that was written.
    void Finish(bool EndLine = true)
    {
        if (Written && EndLine && Exec)
            Exec->AddComment("\r\n");
    }
    bool IsWritten() const { return Written; }

private:
    TCustomSQLExec* Exec;
    std::string Title;
    int Mark = 0;
    bool Written = false;
};

// Marks a statement the comparer wrote itself as belonging to Obj.
inline TStatement* OwnedBy(const TDbObj* Obj, TStatement* St)
{
    if (St)
        St->Object = Obj;
    return St;
}

// A change the script does not make, written as a comment that still counts
// as a difference of Obj.
inline TStatement* AddRefusedComment(TCustomSQLExec* Exec, const TDbObj* Obj, const std::string& Text,
                                     TStatementOperation Operation = sopAlter)
{
    TStatement* st = Exec->AddComment(Text);
    if (st) {
        st->Refused = true;
        st->Object = Obj;
        st->ObjType = Obj->Kind;
        st->ObjName = Obj->Name;
        st->Operation = Operation;
    }
    return st;
}

// The drop statement of Obj among the statements from index From on.
inline TStatement* DropStatementOf(TCustomSQLExec* Exec, int From, const TDbObj* Obj)
{
    for (int i = Exec->StatementCount() - 1; i >= From; --i) {
        TStatement* st = Exec->GetStatement(i);
        if (st->Object == Obj && st->Operation == sopDrop)
            return st;
    }
    return nullptr;
}

}  // namespace qvr
