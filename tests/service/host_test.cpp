// The life of a call inside the host: deferred replies and their cancellation,
// frames handed to the application, the temporary-file journal and the default
// folders. The C interface's own tests drive the rest through the real library.

#include "palomir/service/host.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/foundation/process.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/export_service.pb.h"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

using palomir::testing::TempDir;

// A method the tests take over from the host with a deferred stand-in.
constexpr std::string_view k_deferred = "palomir.v1.ExportService/ListExportPresets";

// Collects completions and lets a test wait for them.
class Completions {
  public:
    // The returned function borrows this object, so the object must outlive the host that holds
    // it. The tests therefore declare it ahead of the block that contains the host.
    CompletionHandler handler() {
        return [this](CallId call, const Result<std::string>& result) {
            std::lock_guard lock(mutex_);
            results_.emplace_back(call, result);
            changed_.notify_all();
        };
    }

    // The results once `count` completions have arrived.
    std::vector<std::pair<CallId, Result<std::string>>> wait_for(std::size_t count) {
        // Treats `count` as a minimum and returns a copy of whatever has arrived, so a caller can
        // detect surplus completions from the size. It has no time limit: a completion that never
        // comes hangs the test.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return results_.size() >= count; });
        return results_;
    }

  private:
    // Guards results_, which the host's completions write while the test thread waits.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<CallId, Result<std::string>>> results_;
};

// A deferred stand-in for a method of the host's: keeps each call's reply and
// stop token for the test to use.
struct DeferredStandIn {
    // Guards reply and stop, which the handler sets on the host's side and the test reads.
    std::mutex mutex;
    std::condition_variable started;
    std::optional<Host::State::Reply> reply;
    // Set under the same lock as reply, so once wait_started has returned, the test can read it
    // directly.
    std::stop_token stop;
    // When set, the handler takes the reply and then returns this error. It is filled in before
    // the host is made, ahead of any call that could read it.
    std::optional<Error> fail_after_reply;

    Host::Registrations registrations() {
        return [this](Host::State& state) {
            // Finds the service through the file that declares the request message. Both lookups
            // take the short name within that file, not the full name that k_deferred carries.
            const auto* descriptor = v1::ListExportPresetsRequest::descriptor()
                                         ->file()
                                         ->FindServiceByName("ExportService")
                                         ->FindMethodByName("ListExportPresets");
            state.registry
                .add_deferred_unary<v1::ListExportPresetsRequest, v1::ListExportPresetsResponse>(
                    *descriptor,
                    [this, &state](const v1::ListExportPresetsRequest&, CallId call) -> Status {
                        // Held until the handler returns, so a waiting test sees reply and stop
                        // together.
                        std::lock_guard lock(mutex);
                        reply = state.reply_to(call);
                        stop = state.cancellation_of(call);
                        // Wakes the test while the handler is still running. A test that cares
                        // about the returned status must wait for the completion too, not just for
                        // the start.
                        started.notify_all();
                        // Ends the call by its status, although a reply function for it is already
                        // in other hands.
                        if (fail_after_reply) return *fail_after_reply;
                        // Success here only means that the call was accepted. It stays open until
                        // the stored reply is used or the call is cancelled.
                        return {};
                    });
        };
    }

    Host::State::Reply wait_started() {
        // Waits without a time limit and returns a copy, so the reply can be used with the mutex
        // released. The stored reply is not cleared: a second wait returns at once.
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return reply.has_value(); });
        return *reply;
    }
};

// A response told apart by the one preset's id.
std::string stand_in_response(std::uint32_t number) {
    v1::ListExportPresetsResponse response;
    // The number becomes text: 7 gives a response whose single preset has the id "7", which shows
    // afterwards which reply was delivered.
    response.add_presets()->set_export_preset_id(std::to_string(number));
    return response.SerializeAsString();
}

TEST(DeferredCall, IsAnsweredOnceByItsFirstReply) {
    // Declared outside the inner block so that the host is destroyed first; its handlers point
    // into both objects.
    DeferredStandIn stand_in;
    Completions completions;
    {
        Host host(HostMode::in_process, {}, stand_in.registrations());
        host.call(k_deferred, "", completions.handler());
        const auto reply = stand_in.wait_started();
        reply(stand_in_response(7));
        reply(stand_in_response(8));  // dropped: the call has completed
        // Waiting for one completion is enough to read the answer, but it cannot show that the
        // second reply was dropped. The count after the block does that.
        const auto results = completions.wait_for(1);
        ASSERT_TRUE(results[0].second.ok());
        v1::ListExportPresetsResponse response;
        ASSERT_TRUE(response.ParseFromString(*results[0].second));
        ASSERT_EQ(response.presets_size(), 1);
        EXPECT_EQ(response.presets(0).export_preset_id(), "7");
    }
    // Counted again once the host is gone, when no further completion can come from it. With one
    // result stored the wait returns at once, and a second one would make the size 2.
    EXPECT_EQ(completions.wait_for(1).size(), 1u);
}

TEST(DeferredCall, CancelledBeforeItsReplyEndsCancelledAndDropsTheReply) {
    DeferredStandIn stand_in;
    Completions completions;
    {
        Host host(HostMode::in_process, {}, stand_in.registrations());
        const CallId call = host.call(k_deferred, "", completions.handler());
        const auto reply = stand_in.wait_started();
        // Establishes that the token was untouched beforehand, so the check after cancel() shows
        // the effect of cancel() itself.
        EXPECT_FALSE(stand_in.stop.stop_requested());
        host.cancel(call);
        EXPECT_TRUE(stand_in.stop.stop_requested());  // seen at once, on this thread
        const auto results = completions.wait_for(1);
        // The completion carries the id that host.call returned, which lets one handler serve
        // several calls.
        EXPECT_EQ(results[0].first, call);
        EXPECT_EQ(results[0].second.error(), Error(ErrorCode::cancelled, "the call was cancelled"));
        // The reply function remains callable after its call has ended. Work that finishes late
        // can use it without first asking whether the call was cancelled.
        reply(stand_in_response(1));
    }
    EXPECT_EQ(completions.wait_for(1).size(), 1u);
}

TEST(DeferredCall, AnErrorAfterTakingTheReplyEndsTheCallAndALaterReplyIsDropped) {
    DeferredStandIn stand_in;
    // Must be set before the host is constructed, because the handler reads it as soon as a call
    // arrives.
    stand_in.fail_after_reply = Error(ErrorCode::not_found, "the host has no such render session");
    Completions completions;
    {
        Host host(HostMode::in_process, {}, stand_in.registrations());
        host.call(k_deferred, "", completions.handler());
        const auto reply = stand_in.wait_started();
        // This wait has to come before the late reply. wait_started can return while the handler
        // has yet to return its error, and a reply sent in that gap could end the call first.
        EXPECT_EQ(completions.wait_for(1)[0].second.error(), *stand_in.fail_after_reply);
        reply(stand_in_response(1));
    }
    EXPECT_EQ(completions.wait_for(1).size(), 1u);
}

TEST(Frames, ReachTheApplicationsHandlerOnlyForItsOwnSessions) {
    Host host(HostMode::in_process, {});
    // Filled on the host's queue and read here without a lock. The promise below puts the two in
    // order.
    std::vector<std::pair<std::string, Surface*>> received;
    host.set_frame_handler([&](const std::string& metadata, Surface* picture, Surface* clipping) {
        EXPECT_EQ(clipping, nullptr);
        received.emplace_back(metadata, picture);
    });
    // A made-up address that is only passed along and compared. Nothing between hand_frame and the
    // handler may dereference it.
    auto* const picture = reinterpret_cast<Surface*>(0x1000);
    v1::Frame frame;
    frame.set_session_id("session-1");
    frame.set_revision(3);
    std::promise<void> done;
    // Frames are handed over from a task on the host's queue. The task borrows locals of this
    // test, which stay alive because the test waits for `done`.
    host.state().post([&] {
        // Session owner 0 is the application itself. Of the two calls this one alone reaches the
        // handler, hence the expected count of 1.
        host.state().hand_frame(0, frame, picture, nullptr);
        host.state().hand_frame(3, frame, picture, nullptr);  // a socket client's session
        done.set_value();
    });
    done.get_future().wait();
    ASSERT_EQ(received.size(), 1u);
    // The application receives the frame description as serialised v1::Frame bytes, not as a
    // message object.
    EXPECT_EQ(received[0].first, frame.SerializeAsString());
    EXPECT_EQ(received[0].second, picture);
}

TEST(Frames, AfterTheHandlerIsRemovedNoneReachesIt) {
    Host host(HostMode::in_process, {});
    int calls = 0;
    host.set_frame_handler([&](const std::string&, Surface*, Surface*) { ++calls; });
    // An empty function takes the place of the counting one, and hand_frame must cope with having
    // no handler to call.
    host.set_frame_handler({});
    std::promise<void> done;
    host.state().post([&] {
        host.state().hand_frame(0, v1::Frame(), nullptr, nullptr);
        done.set_value();
    });
    // Without this wait the count could be read before the frame was handed over, and 0 would
    // prove nothing.
    done.get_future().wait();
    EXPECT_EQ(calls, 0);
}

TEST(TemporaryFolders, TheHostKeepsAJournalWhileItRunsAndRemovesLeftovers) {
    TempDir dir;
    const auto journals = dir / "journals";
    const auto work = dir / "work";
    // Both folders exist before the host starts, and the work folder is reached only through the
    // path written in the journal.
    std::filesystem::create_directories(journals);
    std::filesystem::create_directories(work);

    // A process that ended while writing left a temporary file and its journal.
    const pid_t ended = fork();
    // _exit ends the child at once, without running exit handlers or flushing output buffers that
    // it copied from the test process.
    if (ended == 0) _exit(0);
    // Reaps the child. Until then it would remain as a zombie and its process id would still be
    // taken; afterwards the id names an ended process.
    waitpid(ended, nullptr, 0);
    // The name ties the file to a machine and a process. With process id 4321 it ends in
    // "-4321-0.tmp", and the matching journal is "4321.folders".
    const std::string leftover = fmt::format(".a.txt.palomir-m{}-{}-0.tmp", machine_tag(), ended);
    palomir::testing::write_text_file(work / leftover, "partial");
    // A journal lists folders, each closed by a zero byte. The byte is built with std::string(1,
    // '\0') because appending the literal "\0" would add nothing.
    palomir::testing::write_text_file(journals / fmt::format("{}.folders", ended),
                                      work.string() + std::string(1, '\0'));

    HostOptions options;
    options.temporary_folders = journals;
    {
        Host host(HostMode::in_process, options);
        // The leftovers are gone as soon as the constructor returns, the journal of the ended
        // process included.
        EXPECT_FALSE(std::filesystem::exists(work / leftover));
        EXPECT_FALSE(std::filesystem::exists(journals / fmt::format("{}.folders", ended)));
        (void)temporary_path_beside(work / "b.txt");
        // Looked for only after a temporary path was requested in the work folder. The journal
        // bears the id of the running process, so it cannot be confused with the one swept above.
        EXPECT_TRUE(std::filesystem::exists(journals / fmt::format("{}.folders", getpid())));
    }
    // A clean stop leaves no journal.
    EXPECT_FALSE(std::filesystem::exists(journals / fmt::format("{}.folders", getpid())));
}

// Sets environment variables for one test and puts the earlier values back.
class ScopedEnvironment {
  public:
    // A null value unsets the variable. List a name only once: the destructor restores in list
    // order, so a repeated name would end with the value set by its first entry.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            // getenv returns a pointer into the environment, which a later setenv may invalidate.
            // The value is therefore copied into a string before anything changes.
            const char* earlier = std::getenv(name);
            // nullopt records that the variable was unset, which differs from being set to an
            // empty text.
            earlier_.emplace_back(
                name, earlier == nullptr ? std::nullopt : std::optional<std::string>(earlier));
            if (value == nullptr) {
                ::unsetenv(name);
            } else {
                ::setenv(name, value, 1);
            }
        }
    }
    // Nested scopes unwind in reverse order of declaration, so an inner one hands back the outer
    // one's values before the outer restores the earlier environment.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : earlier_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // A copy would put the earlier values back a second time, possibly over changes made in
    // between.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> earlier_;
};

TEST(HomeDefaults, DeriveTheFoldersLeftEmpty) {
    // Unset so that the settings of the machine running the tests cannot move the expected
    // folders.
    const ScopedEnvironment environment{{"XDG_CACHE_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    const struct {
        std::filesystem::path home;
        std::filesystem::path thumbnails;
        std::filesystem::path temporary;
    } cases[] = {
        {"/home/ada", "/home/ada/.cache/Palomir/thumbnails",
         "/home/ada/.local/share/Palomir/Temporary Folders"},
        {"/home/ada/", "/home/ada/.cache/Palomir/thumbnails",
         "/home/ada/.local/share/Palomir/Temporary Folders"},
    };
    for (const auto& c : cases) {
        // Both spellings of the home give the same folders: joining onto "/home/ada/" adds no
        // second separator.
        const HostOptions options = with_home_defaults({}, c.home);
        EXPECT_EQ(options.thumbnail_cache, c.thumbnails) << c.home;
        EXPECT_EQ(options.temporary_folders, c.temporary) << c.home;
        EXPECT_EQ(options.baked_results_directory, "/home/ada/.cache/Palomir/baked");
        EXPECT_EQ(options.models_directory, "/home/ada/.local/share/Palomir/Models");
        // The socket folder is not among the derived ones; it stays empty unless the caller sets
        // it.
        EXPECT_TRUE(options.socket_directory.empty());
    }
}

TEST(HomeDefaults, KeepFoldersSetExplicitlyAndFollowTheXdgFoldersOfTheUsersOwnHome) {
    // The XDG base directory rules accept only absolute paths, so the relative data folder is
    // passed over and the default below the home is used, while the cache folder is followed.
    const ScopedEnvironment environment{{"HOME", "/home/ada"},
                                        {"XDG_CACHE_HOME", "/var/cache/ada"},
                                        {"XDG_DATA_HOME", "relative/is/ignored"}};
    HostOptions given;
    given.thumbnail_cache = "/srv/thumbs";
    // Three spellings of $HOME that must all count as the user's own home, even on a machine where
    // that folder does not exist.
    for (const std::filesystem::path home : {"/home/ada", "/home/ada/", "/home//ada/."}) {
        const HostOptions options = with_home_defaults(given, home);
        EXPECT_EQ(options.thumbnail_cache, "/srv/thumbs") << home;
        EXPECT_EQ(options.baked_results_directory, "/var/cache/ada/Palomir/baked") << home;
        // Recognising the home does not rewrite it: the expected path is built on the spelling
        // given, so for "/home//ada/." the dot remains part of the result.
        EXPECT_EQ(options.models_directory, home / ".local/share/Palomir/Models") << home;
        // The default budget is 2^31, one more than a signed 32-bit integer holds, and it must
        // come through unchanged.
        EXPECT_EQ(options.thumbnail_cache_budget, 2147483648ull);
    }
}

TEST(HomeDefaults, AnotherHomeGetsEveryFolderBelowItselfWhateverTheXdgFoldersSay) {
    const ScopedEnvironment environment{{"HOME", "/home/ada"},
                                        {"XDG_CACHE_HOME", "/var/cache/ada"},
                                        {"XDG_DATA_HOME", "/var/lib/ada"}};
    // XDG folders belong to the user whose $HOME is set. Applied to a different home, they would
    // mix that home's files with the user's own.
    const HostOptions options = with_home_defaults({}, "/srv/palomir-home");
    EXPECT_EQ(options.thumbnail_cache, "/srv/palomir-home/.cache/Palomir/thumbnails");
    EXPECT_EQ(options.baked_results_directory, "/srv/palomir-home/.cache/Palomir/baked");
    EXPECT_EQ(options.models_directory, "/srv/palomir-home/.local/share/Palomir/Models");
    EXPECT_EQ(options.temporary_folders,
              "/srv/palomir-home/.local/share/Palomir/Temporary Folders");

    // Without $HOME no home is the user's own.
    const ScopedEnvironment without_home{{"HOME", nullptr}};
    // XDG_CACHE_HOME is still "/var/cache/ada" here, set by the outer scope, yet it is not used
    // because there is no $HOME to compare with.
    EXPECT_EQ(with_home_defaults({}, "/home/ada").thumbnail_cache,
              "/home/ada/.cache/Palomir/thumbnails");
}

TEST(HomeDefaults, TheUsersOwnHomeIsRecognisedThroughASymbolicLink) {
    TempDir temp;
    // The folder and the link are really created, since the two names can only be matched by
    // resolving them on disk.
    std::filesystem::create_directories(temp / "real-home");
    std::filesystem::create_directory_symlink(temp / "real-home", temp / "linked-home");
    // Kept in a named string because the environment list takes a bare pointer, which must stay
    // valid while the scope is constructed.
    const std::string own = (temp / "real-home").string();
    const ScopedEnvironment environment{{"HOME", own.c_str()},
                                        {"XDG_CACHE_HOME", "/var/cache/ada"}};
    // As text the linked path differs from $HOME. Getting the XDG folder therefore shows that the
    // homes were compared by what they refer to.
    EXPECT_EQ(with_home_defaults({}, temp / "linked-home").thumbnail_cache,
              "/var/cache/ada/Palomir/thumbnails");
}

}  // namespace
}  // namespace palomir::service
