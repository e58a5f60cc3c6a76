#pragma once

// The render sessions of the develop screen: a session shows one photo
// version to the client that opened it, renders a frame whenever its viewport,
// its draft or its document changes, and hands each frame (or failure) to the
// host, which delivers it to that client only. Drafts are operations laid over
// the shown document while a control moves; committing one stores it as the
// version's next revision.
//
// A session belongs to its client: every operation that names a session looks
// it up for the calling client, and another client's session answers exactly
// like a missing one.
//
// Threads: every operation runs on the host queue (the registry has no lock).
// The frame handler given to the engine runs on the engine's threads and only
// calls the publishers, which post to the host queue.

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/identifier.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/engine/render_session.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/engine_holder.hpp"
#include "palomir/service/prepared_renders.hpp"
#include "palomir/service/session_registry.hpp"
#include "palomir/service/stream_sink.hpp"
#include "palomir/service/version_commits.hpp"

namespace palomir::v1 {
class ClearDraftRequest;
class ClearDraftResponse;
class CloseSessionRequest;
class CloseSessionResponse;
class CommitDraftRequest;
class CommitDraftResponse;
class EstimateLevelRequest;
class FitPerspectiveRequest;
class FitPerspectiveResponse;
class Frame;
class GetImageStatisticsRequest;
class GetPendingRequest;
class GetPendingResponse;
class MapPointsRequest;
class MapPointsResponse;
class MaskDisplay;
class NormalizedPoint;
class OpenSessionRequest;
class OpenSessionResponse;
class Operation;
class PendingStage;
class PickWhiteBalanceRequest;
class RenderRequest;
class RenderedPicture;
class SampleColorsRequest;
class SetDraftRequest;
class SetDraftResponse;
class SetViewportRequest;
class SetViewportResponse;
class Viewport;
}  // namespace palomir::v1

namespace palomir::service::detail {

// What a render of a stored version starts from.
struct SessionSource {
    catalog::VersionId version_id;
    std::filesystem::path path;
    document::EditDocument document;
    std::uint32_t revision = 0;
    // The document the version was created with (revision 1).
    document::EditDocument initial_document;
    engine::LibraryDefinitions definitions;
};

class RenderService {
  public:
    // Both may be called from any thread; they post the delivery to the host queue.
    using FramePublisher = std::function<void(std::string, engine::RenderFrame)>;
    using FailurePublisher = std::function<void(std::string, Error)>;
    // The answer of a deferred operation, from any thread.
    using Reply = std::function<void(Result<std::string>)>;

    // The references outlive the service. Contract: both publishers are set.
    RenderService(EngineHolder& engine, SessionRegistry& sessions, CatalogService& catalog,
                  VersionCommits& commits, FramePublisher publish_frame,
                  FailurePublisher publish_failure);

    // The version's file, current document and revision, first document and
    // definitions. Errors: no catalog; INVALID_ARGUMENT "version_id" for a
    // text that is no identifier of a version; the catalog's.
    Result<SessionSource> load_source(std::string_view version_id);

    // Opens a session of `client` on the version, edited or before its edits.
    // Errors: the engine's; load_source's; INVALID_ARGUMENT "view"; those of
    // opening the engine session. A failure registers nothing.
    Result<v1::OpenSessionResponse> open_session(const v1::OpenSessionRequest& request,
                                                 ClientId client);
    // Each looks the session up for `client` first: NOT_FOUND "the host has
    // no such render session" for a missing one and for another client's.
    Result<v1::SetViewportResponse> set_viewport(const v1::SetViewportRequest& request,
                                                 ClientId client);
    Result<v1::GetPendingResponse> get_pending(const v1::GetPendingRequest& request,
                                               ClientId client);
    Result<v1::CloseSessionResponse> close_session(const v1::CloseSessionRequest& request,
                                                   ClientId client);
    // Removes every session (at the host's stop).
    void close_all_sessions();

    // Replaces the session's draft (no operations clear it) and renders it;
    // the new draft number. Errors: the session's; INVALID_ARGUMENT
    // "session_id" for a session showing the photo before its edits; the
    // first operation that does not convert; no catalog; the definitions';
    // the engine's for operations that do not apply (the old draft stays).
    Result<v1::SetDraftResponse> set_draft(const v1::SetDraftRequest& request, ClientId client);
    // Stores the draft as the version's next revision when it is still at
    // `expected_revision`, reports it, then drops the draft. Errors, in this
    // order: the session's; "session_id" as set_draft; the actor; NOT_FOUND
    // "the session has no draft to commit"; no catalog; the catalog's
    // (REVISION_CONFLICT among them), after which the draft stays.
    Result<v1::CommitDraftResponse> commit_draft(const v1::CommitDraftRequest& request,
                                                 ClientId client);
    // Drops the draft, if any. Errors: the session's.
    Result<v1::ClearDraftResponse> clear_draft(const v1::ClearDraftRequest& request,
                                               ClientId client);

    // Rendered pictures and measurements. The deferred operations check the
    // request on the host queue and either fail (the reply is never called)
    // or start one engine operation and succeed; its completion then replies
    // exactly once, off the host queue. Cancelling is the engine's, through
    // the stop token.

    // The version's committed document with the operations applied, its
    // definitions and revision; nothing is stored. Errors: the engine's;
    // load_source's; the operations'; the definitions'.
    Result<PreparedRender> prepare_render(
        std::string_view version_id,
        const google::protobuf::RepeatedPtrField<v1::Operation>& operations);
    // The checks of a picture request, then prepare_render. Errors: the
    // engine's; INVALID_ARGUMENT "long_edge", "color_space"; the mask's; the
    // frame's ("frame.*"); the watermark's ("watermark*"); prepare_render's.
    Result<PreparedPicture> prepare_picture(const v1::RenderedPicture& picture);
    // A finished picture file in memory. Errors before the render:
    // INVALID_ARGUMENT "format", "quality"; prepare_picture's; "hdr" for a
    // format without HDR renditions.
    Status render(const v1::RenderRequest& request, Reply reply, std::stop_token stop);
    Status get_image_statistics(const v1::GetImageStatisticsRequest& request, Reply reply,
                                std::stop_token stop);

    // Points and guides over the session's current document; nothing changes.
    // Errors: the session's; the argument checks; the geometry's.
    Result<v1::MapPointsResponse> map_points(const v1::MapPointsRequest& request, ClientId client);
    Result<v1::FitPerspectiveResponse> fit_perspective(const v1::FitPerspectiveRequest& request,
                                                       ClientId client);

    // The session's current document with its master file and definitions
    // read again from the catalog. Errors: the engine's; no catalog; the
    // catalog's; the definitions'.
    Result<RenderInputs> session_inputs(const SessionRegistry::Entry& session);
    // The checks of a colour sampling, the session's inputs and the points
    // mapped into the stage's space. Errors: the session's; INVALID_ARGUMENT
    // "space", "points", "radius"; session_inputs'; the mapping's.
    Result<PreparedSampling> prepare_sampling(
        std::string_view session_id, ClientId client, v1::CoordinateSpace space,
        const google::protobuf::RepeatedPtrField<v1::NormalizedPoint>& points, std::uint32_t radius,
        engine::SampleStage stage);
    Status estimate_level(const v1::EstimateLevelRequest& request, ClientId client, Reply reply,
                          std::stop_token stop);
    Status sample_colors(const v1::SampleColorsRequest& request, ClientId client, Reply reply,
                         std::stop_token stop);
    Status pick_white_balance(const v1::PickWhiteBalanceRequest& request, ClientId client,
                              Reply reply, std::stop_token stop);

  private:
    EngineHolder& engine_;
    SessionRegistry& sessions_;
    CatalogService& catalog_;
    VersionCommits& commits_;
    FramePublisher publish_frame_;
    FailurePublisher publish_failure_;
};

// The metadata of a session's frame, as clients receive it.
v1::Frame frame_message(const std::string& session_id, const engine::RenderFrame& frame);
// The wire form of a stage that waits for a baked result.
v1::PendingStage pending_stage_message(const engine::PendingStage& stage);

// What a viewport message asks of the engine: unknown primaries become Display
// P3, unknown transfers linear, a peak that is not above 0 (or NaN) 1.0.
// Errors: those of the mask display.
Result<engine::Viewport> viewport_from_message(const v1::Viewport& message);
// The mask to show. Errors: INVALID_ARGUMENT "mask.local_adjustment_id",
// "mask.mode", "mask.color" or "mask.opacity_percent", the first that fails.
Result<engine::MaskView> mask_display_from_message(const v1::MaskDisplay& message);
// Each operation converted in order; the first failure unchanged.
Result<std::vector<document::Operation>> operations_from_message(
    const google::protobuf::RepeatedPtrField<v1::Operation>& messages);

}  // namespace palomir::service::detail
