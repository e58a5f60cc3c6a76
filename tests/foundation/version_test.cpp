/*
 * Checks that the reported version and software strings carry PALOMIR_PROJECT_VERSION, the latter
 * after "Palomir ".
 */
#include "palomir/foundation/version.hpp"

#include <gtest/gtest.h>

namespace palomir {
namespace {

TEST(Version, IsTheProjectVersionOfTheBuild) {
    EXPECT_EQ(backend_version(), PALOMIR_PROJECT_VERSION);
    EXPECT_EQ(backend_software(), std::string("Palomir ") + PALOMIR_PROJECT_VERSION);
}

}  // namespace
}  // namespace palomir
