#pragma once

// The white-balance eyedropper of the develop screen: whether the next tap on
// the photo picks, and a pick, which samples the shown picture around the tap
// through the photo's main session and commits the answer as a custom white
// balance of the version that was open at the tap. An answer that comes once
// another version is open is dropped. The develop model owns exactly one for
// its whole life; the picks run in the model's task scope and commit through
// its edit queue. GUI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class WhiteBalancePick {
  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;

    // What the eyedropper reads of the open photo and tells the model.
    struct Photo {
        // The main session of the photo open now; none while none is.
        std::function<std::optional<std::string>()> session;
        // The version open now; none while none is.
        std::function<std::optional<std::string>()> versionID;
        // Switches to the edit tool, the one the eyedropper works in.
        std::function<void()> selectEditTool;
        // Picking started or ended.
        std::function<void()> picksChanged;
        // Queues the operations as one edit of the version open now.
        std::function<void(std::vector<palomir::v1::Operation> operations)> commit;
    };

    WhiteBalancePick(std::shared_ptr<client::PalomirHost> host, Reporter report,
                     client::TaskScope& scope, Photo photo);
    WhiteBalancePick(const WhiteBalancePick&) = delete;
    WhiteBalancePick& operator=(const WhiteBalancePick&) = delete;

    bool picksWhiteBalance() const { return picksWhiteBalance_; }
    // Tells `picksChanged` only on a real change.
    void setPicksWhiteBalance(bool picks);
    // Starting to pick switches to the edit tool first.
    void togglePicksWhiteBalance();
    // A tap at (x, y), shares of the shown picture's width and height: picks
    // once and commits the white balance to the version open at the tap.
    // Without a session it only ends picking.
    void pickWhiteBalance(double x, double y);

  private:
    client::Task<> pickTask(std::string sessionID, double x, double y,
                            std::optional<std::string> versionID);

    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    client::TaskScope& scope_;
    const Photo photo_;
    bool picksWhiteBalance_ = false;
};

}  // namespace palomir::develop
