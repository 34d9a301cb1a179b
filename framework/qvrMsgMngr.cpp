#include "framework/qvrMsgMngr.h"

#include "framework/qvrArena.h"

namespace qvr {

// Messages outlive the structure being read when they are made: never in
// its arena.
TMsgData& TMsgManager::AddMessage(const std::string& Text, std::uint8_t MsgType, TDbObj* Obj)
{
    const TNoArenaScope heap;
    auto m = std::make_unique<TMsgData>();
    m->Text = Text;
    m->MsgType = MsgType;
    m->Obj = Obj;
    Items.push_back(std::move(m));
    return *Items.back();
}

TMsgData& TMsgManager::AddSourceMessage(const std::string& Text, const std::string& SourceName, int Column,
                                        int Line, std::uint8_t MsgType)
{
    TMsgData& m = AddMessage(Text, MsgType, nullptr);
    const TNoArenaScope heap;
    m.SourceName = SourceName;
    m.Column = Column;
    m.Line = Line;
    return m;
}

TMsgData& TMsgManager::AddObjectMessage(const std::string& Text, TDbObj* Obj, int Column, int Line,
                                        std::uint8_t MsgType)
{
    TMsgData& m = AddMessage(Text, MsgType, Obj);
    m.Column = Column;
    m.Line = Line;
    return m;
}

bool TMsgManager::HasMsgType(std::uint8_t MsgType) const
{
    for (const auto& m : Items)
        if (m->MsgType == MsgType)
            return true;
    return false;
}

void TMsgManager::AddMessages(const TMsgManager* Other)
{
    if (!Other)
        return;
    const std::size_t n = Other->Items.size();  // a manager may add its own messages again
    const TNoArenaScope heap;
    for (std::size_t i = 0; i < n; ++i)
        Items.push_back(std::make_unique<TMsgData>(*Other->Items[i]));
}

}  // namespace qvr
