// The lens profiles, machine-learning models and storage models over the real
// library, in private folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/storage_model.hpp"
#include "palomir/client/task.hpp"
#include "real_backend.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;

// The tests run a real backend in process and drive the client models against it, polling through
// runUntil because calls, jobs and events finish in their own time. Small coroutines move each
// result into an optional or a flag, and the blocking helpers built on them wait for it with the
// limit below. Each test starts the backend before it creates a model, and declares the backend
// first so that it outlives the model. Where the backend may finish a job early or late, the tests
// wait for a state rather than expect a fixed sequence.
constexpr std::chrono::minutes kPatience(2);

// The macro comes from the build and must be a string literal, since QStringLiteral works only on
// one.
QUrl kernels() { return QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)); }

template <typename T>
Task<> intoLibraryValue(Task<T> task, std::optional<T>* out) {
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}

// Runs a task to its end from plain test code. An empty result means that the wait ran out, so
// callers check has_value() before they use it.
template <typename T>
std::optional<T> finishTask(Task<T> task) {
    TaskScope scope;
    std::optional<T> out;
    scope.start(intoLibraryValue(std::move(task), &out));
    runUntil([&] { return out.has_value(); }, kPatience);
    return out;
}

Task<> doneLibraryTask(Task<> task, bool* finished) {
    co_await std::move(task);
    *finished = true;
}

// The return value tells only that the task ended in time; whether the operation succeeded is to
// be read from the model's failure().
bool finish(Task<> task) {
    TaskScope scope;
    bool finished = false;
    scope.start(doneLibraryTask(std::move(task), &finished));
    return runUntil([&] { return finished; }, kPatience);
}

// A call yields a Result, so an error of the backend arrives here as a value and also ends the
// wait.
template <typename Response>
Task<> intoResult(Call<Response> call, std::optional<Result<Response>>* out) {
    Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}

// Running out of time is turned into an error Result, so callers need only check ok() for both a
// refused and an unanswered call.
template <typename Response>
Result<Response> answer(Call<Response> call) {
    TaskScope scope;
    std::optional<Result<Response>> out;
    scope.start(intoResult(std::move(call), &out));
    if (!runUntil([&] { return out.has_value(); }, kPatience))
        return Result<Response>(PalomirError(4, "no answer"));
    return std::move(*out);
}

// The smallest profile file the backend reads: one measurement of `lens`.
QByteArray profileText(const std::string& lens) {
    // Wraps a value in an element of the camera profile namespace. The value is inserted
    // unescaped, so lens names given here must not contain markup characters.
    const auto property = [](const std::string& name, const std::string& value) {
        return "<stCamera:" + name + ">" + value + "</stCamera:" + name + ">";
    };
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:stCamera=\"http://ns.adobe.com/photoshop/1.0/camera-profile\">\n"
        "   <photoshop:CameraProfiles>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li rdf:parseType=\"Resource\">" +
        property("Make", "Palomir") + property("Model", "Test Mosaic") + property("Lens", lens) +
        property("CameraRawProfile", "True") +
        "<stCamera:PerspectiveModel rdf:parseType=\"Resource\">" + property("FocalLengthX", "0.8") +
        property("RadialDistortParam1", "-0.01") +
        "</stCamera:PerspectiveModel></rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </photoshop:CameraProfiles>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    return QByteArray::fromStdString(text);
}

// The file is closed when the function returns, which flushes the bytes before the backend reads
// them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(LensProfilesModelReal, ProfilesImportedListedAndAssignedWithTheJobFollowedToARefresh) {
    // Declared first and so destroyed last, after the model that uses its host and events.
    palomir::testing::RealBackend real(kernels());
    // Listings the backend answered, counted as the host reports them.
    auto listings = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(
        real.start([listings](std::string_view method, const palomir::v1::ApplyOperationsRequest*) {
            if (method == "palomir.v1.LensProfileService/ListLensProfiles") ++*listings;
        }));
    QTemporaryDir dir;
    // Of the four files only these first two are to be imported; the hidden one holds a readable
    // profile, so it is its name alone that keeps it out.
    writeFile(dir.path() + "/a.LCP", profileText("LensX 50mm F1.8"));
    writeFile(dir.path() + "/sub/b.lcp", profileText("LensY 85mm"));
    writeFile(dir.path() + "/.hidden.lcp", profileText("Hidden"));
    writeFile(dir.path() + "/c.xml", "<x/>");

    LensProfilesModel model(real.host(), *real.backend().events());
    std::optional<std::vector<palomir::v1::LensProfile>> imported =
        finishTask(model.importProfiles({QUrl::fromLocalFile(dir.path())}));
    ASSERT_TRUE(imported.has_value());
    ASSERT_EQ(imported->size(), 2u);
    // The message is evaluated only when the check fails, that is when a failure exists, so the
    // dereference never meets an empty optional.
    EXPECT_EQ(model.failure(), std::nullopt) << model.failure()->message;
    ASSERT_EQ(model.profiles().size(), 2u);
    // Letter case differs from the name in the file on purpose, so the match needs the normalised
    // names.
    const std::vector<palomir::v1::LensProfile> forLens =
        model.profilesForLens(QStringLiteral("lensx 50MM f1.8"));
    ASSERT_EQ(forLens.size(), 1u);
    EXPECT_EQ(forLens[0].lens_profile_id(), (*imported)[0].lens_profile_id());
    EXPECT_TRUE(model.profile(forLens[0].lens_profile_id()).has_value());

    // Taken after the import has refreshed, so that only listings caused by the assignment are
    // counted from here.
    const int before = listings->load();
    bool followed = false;
    // Connected before the assignment starts, since the job may enter and leave working() before
    // finish() returns. If it ended before the answer naming it, working() never fills and the
    // flag stays false.
    QObject::connect(&model, &LensProfilesModel::workingChanged, [&] {
        if (!model.working().empty()) followed = true;
    });
    ASSERT_TRUE(finish(model.assign("LensX 50mm F1.8", forLens[0].lens_profile_id(), false)));
    // The job ends, and a listing follows its end when the model followed it.
    ASSERT_TRUE(runUntil([&] { return model.working().empty(); }, kPatience));
    // The assignment refreshes once itself, and a followed job causes a second refresh at its end.
    // With one listing before, the wait is for three when the job was followed and for two when it
    // was not.
    ASSERT_TRUE(
        runUntil([&] { return listings->load() >= before + (followed ? 2 : 1); }, kPatience));
    EXPECT_EQ(model.failure(), std::nullopt);
    EXPECT_EQ(model.profiles().size(), 2u);
}

// A model that installs by download (not one the system carries).
const palomir::v1::Model* downloadable(const ModelsModel& model) {
    const auto found =
        std::find_if(model.models().begin(), model.models().end(), [](const palomir::v1::Model& m) {
            return m.backend() == palomir::v1::MODEL_BACKEND_COREML && !m.installed();
        });
    return found == model.models().end() ? nullptr : &*found;
}

// Without a model source the files would come from their publishers; no
// catalogue model can be checked here, so the item fails before any fetch and
// says what it would need.
TEST(ModelsModelReal, InstallingWithoutAModelSourceFailsItsItemSayingWhatIsMissing) {
    palomir::testing::RealBackend real(kernels());
    ASSERT_TRUE(real.start());
    ModelsModel model(real.host(), *real.backend().events());
    // The list is filled from the backend after construction, so nothing can be chosen before it
    // arrives.
    ASSERT_TRUE(runUntil([&] { return !model.models().empty(); }, kPatience));
    const palomir::v1::Model* chosen = downloadable(model);
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen->blocker(), palomir::v1::MODEL_BLOCKER_NONE);
    model.install(chosen->model_id());
    ASSERT_TRUE(runUntil([&] { return model.failure().has_value(); }, kPatience));
    EXPECT_EQ(model.failure()->code, palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED);
    // The details must have an entry under "needs"; its text is not checked.
    EXPECT_TRUE(model.failure()->details.count("needs") > 0);
    // The failure can show before the item has left installing() and jobs(), so their emptying is
    // waited for separately.
    ASSERT_TRUE(
        runUntil([&] { return model.installing().empty() && model.jobs().empty(); }, kPatience));
}

TEST(ModelsModelReal, AnUncheckedDownloadFailsItsItemBeforeAnythingIsFetched) {
    // Never reached: no catalogue model can be checked here, so nothing is fetched.
    palomir::testing::RealBackend real(kernels(),
                                       QUrl(QStringLiteral("https://models.invalid/palomir")));
    ASSERT_TRUE(real.start());
    ModelsModel model(real.host(), *real.backend().events());
    ASSERT_TRUE(runUntil([&] { return !model.models().empty(); }, kPatience));
    const palomir::v1::Model* chosen = downloadable(model);
    ASSERT_NE(chosen, nullptr);
    // Copied because the id is needed after waits in which the model may replace its list.
    const std::string id = chosen->model_id();
    model.install(id);
    // Read with no event loop run in between: the item must be reported at zero as soon as
    // install() returns.
    EXPECT_EQ(model.installProgress(id), 0.0);
    ASSERT_TRUE(runUntil([&] { return model.failure().has_value(); }, kPatience));
    EXPECT_EQ(model.failure()->code, palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED)
        << model.failure()->message;
    ASSERT_TRUE(
        runUntil([&] { return model.installing().empty() && model.jobs().empty(); }, kPatience));
    EXPECT_EQ(model.isInstalled(id), false);
}

TEST(StorageModelReal, TheReportClearingThumbnailsAndACopiesFolderUnknownToTheCatalog) {
    palomir::testing::RealBackend real(kernels());
    ASSERT_TRUE(real.start());
    // A photo with a thumbnail, so that the thumbnail cache holds something.
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(QColor(120, 140, 160));
    // Saved before the import starts, so that the import finds it in the folder.
    ASSERT_TRUE(picture.save(QString::fromStdString((real.photos() / "a.jpg").string()), "JPEG"));
    palomir::v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(palomir::v1::ACTOR_USER);
    ASSERT_TRUE(answer(CatalogServiceClient(real.host()).startImport(import)).ok());
    std::vector<std::string> ids;
    // The import answers before the photo is necessarily in the catalog, so the query is repeated
    // until a version appears. An error counts as not yet. Each attempt runs its own wait inside
    // answer(), and the id is stored once, as the condition is true right after.
    ASSERT_TRUE(runUntil(
        [&] {
            palomir::v1::QueryVersionsRequest query;
            query.set_limit(10);
            Result<palomir::v1::QueryVersionsResponse> page =
                answer(CatalogServiceClient(real.host()).queryVersions(query));
            if (!page.ok() || page.value().versions().empty()) return false;
            ids.push_back(page.value().versions(0).version_id());
            return true;
        },
        kPatience));
    palomir::v1::GetThumbnailRequest thumbnail;
    thumbnail.set_version_id(ids.front());
    thumbnail.set_long_edge(256);
    // Asking for the thumbnail is what makes the backend draw one; without it the cache could be
    // empty and there would be nothing to clear.
    Result<palomir::v1::GetThumbnailResponse> drawn =
        answer(CatalogServiceClient(real.host()).getThumbnail(thumbnail));
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;

    StorageModel model(real.host());
    ASSERT_TRUE(runUntil(
        [&] {
            // Empty until the report has arrived, so it is checked before the bytes are read.
            const std::optional<palomir::v1::StorageUse> thumbnails =
                model.use(palomir::v1::STORAGE_KIND_THUMBNAILS);
            return thumbnails && thumbnails->bytes() > 0;
        },
        kPatience));
    ASSERT_TRUE(model.use(palomir::v1::STORAGE_KIND_CATALOG).has_value());
    EXPECT_GT(model.use(palomir::v1::STORAGE_KIND_CATALOG)->bytes(), 0u);
    EXPECT_GE(model.totalBytes(), model.clearableBytes());
    model.clearCaches(std::vector<palomir::v1::StorageKind>{palomir::v1::STORAGE_KIND_THUMBNAILS});
    // freeing() has a value while the clearing runs. Its being empty alone would also hold before
    // any clearing, so freed() is checked afterwards as the proof that one took place.
    ASSERT_TRUE(runUntil([&] { return !model.freeing().has_value(); }, kPatience));
    EXPECT_EQ(model.failure(), std::nullopt);
    ASSERT_TRUE(model.freed().has_value());
    // The cache may still be written to while it is cleared, so the figures
    // after it are not compared with those before.
    EXPECT_GT(*model.freed(), 0u);

    // The photos' folder as the copies: the catalog counts its photo.
    model.setCopies(StorageModel::Copies(
        QUrl::fromLocalFile(QString::fromStdString(real.photos().string())), {}, {}));
    ASSERT_TRUE(runUntil([&] { return model.copiesCount() == 1; }, kPatience));

    // A copies folder the catalog does not know: a sparse 1 GiB file counted by
    // its allocation, and a link to a large file that counts nothing.
    QTemporaryDir copies;
    // Kept apart from the copies, so that the large file can be reached only through the link.
    QTemporaryDir elsewhere;
    {
        QFile sparse(copies.path() + "/sparse.bin");
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // Gives a length of 1073741824 bytes without writing any. The surrounding block closes the
        // file before its allocation is read.
        ASSERT_TRUE(sparse.resize(qint64(1) << 30));
    }
    // 4194304 bytes, well above the limit of 1048576 checked for the sparse file, so following the
    // link would visibly change the total.
    writeFile(elsewhere.path() + "/large.bin", QByteArray(1 << 22, 'x'));
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/large.bin", copies.path() + "/link.bin"));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(copies.path() + "/sparse.bin").constData(), &status), 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system. This is the
    // figure the model must report, not the length of the file.
    const std::uint64_t allocated = static_cast<std::uint64_t>(status.st_blocks) * 512u;
    EXPECT_LT(allocated, std::uint64_t(1) << 20);
    model.setCopies(StorageModel::Copies(QUrl::fromLocalFile(copies.path() + "/"), {}, {}));
    // Both figures are needed: the count was 1 for the photos' folder, so its fall to 0 shows that
    // the new folder has been measured, while the bytes show how.
    ASSERT_TRUE(runUntil(
        [&] { return model.copiesBytes() == allocated && model.copiesCount() == 0; }, kPatience));
    EXPECT_EQ(model.failure(), std::nullopt);
}

}  // namespace
}  // namespace palomir::client
