#pragma once

// The looks and copied settings the library offers for its photos: the presets
// read from the backend as looks, a look applied to photos, a look's preview of
// one photo rendered by the backend, and the settings clipboard shared with the
// develop screen. GUI thread only; the library model owns it for its whole
// life and reaches it through looks().
//
// What a command acts on, the current photo and the sending of a change are
// the owner's, handed in as functions: a look applied and settings pasted go
// through `send`, which runs them as the owner's counted changes and shows
// their failure. presetsChanged tells of a set only when it differs,
// clipboardChanged of every set.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::client {
class PalomirHost;
class SettingsClipboard;
}  // namespace palomir::client

namespace palomir::library {

class LibraryLooks : public QObject {
    Q_OBJECT

  public:
    // Runs an action's request as a change of the owner's; its failure is
    // shown.
    using Send = std::function<void(client::Task<client::Status>)>;
    using Report = std::function<void(const client::PalomirError&)>;
    // What a command acts on: the given photo alone, else the owner's scope.
    using Selector = std::function<palomir::v1::AssetSelector(const std::optional<QString>&)>;
    // The owner's current photo.
    using Current = std::function<std::optional<QString>()>;

    LibraryLooks(std::shared_ptr<client::PalomirHost> host, Send send, Report report,
                 Selector selector, Current current);
    LibraryLooks(const LibraryLooks&) = delete;
    LibraryLooks& operator=(const LibraryLooks&) = delete;

    // The looks offered for the selection.
    const std::vector<palomir::v1::Preset>& presets() const { return presets_; }
    void setPresets(std::vector<palomir::v1::Preset> presets);
    // Reads the presets; a failure other than a cancellation is shown and
    // the presets stay.
    client::Task<> loadPresets();
    // Applies the preset's settings to the photos, replacing their local
    // adjustments.
    void applyPreset(const palomir::v1::Preset& preset, const std::optional<QString>& only);
    // The version rendered with the preset's settings, decoded and in sRGB;
    // nothing when the render failed or does not decode (not shown).
    client::Task<std::optional<Thumbnail>> lookPreview(palomir::v1::Preset preset, QString id,
                                                       std::uint32_t longEdge);

    // The settings clipboard shared with the develop screen, owned by the
    // application's model; told on every set.
    client::SettingsClipboard* clipboard() const { return clipboard_; }
    void setClipboard(client::SettingsClipboard* clipboard);
    // Asks the clipboard to copy the settings of `only`, else of the current
    // photo; nothing without either or without a clipboard.
    void copySettings(const std::optional<QString>& only);
    // There is a clipboard and it holds settings.
    bool hasClipboard() const;
    // Pastes the clipboard's settings onto the photos; nothing without a
    // clipboard.
    void pasteSettings(const std::optional<QString>& only);

  signals:
    void presetsChanged();
    void clipboardChanged();

  private:
    const std::shared_ptr<client::PalomirHost> host_;
    const Send send_;
    const Report report_;
    const Selector selector_;
    const Current current_;
    std::vector<palomir::v1::Preset> presets_;
    client::SettingsClipboard* clipboard_ = nullptr;
};

}  // namespace palomir::library
