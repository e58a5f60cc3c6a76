#pragma once

// The film drawer's preview pictures ("tiles"): one small rendering of the
// open photo for every film, rendered through the backend one at a time, the
// film in effect first. A new revision of the same photo keeps the old tiles,
// marked not current, and renders them again once the edits pause; another
// photo starts afresh at once. GUI thread only; held by std::unique_ptr.

#include <QImage>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/call.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::develop {

class FilmSheet : public QObject {
    Q_OBJECT

  public:
    struct Tile {
        Tile(QImage image, bool isCurrent) : image(std::move(image)), isCurrent(isCurrent) {}
        // sRGB, decoded.
        QImage image;
        // Rendered for the sheet's revision; false while an older revision's
        // picture awaits its re-render.
        bool isCurrent;
    };

    // A new revision of the same photo waits this long before rendering.
    static constexpr std::chrono::milliseconds revisionPause{300};
    // A round rendering longer than this (the pause not counted) is slow.
    static constexpr std::chrono::milliseconds slowAfter{500};

    FilmSheet(std::shared_ptr<client::PalomirHost> host, client::Clock& clock);
    ~FilmSheet() override;
    FilmSheet(const FilmSheet&) = delete;
    FilmSheet& operator=(const FilmSheet&) = delete;

    const std::map<std::string, Tile>& tiles() const { return tiles_; }
    const std::set<std::string>& failed() const { return failed_; }
    bool isSlow() const { return isSlow_; }
    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    const std::optional<std::string>& version() const { return version_; }
    const std::optional<std::uint32_t>& revision() const { return revision_; }
    const std::optional<client::TaskHandle>& round() const { return round_; }

    // Starts a round of tiles of `size` px long edge for `version` at
    // `revision`, `current` first unless it is "none". The version and
    // revision of the last accepted load again do nothing, whatever the rest.
    void load(std::vector<std::string> films, std::optional<std::string> version,
              std::uint32_t revision, const std::string& current, std::uint32_t size);
    // Ends all work and forgets every tile, failure and version.
    void stop();

    // The render of one tile: the film alone on top of the version's document
    // ("none" only sets the film parameter), JPEG 85 in Display P3.
    static palomir::v1::RenderRequest tileRequest(const std::string& version, std::uint32_t size,
                                                  const std::string& film);
    // Decoded picture bytes, converted to sRGB when tagged otherwise; none
    // when they do not decode. Any thread.
    static std::optional<QImage> decodeTile(const std::string& bytes);

  signals:
    // tiles or failed.
    void tilesChanged();
    void slowChanged();
    // version, revision or round.
    void loadChanged();

  private:
    client::Task<> runRound(std::vector<std::string> order, std::string version, std::uint32_t size,
                            bool sameVersion);
    client::Task<> watchSlowness();
    void setIsSlow(bool slow);
    void setFailed(std::set<std::string> failed);

    std::map<std::string, Tile> tiles_;
    std::set<std::string> failed_;
    bool isSlow_ = false;
    const std::shared_ptr<client::PalomirHost> host_;
    client::Clock& clock_;
    std::optional<std::string> version_;
    std::optional<std::uint32_t> revision_;
    std::optional<client::TaskHandle> round_;
    // The running round's slowness watch.
    std::optional<client::TaskHandle> watch_;
    // Last: goes first, so no round runs on a sheet that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
