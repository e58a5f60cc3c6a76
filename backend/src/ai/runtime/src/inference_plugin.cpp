/*
 * Finds, loads and checks the shared library that runs the networks. The search looks beside the
 * binary that holds this code, then at the path fixed at build time; the first file found is
 * opened, its function table fetched and the table's versions compared, and only then is the
 * library prepared with the thread counts. Callers get the table through inference_plugin, which
 * keeps the first outcome, good or bad, for the life of the process.
 */
#include "palomir/ai/inference_plugin.hpp"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <system_error>

#include "inference_plugin_table.hpp"
#include "inference_threads_state.hpp"
#include "palomir/ai/runtime_version.hpp"
#include "text_sink.hpp"

namespace palomir::ai::detail {
namespace {

Error plugin_failed(std::string reason) {
    return Error(ErrorCode::model_load_failed, "the inference plugin could not be loaded")
        .with_detail("reason", std::move(reason));
}

std::string loader_error() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "no error description";
}

// The file of the binary that holds this code: the program itself (which the
// loader names by its argv[0] only, so it is read from /proc), or the shared
// library that links the runtime.
std::filesystem::path binary_holding_runtime() {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<const void*>(&binary_holding_runtime), &info,
                  reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return {};
    }
    std::error_code error;
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        // A link that cannot be read gives an empty path, which makes the caller leave this place
        // out of the search instead of failing.
        return error ? std::filesystem::path() : program;
    }
    const auto library = std::filesystem::weakly_canonical(map->l_name, error);
    return error ? std::filesystem::path() : library;
}

}  // namespace

std::vector<std::filesystem::path> inference_plugin_candidates() {
    std::vector<std::filesystem::path> candidates;
    if (const auto binary = binary_holding_runtime(); !binary.empty()) {
        candidates.push_back(binary.parent_path() / PALOMIR_INFERENCE_PLUGIN_NAME);
    }
    const std::filesystem::path built = PALOMIR_INFERENCE_PLUGIN_PATH;
    // Both places can be the same file when the program runs from its build folder. Naming it once
    // keeps the "looked for" message free of repeats; the built path is in the list either way.
    if (candidates.empty() || candidates.front() != built) candidates.push_back(built);
    return candidates;
}

Result<const plugin::Table*> open_inference_plugin(
    const std::vector<std::filesystem::path>& candidates) {
    const std::filesystem::path* found = nullptr;
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            // The first existing file decides. If it later fails to load or has the wrong version,
            // the remaining candidates are not tried.
            found = &candidate;
            break;
        }
    }
    if (found == nullptr) {
        std::string places;
        for (const auto& candidate : candidates) {
            places += (places.empty() ? "" : ", ") + candidate.string();
        }
        return plugin_failed("the inference plugin is missing (looked for " + places + ")");
    }
    const std::string path = found->string();

    // Never closed: once loaded, LibTorch's libraries cannot be unloaded
    // safely, and a file that is no plugin costs a handle at most.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's undefined symbols during dlopen, so a missing one is
    // reported here and not in the middle of a run.
    if (library == nullptr) {
        return plugin_failed("the inference plugin " + path + " does not load: " + loader_error());
    }
    ::dlerror();
    // The dlerror call above drops any older message, so the text read after a failed dlsym
    // belongs to this lookup.
    const auto entry =
        reinterpret_cast<const plugin::Table* (*)()>(::dlsym(library, plugin::k_table_symbol));
    if (entry == nullptr) {
        return plugin_failed(path + " is no inference plugin: " + loader_error());
    }
    const plugin::Table* table = entry();
    // The interface version is compared before any other member is used, since the rest of the
    // table is only known to have the expected layout when it matches.
    if (table == nullptr || table->interface_version != plugin::k_interface_version) {
        return plugin_failed(
            "the inference plugin " + path + " is of interface version " +
            (table != nullptr ? std::to_string(table->interface_version) : std::string("none")) +
            ", not " + std::to_string(plugin::k_interface_version));
    }
    if (table->library_version == nullptr || table->library_version != libtorch_version()) {
        return plugin_failed("the inference plugin " + path + " was built for LibTorch " +
                             (table->library_version != nullptr ? table->library_version : "?") +
                             ", not " + std::string(libtorch_version()));
    }
    std::string reason;
    // From here on set_inference_threads refuses changes, even if prepare fails below. An earlier
    // return, such as for a missing file, leaves the settings open.
    const InferenceThreads threads = give_inference_threads();
    if (table->prepare(threads.intra_op, threads.inter_op, text_sink(reason)) !=
        plugin::Status::ok) {
        return plugin_failed("the inference plugin " + path + " could not be prepared: " + reason);
    }
    return table;
}

Result<const plugin::Table*> inference_plugin() {
    // Initialised by the first caller while concurrent callers wait. An error is kept too, so a
    // plugin put in place afterwards is not seen until the process restarts.
    static const Result<const plugin::Table*> plugin =
        open_inference_plugin(inference_plugin_candidates());
    return plugin;
}

Result<InferenceThreads> inference_library_threads() {
    // Asking for the counts opens the plugin if nothing has yet, and so also fixes the thread
    // settings.
    const auto opened = inference_plugin();
    if (!opened) return opened.error();
    std::uint32_t intra_op = 0;
    std::uint32_t inter_op = 0;
    opened.value()->thread_counts(&intra_op, &inter_op);
    return InferenceThreads{.intra_op = intra_op, .inter_op = inter_op};
}

}  // namespace palomir::ai::detail
