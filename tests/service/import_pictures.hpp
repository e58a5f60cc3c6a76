#pragma once

// Small real pictures for the import and addition tests: JPEGs whose pixels
// are one shade (so that shades differ in content) and grey DNGs of the test
// camera, with the capture instant the import reads from each.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "mosaic_dng.hpp"
#include "palomir/catalog/import_reading.hpp"
#include "palomir/io/picture_encoder.hpp"

namespace palomir::service::testing {

inline void write_jpeg(const std::filesystem::path& path, std::uint8_t shade,
                       std::optional<std::int64_t> capture_time = std::nullopt) {
    std::filesystem::create_directories(path.parent_path());
    io::PictureMetadata metadata;
    metadata.camera.make = "Palomir";
    metadata.camera.model = "Test Mosaic";
    if (capture_time) metadata.capture.capture_time = *capture_time;
    io::OutputPicture picture;
    picture.width = 8;
    picture.height = 8;
    picture.bits = 8;
    picture.samples.assign(8 * 8 * 3, shade);
    const Status written = io::write_picture(path, picture, io::PictureFormat::jpeg,
                                             io::PictureColor::srgb, metadata, true, 0.9F);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A grey DNG of the test camera; the capture instant the import reads from it.
inline std::int64_t write_dng(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    palomir::testing::MosaicDng layout;
    layout.date_time = "2024:05:01 12:00:00";
    const palomir::testing::LinearPicture grey = [](std::uint32_t, std::uint32_t) {
        return std::array<float, 3>{0.4F, 0.4F, 0.4F};
    };
    EXPECT_TRUE(palomir::testing::write_mosaic_dng(path, layout, grey).ok());
    Result<catalog::detail::ImportCandidate> candidate = catalog::detail::candidate_of(path);
    EXPECT_TRUE(candidate.ok());
    if (!candidate.ok()) return 0;
    Result<catalog::detail::PreparedPhoto> prepared = catalog::detail::prepare_photo(*candidate);
    EXPECT_TRUE(prepared.ok() && prepared->capture_instant);
    return prepared.ok() && prepared->capture_instant ? *prepared->capture_instant : 0;
}

}  // namespace palomir::service::testing
