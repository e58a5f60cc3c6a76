#pragma once

// "palomir.client": the one serial queue on which responses, stream messages
// and errors are decoded, so the host's completion order is kept. Its tasks
// hand only plain data to the GUI thread, by queued invocation.

#include "palomir/foundation/serial_queue.hpp"

namespace palomir::client {

// Made on first use; drains and ends at the program's exit.
SerialQueue& clientQueue();

}  // namespace palomir::client
