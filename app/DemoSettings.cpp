#include "DemoSettings.h"

#include "IniFile.h"
#include "framework/qvrTypes.h"

namespace qvr {

namespace {

constexpr const char* kMasterDB = "MasterDBMS";
constexpr const char* kTargetDB = "TargetDBMS";
constexpr const char* kMasterScript = "MasterScriptMS";
constexpr const char* kTargetScript = "TargetScriptMS";
constexpr const char* kMasterFromDatabase = "MasterFromDatabase";
constexpr const char* kTargetFromDatabase = "TargetFromDatabase";
constexpr const char* kServerVersion = "ServerVersion";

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
    long long v = ini.ReadInteger(kIniSection, kServerVersion, st_MSSQL2000);
    s.ServerVersion = v >= st_MSSQL2000 && v <= st_MSSQL2019 ? static_cast<int>(v) : st_MSSQL2000;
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
    return ini.UpdateFile(Error);
}

}  // namespace qvr
