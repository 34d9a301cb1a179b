#include "DemoSettings.h"

#include "IniFile.h"
#include "framework/qvrTypes.h"

#include <utility>

namespace qvr {

namespace {

constexpr const char* kMasterDB = "MasterDBMS";
constexpr const char* kTargetDB = "TargetDBMS";
constexpr const char* kMasterScript = "MasterScriptMS";
constexpr const char* kTargetScript = "TargetScriptMS";
constexpr const char* kMasterFromDatabase = "MasterFromDatabase";
constexpr const char* kTargetFromDatabase = "TargetFromDatabase";
constexpr const char* kServerVersion = "ServerVersion";
constexpr const char* kWidth = "Width";
constexpr const char* kHeight = "Height";
constexpr const char* kMainSplitter = "Splitter";
constexpr const char* kDifferencesSplitter = "DifferencesSplitter";
constexpr const char* kTreeSplitter = "TreeSplitter";
constexpr const char* kDefinitionSplitter = "DefinitionSplitter";

// Sizes written as "385,900"; anything that is not a list of positive
// numbers reads as no sizes.
std::vector<int> ReadSizes(const TIniFile& Ini, const char* Key)
{
    const std::string text = Ini.ReadString(kIniWindowSection, Key, "");
    std::vector<int> sizes;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(',', i);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(i, end - i);
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
            return {};
        const int v = std::stoi(part);
        if (v <= 0)
            return {};
        sizes.push_back(v);
        i = end + 1;
    }
    return sizes;
}

std::string SizesText(const std::vector<int>& Sizes)
{
    std::string t;
    for (int v : Sizes)
        t += (t.empty() ? "" : ",") + std::to_string(v);
    return t;
}

int ReadLength(const TIniFile& Ini, const char* Key)
{
    const long long v = Ini.ReadInteger(kIniWindowSection, Key, 0);
    return v > 0 && v <= 16384 ? static_cast<int>(v) : 0;
}

}  // namespace

TDemoSettings LoadDemoSettings(const std::string& FileName)
{
    TIniFile ini(FileName);
    TDemoSettings s;
    s.MasterDB = ini.ReadString(kIniSection, kMasterDB, "");
    s.TargetDB = ini.ReadString(kIniSection, kTargetDB, "");
    s.MasterScript = ini.ReadString(kIniSection, kMasterScript, "");
    s.TargetScript = ini.ReadString(kIniSection, kTargetScript, "");
    s.MasterFromDatabase = ini.ReadBool(kIniSection, kMasterFromDatabase, true);
    s.TargetFromDatabase = ini.ReadBool(kIniSection, kTargetFromDatabase, true);
    long long v = ini.ReadInteger(kIniSection, kServerVersion, st_MSSQL2019);
    s.ServerVersion = v >= st_MSSQL2000 && v <= st_MSSQL2022 ? static_cast<int>(v) : st_MSSQL2019;
    s.WindowWidth = ReadLength(ini, kWidth);
    s.WindowHeight = ReadLength(ini, kHeight);
    s.MainSplitter = ReadSizes(ini, kMainSplitter);
    s.DifferencesSplitter = ReadSizes(ini, kDifferencesSplitter);
    s.TreeSplitter = ReadSizes(ini, kTreeSplitter);
    s.DefinitionSplitter = ReadSizes(ini, kDefinitionSplitter);
    return s;
}

bool SaveDemoSettings(const std::string& FileName, const TDemoSettings& Settings, std::string& Error)
{
    TIniFile ini(FileName);
    ini.WriteString(kIniSection, kMasterDB, Settings.MasterDB);
    ini.WriteString(kIniSection, kTargetDB, Settings.TargetDB);
    ini.WriteString(kIniSection, kMasterScript, Settings.MasterScript);
    ini.WriteString(kIniSection, kTargetScript, Settings.TargetScript);
    ini.WriteBool(kIniSection, kMasterFromDatabase, Settings.MasterFromDatabase);
    ini.WriteBool(kIniSection, kTargetFromDatabase, Settings.TargetFromDatabase);
    ini.WriteInteger(kIniSection, kServerVersion, Settings.ServerVersion);
    if (Settings.WindowWidth > 0 && Settings.WindowHeight > 0) {
        ini.WriteInteger(kIniWindowSection, kWidth, Settings.WindowWidth);
        ini.WriteInteger(kIniWindowSection, kHeight, Settings.WindowHeight);
    }
    const std::pair<const char*, const std::vector<int>*> splitters[] = {
        {kMainSplitter, &Settings.MainSplitter},
        {kDifferencesSplitter, &Settings.DifferencesSplitter},
        {kTreeSplitter, &Settings.TreeSplitter},
        {kDefinitionSplitter, &Settings.DefinitionSplitter}};
    for (const auto& [key, sizes] : splitters)
        if (!sizes->empty())
            ini.WriteString(kIniWindowSection, key, SizesText(*sizes));
    return ini.UpdateFile(Error);
}

}  // namespace qvr
