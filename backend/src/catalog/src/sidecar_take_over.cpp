// Taking a sidecar file over into the catalog's versions of its photo.

#include "palomir/catalog/sidecar_take_over.hpp"

#include <algorithm>
#include <span>
#include <variant>

#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/catalog/tags.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/v1/sidecar.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

constexpr std::string_view k_cannot_take_over = "the sidecar cannot be taken over";
constexpr std::string_view k_copy_word = "Copy";

Error not_a_sidecar(std::string reason) {
    return invalid_argument("sidecar", std::move(reason), std::string(k_cannot_take_over));
}

// Only ASCII letters fold, as in SQLite's built-in NOCASE; every other byte passes unchanged, so
// "Sea" equals "sea" while "É" and "é" stay two tags.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare as the tag table's NOCASE collation does.
bool same_tag(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

bool holds_tag(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::any_of(names,
                               [&](const std::string& held) { return same_tag(held, name); });
}

// The first listed master, or the first copy with exactly the entry's name.
const Version* target_of(const std::vector<Version>& versions, const detail::SidecarEntry& entry) {
    // The kind must match before a name counts, so a copy that shares the master's name is never
    // taken for it. The pointer returned leads into the given vector and lasts only as long as
    // that does.
    for (const Version& version : versions) {
        if (version.kind != entry.kind) continue;
        if (entry.kind == VersionKind::master || version.name == entry.name) return &version;
    }
    // No match is not an error: take_over_sidecar answers it by making a copy through
    // create_target.
    return nullptr;
}

// Whatever document and marks the new copy starts with, the caller passes it on to take_settings
// and take_marks, which bring it to the entry's state just as they do for a version that was
// found.
Result<Version> create_target(Catalog& catalog, const std::vector<Version>& versions,
                              const detail::SidecarEntry& entry,
                              const document::Attribution& attribution,
                              std::vector<VersionId>& created) {
    // The copy is made from the first listed version, so front() below needs a list that is not
    // empty.
    PALOMIR_CHECK(!versions.empty(), "a photo has its master");
    Result<Version> copy =
        create_virtual_copy(catalog, versions.front().id, attribution, k_copy_word);
    if (!copy.ok()) return std::move(copy).error();
    // An entry without a name keeps the one create_virtual_copy chose, and a name that already
    // fits needs no second write.
    if (!entry.name.empty() && entry.name != copy->name) {
        if (Status renamed = rename_version(catalog, copy->id, entry.name); !renamed.ok()) {
            return std::move(renamed).error();
        }
    }
    // Noted only once the rename has succeeded, so the list holds no copy whose making was
    // reported as an error.
    created.push_back(copy->id);
    // The copy in hand still carries the name from before the rename. Reading it again gives the
    // caller the stored name, document and revision together.
    return find_version(catalog, copy->id);
}

// Commits the sidecar's settings when they differ from the target's.
Status take_settings(Catalog& catalog, const Version& target, const detail::SidecarEntry& entry,
                     const document::Attribution& attribution, std::optional<JobRecordId> batch_job,
                     SidecarTakeOver& result) {
    // The target's document is parsed from its stored JSON and compared with the entry's as
    // settings, so a difference in how the two were written as text does not count as a change.
    Result<document::EditDocument> current = document::document_from_json(target.document);
    if (!current.ok()) return std::move(current).error();
    // The ids come from the sidecar's own adjustments, with the local adjustments and the retouch
    // added by hand. Both documents are then asked for this one list, so the two results can be
    // compared directly.
    std::vector<std::string> ids;
    ids.reserve(entry.document.adjustments().size() + 2);
    for (const auto& [id, state] : entry.document.adjustments()) ids.push_back(id);
    ids.emplace_back(document::k_local_adjustments_id);
    ids.emplace_back(document::k_retouch_id);
    Result<document::Settings> wanted = document::settings_of(entry.document, ids);
    Result<document::Settings> held = document::settings_of(*current, ids);
    if (!wanted.ok()) return std::move(wanted).error();
    if (!held.ok()) return std::move(held).error();
    const document::ApplySettings apply{.settings = std::move(wanted).value()};
    // Equal settings end here without a commit. Taking the same sidecar twice therefore adds no
    // further revision to the version's history.
    if (apply == document::ApplySettings{.settings = std::move(held).value()}) return {};
    const document::Operation operation = apply;
    // The revision passed is the one whose document was compared above, which is why the target
    // must be read after any earlier change to it, as the caller's loop does.
    Result<Commit> commit = commit_operations(catalog, target.id, std::span(&operation, 1),
                                              attribution, target.revision, batch_job);
    if (!commit.ok()) return std::move(commit).error();
    result.commits.emplace_back(target.id, std::move(commit).value());
    return {};
}

// Rating, flag and tags; true when any of them changed.
Result<bool> take_marks(Catalog& catalog, VersionId target, const detail::SidecarEntry& entry) {
    // set_rating and set_flag take a list of versions and answer with a list, so the single target
    // is wrapped here. An answer that is not empty counts as a change at the end.
    const VersionId ids[] = {target};
    Result<std::vector<VersionId>> rated = set_rating(catalog, ids, entry.rating);
    Result<std::vector<VersionId>> flagged = set_flag(catalog, ids, entry.flag);
    if (!rated.ok()) return std::move(rated).error();
    if (!flagged.ok()) return std::move(flagged).error();

    Result<std::vector<std::string>> held = tags_of(catalog, target);
    if (!held.ok()) return std::move(held).error();
    // The tags are brought in line by two differences. With "Sea" and "Dog" held and "sea" and
    // "Cat" in the entry, "Cat" is added, "Dog" is removed, and "Sea" stays in its present
    // spelling because the comparison ignores case.
    std::vector<std::string> added;
    for (const std::string& name : entry.tags) {
        if (!holds_tag(*held, name)) added.push_back(name);
    }
    std::vector<std::string> removed;
    for (const std::string& name : *held) {
        if (!holds_tag(entry.tags, name)) removed.push_back(name);
    }
    if (!added.empty()) {
        if (Status done = add_tags(catalog, target, added); !done.ok())
            return std::move(done).error();
    }
    if (!removed.empty()) {
        if (Status done = remove_tags(catalog, target, removed); !done.ok()) {
            return std::move(done).error();
        }
    }
    return !rated->empty() || !flagged->empty() || !added.empty() || !removed.empty();
}

}  // namespace

namespace detail {

// Checks and converts the whole text before take_over_sidecar makes its first change, so one
// unreadable entry rejects the file while the catalog is still as it was. The order of the entries
// is kept.
Result<std::vector<SidecarEntry>> read_sidecar_text(std::string_view text) {
    v1::Sidecar sidecar;
    if (Status parsed = wire::json_file_to_message(text, sidecar, "sidecar"); !parsed.ok()) {
        // The parser's own message quotes the text around the fault; the
        // error of a file that is not a sidecar shows none of its bytes.
        return not_a_sidecar("it is not the JSON form of a sidecar");
    }
    // A number left out of the JSON reads as 0 in the message, so this also catches a JSON object
    // that merely happens to parse.
    if (sidecar.sidecar_version() == 0) return not_a_sidecar("it has no sidecar version");
    // A newer form gets an error code of its own and the number found, so that a caller can tell
    // it from a damaged file.
    if (sidecar.sidecar_version() > 1) {
        return Error(ErrorCode::document_version_unsupported,
                     "the sidecar is newer than this backend reads")
            .with_detail("item", std::string("sidecar"))
            .with_detail("version", std::to_string(sidecar.sidecar_version()));
    }
    // Exactly one master is required because target_of leads every master entry to the same
    // version: with two, the second would overwrite the first.
    const auto masters = std::ranges::count_if(sidecar.versions(), [](const auto& version) {
        return version.kind() == v1::VERSION_KIND_MASTER;
    });
    if (masters != 1) return not_a_sidecar("it does not hold one master");

    std::vector<SidecarEntry> entries;
    entries.reserve(static_cast<std::size_t>(sidecar.versions_size()));
    // The loop runs over the mutable list so that each name can be moved out; the message is not
    // used again afterwards.
    for (v1::SidecarVersion& version : *sidecar.mutable_versions()) {
        Result<document::EditDocument> document =
            document::document_from_message(version.document());
        if (!document.ok()) return std::move(document).error();
        // Any value other than picked or rejected, an unset one included, becomes unflagged.
        Flag flag = Flag::unflagged;
        if (version.flag() == v1::FLAG_PICKED) flag = Flag::picked;
        if (version.flag() == v1::FLAG_REJECTED) flag = Flag::rejected;
        // The sidecar is outside input, so values are brought into range here: a kind that is not
        // master becomes a virtual copy, and a rating of 9 becomes 5.
        entries.push_back(SidecarEntry{
            .kind = version.kind() == v1::VERSION_KIND_MASTER ? VersionKind::master
                                                              : VersionKind::virtual_copy,
            .name = std::move(*version.mutable_name()),
            .rating = std::min<std::uint32_t>(version.rating(), 5),
            .flag = flag,
            .tags = std::vector<std::string>(version.tags().begin(), version.tags().end()),
            .document = std::move(document).value(),
        });
    }
    return entries;
}

}  // namespace detail

// Finds the sidecar, reads and checks it in full, then applies it entry by entry: settings first,
// marks after. The result lists new commits, versions whose marks changed and copies made, and one
// version can appear in all three.
Result<SidecarTakeOver> take_over_sidecar(Catalog& catalog, Identifier<AssetTable> asset,
                                          const document::Attribution& attribution,
                                          std::optional<JobRecordId> batch_job,
                                          const std::optional<fs::path>& path) {
    Result<detail::PrimaryFile> primary = detail::primary_file_of(catalog, asset);
    if (!primary.ok()) return std::move(primary).error();
    const fs::path sidecar_path = path ? *path : detail::sidecar_path_of(primary->file.path);
    // A named sidecar lies beside a file the caller read; the one beside the
    // primary file is read from the root's folder down, as writes are placed.
    fs::path top = sidecar_path.parent_path();
    // The default path is built from catalog columns, so it must pass the check on its root before
    // anything is read from disk. A path given by the caller skips this block and keeps its own
    // parent folder as the top.
    if (!path) {
        Result<bool> inside = detail::lies_in_its_root(catalog.connection(), primary->file.id);
        if (!inside.ok()) return std::move(inside).error();
        if (!*inside) {
            return Error(ErrorCode::file_read_failed, "cannot read file")
                .with_detail("path", sidecar_path.string())
                .with_detail("reason", std::string("the file lies outside its root's folder"));
        }
        Result<fs::path> root = detail::root_folder_of_file(catalog.connection(), primary->file.id);
        if (!root.ok()) return std::move(root).error();
        top = std::move(root).value();
    }
    Result<std::optional<std::string>> text = detail::read_sidecar_file(top, sidecar_path);
    if (!text.ok()) return std::move(text).error();
    // An absent file is an error here, since there is nothing to take over; write_sidecar treats
    // the same answer as room for a new file.
    if (!*text) {
        return detail::no_such_entry("sidecar").with_detail("path", sidecar_path.string());
    }
    Result<std::vector<detail::SidecarEntry>> entries = detail::read_sidecar_text(**text);
    if (!entries.ok()) return std::move(entries).error();

    SidecarTakeOver result;
    for (const detail::SidecarEntry& entry : *entries) {
        // Read afresh, so copies made for earlier entries are found.
        Result<std::vector<Version>> versions = versions_of(catalog, asset);
        if (!versions.ok()) return std::move(versions).error();
        std::optional<Version> target;
        // The match is copied out of the list, so that a found and a newly made version continue
        // through the same variable.
        if (const Version* found = target_of(*versions, entry)) {
            target = *found;
        } else {
            Result<Version> made =
                create_target(catalog, *versions, entry, attribution, result.created);
            if (!made.ok()) return std::move(made).error();
            target = std::move(made).value();
        }
        if (Status taken = take_settings(catalog, *target, entry, attribution, batch_job, result);
            !taken.ok()) {
            return std::move(taken).error();
        }
        Result<bool> changed = take_marks(catalog, target->id, entry);
        if (!changed.ok()) return std::move(changed).error();
        if (*changed) result.changed.push_back(target->id);
    }
    // Stored last, so a failure above leaves the old hash and conflict in place. With this hash
    // and the conflict cleared, write_sidecar knows the file on disk and may replace it without
    // force.
    if (Status stored = detail::store_sidecar_row(catalog.connection(), asset,
                                                  detail::sidecar_hash(**text), false);
        !stored.ok()) {
        return std::move(stored).error();
    }
    return result;
}

}  // namespace palomir::catalog
