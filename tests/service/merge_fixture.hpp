#pragma once

// A host with a thumbnail root and a real catalog of frames to merge: small
// mosaic DNG files of one textured scene, each at a brightness of its own,
// added with the capture facts the test gives them.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error_details.hpp"
#include "host_calls.hpp"
#include "mosaic_dng.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/document/json.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/merge_service.pb.h"
#include "version_fixture.hpp"

namespace palomir::service::testing {

// What a frame's photo records besides its file.
struct FrameFacts {
    std::optional<std::string> capture_time;
    std::optional<double> exposure_time;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> orientation;
};

class MergeHostTest : public VersionTest {
  protected:
    // Writes a `width` × `height` DNG of the scene at `brightness` below the
    // root and adds it with the facts; its version id.
    std::string add_frame(const std::string& name, const FrameFacts& facts, float brightness = 1.0F,
                          std::uint32_t width = 160, std::uint32_t height = 120) {
        const std::filesystem::path path = pictures_ / name;
        std::filesystem::create_directories(path.parent_path());
        palomir::testing::MosaicDng layout;
        layout.width = width;
        layout.height = height;
        const palomir::testing::LinearPicture picture = [brightness](std::uint32_t x,
                                                                     std::uint32_t y) {
            // Texture at several scales, so that frames can be related.
            const float texture = 0.5F +
                                  0.2F * std::sin(0.21F * static_cast<float>(x)) *
                                      std::cos(0.17F * static_cast<float>(y)) +
                                  0.1F * std::sin(0.05F * static_cast<float>(x + 2 * y));
            const float value = std::min(1.0F, 0.2F * brightness * texture);
            return std::array<float, 3>{0.9F * value, value, 0.8F * value};
        };
        EXPECT_TRUE(palomir::testing::write_mosaic_dng(path, layout, picture).ok());
        Result<document::EditDocument> document = engine().initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        catalog::NewPhoto photo = new_photo(path, document.value(), "dng");
        photo.capture_time = facts.capture_time;
        photo.camera = "Palomir Test Mosaic";
        photo.exposure_time = facts.exposure_time;
        photo.aperture = 8.0;
        photo.iso = 100.0;
        photo.focal_length = 35.0;
        photo.width = facts.width;
        photo.height = facts.height;
        photo.orientation = facts.orientation;
        return record(photo).version.text();
    }

    // Hands the catalog to a new host with a thumbnail root and a socket.
    void start_host() {
        catalog_.reset();
        engine_.reset();
        std::filesystem::create_directories(sockets_);
        std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.socket_directory = sockets_;
        options.thumbnail_cache = thumbnails_;
        options.memory = std::uint64_t{4} << 30;
        host_.emplace(HostMode::in_process, options);
        v1::OpenCatalogRequest open;
        open.set_path((top_ / "Catalog.palomir").string());
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open);
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_id_ = opened.value().catalog().catalog_id();
    }

    template <typename Response>
    Result<Response> call(std::string_view method, const google::protobuf::Message& request) {
        return call_for<Response>(*host_, method, request.SerializeAsString());
    }
    template <typename Response>
    Result<Response> merge_call(std::string_view method, const google::protobuf::Message& request) {
        return call<Response>(std::string("palomir.v1.MergeService/") + std::string(method),
                              request);
    }

    static v1::MergeSettings settings_of(v1::MergeKind kind, bool tripod = true) {
        v1::MergeSettings settings;
        settings.set_kind(kind);
        settings.set_tripod(tripod);
        return settings;
    }

    const std::filesystem::path sockets_ = top_ / "sockets";
    const std::filesystem::path thumbnails_ = top_ / "thumbnails";
    std::string catalog_id_;
    std::optional<Host> host_;
};

}  // namespace palomir::service::testing
