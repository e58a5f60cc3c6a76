#pragma once

// A catalog with a root folder on a described volume, and photos added to it
// through the catalog's own writer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "roots_fixture.hpp"

namespace palomir::catalog::testing {

// The JSON text of a default document.
inline std::string default_document_text() {
    Result<std::string> text = document::document_json(document::default_document(
        document::DocumentSource{Hash128{.high = 0x1122334455667788, .low = 0x99aabbccddeeff00}}));
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

class PhotosTest : public RootsTest {
  protected:
    // The file at `relative` below the root, described but not written.
    NewFile new_file(std::string_view relative, std::int64_t size = 1000) const {
        const std::filesystem::path path = root_.path / relative;
        return NewFile{
            .path = path,
            .size = size,
            .modification_time = 1'700'000'000'000'000'000 + size,
            .format =
                format_named(path.extension().string().substr(path.extension().empty() ? 0 : 1)),
            .content_hash = std::nullopt,
        };
    }

    NewPhoto new_photo(std::string_view primary,
                       const std::vector<std::string_view>& companions = {}) {
        NewPhoto photo;
        photo.file = new_file(primary);
        for (const std::string_view companion : companions) {
            photo.companions.push_back(new_file(companion));
        }
        photo.document = document_;
        return photo;
    }

    AddedPhoto add(const NewPhoto& photo) {
        Result<AddedPhoto> added = add_photo(catalog_, root_.id, photo);
        if (!added.ok()) {
            ADD_FAILURE() << describe_error(added.error());
            return {};
        }
        return std::move(added).value();
    }

    const std::string document_ = default_document_text();
    const Root root_ = added(folder("Photos"), RootAdditions::none);
};

}  // namespace palomir::catalog::testing
