/*
 * Turns calls to the host into short use names and counts them while recording is on. A call
 * passes from record through useNames, which joins the call's own name with the kinds of operation
 * in its request and drops what acceptable refuses. The counts and the recording switch share one
 * mutex, and names are made outside it. take hands the counts over and starts afresh, while
 * observer wraps a shared tally as the callback that feeds record.
 */
#include "palomir/settings/usage_tally.hpp"

#include <algorithm>
#include <set>

#include "palomir/v1/document.pb.h"

namespace palomir::settings {
namespace {

// "call." and the last non-empty part of the path between "/" separators;
// the whole path when it has none.
std::string callName(std::string_view method) {
    std::string_view last;
    std::string_view rest = method;
    while (!rest.empty()) {
        // When no slash is left, find gives npos and substr takes the whole rest, so the last part
        // needs no case of its own.
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Skipping empty parts makes "/a/b/" give "b" and not an empty name.
        if (!part.empty()) last = part;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return "call." + std::string(last.empty() ? method : last);
}

// "heal" for RETOUCH_MODE_HEAL; a number outside the enumeration in
// parentheses, which the filter then drops.
std::string retouchModeName(int mode) {
    // Checked first because the protobuf lookup gives an empty string for an unknown number, and
    // the bare "retouch." would consist of accepted characters only.
    if (!palomir::v1::RetouchMode_IsValid(mode)) return "(" + std::to_string(mode) + ")";
    std::string name = palomir::v1::RetouchMode_Name(static_cast<palomir::v1::RetouchMode>(mode));
    constexpr std::string_view prefix = "RETOUCH_MODE_";
    if (name.starts_with(prefix)) name.erase(0, prefix.size());
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// The use name of one set operation.
std::string operationName(const palomir::v1::Operation& operation) {
    using Case = palomir::v1::Operation::OperationCase;
    switch (operation.operation_case()) {
        case Case::kSetParameter:
            // The adjustment's identifier is text from the request, so acceptable has to judge it.
            // Setting, enabling and resetting "exposure" all give "adjust.exposure" and count as
            // one kind.
            return "adjust." + operation.set_parameter().adjustment();
        case Case::kSetEnabled:
            return "adjust." + operation.set_enabled().adjustment();
        case Case::kResetAdjustment:
            return "adjust." + operation.reset_adjustment().adjustment();
        case Case::kApplySettings:
            return "edit.applySettings";
        case Case::kInsertLocalAdjustment:
            return "edit.insertLocalAdjustment";
        case Case::kUpdateLocalAdjustment:
            return "edit.updateLocalAdjustment";
        case Case::kRemoveLocalAdjustment:
            return "edit.removeLocalAdjustment";
        case Case::kMoveLocalAdjustment:
            return "edit.moveLocalAdjustment";
        // A spot that is not set has the mode unspecified.
        case Case::kInsertRetouchSpot:
            return "retouch." + retouchModeName(operation.insert_retouch_spot().spot().mode());
        case Case::kUpdateRetouchSpot:
            return "edit.updateRetouchSpot";
        case Case::kRemoveRetouchSpot:
            return "edit.removeRetouchSpot";
        case Case::kMoveRetouchSpot:
            return "edit.moveRetouchSpot";
        case Case::kTurnPhoto:
            return "edit.turnPhoto";
        case Case::OPERATION_NOT_SET:
            break;
    }
    return {};
}

// Refuses a name as a whole and never shortens it. The ranges are spelled out so that the locale
// has no say in what counts as a letter.
bool acceptable(const std::string& name) {
    if (name.size() > UsageTally::kNameLength) return false;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.';
    });
    if (!plain) return false;
    const auto& ignored = UsageTally::ignoredNames();
    return std::find(ignored.begin(), ignored.end(), name) == ignored.end();
}

}  // namespace

const std::vector<std::string>& UsageTally::ignoredNames() {
    static const std::vector<std::string> names{"call.GetInfo", "call.GetCatalogInfo"};
    return names;
}

// The call's name comes first, then each kind once in sorted order: two changes to "exposure" and
// a turn add just "adjust.exposure" and "edit.turnPhoto". It reads no tally state, so record can
// call it without the lock.
std::vector<std::string> UsageTally::useNames(std::string_view method,
                                              const palomir::v1::ApplyOperationsRequest* request) {
    std::vector<std::string> names{callName(method)};
    if (request != nullptr) {
        // std::set orders by bytes, which for these ASCII names is code-point order.
        std::set<std::string> kinds;
        for (const palomir::v1::Operation& operation : request->operations()) {
            // operationName gives an empty string here, which would pass acceptable.
            if (operation.operation_case() == palomir::v1::Operation::OPERATION_NOT_SET) continue;
            kinds.insert(operationName(operation));
        }
        names.insert(names.end(), kinds.begin(), kinds.end());
    }
    std::erase_if(names, [](const std::string& name) { return !acceptable(name); });
    return names;
}

void UsageTally::record(std::string_view method,
                        const palomir::v1::ApplyOperationsRequest* request) {
    {
        // This early look spares the work of making names while recording is off.
        std::lock_guard lock(mutex_);
        if (!state_.recording) return;
    }
    const std::vector<std::string> names = useNames(method, request);
    std::lock_guard lock(mutex_);
    // Recording may have been turned off while the names were made.
    if (!state_.recording) return;
    for (const std::string& name : names) {
        // Looked up before the limit is tested, so a full table still counts the names it holds
        // and turns away only new ones.
        const auto found = state_.uses.find(name);
        if (found != state_.uses.end()) {
            ++found->second;
        } else if (state_.uses.size() < kNameLimit) {
            state_.uses.emplace(name, 1);
        }
    }
}

UsageTally::Counts UsageTally::take() {
    std::lock_guard lock(mutex_);
    // Moving the counts out and leaving an empty map under one lock keeps a use from being lost or
    // handed out twice.
    return std::exchange(state_.uses, {});
}

void UsageTally::setRecording(bool recording) {
    std::lock_guard lock(mutex_);
    state_.recording = recording;
    // Cleared under the same lock as the switch, so with the second test in record no count
    // outlives turning off.
    if (!recording) state_.uses.clear();
}

client::PalomirHost::Observer UsageTally::observer(std::shared_ptr<UsageTally> tally) {
    // The closure holds a share of the tally and keeps it alive as long as the observer exists.
    // The pointer must not be null, as it is used unchecked.
    return [tally = std::move(tally)](std::string_view method,
                                      const palomir::v1::ApplyOperationsRequest* request) {
        tally->record(method, request);
    };
}

}  // namespace palomir::settings
