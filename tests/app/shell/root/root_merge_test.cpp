// The merge screens in the root view over the real backend: the merge
// sheet over the whole window while the library holds a merging, covering
// the workspace and ending on Escape, and the merge notices in the notices
// column.
#include <gtest/gtest.h>

#include <QTest>

#include "palomir/design/buttons.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_notices.hpp"
#include "palomir/library/merge_sheet.hpp"
#include "root_fixture.hpp"

namespace palomir::shell {
namespace {

using palomir::testing::runPending;
using testing::RootViewTest;
using testing::saveShot;
using Layer = RootView::Layer;

TEST_F(RootViewTest, TheMergeSheetCoversTheWindowWhileAMergingIsOpen) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    library::LibraryModel* library = app_->library();
    ASSERT_NE(library, nullptr);
    EXPECT_NE(root_->layer(Layer::notices)->findChild<library::MergeNotices*>(), nullptr);
    EXPECT_FALSE(root_->isPresent(Layer::mergeSheet));

    library->merges().beginMerging(std::nullopt, palomir::v1::MERGE_KIND_PANORAMA);
    runPending();
    ASSERT_TRUE(root_->isPresent(Layer::mergeSheet));
    auto* sheet = qobject_cast<library::MergeSheet*>(root_->layer(Layer::mergeSheet));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->geometry(), root_->rect());
    EXPECT_TRUE(root_->isCovered());
    // Nothing to merge in an empty library: the start stays disabled.
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    saveShot(grab(), "root-merge-sheet");

    QTest::keyClick(sheet, Qt::Key_Escape);
    runPending();
    EXPECT_EQ(library->merges().merging(), nullptr);
    EXPECT_FALSE(root_->isPresent(Layer::mergeSheet));
    EXPECT_FALSE(root_->isCovered());
}

}  // namespace
}  // namespace palomir::shell
