// Output files of every kind: regular files are replaced whole (keeping their
// mode), links are followed, FIFOs and devices are written in place, and an
// interrupted write leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cli/CliCommon.h"
#include "support/TempDir.h"

namespace qvr::cli::test {
namespace {

namespace fs = std::filesystem;

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override { dir = qvr::test::MakeTempDir("out"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char* Name) const { return (dir / Name).string(); }
    static std::string Read(const fs::path& File)
    {
        std::ifstream in(File, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Names in the folder other than the ones given.
    std::string Others(std::initializer_list<const char*> Known) const
    {
        std::string out;
        for (const auto& e : fs::directory_iterator(dir)) {
            bool known = false;
            for (const char* k : Known)
                known = known || e.path().filename() == k;
            if (!known)
                out += e.path().filename().string() + " ";
        }
        return out;
    }
    fs::path dir;
};

TEST_F(OutputFile, RegularFilesAreReplacedWholeAndKeepTheirMode)
{
    struct Case {
        const char* name;
        bool existing;
        mode_t mode;  // of the existing file
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const Case cases[] = {{"new.sql", false, 0}, {"private.sql", true, 0600}, {"shared.sql", true, 0664}};
    for (const Case& c : cases) {
        const std::string file = Path(c.name);
        if (c.existing) {
            std::ofstream(file) << "old text that is longer than the new one";
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        std::string err;
        ASSERT_TRUE(WriteOutput(file, "GO\r\n", err)) << err;
        EXPECT_EQ(Read(file), "GO\r\n") << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.existing ? c.mode : (0666 & ~mask)) << c.name;
    }
    EXPECT_EQ(Others({"new.sql", "private.sql", "shared.sql"}), "");
    // The owner is kept where the process may give the file away.
    const std::string owned = Path("shared.sql");
    if (::chown(owned.c_str(), 4321, 4322) == 0) {
        std::string err;
        ASSERT_TRUE(WriteOutput(owned, "again", err)) << err;
        struct stat st {};
        ASSERT_EQ(::stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

TEST_F(OutputFile, LinksAreFollowedAndStayLinks)
{
    const std::string real = Path("real.sql"), link = Path("link.sql"), dangling = Path("dangling.sql");
    std::ofstream(real) << "old";
    fs::create_symlink("real.sql", link);
    fs::create_symlink("later.sql", dangling);
    std::string err;
    ASSERT_TRUE(WriteOutput(link, "new", err)) << err;
    ASSERT_TRUE(WriteOutput(dangling, "made", err)) << err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_EQ(Read(real), "new");
    EXPECT_EQ(Read(Path("later.sql")), "made");
    EXPECT_EQ(Others({"real.sql", "link.sql", "dangling.sql", "later.sql"}), "");
}

TEST_F(OutputFile, FifosAreWrittenInPlace)
{
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = Read(fifo); });
    std::string err;
    const bool ok = WriteOutput(fifo, "through the pipe", err);
    reader.join();
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(got, "through the pipe");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Others({"pipe"}), "");
}

TEST_F(OutputFile, DevicesAreWrittenInPlaceAndTheirErrorsReported)
{
    // A device node of our own (the full device's numbers) where we may make
    // one; the system's node is only used when we are not root.
    std::string device = Path("full");
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        if (::geteuid() == 0 || ::access("/dev/full", W_OK) != 0)
            GTEST_SKIP() << "no device node to write to";
        device = "/dev/full";
    }
    std::string err;
    EXPECT_FALSE(WriteOutput(device, "text", err));
    EXPECT_EQ(err, "cannot write " + device + ": No space left on device");
    struct stat st {};
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Others({"full"}), "");
}

TEST_F(OutputFile, FoldersAreRefused)
{
    std::string err;
    EXPECT_FALSE(WriteOutput(dir.string(), "text", err));
    EXPECT_EQ(err, dir.string() + " is a folder");
}

// A termination signal that arrives while the temporary file exists removes
// it and ends the program by that signal; the old file is untouched.
TEST_F(OutputFile, InterruptedWriteLeavesNoTemporaryFile)
{
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string file = Path("out.sql");
        std::ofstream(file) << "old";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gAfterTempCreated = [sig](const std::string&) { ::raise(sig); };
            std::string err;
            WriteOutput(file, "new", err);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(Read(file), "old");
        EXPECT_EQ(Others({"out.sql"}), "") << sig;
    }
}

TEST_F(OutputFile, LinesAreWrittenAsTheirJoinedTextInEachEncoding)
{
    // longer than the write buffer, so that a piece goes straight through
    const std::string big(3 << 20, 'x');
    const TStringList cases[] = {{}, {""}, {"", ""}, {"GO"}, {"a", ""}, {"a\r\n"}, {"a", "b", "c\r\n"}, {big, "b"},
                              {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}, {"cut \xE2\x82", "\xAC"}};
    for (const TStringList& lines : cases) {
        std::string joined = JoinLines(lines);
        if (!joined.empty() && joined.back() != '\n') joined += "\r\n";
        for (TOutputEncoding e : {TOutputEncoding::Utf8, TOutputEncoding::Utf8Bom, TOutputEncoding::Utf16Le}) {
            const std::string file = Path("lines.sql");
            std::string err;
            ASSERT_TRUE(WriteOutputLines(file, lines, e, err)) << err;
            EXPECT_EQ(Read(file), EncodeOutput(joined, e)) << lines.size() << " lines, encoding " << static_cast<int>(e);
        }
    }
}

// Pieces cut anywhere, even inside a character or in bytes that are none,
// give the bytes of their joined text encoded at once; so does a piece long
// enough to be encoded in slices (characters cut at the slices' edges).
TEST(OutputEncoding, PiecesCutAnywhereEncodeAsTheirJoinedText)
{
    const std::string small = "A\xC3\xA9\xE2\x82\xAC\r\n\xF0\x9F\x98\x80" "b\xFF\xE2\x82" "c\xF0\x9F";
    std::string big = "x";
    while (big.size() < (600 << 10))
        big += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
    for (TOutputEncoding e : {TOutputEncoding::Utf8, TOutputEncoding::Utf8Bom, TOutputEncoding::Utf16Le}) {
        auto encode = [e](const std::vector<std::string_view>& Pieces) {
            std::string out;
            EXPECT_TRUE(EncodePieces(
                [&Pieces](const std::function<bool(std::string_view)>& Put) {
                    for (std::string_view p : Pieces)
                        if (!Put(p)) return false;
                    return true;
                },
                e, [&out](std::string_view Piece) {
                    out.append(Piece);
                    return true;
                }));
            return out;
        };
        const std::string_view s = small;
        for (std::size_t i = 0; i <= s.size(); ++i)
            for (std::size_t j = i; j <= s.size(); ++j)
                ASSERT_EQ(encode({s.substr(0, i), s.substr(i, j - i), s.substr(j)}), EncodeOutput(small, e))
                    << "cut at " << i << " and " << j << ", encoding " << static_cast<int>(e);
        const std::string_view b = big;
        EXPECT_EQ(encode({b}), EncodeOutput(big, e));
        EXPECT_EQ(encode({b.substr(0, 70001), b.substr(70001)}), EncodeOutput(big, e));
    }
}

// A write that fails part way (the disk full, the file too large) or a text
// whose making throws leaves the old file as it was and no temporary file.
TEST_F(OutputFile, FailedWritesLeaveTheOldFileAlone)
{
    const std::string file = Path("out.sql");
    const std::string text(3 << 20, 'x');
    const TStringList lines(1000, std::string(3000, 'y'));
    for (TOutputEncoding e : {TOutputEncoding::Utf8, TOutputEncoding::Utf16Le}) {
        std::ofstream(file) << "old";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // files of this process may not grow past 64 KiB
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, 64 << 10};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string err1, err2;
            const bool wrote = WriteOutput(file, text, err1) || WriteOutputLines(file, lines, e, err2);
            const bool told = err1 == "cannot write " + file + ": File too large" && err1 == err2;
            std::_Exit(wrote ? 1 : told ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Read(file), "old");
        EXPECT_EQ(Others({"out.sql"}), "");
    }
    const TTextPieces throws = [](const std::function<bool(std::string_view)>& Put) -> bool {
        Put("the first part");
        throw std::runtime_error("stopped");
    };
    std::string err;
    EXPECT_THROW(WriteOutput(file, throws, err), std::runtime_error);
    EXPECT_THROW(WriteOutput(file, throws, TOutputEncoding::Utf16Le, err), std::runtime_error);
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Others({"out.sql"}), "");
}

}  // namespace
}  // namespace qvr::cli::test
