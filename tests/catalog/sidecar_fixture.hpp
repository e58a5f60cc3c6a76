/*
 * Provides the steps that sidecar tests are built from: add a photo, let the catalog write its
 * sidecar, change that file, and look at the catalog's row for it. sidecar_photo() only works out
 * where the sidecar belongs; the file appears once written() or write() is called. edit() goes
 * through the parsed message and so leaves a well-formed sidecar, while write() can put any text
 * in its place.
 */
#pragma once

// Photos whose sidecars the tests write through the catalog and change by
// hand, as their messages or as raw text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "edits_fixture.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/v1/sidecar.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::catalog::testing {

class SidecarsTest : public EditsTest {
  protected:
    struct Photo {
        Identifier<AssetTable> asset;
        VersionId master;
        std::filesystem::path sidecar;
    };

    // The suffix is added to the full file name, so IMG_0001.CR2 gets IMG_0001.CR2.palomir. The
    // name may include a folder below the root.
    Photo sidecar_photo(std::string_view file = "IMG_0001.CR2") {
        const AddedPhoto added = add(new_photo(file));
        return Photo{.asset = added.asset,
                     .master = added.version,
                     .sidecar = root_.path / (std::string(file) + ".palomir")};
    }

    // Reports an error as a test failure and still returns a value, as a caller may compare the
    // outcome directly.
    SidecarWrite written(const Photo& photo, bool force = false) {
        Result<SidecarWrite> outcome = write_sidecar(catalog_, photo.asset, force);
        if (!outcome.ok()) {
            ADD_FAILURE() << describe_error(outcome.error());
            return SidecarWrite::file_unavailable;
        }
        return *outcome;
    }

    // Binary mode keeps the bytes unchanged, which matters where the text is hashed. A file that
    // cannot be opened reads as an empty string.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void write(const std::filesystem::path& path, std::string_view text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good()) << path;
    }

    static v1::Sidecar message_of(const std::filesystem::path& path) {
        v1::Sidecar sidecar;
        const Status read_back = wire::json_file_to_message(read(path), sidecar, "sidecar");
        EXPECT_TRUE(read_back.ok()) << describe_error(read_back.error());
        return sidecar;
    }

    // A failed ASSERT leaves only this function; the calling test runs on.
    static void write_message(const std::filesystem::path& path, const v1::Sidecar& sidecar) {
        Result<std::string> text = wire::message_to_json(sidecar, wire::api_print_options(true));
        ASSERT_TRUE(text.ok());
        write(path, *text);
    }

    // Changes the sidecar's message by hand.
    static void edit(const std::filesystem::path& path,
                     const std::function<void(v1::Sidecar&)>& change) {
        v1::Sidecar sidecar = message_of(path);
        change(sidecar);
        write_message(path, sidecar);
    }

    // '(none)' tells a photo without a row from one whose hash is empty.
    std::string row_hash(const Photo& photo) {
        return text_of(connection(),
                       "SELECT coalesce((SELECT hash FROM sidecars WHERE asset_id = " +
                           std::to_string(photo.asset.value()) + "), '(none)')");
    }

    // Gives -1 when the photo has no row, a value apart from the 0 and 1 of the column.
    std::int64_t row_conflict(const Photo& photo) {
        return number("SELECT coalesce((SELECT conflict FROM sidecars WHERE asset_id = ?), -1)",
                      {photo.asset.value()});
    }
};

}  // namespace palomir::catalog::testing
