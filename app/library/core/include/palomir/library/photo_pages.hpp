#pragma once

// The pages of the filter's photos loaded so far: the photos in display order
// with the first place of each id, the arrangement (raised whenever a load
// replaces the list), the filter's total, whether a load or a further page is
// under way, the cursor of the next page and the generation of the latest
// load. The library model owns exactly one for its whole life, reads the pages
// from the backend and hands them over; a page that answers for an older
// generation is never handed over. GUI thread only.
//
// photosChanged tells what changed in the list; loadingChanged tells of the
// arrangement, the total, both loading flags, the cursor and the generation,
// the setters only on a change, a new generation and a replaced list always.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

// What changed in the photo list: a range appended or updated in place, or the
// whole list replaced.
struct PhotosChange {
    enum class Kind { reset, appended, updated };
    PhotosChange() = default;
    PhotosChange(Kind kind, qsizetype first, qsizetype count)
        : kind(kind), first(first), count(count) {}
    bool operator==(const PhotosChange&) const = default;
    Kind kind = Kind::reset;
    qsizetype first = 0;
    qsizetype count = 0;
};

class PhotoPages : public QObject {
    Q_OBJECT

  public:
    using Photos = std::vector<palomir::v1::VersionSummary>;
    // The first place of each id of a photo list.
    using Places = std::unordered_map<std::string, std::size_t>;

    static Places placesOf(const Photos& photos);
    // Appends the versions of `page` that `places` does not hold yet, in page
    // order, and notes their places. Costs the page, not the list.
    static void appendNew(Photos& photos, Places& places,
                          const palomir::v1::QueryVersionsResponse& page);

    PhotoPages() = default;
    ~PhotoPages() override;
    PhotoPages(const PhotoPages&) = delete;
    PhotoPages& operator=(const PhotoPages&) = delete;

    const Photos& photos() const { return photos_; }
    // Replaced whenever a load replaces the photo list.
    std::int64_t arrangement() const { return arrangement_; }
    std::int64_t total() const { return total_; }
    bool isLoading() const { return isLoading_; }
    bool isLoadingMore() const { return loadingMore_; }
    const std::string& cursor() const { return cursor_; }
    std::int64_t generation() const { return generation_; }

    void setTotal(std::int64_t total);
    void setLoading(bool loading);
    void setLoadingMore(bool loading);
    void setCursor(std::string cursor);
    // A new load begins: its generation, which makes every older one stale.
    std::int64_t beginGeneration();

    // A load's photos replace the list (told as a reset, with loadingChanged
    // for the new arrangement); `places` are theirs.
    void replace(Photos photos, Places places);
    // A further page: the photos not listed yet go last (told when some did).
    void append(const palomir::v1::QueryVersionsResponse& page);
    // Changes the photo at `place` and tells of it.
    void change(std::size_t place, const std::function<void(palomir::v1::VersionSummary&)>& edit);

    // Where the loaded photo with this id lies (its first place).
    std::optional<std::size_t> indexOf(const std::string& id) const;
    bool lists(const QString& id) const { return indexOf(id.toStdString()).has_value(); }
    // The loaded photo with this id.
    const palomir::v1::VersionSummary* find(const QString& id) const;
    // The ids in display order.
    QStringList order() const;

  signals:
    void photosChanged(const palomir::library::PhotosChange& change);
    void loadingChanged();

  private:
    Photos photos_;
    // Kept with photos_, so that a page merges and an event finds its photo
    // in their own time.
    Places places_;
    std::int64_t arrangement_ = 0;
    std::int64_t total_ = 0;
    bool isLoading_ = false;
    bool loadingMore_ = false;
    std::string cursor_;
    std::int64_t generation_ = 0;
};

}  // namespace palomir::library
