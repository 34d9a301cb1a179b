// A platform for tests: message boxes are recorded instead of shown.
#pragma once

#include <string>
#include <vector>

#include "framework/qvrComponent.h"

namespace qvr::test {

class RecordingPlatform : public IPlatform {
public:
    void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
    void ProcessMessages() override { ++ProcessCount; }

    std::vector<std::string> Messages;
    int ProcessCount = 0;
};

// The platform TestMain installs for every test program.
RecordingPlatform& Platform();

}  // namespace qvr::test
