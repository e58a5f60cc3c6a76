#include <gtest/gtest.h>

#include "libc_race_suppressions.hpp"
#include "temp_dir.hpp"

#if defined(PALOMIR_THREAD_SANITIZER)
// The C library's suppressions, for the executables that have none of their
// own; weak, so that an executable's own hook, which adds these lines to its
// others, takes its place.
extern "C" const char* __tsan_default_suppressions();

extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
    return PALOMIR_LIBC_RACE_SUPPRESSIONS;
}
#endif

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
