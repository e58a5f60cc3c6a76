/*
 * Keeps one set of copied settings with its local adjustments policy, and makes the host calls
 * that copying and pasting need. fetch brings a version's settings back to its caller and leaves
 * the clipboard as it is; store fills the clipboard, and paste sends what it holds. store,
 * setRequest and paste belong on the object's own thread, while the calls run on in coroutines
 * that hold only their own data.
 */
#include "palomir/client/settings_clipboard.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <cassert>
#include <utility>

#include "palomir/client/service_clients.hpp"

namespace palomir::client {

namespace {

// The calls own everything they need, so that the clipboard may go while
// they run.
Task<Result<palomir::v1::CopySettingsResponse>> copySettings(
    std::shared_ptr<PalomirHost> host, palomir::v1::CopySettingsRequest request) {
    const EditServiceClient edits(std::move(host));
    Result<palomir::v1::CopySettingsResponse> copied = co_await edits.copySettings(request);
    co_return copied;
}

Task<Status> pasteSettings(std::shared_ptr<PalomirHost> host,
                           palomir::v1::PasteSettingsRequest request) {
    const EditServiceClient edits(std::move(host));
    Result<palomir::v1::PasteSettingsResponse> pasted = co_await edits.pasteSettings(request);
    // The paste's job is not followed here.
    if (!pasted.ok()) co_return Status(pasted.error());
    co_return Status();
}

Task<Status> nothingToPaste() { co_return Status(); }

}  // namespace

SettingsClipboard::SettingsClipboard(std::shared_ptr<PalomirHost> host) : host_(std::move(host)) {}

SettingsClipboard::~SettingsClipboard() = default;

void SettingsClipboard::setRequest(std::optional<Request> request) {
    assert(QThread::currentThread() == thread());
    request_ = std::move(request);
    emit requestChanged();
}

Task<Result<palomir::v1::CopySettingsResponse>> SettingsClipboard::fetch(
    const std::string& versionID, const std::vector<std::string>& adjustments) const {
    palomir::v1::CopySettingsRequest request;
    request.set_version_id(versionID);
    // The selection is created by the first adjustment added, so an empty list sends a request
    // with no selection set, rather than an empty one.
    for (const std::string& adjustment : adjustments) {
        request.mutable_selection()->add_adjustments(adjustment);
    }
    request.set_changed_only(true);
    return copySettings(host_, std::move(request));
}

void SettingsClipboard::store(palomir::v1::Settings settings,
                              palomir::v1::LocalAdjustmentsPolicy localPolicy) {
    assert(QThread::currentThread() == thread());
    bool changed = false;
    // Compares by content, so storing equal settings again is silent. An empty clipboard counts as
    // changed even when the settings coming in are all defaults.
    if (!settings_ || !google::protobuf::util::MessageDifferencer::Equals(*settings_, settings)) {
        settings_ = std::move(settings);
        changed = true;
    }
    // By number, so that a value the schema does not name still counts.
    if (static_cast<int>(localPolicy_) != static_cast<int>(localPolicy)) {
        localPolicy_ = localPolicy;
        changed = true;
    }
    // One signal covers both values, sent when both are in place, so a slot that reads them does
    // not see new settings beside the old policy.
    if (changed) emit contentsChanged();
}

Task<Status> SettingsClipboard::paste(const palomir::v1::AssetSelector& selector) const {
    assert(QThread::currentThread() == thread());
    // An empty clipboard gives the same Status as a paste that went through, with no call to the
    // host.
    if (!settings_) return nothingToPaste();
    // What the clipboard holds now is what is sent, whatever a store does
    // while the call runs.
    palomir::v1::PasteSettingsRequest request;
    *request.mutable_settings() = *settings_;
    *request.mutable_selector() = selector;
    request.set_local_policy(localPolicy_);
    request.set_actor(palomir::v1::ACTOR_USER);
    return pasteSettings(host_, std::move(request));
}

}  // namespace palomir::client
