#pragma once

// One request to merge photos, from the backend's proposal of groups to the
// start: what the merge sheet shows. Without a named kind the backend is
// asked which of the frames belong together; with one, all frames make one
// group. Each group is previewed small; the user changes its kind and
// options, leaves frames or the whole group out, and starts the merges, each
// of which becomes a MergeRun.
//
// A GUI-thread QObject held by the library model while the sheet is open.
// The finding and the previews run in the merging's own scope, so none of
// them outlives it. phase, groups and failure tell only of a change;
// previews tells of every change.

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::client {
class PalomirHost;
}

namespace palomir::library {

class MergeRun;

class Merging : public QObject {
    Q_OBJECT

  public:
    // Where the search for groups stands.
    struct Phase {
        enum class Kind { finding, ready, failed };
        static Phase finding() { return Phase(Kind::finding, {}); }
        static Phase ready() { return Phase(Kind::ready, {}); }
        static Phase failed(client::PalomirError error) {
            return Phase(Kind::failed, std::move(error));
        }
        bool operator==(const Phase&) const = default;
        Kind kind = Kind::finding;
        // Only for `failed`.
        client::PalomirError error;

      private:
        Phase(Kind kind, client::PalomirError error) : kind(kind), error(std::move(error)) {}
    };

    // Frames that belong together, with the settings they are merged with.
    struct Group {
        // The place in the backend's proposal, from 0; 0 for a group made here.
        int id = 0;
        QStringList versionIDs;
        std::set<QString> leftOut;
        palomir::v1::MergeReason reason = palomir::v1::MERGE_REASON_UNSPECIFIED;
        // The suggested kind first.
        std::vector<palomir::v1::MergeKind> kinds;
        palomir::v1::MergeKind kind = palomir::v1::MERGE_KIND_UNSPECIFIED;
        bool tripod = false;
        bool removesMovement = false;
        bool keepsEdges = false;
        palomir::v1::PanoramaProjection projection = palomir::v1::PANORAMA_PROJECTION_UNSPECIFIED;
        bool included = true;

        bool operator==(const Group&) const = default;
        // The frames in their order, less the left-out ones.
        QStringList usedIDs() const;
        // At least two frames are used.
        bool isMergeable() const;
        // What is sent for the group: only the options its kind uses.
        palomir::v1::MergeSettings settings() const;
    };

    // A preview that was made.
    struct Made {
        Made(Thumbnail image, QStringList leftOut, double moved)
            : image(std::move(image)), leftOut(std::move(leftOut)), moved(moved) {}
        Thumbnail image;
        // The frames the backend left out of the preview, in its order.
        QStringList leftOut;
        // The share of the picture where something moved.
        double moved = 0;
        // The screens tell of left-out frames and of movement.
        bool needsNotice() const;
    };

    struct Preview {
        enum class Kind { making, made, failed };
        static Preview making() { return Preview(Kind::making, std::nullopt, {}); }
        static Preview made(Made made) { return Preview(Kind::made, std::move(made), {}); }
        static Preview failed(client::PalomirError error) {
            return Preview(Kind::failed, std::nullopt, std::move(error));
        }
        Kind kind = Kind::making;
        // Only for `made`.
        std::optional<Made> picture;
        // Only for `failed`.
        client::PalomirError error;

      private:
        Preview(Kind kind, std::optional<Made> picture, client::PalomirError error)
            : kind(kind), picture(std::move(picture)), error(std::move(error)) {}
    };

    // What a start gave: the runs started, and whether every chosen group
    // was started.
    struct Started {
        Started(std::vector<std::shared_ptr<MergeRun>> runs, bool succeeded)
            : runs(std::move(runs)), succeeded(succeeded) {}
        std::vector<std::shared_ptr<MergeRun>> runs;
        bool succeeded = false;
    };

    // The kinds offered for a group made here, in the order of the kind tiles.
    static constexpr std::array<palomir::v1::MergeKind, 6> kOfferedKinds{
        palomir::v1::MERGE_KIND_NOISE,        palomir::v1::MERGE_KIND_EXPOSURE,
        palomir::v1::MERGE_KIND_LIGHT_TRAILS, palomir::v1::MERGE_KIND_NIGHT_SKY,
        palomir::v1::MERGE_KIND_FOCUS,        palomir::v1::MERGE_KIND_PANORAMA,
    };
    // The long edge of every preview, in pixels.
    static constexpr std::uint32_t kPreviewLongEdge = 768;
    // The most frames one merging holds.
    static constexpr qsizetype kFrameLimit = 5000;

    // With a kind: one group of all frames, ready at once, previewed. Without
    // one: the backend is asked which of the selector's photos belong
    // together.
    Merging(std::shared_ptr<client::PalomirHost> host, palomir::v1::AssetSelector selector,
            QStringList versionIDs, std::optional<palomir::v1::MergeKind> kind);
    ~Merging() override;
    Merging(const Merging&) = delete;
    Merging& operator=(const Merging&) = delete;

    const Phase& phase() const { return phase_; }
    const std::vector<Group>& groups() const { return groups_; }
    const std::map<int, Preview>& previews() const { return previews_; }
    // The error of the last start.
    const std::optional<client::PalomirError>& failure() const { return failure_; }

    // Applies `change` to the stored group of `group`'s id (told once). A
    // change of the inclusion is the user's and is never undone by a later
    // preview; a change of the settings sent or of the frames used previews
    // the group again.
    void update(const Group& group, const std::function<void(Group&)>& change);
    // Leaves the frame out of the group, or takes it back in.
    void toggleFrame(const QString& id, const Group& group);
    // The included groups that can be merged, in order.
    std::vector<Group> chosenGroups() const;

    // Starts the chosen groups one after the other, up to the first failure
    // (then `failure`). A started group is no longer included, so a second
    // start sends only the rest.
    client::Task<Started> start();
    // Cancels every preview in flight; the previews stay as they are.
    void cancelPreviews();
    // Asks for the group's preview again, cancelling the one in flight.
    void refreshPreview(int id);

  signals:
    void phaseChanged();
    void groupsChanged();
    // The group whose preview changed or went.
    void previewsChanged(int id);
    void failureChanged();

  private:
    client::Task<> findMerges();
    client::Task<> makePreview(int id, palomir::v1::PreviewMergeRequest request);
    void excludeForProblem(int id);
    void restoreAfterProblem(int id);
    Group* groupOf(int id);
    void setPhase(Phase phase);
    void setGroups(std::vector<Group> groups);
    void setPreview(int id, std::optional<Preview> preview);
    void setFailure(std::optional<client::PalomirError> failure);

    const std::shared_ptr<client::PalomirHost> host_;
    const palomir::v1::AssetSelector selector_;
    const QStringList versionIDs_;
    Phase phase_ = Phase::finding();
    std::vector<Group> groups_;
    std::map<int, Preview> previews_;
    std::optional<client::PalomirError> failure_;
    std::map<int, client::TaskHandle> previewing_;
    std::set<int> leftOutForProblems_;

    // Last: its tasks go before the fields they use.
    client::TaskScope scope_;
};

}  // namespace palomir::library
