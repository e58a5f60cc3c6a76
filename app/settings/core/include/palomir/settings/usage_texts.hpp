#pragma once
// The keys of the usage question, the privacy tab and the pre-release notice
// in the settings module's table. Plain data: any thread.
#include <array>

namespace palomir::settings {

inline constexpr std::array<const char*, 22> kUsageTextKeys{
    "usage.prompt.title",   "usage.prompt.message", "usage.holds",
    "usage.holds.setup",    "usage.holds.use",      "usage.never",
    "usage.never.identity", "usage.never.photos",   "usage.never.edits",
    "usage.never.mac",      "usage.changeLater",    "usage.decline",
    "usage.share",          "usage.updates",        "settings.usage",
    "settings.usage.share", "settings.usage.note",  "settings.usage.updates",
    "beta.notice.title",    "beta.notice.message",  "beta.notice.disclaimer",
    "beta.notice.close"};

}  // namespace palomir::settings
