#pragma once

// The looks of the open photo that live in the catalog: presets listed,
// applied and saved, LUTs listed and imported, and the photo's settings
// copied to and pasted from the clipboard. It keeps none of the results:
// lists go to the caller, and what the backend changes arrives through its
// events. Applying, saving, importing and pasting run in the develop model's
// task scope and are counted among its unfinished changes, so they go on
// when the caller stops waiting and the program waits for them before it
// ends. The develop model owns exactly one for its whole life. GUI thread
// only.

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/v1/lut_service.pb.h"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::client {
class SettingsClipboard;
}

namespace palomir::develop {

class DevelopLooks {
  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;

    // What the looks act on: the version open now (none while none is) and
    // the application's settings clipboard (none without one).
    struct Photo {
        std::function<std::optional<std::string>()> versionID;
        std::function<client::SettingsClipboard*()> clipboard;
    };

    DevelopLooks(std::shared_ptr<client::PalomirHost> host, Reporter report,
                 client::TaskScope& scope, client::UnfinishedChanges& unfinished, Photo photo);
    DevelopLooks(const DevelopLooks&) = delete;
    DevelopLooks& operator=(const DevelopLooks&) = delete;

    // Failures are reported and give an empty list, false or none.
    client::Task<std::vector<palomir::v1::Preset>> presets();
    // Applies the preset to the version open now.
    void apply(const palomir::v1::Preset& preset);
    client::Task<bool> savePreset(std::string name);
    client::Task<std::vector<palomir::v1::Lut>> luts();
    client::Task<std::vector<palomir::v1::LutEncoding>> lutEncodings();
    // Imports the local file `file` names; an answer without a LUT gives an empty one.
    client::Task<std::optional<palomir::v1::Lut>> importLUT(QUrl file, std::string inputEncoding,
                                                            std::string outputEncoding);
    // Asks the clipboard to copy the open version's settings.
    void copySettings();
    bool canPasteSettings() const;
    // Pastes the clipboard's settings onto the version open now.
    void pasteSettings();

  private:
    client::Task<> applyPresetTask(std::string presetID, std::string versionID);
    client::Task<bool> savePresetTask(std::string name, std::string versionID);
    client::Task<std::optional<palomir::v1::Lut>> importLUTTask(std::string path,
                                                                std::string inputEncoding,
                                                                std::string outputEncoding);
    client::Task<> pasteTask(QPointer<client::SettingsClipboard> clipboard, std::string versionID);

    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    client::TaskScope& scope_;
    client::UnfinishedChanges& unfinished_;
    const Photo photo_;
};

}  // namespace palomir::develop
