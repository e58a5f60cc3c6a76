#pragma once

// A render host whose catalog also holds a JPEG photo taken at a known place,
// with helpers for the rendered-picture and measurement methods.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "palomir/catalog/photos.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "render_host_fixture.hpp"

namespace palomir::service::testing {

class RenderedPictureTest : public RenderHostTest {
  protected:
    // Adds a 64 × 48 JPEG with a GPS position to the fixture's catalog; call
    // before start_host. The version's identifier text.
    std::string add_jpeg(const std::string& name) {
        const std::filesystem::path path = pictures_ / name;
        io::OutputPicture picture;
        picture.width = 64;
        picture.height = 48;
        picture.samples.resize(64 * 48 * 3);
        for (std::size_t pixel = 0; pixel < 64 * 48; ++pixel) {
            picture.samples[pixel * 3] = static_cast<std::uint8_t>(pixel % 64 * 4);
            picture.samples[pixel * 3 + 1] = static_cast<std::uint8_t>(pixel / 64 * 5);
            picture.samples[pixel * 3 + 2] = 90;
        }
        io::PictureMetadata metadata;
        metadata.camera.make = "Palomir";
        metadata.camera.model = "Test Camera";
        metadata.capture.location = io::CaptureLocation{.latitude = 46.5, .longitude = 6.6};
        EXPECT_TRUE(io::write_picture(path, picture, io::PictureFormat::jpeg,
                                      io::PictureColor::srgb, metadata, true, 0.9F)
                        .ok());
        return add_decoded(path, "jpg");
    }

    // Adds the file at `path` with the engine's first document for it.
    std::string add_decoded(const std::filesystem::path& path, const std::string& extension) {
        Result<document::EditDocument> document = engine().initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        if (!document.ok()) return "";
        return record(new_photo(path, document.value(), extension)).version.text();
    }

    // Adds a DNG of the test camera, 96 × 64 unless told, whose linear colour
    // `picture` gives; call before start_host. The version's identifier text.
    std::string add_dng(const std::string& name, const palomir::testing::LinearPicture& picture,
                        std::uint32_t width = 96, std::uint32_t height = 64) {
        const std::filesystem::path path = pictures_ / name;
        palomir::testing::MosaicDng layout;
        layout.width = width;
        layout.height = height;
        EXPECT_TRUE(palomir::testing::write_mosaic_dng(path, layout, picture).ok());
        return add_decoded(path, "dng");
    }

    // An open session of the version with a small viewport, after its first
    // frame.
    std::string open_shown_session(const std::string& version) {
        const Result<v1::OpenSessionResponse> opened = open_session(version);
        EXPECT_TRUE(opened.ok()) << describe_error(opened.error());
        if (!opened.ok()) return "";
        std::string session = opened.value().session_id();
        EXPECT_TRUE(set_viewport(session, 48, 32).ok());
        return session;
    }

    static v1::RenderRequest render_request(const std::string& version,
                                            std::uint32_t long_edge = 64) {
        v1::RenderRequest request;
        request.mutable_picture()->set_version_id(version);
        request.mutable_picture()->set_long_edge(long_edge);
        return request;
    }

    // Whether the error is the INVALID_ARGUMENT of that argument and reason.
    static void expect_refused(const Error& error, const std::string& argument,
                               const std::string& reason) {
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument) << describe_error(error);
        EXPECT_EQ(detail_text(error, "argument"), argument);
        EXPECT_EQ(detail_text(error, "reason"), reason);
    }
};

}  // namespace palomir::service::testing
