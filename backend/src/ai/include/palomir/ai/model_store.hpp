#pragma once

// The folder of downloaded models. A ModelStore installs a catalogue model by
// fetching each of its published files into a private staging folder,
// checking every file's size and SHA-256 against the catalogue, running the
// network's self-test on the downloaded weights, and only then moving the
// package into place and writing its installation record. It tells
// whether a model is installed soundly, gives the path of an installed
// package, removes models, and at start-up removes what earlier processes and
// earlier versions left behind.
//
// Layout of the folder:
//   <id>/install.txt                 the installation record (install_record)
//   <id>/<compiled_folder>/<file>    the package's files
//   .staging-<id>-<pid>-<counter>    an installation in progress
//
// A read-only store is opened on a folder of models the program carries: it is
// read, never installed into or removed from.
//
// Threads: one mutex serialises install, remove and remove_stale (an
// installation holds it for its whole download). installation_problem,
// needs_installation and compiled_model take no lock and may run on any
// thread at any time; during a switch-over they may see the model as not
// installed. The progress handler runs on the installing thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "palomir/ai/model_download.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

struct InstallProgress {
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;

    friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};

// May be empty.
using InstallProgressHandler = std::function<void(const InstallProgress&)>;

// Runs the model's network on the downloaded weights in `package` (the staged
// folder of its files) against the entry's self-test tensors in
// `self_test_folder`; fails when it cannot run or misses the tolerances. The
// model runtime gives it (`network_self_test`): the store links no LibTorch.
using NetworkCheck =
    std::function<Status(const ModelManifest& model, const std::filesystem::path& package,
                         const CancellationToken& token)>;

// What keeps a catalogue model from being installed, before anything is
// fetched: the checks `install` makes first.
enum class InstallBlocker : std::uint8_t {
    none,
    // A file without a published size or digest.
    unpublished,
    // No self-test reference for the network on the model's weights.
    no_self_test,
};

InstallBlocker install_blocker(const ModelManifest& model);

class ModelStore {
  public:
    ModelStore(std::filesystem::path folder, bool read_only, DownloadOptions download = {});
    ModelStore(const ModelStore&) = delete;
    ModelStore& operator=(const ModelStore&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    bool read_only() const { return read_only_; }

    // Downloads the model's published files and installs them: from each
    // file's own address when `source` is empty, else from that mirror (a
    // "file:///" or "https://" address without a trailing "/"; each file is
    // fetched from "<source>/<id>/<version>/<compiled_folder>/<path>"). A model
    // the catalogue cannot check (no size or digest for a file, no self-test
    // reference) is refused before anything is fetched (MODEL_DOWNLOAD_FAILED
    // with the detail "needs"); one whose network fails its self-test is not
    // installed (MODEL_CHECKSUM_MISMATCH with the detail "self_test"). On
    // failure the installed model, if any, is untouched and no staging folder
    // remains. `model` is of the `coreml` backend (a contract check).
    Status install(const ModelManifest& model, std::string_view source,
                   const CancellationToken& token, const InstallProgressHandler& progress);

    // The check install runs after the digests; without one, a model is not
    // installed (its network could not be checked). Set before installing.
    void set_network_check(NetworkCheck check) { network_check_ = std::move(check); }

    // Removes the model's folder; the bytes freed (0 when it was not there).
    Result<std::uint64_t> remove(const ModelManifest& model);
    // As remove, but nothing (and nothing removed) when an installation, a
    // removal or the sweep holds the store, instead of waiting for it: a
    // thread that serves others must not wait out a download.
    std::optional<Result<std::uint64_t>> try_remove(const ModelManifest& model);

    // The installed package folder, or MODEL_NOT_INSTALLED with the reason.
    Result<std::filesystem::path> compiled_model(const ModelManifest& model) const;

    // Empty when the model is installed soundly (record and file sizes; the
    // digests were checked when it was installed); else why not.
    std::string installation_problem(const ModelManifest& model) const;

    // False for a model the program carries; else whether installation_problem
    // finds a problem.
    bool needs_installation(const ModelManifest& model) const;

    // Removes staging folders of ended processes, and every entry that is
    // neither a `coreml` model of `catalogue` nor the installed model of
    // another version of the program (unless its id is retired). Does nothing
    // in a read-only store. Returns the bytes freed.
    std::uint64_t remove_stale(std::span<const ModelManifest> catalogue,
                               std::span<const std::string_view> retired);

  private:
    // The bytes of abandoned staging folders removed; tidies the rest. Under mutex_.
    std::uint64_t remove_abandoned_staging();
    // The removal itself. Under mutex_.
    Result<std::uint64_t> remove_locked(const ModelManifest& model);

    const std::filesystem::path folder_;
    const bool read_only_;
    const DownloadOptions download_;
    NetworkCheck network_check_;
    std::mutex mutex_;
};

}  // namespace palomir::ai
