// The merge screens over a real catalog in private folders, with bracketed
// and repeated RAW series written by the backend's DNG writer and imported:
// the buttons follow the acted-on count and open one group of their kind
// with its preview; the sheet finds the groups, asks for new previews as the
// rows change, starts them, closes, and the merge jobs end as notices whose
// Show selects the merged photo alone, a DNG beside the first frame. A
// photo removed from the catalog once the rows show fails its merge, which
// its notice tells.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "library_scene.hpp"
#include "merge_series.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_buttons.hpp"
#include "palomir/library/merge_group_row.hpp"
#include "palomir/library/merge_kind_picker.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/library/merge_notices.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/merge_sheet.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/library/photo_grid.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;
namespace v1 = palomir::v1;
using Content = MergePreviewArea::Content;

class MergeScreensRealTest : public real_library::RealLibraryTest {
  protected:
    MergeScreensRealTest() : RealLibraryTest(5min) {}

    void SetUp() override {
        ASSERT_TRUE(real_.start());
        folder_ = real_.photos() / "Series";
        names_ = testing::writeMergeSeries(folder_);
        ASSERT_EQ(names_.size(), 6u);
        model_ = std::make_unique<LibraryModel>(
            real_.host(), *real_.backend().events(), preferences_,
            QUrl::fromLocalFile(QString::fromStdString((real_.photos() / "Copies").string())),
            virtual_);
        ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
        const std::optional<std::optional<QString>> started = await(model_->imports().startImport(
            QUrl::fromLocalFile(QString::fromStdString(folder_.string())), {}));
        ASSERT_TRUE(started && *started);
        const std::optional<std::optional<v1::Job>> imported =
            await(model_->jobOutcomes().outcome(**started));
        ASSERT_TRUE(imported && *imported);
        ASSERT_EQ((*imported)->state(), v1::JOB_STATE_SUCCEEDED);
        ASSERT_TRUE(advancingUntil([&] { return model_->pages().photos().size() == 6; }));

        scene_ = std::make_unique<testing::Scene>(style::Ground::night, true);
        scene_->root.resize(1000, 860);
        buttons_ = new MergeButtons(*model_, &scene_->root);
        buttons_->setGeometry(10, 10, 280, 140);
        notices_ = new MergeNotices(*model_, scene_->ticker, &scene_->root);
        notices_->setGeometry(600, 10, 380, 300);
        // The sheet comes and goes with the model's merging, as the root view does it.
        QObject::connect(&model_->merges(), &LibraryMerges::mergingChanged, &scene_->root,
                         [this] { follow(); });
        scene_->root.show();
    }

    void TearDown() override {
        scene_.reset();
        model_.reset();
    }

    void follow() {
        Merging* merging = model_->merges().merging().get();
        if (sheet_ && (!merging || merging != shownMerging_)) {
            sheet_->hide();
            sheet_->deleteLater();
            sheet_ = nullptr;
        }
        shownMerging_ = merging;
        if (merging && !sheet_) {
            sheet_ = new MergeSheet(*model_, *merging, scene_->ticker, &scene_->root);
            sheet_->setGeometry(scene_->root.rect());
            sheet_->show();
        }
    }

    // The model's pauses (reloads, the notices' own dismissal) run on a
    // virtual clock, moved on only here, so a notice stays until looked at.
    bool advancingUntil(const std::function<bool()>& done) {
        return runUntil(
            [&] {
                virtual_.advance(500ms);
                return done();
            },
            2min);
    }

    QString id(const std::string& name) const {
        for (const auto& photo : model_->pages().photos())
            if (photo.file_name() == name) return QString::fromStdString(photo.version_id());
        ADD_FAILURE() << "not loaded: " << name;
        return {};
    }

    void select(const std::vector<std::string>& names) {
        QSet<QString> ids;
        for (const std::string& name : names) ids.insert(id(name));
        model_->selection().setSelection(
            PhotoSelection(PhotoSelection::Mode::explicitly(ids), std::nullopt));
    }

    // Until the row's preview is no longer being made.
    bool previewSettles(int group) {
        return runUntil(
            [&] {
                MergeGroupRow* row = sheet_ ? sheet_->row(group) : nullptr;
                return row && row->previewArea()->content() != Content::making;
            },
            5min);
    }

    client::VirtualClock virtual_;
    std::filesystem::path folder_;
    std::vector<std::string> names_;
    std::unique_ptr<LibraryModel> model_;
    std::unique_ptr<testing::Scene> scene_;
    MergeButtons* buttons_ = nullptr;
    MergeNotices* notices_ = nullptr;
    MergeSheet* sheet_ = nullptr;
    Merging* shownMerging_ = nullptr;
};

TEST_F(MergeScreensRealTest, FromTheButtonsAndTheFoundGroupsToTheMergedPhotos) {
    // The buttons follow the count of photos acted on.
    EXPECT_FALSE(buttons_->isActive());
    select({"B1.dng"});
    EXPECT_FALSE(buttons_->isActive());
    select({"B1.dng", "B2.dng", "B3.dng"});
    EXPECT_TRUE(buttons_->isActive());

    // A button opens one group of its kind, previewed.
    QTest::mouseClick(buttons_->buttons()[1], Qt::LeftButton);
    ASSERT_NE(sheet_, nullptr);
    ASSERT_EQ(sheet_->rows().size(), 1u);
    EXPECT_EQ(sheet_->row(0)->picker()->chosenIndex(), std::optional<int>(1));
    ASSERT_TRUE(previewSettles(0));
    EXPECT_EQ(sheet_->row(0)->previewArea()->content(), Content::picture);
    testing::saveShot(scene_->root, "merge-real-one-kind-night");
    QTest::keyClick(sheet_, Qt::Key_Escape);
    EXPECT_EQ(model_->merges().merging(), nullptr);
    EXPECT_EQ(sheet_, nullptr);

    // One photo alone makes no group.
    select({"R1.dng"});
    model_->merges().beginMerging(std::nullopt, std::nullopt);
    ASSERT_NE(sheet_, nullptr);
    ASSERT_TRUE(runUntil([&] { return sheet_->body()->objectName() != "finding"; }, 2min));
    EXPECT_EQ(sheet_->body()->objectName(), "none");
    EXPECT_FALSE(sheet_->startButton()->isEnabled());
    QTest::keyClick(sheet_, Qt::Key_Escape);
    EXPECT_EQ(sheet_, nullptr);

    // The library's merge over all photos: the backend finds both series.
    model_->selection().setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    model_->merges().beginMerging(std::nullopt, std::nullopt);
    ASSERT_NE(sheet_, nullptr);
    EXPECT_EQ(sheet_->body()->objectName(), "finding");
    ASSERT_TRUE(runUntil([&] { return sheet_->body()->objectName() != "finding"; }, 2min));
    ASSERT_EQ(sheet_->body()->objectName(), "groups");
    ASSERT_EQ(sheet_->rows().size(), 2u);
    MergeGroupRow* brackets = sheet_->row(0);
    MergeGroupRow* repeats = sheet_->row(1);
    EXPECT_EQ(brackets->group().reason, v1::MERGE_REASON_BRACKETS);
    EXPECT_EQ(repeats->group().reason, v1::MERGE_REASON_REPEATS);
    ASSERT_TRUE(previewSettles(0));
    ASSERT_TRUE(previewSettles(1));
    EXPECT_EQ(brackets->previewArea()->content(), Content::picture);
    EXPECT_EQ(repeats->previewArea()->content(), Content::picture);
    testing::saveShot(scene_->root, "merge-real-found-night");

    // Unticking asks nothing; leaving a frame out and changing the kind ask
    // for new previews, which come.
    repeats->tick()->click();
    EXPECT_EQ(repeats->previewArea()->content(), Content::picture);
    EXPECT_TRUE(repeats->isDimmed());
    EXPECT_EQ(sheet_->startButton()->text(),
              mergeString(QStringLiteral("library.merge.button %lld"), {std::int64_t(1)}));
    repeats->tick()->click();
    brackets->strip()->frames()[2]->click();
    EXPECT_EQ(brackets->previewArea()->content(), Content::making);
    ASSERT_TRUE(previewSettles(0));
    EXPECT_EQ(brackets->previewArea()->content(), Content::picture);
    brackets->strip()->frames()[2]->click();
    ASSERT_TRUE(previewSettles(0));
    // Two of three repeats left out: too few, dimmed, no preview.
    repeats->strip()->frames()[0]->click();
    repeats->strip()->frames()[1]->click();
    EXPECT_TRUE(repeats->isDimmed());
    EXPECT_FALSE(repeats->tick()->isEnabled());
    EXPECT_EQ(repeats->previewArea()->content(), Content::kindOnly);
    EXPECT_EQ(repeats->notes(),
              QStringList{mergeString(QStringLiteral("library.merge.tooFewLeft"))});
    palomir::testing::runPending();
    testing::saveShot(scene_->root, "merge-real-too-few-night");
    repeats->strip()->frames()[0]->click();
    repeats->strip()->frames()[1]->click();
    ASSERT_TRUE(previewSettles(1));
    // Each kind the backend offers for the repeats previews with its options.
    if (MergeKindPicker* picker = repeats->picker()) {
        for (int i = int(picker->kinds().size()) - 1; i >= 0; --i) {
            picker->button(i)->click();
            if (repeats->keepEdgesBox()->isVisibleTo(repeats)) {
                repeats->keepEdgesBox()->click();
                repeats->projection()->segment(2)->click();
            }
            if (repeats->removeBox()->isVisibleTo(repeats)) repeats->removeBox()->click();
            ASSERT_TRUE(previewSettles(1));
            EXPECT_NE(repeats->previewArea()->content(), Content::kindOnly);
            testing::saveShot(
                *repeats, "merge-real-repeats-" +
                              mergeKindTitleKey(picker->kinds()[std::size_t(i)]).section('.', -1) +
                              "-night");
        }
        // Back at noise, without removing movement.
        if (repeats->removeBox()->isChecked()) repeats->removeBox()->click();
        ASSERT_TRUE(previewSettles(1));
    }

    // Starting closes the sheet; the jobs end as notices.
    QTest::keyClick(sheet_, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return model_->merges().merging() == nullptr; }, 2min));
    EXPECT_EQ(sheet_, nullptr);
    ASSERT_EQ(model_->merges().mergeRuns().runs().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return notices_->notices().size() == 2; }, 5min));
    for (const MergeNotice* notice : notices_->notices())
        EXPECT_EQ(notice->message(), MergeNotice::Message::done)
            << notice->texts().join(" / ").toStdString();
    testing::saveShot(scene_->root, "merge-real-notices-night");

    // Show selects the brackets' merged photo alone, a DNG beside B1.
    MergeNotice* bracketsNotice = nullptr;
    for (MergeNotice* notice : notices_->notices())
        if (notice->run()->kind() == v1::MERGE_KIND_EXPOSURE) bracketsNotice = notice;
    ASSERT_NE(bracketsNotice, nullptr);
    ASSERT_NE(bracketsNotice->showButton(), nullptr);
    const QString output = *bracketsNotice->run()->output();
    QTest::mouseClick(bracketsNotice->showButton(), Qt::LeftButton);
    EXPECT_EQ(model_->currentID(), std::optional<QString>(output));
    EXPECT_EQ(model_->selection().value().mode.ids, (QSet<QString>{output}));
    EXPECT_EQ(notices_->notices().size(), 1u);
    ASSERT_TRUE(advancingUntil([&] { return model_->pages().photos().size() == 8; }));
    const std::optional<std::optional<v1::GetVersionResponse>> merged =
        await(model_->details(output));
    ASSERT_TRUE(merged && *merged);
    ASSERT_FALSE((*merged)->files().empty());
    const std::filesystem::path file((*merged)->files(0).path());
    EXPECT_EQ(file.parent_path(), folder_);
    EXPECT_EQ(file.extension(), ".dng");
}

TEST_F(MergeScreensRealTest, APhotoRemovedOnceTheRowsShowFailsItsMergeAndTheNoticeSaysSo) {
    model_->selection().setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    model_->merges().beginMerging(std::nullopt, std::nullopt);
    ASSERT_NE(sheet_, nullptr);
    ASSERT_TRUE(runUntil([&] { return sheet_->rows().size() == 2; }, 2min));
    // The repeats lose a frame from the catalog behind the sheet's back.
    const QString gone = id("R2.dng");
    model_->removePhotos(gone);
    ASSERT_TRUE(advancingUntil([&] { return model_->pages().photos().size() == 5; }));

    QTest::keyClick(sheet_, Qt::Key_Return);
    ASSERT_TRUE(runUntil(
        [&] { return model_->merges().merging() == nullptr || !sheet_->footerFailure().isEmpty(); },
        2min));
    // Whether the start or the job refuses the missing frame, the user reads it.
    ASSERT_TRUE(runUntil(
        [&] {
            if (sheet_ && !sheet_->footerFailure().isEmpty()) return true;
            for (const MergeNotice* notice : notices_->notices())
                if (notice->message() == MergeNotice::Message::failed) return true;
            return false;
        },
        5min));
    std::size_t merges = 0;
    for (const auto& run : model_->merges().mergeRuns().runs())
        if (run->kind() == v1::MERGE_KIND_EXPOSURE) ++merges;
    EXPECT_EQ(merges, 1u);
    testing::saveShot(scene_->root, "merge-real-removed-frame-night");
    // The brackets' merge still lands.
    ASSERT_TRUE(runUntil(
        [&] {
            for (const MergeNotice* notice : notices_->notices())
                if (notice->run()->kind() == v1::MERGE_KIND_EXPOSURE &&
                    notice->message() == MergeNotice::Message::done)
                    return true;
            return false;
        },
        5min));
}

// Show pressed the moment the notice comes, before the library lists the
// merged photo: the grid, scrolled away from the frames, comes back to the
// photo once it is listed, as it does for a photo already listed.
TEST_F(MergeScreensRealTest, ShowScrollsTheGridToTheMergedPhotoListedAfterThePress) {
    auto* grid = new PhotoGrid(*model_, scene_->ticker, scene_->clock, {}, &scene_->root);
    grid->setGeometry(10, 330, 330, 170);
    grid->show();
    select({"B1.dng", "B2.dng", "B3.dng"});
    QTest::mouseClick(buttons_->buttons()[1], Qt::LeftButton);
    ASSERT_NE(sheet_, nullptr);
    ASSERT_TRUE(previewSettles(0));
    QTest::keyClick(sheet_, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return model_->merges().merging() == nullptr; }, 2min));
    ASSERT_TRUE(runUntil(
        [&] {
            return notices_->notices().size() == 1 &&
                   notices_->notices().front()->showButton() != nullptr;
        },
        5min));
    MergeNotice* notice = notices_->notices().front();
    const QString output = *notice->run()->output();
    ASSERT_EQ(std::count_if(model_->pages().photos().begin(), model_->pages().photos().end(),
                            [&](const v1::VersionSummary& photo) {
                                return QString::fromStdString(photo.version_id()) == output;
                            }),
              0)
        << "the library has not listed the merged photo yet";
    // Away from the frames, at the end of the grid.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const int away = grid->verticalScrollBar()->value();
    ASSERT_GT(away, 0);

    QTest::mouseClick(notice->showButton(), Qt::LeftButton);
    ASSERT_TRUE(advancingUntil([&] { return model_->pages().photos().size() == 7; }));
    palomir::testing::runPending();
    EXPECT_EQ(model_->currentID(), std::optional<QString>(output));
    EXPECT_EQ(model_->selection().value().mode.ids, (QSet<QString>{output}));
    std::optional<qsizetype> index;
    for (std::size_t i = 0; i < model_->pages().photos().size(); ++i)
        if (QString::fromStdString(model_->pages().photos()[i].version_id()) == output)
            index = qsizetype(i);
    ASSERT_TRUE(index);
    // In the viewport's coordinates: seen whole.
    const QRectF cell = grid->cellRect(*index);
    const int now = grid->verticalScrollBar()->value();
    EXPECT_GE(cell.top(), -1) << "the grid stayed at " << now << " (was " << away << ")";
    EXPECT_LE(cell.bottom(), grid->viewport()->height() + 1)
        << "the grid stayed at " << now << " (was " << away << ")";
    testing::saveShot(scene_->root, "merge-real-show-scrolls-night");
}

}  // namespace
}  // namespace palomir::library
