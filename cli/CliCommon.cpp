#include "cli/CliCommon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "compare/qvrCompareSources.h"
#include "parse/qvrCustomScriptExtract.h"
#include "model/qvrDBStructure.h"

namespace qvr::cli {

bool ProcessEndsAfterCommand = false;


bool ParseSqlVersion(const std::string& Text, TMSSQLServerVersionType& Version)
{
    static const struct {
        const char* Year;
        TMSSQLServerVersionType V;
    } years[] = {{"2000", st_MSSQL2000}, {"2005", st_MSSQL2005}, {"2008", st_MSSQL2008}, {"2012", st_MSSQL2012},
                 {"2014", st_MSSQL2014}, {"2016", st_MSSQL2016}, {"2017", st_MSSQL2017}, {"2019", st_MSSQL2019},
                 {"2022", st_MSSQL2022}};
    for (const auto& y : years)
        if (Text == y.Year) {
            Version = y.V;
            return true;
        }
    return false;
}

int ParseSharedOption(int Argc, char** Argv, int& I, TSchemaOptions& Schema, TCommonFlags& Flags,
                      std::string& Error)
{
    const std::string a = Argv[I];
    if (a == "--sql-version" || a == "--include" || a == "--exclude") {
        if (I + 1 >= Argc) {
            Error = a + " needs a value";
            return -1;
        }
        const std::string v = Argv[++I];
        if (a == "--include") {
            Schema.Include.push_back(v);
        } else if (a == "--exclude") {
            Schema.Exclude.push_back(v);
        } else if (!ParseSqlVersion(v, Schema.Version)) {
            Error = "--sql-version: " + v + " is not one of 2000, 2005, 2008, 2012, 2014, 2016, 2017, 2019, 2022";
            return -1;
        }
        return 1;
    }
    if (a == "--case-sensitive")
        Schema.CaseSensitive = true;
    else if (a == "--keep-name-case")
        Schema.KeepNameCase = true;
    else if (a == "--upper-case-names")
        Schema.KeepNameCase = false;
    else if (a == "--ignore-filegroup")
        Schema.IgnoreFileGroup = true;
    else if (a == "--force")
        Flags.Force = true;
    else if (a == "-q" || a == "--quiet")
        Flags.Quiet = true;
    else if (a == "-v" || a == "--verbose")
        Flags.Verbose = true;
    else
        return 0;
    return 1;
}

namespace {

// A single '[' is enough, so a plain file name with a bracket in it also goes through pattern
// expansion.
bool IsPattern(const std::string& Item) { return Item.find_first_of("*?[") != std::string::npos; }

}  // namespace

bool ExpandSource(const std::string& Source, std::vector<std::string>& Files, std::string& Error)
{
    Files.clear();
    std::set<std::string> seen;
    auto add = [&](const std::string& F) {
        if (seen.insert(F).second)
            Files.push_back(F);
    };
    std::size_t pos = 0;
    while (pos <= Source.size()) {
        std::size_t comma = Source.find(',', pos);
        if (comma == std::string::npos)
            comma = Source.size();
        const std::string item = Trim(std::string_view(Source).substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty())
            continue;
        if (item.find('"') != std::string::npos) {
            Error = "file names with double quotes are not supported: " + item;
            return false;
        }
        if (IsPattern(item)) {
            const TStringList found = TCustomScriptExtract::ExpandFileNames(item);
            if (found.empty()) {
                Error = "no file matches " + item;
                return false;
            }
            for (const auto& f : found)
                add(f);
            continue;
        }
        std::error_code ec;
        if (std::filesystem::is_directory(item, ec)) {
            // a project folder: every .sql file under it, in path order
            std::vector<std::string> found;
            std::filesystem::recursive_directory_iterator it(
                item, std::filesystem::directory_options::skip_permission_denied, ec),
                end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code fe;
                if (!it->is_regular_file(fe))
                    continue;
                std::string ext = it->path().extension().string();
                std::transform(ext.begin(), ext.end(), ext.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (ext == ".sql")
                    found.push_back(it->path().generic_string());
            }
            if (ec) {
                Error = "cannot read folder " + item + ": " + ec.message();
                return false;
            }
            if (found.empty()) {
                Error = "no .sql file under " + item;
                return false;
            }
            std::sort(found.begin(), found.end());
            for (const auto& f : found)
                add(f);
            continue;
        }
        if (!std::filesystem::is_regular_file(item, ec)) {
            Error = std::filesystem::exists(item, ec) ? "not a file: " + item : "file not found: " + item;
            return false;
        }
        add(item);
    }
    if (Files.empty()) {
        Error = "no script file given";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

TProgressBar::TProgressBar(bool AEnabled) : Enabled(AEnabled && isatty(STDERR_FILENO) == 1) {}

// Wipes a bar still on screen when its owner returns early or an exception passes through.
TProgressBar::~TProgressBar() { Clear(); }

void TProgressBar::Update(const std::string& Label, int Value, int MaxValue)
{
    if (!Enabled || MaxValue <= 0)
        return;
    // The long long factor keeps the product from overflowing: a Value of 30,000,000 times 100 is
    // beyond a 32-bit int. The clamp covers a Value that is negative or above MaxValue, which
    // would otherwise give the bar a bad length.
    const int percent = std::clamp(static_cast<int>(100LL * Value / MaxValue), 0, 100);
    // Progress may be reported far more often than the bar changes, so the terminal is written
    // only for a new percentage or label.
    if (percent == LastPercent && Label == LastLabel)
        return;
    LastPercent = percent;
    LastLabel = Label;
    constexpr int width = 30;
    // Integer division rounds down: 50% fills 15 of 30 cells, 99% fills 29, and only 100% fills
    // them all.
    const int filled = percent * width / 100;
    std::string bar(static_cast<std::size_t>(filled), '=');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    // The label is cut or padded to 14 characters and the other parts have a fixed width, so each
    // drawing fully covers the one before it after the carriage return.
    std::fprintf(stderr, "\r%-14.14s [%s] %3d%%", Label.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    Shown = true;
}

// Returns to the line start and erases the line. Resetting LastPercent makes the next Update draw
// again even when the percentage hasn't changed.
void TProgressBar::Clear()
{
    if (!Shown)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    Shown = false;
    LastPercent = -1;
}

// ---------------------------------------------------------------------------

bool LoadScriptSide(const std::vector<std::string>& Files, TDBStructure& Structure, const TSchemaOptions& Options,
                    const std::string& Label, TProgressBar& Progress, bool Quiet, std::vector<std::string>& Errors)
{
    TSideReport report;
    report.Label = Label;
    // Shared by the last two callbacks: the stage callback sets it and the progress callback adds
    // it to the label. It stays empty until the first stage is announced.
    std::string phase;  // "reading", "linking"
    const bool ok = ReadSource(
        TCompareSource::Scripts(Files), Structure, Options, report,
        // Without a log handler the reader does not render log lines at all
        // (each constraint and index line is its whole DDL).
        Quiet ? std::function<void(const std::string&)>()
              : [&](const std::string& t) {
                    Progress.Clear();
                    std::fprintf(stderr, "%s: %s\n", Label.c_str(), EscapeControls(t).c_str());
                },
        [&](int v, int max) { Progress.Update(phase.empty() ? Label : Label + " " + phase, v, max); },
        [&](const std::string& Stage) { phase = Stage; });
    Progress.Clear();
    // Statements that put nothing into the model: one line, or each with its place.
    if (!Quiet)
        for (const auto& r : report.ReadOver)
            std::fprintf(stderr, "%s:%d:%d: read over: %s\n", r.Source.c_str(), r.Line, r.Column, r.Text.c_str());
    // This summary and the warnings below are printed even with Quiet, which only silences the log
    // and the per-statement list.
    if (!report.ReadOverSummary.empty())
        std::fprintf(stderr, "%s: read over: %s\n", Label.c_str(), report.ReadOverSummary.c_str());
    for (const auto& w : report.Warnings)
        std::fprintf(stderr, "%s\n", w.Format(Label, "warning").c_str());
    for (const auto& e : report.Errors)
        Errors.push_back(e.Format(Label));
    return ok;
}

// ---------------------------------------------------------------------------

namespace {

bool WriteAll(int Fd, std::string_view Text)
{
    const char* p = Text.data();
    std::size_t left = Text.size();
    while (left > 0) {
        ssize_t n = ::write(Fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

namespace {

// The temporary file being written, removed when SIGINT or SIGTERM arrives
// before it is renamed into place. A fixed buffer: the handler may only make
// async-signal-safe calls.
char gPendingTemp[4096];
// Tells the handler whether gPendingTemp holds a valid name. This type is one that a signal
// handler may access.
volatile std::sig_atomic_t gHavePendingTemp = 0;

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent sees the true cause instead of a normal exit.
extern "C" void RemovePendingTempAndDie(int Signal)
{
    if (gHavePendingTemp)
        ::unlink(gPendingTemp);
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

// Installs the handlers for the lifetime of one temporary file.
class PendingTemp {
public:
    // A name that doesn't fit in the buffer with its terminating zero installs nothing; the write
    // then goes on without cleanup on a signal.
    explicit PendingTemp(const std::string& Name)
    {
        if (Name.size() >= sizeof gPendingTemp)
            return;
        std::memcpy(gPendingTemp, Name.c_str(), Name.size() + 1);
        struct sigaction sa {};
        sa.sa_handler = RemovePendingTempAndDie;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &OldInt);
        ::sigaction(SIGTERM, &sa, &OldTerm);
        // Set last, once the name is complete and the handlers are in place, so the handler can't
        // act on a half-copied name.
        gHavePendingTemp = 1;
        Active = true;
    }
    ~PendingTemp() { Release(); }
    void Release()
    {
        if (!Active)
            return;
        // Cleared before the old handlers return, so a signal in between no longer removes
        // anything. Active makes a second call do nothing.
        gHavePendingTemp = 0;
        ::sigaction(SIGINT, &OldInt, nullptr);
        ::sigaction(SIGTERM, &OldTerm, nullptr);
        Active = false;
    }

private:
    struct sigaction OldInt {}, OldTerm {};
    bool Active = false;
};

std::string ErrnoText(int Code) { return std::strerror(Code); }

// Writes the pieces to Fd through a buffer of about a megabyte (a long
// piece, or one of half that size with nothing before it, goes straight
// through). With Flush, the pages written to a file are
// handed to the disk every few megabytes while the rest is made, so that the
// fsync at the end has little left to wait for.
bool WriteAllPieces(int Fd, const TTextPieces& Each, bool Flush = false)
{
    constexpr std::size_t kBuffer = 1 << 20;
    constexpr off_t kFlushEvery = off_t{8} << 20;
    std::string buf;
    buf.reserve(kBuffer);
    off_t written = 0, flushed = 0;
    auto write = [&](std::string_view Text) {
        if (!WriteAll(Fd, Text)) return false;
        written += static_cast<off_t>(Text.size());
#ifdef SYNC_FILE_RANGE_WRITE
        if (Flush && written - flushed >= kFlushEvery) {
            // only starts the writing; a failure shows again at the fsync
            (void)::sync_file_range(Fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = written;
        }
#else
        (void)Flush;
        (void)flushed;
#endif
        return true;
    };
    const bool ok = Each([&](std::string_view Piece) {
        if (buf.size() + Piece.size() > kBuffer) {
            if (!write(buf)) return false;
            buf.clear();
        }
        if (Piece.size() >= kBuffer || (buf.empty() && Piece.size() >= kBuffer / 2)) return write(Piece);
        buf.append(Piece);
        return true;
    });
    return ok && write(buf);
}

bool WriteToStdout(const TTextPieces& Each, std::string& Error)
{
    // What was printed before goes first; the script then bypasses stdio's
    // small buffer.
    errno = 0;
    if (std::fflush(stdout) != 0 || !WriteAllPieces(STDOUT_FILENO, Each)) {
        Error = "cannot write the output: " + ErrnoText(errno ? errno : EIO);
        return false;
    }
    return true;
}

// Hands on the UTF-16 LE form of UTF-8 text that comes in pieces, in
// pieces of its own of some hundred kilobytes: a character cut between two
// pieces is encoded once both halves are seen, so that the bytes are those
// of the joined text encoded at once.
class TUtf16Pieces {
public:
    explicit TUtf16Pieces(const std::function<bool(std::string_view)>& APut) : Put(APut) {}

    bool Add(std::string_view Piece)
    {
        // a long piece in slices, so that its encoding is never held whole
        constexpr std::size_t kSlice = 64 << 10;
        for (std::size_t pos = 0; pos < Piece.size(); pos += kSlice)
            if (!Encode(Piece.substr(pos, kSlice)))
                return false;
        return true;
    }
    // The bytes held back at the end (a character cut short) and what is
    // left to hand on.
    bool Finish()
    {
        AppendUTF16LE(Out, Held);
        Held.clear();
        return Out.empty() || Put(Out);
    }

private:
    bool Encode(std::string_view Text)
    {
        if (!Held.empty()) {
            // rare: the last piece ended inside a character (or in bytes
            // that are none)
            std::string joined = Held;
            joined.append(Text);
            Held.clear();
            return Encode(joined);
        }
        const std::size_t cut = CutCharacterAt(Text);
        AppendUTF16LE(Out, Text.substr(0, cut));
        Held.assign(Text.substr(cut));
        if (Out.size() < kHandOn)
            return true;
        const bool ok = Put(Out);
        Out.clear();
        return ok;
    }
    // Where a character that the end of Text cuts short begins (Text's size
    // when none does): the last byte that is not a continuation byte, when
    // it starts a sequence longer than what follows it.
    static std::size_t CutCharacterAt(std::string_view Text)
    {
        const std::size_t n = Text.size();
        for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
            const auto b = static_cast<unsigned char>(Text[n - k]);
            if ((b & 0xC0) == 0x80)
                continue;
            const std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            return len > k ? n - k : n;
        }
        return n;
    }
    static constexpr std::size_t kHandOn = 256 << 10;
    const std::function<bool(std::string_view)>& Put;
    std::string Held, Out;
};

}  // namespace

bool EncodePieces(const TTextPieces& Each, TOutputEncoding Encoding, const std::function<bool(std::string_view)>& Put)
{
    switch (Encoding) {
    case TOutputEncoding::Utf8Bom: return Put("\xEF\xBB\xBF") && Each(Put);
    case TOutputEncoding::Utf16Le: {
        TUtf16Pieces utf16(Put);
        return Put("\xFF\xFE") && Each([&utf16](std::string_view Piece) { return utf16.Add(Piece); }) &&
               utf16.Finish();
    }
    default: return Each(Put);
    }
}

std::function<void(const std::string&)> gAfterTempCreated;

bool ParseOutputEncoding(const std::string& Text, TOutputEncoding& Encoding)
{
    const std::string t = LowerCase(Text);
    if (t == "utf8" || t == "utf-8") Encoding = TOutputEncoding::Utf8;
    else if (t == "utf8-bom" || t == "utf-8-bom") Encoding = TOutputEncoding::Utf8Bom;
    else if (t == "utf16le" || t == "utf-16le") Encoding = TOutputEncoding::Utf16Le;
    else return false;
    return true;
}

std::string EncodeOutput(const std::string& Text, TOutputEncoding Encoding)
{
    switch (Encoding) {
    case TOutputEncoding::Utf8Bom: return "\xEF\xBB\xBF" + Text;
    case TOutputEncoding::Utf16Le: return "\xFF\xFE" + EncodeUTF16LE(Text);
    default: return Text;
    }
}

bool WriteOutput(const std::string& File, const std::string& Text, std::string& Error)
{
    return WriteOutput(File, TTextPieces([&Text](const std::function<bool(std::string_view)>& Put) { return Put(Text); }),
                       Error);
}

bool WriteOutput(const std::string& File, const TTextPieces& Each, TOutputEncoding Encoding, std::string& Error)
{
    if (Encoding == TOutputEncoding::Utf8)
        return WriteOutput(File, Each, Error);
    return WriteOutput(File,
                       TTextPieces([&](const std::function<bool(std::string_view)>& Put) {
                           return EncodePieces(Each, Encoding, Put);
                       }),
                       Error);
}

bool WriteOutputLines(const std::string& File, const TStringList& Lines, TOutputEncoding Encoding,
                      std::string& Error)
{
    return WriteOutputLines(File, TLineSource([&Lines](const std::function<bool(const std::string&)>& Each) {
                                for (const std::string& line : Lines)
                                    if (!Each(line)) return false;
                                return true;
                            }),
                            Encoding, Error);
}

bool WriteOutputLines(const std::string& File, const TLineSource& Lines, TOutputEncoding Encoding,
                      std::string& Error)
{
    // as JoinLines with a line break after the last line (unless it ends in one)
    return WriteOutput(File, TTextPieces([&](const std::function<bool(std::string_view)>& Put) {
                           bool first = true, needsBreak = false;
                           const bool ok = Lines([&](const std::string& Line) {
                               if (!first && !Put("\r\n")) return false;
                               first = false;
                               // the joined text ends where its last line does, or with the
                               // separator before an empty last line, or is empty
                               needsBreak = !Line.empty() && Line.back() != '\n';
                               return Put(Line);
                           });
                           return ok && (!needsBreak || Put("\r\n"));
                       }),
                       Encoding, Error);
}

bool WriteOutput(const std::string& File, const TTextPieces& Each, std::string& Error)
{
    if (File.empty() || File == "-")
        return WriteToStdout(Each, Error);
    namespace fs = std::filesystem;
    std::error_code ec;
    // A symbolic link stays a link: its target is what gets written.
    fs::path target(File);
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec || hops == 40) {
            Error = "cannot follow the link " + File + ": " + (ec ? ec.message() : ErrnoText(ELOOP));
            return false;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Error = File + " is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO or a socket is written as it is, never replaced.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            Error = "cannot open " + File + ": " + ErrnoText(errno);
            return false;
        }
        bool ok = WriteAllPieces(fd, Each);
        const int savedErrno = errno;
        if (::close(fd) != 0 && ok)
            ok = false;
        if (!ok) {
            Error = "cannot write " + File + ": " + ErrnoText(savedErrno ? savedErrno : errno);
            return false;
        }
        return true;
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        Error = "cannot create a file beside " + File + ": " + ErrnoText(errno);
        return false;
    }
    const std::string tmp(name.data());
    PendingTemp pending(tmp);
    if (gAfterTempCreated)
        gAfterTempCreated(tmp);
    bool ok = false;
    try {
        ok = WriteAllPieces(fd, Each, true) && ::fsync(fd) == 0;
    } catch (...) {
        // whatever stopped the making of the text leaves no file behind
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    int savedErrno = ok ? 0 : errno;
    // mkstemp creates the file for the owner only: a file that is replaced
    // keeps its mode and (where allowed) its owner; a new one gets the mode
    // the umask gives.
    if (exists) {
        ::fchmod(fd, st.st_mode & 07777);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            if (::fchown(fd, st.st_uid, st.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        Error = "cannot write " + File + ": " + ErrnoText(savedErrno);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

namespace {

struct KindWord {
    const char* Word;
    TCmpObjSetType Set;
};

// Words must be lower case, since the input is lowered before the comparison. Sets may overlap:
// both "constraints" and "defaults" contain coCtrDefault. A new word must also be added by hand to
// ObjectKindWords.
const KindWord kKinds[] = {
    {"tables", CmpSet(coTable)},
    {"views", CmpSet(coView)},
    {"procedures", CmpSet(coProcedure)},
    {"triggers", CmpSet(coTrigger)},
    {"indexes", CmpSet(coIndex)},
    {"primary-keys", CmpSet(coPrimaryKey)},
    {"foreign-keys", CmpSet(coForeignKey)},
    {"unique", CmpSet(coUnique)},
    {"checks", CmpSet(coCheck)},
    {"constraints", CmpSet(coPrimaryKey) | CmpSet(coForeignKey) | CmpSet(coUnique) | CmpSet(coCheck) |
                        CmpSet(coCtrDefault)},
    {"defaults", CmpSet(coDefault) | CmpSet(coCtrDefault)},
    {"rules", CmpSet(coRule)},
    {"types", CmpSet(coDomain)},
    {"sequences", CmpSet(coGenerator)},
    {"roles", CmpSet(coRole)},
    {"grants", CmpSet(coGrant) | CmpSet(coRoleGrant) | CmpSet(coUserGrant) | CmpSet(coObjGrant)},
    {"descriptions", CmpSet(coDescription)},
    {"all", coAllObjects},
};

}  // namespace

const char* ObjectKindWords()
{
    return "tables, views, procedures, triggers, indexes, primary-keys, foreign-keys, unique, checks,\n"
           "constraints, defaults, rules, types, sequences, roles, grants, descriptions, all";
}

// Joins the sets of all words, so "tables,,Views" selects tables and views. An empty list succeeds
// with an empty Set. After an unknown word Set keeps the kinds found before it.
bool ParseObjectKinds(const std::string& List, TCmpObjSetType& Set, std::string& Error)
{
    Set = 0;
    std::size_t pos = 0;
    while (pos <= List.size()) {
        std::size_t comma = List.find(',', pos);
        if (comma == std::string::npos)
            comma = List.size();
        const std::string w = LowerCase(Trim(std::string_view(List).substr(pos, comma - pos)));
        pos = comma + 1;
        if (w.empty())
            continue;
        bool found = false;
        for (const auto& k : kKinds)
            if (w == k.Word) {
                Set |= k.Set;
                found = true;
            }
        if (!found) {
            Error = "unknown object kind '" + w + "'";
            return false;
        }
    }
    return true;
}

}  // namespace qvr::cli
