/*
 * Holds the state of one open photo version and joins the parts that edit it, which reach back
 * into the model through callbacks. open() clears what belonged to the last photo, then
 * openVersion() asks the host for a session, fills in document, revision and source size, and
 * sends the viewport. Frames and events come in through two listening coroutines. The opening
 * coroutines share a PhotoWork and compare it with work_ after waiting, so that an answer for a
 * photo already left is dropped. Setters compare old and new values to avoid needless signals and
 * renders.
 */
#include "palomir/develop/develop_model.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"
#include "stored_value.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::PalomirError;
using client::Result;
using client::Task;
using detail::store;
using google::protobuf::util::MessageDifferencer;

namespace {

// Protobuf messages have no equality operator, hence the differencer. Two empty optionals are
// equal, but an empty one and a default message are not, although the message carries nothing.
template <typename M>
bool sameMessage(const std::optional<M>& a, const std::optional<M>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || MessageDifferencer::Equals(*a, *b);
}

bool sameError(const std::optional<PalomirError>& a, const std::optional<PalomirError>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

}  // namespace

// Members are initialised in the order of the class declaration, not of this list. Callbacks read
// members when they are called, so cropEditing_ may name cropGuides_ before it exists. What is
// dereferenced at once, such as *arrangement_, *viewport_, *cropEditing_ and *drafts_, must be
// declared ahead of the part that takes it.
DevelopModel::DevelopModel(std::shared_ptr<client::PalomirHost> host, client::EventHub& events,
                           client::PreferenceStore& preferences, client::Clock& clock)
    : host_(std::move(host)),
      clock_(clock),
      catalogue_(std::make_unique<AdjustmentCatalogue>(
          host_, [this](const PalomirError& error) { report(error); })),
      arrangement_(std::make_unique<DevelopArrangement>(preferences)),
      history_(std::make_unique<VersionHistory>(
          host_, [this](const PalomirError& error) { report(error); }, scope_,
          [this] { return versionID_; })),
      pointMapping_(std::make_unique<PointMapping>(
          host_, [this](const PalomirError& error) { report(error); },
          [this] { return sessionID_; }, *viewport_)),
      whiteBalancePick_(std::make_unique<WhiteBalancePick>(
          host_, [this](const PalomirError& error) { report(error); }, scope_,
          WhiteBalancePick::Photo{.session = [this] { return sessionID_; },
                                  .versionID = [this] { return versionID_; },
                                  .selectEditTool = [this] { selectTool(Tool::edit); },
                                  .picksChanged = [this] { emit toolChanged(); },
                                  .commit = documentEdits().commit})),
      cropEditing_(std::make_unique<CropEditing>(
          *arrangement_, CropEditing::Photo{.edits = documentEdits(),
                                            .cropping = [this] { return tool_ == Tool::crop; },
                                            .aspectRatio = [this] { return frameAspectRatio(); },
                                            .guidesReset =
                                                [this] {
                                                    // Guides and their places are emptied together, here
                                                    // as in open(), so that neither outlasts the other.
                                                    cropGuides_->setGuides({});
                                                    cropGuides_->setGuidePlaces({});
                                                }})),
      cropFrameAngles_(std::make_unique<CropFrameAngles>(
          *cropEditing_,
          CropFrameAngles::Photo{
              .cropping = [this] { return tool_ == Tool::crop; },
              .comparing = [this] { return viewport_->compare() != Compare::off; }})),
      cropGuides_(std::make_unique<CropGuides>(
          host_, [this](const PalomirError& error) { report(error); }, scope_,
          CropGuides::Photo{
              .cropSession =
                  [this] {
                      // Outside the crop tool the guides see no session, even while the photo has
                      // one.
                      return tool_ == Tool::crop ? sessionID_ : std::optional<std::string>();
                  },
              .aspectRatio = [this] { return frameAspectRatio(); },
              .crop = [this] { return cropEditing_->crop(); },
              .setCrop = [this](CropEdit crop) { cropEditing_->setCrop(std::move(crop)); },
              .mapPoints =
                  [this](std::vector<QPointF> points, v1::CoordinateSpace from,
                         v1::CoordinateSpace to) {
                      return pointMapping_->mapPoints(std::move(points), from, to);
                  }})),
      drafts_(std::make_unique<LiveDrafts>(host_,
                                           [this](const PalomirError& error) { report(error); })),
      spotEditing_(std::make_unique<SpotEditing>(*drafts_, documentEdits())),
      masks_(std::make_unique<MaskEditing>(
          host_, [this](const PalomirError& error) { report(error); },
          MaskEditing::Photo{
              .edits = documentEdits(),
              .drafts = drafts_.get(),
              .selectMaskID =
                  [this](std::optional<std::string> id) { setSelectedMaskID(std::move(id)); },
              .showFlash =
                  [this](std::optional<SelectionFlash> flash) {
                      setSelectionFlash(std::move(flash));
                  },
              .setDraftMasks =
                  [this](std::map<std::string, v1::LocalAdjustment> masks) {
                      setDraftMasks(std::move(masks));
                  },
              .refreshMaskDisplay = [this] { refreshMaskDisplay(); },
              .session = [this] { return sessionID_; },
              .aiModels = [this] { return services_->aiModels(); },
              .mapPoints =
                  [this](std::vector<QPointF> points, v1::CoordinateSpace from,
                         v1::CoordinateSpace to) {
                      return pointMapping_->mapPoints(std::move(points), from, to);
                  },
              .clock = &clock_,
              .scope = &scope_})),
      looks_(std::make_unique<DevelopLooks>(
          host_, [this](const PalomirError& error) { report(error); }, scope_, unfinished_,
          DevelopLooks::Photo{.versionID = [this] { return versionID_; },
                              .clipboard = [this] { return services_->clipboard(); }})),
      filmChoice_(std::make_unique<FilmChoice>(FilmChoice::Photo{
          .edits = documentEdits(),
          .value = [this](const std::string& adjustment,
                          const std::string& parameter) { return value(adjustment, parameter); },
          .isActive =
              [this](const std::string& adjustment) { return isAdjustmentActive(adjustment); },
          .endPreview =
              [this] {
                  // Clearing a preview goes through setPreviewedFilm(), which sends a draft when
                  // the film changed.
                  if (drafts_->previewedFilm()) setPreviewedFilm(std::nullopt);
              }})),
      pending_(
          std::make_unique<PendingRenders>(host_, clock_, scope_, [this] { return sessionID_; })) {
    // The frame stream belongs to the host, which host_ keeps alive, so a pointer will do. The
    // event stream is moved into the coroutine that reads it.
    client::Stream<client::PalomirFrame>* frames = &host_->frameStream();
    client::Stream<v1::Event> stream = events.events();
    // Started in the body, when the parts exist, because a frame or an event calls into them. The
    // handles are kept for the destructor to cancel.
    listening_.push_back(scope_.start(listenToFrames(frames)));
    listening_.push_back(scope_.start(listenToEvents(std::move(stream))));
    listening_.push_back(scope_.start(catalogue_->load()));
    wireCommandInputs();
}

// Runs before the members are destroyed, so the listeners and the mask flash are told to stop
// while the parts they use are still there.
DevelopModel::~DevelopModel() {
    for (const client::TaskHandle& task : listening_) task.cancel();
    masks_->cancelFlash();
}

DocumentEdits DevelopModel::documentEdits() {
    // The first lambda spells out its return type: left to deduction it would return the optional
    // by value and copy the whole document at each read.
    return DocumentEdits{
        .document = [this]() -> const std::optional<v1::EditDocument>& { return document_; },
        .show = [this](v1::EditDocument document) { setDocument(std::move(document)); },
        .commit =
            [this](std::vector<v1::Operation> operations) {
                // The version is read when the commit runs. Operations that come while no version
                // is open are dropped.
                if (versionID_) runOperations(*versionID_, std::move(operations));
            },
        .sendDraft = [this] { sendDraft(); },
        .commitDrafts = [this] { commitDrafts(); }};
}

// --- Listening --------------------------------------------------------------

Task<> DevelopModel::listenToFrames(client::Stream<client::PalomirFrame>* frames) {
    co_await client::readEach(
        *frames, [this](client::PalomirFrame& frame) { receive(frame); },
        client::StreamReading::untilStopped);
}

Task<> DevelopModel::listenToEvents(client::Stream<v1::Event> events) {
    co_await client::readEach(
        events, [this](const v1::Event& event) { handle(event); },
        client::StreamReading::untilStopped);
}

// --- Events -------------------------------------------------------------------

void DevelopModel::handle(const v1::Event& event) {
    // Events can concern photos other than the open one, so the cases compare session, version,
    // asset or path before they act.
    switch (event.payload_case()) {
        // The photo and its unedited side in a comparison have separate sessions. Forgetting the
        // sent viewport matters: refreshMaskDisplay() sends a new one when it finds none. A
        // failure of the other session leaves the photo's own state alone.
        case v1::Event::kRenderFailed: {
            const std::string& session = event.render_failed().session_id();
            if (sessionID_ && *sessionID_ == session) {
                viewport_->setSentViewport(std::nullopt);
                viewport_->setAwaitsFrame(false);
                noteUnshowable(PalomirError::fromWire(event.render_failed().error()));
            } else if (viewport_->beforeSessionID() && *viewport_->beforeSessionID() == session) {
                viewport_->setSentBeforeViewport(std::nullopt);
            }
            return;
        }
        case v1::Event::kDocumentCommitted: {
            const v1::DocumentCommitted& committed = event.document_committed();
            if (!versionID_ || *versionID_ != committed.version_id()) return;
            // An equal revision means the model holds this state already. With revision_ at 7, an
            // event for 7 does nothing and one for 8 reloads, unless changes are counted as
            // waiting.
            if (revision_ == committed.revision()) return;
            if (work_ && work_->waitingChanges != 0) return;
            scope_.start(reloadTask());
            return;
        }
        case v1::Event::kFileStatusChanged: {
            const v1::FileStatusChanged& changed = event.file_status_changed();
            // File news matters only while the photo cannot be shown, and only for its primary
            // file.
            if (!versionID_ || !unshowable_ || !changed.primary()) return;
            if (changed.status() != v1::FILE_STATUS_ONLINE &&
                changed.status() != v1::FILE_STATUS_CHANGED)
                return;
            // The open photo's file, known by its asset or, before the
            // details came, by the path the failure named.
            const bool asset = details_ && details_->has_version() &&
                               details_->version().asset_id() == changed.asset_id();
            const std::optional<QString> named = client::path(*unshowable_);
            if (asset || (named && *named == QString::fromStdString(changed.path())))
                retryShowing();
            return;
        }
        case v1::Event::kVersionsChanged: {
            if (!versionID_) return;
            // The crop is not committed, as the version that would take it is gone. The return
            // right after open() is needed: versionID_ is empty by then, and another turn of the
            // loop would dereference it.
            for (const std::string& removed : event.versions_changed().removed()) {
                if (removed == *versionID_) {
                    open(std::nullopt, false);
                    return;
                }
            }
            return;
        }
        default:
            return;
    }
}

Task<> DevelopModel::reloadTask() { co_await reloadDocument(); }

// The parts hand their errors here. A cancelled call comes from work that was stopped, for
// instance by opening another photo, and is no failure to show.
void DevelopModel::report(const PalomirError& error) {
    if (error.code == v1::ERROR_CODE_CANCELLED) return;
    setFailure(error);
}

void DevelopModel::setUnshowable(std::optional<PalomirError> reason) {
    if (reason == unshowable_) return;
    unshowable_ = std::move(reason);
    // A photo that cannot be shown shows its failure alone.
    if (unshowable_) setStandIn(std::nullopt);
    emit unshowableChanged();
}

// Pictures are not compared, so setting one emits even if it is the same; only empty over empty
// stays silent.
void DevelopModel::setStandIn(std::optional<QImage> picture) {
    if (!picture && !standIn_) return;
    standIn_ = std::move(picture);
    emit standInChanged();
}

// The library's picture is at hand long before a large photo's first frame
// is rendered: it stands in for the frame until the frame comes.
Task<> DevelopModel::loadStandIn(std::string id, std::shared_ptr<PhotoWork> work) {
    // No larger than the library's cells hold: a level the library has not
    // made yet would be rendered now, beside the photo's own first frame.
    const QRectF free = viewport_->free();
    // In device pixels: a free area of 1200 by 800 at a backing of 2 gives 2400, which is cut to
    // 512. An area without size still asks for 1.
    const double longEdge = std::max(free.width(), free.height()) * viewport_->backing();
    std::optional<QImage> picture = co_await standInSource_(
        QString::fromStdString(id), static_cast<std::int64_t>(std::clamp(longEdge, 1.0, 512.0)));
    // Much may have happened during the wait: another photo opened, the frame came, or the photo
    // was found unshowable. A late picture must not replace any of these.
    if (work_ != work || viewport_->frame() || unshowable_ || !picture || picture->isNull())
        co_return;
    setStandIn(std::move(picture));
}

// A frame already shown stays, whatever a later render says. Of the remaining errors only those
// about decoding or the file mark the photo; others leave unshowable_ as it was.
void DevelopModel::noteUnshowable(const PalomirError& error) {
    if (viewport_->frame()) return;
    if (error.code == v1::ERROR_CODE_DECODE_FAILED ||
        error.code == v1::ERROR_CODE_DECODE_UNSUPPORTED ||
        error.code == v1::ERROR_CODE_FILE_MISSING || error.code == v1::ERROR_CODE_FILE_READ_FAILED)
        setUnshowable(error);
}

// Resumes where showing broke off. With a session the render failed, and a new viewport is enough;
// without one the opening failed and is started again.
void DevelopModel::retryShowing() {
    if (!versionID_ || !work_) return;
    // The notice told of the file that was gone; it is back.
    if (failure_ && unshowable_ && sameError(failure_, unshowable_)) setFailure(std::nullopt);
    // Has to come after the comparison above, which needs the old reason.
    setUnshowable(std::nullopt);
    if (sessionID_) {
        // The failed render took back its viewport; this sends it again.
        sendViewport();
        return;
    }
    // The new attempt shares the same PhotoWork, so the work_ comparison cannot tell the two
    // apart. Cancelling the first does, through the stop token that openVersion() checks.
    if (work_->opening) work_->opening->cancel();
    std::shared_ptr<PhotoWork> work = work_;
    work->opening = scope_.start(openVersion(*versionID_, work));
}

// --- Opening ----------------------------------------------------------------------

void DevelopModel::open(const std::optional<std::string>& id) { open(id, true); }

// Changes the open photo, or closes it when id is empty. The order is deliberate: first what needs
// the old version and session, then the resets, and last the new opening, so that no reset wipes
// what the opening brings.
void DevelopModel::open(const std::optional<std::string>& id, bool commitsCrop) {
    assert(QThread::currentThread() == thread());
    // Going from photo to photo keeps the SDR preview; closing ends it, even if no photo was open,
    // as this stands before the early return.
    if (!id) setPreviewsSDR(false);
    if (id == versionID_) return;
    // Queued on the work of the version it was made on, before that work goes.
    if (commitsCrop && tool_ == Tool::crop) cropEditing_->commitCrop();
    // Remembered because sessionID_ is emptied below, while the host is asked to close the session
    // only after the resets.
    const std::optional<std::string> oldSession = sessionID_;
    closeBefore();
    // Coroutines may still share the old PhotoWork, so letting go of the pointer does not end it:
    // its opening is cancelled and its pending draft dropped.
    if (work_) {
        if (work_->opening) work_->opening->cancel();
        work_->pendingDraft.reset();
    }
    // A new object for each opening. Going from one photo to another and back gives a different
    // pointer, so answers from the first visit are recognised as late, which comparing version ids
    // would not do.
    setWork(id ? std::make_shared<PhotoWork>(*id) : nullptr);
    setPreviewedFilm(std::nullopt);
    setVersionID(id);
    setUnshowable(std::nullopt);
    setStandIn(std::nullopt);
    // What went wrong on the photo left is no news on the next one.
    setFailure(std::nullopt);
    // Emptied before the zoom and mask resets below, which can lead to sendViewport(), so that the
    // old session is no longer the current one by then.
    setSessionID(std::nullopt);
    viewport_->setSentViewport(std::nullopt);
    pending_->stop();
    setDocument(std::nullopt);
    cropFrameAngles_->forget();
    setFrame(std::nullopt);
    history_->setHistory(std::nullopt);
    // The keys are collected first, since they could not be read once the draft is emptied two
    // lines on.
    std::set<Key> keys;
    for (const auto& [key, value] : drafts_->draft()) keys.insert(key);
    drafts_->setStrayed(std::move(keys));
    drafts_->setDraft({});
    masks_->setSettledParts({});
    // Only the before mode ends with the photo. Split and side by side carry over, so the new
    // photo may need a second session, which is looked after below.
    if (viewport_->compare() == Compare::before) setCompare(Compare::off);
    setZoom(Zoom::fit());
    viewport_->setHistogram(style::HistogramData::empty());
    viewport_->setCurveHistogram({});
    setDetails(std::nullopt);
    whiteBalancePick_->setPicksWhiteBalance(false);
    setTool(Tool::edit);
    cropEditing_->setCrop(std::nullopt);
    cropGuides_->setGuides({});
    cropGuides_->setGuidePlaces({});
    cropGuides_->setDrawsGuides(false);
    cropGuides_->setGuideTarget(std::nullopt);
    setDraftMasks({});
    setSelectedMaskID(std::nullopt);
    masks_->endFlash();
    masks_->setPendingPart(std::nullopt);
    drafts_->setDraftSpots({});
    spotEditing_->setSelectedSpotID(std::nullopt);
    // Closing runs by itself in scope_; the next photo does not wait for it.
    if (oldSession) scope_.start(dropSession(*oldSession));
    if (id) {
        openBeforeIfNeeded();
        std::shared_ptr<PhotoWork> work = work_;
        if (standInSource_) scope_.start(loadStandIn(*id, work));
        work->opening = scope_.start(openVersion(*id, work));
    }
}

Task<> DevelopModel::openVersion(std::string id, std::shared_ptr<PhotoWork> work) {
    const client::RenderServiceClient render(host_);
    v1::OpenSessionRequest request;
    request.set_version_id(id);
    Result<v1::OpenSessionResponse> opened = co_await render.openSession(request);
    if (!opened.ok()) {
        // A photo that was left, or an opening that was cancelled, fails silently.
        if (opened.error().code == v1::ERROR_CODE_CANCELLED || work_ != work) co_return;
        // The same error becomes both failure_ and unshowable_, which is how retryShowing()
        // recognises the notice it may take back.
        report(opened.error());
        // Nothing of this photo can be shown or edited: the failure alone.
        setUnshowable(opened.error());
        // Its name and file still say which photo it is, and let the file's
        // return be recognised.
        co_await readDetails(std::move(id), std::move(work));
        co_return;
    }
    const v1::OpenSessionResponse& response = opened.value();
    const std::stop_token stop = co_await client::currentStopToken();
    // The session was opened, but for a photo already left or an attempt replaced by a retry. It
    // must be closed, or it would stay open at the host with nobody knowing its id.
    if (!work_ || work_ != work || stop.stop_requested()) {
        scope_.start(dropSession(response.session_id()));
        co_return;
    }
    work->sessionID = response.session_id();
    setSessionID(response.session_id());
    // An answer without a document gives an empty one. Left at nullopt, the photo would count as
    // not open, and its commands would stay disabled.
    setDocument(response.has_document() ? response.document() : v1::EditDocument());
    setRevision(response.revision());
    viewport_->setSourceSize(response.has_source_size()
                                 ? QSizeF(static_cast<double>(response.source_size().width()),
                                          static_cast<double>(response.source_size().height()))
                                 : QSizeF(0, 0));
    // Counts the parts of the document just set, so it cannot come before setDocument().
    settleParts();
    sendViewport();
    // Comes last, so that the first render does not wait for the catalogue.
    co_await readDetails(std::move(id), std::move(work));
}

Task<> DevelopModel::readDetails(std::string id, std::shared_ptr<PhotoWork> work) {
    const client::CatalogServiceClient catalog(host_);
    v1::GetVersionRequest versionRequest;
    versionRequest.set_version_id(id);
    Result<v1::GetVersionResponse> version = co_await catalog.getVersion(versionRequest);
    // Details that come after another opening began belong to a version no
    // longer shown.
    if (work_ != work) co_return;
    // A failure clears the details without a report; the photo itself can still be shown and
    // edited.
    if (version.ok()) {
        setDetails(std::move(version.value()));
    } else {
        setDetails(std::nullopt);
    }
}

// The answer is discarded, since the photo has been left and a failure to close it is not shown.
Task<> DevelopModel::dropSession(std::string sessionID) {
    const client::RenderServiceClient render(host_);
    v1::CloseSessionRequest request;
    request.set_session_id(sessionID);
    Result<v1::CloseSessionResponse> closed = co_await render.closeSession(request);
    (void)closed;
}

// Notes how many parts each mask has in the document. A mask with three parts gives 3, one without
// a selection 0; without a document the map is empty, and settledMaskDisplay() allows no mask.
void DevelopModel::settleParts() {
    std::map<std::string, int> parts;
    if (document_) {
        for (const v1::LocalAdjustment& local : document_->local_adjustments()) {
            const int count = local.has_selection() ? local.selection().parts_size() : 0;
            parts.emplace(local.id(), count);
        }
    }
    masks_->setSettledParts(std::move(parts));
    refreshMaskDisplay();
}

// Sends a viewport only when the mask display in the last one differs from the one allowed now, so
// it may be called after any change that could touch the display.
void DevelopModel::refreshMaskDisplay() {
    const std::optional<v1::Viewport>& viewport = viewport_->sentViewport();
    // A failed render takes back the sent viewport. Its display of a mask
    // that an undo, or another client, has taken out of the document fails
    // every render after it, so the viewport the document allows now is
    // sent again; the shown picture would stay as it was otherwise.
    if (!viewport) {
        sendViewport();
        return;
    }
    // A protobuf getter returns a default message for an unset field. Testing has_mask() keeps "no
    // mask" equal to an empty wish; otherwise the two would differ at each call.
    const std::optional<v1::MaskDisplay> sent =
        viewport->has_mask() ? std::optional<v1::MaskDisplay>(viewport->mask()) : std::nullopt;
    const std::optional<v1::MaskDisplay> wanted = settledMaskDisplay();
    if (sameMessage(sent, wanted)) return;
    sendViewport();
}

// Holds the wished display back until the document has what it names, as a draft mask can be
// selected before it is committed.
std::optional<v1::MaskDisplay> DevelopModel::settledMaskDisplay() const {
    std::optional<v1::MaskDisplay> display = maskDisplay();
    if (!display) return std::nullopt;
    const auto settled = masks_->settledParts().find(display->local_adjustment_id());
    if (settled == masks_->settledParts().end()) return std::nullopt;
    // Parts count from 0: with two settled parts, 0 and 1 may be shown, and part 2 waits until
    // settleParts() has counted it.
    if (display->has_part() && static_cast<std::int64_t>(display->part()) >= settled->second) {
        return std::nullopt;
    }
    return display;
}

// --- Setters ------------------------------------------------------------------------

void DevelopModel::setVersionID(std::optional<std::string> id) {
    if (store(versionID_, std::move(id))) emit versionChanged();
}

void DevelopModel::setSessionID(std::optional<std::string> id) {
    if (store(sessionID_, std::move(id))) emit versionChanged();
}

// Shares versionChanged with the version and the session. In open() it is emitted while versionID_
// is still the old one, so a directly connected slot must not take the two for a pair.
void DevelopModel::setWork(std::shared_ptr<PhotoWork> work) {
    if (store(work_, std::move(work))) emit versionChanged();
}

void DevelopModel::setDocument(std::optional<v1::EditDocument> document) {
    if (!sameMessage(document_, document)) {
        document_ = std::move(document);
        emit documentChanged();
    }
    // Runs for an equal document too, because the sent viewport may have been taken back by a
    // failed render meanwhile.
    refreshMaskDisplay();
}

void DevelopModel::setRevision(std::uint32_t revision) {
    if (store(revision_, revision)) emit documentChanged();
}

void DevelopModel::setFrame(std::optional<client::PalomirFrame> frame) {
    // A frame shows that the picture could be decoded after all; those who
    // hear of that already see the frame.
    viewport_->putFrame(std::move(frame));
    // An empty frame, as open() passes, clears neither of the two.
    if (viewport_->frame()) {
        setUnshowable(std::nullopt);
        setStandIn(std::nullopt);
    }
    viewport_->tellFrame();
}

// An unchanged mode returns early, so the second session is not opened or closed again. Changing
// between two active modes keeps it.
void DevelopModel::setCompare(Compare compare) {
    if (!viewport_->setCompare(compare)) return;
    if (compare != Compare::off) {
        openBeforeIfNeeded();
    } else {
        closeBefore();
    }
}

void DevelopModel::setZoom(Zoom zoom) {
    if (viewport_->setZoom(zoom)) refreshViewport();
}

void DevelopModel::setPreviewsSDR(bool previews) {
    if (viewport_->setPreviewsSDR(previews)) sendViewport();
}

// The same failure twice in a row is told once; it has to be cleared or replaced before it is told
// again.
void DevelopModel::setFailure(std::optional<PalomirError> failure) {
    if (sameError(failure_, failure)) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void DevelopModel::setDetails(std::optional<v1::GetVersionResponse> details) {
    if (sameMessage(details_, details)) return;
    details_ = std::move(details);
    emit detailsChanged();
}

void DevelopModel::setTool(Tool tool) {
    if (store(tool_, tool)) emit toolChanged();
}

// The previewed film is part of the draft, so a change reaches the picture through sendDraft(),
// not through a viewport.
void DevelopModel::setPreviewedFilm(std::optional<std::string> film) {
    if (drafts_->setPreviewedFilm(std::move(film))) sendDraft();
}

// Draft masks change often while one is drawn, so the viewport is sent only if the display comes
// out different.
void DevelopModel::setDraftMasks(std::map<std::string, v1::LocalAdjustment> masks) {
    drafts_->setDraftMasks(std::move(masks));
    refreshMaskDisplay();
}

// The selection decides which mask is displayed, and the display travels in the viewport, so a
// change has to be sent. The two setters below follow the same rule.
void DevelopModel::setSelectedMaskID(std::optional<std::string> id) {
    if (masks_->setSelectedMaskID(std::move(id))) sendViewport();
}

void DevelopModel::setKeepsSelectionShown(bool keeps) {
    if (masks_->setKeepsSelectionShown(keeps)) sendViewport();
}

void DevelopModel::setSelectionFlash(std::optional<SelectionFlash> flash) {
    if (masks_->setSelectionFlash(std::move(flash))) sendViewport();
}

}  // namespace palomir::develop
