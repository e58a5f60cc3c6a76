// Which addresses reach the system's opener: https pages, and for the
// sources of acknowledgements http ones too; nothing else ever does.
#include <gtest/gtest.h>

#include "recorders.hpp"

namespace palomir::settings {
namespace {

TEST(URLOpener, OpensOnlyWebAddressesOfTheirKind) {
    struct Case {
        const char* address;
        bool page;
        bool source;
    };
    const Case cases[] = {
        {"https://palomir.example/about", true, true},
        {"http://zlib.example/", false, true},
        {"ftp://files.example/zlib.tar.gz", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"https:///nohost", false, false},
        {"palomir.example", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QUrl url(QString::fromLatin1(c.address), QUrl::StrictMode);
        testing::RecordingOpener pages;
        EXPECT_EQ(pages.openPage(url), c.page);
        EXPECT_EQ(pages.opened.size(), c.page ? 1u : 0u);
        testing::RecordingOpener sources;
        EXPECT_EQ(sources.openSource(url), c.source);
        EXPECT_EQ(sources.opened.size(), c.source ? 1u : 0u);
    }
}

}  // namespace
}  // namespace palomir::settings
