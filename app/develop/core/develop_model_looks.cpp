// Presets, LUTs and copying and pasting settings while a photo is open. The
// model keeps none of the results: lists go to the caller, and what the
// backend changes arrives through its events.

#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

namespace {

// Names a single version, so the preset and paste requests built from it address the open photo
// alone.
v1::AssetSelector onlyVersion(const std::string& versionID) {
    v1::AssetSelector selector;
    selector.mutable_versions()->add_version_ids(versionID);
    return selector;
}

}  // namespace

// A failed call is reported and yields the empty list, so the caller cannot tell a failure from an
// empty library by the return value. The other two list methods here behave the same way.
Task<std::vector<v1::Preset>> DevelopModel::presets() {
    std::vector<v1::Preset> listed;
    const v1::ListPresetsRequest request;
    const client::PresetServiceClient presets(host_);
    Result<v1::ListPresetsResponse> answer = co_await presets.listPresets(request);
    if (!answer.ok()) {
        report(answer.error());
        co_return listed;
    }
    listed.assign(answer.value().presets().begin(), answer.value().presets().end());
    co_return listed;
}

void DevelopModel::apply(const v1::Preset& preset) {
    if (!versionID_) return;
    // Runs in the model's scope, so the call returns before the backend has answered. The
    // version's ID is copied now: if another photo is opened meanwhile, the preset still goes to
    // the version that was open at the call.
    scope_.start(client::UnfinishedChanges::counted(
        unfinished_.begin(), applyPresetTask(preset.preset_id(), *versionID_)));
}

// Both IDs are taken by value because the coroutine can outlive the caller's preset and the
// model's current version.
Task<> DevelopModel::applyPresetTask(std::string presetID, std::string versionID) {
    v1::ApplyPresetRequest request;
    request.set_preset_id(presetID);
    *request.mutable_selector() = onlyVersion(versionID);
    request.set_local_policy(v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    request.set_actor(v1::ACTOR_USER);
    const client::PresetServiceClient presets(host_);
    Result<v1::ApplyPresetResponse> answer = co_await presets.applyPreset(request);
    // The job's id is not followed: its changes arrive as events.
    if (!answer.ok()) report(answer.error());
}

// Returns false both when no photo is open and when saving fails; only the failure is reported,
// and that happens inside savePresetTask().
Task<bool> DevelopModel::savePreset(std::string name) {
    if (!versionID_) co_return false;
    // The save goes on when the caller stops waiting (a drawer that closes).
    const std::shared_ptr<TaskOutcome<bool>> saving = TaskOutcome<bool>::start(
        scope_, client::UnfinishedChanges::counted(unfinished_.begin(),
                                                   savePresetTask(std::move(name), *versionID_)));
    // Two layers come back: whether the awaited task produced an outcome at all, and the bool it
    // returned. The bool is read only if the first is fine, and either one failing gives false.
    Result<bool> saved = co_await saving->value();
    co_return saved.ok() && saved.value();
}

Task<bool> DevelopModel::savePresetTask(std::string name, std::string versionID) {
    v1::SavePresetRequest request;
    request.set_name(name);
    request.set_version_id(versionID);
    const client::PresetServiceClient presets(host_);
    Result<v1::SavePresetResponse> answer = co_await presets.savePreset(request);
    if (!answer.ok()) {
        report(answer.error());
        co_return false;
    }
    co_return true;
}

// The entries are copied out of the response, which ends with this coroutine.
Task<std::vector<v1::Lut>> DevelopModel::luts() {
    std::vector<v1::Lut> listed;
    const v1::ListLutsRequest request;
    const client::LutServiceClient luts(host_);
    Result<v1::ListLutsResponse> answer = co_await luts.listLuts(request);
    if (!answer.ok()) {
        report(answer.error());
        co_return listed;
    }
    listed.assign(answer.value().luts().begin(), answer.value().luts().end());
    co_return listed;
}

Task<std::vector<v1::LutEncoding>> DevelopModel::lutEncodings() {
    std::vector<v1::LutEncoding> listed;
    const v1::ListLutEncodingsRequest request;
    const client::LutServiceClient luts(host_);
    Result<v1::ListLutEncodingsResponse> answer = co_await luts.listLutEncodings(request);
    if (!answer.ok()) {
        report(answer.error());
        co_return listed;
    }
    listed.assign(answer.value().encodings().begin(), answer.value().encodings().end());
    co_return listed;
}

// An empty optional means the import brought no LUT. The reason goes through report() when the
// backend refused it, not to the caller.
Task<std::optional<v1::Lut>> DevelopModel::importLUT(QUrl file, std::string inputEncoding,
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
    // This covers a task that ended without an outcome. A refused import takes the next line
    // instead, with an ok result that holds an empty optional.
    if (!imported.ok()) co_return std::nullopt;
    co_return std::move(imported.value());
}

// Owns its path and encodings, since it may still be running after importLUT() and its caller have
// gone.
Task<std::optional<v1::Lut>> DevelopModel::importLUTTask(std::string path,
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
        report(answer.error());
        co_return imported;
    }
    imported = answer.value().lut();
    co_return imported;
}

// Hands the clipboard a request that names the open version. No settings are read here, and
// without a photo or a clipboard the call does nothing.
void DevelopModel::copySettings() {
    if (!versionID_ || !clipboard_) return;
    clipboard_->setRequest(client::SettingsClipboard::Request(*versionID_));
}

// Also asks whether the clipboard holds settings, which pasteSettings() leaves to the clipboard's
// own paste().
bool DevelopModel::canPasteSettings() const {
    return versionID_ && clipboard_ && clipboard_->hasSettings();
}

// The task gets a QPointer, which turns null if the clipboard object is destroyed, and its own
// copy of the version's ID.
void DevelopModel::pasteSettings() {
    if (!versionID_ || !clipboard_) return;
    scope_.start(client::UnfinishedChanges::counted(
        unfinished_.begin(),
        pasteTask(QPointer<client::SettingsClipboard>(clipboard_), *versionID_)));
}

Task<> DevelopModel::pasteTask(QPointer<client::SettingsClipboard> clipboard,
                               std::string versionID) {
    // Tested again when the body runs, because the check in pasteSettings() only held at the time
    // of that call.
    if (!clipboard) co_return;
    const v1::AssetSelector selector = onlyVersion(versionID);
    // The clipboard is not touched after this wait, so only the status is needed once it resumes.
    client::Status pasted = co_await clipboard->paste(selector);
    if (!pasted.ok()) report(pasted.error());
}

}  // namespace palomir::develop
