// The open version's history as last read.
#include "palomir/develop/version_history.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <utility>

namespace palomir::develop {

VersionHistory::~VersionHistory() = default;

void VersionHistory::setHistory(std::optional<palomir::v1::GetHistoryResponse> history) {
    const bool same =
        history_.has_value() == history.has_value() &&
        (!history_ || google::protobuf::util::MessageDifferencer::Equals(*history_, *history));
    if (same) return;
    history_ = std::move(history);
    emit historyChanged();
}

}  // namespace palomir::develop
