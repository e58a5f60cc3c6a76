// Reading a sidecar file without following links: every element of its path
// below the folder it is read from is opened as itself, so a sidecar, or a
// folder on the way to it, that is a link cannot make the catalog read (and
// hash, parse or report) a file elsewhere. The read is bounded.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/catalog/sidecars.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

Error unreadable(const fs::path& path, std::string reason) {
    return Error(ErrorCode::file_read_failed, "cannot read file")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

std::string system_text(int error_number) {
    const char* text = std::strerror(error_number);
    return text != nullptr ? std::string(text) : fmt::format("errno {}", error_number);
}

}  // namespace

Result<std::optional<std::string>> read_sidecar_file(const fs::path& top, const fs::path& path) {
    const fs::path relative = path.lexically_normal().lexically_relative(top.lexically_normal());
    std::vector<fs::path> elements(relative.begin(), relative.end());
    if (!path.is_absolute() || elements.empty() || relative == "." ||
        std::ranges::any_of(elements, [](const fs::path& e) { return e == ".." || e.empty(); })) {
        return unreadable(path, "the sidecar does not lie below the folder it is read from");
    }
    // The folder itself is the user's: a link to it is followed.
    Descriptor folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error_number = errno;
        if (error_number == ENOENT) return std::optional<std::string>();
        return unreadable(path, system_text(error_number));
    }
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        Descriptor next(::openat(folder.get(), elements[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int error_number = errno;
            if (error_number == ENOENT) return std::optional<std::string>();
            if (error_number == ELOOP || error_number == ENOTDIR) {
                return unreadable(path, "a folder on the way to the sidecar is a link");
            }
            return unreadable(path, system_text(error_number));
        }
        folder = std::move(next);
    }
    // Not blocking, so that a pipe put in the sidecar's place cannot hold the read.
    Descriptor file(::openat(folder.get(), elements.back().c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        const int error_number = errno;
        if (error_number == ENOENT) return std::optional<std::string>();
        if (error_number == ELOOP) return unreadable(path, std::string(k_sidecar_is_a_link));
        return unreadable(path, system_text(error_number));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return unreadable(path, system_text(errno));
    if (!S_ISREG(status.st_mode)) return unreadable(path, "not a regular file");
    const auto too_large = [&](std::uint64_t size) {
        return unreadable(
            path, fmt::format("it holds {} bytes, more than {}", size, k_max_sidecar_bytes));
    };
    if (static_cast<std::uint64_t>(status.st_size) > k_max_sidecar_bytes) {
        return too_large(static_cast<std::uint64_t>(status.st_size));
    }
    // Read to its end, in case it grew since its status was taken; one byte
    // past the bound shows that it did.
    std::string text;
    text.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == text.size()) {
            if (text.size() > k_max_sidecar_bytes) return too_large(text.size());
            text.resize(std::min<std::size_t>(text.size() * 2, k_max_sidecar_bytes + 1));
        }
        const ssize_t count = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return unreadable(path, system_text(errno));
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    text.resize(filled);
    return std::optional<std::string>(std::move(text));
}

bool is_sidecar_link_error(const Error& error) {
    if (error.code() != ErrorCode::file_read_failed) return false;
    const auto found = error.details().find("reason");
    if (found == error.details().end()) return false;
    const auto* reason = std::get_if<std::string>(&found->second);
    return reason != nullptr && *reason == k_sidecar_is_a_link;
}

}  // namespace palomir::catalog::detail
