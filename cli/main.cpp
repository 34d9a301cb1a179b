// quarvex: command-line front end (compare, extract, update).
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/CliCommon.h"
#include "cli/commands.h"

namespace {

// Takes the stream as a parameter because the text is an answer on standard output when asked for,
// and part of an error on standard error otherwise.
void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: quarvex <command> [options]\n"
                 "\n"
                 "commands:\n"
                 "  compare   write the update script that turns a target schema into the master\n"
                 "  extract   write the creation script of one schema\n"
                 "  update    run an update script on a target database\n"
                 "\n"
                 "  quarvex <command> --help   options of one command\n"
                 "  quarvex --version\n");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace qvr::cli;
    // Under the leak checker every structure is freed, so that a real leak shows.
#if defined(__SANITIZE_ADDRESS__)
    ProcessEndsAfterCommand = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Clang reports the sanitizer through __has_feature and GCC through the macro tested above.
    // The test is nested because a preprocessor without __has_feature could not parse the call in
    // the same condition.
    ProcessEndsAfterCommand = false;
#else
    ProcessEndsAfterCommand = true;
#endif
#else
    ProcessEndsAfterCommand = true;
#endif
    // A call without a command is wrong use and returns 2, whereas asking for help returns 0.
    if (argc < 2) {
        PrintUsage(stderr);
        return exitUsage;
    }
    const std::string cmd = argv[1];
    if (cmd == "--version" || cmd == "-V") {
        std::printf("quarvex %s\n", QVR_VERSION);
        return exitOk;
    }
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintUsage(stdout);
        return exitOk;
    }
    // The shift makes the command's name its argv[0]. For "quarvex extract -o f" argc is 4 here,
    // and RunExtract gets 3 with "extract" in front, which is why the commands start reading at
    // index 1.
    if (cmd == "compare") return RunCompare(argc - 1, argv + 1);
    if (cmd == "extract") return RunExtract(argc - 1, argv + 1);
    if (cmd == "update") return RunUpdate(argc - 1, argv + 1);
    std::fprintf(stderr, "quarvex: unknown command '%s'\n", cmd.c_str());
    PrintUsage(stderr);
    return exitUsage;
}
