// The T-SQL script extractor: file lists, messages, encodings and the
// dependency links made after a clean run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"
#include "parse/qvrMSSQLScriptExtract.h"
#include "support/TempDir.h"

using namespace qvr;
namespace fs = std::filesystem;

namespace {

const char* const Schema =
    "CREATE TABLE dbo.P (ID int NOT NULL, CONSTRAINT PK_P PRIMARY KEY (ID))\r\nGO\r\n"
    "CREATE TABLE dbo.C (ID int NOT NULL, PID int NULL CONSTRAINT FK_C_P REFERENCES dbo.P (ID))\r\nGO\r\n"
    "CREATE INDEX IX_C ON dbo.C (PID)\r\nGO\r\n";

struct ExtractFixture : ::testing::Test {
    fs::path Dir;
    TDBStructure Structure;
    TMSSQLScriptExtract Extract;
    std::vector<std::string> Errors, Log;

    void SetUp() override
    {
        Dir = qvr::test::MakeTempDir("extract");
        Extract.OnErrorMessage = [this](TObject*, const std::string& T) { Errors.push_back(T); };
        Extract.OnLogNextLine = [this](TObject*, const std::string& T) { Log.push_back(T); };
        Extract.SetDBStructure(&Structure);
        Extract.SetOnErrorMessage(Extract.OnErrorMessage);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Write(const std::string& Name, const std::string& Bytes)
    {
        const fs::path p = Dir / Name;
        std::ofstream(p, std::ios::binary) << Bytes;
        return p.string();
    }
    TObjs& Objs() { return *Structure.GetObjs(); }
};

std::string Utf16(const std::string& Ascii, bool BigEndian)
{
    std::string s = BigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char c : Ascii) {
        if (BigEndian) s += '\0';
        s += c;
        if (!BigEndian) s += '\0';
    }
    return s;
}

bool DependsOn(TDbObj* User, TDbObj* Used)
{
    for (const auto& e : User->UseOf)
        if (e.Obj->Target == Used) return true;
    return false;
}

}  // namespace

TEST_F(ExtractFixture, ReadsAFileAndLinksDependencies)
{
    Extract.SetScriptFileName(Write("a.sql", Schema));
    ASSERT_TRUE(Extract.ExtractDatabase()) << (Errors.empty() ? "" : Errors[0]);
    EXPECT_EQ(Objs().ServerKind, skMSSQL);
    TTblData* p = Objs().FindTable("DBO.P");
    TTblData* c = Objs().FindTable("DBO.C");
    ASSERT_TRUE(p && c);
    TCtrData* pk = Objs().FindConstraint("DBO.PK_P");
    TCtrData* fk = Objs().FindConstraint("DBO.FK_C_P");
    TIdxData* ix = Objs().FindIndex("DBO.C.IX_C");
    ASSERT_TRUE(pk && fk && ix);
    EXPECT_TRUE(DependsOn(fk, pk));                        // dropping the key drops the foreign key first
    EXPECT_TRUE(DependsOn(fk, p->FindField("ID")));        // referenced column
    EXPECT_TRUE(DependsOn(ix, c));
    EXPECT_TRUE(DependsOn(ix, c->FindField("PID")));       // dropping the column drops the index first
    EXPECT_TRUE(DependsOn(pk, p->FindField("ID")));
    EXPECT_NE(std::find(Log.begin(), Log.end(), "Parse file: " + (Dir / "a.sql").string()), Log.end());
    // a second run gives the same structure
    ASSERT_TRUE(Extract.ExtractDatabase());
    EXPECT_EQ(Objs().TblList.Count(), 2);
    EXPECT_EQ(Objs().CtrList.Count(), 2);
}

// The structure's objects come from its arena: clearing gives the memory
// back, reading again takes as much as the first read, an object taken out
// of the structure before it is cleared keeps its memory, and what the
// handlers kept of the read (log lines) is theirs.
TEST_F(ExtractFixture, ClearingGivesTheMemoryOfTheObjectsBack)
{
    // (Lone has no edge to another object: Clear does not unlink them.)
    std::string script = "CREATE TABLE dbo.Lone (A int NOT NULL, B varchar(40) NULL)\r\nGO\r\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string t = "dbo.T" + std::to_string(i);
        script += "CREATE TABLE " + t + " (ID int NOT NULL CONSTRAINT PK_T" + std::to_string(i) +
                  " PRIMARY KEY, Name nvarchar(50) NULL, Amount decimal(10, 2) NOT NULL DEFAULT (0), "
                  "PID int NULL" + (i ? " REFERENCES dbo.T" + std::to_string(i - 1) + " (ID)" : std::string()) +
                  ", CHECK (Amount >= 0))\r\nGO\r\nCREATE INDEX IX_T" + std::to_string(i) + " ON " + t +
                  " (Name, PID)\r\nGO\r\n";
        if (i % 10 == 5)  // objects freed one by one while the others are read
            script += "CREATE TABLE dbo.Gone (ID int PRIMARY KEY, Note varchar(99))\r\nGO\r\n"
                      "DROP TABLE dbo.Gone\r\nGO\r\nDROP INDEX IX_T" + std::to_string(i - 1) + " ON dbo.T" +
                      std::to_string(i - 1) + "\r\nGO\r\n";
    }
    TDBStructure structure;
    TObjs& objs = *structure.GetObjs();
    auto reader = std::make_unique<TMSSQLScriptExtract>();
    reader->OnLogNextLine = [this](TObject*, const std::string& T) { Log.push_back(T); };
    reader->SetDBStructure(&structure);
    reader->SetScriptFileName(Write("big.sql", script));
    ASSERT_TRUE(reader->ExtractDatabase());
    ASSERT_EQ(objs.TblList.Count(), 1001);
    ASSERT_EQ(objs.IdxList.Count(), 900);
    const std::size_t chunks = objs.Arena.MappedChunks();
    if (kPoolEnabled) {
        EXPECT_GT(chunks, 1u);
    }
    ASSERT_TRUE(reader->ExtractDatabase());
    EXPECT_EQ(objs.TblList.Count(), 1001);
    // The first read's memory went back before the second (but the chunk
    // holding what the reader keeps of its last read, such as the file name).
    EXPECT_LE(objs.Arena.MappedChunks(), chunks + 1);
    const int lone = objs.TblList.IndexOf("DBO.LONE");
    ASSERT_GE(lone, 0);
    std::unique_ptr<TDbObj> kept = objs.TblList.Extract(lone);
    auto* t = dynamic_cast<TTblData*>(kept.get());
    ASSERT_NE(t, nullptr);
    auto columns = [t] {
        std::string s;
        for (const auto& f : t->Fields) s += f.Name.str() + " " + f.Obj->GetCaption() + ";";
        return s;
    };
    const std::string before = columns();
    ASSERT_NE(before.find("B"), std::string::npos);
    structure.Clear();
    EXPECT_EQ(columns(), before);
    kept.reset();
    reader.reset();  // with the reader goes its own state of the last read
    structure.Clear();
    EXPECT_EQ(objs.Arena.MappedChunks(), 0u);
    EXPECT_FALSE(Log.empty());
}

TEST_F(ExtractFixture, ForeignKeyMatchesKeyOfTheSameSchema)
{
    Extract.SetScriptFileName(Write("a.sql", "CREATE TABLE a.P (ID int PRIMARY KEY)\r\nGO\r\n"
                                             "CREATE TABLE b.P (ID int CONSTRAINT PK_B PRIMARY KEY)\r\nGO\r\n"
                                             "CREATE TABLE a.C (PID int CONSTRAINT FK_A REFERENCES b.P (ID))\r\n"));
    ASSERT_TRUE(Extract.ExtractDatabase());
    TCtrData* fk = Objs().FindConstraint("A.FK_A");
    TCtrData* pkb = Objs().FindConstraint("B.PK_B");
    ASSERT_TRUE(fk && pkb);
    int keyEdges = 0;
    for (const auto& e : fk->UseOf)
        if (dynamic_cast<TCtrData*>(e.Obj->Target)) ++keyEdges;
    EXPECT_EQ(keyEdges, 1);
    EXPECT_TRUE(DependsOn(fk, pkb));
}

TEST_F(ExtractFixture, EncodingsGiveTheSameStructure)
{
    const std::string files[] = {Write("plain.sql", Schema), Write("bom.sql", "\xEF\xBB\xBF" + std::string(Schema)),
                                 Write("le.sql", Utf16(Schema, false)), Write("be.sql", Utf16(Schema, true)),
                                 Write("nobom.sql", Utf16(Schema, false).substr(2))};
    for (const std::string& f : files) {
        Extract.SetScriptFileName(f);
        ASSERT_TRUE(Extract.ExtractDatabase()) << f << (Errors.empty() ? "" : Errors.back());
        EXPECT_EQ(Objs().TblList.Count(), 2) << f;
        EXPECT_EQ(Objs().CtrList.Count(), 2) << f;
        EXPECT_EQ(Objs().IdxList.Count(), 1) << f;
    }
}

TEST_F(ExtractFixture, BrokenUtf16IsAnErrorNotACrash)
{
    Extract.SetScriptFileName(Write("odd.sql", Utf16("CREATE TABLE T (A int)", false) + "x"));
    EXPECT_FALSE(Extract.ExtractDatabase());
    TMsgManager* m = Extract.GetMessages();
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->Count(), 1);
    EXPECT_EQ((*m)[0].SourceName, (Dir / "odd.sql").string());
    EXPECT_NE(Objs().FindTable("DBO.T"), nullptr);  // the text before the bad byte is still read
}

TEST_F(ExtractFixture, FileListsPatternsAndMissingFiles)
{
    const std::string b = Write("b.sql", "CREATE TABLE B (A int)");
    const std::string a = Write("a.sql", "CREATE TABLE A (A int)");
    Write("c.txt", "CREATE TABLE X (A int)");
    fs::create_directories(Dir / "d.sql");  // a folder matching the pattern is not a file

    Extract.SetScriptFileName((Dir / "*.sql").string());
    EXPECT_EQ(Extract.GetFileNames(), (TStringList{a, b}));
    ASSERT_TRUE(Extract.ExtractDatabase());
    EXPECT_EQ(Objs().TblList.Count(), 2);

    Extract.SetScriptFileName("\"" + b + "\" \"" + (Dir / "missing.sql").string() + "\" \"" + a + "\"");
    EXPECT_FALSE(Extract.ExtractDatabase());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "File not found: " + (Dir / "missing.sql").string());
    EXPECT_EQ(Objs().TblList.Count(), 2);  // the other two files are read

    Errors.clear();
    Extract.SetScriptFileName("\"" + a + "\"");
    EXPECT_TRUE(Extract.ExtractDatabase());

    Extract.SetScriptFileName((Dir / "*.none").string());
    EXPECT_FALSE(Extract.ExtractDatabase());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "ScriptFileName(s) is empty. (TMSSQLScriptExtract) ");

    // a pattern is expanded when the run starts
    Errors.clear();
    Extract.SetScriptFileName((Dir / "n*.sql").string());
    Write("new.sql", "CREATE TABLE N (A int)");
    EXPECT_TRUE(Extract.ExtractDatabase());
    EXPECT_NE(Objs().FindTable("DBO.N"), nullptr);
}

TEST_F(ExtractFixture, ParseErrorsFailTheRunAndSkipLinking)
{
    Extract.SetScriptFileName(Write("bad.sql", std::string(Schema) + "CREATE TABLE X (A int,, B int)\r\nGO\r\n"));
    EXPECT_FALSE(Extract.ExtractDatabase());
    ASSERT_EQ(Errors.size(), 1u);  // one event, however many errors
    EXPECT_NE(Errors[0].find("Line:7 Pos:23"), std::string::npos) << Errors[0];
    TIdxData* ix = Objs().FindIndex("DBO.C.IX_C");
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->UseOf.Count(), 0);
}

TEST_F(ExtractFixture, NoStructureOrUnreadableFile)
{
    TMSSQLScriptExtract lone;
    std::string err;
    lone.OnErrorMessage = [&](TObject*, const std::string& T) { err = T; };
    EXPECT_FALSE(lone.ExtractDatabase());
    EXPECT_EQ(err, "DBStructure not assigned. (TMSSQLScriptExtract) ");
    fs::create_directories(Dir / "folder.sql");
    Extract.SetScriptFileName((Dir / "folder.sql").string());
    Errors.clear();
    EXPECT_FALSE(Extract.ExtractDatabase());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "File not found: " + (Dir / "folder.sql").string());
}

TEST_F(ExtractFixture, FiltersApplyToColumnDefaults)
{
    Extract.ExcludeObjsNames = {"DF_*"};
    Extract.SetScriptFileName(Write("a.sql", "CREATE TABLE T (A int CONSTRAINT DF_A DEFAULT 0, B int DEFAULT 1)"));
    ASSERT_TRUE(Extract.ExtractDatabase());
    EXPECT_EQ(Objs().FindConstraint("DBO.DF_A"), nullptr);
}

// An include mask that names a table or view brings what lives on it: its
// keys, indexes, foreign keys (also to a table the filter leaves out) and
// triggers; an object excluded by its own name stays out.
TEST_F(ExtractFixture, IncludedTablesBringTheirIndexesAndConstraints)
{
    Extract.IncludeObjsNames = {"T", "V"};
    Extract.ExcludeObjsNames = {"IX_OUT"};
    Extract.SetScriptFileName(Write("a.sql",
                                    "CREATE TABLE B (Id int NOT NULL PRIMARY KEY)\nGO\n"
                                    "CREATE TABLE T (Id int NOT NULL CONSTRAINT PK_T PRIMARY KEY,"
                                    " BId int NULL CONSTRAINT FK_T_B REFERENCES B (Id), N int NULL)\nGO\n"
                                    "CREATE INDEX IX_N ON T (N)\nGO\n"
                                    "CREATE INDEX IX_OUT ON T (BId)\nGO\n"
                                    "CREATE VIEW V WITH SCHEMABINDING AS SELECT Id FROM dbo.T\nGO\n"
                                    "CREATE UNIQUE CLUSTERED INDEX IX_V ON V (Id)\nGO\n"
                                    "CREATE TRIGGER TR_T ON T FOR DELETE AS RETURN\nGO\n"));
    ASSERT_TRUE(Extract.ExtractDatabase()) << (Errors.empty() ? std::string() : Errors[0]);
    EXPECT_EQ(Objs().FindTable("DBO.B"), nullptr);
    EXPECT_NE(Objs().FindConstraint("DBO.PK_T"), nullptr);
    EXPECT_NE(Objs().FindConstraint("DBO.FK_T_B"), nullptr);
    EXPECT_NE(Objs().FindIndex("DBO.T.IX_N"), nullptr);
    EXPECT_EQ(Objs().FindIndex("DBO.T.IX_OUT"), nullptr);
    EXPECT_NE(Objs().FindIndex("DBO.V.IX_V"), nullptr);
    EXPECT_NE(Objs().FindTrigger("DBO.TR_T"), nullptr);
}

// A trigger excluded by its name still comes with its view: a filtered
// comparison that drops the view must be able to create the trigger again.
TEST_F(ExtractFixture, ExcludedTriggersStillComeWithTheirView)
{
    Extract.IncludeObjsNames = {"V"};
    Extract.ExcludeObjsNames = {"TR_*"};
    Extract.SetScriptFileName(Write("a.sql",
                                    "CREATE TABLE T (Id int NOT NULL)\nGO\n"
                                    "CREATE VIEW V AS SELECT Id FROM dbo.T\nGO\n"
                                    "CREATE TRIGGER TR_V ON V INSTEAD OF DELETE AS RETURN\nGO\n"));
    ASSERT_TRUE(Extract.ExtractDatabase()) << (Errors.empty() ? std::string() : Errors[0]);
    EXPECT_NE(Objs().FindTrigger("DBO.TR_V"), nullptr);
}

// An index the filter leaves out on a table it lets in is kept aside (for
// the comparer to create again when its table goes) and follows its table
// when sp_rename renames it; a DROP INDEX of it is no undefined drop.
TEST_F(ExtractFixture, IndexesLeftOutByNameAreKeptAsideWithTheirTable)
{
    Extract.ExcludeObjsNames = {"IX_OUT*"};
    Extract.SetScriptFileName(Write("a.sql", "CREATE TABLE Old (Id int NOT NULL, N int NULL)\nGO\n"
                                             "CREATE INDEX IX_OUT ON Old (N)\nGO\n"
                                             "CREATE INDEX IX_OUT2 ON Old (Id)\nGO\n"
                                             "EXEC sp_rename 'Old', 'T'\nGO\n"
                                             "DROP INDEX IX_OUT2 ON T\nGO\n"));
    ASSERT_TRUE(Extract.ExtractDatabase()) << (Errors.empty() ? std::string() : Errors[0]);
    EXPECT_EQ(Objs().FindIndex("DBO.T.IX_OUT"), nullptr);
    EXPECT_NE(Objs().FilteredOut.Find("DBO.T.IX_OUT"), nullptr);
    EXPECT_EQ(Objs().FilteredOut.Count(), 1);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(ExtractFixture, SessionStateStartsAgainForEachFile)
{
    const std::string a = Write("a.sql", "SET QUOTED_IDENTIFIER ON\r\nGO\r\nCREATE TABLE \"Quoted\" (A int)\r\n");
    const std::string b = Write("b.sql", "CREATE TABLE T (A varchar(5) DEFAULT \"x\")\r\n");
    Extract.SetScriptFileName("\"" + a + "\" \"" + b + "\"");
    ASSERT_TRUE(Extract.ExtractDatabase()) << (Errors.empty() ? "" : Errors[0]);
    EXPECT_NE(Objs().FindTable("DBO.QUOTED"), nullptr);
    ASSERT_EQ(Objs().CtrList.Count(), 1);
    EXPECT_EQ(Objs().CtrList[0]->Body, "('x')");  // a string again in the second file
}

TEST_F(ExtractFixture, LoadHandlerAndUnreadableFile)
{
    std::vector<std::string> asked;
    Extract.OnLoadScript = [&](TObject*, const std::string& File, TStringList& Lines, bool& Loaded) {
        asked.push_back(File);
        EXPECT_TRUE(Lines.empty());
        Loaded = File.find("skip") == std::string::npos;
    };
    const std::string ok = Write("ok.sql", "CREATE TABLE T (A int)");
    const std::string gone = (Dir / "gone.sql").string();
    const std::string skip = (Dir / "skip.sql").string();
    Extract.SetScriptFileName("\"" + ok + "\" \"" + skip + "\" \"" + gone + "\"");
    EXPECT_FALSE(Extract.ExtractDatabase());
    EXPECT_EQ(asked, (TStringList{ok, skip, gone}));
    ASSERT_FALSE(Errors.empty());
    EXPECT_EQ(Errors[0], "Script not load: " + skip);
    TMsgManager* m = Extract.GetMessages();
    ASSERT_EQ(m->Count(), 1);  // the file the handler accepted but that cannot be read
    EXPECT_EQ((*m)[0].SourceName, gone);
    EXPECT_EQ((*m)[0].Text.rfind("Cannot read script: ", 0), 0u) << (*m)[0].Text;
    EXPECT_NE(Objs().FindTable("DBO.T"), nullptr);
}
