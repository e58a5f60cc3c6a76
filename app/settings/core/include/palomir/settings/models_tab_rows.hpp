#pragma once
// What a row of the models tab says about a listed model: whether it is
// downloaded into the models folder or built in, and the key of its task's
// label. Plain data: any thread.
#include <array>

#include "palomir/v1/ai_service.pb.h"

namespace palomir::settings {

// Downloaded into the models folder exactly when the backend is 1; every
// other value is built in.
bool isDownloadable(const palomir::v1::Model& model);
// The label's key; a task this build does not name is "other".
const char* taskKey(palomir::v1::ModelTask task);
// The key of the reason a downloadable model cannot be installed by this
// build (no self-test on its weights, or no published size or digest); null
// when it can, or for a blocker this build does not name.
const char* blockerKey(palomir::v1::ModelBlocker blocker);

// Every key of the settings table that the models tab shows.
inline constexpr std::array<const char*, 19> kModelsTabTextKeys{
    "settings.models.intro",
    "settings.models.download",
    "settings.models.memory",
    "settings.models.builtIn",
    "settings.models.install",
    "settings.models.blocked.noSelfTest",
    "settings.models.blocked.unpublished",
    "settings.models.remove",
    "settings.models.remove.title",
    "settings.models.remove.message",
    "settings.models.keep",
    "settings.models.task.superResolution",
    "settings.models.task.denoiseRgb",
    "settings.models.task.denoiseRaw",
    "settings.models.task.subject",
    "settings.models.task.person",
    "settings.models.task.scene",
    "settings.models.task.inpaint",
    "settings.models.task.other"};

}  // namespace palomir::settings
