#pragma once

// The model behind the library screen: the filter of the photos shown, the
// pages loaded so far and their total, the selection and the current photo,
// the view switches kept in the preferences, the failure shown to the user and
// the thumbnail store. GUI thread only; owners hold it in a std::unique_ptr.
//
// Every property group has one signal. Setters compare first and tell only of
// a change; the follow-ups of the filter and of the view settings run after
// every set. Tasks the model starts run in its scope and end only when the
// model is destroyed (or their calls answer); a load or page that answers for
// an older generation applies nothing.

#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/foundation/memory.hpp"
#include "palomir/library/arrivals.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/photo_selection.hpp"
#include "palomir/library/shown_by_cells.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/style/histogram_data.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::client {
class PalomirHost;
class SettingsClipboard;
}

namespace palomir::library {

class Merging;
class MergeRun;

// What changed in the photo list: a range appended or updated in place, or the
// whole list replaced.
struct PhotosChange {
    enum class Kind { reset, appended, updated };
    PhotosChange() = default;
    PhotosChange(Kind kind, qsizetype first, qsizetype count) : kind(kind), first(first), count(count) {}
    bool operator==(const PhotosChange&) const = default;
    Kind kind = Kind::reset;
    qsizetype first = 0;
    qsizetype count = 0;
};

class LibraryModel : public QObject {
    Q_OBJECT

  public:
    // The sidebar's folders, cameras and tags, and the counts of all, picked
    // and missing photos; replaced whole.
    struct Sources {
        std::vector<palomir::v1::Folder> folders;
        std::vector<palomir::v1::EquipmentCount> cameras;
        std::vector<palomir::v1::TagCount> tags;
        std::int64_t total = 0;
        std::int64_t picked = 0;
        std::int64_t missing = 0;

        // Element by element, messages field by field.
        bool operator==(const Sources& other) const;
        // Depth of each folder path: 0 for a root, else its parent's depth
        // plus one (1 when the parent came later in the list).
        std::map<std::string, int> folderDepths() const;
    };

    // A removal of photos waiting for the user's confirmation.
    struct Removal {
        Removal(std::optional<QString> only, std::int64_t count, std::int64_t copies)
            : only(std::move(only)), count(count), copies(copies) {}
        bool operator==(const Removal&) const = default;
        std::optional<QString> only;
        std::int64_t count;
        // How many lie in the copies folder, whose files go with them.
        std::int64_t copies;
    };

    // A removal of a folder waiting for the user's confirmation.
    struct FolderRemoval {
        FolderRemoval(QString path, std::int64_t count, std::int64_t copies)
            : path(std::move(path)), count(count), copies(copies) {}
        bool operator==(const FolderRemoval&) const = default;
        QString path;
        // The versions of the folder and its subfolders.
        std::int64_t count;
        std::int64_t copies;
    };

    // The backend's count of an all-but selection, for the query it was
    // counted with.
    struct CountedSelection {
        PhotoSelection selection;
        palomir::v1::Query query;
        std::int64_t count = 0;
    };

    static constexpr double defaultRowHeight = 150;
    static constexpr double minimumRowHeight = 60;
    static constexpr double maximumRowHeight = 420;
    static constexpr std::uint32_t pageSize = 400;
    // A further page is asked for when a photo this close to the end shows.
    static constexpr qsizetype prefetchDistance = 100;

    // Reads the preferences, then starts the first reload. `thumbnailBase` is
    // the thumbnail store's base budget (tests give a small one).
    LibraryModel(std::shared_ptr<client::PalomirHost> host, client::PreferenceStore& preferences,
                 QUrl copies, std::int64_t thumbnailBase = ThumbnailStore::baseLimit());
    ~LibraryModel() override;
    LibraryModel(const LibraryModel&) = delete;
    LibraryModel& operator=(const LibraryModel&) = delete;

    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    ThumbnailStore& thumbnails() { return thumbnails_; }
    const QUrl& copies() const { return copies_; }
    // What the photo cells on screen publish: their frames and the thumbnails
    // they show. Shared with the views; nobody observes them.
    const std::shared_ptr<ShownByCells<QRectF>>& cellFrames() const { return cellFrames_; }
    const std::shared_ptr<ShownByCells<Thumbnail>>& shownThumbnails() const { return shownThumbnails_; }

    const LibraryFilter& filter() const { return filter_; }
    // Stores the filter, and when it differs: the sort's preferences when the
    // sort or its direction changed, a reload from the first page, the lens.
    void setFilter(LibraryFilter filter);

    const std::vector<palomir::v1::VersionSummary>& photos() const { return photos_; }
    // Replaced whenever a load replaces the photo list.
    std::int64_t arrangement() const { return arrangement_; }
    std::int64_t total() const { return total_; }
    bool isLoading() const { return isLoading_; }
    bool isLoadingMore() const { return loadingMore_; }
    const std::string& cursor() const { return cursor_; }
    std::int64_t generation() const { return generation_; }

    const std::optional<QString>& currentID() const { return currentID_; }
    void setCurrentID(std::optional<QString> id);
    // The loaded summary of the current photo.
    const palomir::v1::VersionSummary* currentPhoto() const;

    const PhotoSelection& selection() const { return selection_; }
    void setSelection(PhotoSelection selection);
    // A click on a photo: the selection changed in place as the click makes
    // it, in display order (always told); then the photo becomes current.
    void select(const QString& id, bool toggle, bool extend);

    // What the commands act on: the given photo alone; else the selection over
    // the filter's query; else the current photo; else nothing.
    palomir::v1::AssetSelector selector(const std::optional<QString>& only) const;
    palomir::v1::AssetSelector selector() const { return selector(std::nullopt); }
    // Whether the commands act on the photo: not excluded from all, in a
    // non-empty explicit selection, or the current photo of an empty one.
    bool isActedOn(const QString& id) const;
    // For a command from one photo's own menu or control: nothing when the
    // photo is acted on anyway (the command takes the whole scope), else the
    // photo alone.
    std::optional<QString> onlyTarget(const QString& id) const;
    // The selected photos: the backend's count when it was made for this
    // selection and the filter's query; else the ids of an explicit
    // selection, or the total less the exclusions (not below 0).
    std::int64_t selectionCount() const;
    // Told on every set (with selectionChanged).
    const std::optional<CountedSelection>& countedSelection() const { return countedSelection_; }
    void setCountedSelection(std::optional<CountedSelection> counted);
    // An all-but selection with exclusions is counted by the backend.
    void recountSelection();

    // How many photos the commands act on: the selection's count, else 1 for
    // the current photo, else 0.
    std::int64_t actedOnCount() const;

    // The pending confirmations; the screen sets them back to nothing when the
    // user confirms or cancels.
    const std::optional<Removal>& removal() const { return removal_; }
    void setRemoval(std::optional<Removal> removal);
    const std::optional<FolderRemoval>& folderRemoval() const { return folderRemoval_; }
    void setFolderRemoval(std::optional<FolderRemoval> removal);
    // Counts how many of the photos lie in the copies folder, then asks.
    void askToRemove(const std::optional<QString>& only);
    void askToRemoveFolder(const palomir::v1::Folder& folder);

    // Shows the rating (0 to 5) or flag at once on the loaded photos the
    // command acts on, then sends it; a failed request is shown and the photos
    // reload, which brings the stored values back. A stored flag reloads the
    // sources.
    void setRating(std::uint32_t rating, const std::optional<QString>& only);
    void setFlag(palomir::v1::Flag flag, const std::optional<QString>& only);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    bool showsCaptureData() const { return showsCaptureData_; }
    void setShowsCaptureData(bool shows);
    bool showsHistograms() const { return showsHistograms_; }
    void setShowsHistograms(bool shows);
    // Row height 150, capture data off, histograms on; then the three keys go.
    void resetViewSettings();

    const std::optional<client::PalomirError>& failure() const { return failure_; }
    void setFailure(std::optional<client::PalomirError> failure);
    // Shows the error unless it is a cancellation.
    void report(const client::PalomirError& error);

    // The photos of the filter from the first page; with `keepingLoaded`, the
    // first page holds at least as many photos as are loaded now.
    void reload(bool keepingLoaded);
    // The photo at `index` is shown: the next page when it lies near the end.
    void loadMoreIfNeeded(qsizetype index);
    // Selects the photo `by` places from the current one, alone.
    void move(qsizetype by);
    // The next reload brings this photo into the list and makes it current.
    void setRevealing(std::optional<QString> id) { revealing_ = std::move(id); }

    const Sources& sources() const { return sources_; }
    void setSources(Sources sources);
    // Loads the sources in a task of the model's.
    void refreshSources();
    // The six requests at once, awaited in order; the first failure is shown
    // and the sources stay. A filter of missing photos with none left missing
    // goes back to all photos.
    client::Task<> loadSources();

    // The thumbnail budget follows the system's memory pressure: an eighth
    // under critical pressure, a half under warning, all of it otherwise.
    // Critical pressure also drops the histograms.
    void handleMemoryPressure(MemoryPressure pressure);

    // The lenses' reading after a filter change; nothing until the lenses come.
    void reloadLens(bool force);

    // The settings clipboard shared with the develop screen, owned by the
    // application's model; told on every set.
    client::SettingsClipboard* clipboard() const { return clipboard_; }
    void setClipboard(client::SettingsClipboard* clipboard);

    // The open merge flow and the merges started from the library: objects,
    // so every set is told.
    const std::shared_ptr<Merging>& merging() const { return merging_; }
    void setMerging(std::shared_ptr<Merging> merging);
    const std::vector<std::shared_ptr<MergeRun>>& mergeRuns() const { return mergeRuns_; }
    void setMergeRuns(std::vector<std::shared_ptr<MergeRun>> runs);

    // Grows by one whenever the backend changed the metadata of loaded
    // photos; views re-read what they show of them.
    std::int64_t changes() const { return changes_; }
    void setChanges(std::int64_t changes);

    // Per version: raised to make the views fetch its thumbnail again.
    const std::map<QString, std::int64_t>& thumbnailGenerations() const { return thumbnailGenerations_; }
    void setThumbnailGenerations(std::map<QString, std::int64_t> generations);

    // The histograms that came with thumbnails, and the order they came in.
    const std::map<QString, style::HistogramData>& histograms() const { return histograms_; }
    void setHistograms(std::map<QString, style::HistogramData> histograms);
    const QStringList& histogramOrder() const { return histogramOrder_; }
    void setHistogramOrder(QStringList order);

    // Whether the selection panel's tag entry is open.
    bool editsTag() const { return editsTag_; }
    void setEditsTag(bool edits);

    // The looks offered for the selection.
    const std::vector<palomir::v1::Preset>& presets() const { return presets_; }
    void setPresets(std::vector<palomir::v1::Preset> presets);

    // The last state of the import this model started, while it is queued or
    // running.
    const std::optional<palomir::v1::Job>& importing() const { return importing_; }
    void setImporting(std::optional<palomir::v1::Job> job);

    // The photos on their way into the library. Arrived files are noted as
    // landed; a failed arrival is shown as the failure.
    Arrivals& arrivals() { return *arrivals_; }
    struct Landed {
        QUuid id;
        QUrl file;
        bool isCopy = false;
        bool operator==(const Landed&) const = default;
    };
    // Arrived files not handed to an import yet.
    const std::vector<Landed>& landed() const { return landed_; }
    void noteLanded(const QUuid& id, const QUrl& file, bool isCopy);
    void arrivalFailed(const QString& name);

  signals:
    void filterChanged();
    void photosChanged(const palomir::library::PhotosChange& change);
    // arrangement, total, isLoading, loadingMore, cursor, generation.
    void loadingChanged();
    void currentChanged();
    void selectionChanged();
    // rowHeight, showsCaptureData, showsHistograms.
    void viewSettingsChanged();
    void failureChanged();
    void sourcesChanged();
    // removal, folderRemoval.
    void removalChanged();
    void clipboardChanged();
    void mergingChanged();
    void mergeRunsChanged();
    void changesChanged();
    void thumbnailGenerationsChanged();
    // histograms, histogramOrder.
    void histogramsChanged();
    void editsTagChanged();
    void presetsChanged();
    void importingChanged();

  private:
    client::Task<> load(palomir::v1::Query query, std::uint32_t limit, std::optional<QString> revealing,
                        std::int64_t generation, bool keepingLoaded);
    // Changes each loaded photo the command acts on, telling of each.
    void applyMark(const std::optional<QString>& only,
                   const std::function<void(palomir::v1::VersionSummary&)>& change);
    client::Task<> sendRating(std::uint32_t rating, palomir::v1::AssetSelector selector);
    client::Task<> sendFlag(palomir::v1::Flag flag, palomir::v1::AssetSelector selector);
    // How many of the photos (of the selector, or of the folder) lie in the
    // copies folder; nothing when the count failed (it is shown then).
    client::Task<std::optional<std::int64_t>> countCopies(std::optional<palomir::v1::AssetSelector> selector,
                                                          std::optional<std::string> folder);
    client::Task<> askRemoval(std::optional<QString> only, std::int64_t count,
                              palomir::v1::AssetSelector selector);
    client::Task<> askFolderRemoval(QString path, std::int64_t count);
    client::Task<> countSelection(palomir::v1::Query query, PhotoSelection selection);
    client::Task<> appendPage(palomir::v1::QueryVersionsRequest request, std::int64_t generation);

    void setTotal(std::int64_t total);
    void setLoading(bool loading);
    void setLoadingMore(bool loading);
    void setCursor(std::string cursor);
    void writeViewSetting(const QString& key);
    QStringList photoOrder() const;

    const std::shared_ptr<client::PalomirHost> host_;
    client::PreferenceStore& preferences_;
    const QUrl copies_;
    ThumbnailStore thumbnails_;
    const std::shared_ptr<ShownByCells<QRectF>> cellFrames_ = std::make_shared<ShownByCells<QRectF>>();
    const std::shared_ptr<ShownByCells<Thumbnail>> shownThumbnails_ = std::make_shared<ShownByCells<Thumbnail>>();

    LibraryFilter filter_;
    std::vector<palomir::v1::VersionSummary> photos_;
    // The ids of photos_, kept with it so that a page merges in its own time.
    std::unordered_set<std::string> loadedIds_;
    std::int64_t arrangement_ = 0;
    std::int64_t total_ = 0;
    bool isLoading_ = false;
    PhotoSelection selection_;
    std::optional<QString> currentID_;
    double rowHeight_ = defaultRowHeight;
    bool showsCaptureData_ = false;
    bool showsHistograms_ = true;
    std::optional<client::PalomirError> failure_;
    std::string cursor_;
    std::optional<QString> revealing_;
    bool loadingMore_ = false;
    std::int64_t generation_ = 0;
    Sources sources_;
    std::optional<Removal> removal_;
    std::optional<CountedSelection> countedSelection_;
    std::optional<FolderRemoval> folderRemoval_;
    client::SettingsClipboard* clipboard_ = nullptr;
    std::shared_ptr<Merging> merging_;
    std::vector<std::shared_ptr<MergeRun>> mergeRuns_;
    std::int64_t changes_ = 0;
    std::map<QString, std::int64_t> thumbnailGenerations_;
    std::map<QString, style::HistogramData> histograms_;
    QStringList histogramOrder_;
    bool editsTag_ = false;
    std::vector<palomir::v1::Preset> presets_;
    std::optional<palomir::v1::Job> importing_;
    std::vector<Landed> landed_;
    // After the fields its handlers use, so it goes first.
    std::unique_ptr<Arrivals> arrivals_;

    // Last: its tasks go before the fields they use.
    client::TaskScope scope_;
};

}  // namespace palomir::library
