#include "palomir/foundation/owned_descriptor.hpp"

#include <unistd.h>

namespace palomir {

OwnedDescriptor::~OwnedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace palomir
