/*
 * Renders one preview tile per film, one after another, in a cancellable round. load() compares
 * version and revision, cancels the previous round and starts a new one; the round requests each
 * picture, decodes it on the thread pool and stores the tile or records the film as failed. A
 * second task raises the slow flag if the round takes too long. The tiles, the failed set and the
 * flag outlive a single round, so a cancelled round must not write to them.
 */
#include "palomir/develop/film_sheet.hpp"

#include <QByteArray>
#include <QColorSpace>
#include <QThreadPool>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/parameter_operation.hpp"
#include "palomir/style/display_p3_to_srgb.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

namespace {

// Decodes on the global thread pool; the awaiting round resumes on the GUI thread.
client::Call<std::optional<QImage>> decodeAway(std::string bytes) {
    // The bytes are shared because the callbacks are copied, and they must stay alive until the
    // pool thread has decoded them: decodeTile reads them in place.
    auto held = std::make_shared<std::string>(std::move(bytes));
    return client::Call<std::optional<QImage>>(
        [held](const client::CallCompletion<std::optional<QImage>>& done) {
            QThreadPool::globalInstance()->start(
                [held, done] { done(FilmSheet::decodeTile(*held)); });
        },
        {});
}

// Cancels the round's slowness watch however the round ends.
class WatchGuard {
  public:
    explicit WatchGuard(client::TaskHandle watch) : watch_(std::move(watch)) {}
    WatchGuard(const WatchGuard&) = delete;
    WatchGuard& operator=(const WatchGuard&) = delete;
    ~WatchGuard() { watch_.cancel(); }

  private:
    client::TaskHandle watch_;
};

}  // namespace

FilmSheet::FilmSheet(std::shared_ptr<client::PalomirHost> host, client::Clock& clock)
    : host_(std::move(host)), clock_(clock) {}

FilmSheet::~FilmSheet() {
    if (round_) round_->cancel();
}

void FilmSheet::load(std::vector<std::string> films, std::optional<std::string> version,
                     std::uint32_t revision, const std::string& current, std::uint32_t size) {
    // The film list, current film and size are not compared, so a failed film is tried again only
    // after another version or revision, or after stop().
    if (version == version_ && revision_ == revision) return;
    // Taken before version_ is overwritten, since it decides below whether the old tiles may stay.
    const bool sameVersion = version == version_;
    version_ = version;
    revision_ = revision;
    if (round_) round_->cancel();
    if (watch_) watch_->cancel();
    round_.reset();
    setFailed({});
    setIsSlow(false);
    // A new revision of the same version keeps its old pictures on show, marked as outdated, until
    // the round replaces them one by one; another version's pictures are dropped.
    if (sameVersion) {
        bool marked = false;
        for (auto& [film, tile] : tiles_) {
            marked = marked || tile.isCurrent;
            tile.isCurrent = false;
        }
        if (marked) emit tilesChanged();
    } else if (!tiles_.empty()) {
        tiles_.clear();
        emit tilesChanged();
    }
    if (!version) {
        emit loadChanged();
        return;
    }
    std::vector<std::string> order;
    const bool currentFirst = current != DevelopModel::kNoFilm;
    // The chosen film is rendered first and skipped in the loop: films a, b, c with b current give
    // b, a, c. Without a chosen film the given order stands.
    if (currentFirst) order.push_back(current);
    for (std::string& film : films) {
        if (currentFirst && film == current) continue;
        order.push_back(std::move(film));
    }
    round_ = scope_.start(runRound(std::move(order), *version, size, sameVersion));
    emit loadChanged();
}

void FilmSheet::stop() {
    if (round_) round_->cancel();
    if (watch_) watch_->cancel();
    // Read before the fields are reset, so that stopping an idle sheet does not announce a change.
    const bool forgets = round_ || version_ || revision_;
    round_.reset();
    if (!tiles_.empty()) {
        tiles_.clear();
        emit tilesChanged();
    }
    setFailed({});
    setIsSlow(false);
    version_.reset();
    revision_.reset();
    if (forgets) emit loadChanged();
}

Task<> FilmSheet::runRound(std::vector<std::string> order, std::string version, std::uint32_t size,
                           bool sameVersion) {
    if (sameVersion) {
        // Every load cancels the round before it: a burst of edits renders once.
        client::Status paused = co_await clock_.sleep(revisionPause);
        if (!paused.ok()) co_return;
    }
    watch_ = scope_.start(watchSlowness());
    // The guard keeps its own handle: watch_ may already belong to a newer round when this one
    // ends.
    const WatchGuard guard(*watch_);
    const client::RenderServiceClient render(host_);
    for (const std::string& film : order) {
        const std::stop_token before = co_await client::currentStopToken();
        // A cancelled round sends no further requests.
        if (before.stop_requested()) co_return;
        const v1::RenderRequest request = tileRequest(version, size, film);
        Result<v1::RenderResponse> answer = co_await render.render(request);
        std::optional<QImage> picture;
        if (answer.ok()) {
            std::string bytes = std::move(*answer.value().mutable_image());
            Result<std::optional<QImage>> decoded = co_await decodeAway(std::move(bytes));
            if (decoded.ok()) picture = std::move(decoded.value());
        }
        const std::stop_token after = co_await client::currentStopToken();
        // Checked again after the awaits, because load() or stop() may have cleared or outdated
        // the tiles meanwhile; a late picture would otherwise land among those of another version.
        if (after.stop_requested()) co_return;
        if (picture) {
            tiles_.insert_or_assign(film, Tile(std::move(*picture), true));
            emit tilesChanged();
        } else {
            // A failed render or decode does not end the round, and an earlier tile of this film
            // stays in place.
            std::set<std::string> failed = failed_;
            failed.insert(film);
            setFailed(std::move(failed));
        }
    }
    // Reached only by a round that ran through; for a cancelled one, load() and stop() clear the
    // flag themselves.
    setIsSlow(false);
}

Task<> FilmSheet::watchSlowness() {
    client::Status waited = co_await clock_.sleep(slowAfter);
    // A cancelled wait is not ok, so a round that ends in time never raises the flag.
    if (waited.ok()) setIsSlow(true);
}

v1::RenderRequest FilmSheet::tileRequest(const std::string& version, std::uint32_t size,
                                         const std::string& film) {
    v1::RenderRequest request;
    v1::RenderedPicture* picture = request.mutable_picture();
    picture->set_version_id(version);
    picture->set_long_edge(size);
    if (film == DevelopModel::kNoFilm) {
        // The film adjustment's switch and amount stay as the document has them.
        v1::ParameterValue none;
        none.set_enumeration(film);
        *picture->add_operations() =
            parameterOperation(DevelopModel::kFilmAdjustment, "film", none);
    } else {
        // These operations also enable the adjustment, so the tile shows the film even where the
        // document has it switched off.
        for (v1::Operation& operation : FilmChoice::filmOperations(film)) {
            *picture->add_operations() = std::move(operation);
        }
    }
    picture->set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    picture->set_leaves_out_unavailable(true);
    request.set_format(v1::EXPORT_FORMAT_JPEG);
    request.set_quality(85);
    return request;
}

// Runs on a pool thread and therefore works on its argument alone. Bytes that cannot be decoded
// give nullopt, which the round counts as a failure.
std::optional<QImage> FilmSheet::decodeTile(const std::string& bytes) {
    QImage image = QImage::fromData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (image.isNull()) return std::nullopt;
    const QColorSpace srgb(QColorSpace::SRgb);
    // A picture without a valid colour space, or already in sRGB, is left as it is. Otherwise the
    // Display P3 conversion is tried first, and Qt's general conversion runs only when that one
    // returns false.
    if (image.colorSpace().isValid() && image.colorSpace() != srgb &&
        !style::convertDisplayP3ToSRgb(image)) {
        image.convertToColorSpace(srgb);
    }
    return image;
}

void FilmSheet::setIsSlow(bool slow) {
    if (isSlow_ == slow) return;
    isSlow_ = slow;
    emit slowChanged();
}

// Failures are announced with the tiles' signal, and only when the set really changes.
void FilmSheet::setFailed(std::set<std::string> failed) {
    if (failed_ == failed) return;
    failed_ = std::move(failed);
    emit tilesChanged();
}

}  // namespace palomir::develop
