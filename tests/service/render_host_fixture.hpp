/*
 * Turns a host's callbacks into records a test can wait on, and its wire methods into typed calls.
 * A test calls start_host first, because the request helpers and entry_of dereference the host it
 * creates. Requests then go out through call, which serialises the message and returns a Result,
 * so a test can assert on refusals as well as successes. Frames and events come back separately,
 * through the frame handler and the subscription, into one mutex-guarded record. Tests wait on
 * that record with a predicate instead of sleeping.
 */
#pragma once

// A host with a kernel library that has a real catalog open, holding small
// DNG photos, and records what reaches the application: the frames its frame
// handler receives (with the size of the picture surface) and the events of
// its subscription.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host_calls.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "version_fixture.hpp"

namespace palomir::service::testing {

// A frame as the application's frame handler saw it.
struct HandedFrame {
    v1::Frame metadata;
    // Width and height stay 0 when the handler was given no picture surface.
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;
    // Tells only whether a clipping surface came with the frame; the surface itself is not kept.
    bool clipping = false;
};

// What reaches the application, guarded for the test's thread to wait on.
class ApplicationRecord {
  public:
    void add_frame(HandedFrame frame) {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
        changed_.notify_all();
    }
    void add_event(v1::Event event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    // The first frame from `from` on that `wanted` holds for, within a minute.
    std::optional<HandedFrame> wait_for_frame(std::size_t from,
                                              const std::function<bool(const v1::Frame&)>& wanted) {
        // The mutex is held while `wanted` runs, so `wanted` must not call back into this record:
        // the mutex is not recursive and the thread would block on itself.
        std::unique_lock lock(mutex_);
        std::optional<HandedFrame> found;
        // The predicate runs once before any waiting, so a frame recorded earlier is found at
        // once. Each wake rescans from `from`; to see only frames caused by an action, take
        // frames().size() before it and pass that. After a timeout `found` is still empty.
        changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            for (std::size_t index = from; index < frames_.size(); ++index) {
                if (wanted(frames_[index].metadata)) {
                    found = frames_[index];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Unlike wait_for_frame this scans from the first event, so an old event can satisfy it. When
    // the same type may occur twice, `wanted` has to tell the two apart, for instance by an id or
    // a revision.
    std::optional<v1::Event> wait_for_event(const std::function<bool(const v1::Event&)>& wanted) {
        std::unique_lock lock(mutex_);
        std::optional<v1::Event> found;
        changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            for (const v1::Event& event : events_) {
                if (wanted(event)) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Returns a copy taken under the lock, so the caller can walk it while more frames arrive.
    std::vector<HandedFrame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<v1::Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HandedFrame> frames_;
    std::vector<v1::Event> events_;
};

class RenderHostTest : public VersionTest {
  protected:
    // Adds the photos to the fixture's catalog, then hands the catalog to a
    // new host, which serves it on its socket; the application subscribes to
    // frames, failures and commits.
    void start_host(const std::vector<std::string>& photos) {
        // versions_ follows the order of `photos`: versions_[0] belongs to the first name. This
        // has to come before the resets below, which give up the fixture's own catalog.
        for (const std::string& name : photos) versions_.push_back(add_photo(name).version.text());
        // The fixture lets go of its catalog and engine before the host opens the same catalog by
        // path further down.
        catalog_.reset();
        engine_.reset();
        const std::filesystem::path sockets = top_ / "sockets";
        std::filesystem::create_directories(sockets);
        // `replace` sets the mode to exactly owner read, write and search, dropping any group or
        // other bits that creating the directory left; adding permissions would keep them.
        std::filesystem::permissions(sockets, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.socket_directory = sockets;
        // 4 GiB, 4 × 2^30 = 4294967296 bytes. The shift is done in 64 bits because the result does
        // not fit in 32.
        options.memory = std::uint64_t{4} << 30;
        host_.emplace(HostMode::in_process, options);
        // The handler and the subscription are both in place before OpenCatalog, so nothing the
        // open catalog produces can precede them. Both callbacks capture `this` and write to
        // record_.
        host_->set_frame_handler(
            [this](const std::string& bytes, Surface* picture, Surface* clipping) {
                HandedFrame frame;
                EXPECT_TRUE(frame.metadata.ParseFromString(bytes));
                // Expectations rather than assertions: a failed one marks the test but the frame
                // is still recorded, so a waiting test does not also run into the timeout.
                EXPECT_NE(picture, nullptr);
                if (picture != nullptr) {
                    frame.picture_width = picture->width();
                    frame.picture_height = picture->height();
                }
                frame.clipping = clipping != nullptr;
                record_.add_frame(std::move(frame));
            });
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_FRAME_READY);
        subscribe.add_types(v1::EVENT_TYPE_RENDER_FAILED);
        subscribe.add_types(v1::EVENT_TYPE_DOCUMENT_COMMITTED);
        // Each response on the stream carries one event, which goes into the record. The last
        // callback is empty, so an ending or failing stream is not reported, and a test would
        // notice only by missing events.
        host_->call_stream(
            "palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
            [this](CallId, const std::string& bytes) {
                v1::SubscribeResponse response;
                EXPECT_TRUE(response.ParseFromString(bytes));
                record_.add_event(response.event());
            },
            [](CallId, const Result<std::string>&) {});
        v1::OpenCatalogRequest open;
        open.set_path((top_ / "Catalog.palomir").string());
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open);
        // A fatal failure here returns from start_host only, not from the calling test, and leaves
        // catalog_id_ empty.
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_id_ = opened.value().catalog().catalog_id();
    }

    template <typename Response>
    Result<Response> call(std::string_view method, const google::protobuf::Message& request) {
        return call_for<Response>(*host_, method, request.SerializeAsString());
    }
    template <typename Response>
    Result<Response> render(std::string_view method, const google::protobuf::Message& request) {
        return call<Response>(std::string("palomir.v1.RenderService/") + std::string(method),
                              request);
    }

    Result<v1::OpenSessionResponse> open_session(const std::string& version,
                                                 v1::SessionView view = v1::SESSION_VIEW_EDITED) {
        v1::OpenSessionRequest request;
        request.set_version_id(version);
        request.set_view(view);
        return render<v1::OpenSessionResponse>("OpenSession", request);
    }
    // Sends a size alone; scale, position, colour target and mask stay unset in the message.
    Result<v1::SetViewportResponse> set_viewport(const std::string& session, std::uint32_t width,
                                                 std::uint32_t height) {
        v1::SetViewportRequest request;
        request.set_session_id(session);
        request.mutable_viewport()->mutable_size()->set_width(width);
        request.mutable_viewport()->mutable_size()->set_height(height);
        return render<v1::SetViewportResponse>("SetViewport", request);
    }
    // Operations are sent in the order given; an empty vector sends a request with none.
    Result<v1::SetDraftResponse> set_draft(const std::string& session,
                                           const std::vector<v1::Operation>& operations) {
        v1::SetDraftRequest request;
        request.set_session_id(session);
        for (const v1::Operation& operation : operations) *request.add_operations() = operation;
        return render<v1::SetDraftResponse>("SetDraft", request);
    }
    Result<v1::CommitDraftResponse> commit_draft(const std::string& session, v1::Actor actor,
                                                 std::uint32_t expected) {
        v1::CommitDraftRequest request;
        request.set_session_id(session);
        request.set_actor(actor);
        request.set_expected_revision(expected);
        return render<v1::CommitDraftResponse>("CommitDraft", request);
    }
    Result<v1::ClearDraftResponse> clear_draft(const std::string& session) {
        v1::ClearDraftRequest request;
        request.set_session_id(session);
        return render<v1::ClearDraftResponse>("ClearDraft", request);
    }
    Result<v1::GetPendingResponse> get_pending(const std::string& session) {
        v1::GetPendingRequest request;
        request.set_session_id(session);
        return render<v1::GetPendingResponse>("GetPending", request);
    }
    Result<v1::CloseSessionResponse> close_session(const std::string& session) {
        v1::CloseSessionRequest request;
        request.set_session_id(session);
        return render<v1::CloseSessionResponse>("CloseSession", request);
    }

    // The registry's entry of the session, read on the host queue.
    std::optional<detail::SessionRegistry::Entry> entry_of(const std::string& session) {
        // The lambda states its return type because its two returns, std::nullopt and an entry,
        // would not deduce to one type.
        return on_host_queue(*host_, [&]() -> std::optional<detail::SessionRegistry::Entry> {
            Result<detail::SessionRegistry::Entry> found = host_->state().sessions.find(session);
            // Any error from the lookup becomes an empty optional, so the reason is lost to the
            // caller.
            if (!found.ok()) return std::nullopt;
            return found.value();
        });
    }

    // Built from catalog_id_, so it means something only after start_host has succeeded.
    std::filesystem::path socket_path() const {
        return detail::socket_path_for(top_ / "sockets", catalog_id_);
    }

    // For example, set_number("exposure", "exposure_ev", 1.0) gives an operation that sets that
    // parameter of that adjustment to 1.0.
    static v1::Operation set_number(const std::string& adjustment, const std::string& parameter,
                                    double value) {
        v1::Operation operation;
        operation.mutable_set_parameter()->set_adjustment(adjustment);
        operation.mutable_set_parameter()->set_parameter(parameter);
        operation.mutable_set_parameter()->mutable_value()->set_number(value);
        return operation;
    }

    static std::string detail_text(const Error& error, const std::string& key) {
        const auto found = error.details().find(key);
        if (found == error.details().end()) return "<missing>";
        if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
        // Integer details come back as decimal text, 3 as "3". std::get throws if the detail holds
        // neither a string nor a 64-bit integer.
        return std::to_string(std::get<std::int64_t>(found->second));
    }

    ApplicationRecord record_;
    std::vector<std::string> versions_;
    std::string catalog_id_;
    // Last: stopped before the record it reports into goes.
    std::optional<Host> host_;
};

}  // namespace palomir::service::testing
