/*
 * Finds the models that are installed beside the program and confirms that one of them is
 * complete. The directory is derived from where the running binary lies, and an empty path stands
 * for a failed lookup, which carried_model then reports as a model that is not installed.
 */
#include "palomir/ai/carried_models.hpp"

#include <dlfcn.h>

#include <string>

#include "palomir/foundation/check.hpp"

namespace palomir::ai {

std::filesystem::path carried_models_directory() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&carried_models_directory), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return {};
    }
    std::error_code error;
    // Links are resolved first, so the result follows the real binary: /opt/p/bin/app gives
    // /opt/p/share/palomir/models.
    const std::filesystem::path binary = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (error) return {};
    return binary.parent_path().parent_path() / "share" / "palomir" / "models";
}

Result<std::filesystem::path> carried_model(const ModelManifest& model,
                                            const std::filesystem::path& directory) {
    PALOMIR_CHECK(model.backend == ModelBackend::vision, "only a carried model is looked up here");
    const std::filesystem::path package = directory / model.id / model.compiled_folder;
    for (const std::string_view file : k_model_package_files) {
        std::error_code error;
        // An empty directory must be refused here, or the package path would be relative and be
        // searched for in the working directory.
        if (directory.empty() || !std::filesystem::is_regular_file(package / file, error)) {
            return Error(ErrorCode::model_not_installed,
                         "the model " + std::string(model.id) + " is not installed")
                .with_detail("model_id", std::string(model.id))
                .with_detail("reason", "the program's copy lacks " + std::string(file));
        }
    }
    return package;
}

}  // namespace palomir::ai
