// Index kinds and options as SQL Server 2016-2022 writes them: script text
// -> model -> DDL, and the DDL read back gives the same DDL.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"

using namespace qvr;

namespace {

// Checks that index and key statements survive the way from script to model to DDL. The index,
// full-text and key tests parse a script into a fresh model, look up one index or constraint,
// compare its GetDDL with the expected text, then parse the written form and expect the same text
// again. The storage test looks at the model's fields instead. The helpers return the DDL and give
// the parser's errors back through a parameter, which each call overwrites, so errors must be
// compared before the next call.
const char* const kTables =
    "CREATE TABLE dbo.T (Id int NOT NULL, A int NULL, B int NULL, G geometry NULL, Geo geography NULL)\r\nGO\r\n"
    "CREATE TABLE dbo.M (Id int NOT NULL, K int NOT NULL,\r\n"
    "  CONSTRAINT PK_M PRIMARY KEY NONCLUSTERED (Id)) WITH (MEMORY_OPTIMIZED = ON)\r\nGO\r\n";

struct IndexCase {
    const char* What;
    const char* Script;  // statements after kTables
    // Schema, table and index name in upper case, as in DBO.T.IX_A. An empty key picks the
    // full-text index.
    const char* Key;     // the index's key
    const char* Ddl;     // GetDDL of the index read
    // GetDDL gives the index statement alone. When Script itself creates the table or the
    // full-text key index, the second parse would lack it, so it is stated again here without the
    // index under test; otherwise that index would be defined twice.
    const char* ReadBackTables = "";  // what the read back needs beside kTables
};

// Ddl is the one normal form, so it differs from Script where the script states a default or
// spells a value another way. Partitions (3 TO 4, 1) come out sorted as (1, 3 TO 4). Grid levels 2
// and 4, not given, are written as MEDIUM. CELLS_PER_OBJECT is left out at 16 for the geometry
// grid and at 12 for the geography auto grid, but 64 is kept. LANGUAGE 0x409 becomes 1033 and
// 'German' 1031, while the unknown 'Klingon' stays a string.
const IndexCase kCases[] = {
    {"kept options written in one form, build options dropped",
     "CREATE UNIQUE INDEX IX_A ON dbo.T(A) WITH (PAD_INDEX = ON, FILLFACTOR = 80, IGNORE_DUP_KEY = ON, "
     "STATISTICS_NORECOMPUTE = ON, ALLOW_ROW_LOCKS = OFF, ALLOW_PAGE_LOCKS = OFF, SORT_IN_TEMPDB = ON, "
     "ONLINE = ON (WAIT_AT_LOW_PRIORITY (MAX_DURATION = 1 MINUTES, ABORT_AFTER_WAIT = NONE)), MAXDOP = 4, "
     "DROP_EXISTING = OFF, DATA_COMPRESSION = page, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON)",
     "DBO.T.IX_A",
     "CREATE UNIQUE INDEX IX_A ON DBO.T(A)\r\nWITH (PAD_INDEX = ON, FILLFACTOR = 80, IGNORE_DUP_KEY = ON, "
     "STATISTICS_NORECOMPUTE = ON, ALLOW_ROW_LOCKS = OFF, ALLOW_PAGE_LOCKS = OFF, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON, "
     "DATA_COMPRESSION = PAGE)"},
    {"defaults as SSMS writes them leave no WITH",
     "CREATE NONCLUSTERED INDEX IX_B ON dbo.T(B ASC) WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, "
     "SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON, "
     "FILLFACTOR = 100, OPTIMIZE_FOR_SEQUENTIAL_KEY = OFF, DATA_COMPRESSION = NONE) ON [PRIMARY]",
     "DBO.T.IX_B", "CREATE INDEX IX_B ON DBO.T(B)"},
    {"compression per partition",
     "CREATE INDEX IX_P ON dbo.T(A) WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (3 TO 4, 1), "
     "DATA_COMPRESSION = ROW ON PARTITIONS (2))",
     "DBO.T.IX_P",
     "CREATE INDEX IX_P ON DBO.T(A)\r\nWITH (DATA_COMPRESSION = PAGE ON PARTITIONS (1, 3 TO 4), "
     "DATA_COMPRESSION = ROW ON PARTITIONS (2))"},
    {"clustered columnstore",
     "CREATE CLUSTERED COLUMNSTORE INDEX CCI_T ON dbo.T WITH (DATA_COMPRESSION = COLUMNSTORE, MAXDOP = 2)",
     "DBO.T.CCI_T", "CREATE CLUSTERED COLUMNSTORE INDEX CCI_T ON DBO.T"},
    {"clustered columnstore with order and archive compression",
     "CREATE CLUSTERED COLUMNSTORE INDEX CCI_T ON dbo.T ORDER (A, B) WITH (DATA_COMPRESSION = COLUMNSTORE_ARCHIVE)",
     "DBO.T.CCI_T",
     "CREATE CLUSTERED COLUMNSTORE INDEX CCI_T ON DBO.T\r\n  ORDER (A, B)\r\nWITH (DATA_COMPRESSION = "
     "COLUMNSTORE_ARCHIVE)"},
    {"nonclustered columnstore without the NONCLUSTERED word",
     "CREATE COLUMNSTORE INDEX NCCI ON dbo.T (A, B) WHERE A > 0 WITH (COMPRESSION_DELAY = 10 MINUTES)",
     "DBO.T.NCCI",
     "CREATE NONCLUSTERED COLUMNSTORE INDEX NCCI ON DBO.T(A, B)\r\nWHERE A > 0\r\nWITH (COMPRESSION_DELAY = 10)"},
    {"columnstore inside CREATE TABLE",
     "CREATE TABLE dbo.C (Id int NOT NULL, V int NULL, INDEX CCI_C CLUSTERED COLUMNSTORE)", "DBO.C.CCI_C",
     "CREATE CLUSTERED COLUMNSTORE INDEX CCI_C ON DBO.C", "CREATE TABLE dbo.C (Id int NOT NULL, V int NULL)\r\nGO\r\n"},
    {"spatial grid with every parameter",
     "CREATE SPATIAL INDEX SX_G ON dbo.T(G) USING GEOMETRY_GRID WITH (BOUNDING_BOX = (XMIN = -10, YMIN = 0, "
     "XMAX = 500.5, YMAX = 200), GRIDS = (LEVEL_1 = LOW, LEVEL_3 = HIGH), CELLS_PER_OBJECT = 64, PAD_INDEX = ON)",
     "DBO.T.SX_G",
     "CREATE SPATIAL INDEX SX_G ON DBO.T(G)\r\n  USING GEOMETRY_GRID\r\nWITH (BOUNDING_BOX = (-10, 0, 500.5, 200), "
     "GRIDS = (LEVEL_1 = LOW, LEVEL_2 = MEDIUM, LEVEL_3 = HIGH, LEVEL_4 = MEDIUM), CELLS_PER_OBJECT = 64, "
     "PAD_INDEX = ON)"},
    {"spatial grid levels by position, default cells left out",
     "CREATE SPATIAL INDEX SX_G ON dbo.T(G) USING GEOMETRY_GRID WITH (BOUNDING_BOX = (0, 0, 1, 1), "
     "GRIDS = (LOW, LOW, LOW, LOW), CELLS_PER_OBJECT = 16)",
     "DBO.T.SX_G",
     "CREATE SPATIAL INDEX SX_G ON DBO.T(G)\r\n  USING GEOMETRY_GRID\r\nWITH (BOUNDING_BOX = (0, 0, 1, 1), "
     "GRIDS = (LEVEL_1 = LOW, LEVEL_2 = LOW, LEVEL_3 = LOW, LEVEL_4 = LOW))"},
    {"spatial without USING: the auto grid of its type",
     "CREATE SPATIAL INDEX SX_GEO ON dbo.T(Geo) WITH (CELLS_PER_OBJECT = 12)", "DBO.T.SX_GEO",
     "CREATE SPATIAL INDEX SX_GEO ON DBO.T(GEO)\r\n  USING GEOGRAPHY_AUTO_GRID"},
    {"hash index of a memory-optimized table",
     "CREATE TABLE dbo.H (Id int NOT NULL, K int NOT NULL, INDEX IX_H_K HASH (K) WITH (BUCKET_COUNT = 1024),\r\n"
     "  CONSTRAINT PK_H PRIMARY KEY NONCLUSTERED (Id)) WITH (MEMORY_OPTIMIZED = ON)",
     "DBO.H.IX_H_K", "ALTER TABLE DBO.H ADD INDEX IX_H_K NONCLUSTERED HASH (K) WITH (BUCKET_COUNT = 1024)",
     "CREATE TABLE dbo.H (Id int NOT NULL, K int NOT NULL,\r\n"
     "  CONSTRAINT PK_H PRIMARY KEY NONCLUSTERED (Id)) WITH (MEMORY_OPTIMIZED = ON)\r\nGO\r\n"},
    {"full-text with column options (a stated language kept), defaults left out",
     "CREATE UNIQUE INDEX UX_T ON dbo.T(Id)\r\nGO\r\n"
     "CREATE FULLTEXT INDEX ON dbo.T(A LANGUAGE 'German', B TYPE COLUMN A LANGUAGE 0x409 STATISTICAL_SEMANTICS)\r\n"
     "KEY INDEX UX_T ON (ftc, FILEGROUP [PRIMARY]) WITH (CHANGE_TRACKING = AUTO, STOPLIST = SYSTEM)",
     "", "CREATE FULLTEXT INDEX ON DBO.T(A LANGUAGE 1031, B TYPE COLUMN A LANGUAGE 1033 STATISTICAL_SEMANTICS)\r\n"
     "KEY INDEX UX_T\r\nON FTC",
     "CREATE UNIQUE INDEX UX_T ON dbo.T(Id)\r\nGO\r\n"},
    {"full-text with a stoplist, a file group and manual tracking",
     "CREATE UNIQUE INDEX UX_T ON dbo.T(Id)\r\nGO\r\n"
     "CREATE FULLTEXT INDEX ON dbo.T(A LANGUAGE N'Klingon') KEY INDEX UX_T ON (FILEGROUP FT, ftc)\r\n"
     "WITH CHANGE_TRACKING MANUAL, STOPLIST [my words]",
     "", "CREATE FULLTEXT INDEX ON DBO.T(A LANGUAGE N'Klingon')\r\nKEY INDEX UX_T\r\nON (FTC, FILEGROUP FT)\r\n"
     "WITH CHANGE_TRACKING MANUAL, STOPLIST [MY WORDS]",
     "CREATE UNIQUE INDEX UX_T ON dbo.T(Id)\r\nGO\r\n"},
    {"index added to a memory-optimized table", "ALTER TABLE dbo.M ADD INDEX IX_M_ID NONCLUSTERED (Id DESC)",
     "DBO.M.IX_M_ID", "ALTER TABLE DBO.M ADD INDEX IX_M_ID NONCLUSTERED (ID DESC)"},
};

class IndexScript : public ::testing::TestWithParam<IndexCase> {};

// Parses Script into a model of its own and returns the DDL of the index under Key. A missing
// index gives a "(no index ...)" text instead of a failure, so the caller's comparison shows what
// went wrong, and a test can also expect that text, as the dropped full-text index does.
std::string DdlOf(const std::string& Script, const std::string& Key, std::string& Errors,
                  TMSSQLServerVersionType Version = st_MSSQL2019)
{
    TObjs objs;
    objs.SetServerKind(skMSSQL);
    // Set before the parse and still in force when GetDDL runs. The target version decides the
    // form written: the same full-text script gives CREATE FULLTEXT INDEX for 2019 and procedure
    // calls for 2000.
    objs.MSSQLServerOptions.SQLServerVersion = Version;
    TMSSQLParser p;
    test::ParseText(p, objs, Script);
    Errors = test::ErrorsText(p);
    // An empty key: the full-text index (it has no name).
    TIdxData* ix = Key.empty() ? nullptr : objs.FindIndex(Key);
    // Goes through the whole list and keeps the last match, so a script should hold no more than
    // one full-text index.
    if (Key.empty())
        for (TDbObj* o : objs.IdxList)
            if (static_cast<TIdxData*>(o)->FullText)
                ix = static_cast<TIdxData*>(o);
    // The index belongs to objs, which ends with this call, so the text is handed out and not the
    // pointer.
    return ix ? ix->GetDDL() : "(no index " + Key + ")";
}

}  // namespace

TEST_P(IndexScript, ReadWrittenAndReadBackTheSame)
{
    const IndexCase& c = GetParam();
    std::string errors;
    // The closing GO is added here, so the rows of the table end without one. The tables come
    // first because the index statements refer to them.
    const std::string ddl = DdlOf(std::string(kTables) + c.Script + "\r\nGO\r\n", c.Key, errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(ddl, c.Ddl);
    // The written statement reads back as the same index.
    const std::string again =
        DdlOf(std::string(kTables) + c.ReadBackTables + c.Ddl + "\r\nGO\r\n", c.Key, errors);
    // These are the errors of the second parse alone. That parse starts from the expected text,
    // not from the text just written, so it is a check of its own even when the first comparison
    // failed.
    EXPECT_EQ(errors, "");
    EXPECT_EQ(again, c.Ddl);
}

// Tests are named by row number because What holds spaces and commas, which GoogleTest does not
// accept in a test name. A row put in the middle renumbers the rows after it.
INSTANTIATE_TEST_SUITE_P(Kinds, IndexScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IndexCase>& i) { return std::to_string(i.index); });

// SQL Server 2000 states a full-text index with sp_fulltext_table and
// sp_fulltext_column: read in script order, written so for a 2000 target
// (and as CREATE FULLTEXT INDEX for later ones), read back the same.
TEST(FullTextProcedures, ReadWrittenInEitherFormAndReadBack)
{
    // The unique index that each script names as its full-text key. It is no part of the full-text
    // DDL, so it has to be put ahead of the read back too.
    const std::string key = "CREATE UNIQUE INDEX UX_T ON dbo.T(Id)\r\nGO\r\n";
    // Modern is the DDL for the default 2019 target, Old the one for 2000. Change tracking without
    // the background update reads as MANUAL; with both, tracking is automatic, which is the
    // default and leaves no WITH. In the first case column B has no language, so Old writes NULL
    // to hold that place before the type column. In the second, B is added and dropped again and
    // so appears in neither form. In the third the index itself is dropped.
    struct Case {
        const char* Script;
        const char* Modern;
        const char* Old;
    } cases[] = {
        {"EXEC sp_fulltext_table N'dbo.T', 'create', 'ftc', 'UX_T'\r\n"
         "EXEC sp_fulltext_column N'dbo.T', 'A', 'add', 1031\r\n"
         "EXEC sp_fulltext_column @tabname = 'dbo.T', @colname = 'B', @action = 'add', @type_colname = 'A'\r\n"
         "EXEC sp_fulltext_table 'dbo.T', 'activate'\r\nEXEC sp_fulltext_table 'dbo.T', 'start_change_tracking'",
         "CREATE FULLTEXT INDEX ON DBO.T(A LANGUAGE 1031, B TYPE COLUMN A)\r\nKEY INDEX UX_T\r\nON FTC\r\n"
         "WITH CHANGE_TRACKING MANUAL",
         "EXEC sp_fulltext_table N'DBO.T', N'create', N'FTC', N'UX_T'\r\n"
         "EXEC sp_fulltext_column N'DBO.T', N'A', N'add', 1031\r\n"
         "EXEC sp_fulltext_column N'DBO.T', N'B', N'add', NULL, N'A'\r\n"
         "EXEC sp_fulltext_table N'DBO.T', N'activate'\r\nEXEC sp_fulltext_table N'DBO.T', N'start_change_tracking'"},
        {"EXEC sp_fulltext_table 'T', 'create', 'ftc', 'UX_T'\r\nEXEC sp_fulltext_column 'T', 'A', 'add'\r\n"
         "EXEC sp_fulltext_column 'T', 'B', 'add'\r\nEXEC sp_fulltext_column 'T', 'B', 'drop'\r\n"
         "EXEC sp_fulltext_table 'T', 'start_change_tracking'\r\n"
         "EXEC sp_fulltext_table 'T', 'start_background_updateindex'",
         "CREATE FULLTEXT INDEX ON DBO.T(A)\r\nKEY INDEX UX_T\r\nON FTC",
         "EXEC sp_fulltext_table N'DBO.T', N'create', N'FTC', N'UX_T'\r\nEXEC sp_fulltext_column N'DBO.T', N'A', N'add'\r\n"
         "EXEC sp_fulltext_table N'DBO.T', N'activate'\r\nEXEC sp_fulltext_table N'DBO.T', N'start_change_tracking'\r\n"
         "EXEC sp_fulltext_table N'DBO.T', N'start_background_updateindex'"},
        {"EXEC sp_fulltext_table 'T', 'create', 'ftc', 'UX_T'\r\nEXEC sp_fulltext_column 'T', 'A', 'add'\r\n"
         "EXEC sp_fulltext_table 'T', 'drop'",
         "(no index )", "(no index )"},
    };
    for (const Case& c : cases) {
        std::string errors;
        // Statement order matters: the table and its key index come before the procedure calls,
        // and the calls act on the index one after another, so 'drop' after 'add' takes the column
        // away again.
        const std::string script = std::string(kTables) + key + c.Script + "\r\nGO\r\n";
        // No version is passed, so this is the 2019 form, although the script is written with the
        // 2000 procedures.
        EXPECT_EQ(DdlOf(script, "", errors), c.Modern) << c.Script;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(DdlOf(script, "", errors, st_MSSQL2000), c.Old) << c.Script;
        EXPECT_EQ(DdlOf(std::string(kTables) + key + c.Old + "\r\nGO\r\n", "", errors, st_MSSQL2000), c.Old);
        EXPECT_EQ(errors, "");
    }
}

// Every index and key form ends in the same storage part: WITH options, ON
// filegroup or partition scheme, FILESTREAM_ON.
namespace {

// A statement cut off just where its storage part goes, so that the same tail can be put after
// each form.
struct StorageForm {
    const char* What;
    const char* Head;  // the statement up to its storage part; ")" closes it when Close
    bool Close;
    const char* Name;  // the index or key read
};

// Forms inside CREATE TABLE leave its parenthesis open, and Close adds it after the tail.
// ColumnIndex with the second tail becomes "... A int NULL INDEX IX_S WITH (FILLFACTOR = 70) ON
// PS2 (Id))". The _S names occur once in each script, so the bare name is enough to find the
// object.
const StorageForm kForms[] = {
    {"CreateIndex", "CREATE INDEX IX_S ON dbo.T (A)", false, "IX_S"},
    {"XmlIndex", "CREATE PRIMARY XML INDEX PX_S ON dbo.X (Doc)", false, "PX_S"},
    {"TableIndex", "CREATE TABLE dbo.U (Id int NOT NULL, A int NULL, INDEX IX_S (A)", true, "IX_S"},
    {"ColumnIndex", "CREATE TABLE dbo.U (Id int NOT NULL, A int NULL INDEX IX_S", true, "IX_S"},
    {"ColumnKey", "CREATE TABLE dbo.U (Id int NOT NULL CONSTRAINT PK_S PRIMARY KEY", true, "PK_S"},
    {"TableKey", "CREATE TABLE dbo.U (Id int NOT NULL, CONSTRAINT PK_S PRIMARY KEY (Id)", true, "PK_S"},
    {"AlterTableAddKey", "ALTER TABLE dbo.T ADD CONSTRAINT UQ_S UNIQUE (A)", false, "UQ_S"},
};

// Each text starts with a space because it is joined directly to Head. A partition scheme is
// expected in the same FileGroup field as a file group, without its column: "ON PS2 (Id)" gives
// "PS2". FILESTREAM_ON must parse without error, but its value is not compared.
const struct {
    const char* Text;
    const char* FileGroup;
} kStorage[] = {
    {" WITH (FILLFACTOR = 70) ON FG2 FILESTREAM_ON FS2", "FG2"},
    {" WITH (FILLFACTOR = 70) ON PS2 (Id)", "PS2"},
};

}  // namespace

TEST(IndexStorage, OneTailForEveryIndexAndKey)
{
    for (const StorageForm& f : kForms)
        for (const auto& st : kStorage) {
            // Puts the form and the tail into each failure message, since all the pairs run in one
            // test.
            SCOPED_TRACE(std::string(f.What) + st.Text);
            // A new model for each pair, because the forms use the same table and index names
            // again.
            TObjs objs;
            objs.SetServerKind(skMSSQL);
            objs.MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
            TMSSQLParser p;
            // dbo.X has a clustered primary key because SQL Server requires one on a table with an
            // XML index.
            test::ParseText(p, objs,
                            "CREATE TABLE dbo.T (Id int NOT NULL, A int NULL)\r\nGO\r\n"
                            "CREATE TABLE dbo.X (Id int NOT NULL PRIMARY KEY CLUSTERED, Doc xml NULL)\r\nGO\r\n" +
                                std::string(f.Head) + st.Text + (f.Close ? ")" : "") + "\r\nGO\r\n");
            EXPECT_EQ(test::ErrorsText(p), "");
            const TIdxData* ix = nullptr;
            // Searched by name and not by key: an index key includes the table, and the forms put
            // the index on T, X or U.
            for (TDbObj* o : objs.IdxList)
                if (SameText(o->Name, f.Name)) ix = static_cast<TIdxData*>(o);
            // The same statement tail may belong to a constraint, which is kept in a list of its
            // own. For each form one of the two pointers is expected to be set.
            const TCtrData* key = nullptr;
            for (TDbObj* o : objs.CtrList)
                if (SameText(o->Name, f.Name)) key = static_cast<TCtrData*>(o);
            // Stops the test here, as the lines below go through key whenever ix is null.
            ASSERT_TRUE(ix || key);
            EXPECT_EQ(ix ? ix->FileGroup : key->FileGroup, st.FileGroup);
            // An index has the fill factor itself, a key has it in its IndexOptions. Both tails
            // state 70, so a key is expected to have that object.
            EXPECT_EQ(ix ? ix->FillFactor : key->IndexOptions->FillFactor, 70);
        }
}

// A primary key or unique constraint keeps its index's WITH options and
// where its index is: script -> model -> the ADD CONSTRAINT written, which
// reads back the same.
namespace {

struct KeyCase {
    const char* What;
    const char* Script;  // CREATE TABLE dbo.K ... (and what it needs)
    // Schema and constraint name without the table, as in DBO.PK_K, unlike an index key, which has
    // the table in the middle.
    const char* Key;     // the constraint's key
    const char* Ddl;     // GetDDL of the constraint read
    // Keeps the table's own ON part, because where the table is decides whether the key's ON is
    // written.
    const char* Table;   // the table without its keys, for the read back
    TMSSQLServerVersionType Version = st_MSSQL2019;
};

// The ON part follows the table. PRIMARY is left out for a plain table but written for a
// partitioned one, where leaving it out would put the key on the table's scheme. A key without ON
// on a table in Data2 is written with ON DATA2. CLUSTERED is dropped for a primary key as its
// default, and NONCLUSTERED is kept. Options at their default, such as FILLFACTOR = 100 or
// IGNORE_DUP_KEY = OFF, disappear.
const KeyCase kKeyCases[] = {
    {"kept options in one form, build options dropped, file group kept",
     "CREATE TABLE dbo.K (Id int NOT NULL, CONSTRAINT PK_K PRIMARY KEY CLUSTERED (Id) WITH (PAD_INDEX = ON, "
     "FILLFACTOR = 80, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = ON, ALLOW_ROW_LOCKS = OFF, SORT_IN_TEMPDB = ON, "
     "DATA_COMPRESSION = row, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON) ON [Data2])",
     "DBO.PK_K",
     "ALTER TABLE DBO.K ADD CONSTRAINT PK_K PRIMARY KEY (ID) WITH (PAD_INDEX = ON, FILLFACTOR = 80, "
     "STATISTICS_NORECOMPUTE = ON, ALLOW_ROW_LOCKS = OFF, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON, DATA_COMPRESSION = ROW) "
     "ON DATA2",
     "CREATE TABLE dbo.K (Id int NOT NULL)"},
    {"defaults and PRIMARY leave nothing",
     "CREATE TABLE dbo.K (Id int NOT NULL CONSTRAINT UQ_K UNIQUE WITH (FILLFACTOR = 100, ALLOW_PAGE_LOCKS = ON, "
     "DATA_COMPRESSION = NONE) ON [PRIMARY])",
     "DBO.UQ_K", "ALTER TABLE DBO.K ADD CONSTRAINT UQ_K UNIQUE (ID)", "CREATE TABLE dbo.K (Id int NOT NULL)"},
    {"a key without ON is where its table is",
     "CREATE TABLE dbo.K (Id int NOT NULL, CONSTRAINT PK_K PRIMARY KEY NONCLUSTERED (Id) WITH (IGNORE_DUP_KEY = ON)) "
     "ON [Data2]",
     "DBO.PK_K", "ALTER TABLE DBO.K ADD CONSTRAINT PK_K PRIMARY KEY NONCLUSTERED (ID) WITH (IGNORE_DUP_KEY = ON) ON DATA2",
     "CREATE TABLE dbo.K (Id int NOT NULL) ON [Data2]"},
    {"aligned with its table's partition scheme, or on a scheme of its own",
     "CREATE TABLE dbo.K (Id int NOT NULL, B int NOT NULL, CONSTRAINT PK_K PRIMARY KEY (Id) ON PS1(Id),\r\n"
     "  CONSTRAINT UQ_K UNIQUE (B, Id) ON PS2(B)) ON PS1(Id)",
     "DBO.UQ_K", "ALTER TABLE DBO.K ADD CONSTRAINT UQ_K UNIQUE (B, ID) ON PS2(B)",
     "CREATE TABLE dbo.K (Id int NOT NULL, B int NOT NULL) ON PS1(Id)"},
    {"on a partitioned table ON PRIMARY stays",
     "CREATE TABLE dbo.K (Id int NOT NULL, CONSTRAINT PK_K PRIMARY KEY NONCLUSTERED (Id) ON [PRIMARY]) ON PS1(Id)",
     "DBO.PK_K", "ALTER TABLE DBO.K ADD CONSTRAINT PK_K PRIMARY KEY NONCLUSTERED (ID) ON [PRIMARY]",
     "CREATE TABLE dbo.K (Id int NOT NULL) ON PS1(Id)"},
    {"SQL Server 2000 takes FILLFACTOR alone",
     "CREATE TABLE dbo.K (Id int NOT NULL, CONSTRAINT PK_K PRIMARY KEY (Id) WITH FILLFACTOR = 70 ON FG2)",
     "DBO.PK_K", "ALTER TABLE DBO.K ADD CONSTRAINT PK_K PRIMARY KEY (ID) WITH FILLFACTOR = 70 ON FG2",
     "CREATE TABLE dbo.K (Id int NOT NULL)", st_MSSQL2000},
};

class KeyScript : public ::testing::TestWithParam<KeyCase> {};

// The counterpart of DdlOf for constraints. It takes the whole case because both the version and
// the key come from it, so the first parse and the read back run for the same target. No tables
// are put ahead: Script has to bring its own.
std::string KeyDdlOf(const std::string& Script, const KeyCase& C, std::string& Errors)
{
    TObjs objs;
    objs.SetServerKind(skMSSQL);
    objs.MSSQLServerOptions.SQLServerVersion = C.Version;
    TMSSQLParser p;
    test::ParseText(p, objs, Script);
    Errors = test::ErrorsText(p);
    TCtrData* k = objs.FindConstraint(C.Key);
    return k ? k->GetDDL() : "(no constraint " + std::string(C.Key) + ")";
}

}  // namespace

TEST_P(KeyScript, ReadWrittenAndReadBackTheSame)
{
    const KeyCase& c = GetParam();
    std::string errors;
    // The key may be stated inside CREATE TABLE, but GetDDL gives it as a separate ALTER TABLE
    // statement.
    const std::string ddl = KeyDdlOf(std::string(c.Script) + "\r\nGO\r\n", c, errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(ddl, c.Ddl);
    // The table without its keys, then the statement written.
    const std::string again = KeyDdlOf(std::string(c.Table) + "\r\nGO\r\n" + ddl + "\r\nGO\r\n", c, errors);
    // Here the text just written is parsed, not the expected one, so a wrong DDL above can make
    // this part fail as well.
    EXPECT_EQ(errors, "");
    EXPECT_EQ(again, c.Ddl);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyScript, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return std::to_string(i.index); });
