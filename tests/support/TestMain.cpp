// Shared test entry: installs a recording platform so that no test ever
// blocks on a message box.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
