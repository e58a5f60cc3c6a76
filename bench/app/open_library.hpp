// The 100 000-photo library of the catalog benchmarks (made once in the build
// folder; its photos carry positions and clocks), opened by the real backend
// in a host of private folders, with the library model over it.

#pragma once

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

#include "palomir/client/event_hub.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

// The library's package below the benchmarks' work folder, made when missing.
const std::string& benchLibraryPackage();

// Keeps a call's result.
template <typename T>
client::Task<> settle(client::Call<T> call, std::optional<client::Result<T>>* into) {
    client::Result<T> result = co_await std::move(call);
    into->emplace(std::move(result));
}

// A host in private folders with the library open, and the library model
// over it with its first page, count and sources in. Needs the process's
// application; makes a Core one when there is none.
class OpenLibrary {
  public:
    OpenLibrary();
    ~OpenLibrary();

    bool open() const { return open_; }
    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    LibraryModel& model() { return *model_; }

    // Opens the lens afresh (nothing read yet) and waits for its reading.
    void openLens(LibraryLens::Kind kind);

  private:
    QTemporaryDir home_;
    QTemporaryDir sockets_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> events_;
    client::SystemClock clock_;
    client::MemoryPreferenceStore preferences_;
    std::unique_ptr<LibraryModel> model_;
    bool open_ = false;
    client::TaskScope scope_;
};

}  // namespace palomir::library
