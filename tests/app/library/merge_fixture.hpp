/*
 * Builds protobuf messages for jobs, items and errors, and ties them to a model whose calls wait
 * in a harness until a test answers them. make() creates the model and at once answers its first
 * loads through serve(). After that a test finds a held call with next(), answers or fails it by
 * its id, and reads back with sent() what was asked. A coroutine goes through run(), which leaves
 * its result in a shared optional. Time passes when a test advances the fixture's clock.
 */
#pragma once

// The fixture of the merge flow's tests: a library model over the scripted
// host with five loaded photos v1 … v5, a virtual clock, and helpers for the
// merge service's requests, answers and job updates.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "held_loads.hpp"
#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::library::testing {

// Package, service and method in one string, the key by which sent() and next() ask the harness
// for calls.
inline constexpr const char* kFind = "palomir.v1.MergeService/FindMerges";
inline constexpr const char* kPreview = "palomir.v1.MergeService/PreviewMerge";
inline constexpr const char* kStart = "palomir.v1.MergeService/StartMerge";
inline constexpr const char* kGetMerge = "palomir.v1.MergeService/GetMerge";

inline std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list) out.push_back(text.toStdString());
    return out;
}

// Takes a repeated string field or another range whose elements convert to std::string. A QString
// does not convert, so a QStringList goes to the overload above, which wins as the non-template
// match.
template <typename Field>
std::vector<std::string> texts(const Field& field) {
    return std::vector<std::string>(field.begin(), field.end());
}

inline palomir::v1::AssetSelector versions(const std::vector<std::string>& ids) {
    palomir::v1::AssetSelector made;
    // Sets this branch of the selector even when the list is empty, so versions({}) still differs
    // from a selector with nothing set.
    made.mutable_versions();
    for (const std::string& id : ids) made.mutable_versions()->add_version_ids(id);
    return made;
}

inline QStringList ids(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& id : list) out.append(QString::fromStdString(id));
    return out;
}

// A small JPEG, as the backend answers previews.
inline std::string jpeg(int width = 24, int height = 16) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    return bytes.toStdString();
}

inline palomir::v1::Error error(palomir::v1::ErrorCode code, const std::string& message,
                                std::optional<std::string> problem = std::nullopt) {
    palomir::v1::Error made;
    made.set_code(code);
    made.set_message(message);
    // The detail is a string value; an integer under the same key names no problem.
    if (problem) (*made.mutable_details())["problem"].set_string_value(*problem);
    return made;
}

inline palomir::v1::ItemResult item(palomir::v1::ItemOutcome outcome,
                                    const std::string& output = {}, const std::string& reason = {},
                                    std::optional<palomir::v1::Error> failure = std::nullopt) {
    palomir::v1::ItemResult made;
    made.set_outcome(outcome);
    made.set_output(output);
    made.set_reason(reason);
    // Merely calling mutable_error() would mark the error as present, so it is touched only when
    // there is one.
    if (failure) *made.mutable_error() = *failure;
    return made;
}

inline palomir::v1::JobUpdated update(const std::string& job, int state,
                                      const std::vector<palomir::v1::ItemResult>& items = {},
                                      std::optional<palomir::v1::Error> failure = std::nullopt) {
    palomir::v1::JobUpdated made;
    made.mutable_job()->set_job_id(job);
    made.mutable_job()->set_type("merge");
    // The state comes in as an int so that a test can also send a number outside the enumeration,
    // such as 42.
    made.mutable_job()->set_state(static_cast<palomir::v1::JobState>(state));
    if (failure) *made.mutable_job()->mutable_failure() = *failure;
    for (const palomir::v1::ItemResult& each : items) *made.add_new_items() = each;
    return made;
}

// gtest builds a new instance for each test, so held calls and clock time do not carry over.
// Within one test several models may be made in turn; they then share the harness and the clock.
class MergeFixture : public ::testing::Test {
  protected:
    std::unique_ptr<LibraryModel> make(int photos = 5) {
        // Set before serve(), which reads the count.
        photos_ = photos;
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        serve();
        return model;
    }

    // Answers every held query and count with the photos, and every other
    // held call of the catalog with nothing.
    void serve() {
        palomir::v1::QueryVersionsResponse page;
        // Ids count from 1: with photos_ at 4 the page holds v1 to v4, and v5 stays unlisted until
        // photos_ is raised and serve() is called again.
        for (int i = 1; i <= photos_; ++i)
            page.add_versions()->set_version_id("v" + std::to_string(i));
        palomir::testing::answerLoads(harness_, page);
    }

    // The requests of `method` sent so far.
    template <typename Request>
    std::vector<Request> sent(const char* method) {
        // Lets pending work run first, so that a request about to be sent is counted too.
        harness_.settle();
        return harness_.requests<Request>(method);
    }

    // The one held call of `method` beyond those answered already.
    std::uint64_t next(const char* method) {
        const std::vector<std::uint64_t> held = harness_.held(method);
        EXPECT_FALSE(held.empty()) << method;
        // The expectation above does not stop the test, and front() of an empty vector is
        // undefined, hence the 0.
        return held.empty() ? 0 : held.front();
    }

    // Sends a whole error message, details included, where the harness's own fail() is given a
    // code and a text.
    void fail(std::uint64_t id, const palomir::v1::Error& failure) {
        EXPECT_TRUE(harness_.fake().release(id, true, failure.SerializeAsString()));
        harness_.settle();
    }

    void answerPreview(std::uint64_t id, const std::vector<std::string>& leftOut = {},
                       double moved = 0) {
        palomir::v1::PreviewMergeResponse response;
        response.set_image(jpeg());
        for (const std::string& frame : leftOut) {
            palomir::v1::LeftOutFrame& out = *response.add_left_out();
            out.set_version_id(frame);
            out.set_reason("it moved");
        }
        response.set_moved(moved);
        harness_.answer(id, response);
    }

    void answerStart(std::uint64_t id, const std::string& job) {
        palomir::v1::StartMergeResponse response;
        response.set_job_id(job);
        harness_.answer(id, response);
    }

    // Runs `task` in the test's scope; the result once it ends.
    template <typename T>
    std::shared_ptr<std::optional<T>> run(client::Task<T> task) {
        // Shared with the coroutine, which may still be waiting for a held call when run()
        // returns. An empty optional means the task has not ended yet.
        auto into = std::make_shared<std::optional<T>>();
        scope_.start(keep(std::move(task), into));
        harness_.settle();
        return into;
    }

    // Static, with both parameters taken by value: they live in the coroutine's frame and outlast
    // the call that started it.
    template <typename T>
    static client::Task<> keep(client::Task<T> task, std::shared_ptr<std::optional<T>> into) {
        T value = co_await std::move(task);
        into->emplace(std::move(value));
    }

    int photos_ = 5;
    palomir::testing::ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    // Declared last and so destroyed first: its tasks go before the harness, clock and preferences
    // they may use.
    client::TaskScope scope_;
};

}  // namespace palomir::library::testing
