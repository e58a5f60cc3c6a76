#pragma once

// The library's selection as an object beside its model, the way an item
// selection lives beside an item model: the photos selected, the backend's
// count of an all-but selection, the clicks and the piles that change it, and
// the pruning of photos the user no longer sees. GUI thread only; the library
// model owns it for its whole life and reaches it through selection().
//
// It reads the model's filter, pages and lens, which outlive it; it calls the
// backend only to count an all-but selection and to learn which photos a
// query yields, in tasks it starts through the owner's `start`, so that they
// end with the owner at the latest. A failed call is handed to `report`.
//
// changed tells of every click, pile and assignment (also when they change
// nothing), of a set only when it differs and of every counted selection set; chose tells
// which photo a click or a pile made current, after changed.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/photo_selection.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

struct LibraryFilter;
class LibraryLens;
class PhotoPages;

class LibrarySelection : public QObject {
    Q_OBJECT

  public:
    // Starts a task in the owner's scope.
    using Start = std::function<client::TaskHandle(client::Task<>)>;
    using Report = std::function<void(const client::PalomirError&)>;

    // The backend's count of an all-but selection, for the query it was
    // counted with.
    struct CountedSelection {
        PhotoSelection selection;
        palomir::v1::Query query;
        std::int64_t count = 0;
    };

    LibrarySelection(std::shared_ptr<client::PalomirHost> host, Start start, Report report,
                     const LibraryFilter& filter, const PhotoPages& pages, const LibraryLens& lens);
    ~LibrarySelection() override;
    LibrarySelection(const LibrarySelection&) = delete;
    LibrarySelection& operator=(const LibrarySelection&) = delete;

    const PhotoSelection& value() const { return selection_; }
    // Stores the selection when it differs, then recounts it.
    void setSelection(PhotoSelection selection);
    // Stores the selection and tells of it even when it is the same, then
    // recounts it: the library pointed somewhere new.
    void assign(PhotoSelection selection);
    // A click on a photo: the selection changed in place as the click makes
    // it, in display order (always told); then the photo is chosen.
    void select(const QString& id, bool toggle, bool extend);
    // Selects the photos of a map group or a timeline pile; `current` (else
    // the first photo) is chosen.
    void selectPile(const QStringList& ids, const std::optional<QString>& current, bool toggling);
    // Whether the photo is selected as the lenses see it: an all-selection
    // covers only the photos of the narrowed list.
    bool isSelectedInLens(const QString& id) const;

    // The selected photos: the backend's count when it was made for this
    // selection and the filter's query; else the ids of an explicit
    // selection, or the total less the exclusions (not below 0).
    std::int64_t selectionCount() const;
    // Told on every set.
    const std::optional<CountedSelection>& countedSelection() const { return countedSelection_; }
    void setCountedSelection(std::optional<CountedSelection> counted);
    // An all-but selection with exclusions is counted by the backend.
    void recountSelection();

    // After a change of the filter: the selected photos that it hides leave an
    // explicit selection, so that no command acts on photos the user cannot
    // see. Those not loaded yet are asked of the backend by the query.
    void dropHiddenFromSelection(const palomir::v1::Query& query);
    // With a lens shown and read for the filter as it is now: the selected
    // photos that neither the list nor the lens shows leave an explicit
    // selection. Those the lens shows outside its narrowing stay selected.
    void dropUnseenFromSelection();

  signals:
    void changed();
    void chose(const QString& id);

  private:
    client::Task<> countSelection(palomir::v1::Query query, PhotoSelection selection);
    client::Task<> dropUnlistedFromSelection(palomir::v1::Query query, PhotoSelection asked);

    const std::shared_ptr<client::PalomirHost> host_;
    const Start start_;
    const Report report_;
    const LibraryFilter& filter_;
    const PhotoPages& pages_;
    const LibraryLens& lens_;
    PhotoSelection selection_;
    std::optional<CountedSelection> countedSelection_;
};

}  // namespace palomir::library
