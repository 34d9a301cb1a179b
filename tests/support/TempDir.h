// A folder of its own for one test (mkdtemp), removed with the object, so
// tests running at the same time on one machine never share a path.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qvr::test {

inline std::filesystem::path MakeTempDir(const std::string& Stem)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / ("qvr_" + Stem + "_XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder from " + tmpl);
    return tmpl;
}

struct TempDir {
    std::filesystem::path Path;
    explicit TempDir(const std::string& Stem) : Path(MakeTempDir(Stem)) {}
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& Name) const { return (Path / Name).string(); }
};

}  // namespace qvr::test
