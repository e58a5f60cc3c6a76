/*
 * Applies presets to photos, renders how a preset would look on one photo, and copies and pastes
 * settings through a clipboard held by pointer. The photos a command acts on come from the
 * selector and current callbacks, asked when the command runs. Applying and pasting are handed to
 * the send callback without waiting, whereas the preset list and the previews are awaited in
 * coroutines here. Without a clipboard, copying and pasting do nothing.
 */
#include "palomir/library/library_looks.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "answered_call.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/library/thumbnail_store.hpp"

namespace palomir::library {

namespace {

// The quality of a look's preview JPEG.
constexpr std::uint32_t kPreviewQuality = 85;

}  // namespace

LibraryLooks::LibraryLooks(std::shared_ptr<client::PalomirHost> host, Send send, Report report,
                           Selector selector, Current current)
    : host_(std::move(host)),
      send_(std::move(send)),
      report_(std::move(report)),
      selector_(std::move(selector)),
      current_(std::move(current)) {}

void LibraryLooks::setPresets(std::vector<palomir::v1::Preset> presets) {
    // The four-iterator form compares lengths too, so a list that only grew or shrank counts as
    // changed. Generated protobuf messages have no equality operator, hence the differencer.
    const bool equal =
        std::equal(presets.begin(), presets.end(), presets_.begin(), presets_.end(),
                   [](const auto& a, const auto& b) {
                       return google::protobuf::util::MessageDifferencer::Equals(a, b);
                   });
    if (equal) return;
    presets_ = std::move(presets);
    emit presetsChanged();
}

void LibraryLooks::setClipboard(client::SettingsClipboard* clipboard) {
    clipboard_ = clipboard;
    emit clipboardChanged();
}

client::Task<> LibraryLooks::loadPresets() {
    const palomir::v1::ListPresetsRequest request;
    const client::PresetServiceClient presets(host_);
    client::Result<palomir::v1::ListPresetsResponse> answer = co_await presets.listPresets(request);
    if (!answer.ok()) {
        // A panel that closes while the presets load cancels the call; that
        // is no failure to show.
        report_(answer.error());
        // The presets listed earlier stay in place after a failed call.
        co_return;
    }
    std::vector<palomir::v1::Preset> listed(answer->presets().begin(), answer->presets().end());
    setPresets(std::move(listed));
}

void LibraryLooks::applyPreset(const palomir::v1::Preset& preset,
                               const std::optional<QString>& only) {
    assert(QThread::currentThread() == thread());
    palomir::v1::ApplyPresetRequest request;
    // Only the preset's id travels; lookPreview sends the settings themselves instead.
    request.set_preset_id(preset.preset_id());
    *request.mutable_selector() = selector_(only);
    // The same policy as in lookPreview, so that preview and applied look treat local adjustments
    // alike.
    request.set_local_policy(palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    request.set_actor(palomir::v1::ACTOR_USER);
    const client::PresetServiceClient presets(host_);
    send_(answered(presets.applyPreset(request)));
}

// Preset and id are taken by value because the coroutine suspends at the render call, when a
// caller's originals may already be gone.
client::Task<std::optional<Thumbnail>> LibraryLooks::lookPreview(palomir::v1::Preset preset,
                                                                 QString id,
                                                                 std::uint32_t longEdge) {
    palomir::v1::RenderRequest request;
    palomir::v1::RenderedPicture& picture = *request.mutable_picture();
    picture.set_version_id(id.toStdString());
    picture.set_long_edge(longEdge);
    picture.set_color_space(palomir::v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    // The look travels as an operation inside the render request, so previewing makes no
    // ApplyPreset call.
    palomir::v1::ApplySettings& apply = *picture.add_operations()->mutable_apply_settings();
    // A preset without settings is previewed with empty ones.
    *apply.mutable_settings() = preset.settings();
    apply.set_local_policy(palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    request.set_format(palomir::v1::EXPORT_FORMAT_JPEG);
    request.set_quality(kPreviewQuality);
    const client::RenderServiceClient render(host_);
    client::Result<palomir::v1::RenderResponse> answer = co_await render.render(request);
    std::optional<Thumbnail> preview;
    // A look without a preview shows none; nothing is reported.
    if (!answer.ok()) co_return preview;
    // The Display P3 JPEG decoded now and turned into sRGB, like thumbnails.
    preview = ThumbnailStore::decode(answer->image(), true);
    co_return preview;
}

void LibraryLooks::copySettings(const std::optional<QString>& only) {
    assert(QThread::currentThread() == thread());
    // Copying reads from a single photo: a given id wins, otherwise the current one is asked for.
    // Pasting goes through the selector instead and can reach several photos.
    const std::optional<QString> id = only ? only : current_();
    if (!id || !clipboard_) return;
    // The application answers the request with the copy-settings sheet.
    clipboard_->setRequest(client::SettingsClipboard::Request(id->toStdString()));
}

// False without a clipboard, so callers need no null check of their own.
bool LibraryLooks::hasClipboard() const { return clipboard_ && clipboard_->hasSettings(); }

void LibraryLooks::pasteSettings(const std::optional<QString>& only) {
    assert(QThread::currentThread() == thread());
    if (!clipboard_) return;
    send_(clipboard_->paste(selector_(only)));
}

}  // namespace palomir::library
