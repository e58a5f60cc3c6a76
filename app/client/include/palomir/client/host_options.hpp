#pragma once

// How the backend host is to be set up, and its conversion to the C record
// palomir_host_options for exactly one backend entry (palomir_host_create or
// palomir_delete_catalog). Every option may be left unset: the backend then
// uses its own default.

#include <QByteArray>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "palomir/palomir_backend.h"

namespace palomir::client {

// Folders and files are file URLs.
struct PalomirHostOptions {
    PalomirHostOptions() = default;
    PalomirHostOptions(std::optional<QUrl> kernelLibrary, std::optional<QUrl> home,
                       std::optional<QUrl> socketDirectory, bool readOnly,
                       std::optional<QUrl> modelSource)
        : kernelLibrary(std::move(kernelLibrary)),
          home(std::move(home)),
          socketDirectory(std::move(socketDirectory)),
          readOnly(readOnly),
          modelSource(std::move(modelSource)) {}

    bool operator==(const PalomirHostOptions&) const = default;

    std::optional<QUrl> kernelLibrary;
    // The folder from which the backend derives the folders left unset.
    std::optional<QUrl> home;
    std::optional<QUrl> thumbnailCache;
    std::optional<QUrl> socketDirectory;
    // The host refuses methods that change the catalog.
    bool readOnly = false;
    std::optional<QUrl> bakedResultsDirectory;
    std::optional<QUrl> modelsDirectory;
    // Models are neither installed into nor removed from the model folder.
    bool modelsReadOnly = false;
    // Where models are downloaded from; reaches the backend as its full text.
    std::optional<QUrl> modelSource;
    std::optional<QUrl> temporaryFolders;
    // Bytes from which the backend sizes its caches; 0 leaves it to the backend.
    std::uint64_t memory = 0;
    std::optional<QUrl> libraryFolder;
};

namespace detail {

// The zero-terminated UTF-8 texts of one record, owned until the entry has
// returned and then freed in the order they were made. A deque, so that the
// addresses handed out stay put as texts are added.
class OptionTexts {
  public:
    OptionTexts() = default;
    OptionTexts(const OptionTexts&) = delete;
    OptionTexts& operator=(const OptionTexts&) = delete;
    ~OptionTexts() {
        while (!texts_.empty()) texts_.pop_front();
    }

    // A file URL's path exactly as the URL holds it, without percent-encoding.
    const char* path(const std::optional<QUrl>& url) {
        if (!url) return nullptr;
        return keep(url->path(QUrl::FullyDecoded).toUtf8());
    }
    // The URL's complete absolute text, query included.
    const char* text(const std::optional<QUrl>& url) {
        if (!url) return nullptr;
        return keep(url->toString(QUrl::FullyEncoded).toUtf8());
    }

  private:
    const char* keep(QByteArray bytes) {
        texts_.push_back(std::move(bytes));
        return texts_.back().constData();
    }

    std::deque<QByteArray> texts_;
};

}  // namespace detail

// Builds the record, runs `entry` with a pointer to it and returns what the
// entry returns. The record and its texts live only while the entry runs,
// whatever its outcome. Memory exhausted while copying a text ends the
// program, as everywhere else in the application.
template <typename Entry>
decltype(auto) withCOptions(const PalomirHostOptions& options, Entry&& entry) {
    detail::OptionTexts texts;
    palomir_host_options record{};
    record.kernel_library = texts.path(options.kernelLibrary);
    record.home = texts.path(options.home);
    record.thumbnail_cache = texts.path(options.thumbnailCache);
    record.socket_directory = texts.path(options.socketDirectory);
    record.read_only = options.readOnly;
    record.baked_results_directory = texts.path(options.bakedResultsDirectory);
    record.models_directory = texts.path(options.modelsDirectory);
    record.model_source = texts.text(options.modelSource);
    record.temporary_folders = texts.path(options.temporaryFolders);
    // The application never runs the host headless.
    record.headless = false;
    record.memory = options.memory;
    record.models_read_only = options.modelsReadOnly;
    record.library_folder = texts.path(options.libraryFolder);
    return std::forward<Entry>(entry)(static_cast<const palomir_host_options*>(&record));
}

}  // namespace palomir::client
