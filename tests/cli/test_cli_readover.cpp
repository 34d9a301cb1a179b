// The statements a script side reads over are told on stderr: one summary
// line, and with --verbose each statement with its place.
#include <gtest/gtest.h>

#include <string>

#include "cli/CliTestFixture.h"
#include "cli/commands.h"

namespace {

using namespace qvr::cli;

class ReadOverCli : public qvr::cli::test::CliTest {};

const char* kScript = "CREATE TABLE dbo.A (Id int NOT NULL)\n"
                      "INSERT INTO dbo.A VALUES (1)\n"
                      "PRINT 'done'\n"
                      "INSERT INTO dbo.A VALUES (2)\n"
                      "CREATE TABLE dbo.B (Id int NOT NULL)\nGO\n";

TEST_F(ReadOverCli, SummaryLineAndVerboseList)
{
    const std::string src = Write("a.sql", kScript);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source", src, "-o", Out(), "-q"}), exitOk);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("source: read over: 2 INSERT, 1 PRINT\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(":3:1: read over: PRINT"), std::string::npos) << err;
    EXPECT_NE(Read(Out()).find("CREATE TABLE DBO.B"), std::string::npos);

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source", src, "-o", Out(), "-q", "--verbose"}), exitOk);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(src + ":3:1: read over: PRINT\n"), std::string::npos) << err;
    EXPECT_NE(err.find(src + ":4:1: read over: INSERT\n"), std::string::npos) << err;
}

}  // namespace
