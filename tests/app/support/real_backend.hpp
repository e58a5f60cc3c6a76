#pragma once

// A real Backend for tests of models over the real library: private data and
// cache folders for the test's lifetime ($HOME and the test main's private
// runtime folder stay), the build tree's kernel library, and RAW files written
// by the backend's own DNG writer into a private photo folder. The GUI thread
// only.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mosaic_dng.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/task.hpp"

namespace palomir::testing {

class RealBackend {
  public:
    // `modelSource`: where models would be downloaded from (none: nowhere).
    explicit RealBackend(QUrl kernelLibrary, std::optional<QUrl> modelSource = std::nullopt);
    RealBackend(const RealBackend&) = delete;
    RealBackend& operator=(const RealBackend&) = delete;
    // Stops the backend, then gives the environment back.
    ~RealBackend();

    // Starts the backend and runs the event loop until it is ready or failed
    // (at most a minute); true when ready. The observer hears every call that
    // succeeded, on the decoding queue.
    bool start(client::PalomirHost::Observer observer = {});

    client::Backend& backend() { return *backend_; }
    const std::shared_ptr<client::PalomirHost>& host() const { return backend_->host(); }
    // The folder writeDng writes into.
    std::filesystem::path photos() const;
    // The private data folder ($XDG_DATA_HOME).
    std::filesystem::path data() const;

    // A DNG called `name` in photos(), mid grey unless `picture` is given: its
    // path, or none when it could not be written.
    std::optional<std::filesystem::path> writeDng(const std::string& name,
                                                  const MosaicDng& layout = MosaicDng(),
                                                  LinearPicture picture = {});

  private:
    void setEnvironment(const char* name, const QString& value);

    QTemporaryDir data_;
    QTemporaryDir cache_;
    QTemporaryDir photos_;
    std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
    std::unique_ptr<client::Backend> backend_;
    client::TaskScope scope_;
};

}  // namespace palomir::testing
