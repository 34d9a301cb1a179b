// quarvex compare and update on scripts that can lose data: the list on
// stderr, the block (exit 5), the header update reads back, smart defaults,
// and the JSON report checked against its documented format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliTestFixture.h"
#include "cli/commands.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::cli;

class DataLossCli : public qvr::cli::test::CliTest {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qvr_loss_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    // Runs a command; its stderr goes to Err.
    int Run(int (*Command)(int, char**), std::vector<std::string> Args)
    {
        std::vector<char*> argv;
        for (auto& a : Args)
            argv.push_back(a.data());
        ::testing::internal::CaptureStderr();
        const int rc = Command(static_cast<int>(argv.size()), argv.data());
        Err = ::testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string Path(const char* Name) const { return (dir / Name).string(); }

    std::string Err;
};

const char* kMaster = "CREATE TABLE dbo.T (ID INT NOT NULL, NAME VARCHAR(20) NULL, CREATED DATETIME2 NULL)\nGO\n";
const char* kTarget = "CREATE TABLE dbo.T (ID INT NOT NULL, NAME VARCHAR(50) NULL, CREATED DATETIME NULL, OLD INT NULL)\n"
                      "GO\nCREATE TABLE dbo.GONE (ID INT)\nGO\n";

TEST_F(DataLossCli, ListedByObjectAndBlockedWithExitFive)
{
    const std::string m = Write("m.sql", kMaster), t = Write("t.sql", kTarget);
    const std::string out = Path("out.sql");
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "-o", out, "-q"}), exitOk);
    for (const char* line : {"  column DBO.T.NAME: narrows column NAME from varchar(50) to varchar(20)\n",
                             "  column DBO.T.OLD: drops column OLD with its values\n",
                             "  table DBO.GONE: drops table with its rows\n"})
        EXPECT_NE(Err.find(line), std::string::npos) << line << Err;
    // DATETIME -> DATETIME2 keeps every value: written, not listed.
    const std::string script = Read(out);
    EXPECT_NE(script.find("ALTER TABLE DBO.T ALTER COLUMN CREATED DATETIME2 NULL\r\n"), std::string::npos);
    EXPECT_EQ(Err.find("CREATED"), std::string::npos);
    EXPECT_EQ(script.rfind("-- quarvex data loss: table DBO.GONE: drops table with its rows\r\n"),
              script.find("-- quarvex data loss: table DBO.GONE"));

    fs::remove(out);
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "-o", out, "--block-on-data-loss", "-q"}),
              exitDataLoss);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(Err.find("no script was written"), std::string::npos);
    // Nothing to lose: the block lets the script through.
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", m, "-o", out, "--block-on-data-loss", "-q"}),
              exitOk);
}

// A versioned table rebuilt keeps its history rows (its history is rebuilt
// too, listed); the history values of a changed computed column go; a ledger
// table that the master has as a plain one is not changed, only warned of.
TEST_F(DataLossCli, VersionedAndLedgerTablesListWhatTheirHistoryLoses)
{
    const char* period = "ValidFrom datetime2 GENERATED ALWAYS AS ROW START NOT NULL, "
                         "ValidTo datetime2 GENERATED ALWAYS AS ROW END NOT NULL, PERIOD FOR SYSTEM_TIME (ValidFrom, ValidTo)) "
                         "WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = dbo.EmpHistory))\nGO\n";
    const std::string m = Write("m.sql", std::string("CREATE TABLE dbo.Emp (Id int NOT NULL CONSTRAINT PK_Emp PRIMARY KEY, "
                                                     "A int NULL, B int NULL, Total AS (A + B), ") +
                                             period + "CREATE TABLE dbo.Audit (Id int NOT NULL)\nGO\n");
    const std::string t = Write("t.sql", std::string("CREATE TABLE dbo.Emp (Id int NOT NULL CONSTRAINT PK_Emp PRIMARY KEY, "
                                                     "B int NULL, A int NULL, Total AS (A - B), ") +
                                             period +
                                             "CREATE TABLE dbo.Audit (Id int NOT NULL) WITH (LEDGER = ON (APPEND_ONLY = ON))\nGO\n");
    const std::string out = Path("out.sql");
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "-o", out, "-q",
                               "--update-column-position"}),
              exitOk);
    for (const char* line :
         {"  column DBO.EMP.TOTAL: drops column TOTAL of the history table with its values\n",
          "  table DBO.EMP: rebuilds history table DBO.EMPHISTORY: its rows are copied into a table with the new column "
          "order, which replaces it\n",
          "  warning: table DBO.AUDIT: ledger table is no longer a ledger table: not changed; only a drop of the table "
          "with its rows would change it\n"})
        EXPECT_NE(Err.find(line), std::string::npos) << line << Err;
}

TEST_F(DataLossCli, UpdateRefusesAScriptThatCanLoseData)
{
    const std::string header =
        Write("header.sql", "-- quarvex data loss: column DBO.T.NAME: narrows column NAME from varchar(50) to "
                            "varchar(20)\r\n\r\nALTER TABLE DBO.T ALTER COLUMN NAME VARCHAR(20) NULL\r\nGO\r\n");
    const std::string byHand = Write("hand.sql", "ALTER TABLE dbo.T DROP COLUMN Old\nGO\nDROP TABLE dbo.Gone\nGO\n");
    const std::string safe = Write("safe.sql", "ALTER TABLE dbo.T ADD C INT NULL\nGO\n");
    // No database is reachable: a refused script stops before connecting.
    const std::string db = "DSN=qvr-no-such-dsn";
    EXPECT_EQ(Run(RunUpdate, {"update", "--target-db", db, "--script", header}), exitDataLoss);
    EXPECT_NE(Err.find("column DBO.T.NAME: narrows column NAME"), std::string::npos) << Err;
    EXPECT_EQ(Run(RunUpdate, {"update", "--target-db", db, "--script", byHand}), exitDataLoss);
    EXPECT_NE(Err.find("DBO.T.OLD: drops column OLD with its values (statement 1)"), std::string::npos) << Err;
    EXPECT_NE(Err.find("DBO.GONE: drops table with its rows (statement 2)"), std::string::npos) << Err;
    // Allowed, or safe: it goes on to connect (and fails there).
    EXPECT_EQ(Run(RunUpdate, {"update", "--target-db", db, "--script", byHand, "--allow-data-loss"}), exitExecution);
    EXPECT_EQ(Run(RunUpdate, {"update", "--target-db", db, "--script", safe}), exitExecution);
    EXPECT_EQ(Err.find("data loss"), std::string::npos);
}

TEST_F(DataLossCli, SmartDefaultsAddANotNullColumnToATableWithRows)
{
    const std::string m = Write("m.sql", "CREATE TABLE dbo.T (ID INT NOT NULL, QTY INT NOT NULL, "
                                         "CODE NVARCHAR(5) NOT NULL, AT DATETIME NOT NULL)\nGO\n");
    const std::string t = Write("t.sql", "CREATE TABLE dbo.T (ID INT NOT NULL)\nGO\n");
    const std::string out = Path("out.sql");
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "-o", out, "-q"}), exitOk);
    EXPECT_NE(Read(out).find("ALTER TABLE DBO.T ADD QTY INTEGER NOT NULL\r\nGO"), std::string::npos);
    EXPECT_NE(Err.find("warning: column DBO.T.QTY: adds NOT NULL column QTY without a default: fails when the "
                       "table has rows"),
              std::string::npos)
        << Err;

    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "-o", out, "-q", "--smart-defaults"}),
              exitOk);
    const std::string s = Read(out);
    for (const char* lines :
         {"ALTER TABLE DBO.T ADD QTY INTEGER NOT NULL CONSTRAINT QVR_DF_T_QTY DEFAULT 0\r\nGO\r\n\r\n"
          "ALTER TABLE DBO.T DROP CONSTRAINT QVR_DF_T_QTY\r\nGO\r\n",
          "ALTER TABLE DBO.T ADD CODE NVARCHAR(5) NOT NULL CONSTRAINT QVR_DF_T_CODE DEFAULT N''\r\nGO\r\n",
          "ALTER TABLE DBO.T ADD AT DATETIME NOT NULL CONSTRAINT QVR_DF_T_AT DEFAULT '19000101'\r\nGO\r\n"})
        EXPECT_NE(s.find(lines), std::string::npos) << lines << s;
    EXPECT_EQ(Err.find("fails when"), std::string::npos) << Err;
}

// A small JSON reader, enough to check the report's shape.
struct JValue;
using JObject = std::map<std::string, JValue>;
using JArray = std::vector<JValue>;
struct JValue {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JArray>, std::shared_ptr<JObject>> V;
    bool IsString() const { return std::holds_alternative<std::string>(V); }
    bool IsNumber() const { return std::holds_alternative<double>(V); }
    bool IsBool() const { return std::holds_alternative<bool>(V); }
    const JArray* Array() const
    {
        auto* p = std::get_if<std::shared_ptr<JArray>>(&V);
        return p ? p->get() : nullptr;
    }
    const JObject* Object() const
    {
        auto* p = std::get_if<std::shared_ptr<JObject>>(&V);
        return p ? p->get() : nullptr;
    }
};

class JReader {
public:
    explicit JReader(const std::string& S) : s(S) {}
    bool Parse(JValue& Out)
    {
        if (!Value(Out))
            return false;
        Blank();
        return i == s.size();
    }

private:
    void Blank()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            ++i;
    }
    bool Str(std::string& Out)
    {
        if (s[i] != '"')
            return false;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\') {
                if (++i >= s.size())
                    return false;
                const char c = s[i];
                if (c == 'u') {
                    if (i + 4 >= s.size())
                        return false;
                    Out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else {
                    Out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }
            } else if (static_cast<unsigned char>(s[i]) < 0x20) {
                return false;
            } else {
                Out += s[i];
            }
        }
        return i++ < s.size();
    }
    bool Value(JValue& Out)
    {
        Blank();
        if (i >= s.size())
            return false;
        if (s[i] == '{') {
            auto o = std::make_shared<JObject>();
            ++i;
            Blank();
            if (s[i] == '}') {
                ++i;
                Out.V = o;
                return true;
            }
            for (;;) {
                Blank();
                std::string k;
                if (!Str(k))
                    return false;
                Blank();
                if (s[i++] != ':')
                    return false;
                if (!Value((*o)[k]))
                    return false;
                Blank();
                if (s[i] == ',') {
                    ++i;
                    continue;
                }
                if (s[i++] != '}')
                    return false;
                Out.V = o;
                return true;
            }
        }
        if (s[i] == '[') {
            auto a = std::make_shared<JArray>();
            ++i;
            Blank();
            if (s[i] == ']') {
                ++i;
                Out.V = a;
                return true;
            }
            for (;;) {
                a->emplace_back();
                if (!Value(a->back()))
                    return false;
                Blank();
                if (s[i] == ',') {
                    ++i;
                    continue;
                }
                if (s[i++] != ']')
                    return false;
                Out.V = a;
                return true;
            }
        }
        if (s[i] == '"') {
            std::string v;
            if (!Str(v))
                return false;
            Out.V = v;
            return true;
        }
        for (const char* w : {"true", "false", "null"})
            if (s.compare(i, std::strlen(w), w) == 0) {
                i += std::strlen(w);
                if (w[0] == 'n')
                    Out.V = nullptr;
                else
                    Out.V = w[0] == 't';
                return true;
            }
        std::size_t used = 0;
        try {
            Out.V = std::stod(s.substr(i), &used);
        } catch (...) {
            return false;
        }
        i += used;
        return used > 0;
    }
    const std::string& s;
    std::size_t i = 0;
};

// Every key of Spec present in O with the type Spec names ('s' string,
// 'n' number, 'b' Boolean, 'a' array), and no other key.
void ExpectShape(const JObject* O, const std::map<std::string, char>& Spec, const std::string& Where)
{
    ASSERT_NE(O, nullptr) << Where;
    EXPECT_EQ(O->size(), Spec.size()) << Where;
    for (const auto& [key, type] : Spec) {
        auto it = O->find(key);
        ASSERT_NE(it, O->end()) << Where << ": " << key;
        const JValue& v = it->second;
        const bool ok = type == 's' ? v.IsString() : type == 'n' ? v.IsNumber() : type == 'b' ? v.IsBool()
                                                                                             : v.Array() != nullptr;
        EXPECT_TRUE(ok) << Where << ": " << key;
    }
}

TEST_F(DataLossCli, JsonReportFollowsItsDocumentedFormat)
{
    const std::string m = Write("m.sql", kMaster), t = Write("t.sql", kTarget);
    const std::string out = Path("out.sql"), report = Path("r.json");
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "-o", out, "-q", "--report", report}), exitOk);
    JValue root;
    ASSERT_TRUE(JReader(Read(report)).Parse(root)) << Read(report);
    const JObject* r = root.Object();
    ExpectShape(r, {{"format", 's'}, {"version", 'n'}, {"statements", 'n'}, {"dataLoss", 'b'}, {"summary", 'a'},
                    {"objects", 'a'}},
                "report");
    EXPECT_EQ(std::get<std::string>(r->at("format").V), "quarvex-compare-report");
    EXPECT_EQ(std::get<double>(r->at("version").V), 1);
    EXPECT_TRUE(std::get<bool>(r->at("dataLoss").V));

    std::map<std::string, std::string> seen;  // name -> change
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::stringstream in(Read(out));
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    }();
    for (const JValue& o : *r->at("objects").Array()) {
        ExpectShape(o.Object(), {{"kind", 's'}, {"schema", 's'}, {"name", 's'}, {"table", 's'}, {"change", 's'},
                                 {"statements", 'a'}, {"dataLoss", 'a'}},
                    "object");
        const JObject& obj = *o.Object();
        const std::string name = std::get<std::string>(obj.at("name").V);
        seen[name] = std::get<std::string>(obj.at("change").V);
        for (const JValue& st : *obj.at("statements").Array()) {
            ExpectShape(st.Object(), {{"index", 'n'}, {"line", 'n'}}, "statement");
            // The line number points at the statement in the written script.
            const int line = static_cast<int>(std::get<double>(st.Object()->at("line").V));
            ASSERT_GE(line, 1);
            ASSERT_LE(line, static_cast<int>(lines.size()));
            EXPECT_NE(lines[line - 1].find(name), std::string::npos) << name << " at " << lines[line - 1];
        }
        for (const JValue& f : *obj.at("dataLoss").Array())
            ExpectShape(f.Object(), {{"kind", 's'}, {"loss", 'b'}, {"reason", 's'}, {"statement", 'n'}}, "flag");
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        {"NAME", "changed"}, {"CREATED", "changed"}, {"OLD", "dropped"}, {"GONE", "dropped"}}));
    for (const JValue& k : *r->at("summary").Array())
        ExpectShape(k.Object(), {{"kind", 's'}, {"added", 'n'}, {"dropped", 'n'}, {"changed", 'n'}, {"rebuilt", 'n'}},
                    "summary");
}

}  // namespace
