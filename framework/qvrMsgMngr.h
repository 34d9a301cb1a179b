// Collected messages of a component (errors found while extracting or
// executing), kept for later inspection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvr {

class TDbObj;

inline constexpr std::uint8_t mtWarning = 1;
inline constexpr std::uint8_t mtError = 2;

struct TMsgData {
    std::string Text;
    std::uint8_t MsgType = 0;   // 2 = error
    std::string SourceName;     // the script the message refers to
    int Column = 0;             // 1-based, as the parser counts
    int Line = 0;
    TDbObj* Obj = nullptr;      // not owned, may be nil
};

class TMsgManager {
public:
    void Clear() { Items.clear(); }
    TMsgData& AddMessage(const std::string& Text, std::uint8_t MsgType, TDbObj* Obj);
    TMsgData& AddSourceMessage(const std::string& Text, const std::string& SourceName, int Column, int Line,
                               std::uint8_t MsgType);
    TMsgData& AddObjectMessage(const std::string& Text, TDbObj* Obj, int Column, int Line, std::uint8_t MsgType);
    bool HasMsgType(std::uint8_t MsgType) const;
    bool HasErrors() const { return HasMsgType(mtError); }
    void AddMessages(const TMsgManager* Other);

    int Count() const { return static_cast<int>(Items.size()); }
    const TMsgData& operator[](int Index) const { return *Items.at(static_cast<std::size_t>(Index)); }
    TMsgData& operator[](int Index) { return *Items.at(static_cast<std::size_t>(Index)); }

private:
    std::vector<std::unique_ptr<TMsgData>> Items;
};

}  // namespace qvr
