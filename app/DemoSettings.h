// What the window remembers between runs: the two database names, the two
// script file names, the Database/Script choice of each side and the SQL
// Server version. Server names, user names, passwords and the
// authentication choice are never stored.
#pragma once

#include <string>

namespace qvr {

struct TDemoSettings {
    std::string MasterDB;
    std::string TargetDB;
    std::string MasterScript;
    std::string TargetScript;
    bool MasterFromDatabase = true;
    bool TargetFromDatabase = true;
    int ServerVersion = 0;  // a TMSSQLServerVersionType value, MS SQL 2000 by default
};

inline constexpr const char* kIniFileName = "QuarvexDemo.Ini";
inline constexpr const char* kIniSection = "Databases";

// The settings of FileName; a missing or unreadable file, or a missing or
// unusable key, gives the defaults above.
TDemoSettings LoadDemoSettings(const std::string& FileName);
// Writes the seven keys, keeping whatever else the file holds. False and
// Error when the file cannot be written.
bool SaveDemoSettings(const std::string& FileName, const TDemoSettings& Settings, std::string& Error);

}  // namespace qvr
