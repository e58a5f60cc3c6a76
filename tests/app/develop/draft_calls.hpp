// The draft calls the develop tests count on the host.

#pragma once

namespace palomir::develop::testing {

inline constexpr const char* k_set_draft = "palomir.v1.RenderService/SetDraft";
inline constexpr const char* k_commit_draft = "palomir.v1.RenderService/CommitDraft";

}  // namespace palomir::develop::testing
