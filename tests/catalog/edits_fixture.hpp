/*
 * Gives tests of version edits short calls to add a photo, commit operations to its version and
 * read the history back. The id that photo() returns is what the other helpers take, and commit()
 * looks up the current revision itself, so calls can follow one another without the test tracking
 * numbers. Where a catalog call fails, the helper records a test failure and, in most cases,
 * returns a plain fallback value so that the test can run on.
 */
#pragma once

// A catalog with photos added through the catalog's own writer, whose
// versions the tests change through commits.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/job_records.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/operation.hpp"
#include "photos_fixture.hpp"

namespace palomir::catalog::testing {

// A change of the exposure, a basic adjustment.
inline document::Operation exposure(double ev) {
    return document::SetParameter{"exposure", "exposure_ev", ev};
}

// The detail `name` of an error as text, or "(none)".
inline std::string detail_of(const Error& error, std::string_view name) {
    // An absent detail and one of another type give different texts, so a failed comparison tells
    // them apart. An integer detail of 3 comes back as "3".
    const auto found = error.details().find(name);
    if (found == error.details().end()) return "(none)";
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&found->second)) {
        return std::to_string(*number);
    }
    return "(other)";
}

class EditsTest : public PhotosTest {
  protected:
    static constexpr document::Attribution k_user{};

    // A new photo's master version.
    VersionId photo(std::string_view file = "IMG_0001.CR2") { return add(new_photo(file)).version; }

    Version version(VersionId id) {
        Result<Version> found = find_version(catalog_, id);
        if (!found.ok()) ADD_FAILURE() << describe_error(found.error());
        return found.ok() ? *found : Version{};
    }

    // Commits at the version's current revision; a failure fails the test.
    Commit commit(VersionId id, std::vector<document::Operation> operations,
                  std::optional<JobRecordId> batch = std::nullopt) {
        // The revision is read afresh for each call, since every commit moves the version on and
        // the commit names the revision it builds on.
        Result<Commit> done =
            commit_operations(catalog_, id, operations, k_user, version(id).revision, batch);
        if (!done.ok()) {
            ADD_FAILURE() << describe_error(done.error());
            return {};
        }
        return *done;
    }

    // `count` commits, each of another exposure.
    void commits(VersionId id, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t revision = version(id).revision;
            // The value follows the revision, 0.03 at revision 3 for example, so each commit in
            // the loop changes the exposure to a new value.
            commit(id, {exposure(0.01 * revision)});
        }
    }

    std::int64_t number(std::string_view sql, const detail::Parameters& parameters = {}) {
        Result<std::int64_t> value = connection().single_integer(sql, parameters);
        if (!value.ok()) ADD_FAILURE() << describe_error(value.error()) << "\n" << sql;
        // No count can be -1, so a comparison with an expected count fails as well.
        return value.ok() ? *value : -1;
    }

    std::int64_t history_rows(VersionId id) {
        return number("SELECT count(*) FROM history WHERE version_id = ?", {id.value()});
    }

    std::vector<std::uint32_t> revisions_of(VersionId id) {
        // Sorted by revision, so a test can compare with a literal list and see gaps where rows
        // are absent.
        Result<std::vector<std::uint32_t>> found =
            connection().rows("SELECT revision FROM history WHERE version_id = ? ORDER BY revision",
                              {id.value()}, [](const detail::Statement& row) {
                                  return static_cast<std::uint32_t>(row.integer(0));
                              });
        if (!found.ok()) ADD_FAILURE() << describe_error(found.error());
        return found.ok() ? *found : std::vector<std::uint32_t>{};
    }

    std::string document_text(VersionId id, std::uint32_t revision) {
        Result<std::string> text = document_at(catalog_, id, revision);
        if (!text.ok()) ADD_FAILURE() << describe_error(text.error());
        return text.ok() ? *text : std::string();
    }

    // The id can be passed to commit() as its batch, which ties several commits to one job.
    JobRecordId job() {
        Result<JobRecord> record = create_job_record(catalog_, "paste_settings", 1);
        if (!record.ok()) ADD_FAILURE() << describe_error(record.error());
        return record.ok() ? record->id : JobRecordId();
    }
};

}  // namespace palomir::catalog::testing
