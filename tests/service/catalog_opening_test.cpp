// Opening, closing and describing the host's catalog through host calls, and
// the open catalog's socket: its name, its discovery file, what its clients
// may call and what a leaving client takes with it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "host_calls.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;
using socket_test::LineClient;

// These full method names serve three purposes: in-process calls, the method field of JSON-RPC
// calls over the socket, and the text expected in refusals.
constexpr std::string_view k_open = "palomir.v1.CatalogService/OpenCatalog";
constexpr std::string_view k_close = "palomir.v1.CatalogService/CloseCatalog";
constexpr std::string_view k_info = "palomir.v1.CatalogService/GetCatalogInfo";

// A host with a socket folder and a thumbnail folder below a temporary folder.
class CatalogHost {
  public:
    // `options()` runs while `host_` is being initialized, so the folders it prepares are there
    // before the host is constructed.
    explicit CatalogHost(bool read_only = false)
        : host_(HostMode::in_process, options(read_only)) {}

    // Runs one call to its end.
    Result<std::string> call(std::string_view method, const std::string& request) {
        return testing::call_and_wait(host_, method, request);
    }

    // A refused call comes back as the error itself, so tests can inspect its code and details.
    // `create` defaults to true; pass false to require that the package is already there.
    Result<v1::OpenCatalogResponse> open(const fs::path& path, bool create = true) {
        v1::OpenCatalogRequest request;
        request.set_path(path.string());
        request.set_create(create);
        Result<std::string> answer = call(k_open, request.SerializeAsString());
        if (!answer.ok()) return answer.error();
        v1::OpenCatalogResponse response;
        EXPECT_TRUE(response.ParseFromString(answer.value()));
        return response;
    }

    // Three outcomes: true when a catalog was closed, false when none was open, and `nullopt` when
    // the call itself failed. A test comparing with false therefore does not accept a failed call
    // as "nothing was open".
    std::optional<bool> close() {
        Result<std::string> answer = call(k_close, "");
        if (!answer.ok()) return std::nullopt;
        v1::CloseCatalogResponse response;
        EXPECT_TRUE(response.ParseFromString(answer.value()));
        return response.closed();
    }

    // A failed call yields an empty response, which looks the same as a host without a catalog.
    // The expectation on the answer keeps the two apart by failing the test.
    v1::GetCatalogInfoResponse info() {
        Result<std::string> answer = call(k_info, "");
        EXPECT_TRUE(answer.ok());
        v1::GetCatalogInfoResponse response;
        if (answer.ok()) {
            EXPECT_TRUE(response.ParseFromString(answer.value()));
        }
        return response;
    }

    // Runs `task` on the host queue and waits for it.
    void on_queue(const std::function<void()>& task) {
        // The promise and `task` are captured by reference. That holds because this function does
        // not return before `set_value()` has run, which also means that results written by the
        // task can be read right after the call.
        std::promise<void> done;
        host_.state().post([&] {
            task();
            done.set_value();
        });
        done.get_future().get();
    }

    fs::path socket_of(const std::string& catalog_id) const {
        return socket_test::catalog_socket(sockets_, catalog_id);
    }

    // Only builds a path below the temporary folder; nothing is created on disk, so it also serves
    // for packages that are expected to be missing.
    fs::path package(std::string_view name) const { return top_ / name; }
    Host& host() { return host_; }

  private:
    // Reads `sockets_` and `top_` during construction, so both must be declared before `host_`.
    HostOptions options(bool read_only) {
        fs::create_directories(sockets_);
        // `replace` sets exactly the owner's read, write and search rights, whatever the process
        // umask gave the new folder.
        fs::permissions(sockets_, fs::perms::owner_all, fs::perm_options::replace);
        HostOptions options;
        options.socket_directory = sockets_;
        options.thumbnail_cache = top_ / "thumbnails";
        options.read_only = read_only;
        return options;
    }

    // Declaration order matters: the temporary folder must exist before `canonical` can resolve
    // it, and the host needs all the paths. Destruction runs in reverse, so the host is gone
    // before `dir_` is.
    const palomir::testing::TempDir dir_;
    // Resolving symbolic links here keeps the test paths in one form, since they are compared as
    // strings with paths the host reports.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path sockets_ = top_ / "sockets";
    Host host_;
};

std::string opening_detail(const Error& error, const std::string& key) {
    // A missing key becomes readable text in the failed comparison instead of a dereferenced end
    // iterator. The detail must hold a string, as `std::get` throws for another alternative.
    const auto found = error.details().find(key);
    return found == error.details().end() ? "<missing>" : std::get<std::string>(found->second);
}

TEST(CatalogOpening, OpensClosesAndDescribesTheCatalog) {
    CatalogHost host;
    EXPECT_FALSE(host.info().has_catalog());
    // Closing with nothing open is a successful call that answers false, not an error.
    EXPECT_EQ(host.close(), false);

    const fs::path package = host.package("Photos.palomir");
    const Result<v1::OpenCatalogResponse> opened = host.open(package);
    ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
    // Refers into `opened`, which lives to the end of the test, so the id can still be used to
    // find the socket path after the catalog is closed.
    const v1::CatalogInfo& catalog = opened.value().catalog();
    EXPECT_EQ(catalog.path(), package.string());
    EXPECT_EQ(catalog.catalog_id().size(), 32U);
    EXPECT_GT(catalog.schema_version(), 0U);
    EXPECT_EQ(catalog.photo_count(), 0);
    EXPECT_FALSE(opened.value().check_job_id().empty());
    EXPECT_EQ(host.info().catalog().catalog_id(), catalog.catalog_id());
    // Served on its socket, announced in the package.
    EXPECT_TRUE(fs::exists(host.socket_of(catalog.catalog_id())));
    EXPECT_TRUE(fs::exists(package / "host.json"));

    EXPECT_EQ(host.close(), true);
    EXPECT_EQ(host.close(), false);
    EXPECT_FALSE(host.info().has_catalog());
    EXPECT_FALSE(fs::exists(host.socket_of(catalog.catalog_id())));
    EXPECT_FALSE(fs::exists(package / "host.json"));
}

TEST(CatalogOpening, ABadPathLeavesTheOpenCatalogServed) {
    CatalogHost host;
    const Result<v1::OpenCatalogResponse> first = host.open(host.package("First.palomir"));
    ASSERT_TRUE(first.ok());
    const fs::path socket = host.socket_of(first.value().catalog().catalog_id());
    // The empty path is refused for the same reason as the relative one: neither is absolute.
    for (const std::string path : {"relative/Photos.palomir", ""}) {
        const Result<v1::OpenCatalogResponse> refused = host.open(path);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(opening_detail(refused.error(), "argument"), "path");
        EXPECT_EQ(opening_detail(refused.error(), "reason"),
                  "a catalog package is named by an absolute path");
    }
    // The bad path is refused before the open catalog is released. An absolute path to a missing
    // package behaves differently: it costs the host its open catalog, as the next test shows.
    EXPECT_TRUE(host.info().has_catalog());
    EXPECT_TRUE(fs::exists(socket));
}

TEST(CatalogOpening, AnotherCatalogTakesTheHostsSocket) {
    CatalogHost host;
    const Result<v1::OpenCatalogResponse> first = host.open(host.package("First.palomir"));
    ASSERT_TRUE(first.ok());
    // There is no `close()` in between: opening the second catalog must itself withdraw the first
    // one's socket and discovery file.
    const Result<v1::OpenCatalogResponse> second = host.open(host.package("Second.palomir"));
    ASSERT_TRUE(second.ok()) << describe_error(second.error());
    EXPECT_NE(first.value().catalog().catalog_id(), second.value().catalog().catalog_id());
    EXPECT_FALSE(fs::exists(host.socket_of(first.value().catalog().catalog_id())));
    EXPECT_FALSE(fs::exists(host.package("First.palomir") / "host.json"));
    EXPECT_TRUE(fs::exists(host.socket_of(second.value().catalog().catalog_id())));
    EXPECT_TRUE(fs::exists(host.package("Second.palomir") / "host.json"));

    // The one that is open, again: released and reopened, with a new check.
    const Result<v1::OpenCatalogResponse> again = host.open(host.package("Second.palomir"), false);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again.value().check_job_id(), second.value().check_job_id());
    // A missing catalog that is not to be made: nothing stays open.
    EXPECT_FALSE(host.open(host.package("Missing.palomir"), false).ok());
    EXPECT_FALSE(host.info().has_catalog());
}

TEST(CatalogOpening, AReadOnlyHostOpensButDoesNotCreate) {
    CatalogHost host(true);
    const fs::path made = host.package("Photos.palomir");
    {
        // This host has its own temporary folder but creates the package below the other host's.
        // Closing it and leaving the scope releases the package before the read-only host opens
        // it.
        CatalogHost maker;
        // A catalog made by another host, then opened read-only here.
        ASSERT_TRUE(maker.open(made).ok());
        maker.close();
    }
    const Result<v1::OpenCatalogResponse> refused = host.open(host.package("New.palomir"), true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::read_only_host);
    EXPECT_EQ(refused.error().message(), "a read-only host does not create a catalog");
    EXPECT_EQ(opening_detail(refused.error(), "method"), k_open);
    EXPECT_EQ(opening_detail(refused.error(), "path"), host.package("New.palomir").string());
    // The refusal must come before anything is written, so not even an empty package folder may
    // remain.
    EXPECT_FALSE(fs::exists(host.package("New.palomir")));
    const Result<v1::OpenCatalogResponse> opened = host.open(made, false);
    EXPECT_TRUE(opened.ok()) << describe_error(opened.error());
}

// One JSON-RPC call over the socket; the answer line.
std::string socket_call(LineClient& client, int id, std::string_view method) {
    // Doubled braces are literal braces to fmt, so `{{}}}}` at the end becomes `{}}`: empty
    // params, then the end of the object.
    EXPECT_TRUE(client.write_line(
        fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{{}}}})", id, method)));
    // Takes the next line without matching its id, so a client should have one call pending at a
    // time. If no line comes, the empty string makes the callers' searches fail.
    return client.read_line().value_or("");
}

TEST(CatalogOpening, SocketClientsUseTheOpenCatalogButCannotChangeIt) {
    CatalogHost host;
    const Result<v1::OpenCatalogResponse> opened = host.open(host.package("Photos.palomir"));
    ASSERT_TRUE(opened.ok());
    const std::string id = opened.value().catalog().catalog_id();
    {
        // The inner scope sets the moment of disconnection: the client is destroyed at its end,
        // after the sessions have been added.
        LineClient client(host.socket_of(id));
        ASSERT_TRUE(client.connected());
        const std::string info = socket_call(client, 1, k_info);
        EXPECT_NE(info.find(id), std::string::npos) << info;
        for (const std::string_view method : {k_open, k_close}) {
            const std::string refused = socket_call(client, 2, method);
            EXPECT_NE(refused.find("\"code\":701"), std::string::npos) << refused;
            EXPECT_NE(refused.find(std::string(method)), std::string::npos) << refused;
            EXPECT_NE(refused.find("the socket belongs to the open catalog"), std::string::npos)
                << refused;
        }
        // A session of this client (the first socket client is 1) and one of
        // the application.
        host.on_queue([&] {
            // The third field is the owning client: 1 for the socket client, 0 for the
            // application. Ids follow the order of adding, so this one becomes session-1 and the
            // next session-2.
            host.host().state().sessions.add({catalog::VersionId(1), nullptr, 1, nullptr});
            host.host().state().sessions.add({catalog::VersionId(1), nullptr, 0, nullptr});
        });
    }
    // The client left: its session goes, the application's stays.
    std::size_t left = 0;
    // The host notices the disconnection in its own time, so the count is polled: 200 attempts 10
    // ms apart, about two seconds. If it never drops from 2 to 1, the loop just ends and the
    // expectation below reports it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        host.on_queue([&] { left = host.host().state().sessions.all_sessions().size(); });
        if (left == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(left, 1U);
    host.on_queue([&] {
        EXPECT_FALSE(host.host().state().sessions.find("session-1").ok());
        EXPECT_TRUE(host.host().state().sessions.find("session-2", 0).ok());
    });
    // A leaving client takes only its sessions; the catalog stays open.
    EXPECT_TRUE(host.info().has_catalog());
}

// The file statuses a subscriber of the host's events receives.
class StatusEvents {
  public:
    MessageHandler on_message() {
        return [this](CallId, const std::string& bytes) {
            v1::SubscribeResponse response;
            EXPECT_TRUE(response.ParseFromString(bytes));
            // Guards `statuses_`, which the handler fills while a test may be waiting in
            // `wait_for()`.
            std::lock_guard lock(mutex_);
            if (response.event().has_file_status_changed()) {
                statuses_.push_back(response.event().file_status_changed());
            }
            // Wakes the waiter for each message, relevant or not; the predicate in `wait_for()`
            // decides whether its path has come.
            changed_.notify_all();
        };
    }
    // The status of the file at `path`, once it has come.
    std::optional<v1::FileStatusChanged> wait_for(const std::string& path) {
        std::unique_lock lock(mutex_);
        std::optional<v1::FileStatusChanged> found;
        // The predicate is checked before the first sleep, so a status that arrived earlier counts
        // too. With several for one path the latest wins, and after 30 seconds without one the
        // result is empty.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const v1::FileStatusChanged& status : statuses_) {
                if (status.path() == path) found = status;
            }
            return found.has_value();
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<v1::FileStatusChanged> statuses_;
};

TEST(CatalogOpening, TheCheckAtOpeningTellsSubscribersOfAFileThatWentMissing) {
    CatalogHost host;
    const fs::path package = host.package("Photos.palomir");
    const fs::path pictures = host.package("Pictures");
    fs::create_directories(pictures);
    {
        // The catalog is filled directly, without the host, and the scope releases it before the
        // host opens the same package.
        Result<catalog::Catalog> catalog = catalog::Catalog::open(package, true);
        ASSERT_TRUE(catalog.ok());
        const catalog::Root root =
            catalog::add_root(*catalog, pictures, catalog::RootAdditions::none).value();
        const auto file_of = [](const fs::path& path) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // on disk, with the five bytes that `size` records.
            std::ofstream(path) << "bytes";
            return catalog::NewFile{
                .path = path,
                .size = 5,
                .modification_time = 1,
                .format = catalog::format_named(path.extension().string().substr(1)),
                .content_hash = std::nullopt};
        };
        catalog::NewPhoto photo;
        photo.file = file_of(pictures / "a.jpg");
        // Recorded as a companion of the JPEG, which is why the event is expected to say it is not
        // the primary file.
        photo.companions.push_back(file_of(pictures / "a.dng"));
        photo.document = document::document_json(
                             document::default_document(document::DocumentSource{Hash128{1, 2}}))
                             .value();
        ASSERT_TRUE(catalog::add_photo(*catalog, root.id, photo).ok());
    }
    // Deleted after it was recorded and before the host opens the package, so the check at opening
    // finds a record without a file.
    fs::remove(pictures / "a.dng");

    StatusEvents events;
    v1::SubscribeRequest subscribe;
    // Subscribing comes before opening, and works with no catalog open, because the check that
    // sends the event starts with the opening.
    subscribe.add_types(v1::EVENT_TYPE_FILE_STATUS_CHANGED);
    host.host().call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                            events.on_message(), [](CallId, const Result<std::string>&) {});
    ASSERT_TRUE(host.open(package, false).ok());
    const std::optional<v1::FileStatusChanged> missing =
        events.wait_for((pictures / "a.dng").string());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status(), v1::FILE_STATUS_MISSING);
    EXPECT_FALSE(missing->primary());
    host.close();
}

}  // namespace
}  // namespace palomir::service
