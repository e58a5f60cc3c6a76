/*
 * Fetches the list of adjustments and then the local parameters from the module service, and
 * announces each by a signal. The two requests run one after the other in a single coroutine. An
 * error goes to the reporter and ends the load, leaving in place what was stored until then.
 */
#include "palomir/develop/adjustment_catalogue.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <utility>

#include "palomir/client/service_clients.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using google::protobuf::util::MessageDifferencer;

// The layout starts from an empty list, so it can be read before the first load.
AdjustmentCatalogue::AdjustmentCatalogue(std::shared_ptr<client::PalomirHost> host, Reporter report)
    : host_(std::move(host)), report_(std::move(report)), layout_(std::vector<v1::Adjustment>()) {}

AdjustmentCatalogue::~AdjustmentCatalogue() = default;

void AdjustmentCatalogue::setLayout(InspectorLayout layout) {
    layout_ = std::move(layout);
    // Emitted on each call, even for an equal layout; the local parameters are compared first
    // instead.
    emit layoutChanged();
}

Task<> AdjustmentCatalogue::load() {
    const client::ModuleServiceClient modules(host_);
    const v1::ListAdjustmentsRequest adjustmentsRequest;
    Result<v1::ListAdjustmentsResponse> adjustments =
        co_await modules.listAdjustments(adjustmentsRequest);
    if (!adjustments.ok()) {
        report_(adjustments.error());
        co_return;
    }
    std::vector<v1::Adjustment> list(adjustments.value().adjustments().begin(),
                                     adjustments.value().adjustments().end());
    // Published before the second request, so a failure there leaves the new layout beside the
    // earlier local parameters.
    setLayout(InspectorLayout(std::move(list)));
    const v1::ListLocalParametersRequest parametersRequest;
    Result<v1::ListLocalParametersResponse> parameters =
        co_await modules.listLocalParameters(parametersRequest);
    if (!parameters.ok()) {
        report_(parameters.error());
        co_return;
    }
    std::vector<v1::LocalParameter> local(parameters.value().parameters().begin(),
                                          parameters.value().parameters().end());
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second range as the first one has. The same parameters in another order count as a change.
    if (local.size() != localParameters_.size() ||
        !std::equal(
            local.begin(), local.end(), localParameters_.begin(),
            [](const auto& a, const auto& b) { return MessageDifferencer::Equals(a, b); })) {
        localParameters_ = std::move(local);
        emit localParametersChanged();
    }
}

}  // namespace palomir::develop
