// The library model's commands over the real library, on JPEGs the test
// writes into a trip folder and into the copies folder: a tag added and taken
// off, two virtual copies named with the copy word, a look previewed and
// applied, settings copied and pasted, a sidecar changed by another program
// settled by taking the sidecar, and removals that delete the files below the
// copies folder and keep the others untouched.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/sidecar.pb.h"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// A file that is missing or can't be opened gives an empty string, which the test uses to wait for
// a sidecar to appear.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives 0 when the file can't be read by stat. Two missing files would therefore compare equal, so
// the test checks the contents next to the inode.
ino_t inodeOf(const std::filesystem::path& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

// Adds two kinds of checks to the real library's fixture: lookups in the photos the model has
// loaded, and questions put to the library for details and documents. Commands on the model return
// before their effect is there, so the test waits on one of these after a command before it goes
// on.
class LibraryActionsRealTest : public real_library::RealLibraryTest {
  protected:
    // Asks for the version's details until `holds` holds of them (for two
    // minutes at most); whether it came to hold.
    bool detailsUntil(LibraryModel& model, const QString& id,
                      const std::function<bool(const palomir::v1::GetVersionResponse&)>& holds) {
        // Real time, because the library works on its own and doesn't follow a clock the test
        // could advance.
        const auto deadline = std::chrono::steady_clock::now() + 2min;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<std::optional<palomir::v1::GetVersionResponse>> got =
                await(model.details(id));
            // Both optionals have to be filled before the details are read; an answer without
            // details counts as not yet and is asked for again.
            if (got && *got && holds(**got)) return true;
            // A pause before asking again.
            runUntil([] { return false; }, 50ms);
        }
        return false;
    }

    // The kind is part of the search because a virtual copy has the same file name as its master.
    // The result points at the loaded photo, so callers use it at once and look again after each
    // wait. It is null when the photo isn't loaded.
    static const palomir::v1::VersionSummary* loaded(
        const LibraryModel& model, const std::string& fileName,
        palomir::v1::VersionKind kind = palomir::v1::VERSION_KIND_MASTER) {
        for (const auto& photo : model.pages().photos()) {
            if (photo.file_name() == fileName && photo.kind() == kind) return &photo;
        }
        return nullptr;
    }

    // Whether the loaded master of the file is there and `holds` of it.
    static bool shows(const LibraryModel& model, const std::string& fileName,
                      const std::function<bool(const palomir::v1::VersionSummary&)>& holds) {
        const palomir::v1::VersionSummary* photo = loaded(model, fileName);
        return photo && holds(*photo);
    }

    // An empty id stands for a photo that isn't loaded, so ids are taken only after the wait for
    // the imported photos.
    static QString idOf(const LibraryModel& model, const std::string& fileName) {
        const palomir::v1::VersionSummary* photo = loaded(model, fileName);
        return photo ? QString::fromStdString(photo->version_id()) : QString();
    }

    static PhotoSelection selecting(std::initializer_list<QString> ids) {
        return PhotoSelection(PhotoSelection::Mode::explicitly(QSet<QString>(ids)), std::nullopt);
    }

    // Reads the stored edit through the edit service and not through the model. A failed read
    // gives -100 and a photo without the adjustment or its parameter gives 0, so a failure can't
    // pass for an unedited photo, nor either of them for the 1.5 the test expects.
    double exposureOf(const QString& id) {
        palomir::v1::GetDocumentRequest get;
        get.set_version_id(id.toStdString());
        const client::EditServiceClient edits(real_.host());
        client::Result<palomir::v1::GetDocumentResponse> document = finish(edits.getDocument(get));
        if (!document.ok()) return -100;
        const auto& adjustments = document->document().adjustments();
        const auto exposure = adjustments.find("exposure");
        if (exposure == adjustments.end()) return 0;
        const auto ev = exposure->second.parameters().find("exposure_ev");
        return ev == exposure->second.parameters().end() ? 0 : ev->second.number();
    }
};

// One long run in which later steps build on earlier ones: the look comes from c1's edit, the
// paste takes c1's settings again, and the removals need c1, c2 and t3 still in place. The order
// of the steps therefore matters.
TEST_F(LibraryActionsRealTest, TagsCopiesLooksPastesSidecarsAndRemovalsReachTheCatalogAndTheDisk) {
    ASSERT_TRUE(real_.start());
    const std::filesystem::path trip = real_.photos() / "Trip";
    const std::filesystem::path copies = real_.photos() / "Copies";
    const QDir photos(QString::fromStdString(real_.photos().string()));
    ASSERT_TRUE(photos.mkpath("Trip") && photos.mkpath("Copies"));
    // Later steps use the positions: files[2] is t3.jpg, files[3] is c1.jpg and files[4] is
    // c2.jpg.
    const std::vector<std::filesystem::path> files = {
        trip / "t1.jpg", trip / "t2.jpg", trip / "t3.jpg", copies / "c1.jpg", copies / "c2.jpg"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        QImage image(480, 320, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Each file gets its own brightness, so no two are alike. The highest value is 70
                // + 48 + 49 = 167, and with the 10 added to blue it stays well below 255.
                const int value = 70 + 12 * int(i) + x * 50 / image.width();
                image.setPixel(x, y, qRgb(value, value - 10, value + 10));
            }
        }
        ASSERT_TRUE(image.save(QString::fromStdString(files[i].string()), "JPEG", 92));
    }
    // The copies folder given with a trailing "/".
    auto model = std::make_unique<LibraryModel>(
        real_.host(), *real_.backend().events(), preferences_,
        QUrl::fromLocalFile(QString::fromStdString(copies.string()) + "/"), clock_);
    // The first load of the still empty library has to be over, so that the photos waited for
    // below come from the import.
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    const std::optional<std::optional<QString>> started = await(model->imports().startImport(
        QUrl::fromLocalFile(QString::fromStdString(real_.photos().string())), {}));
    ASSERT_TRUE(started && *started);
    const std::optional<std::optional<palomir::v1::Job>> imported =
        await(model->jobOutcomes().outcome(**started));
    ASSERT_TRUE(imported && *imported);
    ASSERT_EQ((*imported)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
    // The job's end doesn't mean that the pages have caught up, so the five photos are waited for
    // before their ids are read.
    ASSERT_TRUE(runUntil([&] { return model->pages().photos().size() == 5; }, 2min));
    const QString t1 = idOf(*model, "t1.jpg");
    const QString t2 = idOf(*model, "t2.jpg");
    const QString t3 = idOf(*model, "t3.jpg");
    const QString c1 = idOf(*model, "c1.jpg");
    const QString c2 = idOf(*model, "c2.jpg");

    // A tag typed with spaces, then taken off the selected photo.
    model->addTag("  Sea \t", t1);
    EXPECT_TRUE(detailsUntil(*model, t1, [](const auto& details) {
        return details.tags_size() == 1 && details.tags(0) == "Sea";
    }));
    // removeTag takes no photo, so the selection has to name it first.
    model->selection().setSelection(selecting({t1}));
    model->removeTag("Sea");
    EXPECT_TRUE(
        detailsUntil(*model, t1, [](const auto& details) { return details.tags_size() == 0; }));

    // One virtual copy of each selected photo, named with the copy word.
    model->selection().setSelection(selecting({t1, t2}));
    model->createVirtualCopies(std::nullopt);
    // Five masters and two copies.
    ASSERT_TRUE(runUntil([&] { return model->pages().photos().size() == 7; }, 2min));
    for (const std::string name : {"t1.jpg", "t2.jpg"}) {
        const palomir::v1::VersionSummary* copy =
            loaded(*model, name, palomir::v1::VERSION_KIND_VIRTUAL_COPY);
        ASSERT_NE(copy, nullptr) << name;
        // Each photo gets its first copy, so both are numbered 1: the number counts per photo and
        // not per command.
        EXPECT_EQ(copy->name(), loaded(*model, name)->name() + " Copy 1");
    }
    EXPECT_FALSE(model->failure().has_value());

    // A look made from c1's edit: previewed on t1 in sRGB, then applied.
    palomir::v1::GetDocumentRequest get;
    get.set_version_id(c1.toStdString());
    const client::EditServiceClient edits(real_.host());
    // The document is read first because the edit below has to state the revision it builds on.
    client::Result<palomir::v1::GetDocumentResponse> document = finish(edits.getDocument(get));
    ASSERT_TRUE(document.ok()) << document.error().message;
    palomir::v1::ApplyOperationsRequest apply;
    apply.set_version_id(c1.toStdString());
    apply.set_actor(palomir::v1::ACTOR_USER);
    apply.set_expected_revision(document->revision());
    palomir::v1::SetParameter& exposure = *apply.add_operations()->mutable_set_parameter();
    exposure.set_adjustment("exposure");
    exposure.set_parameter("exposure_ev");
    // The figure followed from here on: it has to come back from t1 after the look and from t2
    // after the paste.
    exposure.mutable_value()->set_number(1.5);
    ASSERT_TRUE(finish(edits.applyOperations(apply)).ok());
    palomir::v1::SavePresetRequest save;
    save.set_name("Bright");
    save.set_version_id(c1.toStdString());
    const client::PresetServiceClient presets(real_.host());
    ASSERT_TRUE(finish(presets.savePreset(save)).ok());
    // The preset was saved through the service and not through the model, so the model's list has
    // to be loaded before the look can be taken from it.
    await(model->looks().loadPresets());
    ASSERT_EQ(model->looks().presets().size(), 1u);
    const palomir::v1::Preset look = model->looks().presets().front();
    EXPECT_EQ(look.name(), "Bright");
    // Asked for before the look is applied, so the rendering can't come from an edit already
    // stored on t1.
    const std::optional<std::optional<Thumbnail>> preview =
        await(model->looks().lookPreview(look, t1, 200));
    ASSERT_TRUE(preview && *preview);
    EXPECT_TRUE((*preview)->isRender);
    // The size asked for is that of the longer side: the 480 x 320 photo comes back 200 wide.
    EXPECT_EQ(std::max((*preview)->image.width(), (*preview)->image.height()), 200);
    EXPECT_EQ((*preview)->image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    model->looks().applyPreset(look, t1);
    // applyPreset gives nothing to wait on. Reading the exposure before the page shows the photo
    // as edited could still find 0.
    ASSERT_TRUE(runUntil(
        [&] {
            return shows(*model, "t1.jpg", [](const auto& p) {
                return p.edit_state() == palomir::v1::EDIT_STATE_EDITED;
            });
        },
        2min));
    EXPECT_DOUBLE_EQ(exposureOf(t1), 1.5);

    // c1's settings copied through the clipboard and pasted onto t2.
    client::SettingsClipboard clipboard(real_.host());
    model->looks().setClipboard(&clipboard);
    // This leaves a request naming the version and no settings yet. They arrive with the fetch and
    // the store below, and only then is there something to paste.
    model->looks().copySettings(c1);
    ASSERT_TRUE(clipboard.request().has_value());
    ASSERT_EQ(clipboard.request()->versionID, c1.toStdString());
    // What the copy-settings sheet does with the request.
    const std::optional<client::Result<palomir::v1::CopySettingsResponse>> fetched =
        await(clipboard.fetch(clipboard.request()->versionID, {"exposure"}));
    ASSERT_TRUE(fetched && fetched->ok());
    clipboard.store((*fetched)->settings(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    EXPECT_TRUE(model->looks().hasClipboard());
    model->looks().pasteSettings(t2);
    ASSERT_TRUE(runUntil(
        [&] {
            return shows(*model, "t2.jpg", [](const auto& p) {
                return p.edit_state() == palomir::v1::EDIT_STATE_EDITED;
            });
        },
        2min));
    EXPECT_DOUBLE_EQ(exposureOf(t2), 1.5);
    EXPECT_FALSE(model->failure().has_value());

    // Sidecars on; another program gives t3 four stars in its sidecar.
    const client::CatalogServiceClient catalog(real_.host());
    // The settings are read first and sent back whole with one switch changed, so the request
    // carries the other values as they were.
    client::Result<palomir::v1::GetCatalogSettingsResponse> settings =
        finish(catalog.getCatalogSettings(palomir::v1::GetCatalogSettingsRequest()));
    ASSERT_TRUE(settings.ok());
    palomir::v1::SetCatalogSettingsRequest sidecars;
    *sidecars.mutable_settings() = settings->settings();
    sidecars.mutable_settings()->set_write_sidecars(true);
    ASSERT_TRUE(finish(catalog.setCatalogSettings(sidecars)).ok());
    const std::filesystem::path sidecarFile = trip / "t3.jpg.palomir";
    // The sidecar is written some time after the switch is set. Waiting for text and not just for
    // the file also covers one that exists but is still empty.
    ASSERT_TRUE(runUntil([&] { return !contents(sidecarFile).empty(); }, 2min));
    palomir::v1::Sidecar sidecar;
    google::protobuf::util::JsonParseOptions lenient;
    // Fields in the file that this message type doesn't know are skipped instead of failing the
    // parse.
    lenient.ignore_unknown_fields = true;
    ASSERT_TRUE(
        google::protobuf::util::JsonStringToMessage(contents(sidecarFile), &sidecar, lenient).ok());
    // t3 has no virtual copy, so its sidecar holds one version, and index 0 below is the master.
    ASSERT_EQ(sidecar.versions_size(), 1);
    sidecar.mutable_versions(0)->set_rating(4);
    std::string changed;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(sidecar, &changed).ok());
    {
        // The block closes the stream, which puts the whole text on disk before the test waits for
        // the library to notice it.
        std::ofstream out(sidecarFile, std::ios::binary | std::ios::trunc);
        out << changed;
    }
    // The test doesn't tell the library about the change; it has to find the new sidecar itself
    // and report a conflict.
    ASSERT_TRUE(runUntil(
        [&] { return shows(*model, "t3.jpg", [](const auto& p) { return p.sidecar_conflict(); }); },
        2min));
    model->selection().setSelection(selecting({t3}));
    // True takes the sidecar's side, which the four stars below confirm: the catalog's own version
    // had no such rating.
    model->resolveSidecarConflicts(true);
    ASSERT_TRUE(runUntil(
        [&] {
            // Both facts are asked of the same loaded photo, so a conflict that is cleared without
            // the rating being taken over doesn't pass.
            return shows(*model, "t3.jpg",
                         [](const auto& p) { return !p.sidecar_conflict() && p.rating() == 4; });
        },
        2min));
    EXPECT_FALSE(model->failure().has_value());

    // A removal below the copies folder deletes the file; one outside keeps
    // it as it was.
    const std::string kept = contents(files[2]);
    // Taken just before the removals. Equal bytes alone would also fit a file deleted and written
    // anew; the inode tells the two apart.
    const ino_t keptInode = inodeOf(files[2]);
    ASSERT_FALSE(kept.empty());
    model->selection().setSelection(selecting({t3, c1}));
    model->removePhotos(c2);
    // c2 was not selected: the selection stays.
    EXPECT_EQ(model->selection().value(), selecting({t3, c1}));
    // The page and the disk are waited for together, since the photo may leave the list before its
    // file is gone.
    ASSERT_TRUE(runUntil(
        [&] { return !loaded(*model, "c2.jpg") && !std::filesystem::exists(files[4]); }, 2min));
    model->removePhotos(t3);
    // t3 was part of the selection, so this removal empties it, unlike the one of c2.
    EXPECT_EQ(model->selection().value(), PhotoSelection());
    // The photo has to be gone from the list before the file is checked; otherwise the checks
    // could pass merely because the removal hadn't run yet.
    ASSERT_TRUE(runUntil([&] { return !loaded(*model, "t3.jpg"); }, 2min));
    EXPECT_EQ(contents(files[2]), kept);
    EXPECT_EQ(inodeOf(files[2]), keptInode);
    EXPECT_TRUE(std::filesystem::exists(files[3]));
    EXPECT_FALSE(model->failure().has_value());
}

}  // namespace
}  // namespace palomir::library
