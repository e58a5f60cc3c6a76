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

// Every key of the settings table that the models tab shows.
inline constexpr std::array<const char*, 17> kModelsTabTextKeys{
    "settings.models.intro",
    "settings.models.download",
    "settings.models.memory",
    "settings.models.builtIn",
    "settings.models.install",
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
