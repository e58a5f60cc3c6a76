#pragma once

// Copies of imported photos in a destination folder. The folders below the
// destination are named by a folder template of fixed text and the date
// fields {date}, {year}, {month} and {day}, filled with each photo's local
// date. A photo's files keep one common base name in their target folder
// (IMG_0001.CR2 with IMG_0001.JPG, or IMG_0001-2.CR2 with IMG_0001-2.JPG when
// the first names are taken); a target that already holds the same content is
// an earlier copy, found again and never removed.
//
// Templates and file names come from users and from files: an expanded
// template is always a relative path of plain folder names, and no copy is
// ever written through or over anything already at its target.
//
// Free functions without state, on the caller's thread; they touch no catalog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/owned_descriptor.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/foundation/pending_durability.hpp"

namespace palomir::catalog {

// Where an import copies its photos before recording them.
struct ImportCopy {
    std::filesystem::path destination;  // absolute, outside the imported folder
    std::string folder_template;

    friend bool operator==(const ImportCopy&, const ImportCopy&) = default;
};

}  // namespace palomir::catalog

namespace palomir::catalog::detail {

struct CalendarDate {
    std::int16_t year = 0;
    std::uint8_t month = 0;  // 1 to 12
    std::uint8_t day = 0;    // 1 to 31

    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// One planned copy.
struct CopyPlan {
    std::filesystem::path source;
    Hash128 content_hash;
    std::filesystem::path target;
    bool exists = false;  // the target already holds this content: not copied

    friend bool operator==(const CopyPlan&, const CopyPlan&) = default;
};

// The template with its fields filled: a relative path of plain folder names,
// empty for the empty template. INVALID_ARGUMENT (argument "folder_template")
// for an unknown field, an unclosed field, a stray "}", a text beginning with
// "/", and an empty, ".", ".." or NUL-holding folder name.
Result<std::filesystem::path> expand_folder_template(std::string_view folder_template,
                                                     CalendarDate date);

// The calendar date of the instant (seconds since 1970 UTC) in the machine's
// local time zone. An instant the system cannot convert, or whose year does
// not fit, gives year 0, month 1, day 1.
CalendarDate local_date(std::int64_t seconds);

// The copy destination of an import of `folder`, made lexically normal and
// created with its missing parents. INVALID_ARGUMENT (argument "destination")
// for a relative destination or one at or inside the folder; the template's
// errors (checked with the date 0-0-0); FILE_WRITE_FAILED "cannot create the
// copy's destination".
Result<std::filesystem::path> prepare_destination(const std::filesystem::path& folder,
                                                  const ImportCopy& copy);

// The folder below the destination that the template names for the date; it
// always lies lexically below the destination. The template's errors.
Result<std::filesystem::path> copy_folder_for(const std::filesystem::path& destination,
                                              std::string_view folder_template, CalendarDate date);

// Targets in `folder` for the files (source, content hash), primary file
// first, under the first base name at which every target is free or already
// holds that file's content. Anything at a target name other than a regular
// file (a link, even a dangling one, or a folder) takes the name.
std::vector<CopyPlan> plan_copies(
    const std::filesystem::path& folder,
    const std::vector<std::pair<std::filesystem::path, Hash128>>& files);

// The plan plan_copies makes when nothing is at the first names: every file
// under the primary file's stem with its own extension, none marked `exists`.
// Looks at nothing on disk.
std::vector<CopyPlan> first_names(
    const std::filesystem::path& folder,
    const std::vector<std::pair<std::filesystem::path, Hash128>>& files);

// How a copy is made: in an unnamed file, named only once checked, where the
// file system makes unnamed files, else in a named temporary file beside the
// target, moved into place once checked (which tests choose to check that way
// on any file system).
enum class CopyFiles : int {
    unnamed_where_possible = 0,
    named_temporary = 1,
};

// A checked copy made ahead of its photo's turn and not yet named: an unnamed
// file in `folder` holding the content `content_hash` of `source`. One never
// named goes with its descriptor and leaves nothing.
struct UnnamedCopy {
    std::filesystem::path source;
    Hash128 content_hash;
    std::filesystem::path folder;
    OwnedDescriptor file;
    // As its status gives it, in nanoseconds since 1970; naming the copy
    // leaves it as it is.
    std::int64_t modification_time = 0;
};

// Copies every entry not marked `exists`, each checked against its content
// hash and never over anything at its target. Every target, an earlier copy
// too, is left pending in `durability`: none is sure to survive a crash
// before its make_durable. On the first failure the copies this call made are
// removed and that failure is returned.
Status make_copies(const std::vector<CopyPlan>& plan, PendingDurability& durability,
                   CopyFiles files = CopyFiles::unnamed_where_possible);
// The same, reading each copy back into `buffer`, kept for the next call, and
// naming instead of making the copy of an entry whose source, content and
// target folder a copy in `made_ahead` has; that copy is taken out of it.
Status make_copies(const std::vector<CopyPlan>& plan, PendingDurability& durability,
                   PageAlignedBuffer& buffer, std::vector<UnnamedCopy>& made_ahead,
                   CopyFiles files = CopyFiles::unnamed_where_possible);

// The folder of new copies, and those the template named above it up to the
// destination, become pending in `durability` with the copies: each may be
// new.
void pend_copy_folders(PendingDurability& durability, const std::filesystem::path& folder,
                       const std::filesystem::path& destination);

// The checked copy of `source` in a new unnamed file in `folder`, to be named
// by make_copies; nothing when the folder's file system makes no unnamed
// files. The errors of a copy (FILE_MISSING for a missing source,
// FILE_WRITE_FAILED "cannot write file" naming the folder); a failed copy
// leaves nothing.
Result<std::optional<UnnamedCopy>> make_unnamed_copy(const std::filesystem::path& source,
                                                     Hash128 content_hash,
                                                     const std::filesystem::path& folder,
                                                     PageAlignedBuffer& buffer);

// Removes the target of every entry not marked `exists`; errors are ignored.
void remove_copies(const std::vector<CopyPlan>& plan);

// Points the file's facts at its copy: the copy's path and modification time.
// The errors of io::stat_file; on failure `file` is unchanged.
Status point_at_copy(NewFile& file, const std::filesystem::path& copy);

}  // namespace palomir::catalog::detail
