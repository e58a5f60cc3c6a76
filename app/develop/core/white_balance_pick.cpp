/*
 * Sets the white balance from a point clicked in the photo. While the pick mode is on, a click
 * comes to pickWhiteBalance(), which ends the mode and starts a request to the render service; the
 * answer is turned into parameter operations and committed through the photo's callbacks.
 */
#include "palomir/develop/white_balance_pick.hpp"

#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/parameter_operation.hpp"
#include "palomir/v1/render_service.pb.h"
#include "stored_value.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using detail::store;

WhiteBalancePick::WhiteBalancePick(std::shared_ptr<client::PalomirHost> host, Reporter report,
                                   client::TaskScope& scope, Photo photo)
    : host_(std::move(host)), report_(std::move(report)), scope_(scope), photo_(std::move(photo)) {}

void WhiteBalancePick::setPicksWhiteBalance(bool picks) {
    if (store(picksWhiteBalance_, picks)) photo_.picksChanged();
}

void WhiteBalancePick::togglePicksWhiteBalance() {
    // The edit tool is selected before the mode goes on; switching the mode off leaves the tool
    // alone.
    if (!picksWhiteBalance_) photo_.selectEditTool();
    setPicksWhiteBalance(!picksWhiteBalance_);
}

void WhiteBalancePick::pickWhiteBalance(double x, double y) {
    // One click ends the mode, even when there is no session to ask.
    setPicksWhiteBalance(false);
    const std::optional<std::string> session = photo_.session();
    if (!session) return;
    // The version is noted at the click, so pickTask can compare it with the one open when the
    // answer comes.
    scope_.start(pickTask(*session, x, y, photo_.versionID()));
}

Task<> WhiteBalancePick::pickTask(std::string sessionID, double x, double y,
                                  std::optional<std::string> versionID) {
    v1::PickWhiteBalanceRequest request;
    request.set_session_id(sessionID);
    request.set_space(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    request.mutable_point()->set_x(x);
    request.mutable_point()->set_y(y);
    request.set_radius(4);
    const client::RenderServiceClient render(host_);
    Result<v1::PickWhiteBalanceResponse> answer = co_await render.pickWhiteBalance(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return;
    }
    std::vector<v1::Operation> operations;
    // Mode, temperature and tint go into one commit, so the custom mode does not arrive without
    // its values.
    operations.push_back(parameterOperation("white_balance", "mode", enumerationValue("custom")));
    operations.push_back(parameterOperation("white_balance", "temperature_k",
                                            numberValue(answer.value().temperature_k())));
    operations.push_back(
        parameterOperation("white_balance", "tint", numberValue(answer.value().tint())));
    // An answer for a version no longer open is dropped.
    if (!versionID || photo_.versionID() != versionID) co_return;
    photo_.commit(std::move(operations));
}

}  // namespace palomir::develop
