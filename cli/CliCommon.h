// Pieces shared by the compare and extract commands: reading a script
// side into a structure, the schema options, the progress bar, and writing
// the output so that a failure never leaves a half-written file behind.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/qvrCompareSources.h"
#include "framework/qvrText.h"
#include "framework/qvrTypes.h"

namespace qvr {
class TDBStructure;
}

namespace qvr::cli {

// How a side is read.
using TSchemaOptions = TSchemaReadOptions;

// Switches every command that reads a schema knows.
struct TCommonFlags {
    bool Force = false;
    bool Quiet = false;
    bool Verbose = false;
};

// Reads the option at argv[I] when it is one of the shared ones (the schema
// options, --force, --quiet, --verbose), moving I past its value. Returns 1
// when it was, 0 when it is not a shared option, -1 on a bad value (Error
// set).
int ParseSharedOption(int Argc, char** Argv, int& I, TSchemaOptions& Schema, TCommonFlags& Flags,
                      std::string& Error);

// Parses a value of --sql-version (2000, 2005, ..., 2019).
bool ParseSqlVersion(const std::string& Text, TMSSQLServerVersionType& Version);

// The files SRC names: a file, a wildcard pattern or a comma-separated
// list of both, in the order given (patterns sorted by name), without
// repeats. False with Error set when a file is missing or a pattern matches
// nothing.
bool ExpandSource(const std::string& Source, std::vector<std::string>& Files, std::string& Error);

// Set by main: the process ends when the command returns. The schema
// structures are then left to the process exit instead of being freed
// object by object, which on large schemas is a sizeable share of the run.
// Off when the commands run inside another program (the tests).
extern bool ProcessEndsAfterCommand;
template <class T>
void LeaveToProcessExit(std::unique_ptr<T>& Object)
{
    if (ProcessEndsAfterCommand)
        (void)Object.release();
}

// Shows a progress bar on stderr while stderr is a terminal.
class TProgressBar {
public:
    explicit TProgressBar(bool Enabled);
    ~TProgressBar();
    void Update(const std::string& Label, int Value, int MaxValue);
    // Removes the bar so that a message can be printed.
    void Clear();

private:
    bool Enabled;
    bool Shown = false;
    int LastPercent = -1;
    std::string LastLabel;
};

// Reads Files into Structure. Every error is appended to Errors as
// "file:line:column: error: text" (or the plain text when it has no
// position). Returns false when there were errors.
bool LoadScriptSide(const std::vector<std::string>& Files, TDBStructure& Structure, const TSchemaOptions& Options,
                    const std::string& Label, TProgressBar& Progress, bool Quiet, std::vector<std::string>& Errors);

// Writes Text to File. A regular file (or a new one) is written through a
// temporary file in the same folder that is renamed over it only when
// everything was written; it keeps the mode and owner of the file it
// replaces, and the temporary file is removed when SIGINT or SIGTERM arrives
// first. A device, FIFO or socket is written directly; a symbolic link is
// followed to its target; "-" or empty means stdout. False with Error set on
// any failure; a failure while the text is made (an exception out of Each)
// leaves no temporary file either.
bool WriteOutput(const std::string& File, const std::string& Text, std::string& Error);
// The same for a text given as pieces: Each hands every piece to Put in
// order (and gives false as soon as Put does), so that a long script is
// written without being joined into one string first.
using TTextPieces = std::function<bool(const std::function<bool(std::string_view)>& Put)>;
bool WriteOutput(const std::string& File, const TTextPieces& Each, std::string& Error);

// The encoding of the scripts the commands write (--encoding): UTF-8
// without a byte-order mark by default, UTF-8 with one (sqlcmd and SSMS
// take it as UTF-8 without asking), or UTF-16 LE with its byte-order mark.
enum class TOutputEncoding { Utf8, Utf8Bom, Utf16Le };
bool ParseOutputEncoding(const std::string& Text, TOutputEncoding& Encoding);
// Text (UTF-8) in the given encoding, byte-order mark included.
std::string EncodeOutput(const std::string& Text, TOutputEncoding Encoding);
// Each's text (UTF-8) in the given encoding, byte-order mark included,
// handed to Put in pieces (never encoded whole; a character cut between two
// of Each's pieces is encoded as one). False as soon as Put or Each gives false.
bool EncodePieces(const TTextPieces& Each, TOutputEncoding Encoding, const std::function<bool(std::string_view)>& Put);
// The same written to File as WriteOutput does, piece by piece (never encoded whole).
bool WriteOutput(const std::string& File, const TTextPieces& Each, TOutputEncoding Encoding, std::string& Error);
// Lines joined by CR LF (and ended by one), in the given encoding, written to
// File as WriteOutput does, without joining the lines.
bool WriteOutputLines(const std::string& File, const TStringList& Lines, TOutputEncoding Encoding,
                      std::string& Error);
// The same for lines made while they are written: Lines hands every line to
// Each in order (and gives false as soon as Each does), so that a long
// script is never held whole.
using TLineSource = std::function<bool(const std::function<bool(const std::string& Line)>& Each)>;
bool WriteOutputLines(const std::string& File, const TLineSource& Lines, TOutputEncoding Encoding,
                      std::string& Error);
// Called with the temporary file's name once it exists (tests use it to
// interrupt a write at that point).
extern std::function<void(const std::string&)> gAfterTempCreated;

// One of the compare object kinds by its command-line word ("tables",
// "indexes", ...); false for an unknown word.
bool ParseObjectKinds(const std::string& List, TCmpObjSetType& Set, std::string& Error);
const char* ObjectKindWords();

}  // namespace qvr::cli
