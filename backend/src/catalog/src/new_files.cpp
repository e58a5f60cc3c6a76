#include "palomir/catalog/new_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "palomir/catalog/left_out.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/io/container.hpp"
#include "src/roots/folder_paths.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// The tests of a file that come before its file row is looked up: hidden
// files and sidecars are never photos.
bool may_be_photo_file(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!name.empty() && name.front() == '.') return false;
    return !detail::is_sidecar_name(path);
}

// Whether the file can be read and is a RAW file or a picture the catalog
// takes, told as the import tells it: by the container its first 16 bytes
// show and its extension. Read into a buffer on the stack, since the look
// reads the head of every file the catalog does not hold and needs nothing
// else of it. O_NONBLOCK keeps a named pipe put in the file's place from
// blocking the open.
bool is_photo_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    std::array<std::byte, 16> head{};
    ssize_t length = 0;
    do {
        length = ::read(fd, head.data(), head.size());
    } while (length < 0 && errno == EINTR);
    ::close(fd);
    if (length < 0) return false;
    const io::Container container =
        io::detect_container(std::span(head.data(), static_cast<std::size_t>(length)));
    return io::file_kind_of(container, path.extension().native()) != io::FileKind::none;
}

// Answers whether the catalog has a file row at a path as file_at does (the
// folder row of the first root, by ascending id, that has one at the file's
// folder, then a file of that name in it), for the many files of a walk: the
// names of the files in the folder being walked are read with one statement
// and each file is looked up among them, since a statement of its own per
// file would cost the locks of a read each time.
class FileRows {
  public:
    FileRows(detail::Connection& connection, const std::vector<Root>& roots)
        : connection_(connection) {
        root_paths_.reserve(roots.size());
        for (const Root& root : roots) {
            root_paths_.emplace_back(root.id, detail::normal_folder_path(root.path));
        }
    }

    Result<bool> holds(const fs::path& file) {
        const fs::path folder = file.parent_path();
        // The walk lists a folder's entries together, apart from the trees of
        // its subfolders, so the folder in hand is kept and read again only
        // when the walk comes back to it.
        if (!names_ || folder.native() != names_folder_) {
            names_.reset();
            Result<std::optional<std::int64_t>> id = folder_of(folder);
            if (!id.ok()) return std::move(id).error();
            std::unordered_set<std::string> names;
            if (*id) {
                const Status read =
                    connection_.each_row("SELECT name FROM files WHERE folder_id = ?", {**id},
                                         [&](const detail::Statement& row) -> Status {
                                             names.emplace(row.text(0));
                                             return {};
                                         });
                if (!read.ok()) return read.error();
            }
            names_ = std::move(names);
            names_folder_ = folder.native();
        }
        return names_->contains(file.filename().native());
    }

  private:
    Result<std::optional<std::int64_t>> folder_of(const fs::path& folder) {
        const fs::path normal = detail::normal_folder_path(folder);
        if (const auto known = folders_.find(normal.native()); known != folders_.end()) {
            return known->second;
        }
        if (!folder_query_) {
            Result<detail::Statement> prepared = connection_.prepare(
                "SELECT id FROM folders WHERE root_id = ? AND relative_path = ?");
            if (!prepared.ok()) return std::move(prepared).error();
            folder_query_.emplace(std::move(prepared).value());
        }
        std::optional<std::int64_t> found;
        for (const auto& [root, root_path] : root_paths_) {
            const fs::path relative = normal.lexically_relative(root_path);
            if (!detail::lies_within(relative)) continue;
            const std::string text = relative == "." ? std::string() : relative.generic_string();
            folder_query_->rebind({root.value(), detail::text_parameter(text)});
            Result<bool> row = folder_query_->step();
            if (row.ok() && *row) found = folder_query_->integer(0);
            folder_query_->reset();
            if (!row.ok()) return std::move(row).error();
            if (found) break;
        }
        folders_.emplace(normal.native(), found);
        return found;
    }

    detail::Connection& connection_;
    std::vector<std::pair<Identifier<RootTable>, fs::path>> root_paths_;
    std::optional<detail::Statement> folder_query_;
    std::unordered_map<std::string, std::optional<std::int64_t>> folders_;
    std::optional<std::unordered_set<std::string>> names_;
    std::string names_folder_;
};

template <typename Holds>
Result<bool> new_photo_file(const fs::path& path, Holds&& holds) {
    if (!may_be_photo_file(path)) return false;
    Result<bool> held = holds(path);
    if (!held.ok()) return std::move(held).error();
    if (*held) return false;
    return is_photo_file(path);
}

std::string left_out_key(const fs::path& path, const fs::path& root) {
    return path.lexically_normal().lexically_relative(root).generic_string();
}

// The walk of one root from `start`: found files go to `found`; the first
// catalog error is kept in `failure` and ends the walk.
void walk_root(const fs::path& start, const fs::path& root, FolderDepth depth,
               const detail::LeftOutPaths& left_out, FileRows& rows,
               const CancellationToken& cancellation,
               const std::function<void(const fs::path&)>& before_entry,
               std::vector<fs::path>& found, std::optional<Error>& failure) {
    const auto visit = [&](const fs::directory_entry& entry) -> Status {
        if (before_entry) before_entry(entry.path());
        if (cancellation.is_cancelled()) {
            return Error(ErrorCode::cancelled, "the look for new files was cancelled");
        }
        std::error_code unknown;
        if (!entry.is_regular_file(unknown) || unknown) return {};
        if (!left_out.empty() && detail::is_left_out(left_out, left_out_key(entry.path(), root))) {
            return {};
        }
        Result<bool> is_new =
            new_photo_file(entry.path(), [&](const fs::path& file) { return rows.holds(file); });
        if (!is_new.ok()) {
            failure = is_new.error();
            return std::move(is_new).error();
        }
        if (*is_new) found.push_back(entry.path());
        return {};
    };
    // Ends this root's walk only: the look goes on with the next root.
    const auto unreadable = [](const fs::path& folder, std::string_view reason) -> Status {
        return Error(ErrorCode::file_read_failed, "a folder cannot be read")
            .with_detail("path", folder.string())
            .with_detail("reason", std::string(reason));
    };
    static_cast<void>(walk_folder(start, depth, visit, unreadable));
}

}  // namespace

Result<std::vector<fs::path>> files_to_add(Catalog& catalog, const fs::path& path,
                                           const CancellationToken& cancellation) {
    return detail::files_to_add_observed(catalog, path, cancellation, {});
}

namespace detail {

Result<std::vector<fs::path>> files_to_add_observed(
    Catalog& catalog, const fs::path& path, const CancellationToken& cancellation,
    const std::function<void(const fs::path&)>& before_entry) {
    PALOMIR_CHECK(path.is_absolute(), "the files to add are looked for at an absolute path");
    Result<std::vector<Root>> all = roots(catalog);
    if (!all.ok()) return std::move(all).error();
    const fs::path target = detail::normal_folder_path(path);
    FileRows rows(catalog.connection(), *all);
    std::vector<fs::path> found;

    for (const Root& root : *all) {
        const fs::path root_path = detail::normal_folder_path(root.path);
        const bool target_in_root = detail::lies_within(target.lexically_relative(root_path));
        if (!target_in_root && !detail::lies_within(root_path.lexically_relative(target))) {
            continue;
        }
        if (root.additions == RootAdditions::none) continue;
        const fs::path& start = target_in_root ? target : root_path;
        Result<detail::LeftOutPaths> left_out = detail::left_out_of(catalog.connection(), root.id);
        if (!left_out.ok()) return std::move(left_out).error();

        std::error_code unknown;
        const fs::file_status status = fs::status(start, unknown);
        if (unknown) continue;
        if (fs::is_regular_file(status)) {
            if (root.additions == RootAdditions::folder &&
                start.parent_path().lexically_normal() != root_path) {
                continue;
            }
            if (detail::is_left_out(*left_out, left_out_key(start, root_path))) continue;
            Result<bool> is_new =
                new_photo_file(start, [&](const fs::path& file) { return rows.holds(file); });
            if (!is_new.ok()) return std::move(is_new).error();
            if (*is_new) found.push_back(start);
        } else if (fs::is_directory(status)) {
            if (root.additions == RootAdditions::folder && start != root_path) continue;
            const FolderDepth depth = root.additions == RootAdditions::folder
                                          ? FolderDepth::top_level
                                          : FolderDepth::whole_tree;
            std::optional<Error> failure;
            walk_root(start, root_path, depth, *left_out, rows, cancellation, before_entry, found,
                      failure);
            if (failure) return std::move(*failure);
            if (cancellation.is_cancelled()) break;
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

Result<bool> is_file_to_add(Catalog& catalog, const fs::path& path) {
    return new_photo_file(path, [&](const fs::path& file) -> Result<bool> {
        Result<std::optional<FileRecord>> row = file_at(catalog, file);
        if (!row.ok()) return std::move(row).error();
        return row->has_value();
    });
}

}  // namespace detail

}  // namespace palomir::catalog
