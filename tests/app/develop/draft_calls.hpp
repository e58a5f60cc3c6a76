// The draft calls the develop tests count on the host.

#pragma once

namespace palomir::develop::testing {

inline constexpr const char* kSetDraft = "palomir.v1.RenderService/SetDraft";
inline constexpr const char* kCommitDraft = "palomir.v1.RenderService/CommitDraft";

}  // namespace palomir::develop::testing
