/*
 * Maps a model's protocol values to what its settings row shows: whether it can be downloaded, and
 * the text keys for its task and for what blocks it. The functions are independent lookups without
 * shared state.
 */
#include "palomir/settings/models_tab_rows.hpp"

namespace palomir::settings {

bool isDownloadable(const palomir::v1::Model& model) {
    return model.backend() == palomir::v1::MODEL_BACKEND_COREML;
}

const char* taskKey(palomir::v1::ModelTask task) {
    switch (task) {
        case palomir::v1::MODEL_TASK_SUPER_RESOLUTION:
            return "settings.models.task.superResolution";
        case palomir::v1::MODEL_TASK_DENOISE_RGB:
            return "settings.models.task.denoiseRgb";
        case palomir::v1::MODEL_TASK_DENOISE_RAW:
            return "settings.models.task.denoiseRaw";
        case palomir::v1::MODEL_TASK_SEGMENTATION_SUBJECT:
            return "settings.models.task.subject";
        case palomir::v1::MODEL_TASK_SEGMENTATION_PERSON:
            return "settings.models.task.person";
        case palomir::v1::MODEL_TASK_SEGMENTATION_SCENE:
            return "settings.models.task.scene";
        case palomir::v1::MODEL_TASK_INPAINT:
            return "settings.models.task.inpaint";
        // Also takes task values added to the protocol later, so the caller gets a usable key in
        // every case.
        default:
            return "settings.models.task.other";
    }
}

const char* blockerKey(palomir::v1::ModelBlocker blocker) {
    switch (blocker) {
        case palomir::v1::MODEL_BLOCKER_NO_SELF_TEST:
            return "settings.models.blocked.noSelfTest";
        case palomir::v1::MODEL_BLOCKER_UNPUBLISHED:
            return "settings.models.blocked.unpublished";
        // Null stands for a model without a blocker text, so test the result before looking it up
        // as a key.
        default:
            return nullptr;
    }
}

}  // namespace palomir::settings
