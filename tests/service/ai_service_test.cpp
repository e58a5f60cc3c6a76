// The model service through the host and its socket: the models listed, the
// checks of the ids an install or remove request names, the refusals of
// InstallModels, installation jobs over the built-in catalogue (whose models
// are not published, so every fetch fails) and RemoveModels.

#include "palomir/service/ai_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "palomir/v1/job_service.pb.h"
#include "socket_test_client.hpp"

namespace palomir::service {
namespace {

using testing::call_and_wait;
using testing::detail_of;
using testing::finished_job;
using testing::mark_installed;
using testing::ModelHostTest;
namespace fs = std::filesystem;

// Full names with package and service, as the host expects them from in-process calls. The socket
// test at the end spells the same service out in its JSON.
constexpr std::string_view k_list = "palomir.v1.AIService/ListModels";
constexpr std::string_view k_install = "palomir.v1.AIService/InstallModels";
constexpr std::string_view k_remove = "palomir.v1.AIService/RemoveModels";

// The ids go in exactly as given, repeated and unknown ones included, so that the tests can
// provoke the refusals. With reinstall left false, a model that is already installed is skipped by
// the job.
v1::InstallModelsRequest install_request(const std::vector<std::string>& ids,
                                         bool reinstall = false) {
    v1::InstallModelsRequest request;
    for (const std::string& id : ids) request.add_model_ids(id);
    request.set_reinstall(reinstall);
    return request;
}

v1::RemoveModelsRequest remove_request(const std::vector<std::string>& ids) {
    v1::RemoveModelsRequest request;
    for (const std::string& id : ids) request.add_model_ids(id);
    return request;
}

// The result of the lookup is dereferenced directly, so the id must be one of the built-in
// catalogue. Ids meant to be unknown go only into requests.
const ai::ModelManifest& built_in(std::string_view id) { return *ai::find_model(id); }

// The table covers the refusals and the part after it the one success. An empty list is refused
// first, then the ids are looked at one by one, and only when all of them pass does a missing
// store matter.
TEST(ResolveModels, ChecksTheIdsInOrderAndTheStoreAfterThem) {
    const palomir::testing::TempDir dir;
    const ai::ModelStore store(dir.path(), false);
    // A null store stands for a host started without a models folder. The verb is put into the
    // reasons, which lets installing and removing share one check.
    struct Case {
        std::vector<std::string> ids;
        const ai::ModelStore* store;
        std::string verb;
        ErrorCode code;
        std::string argument;  // or the id NOT_FOUND names
        std::string reason;
    };
    // Several rows break two rules to show which is told. In big-lama, big-lama, no-such-model the
    // repetition is met at the second id, before the unknown third; with the unknown id in front,
    // that one is told instead. A carried model named twice is refused for being carried, as this
    // shows at its first mention. With no store, no-such-model is still told before the missing
    // folder.
    const std::vector<Case> cases = {
        {{},
         &store,
         "installed",
         ErrorCode::invalid_argument,
         "model_ids",
         "at least one model is installed"},
        {{},
         nullptr,
         "removed",
         ErrorCode::invalid_argument,
         "model_ids",
         "at least one model is removed"},
        {{"big-lama", "big-lama", "no-such-model"},
         &store,
         "installed",
         ErrorCode::invalid_argument,
         "model_ids",
         "big-lama is named more than once"},
        {{"no-such-model", "big-lama", "big-lama"},
         &store,
         "installed",
         ErrorCode::not_found,
         "no-such-model",
         ""},
        {{"big-lama", "vision-person-instances"},
         &store,
         "installed",
         ErrorCode::invalid_argument,
         "model_ids",
         "vision-person-instances is built into the system and is never installed"},
        {{"vision-person-instances", "vision-person-instances"},
         &store,
         "removed",
         ErrorCode::invalid_argument,
         "model_ids",
         "vision-person-instances is built into the system and is never removed"},
        {{"big-lama", "no-such-model"},
         nullptr,
         "removed",
         ErrorCode::not_found,
         "no-such-model",
         ""},
        {{"big-lama"},
         nullptr,
         "installed",
         ErrorCode::invalid_argument,
         "models_directory",
         "the host was started without a models directory"},
    };
    for (const Case& test : cases) {
        // The ids are copied into the container type that a request message holds them in, since
        // that is what resolve_models takes.
        google::protobuf::RepeatedPtrField<std::string> ids(test.ids.begin(), test.ids.end());
        const auto resolved =
            detail::resolve_models(ids, ai::model_catalogue(), test.store, test.verb);
        ASSERT_FALSE(resolved.ok()) << fmt::format("{}", fmt::join(test.ids, ","));
        const Error& error = resolved.error();
        EXPECT_EQ(error.code(), test.code) << error.message();
        // The two kinds of error carry different details: an unknown model gives the entity and
        // the id, an invalid argument gives the argument's name and a reason. The message is a
        // fixed sentence for each kind, so the details tell the rows apart.
        if (test.code == ErrorCode::not_found) {
            EXPECT_EQ(error.message(), "the registry has no such model");
            EXPECT_EQ(detail_of(error, "entity"), "model");
            EXPECT_EQ(detail_of(error, "id"), test.argument);
        } else {
            EXPECT_EQ(error.message(), "an argument is not valid");
            EXPECT_EQ(detail_of(error, "argument"), test.argument);
            EXPECT_EQ(detail_of(error, "reason"), test.reason);
        }
    }

    // On success the manifests come back in the order of the request: swinir-real-x2 stays before
    // big-lama although the catalogue lists them the other way round.
    google::protobuf::RepeatedPtrField<std::string> ids;
    ids.Add("swinir-real-x2");
    ids.Add("big-lama");
    const auto resolved = detail::resolve_models(ids, ai::model_catalogue(), &store, "installed");
    ASSERT_TRUE(resolved.ok());
    ASSERT_EQ(resolved.value().size(), 2U);
    EXPECT_EQ(resolved.value()[0]->id, "swinir-real-x2");
    EXPECT_EQ(resolved.value()[1]->id, "big-lama");
}

// While the total is 0 it is not yet known, and there is no progress to tell, not even with 500
// bytes done; this also keeps the division from having a zero below the line. After that it is
// plainly done over total: 250 of 1000 gives 0.25, which a double holds exactly and so can be
// compared directly.
TEST(InstallProgress, FollowsTheByteCountsOnceTheTotalIsKnown) {
    EXPECT_EQ(detail::install_progress({.bytes_done = 0, .bytes_total = 0}), std::nullopt);
    EXPECT_EQ(detail::install_progress({.bytes_done = 500, .bytes_total = 0}), std::nullopt);
    EXPECT_EQ(detail::install_progress({.bytes_done = 250, .bytes_total = 1000}), 0.25);
    EXPECT_EQ(detail::install_progress({.bytes_done = 1000, .bytes_total = 1000}), 1.0);
}

// One model is marked as installed on disk, then the list is asked for without a catalog, with
// one, and from a host that has no models folder.
TEST_F(ModelHostTest, ListsEveryModelWithOrWithoutACatalogOrAModelsFolder) {
    mark_installed(models_, built_in("swinir-real-x2"));
    const auto before = call<v1::ListModelsResponse>(k_list, v1::ListModelsRequest());
    ASSERT_TRUE(before.ok());
    ASSERT_EQ(before.value().models_size(), 8);
    open_catalog();
    const auto after = call<v1::ListModelsResponse>(k_list, v1::ListModelsRequest());
    ASSERT_TRUE(after.ok());
    // Comparing the serialized bytes covers each field of each model at once, so opening a catalog
    // may not alter anything in the list.
    EXPECT_EQ(after.value().SerializeAsString(), before.value().SerializeAsString());

    std::vector<std::string> ids;
    for (const v1::Model& model : after.value().models()) {
        ids.push_back(model.model_id());
        // The prefix of the id separates the models the system carries from those that are
        // downloaded. The backend, the size and the blocker expected below all follow from it.
        const bool carried = model.model_id().starts_with("vision-");
        EXPECT_EQ(model.backend(), carried ? v1::MODEL_BACKEND_VISION : v1::MODEL_BACKEND_COREML);
        // The test program carries no models of its own.
        EXPECT_EQ(model.installed(), model.model_id() == "swinir-real-x2") << model.model_id();
        // The size of a downloaded model is the sum over the files of its manifest. A carried one
        // has nothing to fetch and reports 0.
        std::uint64_t published = 0;
        for (const ai::ModelFile& file : built_in(model.model_id()).files) published += file.bytes;
        EXPECT_EQ(model.download_bytes(), carried ? 0U : published) << model.model_id();
        // What keeps each model that is not installed from being installed:
        // LaMa's archive has no published size, the other networks but the
        // detector no self-test reference yet; the carried ones, not carried
        // here, need only the detector that stands in for them installed.
        const v1::ModelBlocker blocker =
            model.installed()                      ? v1::MODEL_BLOCKER_NONE
            : carried                              ? v1::MODEL_BLOCKER_NONE
            : model.model_id() == "big-lama"       ? v1::MODEL_BLOCKER_UNPUBLISHED
            : model.model_id() == "detr-resnet-50" ? v1::MODEL_BLOCKER_NONE
                                                   : v1::MODEL_BLOCKER_NO_SELF_TEST;
        EXPECT_EQ(model.blocker(), blocker) << model.model_id();
    }
    // The sums in the loop come from the same manifests as the answer and would follow a wrong
    // number in them. These literals do not: 241053050 + 8755 + 372 is 241062177 for the three
    // files of index 5, upernet-convnext-tiny-scene, and index 1 is detr-resnet-50.
    EXPECT_EQ(after.value().models(5).download_bytes(), 241053050U + 8755U + 372U);
    EXPECT_EQ(after.value().models(1).download_bytes(), 166587896U);
    // The list is sorted by id. The lookups by index around this line rely on that order, so a new
    // model in the catalogue shifts them.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "big-lama", "detr-resnet-50", "realesrgan-x2", "scunet-color-real",
                       "swinir-real-x2", "upernet-convnext-tiny-scene",
                       "vision-foreground-instances", "vision-person-instances"}));
    const v1::Model& lama = after.value().models(0);
    EXPECT_EQ(lama.name(), "LaMa");
    EXPECT_EQ(lama.version(), 1U);
    EXPECT_EQ(lama.task(), v1::MODEL_TASK_INPAINT);
    EXPECT_EQ(lama.memory_estimate_bytes(), 2115585080U);
    EXPECT_EQ(after.value().models(6).task(), v1::MODEL_TASK_SEGMENTATION_SUBJECT);

    // The options count only when a host is started. Dropping the old one makes the next call
    // start another with the changed options; the later tests change their options in the same
    // way.
    options_.models_directory.clear();
    host_.reset();
    const auto without = call<v1::ListModelsResponse>(k_list, v1::ListModelsRequest());
    ASSERT_TRUE(without.ok());
    for (const v1::Model& model : without.value().models()) {
        // The files of swinir-real-x2 are still on disk, but a host that was given no folder does
        // not see them.
        EXPECT_FALSE(model.installed());
        // Without a models folder nothing can stand in for them.
        if (model.model_id().starts_with("vision-")) {
            EXPECT_EQ(model.blocker(), v1::MODEL_BLOCKER_NOT_CARRIED) << model.model_id();
        }
    }
}

// The first check finds an empty folder, the second one with each file of the package list in
// place. The files hold only a placeholder word, so it is their presence that counts here. No
// store is passed, as the program's own copy needs none.
TEST(ModelMessage, ACarriedModelIsInstalledWhenTheProgramsCopyIsWhole) {
    const palomir::testing::TempDir carried;
    const ai::ModelManifest& person = built_in("vision-person-instances");
    EXPECT_FALSE(detail::model_message(person, nullptr, carried.path()).installed());
    for (const std::string_view file : ai::k_model_package_files) {
        palomir::testing::write_text_file(
            carried / person.id / person.compiled_folder / std::string(file), "package");
    }
    const v1::Model message = detail::model_message(person, nullptr, carried.path());
    EXPECT_TRUE(message.installed());
    EXPECT_EQ(message.backend(), v1::MODEL_BACKEND_VISION);
    EXPECT_EQ(message.download_bytes(), 0U);
    EXPECT_EQ(message.task(), v1::MODEL_TASK_SEGMENTATION_PERSON);
}

// Where the program carries no instance segmentation, the installed detector
// answers the subject and the people.
TEST(ModelMessage, ACarriedModelIsInstalledWhenTheDetectorIs) {
    const palomir::testing::TempDir folder;
    const ai::ModelStore store(folder / "models", false);
    // The state before the detector is there: with a store, nothing blocks the two models, as the
    // detector can still be installed into it. Without one there is no place for it, and they
    // count as not carried.
    for (const char* id : {"vision-foreground-instances", "vision-person-instances"}) {
        const v1::Model message = detail::model_message(built_in(id), &store, folder / "carried");
        EXPECT_FALSE(message.installed()) << id;
        // Installing the detector is all it needs.
        EXPECT_EQ(message.blocker(), v1::MODEL_BLOCKER_NONE) << id;
        EXPECT_EQ(detail::model_message(built_in(id), nullptr, folder / "carried").blocker(),
                  v1::MODEL_BLOCKER_NOT_CARRIED)
            << id;
    }
    // Its weights' size without writing them: a sparse file.
    const ai::ModelManifest& detector = ai::instance_detector();
    const fs::path weights =
        folder / "models" / detector.id / detector.compiled_folder / detector.files[0].path;
    palomir::testing::write_text_file(weights, "");
    // The weights get exactly the size the manifest publishes, since an empty file would not pass
    // for the real one.
    fs::resize_file(weights, detector.files[0].bytes);
    // The record has the text that install_record gives for this very manifest. With it and the
    // weights in place the detector counts as installed, although the folder for carried models
    // was never created.
    palomir::testing::write_text_file(folder / "models" / detector.id / "install.txt",
                                      ai::install_record(detector));
    for (const char* id : {"vision-foreground-instances", "vision-person-instances"}) {
        const v1::Model message = detail::model_message(built_in(id), &store, folder / "carried");
        EXPECT_TRUE(message.installed()) << id;
        EXPECT_EQ(message.blocker(), v1::MODEL_BLOCKER_NONE) << id;
    }
}

// Each step takes away or adds one condition and reads which refusal comes out. The order that
// results is the ids, then the models folder and whether it may be changed, then the open catalog.
TEST_F(ModelHostTest, InstallModelsIsRefusedInTheOrderOfItsChecks) {
    // Without a catalog: every check before the catalog's passes.
    const auto no_catalog =
        call<v1::InstallModelsResponse>(k_install, install_request({"big-lama"}));
    ASSERT_FALSE(no_catalog.ok());
    EXPECT_EQ(no_catalog.error().code(), ErrorCode::not_found);
    EXPECT_EQ(no_catalog.error().message(), "the host has no catalog open");
    EXPECT_EQ(detail_of(no_catalog.error(), "entity"), "catalog");

    // Without a model source the files come from their publishers: the
    // request is not refused for it.
    options_.model_source.clear();
    host_.reset();
    const auto no_source =
        call<v1::InstallModelsResponse>(k_install, install_request({"big-lama"}));
    ASSERT_FALSE(no_source.ok());
    EXPECT_EQ(no_source.error().message(), "the host has no catalog open");

    // A read-only store is told first, even for installed models.
    options_.models_read_only = true;
    host_.reset();
    // Installed or not makes no difference to the refusal: the store's being read-only is told
    // before the model's state is looked at.
    mark_installed(models_, built_in("big-lama"));
    const auto read_only =
        call<v1::InstallModelsResponse>(k_install, install_request({"big-lama"}));
    ASSERT_FALSE(read_only.ok());
    EXPECT_EQ(read_only.error().message(), "the models cannot be installed");
    EXPECT_EQ(detail_of(read_only.error(), "argument"), "models_directory");
    EXPECT_EQ(detail_of(read_only.error(), "reason"),
              "the host's models are those the program carries, which it does not change");
    // The ids still come first.
    const auto wrong_id =
        call<v1::InstallModelsResponse>(k_install, install_request({"no-such-model"}));
    ASSERT_FALSE(wrong_id.ok());
    EXPECT_EQ(wrong_id.error().code(), ErrorCode::not_found);

    // models_read_only is still true from the step above, yet the reason given is the missing
    // folder: whether there is a store comes before whether it may be changed.
    options_.models_directory.clear();
    host_.reset();
    const auto no_store = call<v1::InstallModelsResponse>(k_install, install_request({"big-lama"}));
    ASSERT_FALSE(no_store.ok());
    EXPECT_EQ(detail_of(no_store.error(), "argument"), "models_directory");
    EXPECT_EQ(detail_of(no_store.error(), "reason"),
              "the host was started without a models directory");
}

// One model that cannot be fetched and one that is already there go into a single job, to show
// that the failure of the first does not keep the second from being dealt with.
TEST_F(ModelHostTest, AJobSkipsInstalledModelsAndGoesOnAfterAFailedFetch) {
    open_catalog();
    mark_installed(models_, built_in("swinir-real-x2"));
    // The built-in catalogue holds no digests for its models, so fetching one
    // fails before anything is downloaded.
    const auto started =
        call<v1::InstallModelsResponse>(k_install, install_request({"big-lama", "swinir-real-x2"}));
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    const auto [job, items] = finished_job(host(), started.value().job_id());
    EXPECT_EQ(job.type(), "install_models");
    // The job succeeds although an item failed: its state says that it ran to its end, and the
    // counts and the items say what became of each model.
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(job.failed(), 1U);
    EXPECT_EQ(job.skipped(), 1U);
    // The items stand in the order of the request, so index 0 is the failed fetch and index 1 the
    // skipped model.
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].item(), "big-lama");
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(items[0].error().code(), v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED);
    EXPECT_EQ(items[0].output(), "");
    EXPECT_EQ(items[1].item(), "swinir-real-x2");
    EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_SKIPPED);
    EXPECT_EQ(items[1].reason(), "installed");
    // A skipped model still tells the folder it is installed in, whereas the failed one has no
    // output.
    EXPECT_EQ(items[1].output(), (models_ / "swinir-real-x2").string());

    // Asked to reinstall, the installed one is fetched too (and fails alike).
    const auto again =
        call<v1::InstallModelsResponse>(k_install, install_request({"swinir-real-x2"}, true));
    ASSERT_TRUE(again.ok());
    const auto [again_job, again_items] = finished_job(host(), again.value().job_id());
    // The same model was skipped above. That it now fails like the other shows that reinstall made
    // the job try to fetch it.
    ASSERT_EQ(again_items.size(), 1U);
    EXPECT_EQ(again_items[0].outcome(), v1::ITEM_OUTCOME_FAILED);
}

// No catalog is opened here: unlike installing, removing works without one and answers directly
// instead of starting a job.
TEST_F(ModelHostTest, RemoveModelsFreesTheInstalledBytesAndNothingForOthers) {
    mark_installed(models_, built_in("big-lama"));
    const auto removed =
        call<v1::RemoveModelsResponse>(k_remove, remove_request({"big-lama", "realesrgan-x2"}));
    ASSERT_TRUE(removed.ok()) << describe_error(removed.error());
    // Only big-lama was installed, so the bytes come from it alone. Naming realesrgan-x2, which is
    // not there, is no error, and for the same reason big-lama can be removed a second time with 0
    // bytes freed.
    EXPECT_GT(removed.value().freed_bytes(), 0U);
    EXPECT_FALSE(fs::exists(models_ / "big-lama"));
    const auto nothing = call<v1::RemoveModelsResponse>(k_remove, remove_request({"big-lama"}));
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing.value().freed_bytes(), 0U);

    const auto carried =
        call<v1::RemoveModelsResponse>(k_remove, remove_request({"vision-person-instances"}));
    ASSERT_FALSE(carried.ok());
    EXPECT_EQ(detail_of(carried.error(), "reason"),
              "vision-person-instances is built into the system and is never removed");

    options_.models_read_only = true;
    host_.reset();
    // Marked as installed once more, since the removal above deleted it. There has to be something
    // that the read-only store refuses to delete.
    mark_installed(models_, built_in("big-lama"));
    const auto read_only = call<v1::RemoveModelsResponse>(k_remove, remove_request({"big-lama"}));
    ASSERT_FALSE(read_only.ok());
    EXPECT_EQ(read_only.error().message(), "the models cannot be installed or removed");
    EXPECT_TRUE(fs::exists(models_ / "big-lama" / "install.txt"));
}

// The models are removed one after the other in the order of the request, and the first failure is
// the answer to the whole request. What was removed before it stays removed.
TEST_F(ModelHostTest, TheFirstFailedRemovalEndsTheRequest) {
    mark_installed(models_, built_in("big-lama"));
    mark_installed(models_, built_in("realesrgan-x2"));
    // A record that is a folder with something in it cannot be deleted as a file.
    fs::remove(models_ / "realesrgan-x2" / "install.txt");
    // Writing a file below install.txt turns that name into a folder, which is why the real record
    // had to be deleted first. A plain remove fails on a folder that is not empty, on whatever
    // account the test runs.
    palomir::testing::write_text_file(models_ / "realesrgan-x2" / "install.txt" / "inside", "x");
    const auto removed = call<v1::RemoveModelsResponse>(
        k_remove, remove_request({"big-lama", "realesrgan-x2", "scunet-color-real"}));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code(), ErrorCode::file_write_failed);
    // big-lama stood before the failing model, so it is gone even though the request as a whole
    // failed: nothing is put back.
    EXPECT_FALSE(fs::exists(models_ / "big-lama"));
}

TEST_F(ModelHostTest, AReadOnlyHostServesOnlyTheReadingMethods) {
    // Set before the first use of host(), so the host starts with it and no reset is needed.
    options_.read_only = true;
    for (const std::string_view method : {k_install, k_remove}) {
        // The payload cannot be parsed as a protobuf message. Getting the read-only error for it
        // shows that this check comes before the request is read.
        const Result<std::string> answer = call_and_wait(host(), method, "\xff not a message");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host) << method;
    }
    for (const std::string_view method :
         {k_list, std::string_view("palomir.v1.AIService/ComputeMask"),
          std::string_view("palomir.v1.AIService/PrecomputeBakedResults")}) {
        const Result<std::string> answer = call_and_wait(host(), method, "");
        // An empty payload is a valid message with no fields set, which some of these methods
        // refuse for their own reasons. Such a failure is fine here as long as it is not the
        // read-only one.
        if (!answer.ok()) {
            EXPECT_NE(answer.error().code(), ErrorCode::read_only_host) << method;
        }
    }
}

TEST_F(ModelHostTest, TheModelMethodsAnswerOverTheSocket) {
    // The socket belongs to a catalog and is found by its id, so the catalog has to be open before
    // the client can connect.
    const std::string catalog_id = open_catalog();
    mark_installed(models_, built_in("big-lama"));
    socket_test::LineClient client(socket_test::catalog_socket(sockets_, catalog_id));
    ASSERT_TRUE(client.connected());
    // Each first text is the tail of a JSON line: it begins with the method's name, closes that
    // string and adds the params, and the format below supplies the start and the last brace. The
    // first becomes "method":"palomir.v1.AIService/ListModels","params":{}}. The refused calls
    // stand between accepted ones, so the table also shows that a refusal leaves the connection
    // usable.
    const std::pair<std::string, std::string> calls[] = {
        {R"(ListModels","params":{})", R"("modelId":"vision-person-instances")"},
        {R"(InstallModels","params":{"modelIds":["big-lama","big-lama"]})",
         "big-lama is named more than once"},
        {R"(InstallModels","params":{"modelIds":["big-lama"]})", R"("jobId":")"},
        {R"(RemoveModels","params":{"modelIds":["nothing-here"]})",
         "the registry has no such model"},
        {R"(RemoveModels","params":{"modelIds":["big-lama"]})", R"("freedBytes":")"},
        {R"(ComputeMask","params":{"task":"AI_SELECTION_TASK_UNSPECIFIED"})",
         "the task is subject, person, sky, or ground"},
        {R"(PrecomputeBakedResults","params":{})", "it names no versions"},
    };
    int next = 1;
    for (const auto& [call_text, expected] : calls) {
        ASSERT_TRUE(client.write_line(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.AIService/{}}})", next++,
                        call_text)));
        // One call is sent at a time and its answer read before the next, so the first line that
        // has an id belongs to the call just made and the number itself need not be compared.
        const std::optional<std::string> answer = client.read_line_where(
            [](const std::string& line) { return line.find("\"id\":") != std::string::npos; });
        ASSERT_TRUE(answer.has_value()) << call_text;
        EXPECT_NE(answer->find(expected), std::string::npos) << call_text << "\n" << *answer;
    }
}

}  // namespace
}  // namespace palomir::service
