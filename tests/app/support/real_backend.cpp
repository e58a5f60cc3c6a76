/*
 * Runs a real client::Backend on temporary folders by pointing the environment at them while the
 * object lives. The constructor redirects the environment before it builds the backend, and
 * start() hands the backend's task to the scope and turns the event loop until the state settles.
 * The destructor stops the backend, ends the scope's tasks, destroys the backend and only then
 * restores the environment.
 */
#include "real_backend.hpp"

#include <chrono>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"

namespace palomir::testing {

RealBackend::RealBackend(QUrl kernelLibrary, std::optional<QUrl> modelSource) {
    setEnvironment("XDG_DATA_HOME", data_.path());
    setEnvironment("XDG_CACHE_HOME", cache_.path());
    backend_ = std::make_unique<client::Backend>(client::linkedBackend(), std::move(kernelLibrary),
                                                 std::move(modelSource));
}

RealBackend::~RealBackend() {
    backend_->stop();
    // The hub's reading task ends with the scope, before the backend goes.
    scope_.cancelAll();
    // Lets what stopping and cancelling have queued run while the backend still exists.
    runPending();
    backend_.reset();
    // Newest first, so that a name set twice would end with the value it had before the first
    // change.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            qputenv(it->first.c_str(), *it->second);
        } else {
            qunsetenv(it->first.c_str());
        }
    }
}

bool RealBackend::start(client::PalomirHost::Observer observer) {
    scope_.start(backend_->start(std::move(observer)));
    // Any state but starting ends the wait, so a failure returns early and the kind is checked
    // again below.
    const bool settled =
        runUntil([&] { return backend_->state().kind != client::Backend::State::Kind::starting; },
                 std::chrono::minutes(1));
    return settled && backend_->state().kind == client::Backend::State::Kind::ready;
}

std::filesystem::path RealBackend::photos() const { return photos_.path().toStdString(); }

std::filesystem::path RealBackend::data() const { return data_.path().toStdString(); }

std::optional<std::filesystem::path> RealBackend::writeDng(const std::string& name,
                                                           const MosaicDng& layout,
                                                           LinearPicture picture) {
    if (!picture) {
        picture = [](std::uint32_t, std::uint32_t) {
            return std::array<float, 3>{0.18f, 0.18f, 0.18f};
        };
    }
    const std::filesystem::path path = photos() / name;
    if (!write_mosaic_dng(path, layout, picture).ok()) return std::nullopt;
    return path;
}

void RealBackend::setEnvironment(const char* name, const QString& value) {
    std::optional<QByteArray> previous;
    // An unset variable is kept apart from an empty one, so that the destructor unsets it again.
    if (qEnvironmentVariableIsSet(name)) previous = qgetenv(name);
    saved_.emplace_back(name, std::move(previous));
    qputenv(name, value.toLocal8Bit());
}

}  // namespace palomir::testing
