// Loading script text into statements through the T-SQL parser's
// split-only mode, then running it.
#include <gtest/gtest.h>

#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_Replay.h"
#include "exec/qvrMSSQLExec.h"

using namespace qvr;

#if __has_include("parse/qvrMSSQLParser.h")
TEST(LoadScript, SplitsIntoStatementsWithKindsAndNames)
{
    TMSSQLExec exec;
    std::vector<std::string> log;
    exec.OnLogNextLine = [&](TObject*, const std::string& t) { log.push_back(t); };
    exec.OnErrorMessage = [&](TObject*, const std::string& t) { log.push_back("error: " + t); };
    exec.LoadScriptFromStrings(SplitLines("USE [Sales]\r\nGO\r\n"
                                          "CREATE TABLE dbo.Orders (Id int NOT NULL)\r\nGO\r\n"
                                          "-- a comment line\r\n"
                                          "INSERT INTO dbo.Orders (Id) VALUES (1)\r\nGO\r\n"));
    ASSERT_EQ(exec.StatementCount(), 3) << JoinLines(log);
    EXPECT_EQ(exec.GetStatement(0)->Kind, stkConnect);
    EXPECT_TRUE(SameText(exec.GetStatement(0)->ObjName, "Sales"));
    EXPECT_EQ(exec.GetStatement(1)->Kind, stkDDL);
    EXPECT_EQ(exec.GetStatement(1)->Text(), "CREATE TABLE dbo.Orders (Id int NOT NULL)");
    EXPECT_NE(exec.GetStatement(2)->Text().find("INSERT INTO dbo.Orders"), std::string::npos);
    EXPECT_EQ(log.front(), "Loading script...");
    EXPECT_EQ(log.back(), "Script loaded: 3 statements");
    EXPECT_FALSE(exec.Messages.HasErrors());
}
#endif

TEST(LoadScript, MissingFileIsReported)
{
    TMSSQLExec exec;
    std::vector<std::string> errors;
    exec.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
    exec.LoadScriptFromFile("/nonexistent/update.sql");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "File not found: /nonexistent/update.sql");
    EXPECT_EQ(exec.StatementCount(), 0);
}

TEST(LoadScript, LeadingWordsSkipCommentsAndBlanks)
{
    EXPECT_EQ(LeadingWords("  /* x */ -- y\r\n alter\tdatabase db", 2), (std::vector<std::string>{"ALTER", "DATABASE"}));
    EXPECT_EQ(LeadingWords("[dbo].x", 2), (std::vector<std::string>{"[", "DBO"}));
    EXPECT_TRUE(LeadingWords("-- only", 2).empty());
}
