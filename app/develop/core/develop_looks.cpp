/*
 * Lists presets, LUTs and LUT encodings, applies, saves and imports, and copies or pastes
 * settings, using coroutines that ask the host's services. Listings run in the caller's own
 * coroutine, while applying, saving, importing and pasting start in scope_ and are counted in
 * unfinished_. The photo's version is read when a method is called and passed on by value, so a
 * photo opened meanwhile does not redirect the work. A host's refusal goes to report_, and the
 * caller of a listing, save or import gets an empty list, false or nullopt.
 */
#include "palomir/develop/develop_looks.hpp"

#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

namespace {

// Narrows a request to one version, so that applying or pasting reaches no other photo.
v1::AssetSelector onlyVersion(const std::string& versionID) {
    v1::AssetSelector selector;
    selector.mutable_versions()->add_version_ids(versionID);
    return selector;
}

}  // namespace

// scope_ and unfinished_ are kept as references and must outlive this object. The functions in
// photo are asked anew at each use, since the open version changes over time.
DevelopLooks::DevelopLooks(std::shared_ptr<client::PalomirHost> host, Reporter report,
                           client::TaskScope& scope, client::UnfinishedChanges& unfinished,
                           Photo photo)
    : host_(std::move(host)),
      report_(std::move(report)),
      scope_(scope),
      unfinished_(unfinished),
      photo_(std::move(photo)) {}

Task<std::vector<v1::Preset>> DevelopLooks::presets() {
    std::vector<v1::Preset> listed;
    const v1::ListPresetsRequest request;
    const client::PresetServiceClient presets(host_);
    // The coroutine reads report_ after this wait, so the object has to live until the answer is
    // in.
    Result<v1::ListPresetsResponse> answer = co_await presets.listPresets(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return listed;
    }
    listed.assign(answer.value().presets().begin(), answer.value().presets().end());
    co_return listed;
}

// Does nothing without an open version. It returns at once; the outcome is seen through later
// events or through report_.
void DevelopLooks::apply(const v1::Preset& preset) {
    const std::optional<std::string> versionID = photo_.versionID();
    if (!versionID) return;
    // begin() is called here, so the change already counts as unfinished when apply() returns, not
    // just when the host answers.
    scope_.start(client::UnfinishedChanges::counted(
        unfinished_.begin(), applyPresetTask(preset.preset_id(), *versionID)));
}

// The strings are taken by value and live in the coroutine's frame. References would dangle, as
// apply() returns while this is still waiting.
Task<> DevelopLooks::applyPresetTask(std::string presetID, std::string versionID) {
    v1::ApplyPresetRequest request;
    request.set_preset_id(presetID);
    *request.mutable_selector() = onlyVersion(versionID);
    request.set_local_policy(v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    request.set_actor(v1::ACTOR_USER);
    const client::PresetServiceClient presets(host_);
    Result<v1::ApplyPresetResponse> answer = co_await presets.applyPreset(request);
    // The job's id is not followed: its changes arrive as events.
    if (!answer.ok()) report_(answer.error());
}

// Gives true when the host has stored the preset, and false without an open version or after a
// failure.
Task<bool> DevelopLooks::savePreset(std::string name) {
    const std::optional<std::string> versionID = photo_.versionID();
    if (!versionID) co_return false;
    // The save goes on when the caller stops waiting (a drawer that closes).
    const std::shared_ptr<TaskOutcome<bool>> saving = TaskOutcome<bool>::start(
        scope_, client::UnfinishedChanges::counted(unfinished_.begin(),
                                                   savePresetTask(std::move(name), *versionID)));
    Result<bool> saved = co_await saving->value();
    // Two layers are tested: ok() tells whether the task gave an outcome, and the bool inside
    // whether the host accepted the save. value() may be read only after ok().
    co_return saved.ok() && saved.value();
}

// Reports the failure itself, because savePreset() may have stopped waiting by then and would not
// see it.
Task<bool> DevelopLooks::savePresetTask(std::string name, std::string versionID) {
    v1::SavePresetRequest request;
    request.set_name(name);
    request.set_version_id(versionID);
    const client::PresetServiceClient presets(host_);
    Result<v1::SavePresetResponse> answer = co_await presets.savePreset(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return false;
    }
    co_return true;
}

Task<std::vector<v1::Lut>> DevelopLooks::luts() {
    std::vector<v1::Lut> listed;
    const v1::ListLutsRequest request;
    const client::LutServiceClient luts(host_);
    Result<v1::ListLutsResponse> answer = co_await luts.listLuts(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return listed;
    }
    listed.assign(answer.value().luts().begin(), answer.value().luts().end());
    co_return listed;
}

Task<std::vector<v1::LutEncoding>> DevelopLooks::lutEncodings() {
    std::vector<v1::LutEncoding> listed;
    const v1::ListLutEncodingsRequest request;
    const client::LutServiceClient luts(host_);
    Result<v1::ListLutEncodingsResponse> answer = co_await luts.listLutEncodings(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return listed;
    }
    listed.assign(answer.value().encodings().begin(), answer.value().encodings().end());
    co_return listed;
}

Task<std::optional<v1::Lut>> DevelopLooks::importLUT(QUrl file, std::string inputEncoding,
                                                     std::string outputEncoding) {
    // The file's own path, with plain spaces and characters, never percent-encoded.
    std::string path = file.toLocalFile().toStdString();
    // The import goes on when the caller stops waiting (a panel that closes).
    const std::shared_ptr<TaskOutcome<std::optional<v1::Lut>>> importing =
        TaskOutcome<std::optional<v1::Lut>>::start(
            scope_,
            client::UnfinishedChanges::counted(
                unfinished_.begin(), importLUTTask(std::move(path), std::move(inputEncoding),
                                                   std::move(outputEncoding))));
    Result<std::optional<v1::Lut>> imported = co_await importing->value();
    // Nullopt comes from here when the task gave no outcome, and from the task itself when the
    // host refused the file. The caller cannot tell the two apart.
    if (!imported.ok()) co_return std::nullopt;
    co_return std::move(imported.value());
}

Task<std::optional<v1::Lut>> DevelopLooks::importLUTTask(std::string path,
                                                         std::string inputEncoding,
                                                         std::string outputEncoding) {
    std::optional<v1::Lut> imported;
    v1::ImportLutRequest request;
    request.set_path(path);
    request.set_input_encoding(inputEncoding);
    request.set_output_encoding(outputEncoding);
    const client::LutServiceClient luts(host_);
    Result<v1::ImportLutResponse> answer = co_await luts.importLut(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return imported;
    }
    imported = answer.value().lut();
    co_return imported;
}

// Puts a request naming the version on the clipboard, not settings read here. Without a version or
// a clipboard the earlier content stays.
void DevelopLooks::copySettings() {
    const std::optional<std::string> versionID = photo_.versionID();
    client::SettingsClipboard* clipboard = photo_.clipboard();
    if (!versionID || !clipboard) return;
    clipboard->setRequest(client::SettingsClipboard::Request(*versionID));
}

bool DevelopLooks::canPasteSettings() const {
    client::SettingsClipboard* clipboard = photo_.clipboard();
    // The clipboard must be tested before it is asked. pasteSettings() repeats the first two tests
    // but leaves an empty clipboard to paste().
    return photo_.versionID() && clipboard && clipboard->hasSettings();
}

void DevelopLooks::pasteSettings() {
    const std::optional<std::string> versionID = photo_.versionID();
    client::SettingsClipboard* clipboard = photo_.clipboard();
    if (!versionID || !clipboard) return;
    scope_.start(client::UnfinishedChanges::counted(
        unfinished_.begin(),
        pasteTask(QPointer<client::SettingsClipboard>(clipboard), *versionID)));
}

// The clipboard is a QObject owned elsewhere and may be destroyed before this task runs; QPointer
// is null then, where a plain pointer would dangle.
Task<> DevelopLooks::pasteTask(QPointer<client::SettingsClipboard> clipboard,
                               std::string versionID) {
    if (!clipboard) co_return;
    // A local of the coroutine's frame, so it lives through the wait even if paste() keeps a
    // reference to it.
    const v1::AssetSelector selector = onlyVersion(versionID);
    client::Status pasted = co_await clipboard->paste(selector);
    if (!pasted.ok()) report_(pasted.error());
}

}  // namespace palomir::develop
