/*
 * Loads kernels from a shared library and exposes the names in its table.
 * Device::load_kernel_library checks that the file exists, then open_library opens it, finds the
 * table function and accepts the table if its version matches. The resulting LoadedLibrary is
 * shared with pipelines, so the code stays mapped until the last holder lets go.
 */
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "metal_objects.hpp"

namespace palomir::gpu {

namespace detail {

// The handle is null when dlopen failed, and there is nothing to close then. Closing invalidates
// `table` and every description found in it.
LoadedLibrary::~LoadedLibrary() {
    if (handle != nullptr) ::dlclose(handle);
}

// Scans the table in order, so the first of two equal names wins; null when none matches. The
// result points into the library's own table and must not outlive this object.
const kernels::KernelDescription* LoadedLibrary::find(std::string_view name) const {
    for (std::uint32_t i = 0; i < table->kernel_count; ++i) {
        if (name == table->kernels[i].name) return &table->kernels[i];
    }
    return nullptr;
}

namespace {

// dlerror reports the latest failure once and then clears it, so it is read a single time and kept
// as a string.
std::string dl_error_text() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "no error description";
}

// Opens the library and finds its table; the error description on failure.
Result<std::shared_ptr<LoadedLibrary>> open_library(const std::filesystem::path& path) {
    const auto failed = [](std::string reason) {
        return Error(ErrorCode::internal, std::move(reason));
    };
    // Owned from the start, so each early return below closes the handle through the destructor.
    // The error text is built before that dlclose can replace it.
    auto library = std::make_shared<LoadedLibrary>();
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a dispatch;
    // RTLD_LOCAL keeps this library's symbols from resolving those of libraries loaded later.
    library->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle == nullptr) return failed(dl_error_text());
    void* symbol = ::dlsym(library->handle, kernels::k_table_symbol);
    if (symbol == nullptr) return failed(dl_error_text());
    const auto table_function = reinterpret_cast<kernels::TableFunction>(symbol);
    library->table = table_function();
    if (library->table == nullptr) return failed("the library returned no kernel table");
    // Checked before the kernel entries are read, as another version may lay them out differently.
    if (library->table->version != kernels::k_table_version) {
        return failed(fmt::format("the library's kernel table has version {}, not {}",
                                  library->table->version, kernels::k_table_version));
    }
    return library;
}

}  // namespace
}  // namespace detail

KernelLibrary::KernelLibrary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->library, "a KernelLibrary needs a loaded library");
}

KernelLibrary::KernelLibrary(KernelLibrary&& other) noexcept = default;
KernelLibrary& KernelLibrary::operator=(KernelLibrary&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}
KernelLibrary::~KernelLibrary() = default;

const std::filesystem::path& KernelLibrary::path() const {
    return detail::checked_impl(*this).path;
}

// Returns copies in sorted order, independent of the table's order and usable after the library is
// closed.
std::vector<std::string> KernelLibrary::function_names() const {
    const kernels::KernelTable& table = *detail::checked_impl(*this).library->table;
    std::vector<std::string> names;
    names.reserve(table.kernel_count);
    for (std::uint32_t i = 0; i < table.kernel_count; ++i)
        names.emplace_back(table.kernels[i].name);
    std::ranges::sort(names);
    return names;
}

Result<KernelLibrary> Device::load_kernel_library(const std::filesystem::path& path) {
    const Impl& self = detail::checked_impl(*this);
    std::error_code status;
    const bool exists = std::filesystem::exists(path, status);
    // A file that is merely absent leaves `status` clear. False with `status` set means the check
    // itself failed, for instance on a directory that may not be searched.
    if (!exists && status) {
        return Error(ErrorCode::internal, fmt::format("cannot check kernel library '{}': {}",
                                                      path.string(), status.message()))
            .with_detail("path", path.string())
            .with_detail("reason", status.message());
    }
    if (!exists) {
        return Error(ErrorCode::file_missing,
                     fmt::format("kernel library '{}' does not exist", path.string()))
            .with_detail("path", path.string());
    }
    // A placeholder error; both branches below replace it.
    Result<std::shared_ptr<detail::LoadedLibrary>> library =
        Error(ErrorCode::internal, "not loaded");
    if (std::optional<std::string> reason = self.device->fault(FaultPoint::library_load)) {
        library = Error(ErrorCode::internal, *reason);
    } else {
        library = detail::open_library(path);
    }
    if (!library) {
        const std::string reason = library.error().message();
        return Error(ErrorCode::internal,
                     fmt::format("cannot load kernel library '{}': {}", path.string(), reason))
            .with_detail("path", path.string())
            .with_detail("reason", reason);
    }
    auto impl = std::make_unique<KernelLibrary::Impl>();
    impl->library = std::move(library).value();
    impl->path = path;
    return KernelLibrary(std::move(impl));
}

}  // namespace palomir::gpu
