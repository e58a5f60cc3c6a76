/*
 * Gives library tests a catalog on disk and an in-process host to call. SetUp writes the photos,
 * fills the catalog through an object of its own, and only then lets the host open the package by
 * a service call. The request wrappers fill a protobuf message and send it through `call`,
 * returning the typed Result so that tests can check refusals as well as answers. The free
 * functions make the contents of import files, which tests write below files_ and pass by path.
 * The wrappers share the host, and catalog_id_ leads to its socket.
 */
#pragma once

// A host serving a real catalog of three JPEG photos (lenses "LensX 50",
// "Lens X 50" and "Other 35"; version 4 a virtual copy of version 1) on its
// socket, with the files a library test imports written below it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_calls.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/lens_profile_service.pb.h"
#include "palomir/v1/lut_service.pb.h"
#include "palomir/v1/mask_image_service.pb.h"
#include "picture/picture_writers.hpp"
#include "resource_fixture.hpp"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service::testing {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be imported right after. Binary mode keeps line ends as given.
inline void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// write takes a char pointer and a signed count, hence the two casts. An empty vector leaves an
// empty file.
inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A Cube file of a cube two entries a side, brightened by `lift`.
inline std::string cube_text(double lift) {
    // The title is stored with the imported table, and the import test expects it back as "Warm
    // look".
    std::string text = "TITLE \"Warm look\"\nLUT_3D_SIZE 2\n";
    // Red changes fastest and blue slowest, the order in which a Cube file lists its entries.
    for (int b = 0; b < 2; ++b) {
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < 2; ++r) {
                // An index of 0 gives `lift` and 1 gives 0.9 + lift: with 0.05 the channels are
                // 0.05 and 0.95. A lift up to 0.1 keeps them within 0 to 1.
                text += fmt::format("{} {} {}\n", r * 0.9 + lift, g * 0.9 + lift, b * 0.9 + lift);
            }
        }
    }
    return text;
}

// Encodes 8-bit samples, channel by channel within a pixel and row by row. `samples` must hold
// width * height * channels bytes, as the raster gets a pointer without a length.
inline std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t channels,
                                        const std::vector<std::uint8_t>& samples) {
    io::detail::RasterToWrite raster;
    raster.width = width;
    raster.height = height;
    raster.channels = channels;
    raster.bits = 8;
    // Borrowed, not copied: the vector has to live until write_png returns.
    raster.samples = samples.data();
    Result<std::vector<std::uint8_t>> bytes = io::detail::write_png(raster);
    EXPECT_TRUE(bytes.ok());
    // A failed encoding has been recorded by the check above; the caller goes on with an empty
    // file content.
    return bytes.ok() ? std::move(bytes).value() : std::vector<std::uint8_t>{};
}

// A Hald picture of level 2: 8 x 8 pixels holding a cube of 4 entries a side.
inline std::vector<std::uint8_t> hald_png() {
    // 4 * 4 * 4 entries of three channels make 192 bytes, just what 8 * 8 pixels of three channels
    // need.
    std::vector<std::uint8_t> samples;
    for (int b = 0; b < 4; ++b) {
        for (int g = 0; g < 4; ++g) {
            for (int r = 0; r < 4; ++r) {
                // Spreads the indices 0 to 3 over the whole byte range: 0, 85, 170 and 255. The
                // picture is thus the identity table.
                for (const int value : {r, g, b})
                    samples.push_back(static_cast<std::uint8_t>(value * 85));
            }
        }
    }
    return png_of(8, 8, 3, samples);
}

class LibraryServices : public ::testing::Test {
  protected:
    // The directories come first, then the photos, the import and the opening, each step needing
    // the one before. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        fs::create_directories(pictures_);
        fs::create_directories(files_);
        fs::create_directories(sockets_);
        // `replace` sets exactly the owner's rights on the socket directory, whatever the
        // process's umask left there.
        fs::permissions(sockets_, fs::perms::owner_all, fs::perm_options::replace);
        // Photos of one lens in two spellings and of another lens.
        const std::pair<const char*, const char*> shots[] = {
            {"a.jpg", "LensX 50"}, {"b.jpg", "Lens X 50"}, {"c.jpg", "Other 35"}};
        for (const auto& [name, lens] : shots) {
            io::OutputPicture picture;
            picture.width = 16;
            picture.height = 16;
            // 768 samples, three for each of the 16 * 16 pixels. The three pictures look the same
            // and differ in their lens metadata.
            picture.samples.assign(std::size_t{16} * 16 * 3, 100);
            io::PictureMetadata metadata;
            metadata.capture.lens = lens;
            ASSERT_TRUE(io::write_picture(pictures_ / name, picture, io::PictureFormat::jpeg,
                                          io::PictureColor::srgb, metadata, true, 0.9F)
                            .ok());
        }
        {
            // The enclosing block ends this catalog object's life before the host opens the same
            // package.
            Result<catalog::Catalog> catalog = catalog::Catalog::open(package_, true);
            ASSERT_TRUE(catalog.ok());
            // Tests address versions by fixed numbers, so the import must come before the copy:
            // the photos take 1 to 3 and the copy 4.
            Result<catalog::ImportSummary> imported = catalog::import_folder(
                *catalog, pictures_, catalog::ImportOptions{}, CancellationToken(), {}, {});
            ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
            // A virtual copy of the first photo: another version of its lens.
            ASSERT_TRUE(catalog::create_virtual_copy(*catalog, catalog::VersionId(1),
                                                     document::Attribution{}, "Copy")
                            .ok());
        }
        v1::OpenCatalogRequest open;
        open.set_path(package_.string());
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open);
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        // socket_path depends on this identifier and has no use before this point.
        catalog_id_ = opened.value().catalog().catalog_id();
    }

    // Response cannot be deduced and is named by the caller; Request follows from the argument.
    template <typename Response, typename Request>
    Result<Response> call(std::string_view method, const Request& request) {
        return call_for<Response>(host_, method, request.SerializeAsString());
    }

    // The encodings are passed on unchecked, so tests can send unknown or empty ones. With an
    // empty name the table is named after its file.
    Result<v1::ImportLutResponse> import_lut(const fs::path& path, std::string_view input,
                                             std::string_view output, std::string_view name = "") {
        v1::ImportLutRequest request;
        request.set_path(path.string());
        request.set_input_encoding(std::string(input));
        request.set_output_encoding(std::string(output));
        request.set_name(std::string(name));
        return call<v1::ImportLutResponse>("palomir.v1.LutService/ImportLut", request);
    }

    Result<v1::ImportLensProfileResponse> import_profile(const fs::path& path) {
        v1::ImportLensProfileRequest request;
        request.set_path(path.string());
        return call<v1::ImportLensProfileResponse>(
            "palomir.v1.LensProfileService/ImportLensProfile", request);
    }

    Result<v1::ImportMaskImageResponse> import_mask(const fs::path& path,
                                                    std::string_view name = "") {
        v1::ImportMaskImageRequest request;
        request.set_path(path.string());
        request.set_name(std::string(name));
        return call<v1::ImportMaskImageResponse>("palomir.v1.MaskImageService/ImportMaskImage",
                                                 request);
    }

    // Returns as soon as the host answers. The documents are changed by a job, which tests wait
    // for by the returned job id; an empty `profile` clears the assignment.
    Result<v1::AssignLensProfileResponse> assign(std::string_view lens, std::string_view profile,
                                                 bool replace) {
        v1::AssignLensProfileRequest request;
        request.set_lens(std::string(lens));
        request.set_lens_profile_id(std::string(profile));
        request.set_replace_other_profiles(replace);
        request.set_actor(v1::ACTOR_USER);
        return call<v1::AssignLensProfileResponse>(
            "palomir.v1.LensProfileService/AssignLensProfile", request);
    }

    // Reads the current revision first, because the change is sent with the revision it expects.
    // Returns the new revision, or 0 after a recorded failure.
    std::uint32_t apply(const std::string& version, const v1::Operation& operation) {
        v1::GetDocumentRequest get;
        get.set_version_id(version);
        const Result<v1::GetDocumentResponse> document =
            call<v1::GetDocumentResponse>("palomir.v1.EditService/GetDocument", get);
        EXPECT_TRUE(document.ok());
        v1::ApplyOperationsRequest request;
        request.set_version_id(version);
        *request.add_operations() = operation;
        request.set_actor(v1::ACTOR_USER);
        request.set_expected_revision(document.ok() ? document.value().revision() : 0);
        const Result<v1::ApplyOperationsResponse> applied =
            call<v1::ApplyOperationsResponse>("palomir.v1.EditService/ApplyOperations", request);
        EXPECT_TRUE(applied.ok()) << describe_error(applied.error());
        return applied.ok() ? applied.value().revision() : 0;
    }

    // The lens profile a version's current document names; empty for none.
    std::string profile_of(const std::string& version) {
        v1::GetDocumentRequest get;
        get.set_version_id(version);
        const Result<v1::GetDocumentResponse> got =
            call<v1::GetDocumentResponse>("palomir.v1.EditService/GetDocument", get);
        EXPECT_TRUE(got.ok());
        // Differs from the empty answer, so a failed read cannot pass for a document without a
        // profile.
        if (!got.ok()) return "<unread>";
        // Both the adjustment and its parameter may be absent from the document; either way the
        // answer is empty.
        const auto state = got.value().document().adjustments().find("lens_correction");
        if (state == got.value().document().adjustments().end()) return "";
        const auto value = state->second.parameters().find("profile");
        return value == state->second.parameters().end() ? "" : value->second.reference();
    }

    fs::path socket_path() const { return socket_test::catalog_socket(sockets_, catalog_id_); }

    // Called while host_ is being initialized, so it may use only members declared before host_;
    // sockets_ is one.
    HostOptions options() const {
        HostOptions options;
        options.socket_directory = sockets_;
        return options;
    }

    // Members are initialized in the order of declaration and destroyed in reverse. The directory
    // thus exists before the paths built on it and outlives the host that works in it.
    const palomir::testing::TempDir dir_;
    // canonical needs an existing path, which dir_ provides, and resolves symbolic links for every
    // path below.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path pictures_ = top_ / "Pictures";
    const fs::path files_ = top_ / "Files";
    const fs::path sockets_ = top_ / "sockets";
    // Made before SetUp creates the socket directory; it has no catalog until the OpenCatalog
    // call.
    Host host_{HostMode::in_process, options()};
    std::string catalog_id_;
};

}  // namespace palomir::service::testing
