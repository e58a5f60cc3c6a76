#pragma once

// Skips the test when the build has not made the fixture's photo, else
// opens it in the retouch tool through the fixture's enterHeal().
#define ENTER_HEAL_OR_SKIP()                                     \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(enterHeal());                                \
    } while (false)
