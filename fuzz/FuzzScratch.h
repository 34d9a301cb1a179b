// A scratch folder for targets that must go through files: one per process,
// in memory (/dev/shm) when the machine has it, so a run costs no disk
// writes; removed when the fuzzer exits normally.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qvr_fuzz {

inline const std::string& ScratchDir(const char* Prefix)
{
    // kept to the end: the exit handler reads it after static destructors ran
    static const std::string& dir = *new std::string([Prefix] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
        std::string tmpl = base + "/" + Prefix + "_XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchDir(""), ec);
        });
        return tmpl;
    }());
    return dir;
}

}  // namespace qvr_fuzz
