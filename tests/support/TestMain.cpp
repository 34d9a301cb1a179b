// Shared test entry: installs a recording platform so that no test ever
// blocks on a message box.
#include <gtest/gtest.h>

#include "support/RecordingPlatform.h"

namespace qvr::test {

RecordingPlatform& Platform()
{
    static RecordingPlatform platform;
    return platform;
}

}  // namespace qvr::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qvr::SetPlatform(&qvr::test::Platform());
    return RUN_ALL_TESTS();
}
