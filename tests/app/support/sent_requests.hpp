#pragma once

// The requests a test's scripted host was sent for one method, decoded: the
// one reading of the host's record that part tests and harnesses share.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_backend.hpp"

namespace palomir::testing {

// Every request of `method` sent to `fake` so far, in the order sent; a
// request that does not decode fails the test.
template <typename Request>
std::vector<Request> sentRequests(FakeBackend& fake, const std::string& method) {
    std::vector<Request> out;
    for (const FakeBackend::Sent& sent : fake.sent()) {
        if (sent.method != method) continue;
        Request request;
        EXPECT_TRUE(request.ParseFromString(sent.request)) << method;
        out.push_back(std::move(request));
    }
    return out;
}

}  // namespace palomir::testing
