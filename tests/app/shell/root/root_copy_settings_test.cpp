// The copy-settings sheet in the root view over the real backend: shown over
// the whole window while the clipboard holds a request, covering the
// workspace, its load's failure shown for a version the catalog does not
// hold, and gone with the request on Escape.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "palomir/client/settings_clipboard.hpp"
#include "palomir/develop/looks/copy_settings_sheet.hpp"
#include "root_fixture.hpp"

namespace palomir::shell {
namespace {

using palomir::testing::runPending;
using palomir::testing::runUntil;
using testing::RootViewTest;
using testing::saveShot;
using Layer = RootView::Layer;

TEST_F(RootViewTest, TheCopySettingsSheetCoversTheWindowWhileTheClipboardHoldsARequest) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    client::SettingsClipboard* clipboard = app_->clipboard();
    ASSERT_NE(clipboard, nullptr);
    ASSERT_NE(app_->develop(), nullptr);
    EXPECT_FALSE(root_->isPresent(Layer::copySettingsSheet));

    clipboard->setRequest(client::SettingsClipboard::Request("no-such-version"));
    runPending();
    ASSERT_TRUE(root_->isPresent(Layer::copySettingsSheet));
    auto* sheet = qobject_cast<develop::CopySettingsSheet*>(root_->layer(Layer::copySettingsSheet));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->geometry(), root_->rect());
    EXPECT_TRUE(root_->isCovered());
    ASSERT_TRUE(runUntil([&] { return sheet->failure().has_value(); }, std::chrono::minutes(1)));
    auto* shown = sheet->body()->findChild<QLabel*>(QStringLiteral("failureText"));
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->text().isEmpty());
    saveShot(grab(), "root-copy-settings-sheet");

    QTest::keyClick(sheet, Qt::Key_Escape);
    runPending();
    EXPECT_FALSE(clipboard->request().has_value());
    EXPECT_FALSE(root_->isPresent(Layer::copySettingsSheet));
    EXPECT_FALSE(root_->isCovered());
}

}  // namespace
}  // namespace palomir::shell
