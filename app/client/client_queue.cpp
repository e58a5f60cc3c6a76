/*
 * Hands out one shared queue, built on the first call.
 */
#include "palomir/client/client_queue.hpp"

namespace palomir::client {

SerialQueue& clientQueue() {
    static SerialQueue queue("palomir.client");
    return queue;
}

}  // namespace palomir::client
