#pragma once

// A real catalog in a temporary folder with a root of photos: small mosaic
// DNG files written by the RAW test file generator, added with the document
// the engine starts them from, so that render sessions can show them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "mosaic_dng.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/engine/engine.hpp"
#include "temp_dir.hpp"

namespace palomir::service::testing {

class VersionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(pictures_);
        Result<catalog::Catalog> opened = catalog::Catalog::open(top_ / "Catalog.palomir", true);
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_.emplace(std::move(opened).value());
        Result<catalog::Root> root =
            catalog::add_root(*catalog_, pictures_, catalog::RootAdditions::none);
        ASSERT_TRUE(root.ok()) << describe_error(root.error());
        root_ = root.value().id;
    }

    // The engine, made on first use over the real kernel library.
    engine::Engine& engine() {
        if (engine_ == nullptr) {
            engine::EngineOptions options;
            options.kernel_library = PALOMIR_KERNELS_PATH;
            options.budgets = engine::memory_budgets(std::uint64_t{4} << 30);
            options.render_options.tile_size = 256;
            Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
            EXPECT_TRUE(made.ok()) << describe_error(made.error());
            engine_ = std::move(made).value();
        }
        return *engine_;
    }

    // Writes a DNG named `name` below the root and adds it with the engine's
    // document for it, and with a companion file of that name when one is given.
    catalog::AddedPhoto add_photo(const std::string& name, const std::string& companion = "") {
        const std::filesystem::path path = pictures_ / name;
        palomir::testing::MosaicDng layout;
        layout.width = 96;
        layout.height = 64;
        const palomir::testing::LinearPicture picture = [](std::uint32_t x, std::uint32_t y) {
            return std::array<float, 3>{0.1F + 0.005F * static_cast<float>(x),
                                        0.2F + 0.005F * static_cast<float>(y), 0.3F};
        };
        EXPECT_TRUE(palomir::testing::write_mosaic_dng(path, layout, picture).ok());
        Result<document::EditDocument> document = engine().initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        catalog::NewPhoto photo = new_photo(path, document.value(), "dng");
        if (!companion.empty()) {
            std::ofstream(pictures_ / companion) << "companion";
            photo.companions.push_back(catalog::NewFile{
                .path = pictures_ / companion,
                .size = 9,
                .modification_time = 1'700'000'000'000'000'000,
                .format = catalog::format_named(
                    std::filesystem::path(companion).extension().string().substr(1)),
                .content_hash = std::nullopt,
            });
        }
        return record(photo);
    }

    // The photo of the picture file at `path` in the format of that file name
    // extension, with `document` as its document; add it with record().
    static catalog::NewPhoto new_photo(const std::filesystem::path& path,
                                       const document::EditDocument& document,
                                       const std::string& format) {
        catalog::NewPhoto photo;
        photo.file = catalog::NewFile{
            .path = path,
            .size = static_cast<std::int64_t>(std::filesystem::file_size(path)),
            .modification_time = 1'700'000'000'000'000'000,
            .format = catalog::format_named(format),
            .content_hash = document.source().content_hash,
        };
        Result<std::string> text = document::document_json(document);
        EXPECT_TRUE(text.ok());
        if (text.ok()) photo.document = text.value();
        photo.decoded_document = document;
        return photo;
    }

    // Adds the photo below the root (a failure fails the test).
    catalog::AddedPhoto record(const catalog::NewPhoto& photo) {
        Result<catalog::AddedPhoto> added = catalog::add_photo(*catalog_, root_, photo);
        EXPECT_TRUE(added.ok()) << describe_error(added.error());
        return added.ok() ? added.value() : catalog::AddedPhoto{};
    }

    const palomir::testing::TempDir dir_;
    const std::filesystem::path top_ = std::filesystem::canonical(dir_.path());
    const std::filesystem::path pictures_ = top_ / "Pictures";
    std::optional<catalog::Catalog> catalog_;
    catalog::Identifier<catalog::RootTable> root_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace palomir::service::testing
