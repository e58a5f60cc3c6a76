// An installation into a prefix of its own, used as a program installed there
// uses it: the backend library loaded from the prefix answers, and the
// kernel library and the inference plugin it needs lie beside it, where the
// program hands over the one and the runtime looks for the other. With only
// what the prefix holds, a picture is imported into a catalog and rendered.

#include <dlfcn.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "call_log.hpp"
#include "palomir/palomir_backend.h"
#include "temp_dir.hpp"
#include "tiny_png.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

namespace fs = std::filesystem;

// The symbol's address in a library opened from `path`; null when either is
// missing. The library stays loaded.
void* symbol_of(const fs::path& path, const char* symbol) {
    // RTLD_NOW resolves the library's undefined functions while it opens, so a dependency missing
    // from the prefix fails here and not at some later call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // The streamed text is evaluated just when the expectation fails, so dlerror is asked when
    // there is an error to report.
    EXPECT_NE(library, nullptr) << path << ": " << ::dlerror();
    return library == nullptr ? nullptr : ::dlsym(library, symbol);
}

// The installed backend's functions and the kernel library beside it, loaded
// from a prefix that `cmake --install` filled.
struct InstalledBackend {
    fs::path kernels;
    // decltype takes the signature from the header without using the function itself, so these
    // pointers need no link to the backend. They stay null until load_installed finds the symbols,
    // and the tests assert on all three before calling one.
    decltype(&::palomir_host_create) create = nullptr;
    decltype(&::palomir_call) call = nullptr;
    decltype(&::palomir_host_destroy) destroy = nullptr;
};

// Installs the runtime component into `prefix`; false with the log on failure.
bool install_into(const fs::path& prefix) {
    // The paths are quoted for the shell because they may contain spaces. The shell opens
    // install.log before it starts the command, so the prefix folder must already exist.
    const std::string command = std::string("\"") + PALOMIR_CMAKE_COMMAND + "\" --install \"" +
                                PALOMIR_BUILD_DIR + "\" --prefix \"" + prefix.string() +
                                "\" --component runtime > \"" + (prefix / "install.log").string() +
                                "\" 2>&1";
    const bool installed = std::system(command.c_str()) == 0;
    EXPECT_TRUE(installed) << command;
    return installed;
}

// Looks up the three functions in the backend under the prefix; a symbol that is not found leaves
// its pointer null after a recorded failure. The kernel library is not opened here: its path is
// kept to be handed to the backend in the options.
InstalledBackend load_installed(const fs::path& prefix) {
    const fs::path lib = prefix / PALOMIR_INSTALL_LIBDIR;
    const fs::path backend = lib / PALOMIR_BACKEND_FILE_NAME;
    return InstalledBackend{
        .kernels = lib / "palomir" / PALOMIR_KERNELS_FILE_NAME,
        .create = reinterpret_cast<decltype(&::palomir_host_create)>(
            symbol_of(backend, "palomir_host_create")),
        .call = reinterpret_cast<decltype(&::palomir_call)>(symbol_of(backend, "palomir_call")),
        .destroy = reinterpret_cast<decltype(&::palomir_host_destroy)>(
            symbol_of(backend, "palomir_host_destroy")),
    };
}

namespace pb = google::protobuf;

// Calls `method` ("palomir.v1.CatalogService/OpenCatalog") with its request
// written as protocol-buffer text; the response, or null after recording the
// failure.
std::unique_ptr<pb::Message> call_with_text(const InstalledBackend& backend, palomir_host* host,
                                            const std::string& method, const std::string& text) {
    // The part after the slash names both message types: "palomir.v1.CatalogService/OpenCatalog"
    // gives "OpenCatalog", hence palomir.v1.OpenCatalogRequest and, further down,
    // palomir.v1.OpenCatalogResponse.
    const std::string name = method.substr(method.rfind('/') + 1);
    const std::unique_ptr<pb::Message> request = new_message("palomir.v1." + name + "Request");
    if (!pb::TextFormat::ParseFromString(text, request.get())) {
        ADD_FAILURE() << "not a " << name << " request: " << text;
        return nullptr;
    }
    const std::string bytes = request->SerializeAsString();
    CallLog log;
    // The address of the log goes along as the user pointer, and the returned identifier is what
    // the completion is later looked up by.
    const std::uint64_t id =
        backend.call(host, method.c_str(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     bytes.size(), &CallLog::on_completion, &log);
    if (!log.wait_for_completion(id)) {
        ADD_FAILURE() << method << " did not complete";
        return nullptr;
    }
    const std::optional<CallLog::Entry> completion = log.completion_of(id);
    if (!completion.has_value() || completion->failed) {
        // A failed completion carries a serialized error in its bytes in place of a response, so
        // they are decoded as one to put its code and message into the failure.
        const WireError error = decode_error(completion.has_value() ? completion->bytes : "");
        ADD_FAILURE() << method << " failed: " << error.code << " " << error.message;
        return nullptr;
    }
    std::unique_ptr<pb::Message> response =
        parse_message("palomir.v1." + name + "Response", completion->bytes);
    if (response == nullptr) ADD_FAILURE() << method << " answered no " << name << "Response";
    return response;
}

// The message field or scalar of `message` along a dotted path of field
// names ("job.state"), as protocol-buffer text; "" when a name is unknown.
std::string field_text(const pb::Message& message, const std::string& path) {
    const pb::Message* at = &message;
    std::size_t start = 0;
    // Descends through every name but the last. For "job.state" the first pass finds the dot at 3,
    // moves to the message in "job" and sets start to 4; the next search finds no dot and leaves
    // "state" for the lookup below. Names before the last must be singular message fields, because
    // GetMessage accepts no others. A message that is not set reads as its default instance.
    for (std::size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
        const pb::FieldDescriptor* field =
            at->GetDescriptor()->FindFieldByName(path.substr(start, dot - start));
        if (field == nullptr) return {};
        at = &at->GetReflection()->GetMessage(*at, field);
    }
    const pb::FieldDescriptor* field = at->GetDescriptor()->FindFieldByName(path.substr(start));
    if (field == nullptr) return {};
    // Strings and bytes are returned as they are, since the text form would add quotes and
    // escapes. The check of the JPEG's first bytes and the identifiers put into later requests
    // rely on this.
    if (field->type() == pb::FieldDescriptor::TYPE_STRING ||
        field->type() == pb::FieldDescriptor::TYPE_BYTES) {
        return at->GetReflection()->GetString(*at, field);
    }
    std::string text;
    // The index -1 is for a field that is not repeated. Enums come out as their names, booleans as
    // "true" or "false" and numbers as digits, which is what callers compare with.
    pb::TextFormat::PrintFieldValueToString(*at, field, -1, &text);
    return text;
}

// Waits for the job to end; its GetJob response, or null when it never did.
std::unique_ptr<pb::Message> ended_job(const InstalledBackend& backend, palomir_host* host,
                                       const std::string& job_id) {
    // The steady clock keeps the limit at 120 seconds even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<pb::Message> job = call_with_text(
            backend, host, "palomir.v1.JobService/GetJob", "job_id: \"" + job_id + "\"");
        // call_with_text has already recorded why there is no response, so nothing is added here.
        if (job == nullptr) return nullptr;
        const std::string state = field_text(*job, "job.state");
        // Any state but these two counts as the end, a failed job's included, so the caller has to
        // check which state it got.
        if (state != "JOB_STATE_QUEUED" && state != "JOB_STATE_RUNNING") return job;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "job " << job_id << " did not end";
    return nullptr;
}

TEST(Install, APrefixHoldsTheLibraryWithThePluginBesideItAndTheKernelsBelow) {
    const TempDir prefix;
    ASSERT_TRUE(install_into(prefix.path()));
    const fs::path lib = prefix / PALOMIR_INSTALL_LIBDIR;
    const fs::path backend = lib / PALOMIR_BACKEND_FILE_NAME;
    const fs::path kernels = lib / "palomir" / PALOMIR_KERNELS_FILE_NAME;
    const fs::path plugin = lib / PALOMIR_PLUGIN_FILE_NAME;
    const fs::path schema = lib / PALOMIR_SCHEMA_FILE_NAME;
    // Expectations rather than assertions, so that one run names every file that is absent.
    for (const fs::path& file : {backend, schema, kernels, plugin}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }

    // Finding the symbol shows more than the file check above: the kernel library also opens, with
    // its own dependencies resolved.
    EXPECT_NE(symbol_of(kernels, "palomir_kernel_table"), nullptr);
    // The plugin loads with the inference library it links, from the prefix.
    EXPECT_NE(symbol_of(plugin, "palomir_inference_plugin"), nullptr);

    const auto create = reinterpret_cast<decltype(&::palomir_host_create)>(
        symbol_of(backend, "palomir_host_create"));
    const auto call =
        reinterpret_cast<decltype(&::palomir_call)>(symbol_of(backend, "palomir_call"));
    const auto destroy = reinterpret_cast<decltype(&::palomir_host_destroy)>(
        symbol_of(backend, "palomir_host_destroy"));
    // The pointers are called below, so a missing one has to end the test here.
    ASSERT_TRUE(create != nullptr && call != nullptr && destroy != nullptr);
    const TempDir home;
    // The options hold bare pointers into these strings. Calling c_str on a temporary would leave
    // the record dangling before create reads it.
    const std::string kernel_library = kernels.string();
    const std::string home_path = home.path().string();
    palomir_host_options options{};
    options.kernel_library = kernel_library.c_str();
    options.home = home_path.c_str();
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    palomir_host* host = create(&options, &error, &error_length);
    // On failure the error bytes are a serialized message and not a terminated string, so the text
    // is built with its length.
    ASSERT_NE(host, nullptr) << std::string(reinterpret_cast<const char*>(error), error_length);
    CallLog log;
    // GetInfo is sent without a request body: null with a length of 0 is an empty request.
    const std::uint64_t id =
        call(host, "palomir.v1.SystemService/GetInfo", nullptr, 0, &CallLog::on_completion, &log);
    ASSERT_TRUE(log.wait_for_completion(id));
    const std::optional<CallLog::Entry> completion = log.completion_of(id);
    ASSERT_TRUE(completion.has_value());
    EXPECT_FALSE(completion->failed);
    const auto response = parse_message("palomir.v1.GetInfoResponse", completion->bytes);
    ASSERT_NE(response, nullptr);
    // Comparing with the project's version ties the library loaded from the prefix to the build
    // that was installed.
    EXPECT_EQ(response->GetReflection()->GetString(
                  *response, response->GetDescriptor()->FindFieldByName("backend_version")),
              PALOMIR_PROJECT_VERSION);
    destroy(host);
}

// A host of the installed backend over a home folder in `top`, destroyed with
// the object.
class InstalledHost {
  public:
    // Creates the home folder and then the host. The options point into kernels_ and home_, which
    // are members and so outlive the call to create.
    InstalledHost(const InstalledBackend& backend, const fs::path& top)
        : backend_(backend), kernels_(backend.kernels.string()), home_((top / "home").string()) {
        fs::create_directories(home_);
        palomir_host_options options{};
        options.kernel_library = kernels_.c_str();
        options.home = home_.c_str();
        std::uint8_t* error = nullptr;
        std::size_t error_length = 0;
        host_ = backend_.create(&options, &error, &error_length);
        // A constructor has no result to return and cannot use the ASSERT macros, so it records
        // the failure and leaves host_ null. Tests must therefore check get() before they use the
        // host.
        if (host_ == nullptr) {
            ADD_FAILURE() << std::string(reinterpret_cast<const char*>(error), error_length);
        }
    }
    ~InstalledHost() {
        if (host_ != nullptr) backend_.destroy(host_);
    }
    // A copy would hold the same pointer and destroy the host a second time.
    InstalledHost(const InstalledHost&) = delete;
    InstalledHost& operator=(const InstalledHost&) = delete;

    palomir_host* get() const { return host_; }

  private:
    // Held by reference, so the InstalledBackend must outlive this object; the destructor still
    // calls through it.
    const InstalledBackend& backend_;
    std::string kernels_;
    std::string home_;
    palomir_host* host_ = nullptr;
};

// Opens a new catalog in `top`, imports a 64 × 48 picture written there and
// returns its version's identifier; "" after recording a failure.
std::string import_a_picture(const InstalledBackend& backend, palomir_host* host,
                             const fs::path& top) {
    fs::create_directories(top / "Pictures");
    {
        // The enclosing block closes the stream, and so writes out what it buffers, before the
        // import reads the folder.
        std::ofstream picture(top / "Pictures" / "gradient.png", std::ios::binary);
        picture << tiny_png(64, 48);
        if (!picture.good()) {
            ADD_FAILURE() << "cannot write the picture";
            return {};
        }
    }
    const auto opened =
        call_with_text(backend, host, "palomir.v1.CatalogService/OpenCatalog",
                       "path: \"" + (top / "Photos.palomir").string() + "\" create: true");
    if (opened == nullptr) return {};
    const auto started =
        call_with_text(backend, host, "palomir.v1.CatalogService/StartImport",
                       "folder: \"" + (top / "Pictures").string() + "\" actor: ACTOR_USER");
    if (started == nullptr) return {};
    // StartImport answers with the identifier of a job, not with the result, so the catalog is
    // queried only once that job has ended.
    const auto job = ended_job(backend, host, field_text(*started, "job_id"));
    if (job == nullptr) return {};
    // The state alone is not enough: the count of succeeded items must also be 1, which shows that
    // the one picture in the folder was taken in.
    if (field_text(*job, "job.state") != "JOB_STATE_SUCCEEDED" ||
        field_text(*job, "job.succeeded") != "1") {
        ADD_FAILURE() << "the import did not import the picture: " << job->DebugString();
        return {};
    }
    // The limit lies above the one version expected, so a surplus version would appear in the list
    // and fail the check below instead of being cut off.
    const auto versions =
        call_with_text(backend, host, "palomir.v1.CatalogService/QueryVersions", "limit: 10");
    if (versions == nullptr) return {};
    const pb::FieldDescriptor* list = versions->GetDescriptor()->FindFieldByName("versions");
    if (versions->GetReflection()->FieldSize(*versions, list) != 1) {
        ADD_FAILURE() << "not one version: " << versions->DebugString();
        return {};
    }
    return field_text(versions->GetReflection()->GetRepeatedMessage(*versions, list, 0),
                      "version_id");
}

TEST(Install, AProgramThereImportsAPictureAndRendersIt) {
    const TempDir prefix;
    ASSERT_TRUE(install_into(prefix.path()));
    const InstalledBackend backend = load_installed(prefix.path());
    ASSERT_TRUE(backend.create != nullptr && backend.call != nullptr && backend.destroy != nullptr);
    const TempDir scratch;
    // Resolves symbolic links in the temporary folder's path, so the catalog, picture and home
    // paths built from it are the real ones.
    const fs::path top = fs::canonical(scratch.path());
    // Declared after backend and scratch and therefore destroyed before them, while the function
    // table it refers to still exists.
    const InstalledHost host(backend, top);
    ASSERT_NE(host.get(), nullptr);
    const std::string version_id = import_a_picture(backend, host.get(), top);
    ASSERT_FALSE(version_id.empty());

    // The picture is 64 × 48, so a long edge of 32 halves it: the width becomes 32 and the height
    // 48 * 32 / 64 = 24, as expected below.
    const auto rendered = call_with_text(
        backend, host.get(), "palomir.v1.RenderService/Render",
        "picture { version_id: \"" + version_id + "\" long_edge: 32 } format: EXPORT_FORMAT_JPEG");
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(field_text(*rendered, "format"), "jpeg");
    EXPECT_EQ(field_text(*rendered, "size.width"), "32");
    EXPECT_EQ(field_text(*rendered, "size.height"), "24");
    // A JPEG file begins with the bytes FF D8 FF. They can be compared directly because field_text
    // returns a bytes field unescaped.
    EXPECT_TRUE(field_text(*rendered, "image").starts_with("\xFF\xD8\xFF")) << "not a JPEG file";
}

TEST(Install, AModelCarriedInThePrefixIsLoadedThroughTheInstalledPlugin) {
    const TempDir prefix;
    ASSERT_TRUE(install_into(prefix.path()));
    // Where a package of the program puts the segmentations it carries.
    const fs::path package = prefix / "share" / "palomir" / "models" /
                             "vision-foreground-instances" / "ForegroundInstances.ptmodel";
    const std::string make =
        std::string("\"") + PALOMIR_CAPI_MODEL_MAKER + "\" \"" + package.string() + "\"";
    // The model file is put in place before the host is created. Without it the checks on the
    // listing and the mask would mean nothing, so a failure ends the test.
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const InstalledBackend backend = load_installed(prefix.path());
    ASSERT_TRUE(backend.create != nullptr && backend.call != nullptr && backend.destroy != nullptr);
    const TempDir scratch;
    const fs::path top = fs::canonical(scratch.path());
    // The compiled-model cache of the inference library stays in the test's folder.
    struct CacheHome {
        // Empty when the variable was not set, which lets the destructor tell "restore the old
        // value" from "remove it again".
        std::optional<std::string> before;
        // The old value is copied into a string before setenv replaces it, because the pointer
        // from getenv need not stay valid after the change.
        explicit CacheHome(const fs::path& folder) {
            if (const char* value = std::getenv("XDG_CACHE_HOME")) before = value;
            ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        }
        ~CacheHome() {
            if (before.has_value()) {
                ::setenv("XDG_CACHE_HOME", before->c_str(), 1);
            } else {
                ::unsetenv("XDG_CACHE_HOME");
            }
        }
    } cache_home(top / "cache");
    // Created after cache_home and so destroyed before it: the variable points into the test's
    // folder for the whole life of the host.
    const InstalledHost host(backend, top);
    ASSERT_NE(host.get(), nullptr);
    const std::string version_id = import_a_picture(backend, host.get(), top);
    ASSERT_FALSE(version_id.empty());

    const auto models = call_with_text(backend, host.get(), "palomir.v1.AIService/ListModels", "");
    ASSERT_NE(models, nullptr);
    const pb::FieldDescriptor* listed = models->GetDescriptor()->FindFieldByName("models");
    // A starting value that is neither "true" nor "false", so the failure text tells a model that
    // is absent from the list from one that is listed but not installed.
    std::string installed = "<not listed>";
    for (int index = 0; index < models->GetReflection()->FieldSize(*models, listed); ++index) {
        const pb::Message& model =
            models->GetReflection()->GetRepeatedMessage(*models, listed, index);
        if (field_text(model, "model_id") == "vision-foreground-instances") {
            installed = field_text(model, "installed");
        }
    }
    EXPECT_EQ(installed, "true");

    // The picture's red rises from left to right: the model's one instance
    // is the right part of the picture.
    const auto mask =
        call_with_text(backend, host.get(), "palomir.v1.AIService/ComputeMask",
                       "version_id: \"" + version_id + "\" task: AI_SELECTION_TASK_SUBJECT");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(field_text(*mask, "model_id"), "vision-foreground-instances");
    const pb::FieldDescriptor* instances = mask->GetDescriptor()->FindFieldByName("instances");
    // The assertion also guards the access to element 0 below.
    ASSERT_EQ(mask->GetReflection()->FieldSize(*mask, instances), 1) << mask->DebugString();
    const pb::Message& instance = mask->GetReflection()->GetRepeatedMessage(*mask, instances, 0);
    // Coverage must lie strictly between the limits, because a mask of nearly nothing or nearly
    // everything would not be a part of the picture. A full-height region over the right half, for
    // example, would give a coverage of 0.5, a left bound of 0.5 and a right bound of 1.0, and
    // pass.
    const double coverage = std::stod(field_text(instance, "coverage"));
    EXPECT_GT(coverage, 0.1) << mask->DebugString();
    EXPECT_LT(coverage, 0.9) << mask->DebugString();
    EXPECT_GT(std::stod(field_text(instance, "bounds.left")), 0.2) << mask->DebugString();
    EXPECT_DOUBLE_EQ(std::stod(field_text(instance, "bounds.right")), 1.0) << mask->DebugString();

    // The model ran through the plugin of the prefix, which the test itself never opened.
    std::ifstream maps("/proc/self/maps");
    // Reads to the end of the stream, since a file under /proc does not report its length in
    // advance. The text lists the files mapped into this process, libraries loaded by the backend
    // among them.
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    // The kernel lists mapped files by their resolved paths, so a prefix reached through a
    // symbolic link would not be found without canonical.
    const fs::path plugin =
        fs::canonical(prefix / PALOMIR_INSTALL_LIBDIR / PALOMIR_PLUGIN_FILE_NAME);
    EXPECT_NE(mapped.find(plugin.string()), std::string::npos) << mapped;
}

}  // namespace
}  // namespace palomir::testing
