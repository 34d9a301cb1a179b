// A temporary folder per test, and the sub-commands called as the program
// calls them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/TempDir.h"

namespace qvr::cli::test {

// SetUp makes the folder before each test and TearDown removes it with everything in it, so tests
// share no files.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qvr::test::MakeTempDir("cli");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Write(const std::string& Name, const std::string& Text)
    {
        const std::filesystem::path p = dir / Name;
        // Binary mode keeps line ends as given. The stream is a temporary, closed at the end of
        // this statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << Text;
        return p.string();
    }
    static std::string Read(const std::string& File)
    {
        std::ifstream in(File, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Args is taken by value, so the command gets writable strings that live until it returns. The
    // first one is the sub-command's name.
    static int Run(int (*Command)(int, char**), std::vector<std::string> Args)
    {
        std::vector<char*> argv;
        for (auto& a : Args)
            argv.push_back(a.data());
        return Command(static_cast<int>(argv.size()), argv.data());
    }
    std::string Out() const { return (dir / "out.sql").string(); }

    std::filesystem::path dir;
};

}  // namespace qvr::cli::test
