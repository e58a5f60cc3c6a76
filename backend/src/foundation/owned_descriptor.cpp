/*
 * Closes the file descriptor it owns on destruction and before move assignment takes over another;
 * a negative value owns nothing.
 */
#include "palomir/foundation/owned_descriptor.hpp"

#include <unistd.h>

namespace palomir {

OwnedDescriptor::~OwnedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

}  // namespace palomir
