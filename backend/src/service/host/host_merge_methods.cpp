// Registration of the merge methods: FindMerges, StartMerge and GetMerge
// answer at once; PreviewMerge hands its reply and cancellation to the merge
// service, whose preview thread answers later.

#include "descriptor_lookup.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::service {

void HostState::register_merge_methods() {
    const google::protobuf::ServiceDescriptor& service =
        detail::find_service(*v1::FindMergesRequest::descriptor()->file(), "MergeService");

    registry.add_unary<v1::FindMergesRequest, v1::FindMergesResponse>(
        detail::find_method(service, "FindMerges"), [this](const v1::FindMergesRequest& request) {
            return merge_service.find_merges(request);
        });
    registry.add_deferred_unary<v1::PreviewMergeRequest, v1::PreviewMergeResponse>(
        detail::find_method(service, "PreviewMerge"),
        [this](const v1::PreviewMergeRequest& request, CallId call) -> Status {
            // The reply first: it marks the call as answered later, so that a
            // cancellation completes it at once.
            Reply reply = reply_to(call);
            const std::stop_token cancellation = cancellation_of(call);
            return merge_service.preview_merge(request, std::move(reply), cancellation);
        });
    registry.add_unary<v1::StartMergeRequest, v1::StartMergeResponse>(
        detail::find_method(service, "StartMerge"), [this](const v1::StartMergeRequest& request) {
            // A socket client's merged file lies in its folder, if it has one.
            return merge_service.start_merge(request, client_export_root());
        });
    registry.add_unary<v1::GetMergeRequest, v1::GetMergeResponse>(
        detail::find_method(service, "GetMerge"),
        [this](const v1::GetMergeRequest& request) { return merge_service.get_merge(request); });
}

}  // namespace palomir::service
