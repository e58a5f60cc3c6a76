#pragma once

// The model behind the develop screen: at most one open photo version with
// its main render session, the viewport the renderer is asked to draw, the
// frames it sends back, the before session of the compare modes, the
// progress of pending render stages, the live drafts of gestures and the queue
// through which every committed edit of the photo runs, and the photo's history
// and snapshots. One per application, made at start-up and kept for the
// application's life, held by std::unique_ptr.
//
// Properties are plain getters and setters; each group of related ones has
// one signal, emitted only on a real change. The render viewport (geometry, zoom, frames, compare,
// the screen), the mask editing, the spot editing, the history and the live drafts are objects of
// their own with their signals, owned for the model's life; callers read and set them on the part
// itself, and the model keeps only the sets it acts on. GUI thread only.

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "palomir/client/call.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_frame.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/develop/adjustment_catalogue.hpp"
#include "palomir/develop/crop_edit.hpp"
#include "palomir/develop/crop_editing.hpp"
#include "palomir/develop/crop_frame_angles.hpp"
#include "palomir/develop/crop_guides.hpp"
#include "palomir/develop/develop_arrangement.hpp"
#include "palomir/develop/develop_looks.hpp"
#include "palomir/develop/develop_services.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/develop/drawer.hpp"
#include "palomir/develop/film_choice.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/live_drafts.hpp"
#include "palomir/develop/mask_editing.hpp"
#include "palomir/develop/pending_renders.hpp"
#include "palomir/develop/photo_work.hpp"
#include "palomir/develop/point_mapping.hpp"
#include "palomir/develop/radial_layout.hpp"
#include "palomir/develop/render_viewport.hpp"
#include "palomir/develop/spot_editing.hpp"
#include "palomir/develop/task_outcome.hpp"
#include "palomir/develop/version_history.hpp"
#include "palomir/develop/white_balance_pick.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/histogram_data.hpp"
#include "palomir/v1/adjustment.pb.h"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/lut_service.pb.h"
#include "palomir/v1/mask_image_service.pb.h"
#include "palomir/v1/preset_service.pb.h"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::design {
class Command;
}

namespace palomir::develop {

class DevelopModel : public QObject {
    Q_OBJECT

  public:
    static constexpr double kMaximumZoom = 8.0;
    static constexpr std::chrono::milliseconds kFrameSlack = RenderViewport::kFrameSlack;

    using Requested = RenderViewport::Requested;

    // Takes the host's frame stream and a listener of `events` now; listening
    // and loading the adjustment catalogue start on the next turn of the loop.
    // The arrangement persists in `preferences`; delays and polls read `clock`.
    DevelopModel(std::shared_ptr<client::PalomirHost> host, client::EventHub& events,
                 client::PreferenceStore& preferences, client::Clock& clock);
    ~DevelopModel() override;
    DevelopModel(const DevelopModel&) = delete;
    DevelopModel& operator=(const DevelopModel&) = delete;

    // --- State and opening -------------------------------------------------
    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    // The adjustments as the inspector lays them out and the local
    // parameters, loaded once and kept for the model's life; it tells of them.
    AdjustmentCatalogue& catalogue() const { return *catalogue_; }
    DevelopArrangement& arrangement() const { return *arrangement_; }
    const std::optional<std::string>& versionID() const { return versionID_; }
    const std::optional<palomir::v1::EditDocument>& document() const { return document_; }
    // The mask display is refreshed after every write, also of an equal value.
    void setDocument(std::optional<palomir::v1::EditDocument> document);
    std::uint32_t revision() const { return revision_; }
    void setRevision(std::uint32_t revision);
    // What the renderer is asked to draw and what it drew, kept for the
    // model's life; it tells of them. The sets below are those the model
    // acts on: they resend the viewport or open or close the before session
    // after it told.
    RenderViewport& renderViewport() const { return *viewport_; }
    // A frame also ends `unshowable`.
    void setFrame(std::optional<client::PalomirFrame> frame);
    // A change opens or closes the before session.
    void setCompare(Compare compare);
    // A change refreshes the viewport.
    void setZoom(Zoom zoom);
    // The open version's history as last read and its snapshots, kept for
    // the model's life; it tells of the history.
    VersionHistory& versionHistory() const { return *history_; }
    // Points mapped between the open photo's pictures and the overlay scales,
    // kept for the model's life.
    PointMapping& pointMapping() const { return *pointMapping_; }
    // Why the open version cannot be shown at all: its session could not be
    // opened (its file is missing, its picture could not be decoded …), or
    // its render said its picture could not be decoded or read and no frame
    // came. Stays until another version opens, a frame comes, or the file
    // comes back and the version is opened again, whatever the notice does.
    const std::optional<client::PalomirError>& unshowable() const { return unshowable_; }
    // The library's picture of a version, as the develop screen asks for it:
    // the picture, or none when it cannot be had.
    using StandInSource =
        std::function<client::Task<std::optional<QImage>>(QString id, std::int64_t longEdge)>;
    // Where the picture shown while the open version's first frame renders
    // comes from; none shows nothing until the frame.
    void setStandInSource(StandInSource source) { standInSource_ = std::move(source); }
    // The open version's library picture, shown at once in place of the
    // frame that is still rendering; none once its first frame came (the
    // frame replaces it), or while nothing stands in.
    const std::optional<QImage>& standIn() const { return standIn_; }
    const std::optional<client::PalomirError>& failure() const { return failure_; }
    // The screen clears it when the user dismisses the notice; opening
    // another version clears it too, since a failure belongs to the photo it
    // was raised on.
    void setFailure(std::optional<client::PalomirError> failure);

  private:
    void setUnshowable(std::optional<client::PalomirError> reason);
    void setStandIn(std::optional<QImage> picture);
    client::Task<> loadStandIn(std::string id, std::shared_ptr<PhotoWork> work);
    // Notes the render's error as the reason the version cannot be shown when
    // it says the picture could not be decoded or its file read.
    void noteUnshowable(const client::PalomirError& error);
    // The open version's file is back: a failed opening is made again, a
    // failed render asked for again.
    void retryShowing();

  public:
    const std::optional<palomir::v1::GetVersionResponse>& details() const { return details_; }
    // The white-balance eyedropper, kept for the model's life; the model
    // tells toolChanged when picking starts or ends. Its picks run in the
    // model's scope and commit through the model.
    WhiteBalancePick& whiteBalancePick() const { return *whiteBalancePick_; }
    Tool tool() const { return tool_; }
    void setTool(Tool tool);
    // The crop tool's straightening guides, kept for the model's life; they
    // tell of themselves. They map and fit through the model and write their
    // fit into `crop`.
    CropGuides& cropGuides() const { return *cropGuides_; }
    // The crop being edited and its edits, kept for the model's life; it
    // tells of them, sends a draft when the warp of the shown photo changes
    // and loads, commits and turns the crop through the model.
    CropEditing& cropEditing() const { return *cropEditing_; }
    // The crop angles of the drafts sent in the crop tool and of the shown
    // frame, kept for the model's life; noted before `frame` changes, so that
    // its observers read the two together.
    const CropFrameAngles& cropFrameAngles() const { return *cropFrameAngles_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    // The live drafts, kept for the model's life; they tell of themselves.
    // The sets below are those the renderer must see: they send the draft or
    // refresh the mask display after the drafts told.
    LiveDrafts& liveDrafts() const { return *drafts_; }
    // A change re-sends the live draft.
    void setPreviewedFilm(std::optional<std::string> film);
    // The mask display is refreshed after every write.
    void setDraftMasks(std::map<std::string, palomir::v1::LocalAdjustment> masks);
    // The retouch tool's selected spot, new spots' settings and the spots'
    // edits, kept for the model's life; it tells of them.
    SpotEditing& spotEditing() const { return *spotEditing_; }
    // What the mask tool edits with and its edits, kept for the model's
    // life; it tells of them. The sets below are those whose change the
    // renderer must see: they resend the viewport after it told.
    MaskEditing& maskEditing() const { return *masks_; }
    // A change resends the viewport (the mask display changes).
    void setSelectedMaskID(std::optional<std::string> id);
    // The application's clipboard, AI models and lens profiles, kept for the
    // model's life; they tell of themselves.
    DevelopServices& services() const { return *services_; }
    // Presets, LUTs and copied settings of the open version, kept for the
    // model's life; they act on the version open now and the services' clipboard.
    DevelopLooks& looks() const { return *looks_; }
    // A change resends the viewport.
    void setKeepsSelectionShown(bool keeps);
    // A change resends the viewport.
    void setSelectionFlash(std::optional<SelectionFlash> flash);
    const std::shared_ptr<PhotoWork>& work() const { return work_; }
    // A change resends the viewport (the colour target's peak changes).
    void setPreviewsSDR(bool previews);
    // The render stages of the open photo that wait for a result, kept for
    // the model's life; they tell of themselves. The model hands them each
    // main frame and stops them when the photo closes.
    PendingRenders& pendingRenders() const { return *pending_; }
    const std::vector<client::TaskHandle>& listening() const { return listening_; }

    // Opens the version, or with none closes the open one. The open id again
    // does nothing, also after a failed opening. A crop being edited is first
    // committed to the version it was made on, as leaving the crop tool does.
    void open(const std::optional<std::string>& versionID);
    // One backend event.
    void handle(const palomir::v1::Event& event);
    // A cancelled call's error is dropped; any other becomes `failure`.
    void report(const client::PalomirError& error);
    // Counts the selection parts of each local adjustment of the document.
    void settleParts();
    // Resends the viewport when the mask it shows is not the one wanted now.
    void refreshMaskDisplay();
    // The overlay of the selected mask in the mask tool: kept on, or the highlight.
    std::optional<palomir::v1::MaskDisplay> maskDisplay() const;
    // The mask display limited to masks and parts the document holds.
    std::optional<palomir::v1::MaskDisplay> settledMaskDisplay() const;

    // --- Viewport, zoom, frames and compare ---------------------------------
    void layOut(QRectF stage, QRectF free, double backing);
    void updateScreen(double headroom, double potential, double reference);
    void zoom(double scale, QPointF around);
    void stepZoom(bool in);
    void toggleZoom(std::optional<QPointF> at);
    void pan(QPointF delta);
    void sendViewport();
    void refreshViewport();
    void receive(const client::PalomirFrame& frame);
    bool canCompare() const;
    void toggleCompare(Compare compare);
    void openBeforeIfNeeded();
    void closeBefore();
    void moveSplit(double x);
    // The split position itself, clamped to 0...1 (the divider's stepping).
    void placeSplit(double position);

    // --- Live drafts, commits and the edit queue --------------------------------
    // One backend edit of the open version: given the host and the expected
    // revision, makes one call and gives the revision that call produced.
    using Edit = std::function<client::Task<client::Result<std::uint32_t>>(
        std::shared_ptr<client::PalomirHost> host, std::uint32_t expectedRevision)>;
    // Told whether the edit succeeded, only while its version is still open.
    using EditCompletion = std::function<void(bool succeeded)>;

    // The value in effect: the live draft's, else the document's.
    std::optional<palomir::v1::ParameterValue> value(const std::string& adjustment,
                                                     const std::string& parameter) const;
    std::optional<palomir::v1::AdjustmentState> adjustmentState(
        const std::string& adjustment) const;
    // True also without a document or without an entry for the adjustment.
    bool isAdjustmentActive(const std::string& adjustment) const;
    void setParameter(const std::string& adjustment, const std::string& parameter,
                      palomir::v1::ParameterValue value, style::ChangePhase phase);
    void setParameter(const std::string& adjustment, const std::string& parameter, double number,
                      style::ChangePhase phase);
    // Several changes as one step: `ongoing` drafts them, `ended` commits the
    // gesture or, without a draft of these keys, edits the document at once.
    void apply(const std::vector<Change>& changes, style::ChangePhase phase);
    // Builds the live draft and queues it for the main session; only the
    // newest queued draft is sent next, one call at a time.
    void sendDraft();
    // Commits the session's draft as one revision through the edit queue.
    void commitDrafts();
    // Queues one edit of the open version after the edits queued before it.
    void runEdit(Edit edit, EditCompletion completion = {});
    // Before the program ends: leaves the crop tool (committing a changed
    // crop) and ends once every edit queued so far, of any version, and every
    // look applied, settings pasted, look saved or LUT imported, has been
    // answered, or after `wait` at the latest, so that a backend that no
    // longer answers cannot hold the program.
    client::Task<> finishEdits(std::chrono::nanoseconds wait);
    // Edits and other changes sent and not yet answered, of every version.
    int unfinishedEdits() const { return unfinished_.count(); }
    void setAdjustment(const std::string& adjustment, bool enabled);
    void resetAdjustment(const std::string& adjustment);
    // The live draft's operations in the order they are sent.
    std::vector<palomir::v1::Operation> draftOperations() const;

    // --- Committed edits, history and snapshots ---------------------------------
    void undo();
    void redo();
    void revert(std::uint32_t revision);
    // Resets every adjustment of the document (ids ascending).
    void resetAll();
    void restoreSnapshot(const palomir::v1::Snapshot& snapshot);
    std::vector<palomir::v1::Operation> resetAllOperations() const;
    // Reads the open version's committed document again.
    client::Task<> reloadDocument();

    // --- Tools ---------------------------------------------------------------------------
    // Switches the tool with each tool's entry and exit work: leaving the crop
    // tool commits a changed crop; entering it loads the document's crop and
    // infers its proportion from the picture shown. Needs an open document.
    void selectTool(Tool tool);
    // The shown picture's width over its height: the frame's, else the photo's, else 1.5.
    double frameAspectRatio() const;

    // --- Film looks and drawers ------------------------------------------------------
    static constexpr const char* kFilmAdjustment = FilmChoice::kFilmAdjustment;
    static constexpr const char* kNoFilm = FilmChoice::kNoFilm;
    // The film in effect and its choice, kept for the model's life; it
    // changes the document through the model.
    FilmChoice& filmChoice() const { return *filmChoice_; }
    bool hasEnhancement() const;
    // Opens the drawer (switching to the edit tool first), or closes it when open.
    void toggleDrawer(Drawer drawer);
    void toggleFilmDrawer();
    void toggleEnhanceDrawer();

    // --- The mask display -----------------------------------------------------------------
    // The overlay's opacity as a fraction, for views that draw it themselves.
    std::optional<double> maskOverlayOpacity() const;

    // --- Commands (develop_commands.cpp) --------------------------------------------
    // The two sections the develop commands sit in; made once, kept for the run.
    struct Section {
        static const client::LocalizedText& edit();
        static const client::LocalizedText& view();
    };
    // The fifteen develop commands, built afresh from the state of the moment.
    // Each action holds the model weakly and does nothing once it is gone.
    // commandsChanged tells when a new list could come out differently.
    std::vector<design::Command> commands() const;

  signals:
    // The open version, its document, the compare mode, the zoom, the tool,
    // the crop or the spot editing changed.
    void commandsChanged();
    void versionChanged();
    void documentChanged();
    void failureChanged();
    void unshowableChanged();
    void standInChanged();
    void detailsChanged();
    void toolChanged();

  private:
    // Tells commandsChanged on every change the commands read.
    void wireCommandInputs();
    client::Task<> listenToFrames(client::Stream<client::PalomirFrame>* frames);
    client::Task<> listenToEvents(client::Stream<palomir::v1::Event> events);
    // `commitsCrop` false: the version is gone, and so is what was edited on it.
    void open(const std::optional<std::string>& versionID, bool commitsCrop);
    client::Task<> openVersion(std::string id, std::shared_ptr<PhotoWork> work);
    // The version's details, unless another opening began meanwhile.
    client::Task<> readDetails(std::string id, std::shared_ptr<PhotoWork> work);
    client::Task<> dropSession(std::string sessionID);
    client::Task<> postViewport(palomir::v1::Viewport viewport, std::string sessionID);
    client::Task<> openBefore(std::string versionID);
    client::Task<> reloadTask();
    client::Task<std::optional<std::uint32_t>> editTask(
        std::shared_ptr<PhotoWork> work,
        std::shared_ptr<TaskOutcome<std::optional<std::uint32_t>>> previous,
        std::uint32_t revisionAtCall, Edit edit, EditCompletion completion,
        client::UnfinishedChanges::Mark mark);
    void settleCommit(bool succeeded, const CommittedDrafts& committed);
    // Edits of the document with these operations, for `versionID`.
    void runOperations(const std::string& versionID,
                       std::vector<palomir::v1::Operation> operations);
    // How the parts that edit the document change it through the model.
    DocumentEdits documentEdits();
    // Marks that a frame is asked for now.
    void askForFrame();

    void setSessionID(std::optional<std::string> id);
    void setVersionID(std::optional<std::string> id);
    void setWork(std::shared_ptr<PhotoWork> work);
    void setDetails(std::optional<palomir::v1::GetVersionResponse> details);

    const std::shared_ptr<client::PalomirHost> host_;
    client::Clock& clock_;
    // Reads and reports through the model.
    const std::unique_ptr<AdjustmentCatalogue> catalogue_;
    const std::unique_ptr<DevelopArrangement> arrangement_;
    std::optional<std::string> versionID_;
    std::optional<palomir::v1::EditDocument> document_;
    std::uint32_t revision_ = 0;
    const std::unique_ptr<RenderViewport> viewport_ = std::make_unique<RenderViewport>();
    // Reads and reports through the model, in its scope.
    const std::unique_ptr<VersionHistory> history_;
    // Maps through the session open now and reports through the model.
    const std::unique_ptr<PointMapping> pointMapping_;
    std::optional<client::PalomirError> failure_;
    std::optional<client::PalomirError> unshowable_;
    StandInSource standInSource_;
    std::optional<QImage> standIn_;
    std::optional<palomir::v1::GetVersionResponse> details_;
    // Samples through the session open now and commits through the model, in its scope.
    const std::unique_ptr<WhiteBalancePick> whiteBalancePick_;
    Tool tool_ = Tool::edit;
    // Edits the document through the model.
    const std::unique_ptr<CropEditing> cropEditing_;
    const std::unique_ptr<CropFrameAngles> cropFrameAngles_;
    // Maps, fits and reports through the model, in its scope.
    const std::unique_ptr<CropGuides> cropGuides_;
    std::optional<std::string> sessionID_;
    // Sends with the model's host and reports through the model.
    const std::unique_ptr<LiveDrafts> drafts_;
    // Edits the document through the model.
    const std::unique_ptr<SpotEditing> spotEditing_;
    // Edits the document, reads mask pictures and reports through the model.
    const std::unique_ptr<MaskEditing> masks_;
    const std::unique_ptr<DevelopServices> services_ = std::make_unique<DevelopServices>();
    std::shared_ptr<PhotoWork> work_;
    // The queued edits, and the looks, pasted settings, saved looks and
    // imported LUTs that go on without the view that asked for them.
    client::UnfinishedChanges unfinished_;
    // Counted among the unfinished changes, in the model's scope.
    const std::unique_ptr<DevelopLooks> looks_;
    // Reads the values in effect and edits the document through the model.
    const std::unique_ptr<FilmChoice> filmChoice_;
    // Polls in the model's scope for the session open now.
    const std::unique_ptr<PendingRenders> pending_;
    std::vector<client::TaskHandle> listening_;
    // Last: goes first, so no task runs on a model that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
