// Split-only mode: a script is cut into statements, each reported once with
// its text, kind, operation, object kind and object name.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"

using namespace qvr;
using namespace qvr::test;

namespace {

struct TReported {
    std::string Text;
    TStatementKind Kind;
    TStatementOperation Operation;
    TDbObject ObjType;
    std::string ObjName;
};

std::vector<TReported> Split(TMSSQLParser& P, const std::string& Script, TObjs* Objs = nullptr)
{
    std::vector<TReported> out;
    P.OnErrorMessage = [](TObject*, const std::string&) {};
    P.OnStatement = [&](TCustomParser*, const std::string& Text, TStatement*&, const std::string&,
                        TStatementOperation Operation, TDbObject ObjType, const std::string& ObjName, TStatementKind Kind) {
        out.push_back({Text, Kind, Operation, ObjType, ObjName});
    };
    P.ParseScript(SplitLines(Script), Objs);
    return out;
}

}  // namespace

TEST(Split, StatementsAreReportedWithTheirKinds)
{
    TMSSQLParser p;
    auto st = Split(p,
                    "USE [Shop]\n"
                    "GO\n"
                    "SET ANSI_NULLS ON\n"
                    "GO\n"
                    "CREATE TABLE dbo.T (ID int NOT NULL);\n"
                    "CREATE INDEX IX ON dbo.T (ID)\n"
                    "GO\n"
                    "CREATE PROCEDURE dbo.P AS\n"
                    "  SELECT 1;\n"
                    "  SELECT 2\n"
                    "GO\n"
                    "ALTER PROCEDURE P AS SELECT 3\n"
                    "GO\n"
                    "DROP TABLE dbo.Old, dbo.Older\n"
                    "GO\n"
                    "DROP INDEX T.IX\n"
                    "GO\n"
                    "GRANT SELECT ON dbo.T TO public\n"
                    "GO 3\n"
                    "INSERT INTO dbo.T VALUES (1)\n");
    ASSERT_EQ(st.size(), 10u);
    EXPECT_EQ(st[0].Text, "USE [Shop]");
    EXPECT_EQ(st[0].Kind, stkConnect);
    EXPECT_EQ(st[0].ObjName, "SHOP");
    EXPECT_EQ(st[0].ObjType, dboDatabase);
    EXPECT_EQ(st[1].Text, "SET ANSI_NULLS ON");
    EXPECT_EQ(st[2].Text, "CREATE TABLE dbo.T (ID int NOT NULL)");
    EXPECT_EQ(st[2].ObjType, dboTable);
    EXPECT_EQ(st[2].Operation, sopCreate);
    EXPECT_EQ(st[2].ObjName, "T");
    EXPECT_EQ(st[3].ObjType, dboIndex);
    EXPECT_EQ(st[3].ObjName, "IX");
    EXPECT_EQ(st[4].Text, "CREATE PROCEDURE dbo.P AS\r\n  SELECT 1;\r\n  SELECT 2");  // the body runs to GO
    EXPECT_EQ(st[4].ObjType, dboProcedure);
    EXPECT_EQ(st[4].ObjName, "P");
    EXPECT_EQ(st[5].Operation, sopAlter);
    EXPECT_EQ(st[6].Operation, sopDrop);
    EXPECT_EQ(st[6].ObjType, dboTable);
    EXPECT_EQ(st[6].ObjName, "OLDER");
    EXPECT_EQ(st[7].ObjName, "T.IX");
    EXPECT_EQ(st[7].ObjType, dboIndex);
    EXPECT_EQ(st[8].ObjType, dboGrant);
    EXPECT_EQ(st[9].Text, "INSERT INTO dbo.T VALUES (1)");
    EXPECT_EQ(p.Messages->Count(), 0);
    EXPECT_TRUE(p.FullParse);
}

TEST(Split, AnErrorCostsOnlyItsBatch)
{
    TMSSQLParser p;
    auto st = Split(p, "CREATE TABLE T (A int,, B int)\nGO\nCREATE TABLE U (A int)\nGO\n");
    ASSERT_EQ(p.Messages->Count(), 1);
    EXPECT_EQ((*p.Messages)[0].Line, 1);
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.back().Text, "CREATE TABLE U (A int)");
}

TEST(Split, TablesStillReachTheGivenContainer)
{
    TObjs objs;
    TMSSQLParser p;
    auto st = Split(p, "CREATE DATABASE [Shop]\nGO\nCREATE TABLE T (A int PRIMARY KEY)\nGO\n", &objs);
    EXPECT_NE(objs.FindTable("DBO.T"), nullptr);
    EXPECT_EQ(objs.CtrList.Count(), 1);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].Kind, stkCreateDatabase);
    EXPECT_EQ(st[0].ObjName, "Shop");
    EXPECT_EQ(objs.ConnectionOptions.DatabaseName, "Shop");
}
