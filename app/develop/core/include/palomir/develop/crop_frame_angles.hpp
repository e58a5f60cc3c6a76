#pragma once

// The crop angles of the frames the crop tool shows: the angle of each draft
// sent while cropping, by its request number, until a frame shows that draft
// or a later one, and the angle the shown frame was rendered at, so that the
// viewport can show the frame turned by what it lacks until the frame
// rendered at the crop's angle arrives. The develop model owns exactly one
// for its whole life, notes in it each draft it sends and each main frame it
// stores, and has it forget them when another photo opens. GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace palomir::develop {

class CropEditing;

class CropFrameAngles {
  public:
    // The drafts the main session took, oldest first: the request number and
    // the session's draft number.
    using TakenDrafts = std::vector<std::pair<int, std::uint64_t>>;

    // What the angles read of the photo shown.
    struct Photo {
        // The crop tool is on.
        std::function<bool()> cropping;
        // A compare mode is shown.
        std::function<bool()> comparing;
    };

    // Reads the crop being edited from `editing`.
    CropFrameAngles(const CropEditing& editing, Photo photo);

    // The crop angle the shown frame was rendered at, while the crop tool
    // shows the whole photo turned by its draft; none when the frame is not
    // such a draft's, or its draft is not known yet.
    std::optional<double> frameCropAngle() const { return frameCropAngle_; }
    // How far the crop is turned beyond the shown frame's angle, in degrees:
    // the viewport shows the frame turned so far until the frame rendered at
    // the crop's angle arrives. 0 outside the crop tool and in a compare mode.
    double pendingTurn() const;

    // The draft of this request number is being sent: while cropping, it
    // shows the crop's angle.
    void noteDraft(int request);
    // Which crop angle a main frame of the draft number shows, read from the
    // drafts the session took (null without any). Noted before the frame is
    // told of, so that its observers read the two together.
    void noteFrame(std::uint64_t draftNumber, const TakenDrafts* taken);
    // Another photo opens: no draft or frame angle is known.
    void forget();

  private:
    const CropEditing& editing_;
    const Photo photo_;
    std::map<int, double> draftAngles_;
    std::optional<double> frameCropAngle_;
    // The draft number of the last main frame, whose angle a frame of the
    // same number shares.
    std::optional<std::uint64_t> frameDraftNumber_;
};

}  // namespace palomir::develop
