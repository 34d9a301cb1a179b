// Shared pieces of the access tests: a recorder of a connection's events
// and a temporary file name.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "access/qvrDBEngine.h"
#include "support/TempDir.h"

namespace qvr::test {

struct EventLog {
    std::vector<std::string> Lines;   // "log: ...", "error: ...", "before connect", ...
    std::vector<std::string> Errors;

    void Attach(TQVRCustomConnection& c)
    {
        c.OnLogNextLine = [this](TObject*, const std::string& t) { Lines.push_back("log: " + t); };
        c.OnErrorMessage = [this](TObject*, const std::string& t) {
            Lines.push_back("error: " + t);
            Errors.push_back(t);
        };
        c.OnBeforeConnect = [this](TObject*) { Lines.push_back("before connect"); };
        c.OnAfterConnect = [this](TObject*) { Lines.push_back("after connect"); };
        c.OnBeforeDisconnect = [this](TObject*) { Lines.push_back("before disconnect"); };
        c.OnAfterDisconnect = [this](TObject*) { Lines.push_back("after disconnect"); };
    }
    std::string All() const
    {
        std::string s;
        for (const auto& l : Lines)
            s += l + "\n";
        return s;
    }
};

// A file name in a temporary folder of its own, removed with the object.
struct TempFile {
    TempDir Dir{"access"};
    std::string Path;
    explicit TempFile(const std::string& Stem) : Path(Dir.File(Stem + ".db")) {}
};

}  // namespace qvr::test
