// quarvex update
#include <cstdio>

#include "cli/commands.h"

namespace qvr::cli {

int RunUpdate(int, char**)
{
    std::fprintf(stderr, "quarvex update: not available in this build yet\n");
    return exitUsage;
}

}  // namespace qvr::cli
