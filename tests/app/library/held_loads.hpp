#pragma once

// The loads every library model makes on the scripted host, answered: each
// held photo query with one page, each count with that page's size, and each
// source listing (folders, equipment, tags) with nothing, round after round
// until a round finds none held (four rounds at most). A new model's first
// listings wait for the thumbnail store, which answers from its own thread:
// waitForFirstListings waits until they have gone out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::testing {

inline void answerLoads(ModelHarness& harness, const palomir::v1::QueryVersionsResponse& page) {
    for (int round = 0; round < 4; ++round) {
        harness.settle();
        bool answered = false;
        for (const std::uint64_t id :
             harness.fake().heldCalls("palomir.v1.CatalogService/QueryVersions")) {
            harness.answer(id, page);
            answered = true;
        }
        for (const std::uint64_t id :
             harness.fake().heldCalls("palomir.v1.CatalogService/CountVersions")) {
            palomir::v1::CountVersionsResponse counted;
            counted.set_count(page.versions_size());
            harness.answer(id, counted);
            answered = true;
        }
        for (const char* method :
             {"palomir.v1.CatalogService/ListFolders", "palomir.v1.CatalogService/ListEquipment",
              "palomir.v1.CatalogService/ListTags"}) {
            for (const std::uint64_t id : harness.fake().heldCalls(method)) {
                EXPECT_TRUE(harness.fake().release(id, false, ""));
                answered = true;
            }
        }
        if (!answered) break;
    }
    harness.settle();
}

// Until the folders listing has been sent at least once (a test then counts
// only the listings that it causes itself).
inline void waitForFirstListings(ModelHarness& harness) {
    EXPECT_TRUE(runUntil(
        [&] {
            harness.settle();
            const auto sent = harness.fake().sent();
            return std::any_of(sent.begin(), sent.end(), [](const auto& call) {
                return call.method == "palomir.v1.CatalogService/ListFolders";
            });
        },
        std::chrono::seconds(30)));
}

}  // namespace palomir::testing
