#pragma once

// A model of the store's tests: a manifest with real digests over contents the
// test chooses, and its publication in a model source folder.

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/sha256.hpp"
#include "temp_dir.hpp"

namespace palomir::ai::testing {

// The float32 values of a self-test tensor file, as they lie.
inline std::vector<float> read_floats(const std::filesystem::path& path) {
    std::vector<float> values(std::filesystem::file_size(path) / sizeof(float));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::filesystem::path& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The self-test tensors a test model names; the store's tests give the store a
// network check of their own, which does not read them.
inline constexpr std::array<SelfTestTensor, 2> k_self_test = {{
    {.file = "input.f32", .shape = {1, 3, 8, 8}},
    {.file = "reference.f32", .shape = {1, 3, 8, 8}},
}};

// Owns the texts the manifest's views point at; neither copied nor moved.
class TestModel {
  public:
    TestModel(std::string id, std::uint32_t version, std::string weights, std::string description)
        : id_(std::move(id)), contents_{std::move(weights), std::move(description)} {
        const palomir::testing::TempDir scratch;
        for (std::size_t i = 0; i < contents_.size(); ++i) {
            const auto path = scratch / "file";
            palomir::testing::write_text_file(path, contents_[i]);
            digests_[i] = file_sha256(path).value();
            files_[i] = ModelFile{.path = k_model_package_files[i],
                                  .url = {},
                                  .sha256 = digests_[i],
                                  .bytes = contents_[i].size()};
        }
        manifest_ = ModelManifest{.id = id_,
                                  .name = "Test",
                                  .version = version,
                                  .task = ModelTask::denoise_rgb,
                                  .backend = ModelBackend::coreml,
                                  .compiled_folder = k_compiled_folder,
                                  .sources = files_,
                                  .files = files_,
                                  .package_sha256 = package_sha256_,
                                  .self_test = k_self_test};
    }
    TestModel(const TestModel&) = delete;
    TestModel& operator=(const TestModel&) = delete;

    const ModelManifest& manifest() const { return manifest_; }
    ModelManifest& manifest() { return manifest_; }
    const std::string& content(std::size_t file) const { return contents_[file]; }
    std::uint64_t total_bytes() const { return contents_[0].size() + contents_[1].size(); }

    // Writes the files where a model source serves them:
    // <root>/<id>/<version>/<compiled_folder>/<path>.
    void publish(const std::filesystem::path& root) const {
        for (std::size_t i = 0; i < contents_.size(); ++i) {
            palomir::testing::write_text_file(source_path(root, i), contents_[i]);
        }
    }

    std::filesystem::path source_path(const std::filesystem::path& root, std::size_t file) const {
        return root / id_ / std::to_string(manifest_.version) / k_compiled_folder /
               std::string(k_model_package_files[file]);
    }

    static constexpr std::string_view k_compiled_folder = "Test.ptmodel";

  private:
    std::string id_;
    std::array<std::string, 2> contents_;
    std::array<std::string, 2> digests_;
    std::string package_sha256_ = std::string(64, '5');
    std::array<ModelFile, 2> files_;
    ModelManifest manifest_;
};

}  // namespace palomir::ai::testing
