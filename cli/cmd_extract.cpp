// quarvex extract
#include <cstdio>

#include "cli/commands.h"

namespace qvr::cli {

int RunExtract(int, char**)
{
    std::fprintf(stderr, "quarvex extract: not available in this build yet\n");
    return exitUsage;
}

}  // namespace qvr::cli
