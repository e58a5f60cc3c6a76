#pragma once

// A host with a thumbnail cache and a kernel library that has a real catalog
// open: a JPEG the test writes (its own picture is its preview), the same
// with a document that a missing model denoises, and a mosaic DNG without any
// preview. It records the ThumbnailReady events the host publishes.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "event_log.hpp"
#include "host_calls.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "version_fixture.hpp"

namespace palomir::service::testing {

inline constexpr std::string_view k_get_thumbnail = "palomir.v1.CatalogService/GetThumbnail";

// The ThumbnailReady events the host published.
class ReadyEvents : public testing::EventLog {
  public:
    std::vector<v1::ThumbnailReady> wait_for(std::size_t count) {
        return testing::wait_for_payloads(*this, &v1::Event::has_thumbnail_ready,
                                          &v1::Event::thumbnail_ready, count);
    }
};

class ThumbnailHostTest : public VersionTest {
  protected:
    void SetUp() override {
        VersionTest::SetUp();
        jpeg_ = add_jpeg("a.jpg");
        denoised_ = add_jpeg("c.jpg", true);
        std::filesystem::copy_file(pictures_ / "a.jpg", top_ / "settle.jpg");
        dng_ = add_photo("b.dng").version;
        // The host opens the catalog itself.
        catalog_.reset();
        std::filesystem::create_directories(top_ / "sockets");
        std::filesystem::permissions(top_ / "sockets", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.thumbnail_cache = top_ / "thumbnails";
        options.baked_results_directory = top_ / "baked";
        options.socket_directory = top_ / "sockets";
        host_.emplace(HostMode::in_process, options);
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_THUMBNAIL_READY);
        host_->call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                           events_.on_message(), [](CallId, const Result<std::string>&) {});
        Result<v1::OpenCatalogResponse> opened = open();
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_id_ = opened.value().catalog().catalog_id();
    }

    void TearDown() override { host_.reset(); }

    Result<v1::OpenCatalogResponse> open() {
        v1::OpenCatalogRequest request;
        request.set_path((top_ / "Catalog.palomir").string());
        return testing::call_for<v1::OpenCatalogResponse>(
            *host_, "palomir.v1.CatalogService/OpenCatalog", request.SerializeAsString());
    }

    // A 300 × 200 JPEG of a smooth ramp, added with the engine's document for
    // it, denoised by a model when asked (no model is installed here).
    catalog::VersionId add_jpeg(const std::string& name, bool model_denoise = false) {
        const std::filesystem::path path = pictures_ / name;
        io::OutputPicture picture;
        picture.width = 300;
        picture.height = 200;
        picture.bits = 8;
        picture.samples.resize(std::size_t{300} * 200 * 3);
        for (std::size_t i = 0; i < picture.samples.size(); ++i) {
            picture.samples[i] = static_cast<std::uint8_t>((i / 3 % 300) * 255 / 299);
        }
        const Status written = io::write_picture(path, picture, io::PictureFormat::jpeg,
                                                 io::PictureColor::srgb, {}, true, 0.9F);
        EXPECT_TRUE(written.ok()) << describe_error(written.error());
        Result<document::EditDocument> document = engine().initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        if (model_denoise) {
            document::AdjustmentState denoise = document.value().adjustment("denoise");
            denoise.enabled = true;
            denoise.values["method"] = std::string("ai");
            denoise.values["ai_amount"] = 50.0;
            document.value().set_adjustment("denoise", std::move(denoise));
        }
        return record(new_photo(path, document.value(), "jpg")).version;
    }

    Result<v1::GetThumbnailResponse> get(const std::string& version, std::uint32_t long_edge,
                                         bool histogram = false) {
        return testing::call_for<v1::GetThumbnailResponse>(
            *host_, k_get_thumbnail, request(version, long_edge, histogram).SerializeAsString());
    }
    static v1::GetThumbnailRequest request(const std::string& version, std::uint32_t long_edge,
                                           bool histogram = false) {
        v1::GetThumbnailRequest request;
        request.set_version_id(version);
        request.set_long_edge(long_edge);
        request.set_histogram(histogram);
        return request;
    }

    detail::CatalogService& service() { return host_->state().catalog_service; }

    // The stored document's render key of the version (host queue).
    Hash128 key_of(catalog::VersionId version) {
        catalog::Catalog& open = *service().current_catalog();
        const catalog::Version row = catalog::find_version(open, version).value();
        return document::render_key(document::document_from_json(row.document).value());
    }

    // Returns once every render the host's engine was asked for has ended and
    // its result has been handled on the host queue: the engine runs renders
    // of one priority in order, so a thumbnail rendered after them ends last.
    void settle_renders() {
        engine::Engine& engine = testing::on_host_queue(*host_, [&] {
                                     return std::ref(host_->state().engine_holder.engine().value());
                                 }).get();
        const std::filesystem::path master = top_ / "settle.jpg";
        Result<document::EditDocument> document = engine.initial_document(master);
        ASSERT_TRUE(document.ok());
        (void)engine.render_thumbnail(master, document.value(), {}, 64, engine::BakedStages::all);
        testing::on_host_queue(*host_, [] { return 0; });
    }

    catalog::VersionId jpeg_;
    catalog::VersionId denoised_;
    catalog::VersionId dng_;
    ReadyEvents events_;
    std::optional<Host> host_;
    std::string catalog_id_;
};

}  // namespace palomir::service::testing
