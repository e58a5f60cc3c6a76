/*
 * Builds a small catalog of test photos and turns query results back into readable names. `shoot`
 * adds a photo and `copy_of` a virtual copy, and both note the new version's name under its id in
 * `names_`. `matched` runs a query and looks the returned ids up there, so a test can compare
 * lists of short names. `tag` and `set_edits` change what is stored for a version, so they come
 * after the call that returned its id.
 */
#pragma once

// A small library for query tests: photos added through the catalog's own
// writer, with what no writer of the catalog sets yet (edits, tags, file
// states, thumbnails, sidecars) written into their rows directly.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/query_counts.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/versions.hpp"
#include "photos_fixture.hpp"

namespace palomir::catalog::testing {

// What a test photo records; empty texts and absent values are not recorded.
struct Shot {
    std::string_view file{};  // below the root
    std::vector<std::string_view> companions{};
    std::string capture_time{};
    std::string capture_clock{};
    std::string camera{};
    std::optional<std::string> lens{};
    std::optional<double> iso{};
    std::optional<GeoPosition> position{};
    std::optional<std::uint32_t> width{};
    std::optional<std::uint32_t> height{};
    std::optional<std::uint32_t> orientation{};
};

class LibraryTest : public PhotosTest {
  protected:
    AddedPhoto shoot(const Shot& shot) {
        NewPhoto photo = new_photo(shot.file, shot.companions);
        // For these three texts empty means absent, so they are copied only when set; the optional
        // fields below already carry their own absence.
        if (!shot.capture_time.empty()) photo.capture_time = shot.capture_time;
        if (!shot.capture_clock.empty()) photo.capture_clock = shot.capture_clock;
        if (!shot.camera.empty()) photo.camera = shot.camera;
        photo.lens = shot.lens;
        photo.iso = shot.iso;
        photo.position = shot.position;
        photo.width = shot.width;
        photo.height = shot.height;
        photo.orientation = shot.orientation;
        AddedPhoto added = add(photo);
        // The stem drops folder and extension, so "trip/a.arw" is listed as "a". Photos with the
        // same stem in different folders look alike in `matched`.
        names_[added.version.value()] = std::filesystem::path(shot.file).stem().string();
        return added;
    }

    VersionId copy_of(Identifier<AssetTable> asset, std::string_view name) {
        Result<detail::Transaction> transaction = connection().begin();
        EXPECT_TRUE(transaction.ok());
        // All copies get the same edit time and an empty list of operations, so neither tells one
        // copy from another.
        Result<VersionId> id = detail::insert_version(
            connection(), detail::NewVersion{.asset = asset,
                                             .kind = VersionKind::virtual_copy,
                                             .name = name,
                                             .document = document_,
                                             .attribution = {},
                                             .operations = "[]",
                                             .edited_at = "2026-03-14T09:26:53Z"});
        EXPECT_TRUE(id.ok()) << describe_error(id.error());
        EXPECT_TRUE(transaction->commit().ok());
        if (!id.ok()) return VersionId();
        names_[id->value()] = std::string(name);
        return *id;
    }

    // Runs SQL with parameters that the test needs to succeed.
    void run(std::string_view sql, const detail::Parameters& parameters) {
        const Status status = connection().run(sql, parameters);
        // The assertion returns from this helper only; the calling test carries on after a
        // failure.
        ASSERT_TRUE(status.ok()) << describe_error(status.error()) << "\n" << sql;
    }

    void tag(VersionId version, std::string_view name) {
        run("INSERT INTO tags (name) VALUES (?) ON CONFLICT DO NOTHING", {name});
        // The tag's id is found by name, so the tag row must exist first; without it the SELECT
        // gives no row and nothing is linked, without an error.
        run("INSERT INTO version_tags (version_id, tag_id) SELECT ?, id FROM tags WHERE name = ?",
            {version.value(), name});
    }

    // Parameter 2 is bound once and used twice, so flag and categories agree: 5 stores edited = 1,
    // and 0 stores edited = 0.
    void set_edits(VersionId version, std::int64_t categories) {
        run("UPDATE versions SET edited = ?2 <> 0, edit_categories = ?2 WHERE id = ?1",
            {version.value(), categories});
    }

    std::int64_t folder_id(std::string_view relative) {
        Result<std::optional<Identifier<FolderTable>>> folder =
            folder_at(catalog_, root_.path / relative);
        EXPECT_TRUE(folder.ok() && folder->has_value()) << relative;
        return folder.ok() && folder->has_value() ? (*folder)->value() : -1;
    }

    // The names of the versions the query matches, in its order.
    std::vector<std::string> matched(const Query& query) {
        Result<std::vector<std::int64_t>> ids = query_version_ids(catalog_, query);
        // A failed query is recorded as a failure, so a test that expects no matches cannot pass
        // on the empty list returned here.
        if (!ids.ok()) {
            ADD_FAILURE() << describe_error(ids.error());
            return {};
        }
        std::vector<std::string> names{};
        for (const std::int64_t id : *ids) {
            const auto found = names_.find(id);
            // A version that was not named here shows up as its number instead of being dropped.
            names.push_back(found == names_.end() ? std::to_string(id) : found->second);
        }
        return names;
    }

    std::map<std::int64_t, std::string> names_{};
};

}  // namespace palomir::catalog::testing
