// The model store: installation from file: and https: sources, checks of
// installed models, removal and the start-up sweep.

#include "palomir/ai/model_store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "death_pattern.hpp"
#include "https_server.hpp"
#include "model_test_support.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::HttpsServer;
using palomir::testing::read_text_file;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;
using testing::TestModel;

std::string store_detail(const Error& error, std::string_view key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return "<none>";
    return std::get<std::string>(found->second);
}

// Reads a numeric detail. Unlike store_detail it has no fallback: a missing key throws
// std::out_of_range, and a detail of another type throws std::bad_variant_access, either of which
// fails the running test.
std::int64_t detail_number(const Error& error, std::string_view key) {
    return std::get<std::int64_t>(error.details().at(std::string(key)));
}

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t child = ::fork();
    // _exit ends the child at once, without running exit handlers or flushing the output buffers
    // it inherited from the test runner. The waitpid that follows reaps it: an unreaped child
    // stays a zombie whose id still counts as an existing process, which would defeat the sweep
    // tests.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Collects the names of the store's unfinished installations in the folder. The error_code
// overload makes a folder that does not exist an empty result instead of an exception, so tests
// may call this when nothing was ever created.
std::vector<std::string> staging_folders(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".staging-")) found.push_back(name);
    }
    return found;
}

// The network check of a model whose network reproduces its reference.
Status passing_check(const ModelManifest&, const std::filesystem::path&, const CancellationToken&) {
    return Status();
}

// Gives each test a published model, a writable store over a models folder that does not exist
// yet, and a network check that passes. Nothing but a test's own calls writes to models_, which is
// why many tests can prove that an operation touched nothing by checking that the folder is still
// absent.
class ModelStoreTest : public ::testing::Test {
  protected:
    ModelStoreTest() {
        model_.publish(source_root_);
        // A store without a network check refuses to install, so each store that is expected to
        // finish an installation needs this call first.
        store_.set_network_check(&passing_check);
    }

    std::string source() const { return "file://" + source_root_.string(); }

    // Installs from the file source and appends each progress report to progress_. The list is not
    // cleared between calls, so a test that installs twice finds the reports of both runs in it.
    Status install(const ModelManifest& model) {
        return store_.install(model, source(), token_, [this](const InstallProgress& progress) {
            progress_.push_back(progress);
        });
    }

    // Members are built in this order and destroyed in reverse. dir_ must stay first because the
    // paths below are made from it, and the store comes after the cache variable is redirected, so
    // it is never built under the user's own setting.
    TempDir dir_;
    // No cache of this user is touched.
    testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "cache"};
    std::filesystem::path source_root_ = dir_ / "source";
    std::filesystem::path models_ = dir_ / "models";
    // Version 3 of a package with two files: content(0) is model.pt, 200000 bytes of 'w', and
    // content(1) is model.json, 17 bytes. Other tests rely on these sizes and on the version when
    // they damage the files or the record.
    TestModel model_{"test-model", 3, std::string(200000, 'w'), R"({"input":"image"})"};
    // The second argument makes a store read-only when true; this one may install and remove.
    ModelStore store_{models_, false};
    CancellationToken token_;
    std::vector<InstallProgress> progress_;
};

TEST_F(ModelStoreTest, InstallsFromAFileSourceAndReportsProgressToTheTotal) {
    EXPECT_TRUE(store_.needs_installation(model_.manifest()));
    ASSERT_TRUE(install(model_.manifest()).ok());

    EXPECT_EQ(store_.installation_problem(model_.manifest()), "");
    EXPECT_FALSE(store_.needs_installation(model_.manifest()));
    const Result<std::filesystem::path> package = store_.compiled_model(model_.manifest());
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(*package, models_ / "test-model" / "Test.ptmodel");
    EXPECT_EQ(read_text_file(*package / "model.pt"), model_.content(0));
    EXPECT_EQ(read_text_file(*package / "model.json"), model_.content(1));
    // The record lies beside the package folder, not inside it, so the package holds just the
    // model's own files.
    EXPECT_EQ(read_text_file(models_ / "test-model" / "install.txt"),
              install_record(model_.manifest()));

    // Guards the back() call below, which is undefined on an empty vector.
    ASSERT_FALSE(progress_.empty());
    const std::uint64_t total = model_.total_bytes();
    EXPECT_EQ(progress_.back(), (InstallProgress{total, total}));
    for (std::size_t i = 0; i < progress_.size(); ++i) {
        EXPECT_EQ(progress_[i].bytes_total, total);
        if (i > 0) {
            // Strictly less: a report that repeats the previous byte count fails, as does one that
            // goes backwards.
            EXPECT_LT(progress_[i - 1].bytes_done, progress_[i].bytes_done);
        }
    }
    EXPECT_TRUE(staging_folders(models_).empty());
}

TEST_F(ModelStoreTest, InstallsFromAnHttpsSource) {
    HttpsServer server(dir_.path());
    // The server's paths follow the layout the store asks a mirror for: base, model id, version,
    // package folder, file. The first one is /models/test-model/3/Test.ptmodel/model.pt. The index
    // pairs each file name with its content, so both lists must keep the same order.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string path =
            fmt::format("/models/test-model/3/Test.ptmodel/{}", k_model_package_files[i]);
        server.add_file(path, std::make_shared<std::string>(model_.content(i)), "\"t\"");
    }
    // A store of its own, because the fixture's store was built without the test server's
    // certificate authority. The network check belongs to a store and has to be set again here.
    ModelStore store(models_, false, DownloadOptions{.ca_file = server.ca_file()});
    store.set_network_check(&passing_check);
    ASSERT_TRUE(store.install(model_.manifest(), server.url("/models"), token_, {}).ok());
    EXPECT_EQ(store.installation_problem(model_.manifest()), "");
    EXPECT_TRUE(staging_folders(models_).empty());
}

TEST_F(ModelStoreTest, RefusesUnusableSourcesBeforeTouchingAnything) {
    // The cases fail for different reasons: a trailing slash, plain http, a file: URL with a host
    // name where the third slash belongs, an https: URL with a single slash, and another scheme.
    for (const std::string& bad : {std::string("https://models.example/"),
                                   std::string("http://models"), std::string("file://srv/models"),
                                   std::string("https:/"), std::string("ftp://models.example")}) {
        const Status status = store_.install(model_.manifest(), bad, token_, {});
        ASSERT_FALSE(status.ok()) << bad;
        EXPECT_EQ(status.error().code(), ErrorCode::invalid_argument) << bad;
        EXPECT_EQ(status.error().message(), "the model source is not a file: or https: URL");
        EXPECT_EQ(store_detail(status.error(), "argument"), "source");
        EXPECT_EQ(store_detail(status.error(), "reason"),
                  "not a file:/// or https:// URL without a trailing '/'");
    }
    // Covers the store's constructor too: neither building a store nor a refused installation
    // creates the models folder.
    EXPECT_FALSE(std::filesystem::exists(models_));
}

TEST_F(ModelStoreTest, AReadOnlyStoreNeitherInstallsNorRemoves) {
    ModelStore carried(models_, true);
    const Status installed = carried.install(model_.manifest(), source(), token_, {});
    const Result<std::uint64_t> removed = carried.remove(model_.manifest());
    // The two calls return different result types, but both carry an Error, so one loop can
    // require the same refusal from each.
    for (const Error& error : {installed.error(), removed.error()}) {
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
        EXPECT_EQ(error.message(), "the models cannot be installed or removed");
        EXPECT_EQ(store_detail(error, "argument"), "models_directory");
        EXPECT_EQ(store_detail(error, "reason"),
                  "the directory holds the models the program carries, which it does not change");
    }
    // The sweep returns a plain byte count and has no error to give, so a store that may not
    // change its folder reports 0 bytes freed.
    EXPECT_EQ(carried.remove_stale(model_catalogue(), retired_model_ids()), 0u);
    EXPECT_FALSE(std::filesystem::exists(models_));
}

// A model whose digests the catalogue lacks cannot be checked, so nothing of
// it is fetched.
TEST_F(ModelStoreTest, AModelWithoutChecksumsIsRefusedBeforeAnyFetch) {
    // Serves no files; it is here to record requests, so that the check further down can show that
    // none was made.
    HttpsServer server(dir_.path());
    // LaMa's archive has a published digest but no published size.
    const ModelManifest& shipped = *find_model("big-lama");
    const Status status = store_.install(shipped, server.url("/models"), token_, {});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::model_download_failed);
    EXPECT_EQ(status.error().message(), "a model file could not be downloaded");
    EXPECT_EQ(store_detail(status.error(), "model_id"), "big-lama");
    EXPECT_EQ(store_detail(status.error(), "file"), "big-lama.zip");
    EXPECT_EQ(store_detail(status.error(), "needs"), "published_size");
    EXPECT_EQ(store_detail(status.error(), "reason"),
              "the registry holds no published size for the file");
    // This is the address at which the archive would have been requested from the mirror. An empty
    // list shows that the refusal came before the network was used, not after a failed download.
    EXPECT_TRUE(server.requests("/models/big-lama/1/BigLaMa.ptmodel/big-lama.zip").empty());
    EXPECT_FALSE(std::filesystem::exists(models_));

    // Each row breaks one kind of digest and names the item the refusal must report. A digest of
    // 63 characters is too short, and one in upper case is refused although its length is right.
    // The last two rows have usable file digests, so the check gets as far as the package digest
    // and names the package folder instead of a file.
    const struct {
        std::string file_digest;
        std::string package_digest;
        std::string_view refused;
    } cases[] = {
        {std::string(64, '0'), std::string(64, 'a'), "model.pt"},
        {std::string(63, 'a'), std::string(64, 'a'), "model.pt"},
        {std::string(64, 'A'), std::string(64, 'a'), "model.pt"},
        {std::string(), std::string(64, 'a'), "model.pt"},
        {std::string(64, 'a'), std::string(64, 'A'), "Test.ptmodel"},
        {std::string(64, 'a'), std::string(64, '0'), "Test.ptmodel"},
    };
    for (const auto& c : cases) {
        std::array<ModelFile, 2> files;
        for (std::size_t i = 0; i < 2; ++i) {
            files[i] = model_.manifest().files[i];
            // Both files get the same digest, so a bad one makes both unusable; the refusal names
            // model.pt, the first of them.
            files[i].sha256 = c.file_digest;
        }
        ModelManifest manifest = model_.manifest();
        manifest.sources = files;
        manifest.files = files;
        manifest.package_sha256 = c.package_digest;
        const Status refused = store_.install(manifest, source(), token_, {});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(store_detail(refused.error(), "file"), c.refused) << c.file_digest;
    }
    EXPECT_FALSE(std::filesystem::exists(models_));
}

// Every downloadable model of the catalogue names its publisher's files, and
// none is fetched while our network has no self-test reference on them: the
// refusal says what would be fetched and why not.
TEST_F(ModelStoreTest, CatalogueModelsNameThePublishedFilesAndAreNotFetchedUnchecked) {
    for (const ModelManifest& entry : model_catalogue()) {
        // Models of other backends are carried by the program. Passing one to install breaks its
        // contract and ends the process, so they have to be skipped before the call below.
        if (entry.backend != ModelBackend::coreml) continue;
        // These two are assertions because the code below reads sources[0] and uses one index for
        // both lists; going on after a failure would read out of range.
        ASSERT_FALSE(entry.sources.empty()) << entry.id;
        ASSERT_EQ(entry.sources.size(), entry.files.size()) << entry.id;
        for (std::size_t i = 0; i < entry.sources.size(); ++i) {
            EXPECT_TRUE(entry.sources[i].url.starts_with("https://")) << entry.id;
            // The added slash makes the whole last part of the address equal the file's path. For
            // a path model.zip, an address ending in /old-model.zip does not pass.
            EXPECT_TRUE(entry.sources[i].url.ends_with("/" + std::string(entry.files[i].path)))
                << entry.id;
            EXPECT_TRUE(is_usable_sha256(entry.sources[i].sha256)) << entry.id;
            // The file is installed as it was downloaded, so the digest of the source and that of
            // the installed file must agree.
            EXPECT_EQ(entry.files[i].sha256, entry.sources[i].sha256) << entry.id;
        }
        // Only an entry with both a self-test reference and a known size can be installed. The
        // others fall through to the refusal below.
        if (!entry.self_test.empty() && entry.sources[0].bytes != 0) {
            // Checkable: installing fetches it from its address (a download of the
            // published weights, which this test does not make).
            EXPECT_EQ(install_blocker(entry), InstallBlocker::none) << entry.id;
            continue;
        }
        const Status refused = store_.install(entry, "", token_, {});
        ASSERT_FALSE(refused.ok()) << entry.id;
        EXPECT_EQ(refused.error().code(), ErrorCode::model_download_failed) << entry.id;
        EXPECT_EQ(store_detail(refused.error(), "url"), entry.sources[0].url) << entry.id;
        // The size is examined before the reference, so an entry that lacks both reports
        // published_size. An entry with a size reaches this line only when its self_test is empty,
        // because the branch above has taken the rest.
        EXPECT_EQ(store_detail(refused.error(), "needs"),
                  entry.sources[0].bytes == 0 ? "published_size" : "self_test_reference")
            << entry.id;
    }
    EXPECT_FALSE(std::filesystem::exists(models_));
}

// Without a source of the host's, each file comes from its own address.
TEST_F(ModelStoreTest, WithoutAMirrorEachFileComesFromItsPublishedAddress) {
    // The addresses are kept in a named array until the installation ends, not built as
    // temporaries, so the sources may refer to them. They point at the fixture's published files,
    // which lets the test run without a server.
    const std::array<std::string, 2> urls = {
        "file://" + model_.source_path(source_root_, 0).string(),
        "file://" + model_.source_path(source_root_, 1).string()};
    std::array<ModelFile, 2> sources;
    for (std::size_t i = 0; i < 2; ++i) {
        sources[i] = model_.manifest().files[i];
        sources[i].url = urls[i];
    }
    ModelManifest manifest = model_.manifest();
    manifest.sources = sources;
    ASSERT_TRUE(store_.install(manifest, "", token_, {}).ok());
    EXPECT_EQ(store_.installation_problem(manifest), "");
}

TEST_F(ModelStoreTest, AModelWithoutASelfTestReferenceIsNotFetched) {
    ModelManifest manifest = model_.manifest();
    manifest.self_test = {};
    // With the source gone, any attempt to fetch would fail as a missing file. Getting the
    // self_test_reference refusal instead shows that the reference is looked for first.
    std::filesystem::remove_all(source_root_);
    const Status refused = store_.install(manifest, source(), token_, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(store_detail(refused.error(), "needs"), "self_test_reference");
    EXPECT_EQ(store_detail(refused.error(), "reason"),
              "the registry holds no self-test reference for the model's network on these "
              "weights");
    EXPECT_FALSE(std::filesystem::exists(models_));
}

// The bytes are right, but the network does not give its reference on them:
// the model is not installed, and the one installed before stays.
TEST_F(ModelStoreTest, AModelFailingItsSelfTestIsNotInstalled) {
    // Installs with the passing check first, so that there is a previous model to keep. The second
    // installation still runs in full: an intact installed model does not make install return
    // early.
    ASSERT_TRUE(install(model_.manifest()).ok());
    std::filesystem::path checked;
    store_.set_network_check([&](const ModelManifest& model, const std::filesystem::path& package,
                                 const CancellationToken&) -> Status {
        EXPECT_EQ(model.id, "test-model");
        EXPECT_EQ(read_text_file(package / "model.pt"), model_.content(0));
        // Remembers which package was checked. The path must be gone afterwards while the
        // installed model is intact, so the check has to run on a staged copy and not on the
        // installed folder.
        checked = package;
        return Error(ErrorCode::model_inference_failed,
                     "the output differs from the reference by up to 0.5");
    });
    const Status status = install(model_.manifest());
    ASSERT_FALSE(status.ok());
    // The store replaces the check's own code, model_inference_failed, with
    // model_checksum_mismatch and carries the check's message over as the reason.
    EXPECT_EQ(status.error().code(), ErrorCode::model_checksum_mismatch);
    EXPECT_EQ(status.error().message(), "the model test-model fails its self-test");
    EXPECT_EQ(store_detail(status.error(), "reason"),
              "the output differs from the reference by up to 0.5");
    // A digest mismatch has the same error code, so this flag is what tells a caller that the
    // bytes were right and the network was not.
    EXPECT_TRUE(std::get<bool>(status.error().details().at("self_test")));
    // Shows that the check really ran. Without it the next line would prove nothing, since an
    // empty path does not exist either.
    EXPECT_FALSE(checked.empty());
    EXPECT_FALSE(std::filesystem::exists(checked));
    EXPECT_TRUE(staging_folders(models_).empty());
    EXPECT_EQ(store_.installation_problem(model_.manifest()), "");

    // A store without a check installs nothing.
    ModelStore unchecked(dir_ / "other", false);
    const Status without = unchecked.install(model_.manifest(), source(), token_, {});
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error().code(), ErrorCode::model_checksum_mismatch);
    EXPECT_TRUE(unchecked.needs_installation(model_.manifest()));
}

TEST_F(ModelStoreTest, AFileThatDoesNotMatchKeepsThePreviousModel) {
    ASSERT_TRUE(install(model_.manifest()).ok());

    // The same size, other bytes.
    std::string corrupted = model_.content(0);
    // Turns one 'w' into 'x' and leaves the length at 200000, so the size comparison passes and
    // only the digest can reveal the change.
    corrupted[1000] = 'x';
    write_text_file(model_.source_path(source_root_, 0), corrupted);
    const Status status = install(model_.manifest());
    ASSERT_FALSE(status.ok());
    const Error& error = status.error();
    EXPECT_EQ(error.code(), ErrorCode::model_checksum_mismatch);
    EXPECT_EQ(error.message(),
              "a downloaded file of the model test-model does not match its checksum");
    EXPECT_EQ(store_detail(error, "model_id"), "test-model");
    EXPECT_EQ(store_detail(error, "file"), "model.pt");
    EXPECT_EQ(store_detail(error, "expected_sha256"), model_.manifest().files[0].sha256);
    EXPECT_NE(store_detail(error, "actual_sha256"), model_.manifest().files[0].sha256);
    EXPECT_EQ(detail_number(error, "expected_bytes"), 200000);
    // Equal to the expected size on purpose: the error reports both sizes even when the digest
    // alone differs.
    EXPECT_EQ(detail_number(error, "actual_bytes"), 200000);

    EXPECT_TRUE(store_.compiled_model(model_.manifest()).ok());
    EXPECT_EQ(read_text_file(models_ / "test-model" / "Test.ptmodel" / "model.pt"),
              model_.content(0));
    EXPECT_TRUE(staging_folders(models_).empty());

    // A shorter file.
    write_text_file(model_.source_path(source_root_, 0), "short");
    const Status shorter = install(model_.manifest());
    ASSERT_FALSE(shorter.ok());
    // "short" has 5 bytes. A wrong size is reported through the same details as a wrong digest.
    EXPECT_EQ(detail_number(shorter.error(), "actual_bytes"), 5);
}

TEST_F(ModelStoreTest, ADownloadFailureNamesTheModelAndLeavesNoStaging) {
    // Only the second file, model.json, is missing, so model.pt may already be staged when the
    // failure comes and has to be cleaned up.
    std::filesystem::remove(model_.source_path(source_root_, 1));
    const Status status = install(model_.manifest());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::model_download_failed);
    EXPECT_EQ(store_detail(status.error(), "model_id"), "test-model");
    EXPECT_EQ(store_detail(status.error(), "url"),
              "file://" + model_.source_path(source_root_, 1).string());
    EXPECT_TRUE(staging_folders(models_).empty());
    EXPECT_TRUE(store_.needs_installation(model_.manifest()));
}

TEST_F(ModelStoreTest, ACancelledInstallationLeavesNothing) {
    // Stopped before the call, so the installation meets the request at its first look at the
    // token.
    token_.request_stop();
    const Status status = install(model_.manifest());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(status.error().message(), "the installation was cancelled");
    EXPECT_TRUE(staging_folders(models_).empty());
    // Only the model's own folder is required to be absent; the test leaves open whether models_
    // itself was created.
    EXPECT_FALSE(std::filesystem::exists(models_ / "test-model"));
}

TEST_F(ModelStoreTest, ReportsWhyAModelIsNotInstalled) {
    ASSERT_TRUE(install(model_.manifest()).ok());
    const auto folder = models_ / "test-model";
    // Each damage runs later, on a freshly installed model, and must lead to its own message. The
    // false record says version 2 where the manifest has 3, and "{}" is 2 bytes where model.json
    // has 17. The problems are found from the record and the file sizes.
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string problem;
    } cases[] = {
        {"no record", [&] { std::filesystem::remove(folder / "install.txt"); },
         "it has no installation record"},
        {"other version",
         [&] { write_text_file(folder / "install.txt", "format 1\nid test-model\nversion 2\n"); },
         "its installation record is for another version or package"},
        {"missing weights", [&] { std::filesystem::remove(folder / "Test.ptmodel" / "model.pt"); },
         "its compiled model lacks model.pt or has it at another size"},
        {"other size", [&] { write_text_file(folder / "Test.ptmodel" / "model.json", "{}"); },
         "its compiled model lacks model.json or has it at another size"},
    };
    for (const auto& c : cases) {
        // Installing again repairs the damage of the previous case, so each case meets exactly one
        // fault. It also shows that a damaged model can be installed over without removing it
        // first.
        ASSERT_TRUE(install(model_.manifest()).ok()) << c.name;
        c.damage();
        EXPECT_EQ(store_.installation_problem(model_.manifest()), c.problem) << c.name;
        EXPECT_TRUE(store_.needs_installation(model_.manifest())) << c.name;
        const Result<std::filesystem::path> package = store_.compiled_model(model_.manifest());
        ASSERT_FALSE(package.ok()) << c.name;
        EXPECT_EQ(package.error().code(), ErrorCode::model_not_installed);
        EXPECT_EQ(package.error().message(), "the model test-model is not installed");
        EXPECT_EQ(store_detail(package.error(), "reason"), c.problem);
    }
}

TEST_F(ModelStoreTest, RemovesAnInstalledModelAndReportsItsBytes) {
    ASSERT_TRUE(install(model_.manifest()).ok());
    const Result<std::uint64_t> freed = store_.remove(model_.manifest());
    ASSERT_TRUE(freed.ok());
    // The bytes freed include the installation record as well as the two package files.
    EXPECT_EQ(*freed, model_.total_bytes() + install_record(model_.manifest()).size());
    EXPECT_FALSE(std::filesystem::exists(models_ / "test-model"));
    EXPECT_TRUE(store_.needs_installation(model_.manifest()));

    // Removing a model that is not there succeeds and frees 0 bytes, so callers need not ask
    // first.
    const Result<std::uint64_t> again = store_.remove(model_.manifest());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0u);
}

TEST_F(ModelStoreTest, TryRemoveGivesWayToAnInstallationInsteadOfWaiting) {
    HttpsServer server(dir_.path());
    const std::string weights = "/models/test-model/3/Test.ptmodel/model.pt";
    server.add_file(weights, std::make_shared<std::string>(model_.content(0)), "\"t\"");
    // The reply stops after 100 of 200000 bytes, which holds the installation in the middle of its
    // download for as long as the test needs.
    server.script(weights, {palomir::testing::Reply::stall_after(100)});
    // The stall timeout of 60 seconds is far longer than the test takes, so the store does not
    // give up on the stalled reply and the installation ends through the token. No network check
    // is set because the installation is cancelled before it needs one.
    ModelStore store(models_, false,
                     DownloadOptions{.ca_file = server.ca_file(),
                                     .first_retry_delay = std::chrono::milliseconds(10),
                                     .stall_timeout = std::chrono::seconds(60)});
    std::thread installing([&] {
        EXPECT_EQ(
            store.install(model_.manifest(), server.url("/models"), token_, {}).error().code(),
            ErrorCode::cancelled);
    });
    // Waits until the weights have been requested, when the installation is certainly under way.
    // Calling try_remove earlier could find the model free and make the next line fail by chance.
    server.wait_for_requests(weights, 1);
    // An empty optional means the model is busy, which differs from a removal that failed. This
    // must not be an ASSERT: returning here would destroy a thread that is still joinable, and
    // that terminates the program.
    EXPECT_FALSE(store.try_remove(model_.manifest()).has_value());
    token_.request_stop();
    installing.join();

    // Once the installation has ended the same call goes through. It frees 0 bytes because the
    // cancelled installation left nothing behind.
    const std::optional<Result<std::uint64_t>> removed = store.try_remove(model_.manifest());
    ASSERT_TRUE(removed.has_value());
    ASSERT_TRUE(removed->ok());
    EXPECT_EQ(removed->value(), 0u);
}

TEST_F(ModelStoreTest, AnInstallationSweepsStagingFoldersOfEndedProcesses) {
    // The name of a staging folder holds the model id, the id of the process that made it and a
    // number. The process id lets a later installation tell an abandoned folder from one still in
    // use.
    const auto abandoned = models_ / fmt::format(".staging-test-model-{}-7", ended_process());
    write_text_file(abandoned / "Test.ptmodel" / "model.pt", "partial");
    ASSERT_TRUE(install(model_.manifest()).ok());
    EXPECT_FALSE(std::filesystem::exists(abandoned));
}

TEST_F(ModelStoreTest, TheStartUpSweepKeepsWhatMayBeInUseAndRemovesTheRest) {
    const ModelManifest& scene = *find_model("upernet-convnext-tiny-scene");
    // The record's id is filled in for each folder. The text is not a compile-time constant, so
    // fmt::runtime is needed where it is used as a format.
    const std::string record_of_other_version = "format 1\nid {}\nversion 9\npackage_sha256 x\n";
    // Kept: a broken catalogue model, a staging folder of this running
    // process, a model of another version of the program.
    write_text_file(models_ / scene.id / "partial.bin", "broken");
    const auto running = models_ / fmt::format(".staging-big-lama-{}-99", ::getpid());
    write_text_file(running / "model.pt", "in progress");
    // This record names its own folder, and the id is neither in the catalogue nor retired, so the
    // folder stays. The realplksr-x2 folder below has the same form and goes only because its id
    // is retired.
    write_text_file(models_ / "future-model" / "install.txt",
                    fmt::format(fmt::runtime(record_of_other_version), "future-model"));
    // Removed: a stray file, a folder named after a carried model, a folder
    // whose record names another model, a retired model, an abandoned staging
    // folder.
    write_text_file(models_ / "stray.txt", "12345");
    write_text_file(models_ / "vision-person-instances" / "x", "1");
    write_text_file(models_ / "misnamed" / "install.txt",
                    fmt::format(fmt::runtime(record_of_other_version), "other"));
    write_text_file(models_ / "realplksr-x2" / "install.txt",
                    fmt::format(fmt::runtime(record_of_other_version), "realplksr-x2"));
    const auto abandoned = models_ / fmt::format(".staging-big-lama-{}-0", ended_process());
    write_text_file(abandoned / "model.pt", "partial");

    // Worked out before the sweep, while the folders can still be measured. "12345" gives 5, "1"
    // gives 1 and "partial" gives 7; the two records are 45 and 52 bytes long, which makes 110 in
    // all.
    const std::uint64_t expected =
        5 + 1 + bytes_on_disk(models_ / "misnamed") + bytes_on_disk(models_ / "realplksr-x2") + 7;
    EXPECT_EQ(store_.remove_stale(model_catalogue(), retired_model_ids()), expected);

    EXPECT_TRUE(std::filesystem::exists(models_ / scene.id / "partial.bin"));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(models_ / "future-model"));
    for (const char* gone : {"stray.txt", "vision-person-instances", "misnamed", "realplksr-x2"}) {
        EXPECT_FALSE(std::filesystem::exists(models_ / gone)) << gone;
    }
    EXPECT_FALSE(std::filesystem::exists(abandoned));

    // Nothing left to remove.
    EXPECT_EQ(store_.remove_stale(model_catalogue(), retired_model_ids()), 0u);
}

TEST(ModelStoreDeathTest, CarriedModelsAreNeverInstalledOrRemoved) {
    TempDir dir;
    // Writable, so that the calls below reach the contract on the model's backend and do not stop
    // at the refusal of a read-only store.
    ModelStore store(dir / "models", false);
    const ModelManifest& carried = *find_model("vision-foreground-instances");
    const CancellationToken token;
    const std::string installed = palomir::testing::contract_report(
        "model.backend == ModelBackend::coreml", "only a downloadable model is installed");
    // EXPECT_DEATH runs the call in a child process and matches what it prints, so the store here
    // stays usable for the next checks. No network check is set because the contract fails before
    // one matters.
    EXPECT_DEATH((void)store.install(carried, "https://models.example", token, {}), installed);
    EXPECT_DEATH((void)store.remove(carried), installed);
    EXPECT_DEATH(
        (void)store.compiled_model(carried),
        palomir::testing::contract_report("model.backend == ModelBackend::coreml",
                                          "only a downloadable model has a compiled model"));
    // This question may be put for a carried model too: it answers false instead of ending the
    // process, so a caller can ask it of a model before deciding to install.
    EXPECT_FALSE(store.needs_installation(carried));
}

}  // namespace
}  // namespace palomir::ai
