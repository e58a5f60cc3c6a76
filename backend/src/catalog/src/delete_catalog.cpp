#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/log.hpp"
#include "src/catalog_impl.hpp"

namespace palomir::catalog {

namespace {

Error deletion_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_write_failed, "the catalog cannot be deleted")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

// Whether a package entry is one of the catalog's own: the database and the
// pre-migration copies with the files SQLite keeps beside a database, the lock
// file and the discovery file of the catalog's socket.
bool is_catalog_entry(std::string_view name) {
    if (name == "catalog.lock" || name == "host.json") return true;
    for (const std::string_view beside : {"", "-wal", "-shm", "-journal"}) {
        if (!name.ends_with(beside)) continue;
        const std::string_view database = name.substr(0, name.size() - beside.size());
        if (database == "catalog.sqlite") return true;
        if (database.starts_with("catalog-v") && database.ends_with(".sqlite")) return true;
    }
    return false;
}

void log_kept(const std::string& text) {
    log::write(log::Category::catalog, log::Level::notice, text, log::Privacy::private_data);
}

// Removes the catalog's own entries of the package, and the folder when
// nothing else is in it: a package may be a folder that also holds the user's
// files, which stay where they are.
Status remove_package(const std::filesystem::path& package) {
    std::error_code failed;
    std::vector<std::filesystem::path> own;
    std::vector<std::filesystem::path> others;
    for (std::filesystem::directory_iterator entry(package, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        std::error_code unknown;
        const bool folder =
            entry->symlink_status(unknown).type() == std::filesystem::file_type::directory;
        if (!folder && is_catalog_entry(entry->path().filename().string())) {
            own.push_back(entry->path());
        } else {
            others.push_back(entry->path());
        }
    }
    if (failed) return deletion_error(package, failed.message());

    for (const std::filesystem::path& entry : own) {
        std::filesystem::remove(entry, failed);
        if (failed) return deletion_error(entry, failed.message());
    }
    if (!others.empty()) {
        for (const std::filesystem::path& other : others) {
            log_kept(
                fmt::format("kept {} in the folder of a deleted catalog: it is not the catalog's",
                            other.string()));
        }
        log_kept(fmt::format("kept the folder {} of a deleted catalog: other files are in it",
                             package.string()));
        return {};
    }
    std::filesystem::remove(package, failed);
    if (failed) return deletion_error(package, failed.message());
    return {};
}

}  // namespace

Status delete_catalog(const std::filesystem::path& package,
                      const std::filesystem::path& thumbnail_cache) {
    Result<Catalog> opened = Catalog::open(package, false);
    if (!opened.ok()) {
        if (opened.error().code() == ErrorCode::not_found) return {};
        return std::move(opened).error();
    }
    Result<std::string> identity = catalog_id(*opened);
    if (!identity.ok()) return std::move(identity).error();

    std::optional<std::filesystem::path> thumbnails;
    if (!thumbnail_cache.empty()) {
        thumbnails = thumbnail_cache / *identity;
        if (thumbnails->lexically_relative(thumbnail_cache) != std::filesystem::path(*identity)) {
            return deletion_error(*thumbnails,
                                  "a catalog's thumbnail folder lies directly in the thumbnail "
                                  "cache folder");
        }
    }

    // The database is closed first, so that SQLite folds its log back and
    // removes its own files; the lock stays held until everything is removed.
    const std::shared_ptr<detail::PackageLock> lock = opened->impl_->lock;
    { const Catalog closing = std::move(opened).value(); }

    Status removed = remove_package(package);
    if (!removed.ok()) return removed;
    if (thumbnails) {
        std::error_code failed;
        std::filesystem::remove_all(*thumbnails, failed);
        if (failed) return deletion_error(*thumbnails, failed.message());
    }
    return {};
}

}  // namespace palomir::catalog
