// quarvex compare
#include <cstdio>

#include "cli/commands.h"

namespace qvr::cli {

int RunCompare(int, char**)
{
    std::fprintf(stderr, "quarvex compare: not available in this build yet\n");
    return exitUsage;
}

}  // namespace qvr::cli
