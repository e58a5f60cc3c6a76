/*
 * Installs, checks and removes downloadable Core ML models in one folder, with a subfolder for
 * each model id. An installation downloads into a staging folder inside the store, compares each
 * file with its published size and digest, runs the network check, then renames the package into
 * place and writes the record. That record is what marks a model as installed: lookups compare it
 * with the text expected for the manifest, and both replacement and removal delete it before they
 * touch the files. Methods that change the folder hold one mutex throughout and refuse or do
 * nothing on a read-only store, while lookups take no lock.
 */
#include "palomir/ai/model_store.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "palomir/ai/model_cache.hpp"
#include "palomir/ai/sha256.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/process.hpp"
#include "palomir/foundation/temporary_files.hpp"

namespace palomir::ai {
namespace {

// Its presence and content decide whether a model counts as installed, so it is deleted before the
// package and written after it.
constexpr std::string_view k_record = "install.txt";
// install builds staging names with this prefix, and both clean-up passes recognise them by it, so
// all must share the one constant.
constexpr std::string_view k_staging_prefix = ".staging-";

// Every installation of this process takes the next number, so two
// installations never share a staging folder.
std::atomic<std::uint64_t> staging_counter{0};

Error store_write_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_write_failed, "the model store cannot be written")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

Error read_only_error() {
    return invalid_argument("models_directory",
                            "the directory holds the models the program carries, which it does "
                            "not change",
                            "the models cannot be installed or removed");
}

// install joins the source and the model path with "/", so a trailing slash would double the
// separator. The same test refuses a bare scheme, since both accepted prefixes end in "/".
bool is_usable_source(std::string_view source) {
    return source.size() >= 8 &&
           (source.starts_with("file:///") || source.starts_with("https://")) &&
           !source.ends_with('/');
}

// The "needs" detail is more than text for a reader: install_blocker reads it back to choose its
// answer, so its values must stay in step with the comparison there.
Error unchecked_error(const ModelManifest& model, const ModelFile& file, std::string_view needs,
                      std::string reason) {
    return Error(ErrorCode::model_download_failed, "a model file could not be downloaded")
        .with_detail("model_id", std::string(model.id))
        .with_detail("file", std::string(file.path))
        .with_detail("url", std::string(file.url))
        .with_detail("bytes", static_cast<std::int64_t>(file.bytes))
        .with_detail("needs", std::string(needs))
        .with_detail("reason", std::move(reason));
}

// Why the model cannot be checked once downloaded, if it cannot: a file whose
// size or digest the catalogue does not hold, or a network without the
// reference output of its self-test. Nothing of such a model is fetched: the
// download would be used unchecked.
std::optional<Error> unchecked_part(const ModelManifest& model) {
    for (const ModelFile& file : model.sources) {
        if (!is_usable_sha256(file.sha256)) {
            return unchecked_error(model, file, "published_checksum",
                                   "the registry holds no checksum for the file");
        }
        // Zero stands for an unknown size here, so an empty file cannot be part of a model's
        // sources.
        if (file.bytes == 0) {
            return unchecked_error(model, file, "published_size",
                                   "the registry holds no published size for the file");
        }
    }
    // Built by hand because sources may be empty here, which leaves no file to name; the compiled
    // folder is named instead.
    if (model.sources.empty() || !is_usable_sha256(model.package_sha256)) {
        return Error(ErrorCode::model_download_failed, "a model file could not be downloaded")
            .with_detail("model_id", std::string(model.id))
            .with_detail("file", std::string(model.compiled_folder))
            .with_detail("needs", "published_checksum")
            .with_detail("reason", "the registry holds no checksum for the file");
    }
    // Tested last, so this error means that the checksums and sizes were all usable. front() has
    // an element to return because an empty list was refused above.
    if (model.self_test.size() < 2) {
        return unchecked_error(model, model.sources.front(), "self_test_reference",
                               "the registry holds no self-test reference for the model's "
                               "network on these weights");
    }
    return std::nullopt;
}

// The names of a folder's entries; none when it cannot be listed.
std::vector<std::string> entry_names(const std::filesystem::path& folder) {
    // The names are collected before the callers delete anything, so no directory is changed while
    // it is being walked. The error_code overloads keep a listing failure from throwing; names
    // read before such a failure are still returned.
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

// Measures and removes a tree; the bytes it held when the removal succeeded.
std::uint64_t remove_measured_entry(const std::filesystem::path& path) {
    // The size has to be taken before the removal. When the removal fails part way the result is
    // 0, although some files may be gone.
    const std::uint64_t bytes = bytes_on_disk(path);
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error ? 0 : bytes;
}

// The process that made a staging folder, from the text between the last two
// "-" of ".staging-<id>-<pid>-<counter>".
std::optional<pid_t> staging_process(std::string_view name) {
    // Searches from the end because a model id may itself contain "-". For
    // ".staging-voice-small-4321-7" the last "-" stands before 7 and the one before it precedes
    // 4321, so "4321" is parsed.
    const auto last = name.rfind('-');
    // With last at 0, last - 1 would wrap round to npos and the next search would cover the whole
    // name again.
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const auto previous = name.rfind('-', last - 1);
    if (previous == std::string_view::npos) return std::nullopt;
    return parse_pid(name.substr(previous + 1, last - previous - 1));
}

// Whether the folder holds the installation record of the model named `name`
// (of any version): its first two lines are "format 1" and "id <name>".
bool holds_record_of(const std::filesystem::path& entry, std::string_view name) {
    // Reads just the two leading lines, so whatever follows them in another version's record does
    // not matter. A missing record, or one with fewer than two lines, gives false.
    std::ifstream stream(entry / k_record, std::ios::binary);
    std::string format;
    std::string id;
    if (!stream || !std::getline(stream, format) || !std::getline(stream, id)) return false;
    return format == "format 1" && id == "id " + std::string(name);
}

// Removes the staging folder however the installation ends.
class StagingFolder {
  public:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    // After a successful installation the package has already been renamed out, so this removes
    // what is left of the folder; after a failure it removes the downloads too.
    ~StagingFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder when it was destroyed, while the original still needed it.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

  private:
    std::filesystem::path path_;
};

}  // namespace

// Runs the same test as install, without touching disk or network, so the answer agrees with what
// install would refuse. A missing checksum or size gives unpublished; only a missing self-test
// reference gives no_self_test.
InstallBlocker install_blocker(const ModelManifest& model) {
    const std::optional<Error> unchecked = unchecked_part(model);
    if (!unchecked) return InstallBlocker::none;
    const auto needs = unchecked->details().find("needs");
    const bool self_test = needs != unchecked->details().end() &&
                           std::get<std::string>(needs->second) == "self_test_reference";
    return self_test ? InstallBlocker::no_self_test : InstallBlocker::unpublished;
}

ModelStore::ModelStore(std::filesystem::path folder, bool read_only, DownloadOptions download)
    : folder_(std::move(folder)), read_only_(read_only), download_(std::move(download)) {}

// Works in stages: refuse what cannot be checked, download and verify in staging, run the network
// check, then switch over. Until the switch-over an earlier installation of the model stays
// untouched, so a failed or cancelled download leaves it usable. An empty source means each file's
// own address.
Status ModelStore::install(const ModelManifest& model, std::string_view source,
                           const CancellationToken& token, const InstallProgressHandler& progress) {
    PALOMIR_CHECK(model.backend == ModelBackend::coreml, "only a downloadable model is installed");
    if (read_only_) return read_only_error();
    if (!source.empty() && !is_usable_source(source)) {
        return invalid_argument("source", "not a file:/// or https:// URL without a trailing '/'",
                                "the model source is not a file: or https: URL");
    }
    if (auto error = unchecked_part(model)) return std::move(*error);

    // Held until the function returns, downloads included. Meanwhile remove waits, and try_remove
    // returns nothing.
    const std::lock_guard lock(mutex_);
    std::error_code error;
    // Succeeds when the folder is already there. It must exist before the staging folder, which is
    // created one level deep.
    std::filesystem::create_directories(folder_, error);
    if (error) return store_write_error(folder_, error.message());
    (void)remove_abandoned_staging();

    // For id "voice" in process 4321, the first installation uses ".staging-voice-4321-0". Staging
    // lies inside the store so that the final rename is a move within the same folder tree, not a
    // copy between volumes.
    const std::filesystem::path staging =
        folder_ / fmt::format("{}{}-{}-{}", k_staging_prefix, model.id, ::getpid(),
                              staging_counter.fetch_add(1));
    // An earlier process that had the same process id may have left this very name. The
    // abandoned-staging pass keeps it, because that id now belongs to a living process: this one.
    std::filesystem::remove_all(staging, error);
    // create_directory reports an existing directory by returning false without an error, so both
    // results are tested. This also catches a leftover that could not be removed above.
    const bool created = std::filesystem::create_directory(staging, error);
    if (error) return store_write_error(staging, error.message());
    if (!created) return store_write_error(staging, "it exists already");
    // Declared after the lock and therefore destroyed before it is released: the staging folder is
    // cleared while the mutex is still held.
    const StagingFolder staging_guard(staging);

    const std::filesystem::path staged_package = staging / model.compiled_folder;
    std::uint64_t bytes_total = 0;
    for (const ModelFile& file : model.sources) bytes_total += file.bytes;
    std::uint64_t bytes_done = 0;
    std::uint64_t reported = 0;
    // Drops a value equal to the last one reported, including an initial 0. With files of 100 and
    // 50 bytes, 30 bytes received of the second are reported as 130 of 150. The handler runs while
    // the store's mutex is held, so it must not call back into a method that locks it.
    auto report = [&](std::uint64_t value) {
        if (progress && value != reported) {
            reported = value;
            progress(InstallProgress{.bytes_done = value, .bytes_total = bytes_total});
        }
    };

    for (const ModelFile& file : model.sources) {
        if (token.is_cancelled())
            return Error(ErrorCode::cancelled, "the installation was cancelled");
        // Without a source of the host's, each file comes from its publisher;
        // a source is a mirror holding the same files.
        const std::string address =
            source.empty() ? std::string(file.url)
                           : fmt::format("{}/{}/{}/{}/{}", source, model.id, model.version,
                                         model.compiled_folder, file.path);
        // file.path may contain subfolders, so the parent is created for each file; the first one
        // also creates the package folder itself.
        const std::filesystem::path target = staged_package / file.path;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error) return store_write_error(target.parent_path(), error.message());

        // The count received is capped at the published size, so a longer response cannot push
        // progress past this file's share: 120 bytes of a 100-byte file count as 100.
        Status downloaded = download_file(
            address, target, token,
            [&](std::uint64_t received) { report(bytes_done + std::min(file.bytes, received)); },
            download_);
        if (!downloaded.ok()) {
            // Only a download failure gains the model id; any other error is passed on as it came.
            Error failure = std::move(downloaded).error();
            if (failure.code() == ErrorCode::model_download_failed) {
                failure.with_detail("model_id", std::string(model.id));
            }
            return failure;
        }

        std::error_code size_error;
        const std::uintmax_t size = std::filesystem::file_size(target, size_error);
        // Hashes the file as stored on disk. The digests are compared as text, so the catalogue
        // must spell them exactly as file_sha256 does.
        Result<std::string> digest = file_sha256(target);
        if (!digest.ok()) return std::move(digest).error();
        // size_error is tested first because file_size returns the largest possible value on
        // failure, which is also why the detail below reports 0 in that case.
        if (size_error || size != file.bytes || *digest != file.sha256) {
            return Error(ErrorCode::model_checksum_mismatch, "a downloaded file of the model " +
                                                                 std::string(model.id) +
                                                                 " does not match its checksum")
                .with_detail("model_id", std::string(model.id))
                .with_detail("file", std::string(file.path))
                .with_detail("expected_sha256", std::string(file.sha256))
                .with_detail("actual_sha256", *digest)
                .with_detail("expected_bytes", static_cast<std::int64_t>(file.bytes))
                .with_detail("actual_bytes", static_cast<std::int64_t>(size_error ? 0 : size));
        }
        bytes_done += size;
        report(bytes_done);
    }

    // The bytes are those published; now the network must reproduce its
    // upstream output on them.
    if (!network_check_) {
        // Without a check the model is refused, so a package whose network was not run never gets
        // a record.
        return Error(ErrorCode::model_checksum_mismatch,
                     "the model " + std::string(model.id) + " fails its self-test")
            .with_detail("model_id", std::string(model.id))
            .with_detail("self_test", true)
            .with_detail("reason", "no network check is available to the model store");
    }
    if (Status checked = network_check_(model, staged_package, token); !checked.ok()) {
        Error failure = std::move(checked).error();
        // Passed on unchanged, as the error built below would report a cancellation as a failed
        // self-test.
        if (failure.code() == ErrorCode::cancelled) return failure;
        // The check's own reason where it gives one: what differed.
        std::string reason = failure.message();
        // Detail values can hold several types, and std::get throws on the wrong one, so the type
        // is tested first. Otherwise the message serves as the reason.
        if (const auto found = failure.details().find("reason");
            found != failure.details().end() &&
            std::holds_alternative<std::string>(found->second)) {
            reason = std::get<std::string>(found->second);
        }
        return Error(ErrorCode::model_checksum_mismatch,
                     "the model " + std::string(model.id) + " fails its self-test")
            .with_detail("model_id", std::string(model.id))
            .with_detail("self_test", true)
            .with_detail("reason", std::move(reason));
    }

    // Switch-over: the record goes first and comes last, so it never names
    // files that were not checked.
    const std::filesystem::path model_folder = folder_ / model.id;
    const std::filesystem::path record = model_folder / k_record;
    // Removing a file that does not exist is no error, so a first installation passes through here
    // as well. From this point until the new record is written, lookups report the model as not
    // installed.
    std::filesystem::remove(record, error);
    if (error) return store_write_error(record, error.message());
    std::filesystem::remove_all(model_folder, error);
    if (error) return store_write_error(model_folder, error.message());
    std::filesystem::create_directory(model_folder, error);
    if (error) return store_write_error(model_folder, error.message());
    const std::filesystem::path package = model_folder / model.compiled_folder;
    // Moves the whole verified package in one step, so no file is copied or altered after its
    // check.
    std::filesystem::rename(staged_package, package, error);
    if (error) return store_write_error(package, error.message());
    return write_file_atomically(record, install_record(model), ExistingFile::replace);
}

Result<std::uint64_t> ModelStore::remove(const ModelManifest& model) {
    PALOMIR_CHECK(model.backend == ModelBackend::coreml, "only a downloadable model is installed");
    if (read_only_) return read_only_error();
    const std::lock_guard lock(mutex_);
    return remove_locked(model);
}

// An empty optional means the mutex could not be taken at once, for instance during an
// installation, and nothing was removed. Otherwise the result is that of remove, with 0 bytes when
// the model's folder is absent.
std::optional<Result<std::uint64_t>> ModelStore::try_remove(const ModelManifest& model) {
    PALOMIR_CHECK(model.backend == ModelBackend::coreml, "only a downloadable model is installed");
    if (read_only_) return Result<std::uint64_t>(read_only_error());
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return remove_locked(model);
}

// The caller must hold mutex_, as remove and try_remove do.
Result<std::uint64_t> ModelStore::remove_locked(const ModelManifest& model) {
    const std::filesystem::path model_folder = folder_ / model.id;
    std::error_code error;
    if (!std::filesystem::exists(model_folder, error) || error) return std::uint64_t{0};
    const std::uint64_t bytes = bytes_on_disk(model_folder);
    const std::filesystem::path record = model_folder / k_record;
    // Deleted first, so a removal that stops half way leaves a model without a record rather than
    // a record for missing files.
    std::filesystem::remove(record, error);
    if (error) return store_write_error(record, error.message());
    std::filesystem::remove_all(model_folder, error);
    if (error) return store_write_error(model_folder, error.message());
    // The cache refresh runs once the folder is gone, and its count is added, so the total may
    // exceed the size of the model folder.
    return bytes + refresh_core_ml_cache_key(folder_, false);
}

// Checks the installation on each call and keeps no result. It does not wait for a running
// installation, and the path holds for the moment of the check.
Result<std::filesystem::path> ModelStore::compiled_model(const ModelManifest& model) const {
    PALOMIR_CHECK(model.backend == ModelBackend::coreml,
                  "only a downloadable model has a compiled model");
    std::string problem = installation_problem(model);
    if (!problem.empty()) {
        return Error(ErrorCode::model_not_installed,
                     "the model " + std::string(model.id) + " is not installed")
            .with_detail("model_id", std::string(model.id))
            .with_detail("reason", std::move(problem));
    }
    return folder_ / model.id / model.compiled_folder;
}

// Returns an empty string when the model is installed, otherwise the reason why not. It compares
// sizes and does not hash again, which keeps it cheap enough for each lookup.
std::string ModelStore::installation_problem(const ModelManifest& model) const {
    const std::filesystem::path model_folder = folder_ / model.id;
    std::ifstream stream(model_folder / k_record, std::ios::binary);
    if (!stream) return "it has no installation record";
    const std::string record{std::istreambuf_iterator<char>(stream), {}};
    // The whole text must match, so any change to what install_record writes for a model makes its
    // existing installations count as not installed.
    if (record != install_record(model)) {
        return "its installation record is for another version or package";
    }
    for (const ModelFile& file : model.files) {
        std::error_code error;
        const std::uintmax_t size =
            std::filesystem::file_size(model_folder / model.compiled_folder / file.path, error);
        // A missing file sets error; a truncated one, say 999 bytes where 1000 are listed, fails
        // on size.
        if (error || size != file.bytes) {
            return "its compiled model lacks " + std::string(file.path) +
                   " or has it at another size";
        }
    }
    return {};
}

// A model of another backend is never installed here, so the answer for it is false without a look
// at the disk.
bool ModelStore::needs_installation(const ModelManifest& model) const {
    return model.backend == ModelBackend::coreml && !installation_problem(model).empty();
}

// Removes every entry it has no reason to keep, stray files included, so the store's folder must
// not be shared with other data. A folder "old" whose record says "id old" stays, unless "old" is
// listed as retired.
std::uint64_t ModelStore::remove_stale(std::span<const ModelManifest> catalogue,
                                       std::span<const std::string_view> retired) {
    if (read_only_) return 0;
    const std::lock_guard lock(mutex_);
    std::uint64_t freed = remove_abandoned_staging();
    for (const std::string& name : entry_names(folder_)) {
        const bool catalogue_model =
            std::any_of(catalogue.begin(), catalogue.end(), [&](const ModelManifest& entry) {
                return entry.backend == ModelBackend::coreml && entry.id == name;
            });
        // Catalogue models stay even when incomplete or also listed as retired. Staging folders
        // were dealt with above, and those still present may belong to a running process.
        if (catalogue_model || name.starts_with(k_staging_prefix)) continue;
        const std::filesystem::path entry = folder_ / name;
        // A folder with its own record belongs to another version of the
        // program, which may still use it, unless that model is retired.
        const bool keep = holds_record_of(entry, name) &&
                          std::find(retired.begin(), retired.end(), name) == retired.end();
        if (!keep) freed += remove_measured_entry(entry);
    }
    // When no bytes were freed, the cache key is left alone.
    if (freed == 0) return 0;
    return freed + refresh_core_ml_cache_key(folder_, true);
}

// The caller must hold mutex_. A staging folder goes only if its name yields a process id and that
// process is dead; an unreadable name is left in place. Other entries are swept for abandoned
// temporary files, which do not count towards the bytes returned.
std::uint64_t ModelStore::remove_abandoned_staging() {
    std::uint64_t freed = 0;
    for (const std::string& name : entry_names(folder_)) {
        const std::filesystem::path entry = folder_ / name;
        if (name.size() > 8 && name.starts_with(k_staging_prefix)) {
            const std::optional<pid_t> process = staging_process(name);
            if (process && !process_is_alive(*process)) freed += remove_measured_entry(entry);
            continue;
        }
        (void)remove_abandoned_temporary_files(entry);
    }
    return freed;
}

}  // namespace palomir::ai
