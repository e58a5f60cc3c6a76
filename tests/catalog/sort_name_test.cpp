// The natural sort key of names.

#include "palomir/catalog/sort_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace palomir::catalog {
namespace {

std::string key(std::string_view name) { return detail::sort_name(name); }

// Leading zeros are dropped and a byte with the count of digits left goes before them: "0412"
// becomes 3, then "412", and "000" keeps one zero. The count stops at 31 (0x1f), as the 35 nines
// show. Literals are split because a hex escape would swallow the digits after it.
TEST(SortName, WritesEachNumberAfterItsLength) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"IMG_2.JPG",
         "img_\x01"
         "2.jpg"},
        {"IMG_0412.CR3",
         "img_\x03"
         "412.cr\x01"
         "3"},
        {"000",
         "\x01"
         "0"},
        {"007",
         "\x01"
         "7"},
        {"Été 10",
         "\xc3\x89t\xc3\xa9 \x02"
         "10"},
        {std::string(35, '9'), "\x1f" + std::string(35, '9')},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(key(name), expected) << name;
    EXPECT_EQ(key("IMG_002"), key("img_2"));
}

TEST(SortName, OrdersNumbersByValue) {
    std::vector<std::string> names = {"IMG_10",
                                      "img_9",
                                      "IMG_1a",
                                      "IMG_",
                                      "IMG_2",
                                      "IMG-3",
                                      "a" + std::string(33, '1'),
                                      "a" + std::string(32, '2')};
    // "IMG_10" has count 2 and so follows "img_9" with count 1. The runs of 33 and 32 digits both
    // get 31, so the first digit decides and the larger number comes first.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return key(a) < key(b); });
    // Runs of more than 31 digits compare digit by digit.
    EXPECT_EQ(names,
              (std::vector<std::string>{"a" + std::string(33, '1'), "a" + std::string(32, '2'),
                                        "IMG-3", "IMG_", "IMG_1a", "IMG_2", "img_9", "IMG_10"}));
}

}  // namespace
}  // namespace palomir::catalog
