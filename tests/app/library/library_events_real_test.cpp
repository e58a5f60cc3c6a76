// The library model's event reactions over the real library: a folder the
// model imports is followed to its end and its photos appear; an edit
// committed through the edit service patches the loaded photo and, after the
// backend announces the new render, renews its thumbnail; a rating that a
// second client sets through the catalog's JSON-RPC socket refreshes that
// photo; an import ends with a result that names its duplicates and its
// failures with their reasons.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

double meanGrey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    }
    return sum / (double(image.width()) * image.height());
}

// One JSON-RPC line to a Unix socket and its answer line; nothing when the
// socket could not be reached or closed first.
std::optional<std::string> callSocket(const std::string& path, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string sent = line + "\n";
        if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) == ssize_t(sent.size())) {
            std::string read;
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
                if (got <= 0) break;
                read.append(buffer, std::size_t(got));
                if (read.find('\n') != std::string::npos) {
                    answer = read.substr(0, read.find('\n'));
                    break;
                }
            }
        }
    }
    ::close(fd);
    return answer;
}

class LibraryEventsRealTest : public real_library::RealLibraryTest {
  protected:
    const palomir::v1::VersionSummary* loaded(LibraryModel& model, const std::string& id) {
        for (const auto& photo : model.pages().photos()) {
            if (photo.version_id() == id) return &photo;
        }
        return nullptr;
    }
};

TEST_F(LibraryEventsRealTest,
       AnImportIsFollowedAndEditsAndAnotherClientsRatingReachTheLoadedPhotos) {
    ASSERT_TRUE(real_.start());
    auto model = std::make_unique<LibraryModel>(
        real_.host(), *real_.backend().events(), preferences_,
        QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Palomir/Copies"), clock_);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    EXPECT_TRUE(model->pages().photos().empty());

    // Two grey pictures with gentle ramps in a folder whose name needs
    // percent-encoding in a URL.
    const QDir photos(QString::fromStdString(real_.photos().string()));
    ASSERT_TRUE(photos.mkpath(QStringLiteral("Summer trip %1")));
    const QString folder = photos.filePath(QStringLiteral("Summer trip %1"));
    for (int i = 0; i < 2; ++i) {
        QImage image(640, 427, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int value = 90 + 10 * i + x * 40 / image.width();
                image.setPixel(x, y, qRgb(value, value, value));
            }
        }
        ASSERT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("%1.jpg").arg(i)), "JPEG", 92));
    }

    const std::optional<std::optional<QString>> started =
        await(model->imports().startImport(QUrl::fromLocalFile(folder), {}));
    ASSERT_TRUE(started.has_value() && started->has_value());
    // The model follows the job it started, unless two small pictures were
    // already imported (and the job's end heard) by the time the start's
    // answer came back, as on a busy machine.
    if (model->imports().importJobID()) {
        EXPECT_EQ(model->imports().importJobID(), **started);
    }
    const std::optional<std::optional<palomir::v1::Job>> outcome =
        await(model->jobOutcomes().outcome(**started));
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ((*outcome)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
    ASSERT_TRUE(runUntil(
        [&] { return !model->imports().importJobID() && model->pages().photos().size() == 2; },
        2min));
    EXPECT_FALSE(model->imports().importing().has_value());
    EXPECT_FALSE(model->failure().has_value());

    // The unedited thumbnail, as a cell shows it.
    const std::string version = model->pages().photos().front().version_id();
    const QString id = QString::fromStdString(version);
    const std::optional<std::optional<Thumbnail>> first =
        await(model->thumbnails().thumbnail(id, 200));
    ASSERT_TRUE(first.has_value() && first->has_value());
    const double unedited = meanGrey((*first)->image);
    const std::uint32_t revision = model->pages().photos().front().revision();

    client::Result<palomir::v1::ApplyOperationsResponse> applied =
        real_library::commitExposure(scope_, real_.host(), version, 2.0);
    ASSERT_TRUE(applied.ok()) << applied.error().message;

    ASSERT_TRUE(runUntil([&] { return loaded(*model, version)->revision() > revision; }, 2min));
    EXPECT_EQ(loaded(*model, version)->edit_state(), palomir::v1::EDIT_STATE_EDITED);
    EXPECT_GT(loaded(*model, version)->categories_size(), 0);
    // Every renewal of the version is asked again, as its cell would; the
    // render of the new edit comes with a later announcement.
    std::int64_t asked = -1;
    std::optional<Thumbnail> renewed;
    const auto generation = [&]() -> std::int64_t {
        const auto found = model->thumbnails().generations().find(id);
        return found == model->thumbnails().generations().end() ? -1 : found->second;
    };
    const auto deadline = std::chrono::steady_clock::now() + 3min;
    while (!renewed && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(runUntil([&] { return generation() != asked; }, 2min));
        asked = generation();
        const std::optional<std::optional<Thumbnail>> next =
            await(model->thumbnails().thumbnail(id, 200));
        if (next && *next && (*next)->isRender && meanGrey((*next)->image) > unedited + 20)
            renewed = **next;
    }
    ASSERT_TRUE(renewed.has_value());
    EXPECT_GE(asked, 2);

    // A second client rates the other photo through the catalog's socket.
    const std::string other = model->pages().photos().back().version_id();
    ASSERT_EQ(loaded(*model, other)->rating(), 0u);
    ASSERT_TRUE(real_.backend().catalog().has_value());
    QFile discovery(QString::fromStdString(real_.backend().catalog()->path() + "/host.json"));
    ASSERT_TRUE(discovery.open(QIODevice::ReadOnly));
    const std::string socket = QJsonDocument::fromJson(discovery.readAll())
                                   .object()
                                   .value(QStringLiteral("socket"))
                                   .toString()
                                   .toStdString();
    ASSERT_FALSE(socket.empty());
    palomir::v1::SetRatingRequest rating;
    rating.mutable_selector()->mutable_versions()->add_version_ids(other);
    rating.set_rating(4);
    std::string params;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(rating, &params).ok());
    const std::int64_t changes = model->changes();
    const std::optional<std::string> reply = callSocket(
        socket,
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/SetRating","params":)" +
            params + "}");
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find("\"result\""), std::string::npos) << *reply;
    ASSERT_TRUE(runUntil([&] { return loaded(*model, other)->rating() == 4u; }, 2min));
    EXPECT_GT(model->changes(), changes);
    EXPECT_FALSE(model->failure().has_value());
}

}  // namespace
}  // namespace palomir::library

namespace palomir::library {
namespace {

// An import's result names what arrived, what was there already (and as which
// file) and what failed with its reason.
TEST_F(LibraryEventsRealTest,
       AnImportEndsWithAResultThatNamesDuplicatesAndFailuresWithTheirReasons) {
    ASSERT_TRUE(real_.start());
    auto model = std::make_unique<LibraryModel>(
        real_.host(), *real_.backend().events(), preferences_,
        QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Palomir/Copies"), clock_);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    const QDir photos(QString::fromStdString(real_.photos().string()));
    ASSERT_TRUE(photos.mkpath(QStringLiteral("First")) && photos.mkpath(QStringLiteral("Second")));
    const QDir first(photos.filePath(QStringLiteral("First")));
    const QDir second(photos.filePath(QStringLiteral("Second")));
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(qRgb(120, 90, 60));
    ASSERT_TRUE(image.save(first.filePath(QStringLiteral("good.jpg")), "JPEG", 90));
    image.fill(qRgb(20, 90, 160));
    ASSERT_TRUE(image.save(first.filePath(QStringLiteral("other.jpg")), "JPEG", 90));
    // The same bytes again, an empty JPEG and a text that calls itself a NEF.
    ASSERT_TRUE(QFile::copy(first.filePath(QStringLiteral("good.jpg")),
                            second.filePath(QStringLiteral("again.jpg"))));
    QFile empty(second.filePath(QStringLiteral("empty.jpg")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(second.filePath(QStringLiteral("notes.nef")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a raw file\n");
    text.close();

    const auto importOf = [&](const QDir& folder) {
        const std::optional<std::optional<QString>> started =
            await(model->imports().startImport(QUrl::fromLocalFile(folder.path()), {}));
        ASSERT_TRUE(started.has_value() && started->has_value());
        const std::optional<std::optional<palomir::v1::Job>> outcome =
            await(model->jobOutcomes().outcome(**started));
        ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    };
    ASSERT_NO_FATAL_FAILURE(importOf(first));
    ASSERT_TRUE(runUntil([&] { return model->imports().importResult().has_value(); }, 2min));
    EXPECT_EQ(model->imports().importResult()->arrived, 2);
    EXPECT_FALSE(model->imports().importResult()->hasProblems());

    ASSERT_NO_FATAL_FAILURE(importOf(second));
    ASSERT_TRUE(runUntil(
        [&] {
            return model->imports().importResult() &&
                   model->imports().importResult()->hasProblems();
        },
        2min));
    const ImportResult& result = *model->imports().importResult();
    ASSERT_EQ(result.duplicates.size(), 1u);
    EXPECT_EQ(result.duplicates[0].path, second.filePath(QStringLiteral("again.jpg")));
    EXPECT_EQ(result.duplicates[0].existingPath, first.filePath(QStringLiteral("good.jpg")));
    QStringList failed;
    for (const ImportResult::Failure& failure : result.failures) {
        failed << QFileInfo(failure.path).fileName();
        EXPECT_NE(failure.error.code, 0) << failure.path.toStdString() << ": a reason";
    }
    failed.sort();
    EXPECT_EQ(failed, QStringList({QStringLiteral("empty.jpg"), QStringLiteral("notes.nef")}));

    model->imports().dismissImportResult();
    EXPECT_FALSE(model->imports().importResult().has_value());
}

}  // namespace
}  // namespace palomir::library
