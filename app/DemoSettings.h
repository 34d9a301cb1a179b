// What the window remembers between runs: the two database names, the two
// script file names, the Database/Script choice of each side and the SQL
// Server version. Server names, user names, passwords and the
// authentication choice are never stored.
#pragma once

#include <string>
#include <vector>

namespace qvr {

struct TDemoSettings {
    std::string MasterDB;
    std::string TargetDB;
    std::string MasterScript;
    std::string TargetScript;
    bool MasterFromDatabase = true;
    bool TargetFromDatabase = true;
    int ServerVersion = 7;  // a TMSSQLServerVersionType value, MS SQL 2019 by default

    // The window's geometry (section "Window"; files without it give the
    // defaults): its size (0: the default size) and the sizes of the
    // splitter panes, first pane first (empty: the default split).
    int WindowWidth = 0;
    int WindowHeight = 0;
    std::vector<int> MainSplitter;         // log | result
    std::vector<int> DifferencesSplitter;  // tree and definitions | statements
    std::vector<int> TreeSplitter;         // tree | definitions
    std::vector<int> DefinitionSplitter;   // master | target
};

inline constexpr const char* kIniWindowSection = "Window";

inline constexpr const char* kIniFileName = "QuarvexDemo.Ini";
inline constexpr const char* kIniSection = "Databases";

// The settings of FileName; a missing or unreadable file, or a missing or
// unusable key, gives the defaults above.
TDemoSettings LoadDemoSettings(const std::string& FileName);
// Writes the seven keys, keeping whatever else the file holds. False and
// Error when the file cannot be written.
bool SaveDemoSettings(const std::string& FileName, const TDemoSettings& Settings, std::string& Error);

}  // namespace qvr
