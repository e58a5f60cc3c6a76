#include <gtest/gtest.h>

#include "temp_dir.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the test binary, which stays sound with the threads
    // that queues and watches start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A death test's child ends without unwinding, so its TempDirs would stay;
    // every TempDir lives under one root that the first process removes.
    const palomir::testing::TestRoot root;
    return RUN_ALL_TESTS();
}
