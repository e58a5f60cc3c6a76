// The library's commands performed on a real catalog in private folders,
// with JPEGs the test writes and imports through the real backend library:
// ratings and flags read back from the catalog, the photos they act on,
// select all and none, and stepping through the loaded photos.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_model.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using design::Command;

// Runs commands through LibraryModel against a started backend. A fixture imports four generated
// pictures, waits until the model has loaded them, then fires commands by id. Marks go from a
// command through the model to the backend, so they are polled for with fresh requests, while
// stepping and selection are read from the model right after the call. The tests index into ids
// captured in set-up, which follow the order of the loaded page. Paging has a plain fixture,
// because its test needs more photos than one page and so does its own import.
class LibraryCommandsRealTest : public real_library::RealLibraryTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(real_.start());
        const std::filesystem::path trip = real_.photos() / "Trip";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(trip.string())));
        // The hues are 70, 140, 210 and 280, so no two files are equal; equal files would be taken
        // into the catalog once and the wait for four photos would run out.
        for (int i = 1; i <= 4; ++i) {
            QImage image(240, 160, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 70, 120, 180));
            const std::string file = (trip / ("t" + std::to_string(i) + ".jpg")).string();
            ASSERT_TRUE(image.save(QString::fromStdString(file), "JPEG", 90));
        }
        // The model takes the host and the events of the backend, so it can be built only after
        // start() has succeeded.
        model_ = std::make_unique<LibraryModel>(
            real_.host(), *real_.backend().events(), preferences_,
            QUrl::fromLocalFile(QString::fromStdString((real_.photos() / "Copies").string())),
            clock_);
        // Two optionals are nested: the outer one tells whether await came back with a result, the
        // inner one is startImport's own answer. Both must hold before the job id is read with a
        // double dereference.
        const std::optional<std::optional<QString>> started = await(model_->imports().startImport(
            QUrl::fromLocalFile(QString::fromStdString(trip.string())), {}));
        ASSERT_TRUE(started && *started);
        const std::optional<std::optional<palomir::v1::Job>> ended =
            await(model_->jobOutcomes().outcome(**started));
        ASSERT_TRUE(ended && *ended);
        ASSERT_EQ((*ended)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
        // The job's success is the backend's news; the model loads its photos separately. The ids
        // below need the loaded page, so the test waits for that too.
        ASSERT_TRUE(palomir::testing::runUntil([&] { return model_->pages().photos().size() == 4; },
                                               std::chrono::minutes(2)));
        // The ids are in page order, not file order: ids_[0] is the first loaded photo and need
        // not be t1.jpg.
        for (const auto& photo : model_->pages().photos())
            ids_.push_back(QString::fromStdString(photo.version_id()));
    }

    // Releases the model while the fixture's backend, preferences and clock, which it was given,
    // still exist.
    void TearDown() override { model_.reset(); }

    // The list is taken anew on each call, so the enabled state and the action belong to the
    // model's present state. A failed assertion here leaves only this helper; the test goes on.
    void perform(const char* id) {
        for (const Command& command : model_->commands()) {
            if (command.id() != QLatin1String(id)) continue;
            ASSERT_TRUE(command.isEnabled()) << id;
            // The first call fetches the command's action, the second runs it.
            command.perform()();
            return;
        }
        ADD_FAILURE() << "no command " << id;
    }

    // Reads from the backend and not from the model's loaded photos, so a mark that only the model
    // knows about does not count. A failed call gives nullopt.
    std::optional<palomir::v1::VersionSummary> stored(const QString& version) {
        palomir::v1::GetVersionRequest get;
        get.set_version_id(version.toStdString());
        const client::CatalogServiceClient catalog(real_.host());
        client::Result<palomir::v1::GetVersionResponse> answer = finish(catalog.getVersion(get));
        if (!answer.ok()) return std::nullopt;
        return answer->version();
    }

    // Asks the catalog again until every version holds `holds` (two minutes at most).
    bool storedUntil(const QStringList& versions,
                     const std::function<bool(const palomir::v1::VersionSummary&)>& holds) {
        return palomir::testing::runUntil(
            [&] {
                // One pass must find every version right. A failed read counts as not yet, and the
                // next pass starts again from the first version.
                for (const QString& version : versions) {
                    const std::optional<palomir::v1::VersionSummary> summary = stored(version);
                    if (!summary || !holds(*summary)) return false;
                }
                return true;
            },
            std::chrono::minutes(2));
    }

    // An explicit set of ids with no anchor, as if chosen outright and not by clicking.
    static PhotoSelection selecting(const QStringList& ids) {
        return PhotoSelection(
            PhotoSelection::Mode::explicitly(QSet<QString>(ids.begin(), ids.end())), std::nullopt);
    }

    std::unique_ptr<LibraryModel> model_;
    QStringList ids_;
};

TEST_F(LibraryCommandsRealTest, RatingsAndFlagsReachTheCatalogForThePhotosActedOn) {
    // The current photo alone, while nothing is selected.
    model_->setCurrentID(ids_[0]);
    perform("library.rate.4");
    EXPECT_TRUE(storedUntil({ids_[0]}, [](const auto& v) { return v.rating() == 4; }));
    // The selection rather than the current photo.
    model_->selection().setSelection(selecting({ids_[1], ids_[2]}));
    perform("library.flag.pick");
    EXPECT_TRUE(storedUntil({ids_[1], ids_[2]},
                            [](const auto& v) { return v.flag() == palomir::v1::FLAG_PICKED; }));
    perform("library.rate.0");
    EXPECT_TRUE(storedUntil({ids_[1], ids_[2]}, [](const auto& v) { return v.rating() == 0; }));
    // Untouched by the selection's commands.
    const std::optional<palomir::v1::VersionSummary> first = stored(ids_[0]);
    // The current photo still has the 4 from the first command and no flag: neither the pick nor
    // the unrating spilled over from the selection.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rating(), 4u);
    EXPECT_EQ(first->flag(), palomir::v1::FLAG_UNFLAGGED);
    // Everything, through select all; then the flag is cleared again.
    perform("library.select.all");
    // Two commands follow each other with no wait between them. The check wants both results on
    // the same version, so neither may undo the other.
    perform("library.rate.2");
    perform("library.flag.reject");
    EXPECT_TRUE(storedUntil(ids_, [](const auto& v) {
        return v.rating() == 2 && v.flag() == palomir::v1::FLAG_REJECTED;
    }));
    perform("library.flag.clear");
    EXPECT_TRUE(
        storedUntil(ids_, [](const auto& v) { return v.flag() == palomir::v1::FLAG_UNFLAGGED; }));
    // Select none leaves nothing selected; the current photo is acted on again.
    perform("library.select.none");
    EXPECT_TRUE(model_->selection().value().isEmpty());
    // The one photo counted is the current one: dropping the selection leaves the current photo in
    // place.
    EXPECT_EQ(model_->actedOnCount(), 1);
}

TEST_F(LibraryCommandsRealTest, SteppingMovesTheCurrentPhotoThroughTheLoadedOnes) {
    // No current photo was set. The step counts from the first loaded photo and lands on the
    // second, index 1.
    perform("library.next");
    EXPECT_EQ(model_->currentID(), std::optional<QString>(ids_[1]));
    perform("library.next");
    perform("library.next");
    // From index 1 the three steps go to 2, 3 and 3 again: the last loaded photo is the end, with
    // no wrapping round.
    perform("library.next");
    EXPECT_EQ(model_->currentID(), std::optional<QString>(ids_[3]));
    EXPECT_EQ(model_->selection().value().mode.ids, QSet<QString>{ids_[3]});
    perform("library.previous");
    EXPECT_EQ(model_->currentID(), std::optional<QString>(ids_[2]));
    // Merging needs two photos acted on.
    model_->selection().setSelection(selecting({ids_[0]}));
    // Starts as true so that a list without the merge command fails the first check; the first
    // loop then leaves false, which guards the second check in the same way.
    bool merge = true;
    for (const Command& command : model_->commands())
        if (command.id() == "library.merge") merge = command.isEnabled();
    EXPECT_FALSE(merge);
    model_->selection().setSelection(selecting({ids_[0], ids_[1]}));
    for (const Command& command : model_->commands())
        if (command.id() == "library.merge") merge = command.isEnabled();
    EXPECT_TRUE(merge);
}

// Paging near the end: more photos than one page, and "next" on the last
// loaded one asks for the rest.
class LibraryCommandsPagingRealTest : public real_library::RealLibraryTest {};

TEST_F(LibraryCommandsPagingRealTest, NextOnTheLastLoadedPhotoLoadsTheNextPage) {
    ASSERT_TRUE(real_.start());
    const std::filesystem::path many = real_.photos() / "Many";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(many.string())));
    // Three photos more than a page, so the first load must leave some behind and the second one
    // completes the set.
    const int count = int(LibraryModel::kPageSize) + 3;
    // Each picture's bytes differ (the catalog takes equal files once): its
    // number is drawn in blocks of black and white.
    QImage image(40, 8, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        // Ten bits, each four pixels wide, fill the 40 columns and tell 1024 numbers apart. Number
        // 5 has bits 0 and 2 set, so columns 0 to 3 and 8 to 11 are white.
        for (int bit = 0; bit < 10; ++bit)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 4; ++x)
                    image.setPixel(bit * 4 + x, y, (i >> bit) & 1 ? 0xffffffu : 0xff000000u);
        ASSERT_TRUE(image.save(
            QString::fromStdString((many / ("m" + std::to_string(i) + ".jpg")).string()), "JPEG"));
    }
    LibraryModel model(real_.host(), *real_.backend().events(), preferences_,
                       QUrl::fromLocalFile("/nowhere"), clock_);
    const std::optional<std::optional<QString>> started = await(model.imports().startImport(
        QUrl::fromLocalFile(QString::fromStdString(many.string())), {}));
    ASSERT_TRUE(started && *started);
    const std::optional<std::optional<palomir::v1::Job>> ended =
        await(model.jobOutcomes().outcome(**started));
    ASSERT_TRUE(ended && *ended);
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            // The total shows that the whole import is counted, the size that just one page is
            // loaded, and the last condition that no load is still running when the command is
            // fired.
            return model.pages().total() == count &&
                   model.pages().photos().size() == LibraryModel::kPageSize &&
                   !model.pages().isLoading();
        },
        std::chrono::minutes(2)))
        << model.pages().total() << " " << model.pages().photos().size() << " "
        << model.pages().isLoading();
    const QString last = QString::fromStdString(model.pages().photos().back().version_id());
    model.setCurrentID(last);
    for (const Command& command : model.commands())
        if (command.id() == "library.next") command.perform()();
    // The next page is only asked for, not waited for, so the step stays on the last loaded photo
    // and selects it alone.
    EXPECT_EQ(model.currentID(), std::optional<QString>(last));
    EXPECT_EQ(model.selection().value().mode.ids, QSet<QString>{last});
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] { return model.pages().photos().size() == std::size_t(count); },
        std::chrono::minutes(2)));
    // With the rest loaded the same command can move on: index kPageSize is the first photo after
    // the first page.
    for (const Command& command : model.commands())
        if (command.id() == "library.next") command.perform()();
    EXPECT_EQ(model.currentID(),
              std::optional<QString>(QString::fromStdString(
                  model.pages().photos()[LibraryModel::kPageSize].version_id())));
}

}  // namespace
}  // namespace palomir::library
