#pragma once

// What the model service's tests share: a host with a models folder, a model
// source and a socket folder over a catalog of its own; models of the built-in
// catalogue marked installed by hand; and a catalogue of two tiny TorchScript
// models (under the ids "big-lama" and "realesrgan-x2") whose files and
// digests are real, published on a local HTTPS server.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_calls.hpp"
#include "https_server.hpp"
#include "model_test_support.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/sha256.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/catalog_service.pb.h"
#include "temp_dir.hpp"
#include "test_models.hpp"

namespace palomir::service::testing {

namespace fs = std::filesystem;

inline std::string detail_of(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    return found == error.details().end() ? "<missing>" : std::get<std::string>(found->second);
}

// Marks a model as soundly installed in `models`: its record and files of the
// sizes its entry names (0 for the built-in catalogue's unpublished models).
inline void mark_installed(const fs::path& models, const ai::ModelManifest& model) {
    for (const ai::ModelFile& file : model.files) {
        palomir::testing::write_text_file(models / model.id / model.compiled_folder / file.path,
                                          std::string(file.bytes, 'm'));
    }
    palomir::testing::write_text_file(models / model.id / "install.txt", ai::install_record(model));
}

// Two models of the built-in catalogue's ids with packages the test compiles
// and digests over their real bytes. Neither copied nor moved.
class PublishedModels {
  public:
    PublishedModels() {
        const palomir::testing::TempDir scratch;
        const char* const ids[] = {"big-lama", "realesrgan-x2"};
        for (std::size_t model = 0; model < 2; ++model) {
            // A model that halves its input: what it computes does not matter here.
            ai::testing::write_test_model(
                scratch / ids[model],
                fmt::format("def forward(self, image: Tensor) -> Tensor:\n"
                            "    return image * {}.5\n",
                            model),
                ai::testing::image_description("image", 3, "out"));
            for (std::size_t file = 0; file < 2; ++file) {
                const fs::path path =
                    scratch / ids[model] / std::string(ai::k_model_package_files[file]);
                contents_[model][file] = palomir::testing::read_text_file(path);
                digests_[model][file] = ai::file_sha256(path).value();
                files_[model][file] = ai::ModelFile{.path = ai::k_model_package_files[file],
                                                    .url = {},
                                                    .sha256 = digests_[model][file],
                                                    .bytes = contents_[model][file].size()};
            }
            catalogue_[model] = *ai::find_model(ids[model]);
            catalogue_[model].sources = files_[model];
            catalogue_[model].files = files_[model];
            catalogue_[model].self_test = k_self_test;
            catalogue_[model].package_sha256 = package_sha256_;
        }
    }
    PublishedModels(const PublishedModels&) = delete;
    PublishedModels& operator=(const PublishedModels&) = delete;

    std::span<const ai::ModelManifest> catalogue() const { return catalogue_; }
    const ai::ModelManifest& model(std::size_t index) const { return catalogue_[index]; }
    std::uint64_t bytes(std::size_t index) const {
        return contents_[index][0].size() + contents_[index][1].size();
    }

    // The path below the source at which the server serves a file.
    std::string file_path(std::size_t model, std::size_t file) const {
        const ai::ModelManifest& entry = catalogue_[model];
        return fmt::format("/models/{}/{}/{}/{}", entry.id, entry.version, entry.compiled_folder,
                           ai::k_model_package_files[file]);
    }

    void publish(palomir::testing::HttpsServer& server) const {
        for (std::size_t model = 0; model < 2; ++model) {
            for (std::size_t file = 0; file < 2; ++file) {
                server.add_file(file_path(model, file),
                                std::make_shared<std::string>(contents_[model][file]), "\"v1\"");
            }
        }
    }

  private:
    std::array<std::array<std::string, 2>, 2> contents_;
    std::array<std::array<std::string, 2>, 2> digests_;
    // Named only: the tests' stores take a network check of their own.
    static constexpr std::array<ai::SelfTestTensor, 2> k_self_test = {{
        {.file = "input.f32", .shape = {1, 3, 8, 8}},
        {.file = "reference.f32", .shape = {1, 3, 8, 8}},
    }};
    std::array<std::array<ai::ModelFile, 2>, 2> files_;
    std::string package_sha256_ = std::string(64, '9');
    std::array<ai::ModelManifest, 2> catalogue_;
};

// A host with a models folder, a file: model source and a socket folder.
class ModelHostTest : public ::testing::Test {
  protected:
    // Opens (creating) the host's catalog; its id.
    std::string open_catalog() {
        v1::OpenCatalogRequest open;
        open.set_path(package_.string());
        open.set_create(true);
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open);
        EXPECT_TRUE(opened.ok()) << describe_error(opened.error());
        return opened.ok() ? opened.value().catalog().catalog_id() : std::string();
    }

    template <typename Response, typename Request>
    Result<Response> call(std::string_view method, const Request& request) {
        return call_for<Response>(host(), method, request.SerializeAsString());
    }

    Host& host() {
        if (!host_.has_value()) host_.emplace(HostMode::in_process, options_);
        return *host_;
    }

    const palomir::testing::TempDir dir_;
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path models_ = top_ / "models";
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path sockets_ = [this] {
        fs::create_directories(top_ / "sockets");
        fs::permissions(top_ / "sockets", fs::perms::owner_all, fs::perm_options::replace);
        return top_ / "sockets";
    }();
    // No cache of this user is touched by removals.
    ai::testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", top_ / "cache"};
    HostOptions options_ = [this] {
        HostOptions options;
        options.models_directory = models_;
        options.model_source = "file://" + (top_ / "source").string();
        options.socket_directory = sockets_;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.baked_results_directory = top_ / "baked";
        return options;
    }();
    std::optional<Host> host_;
};

}  // namespace palomir::service::testing
