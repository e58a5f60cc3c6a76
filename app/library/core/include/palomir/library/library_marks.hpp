#pragma once

// The marks the user sets on photos from the library: the rating and the
// flag. Each shows at once on the loaded photos the command acts on, then
// goes to the backend; a refused one is shown and the photos reload, which
// brings the stored values back, and a stored flag reloads the sources (the
// picked count follows). GUI thread only; the library model owns it for its
// whole life and reaches it through marks().
//
// What a command acts on, the sending of a change and the reloads are the
// owner's, handed in as functions; it changes the owner's pages, which
// outlive it.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class PhotoPages;

class LibraryMarks {
  public:
    // What the marks ask of their owner.
    struct Owner {
        // What a command acts on: the given photo alone, else the owner's
        // scope; and whether that scope takes the photo.
        std::function<palomir::v1::AssetSelector(const std::optional<QString>&)> selector;
        std::function<bool(const QString&)> isActedOn;
        // Runs a change of the catalog as the owner's, counted until it has
        // been answered.
        std::function<void(client::Task<>)> change;
        // Shows the error unless it is a cancellation.
        std::function<void(const client::PalomirError&)> report;
        // The photos of the filter from the first page, and the sources.
        std::function<void()> reload;
        std::function<void()> refreshSources;
    };

    LibraryMarks(std::shared_ptr<client::PalomirHost> host, Owner owner, PhotoPages& pages);
    LibraryMarks(const LibraryMarks&) = delete;
    LibraryMarks& operator=(const LibraryMarks&) = delete;

    // The rating is 0 to 5.
    void setRating(std::uint32_t rating, const std::optional<QString>& only);
    void setFlag(palomir::v1::Flag flag, const std::optional<QString>& only);

  private:
    // Changes each loaded photo the command acts on, telling of each.
    void applyMark(const std::optional<QString>& only,
                   const std::function<void(palomir::v1::VersionSummary&)>& change);
    client::Task<> sendRating(std::uint32_t rating, palomir::v1::AssetSelector selector);
    client::Task<> sendFlag(palomir::v1::Flag flag, palomir::v1::AssetSelector selector);

    const std::shared_ptr<client::PalomirHost> host_;
    const Owner owner_;
    PhotoPages& pages_;
};

}  // namespace palomir::library
