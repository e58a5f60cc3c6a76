// The open catalog's socket as its clients see it: real sockets in real
// folders, a real host behind them, clients on the test's own threads.

#include "palomir/service/socket_endpoint.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "palomir/foundation/log.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/system_service.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

using detail::SocketEndpoint;
using palomir::testing::read_text_file;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;
using socket_test::LineClient;

// ServedCatalog gives the same id to start_socket_endpoint and to socket_path_for, which is how a
// test knows the socket's path without asking the endpoint for it.
constexpr std::string_view k_catalog_id = "7d0c3f4e-5b61-4a8e-9c2d-13f0a7b9e645";
// 64 MiB, 64 * 1024 * 1024 bytes, for a test that builds its endpoint itself but wants the host's
// usual limit.
constexpr std::uint64_t k_host_unread_limit = 67108864;

// The id goes in as raw JSON text, so the caller chooses its type: 1 makes a number, and "call-a"
// with its quotes makes a string. The doubled braces are fmt's escape for single ones. The text
// has no line feed, so callers that use write instead of write_line add one.
std::string get_info(std::string_view id) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.SystemService/GetInfo"}})",
                       id);
}

// The stream stays open until it is cancelled or its connection ends, so tests use it to hold a
// call in progress for as long as they need. Its first item reports the running state, and reading
// that item proves the call has begun.
std::string subscribe_host_state(std::string_view id) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.EventService/Subscribe",)"
                       R"("params":{{"types":["EVENT_TYPE_HOST_STATE_CHANGED"]}}}})",
                       id);
}

// A cancel is a notification: it has no id of its own and gets no answer. The id in its params
// must be written just as the call wrote it, quotes included. The answer that follows, if there is
// one, is the cancelled call's own error.
std::string cancel(std::string_view id) {
    return fmt::format(R"({{"jsonrpc":"2.0","method":"$/cancel","params":{{"id":{}}}}})", id);
}

// `serves_socket` is false for endpoints that tests serve apart from the host.
std::string get_info_result(std::string_view id, std::uint32_t connections,
                            bool serves_socket = true) {
    // Tests compare this with the whole line received, so a field that is added, dropped or moved
    // makes them fail. The version macro is joined to the literals at compile time and so becomes
    // part of the format string. The connection count includes the client that asks: a client
    // alone on the socket sees 1.
    return fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"result":{{"backendVersion":")" PALOMIR_PROJECT_VERSION R"(",)"
        R"("apiPackage":"palomir.v1",)"
        R"("hostMode":"HOST_MODE_IN_PROCESS","readOnly":false,"servesSocket":{},)"
        R"("socketConnections":{}}}}})",
        id, serves_socket, connections);
}

std::string cancelled_reply(std::string_view id) {
    // The code and message appear twice, once in the JSON-RPC error and once in its data, where
    // the code is given by name.
    return fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"error":{{"code":3,"message":"the call was cancelled",)"
        R"("data":{{"code":"ERROR_CODE_CANCELLED","message":"the call was cancelled",)"
        R"("details":{{}}}}}}}})",
        id);
}

bool is_running_notification(const std::string& line) {
    // The id and the sequence number differ from item to item, so the head, the state and the end
    // of the line are checked apart. The closing braces show that the line was not cut off inside
    // the event.
    return line.starts_with(
               R"({"jsonrpc":"2.0","method":"palomir.stream.message","params":{"id":)") &&
           line.find(R"("hostStateChanged":{"state":"HOST_STATE_RUNNING"})") != std::string::npos &&
           line.ends_with("}}}}");
}

// Runs `work` on the host queue, where the endpoint is started and stopped,
// and returns its result.
template <typename Work>
auto on_queue(Host::State& state, Work work) -> decltype(work()) {
    using Value = decltype(work());
    // The posted lambda refers to this frame's locals, which is sound because get() does not
    // return before the promise is set. For the same reason this must be called from a thread
    // other than the queue's: the queue would be waiting for itself. Empty work makes a barrier,
    // since whatever was posted earlier has run when it returns.
    std::promise<Value> done;
    state.post([&] {
        // A promise of void takes no argument and a void call cannot be passed as one, so the two
        // cases need separate branches, of which only the fitting one is compiled.
        if constexpr (std::is_void_v<Value>) {
            work();
            done.set_value();
        } else {
            done.set_value(work());
        }
    });
    return done.get_future().get();
}

// Waits until `condition` holds, for at most the generous wait.
template <typename Condition>
bool eventually(Condition condition) {
    // The steady clock keeps the wait right when the system's time is changed. The condition runs
    // on the calling thread, again and again, while the host works, so it may read only atomics or
    // data it locks.
    const auto deadline = std::chrono::steady_clock::now() + socket_test::k_generous_wait;
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds without a sleep, and one that comes true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns its argument so that it can be used inside an initializer or a path expression. A folder
// that exists already is kept and only has its permissions set.
std::filesystem::path make_private_folder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    // Replacing sets exactly read, write and search for the owner, whatever the umask left for the
    // group and others when the folder was made.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return path;
}

// A host with a socket folder and a catalog package, serving the package on
// its socket unless told not to.
class ServedCatalog {
  public:
    // With `serve` false the folders and the host are there but nothing listens, so a test can
    // capture what start() logs, or serve an endpoint of its own with other limits or callbacks at
    // the same paths.
    explicit ServedCatalog(bool serve = true)
        : sockets_(make_private_folder(temp_ / "sockets")),
          package_(temp_ / "Photos.palomircatalog"),
          host_(HostMode::in_process, options(sockets_)) {
        // The discovery file is written inside the package, so the package folder has to exist
        // before the endpoint starts.
        std::filesystem::create_directories(package_);
        if (serve) {
            const Status started = start();
            // A constructor cannot use the ASSERT macros, which return from the function. A failed
            // start is recorded here and the test goes on to fail at its first use of the client.
            // The error is read only when the check fails.
            EXPECT_TRUE(started.ok()) << describe_error(started.error());
        }
    }

    // May be called while an endpoint is already serving: the old one is then stopped before the
    // new one starts.
    Status start() {
        return on_queue(state(),
                        [this] { return state().start_socket_endpoint(package_, k_catalog_id); });
    }
    void stop() {
        on_queue(state(), [this] { state().stop_socket_endpoint(); });
    }

    Host& host() { return host_; }
    Host::State& state() { return host_.state(); }
    const std::filesystem::path& sockets() const { return sockets_; }
    const std::filesystem::path& package() const { return package_; }
    // Computed from the folder and the id, not taken from the endpoint, so it can be used before a
    // start and after a stop, when tests check that the socket is gone.
    std::filesystem::path socket_path() const {
        return detail::socket_path_for(sockets_, k_catalog_id);
    }
    std::filesystem::path discovery_path() const { return package_ / "host.json"; }

    // A count at one moment, over the calls of all clients together. The lock is needed because
    // the host changes the map on other threads. Tests that expect zero after a client has left
    // first make sure that the cancellations have run.
    std::size_t calls_in_progress() {
        std::lock_guard lock(state().calls_mutex);
        return state().calls.size();
    }

  private:
    // Static because it runs in the constructor's initializer list, before host_ exists. It
    // depends only on the folder passed in.
    static HostOptions options(const std::filesystem::path& sockets) {
        HostOptions options;
        options.socket_directory = sockets;
        return options;
    }

    // The order of these members matters. Each is initialized from those above it, and the host,
    // being last, is destroyed first, before the temporary folder that holds its socket and
    // package.
    TempDir temp_;
    std::filesystem::path sockets_;
    std::filesystem::path package_;
    Host host_;
};

// Counts the connections the endpoint reports closed, for tests to wait on.
class ClosedClients {
  public:
    // Called from the endpoint's side while the test may be waiting, hence the lock around the
    // count.
    void closed() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count) {
        // The predicate is checked before waiting, so a client that closed earlier is not missed.
        // The count is never reset: waiting for 2 means two closings since this object was made,
        // and more than two satisfy it as well. False means the time ran out.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, socket_test::k_generous_wait,
                                 [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// The host's callbacks, with each closed client also counted.
SocketEndpoint::Callbacks counting(SocketEndpoint::Callbacks callbacks, ClosedClients& closed) {
    // The original callback is moved into the capture before the new lambda replaces it. `closed`
    // is held by reference, so it must outlive the endpoint; tests declare it first.
    callbacks.client_closed = [inner = std::move(callbacks.client_closed),
                               &closed](detail::ClientId client) {
        // The host is told before the count goes up, so a test woken by wait_for knows that the
        // host's own handling of the closed client has already been called.
        inner(client);
        closed.closed();
    };
    return callbacks;
}

TEST(SocketEndpoint, AnswersACallWithItsResult) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    ASSERT_TRUE(client.connected());

    ASSERT_TRUE(client.write_line(get_info("1")));
    EXPECT_EQ(client.read_line(), get_info_result("1", 1));
    // A string id is echoed as a string, 7.0 as the printer writes it again,
    // and a carriage return before the line feed is JSON white space.
    ASSERT_TRUE(client.write(get_info(R"("call-a")") + "\r\n"));
    EXPECT_EQ(client.read_line(), get_info_result(R"("call-a")", 1));
    ASSERT_TRUE(client.write_line(get_info("7.0")));
    EXPECT_EQ(client.read_line(), get_info_result("7", 1));
}

TEST(SocketEndpoint, SaysItServesTheCatalogAndKeepsOnlyThePathPrivate) {
    // The setting outlives the test, so its old value is kept and put back for the tests that
    // follow.
    const bool shown = log::shows_private_data();
    log::set_shows_private_data(false);
    // Built without serving so that the capture, which begins after this, holds what start()
    // writes and not what building the host writes.
    ServedCatalog served(/*serve=*/false);
    ::testing::internal::CaptureStderr();
    const Status started = served.start();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // Put back before the first assertion, because a failed ASSERT leaves the test at once and
    // would skip it.
    log::set_shows_private_data(shown);
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    EXPECT_NE(logged.find("palomir host notice: serving the API at <private>\n"), std::string::npos)
        << logged;
    // The placeholder in the notice is not enough: the path must not appear anywhere else in what
    // was logged.
    EXPECT_EQ(logged.find(served.socket_path().string()), std::string::npos) << logged;
}

TEST(SocketEndpoint, AnswersEveryMalformedLineWithItsErrorLine) {
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::string not_valid = "the JSON-RPC message is not valid: ";
    // The answer carries a null id even when the line has a readable one, as the cases with id 1
    // show. The reason is pasted in as it stands, so quotes inside it must already be escaped for
    // JSON.
    const auto parse_error = [&](std::string_view reason) {
        return fmt::format(
            R"({{"jsonrpc":"2.0","id":null,"error":{{"code":-32700,"message":"{}{}"}}}})",
            not_valid, reason);
    };
    // Here the line was a valid message, so its id is echoed, unlike with parse errors. An id that
    // is absent and an id that is null both come back as null.
    const auto no_method = [](std::string_view id) {
        return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":-32600,)"
                           R"("message":"a request names its method"}}}})",
                           id);
    };
    // The version must be exactly the string 2.0: neither the number 2.0 nor the string "2.00"
    // will do. Lines with a result or an error count as requests without a method. For the id
    // limit, 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992, the same as
    // its neighbour; such an id cannot be echoed faithfully, so the answer has null. The negative
    // case shows that the limit applies to the magnitude.
    const Case cases[] = {
        {"[1,2]", parse_error("a message is a JSON object")},
        {"42", parse_error("a message is a JSON object")},
        {R"({"id":1,"method":"palomir.v1.SystemService/GetInfo"})",
         parse_error(R"(a message has \"jsonrpc\": \"2.0\")")},
        {R"({"jsonrpc":2.0,"id":1,"method":"palomir.v1.SystemService/GetInfo"})",
         parse_error(R"(a message has \"jsonrpc\": \"2.0\")")},
        {R"({"jsonrpc":"2.00","id":1,"method":"palomir.v1.SystemService/GetInfo"})",
         parse_error(R"(a message has \"jsonrpc\": \"2.0\")")},
        {R"({"jsonrpc":"2.0","id":true,"method":"palomir.v1.SystemService/GetInfo"})",
         parse_error("an id is a string, a number, or null")},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", parse_error("a method is a string")},
        {R"({"jsonrpc":"2.0","id":7})", no_method("7")},
        {R"({"jsonrpc":"2.0","id":"r","result":{}})", no_method(R"("r")")},
        {R"({"jsonrpc":"2.0","id":null,"error":{}})", no_method("null")},
        {R"({"jsonrpc":"2.0"})", no_method("null")},
        {R"({"jsonrpc":"2.0","id":3,"method":"palomir.v1.SystemService.GetInfo"})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":2,"message":"the API has no such method",)"
         R"("data":{"code":"ERROR_CODE_NOT_FOUND","message":"the API has no such method",)"
         R"("details":{"entity":{"stringValue":"method"},)"
         R"("method":{"stringValue":"palomir.v1.SystemService.GetInfo"}}}}})"},
        // From 2^53 on, two numeric ids could read as one.
        {get_info("9007199254740993"),
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
         R"("message":"a numeric id is smaller than 2^53 in magnitude"}})"},
        {get_info("-9007199254740992"),
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
         R"("message":"a numeric id is smaller than 2^53 in magnitude"}})"},
    };
    // All cases share one connection and each answer is read before the next line is sent, so the
    // loop also shows that a malformed line does not end the connection or leave an extra answer
    // behind.
    ServedCatalog served;
    LineClient client(served.socket_path());
    for (const Case& c : cases) {
        ASSERT_TRUE(client.write_line(c.line));
        EXPECT_EQ(client.read_line(), c.reply) << c.line;
    }
    // Text that is not JSON carries the reader's own words after "not JSON: ".
    ASSERT_TRUE(client.write_line(R"({"jsonrpc":)"));
    const std::optional<std::string> not_json = client.read_line();
    ASSERT_TRUE(not_json.has_value());
    EXPECT_TRUE(
        not_json->starts_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"
                              R"("message":"the JSON-RPC message is not valid: not JSON: )"))
        << *not_json;

    // Blank lines get no answer: the next line read is the call's result.
    ASSERT_TRUE(client.write("\n   \n \r \r\n\r\n"));
    ASSERT_TRUE(client.write_line(get_info("8")));
    EXPECT_EQ(client.read_line(), get_info_result("8", 1));
    // Ids just below 2^53 are exact and served.
    ASSERT_TRUE(client.write_line(get_info("9007199254740991")));
    // This is 2^53 - 1. It has to come back with all sixteen digits, neither rounded nor written
    // with an exponent.
    EXPECT_EQ(client.read_line(), get_info_result("9007199254740991", 1));
}

TEST(SocketEndpoint, RefusesParamsThatTheRequestTypeRefuses) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    // A prefix that stops inside the reason string, because the words of the reason differ between
    // the three params below.
    const std::string refused =
        R"({"jsonrpc":"2.0","id":4,"error":{"code":1,)"
        R"("message":"the params are not a valid palomir.v1.GetInfoRequest message",)"
        R"("data":{"code":"ERROR_CODE_INVALID_ARGUMENT",)"
        R"("message":"the params are not a valid palomir.v1.GetInfoRequest message",)"
        R"("details":{"argument":{"stringValue":"params"},"reason":{"stringValue":")";
    // An object with a field the request type lacks, and two values that are not objects. Leaving
    // params out altogether is accepted, as every get_info line shows.
    for (const std::string_view params : {R"({"x":1})", "[]", "3"}) {
        ASSERT_TRUE(client.write_line(fmt::format(
            R"({{"jsonrpc":"2.0","id":4,"method":"palomir.v1.SystemService/GetInfo","params":{}}})",
            params)));
        const std::optional<std::string> reply = client.read_line();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->starts_with(refused)) << params << ": " << *reply;
    }
    // The connection goes on.
    ASSERT_TRUE(client.write_line(get_info("5")));
    EXPECT_EQ(client.read_line(), get_info_result("5", 1));
}

TEST(SocketEndpoint, RefusesToChangeTheHostsCatalog) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    // The two methods are refused by name and the answers differ only in the method echoed in the
    // details.
    for (const std::string_view method :
         {"palomir.v1.CatalogService/OpenCatalog", "palomir.v1.CatalogService/CloseCatalog"}) {
        ASSERT_TRUE(client.write_line(fmt::format(
            R"({{"jsonrpc":"2.0","id":9,"method":"{}","params":{{"path":"/elsewhere"}}}})",
            method)));
        EXPECT_EQ(
            client.read_line(),
            fmt::format(
                R"({{"jsonrpc":"2.0","id":9,"error":{{"code":701,)"
                R"("message":"the catalog's socket cannot change the host's catalog",)"
                R"("data":{{"code":"ERROR_CODE_METHOD_UNAVAILABLE",)"
                R"("message":"the catalog's socket cannot change the host's catalog",)"
                R"("details":{{"method":{{"stringValue":"{}"}},)"
                R"("reason":{{"stringValue":"the socket belongs to the open catalog"}}}}}}}}}})",
                method));
    }
}

TEST(SocketEndpoint, StreamsItemsAsNotificationsUntilCancelled) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    // The second pass uses a string id on the same connection, so it also shows that a cancelled
    // call leaves the connection able to take a new one.
    for (const std::string_view id : {"5", R"("events")"}) {
        ASSERT_TRUE(client.write_line(subscribe_host_state(id)));
        const std::optional<std::string> item = client.read_line();
        ASSERT_TRUE(item.has_value());
        // The prefix ends with an opening quote because the protobuf JSON mapping writes 64-bit
        // integers as strings; the number itself is left open.
        EXPECT_TRUE(item->starts_with(
            fmt::format(R"({{"jsonrpc":"2.0","method":"palomir.stream.message",)"
                        R"("params":{{"id":{},"message":{{"event":{{"sequence":")",
                        id)))
            << *item;
        EXPECT_TRUE(is_running_notification(*item)) << *item;

        // A cancel for an id the connection has no call of is ignored.
        ASSERT_TRUE(client.write_line(cancel("99")));
        ASSERT_TRUE(client.write_line(cancel(id)));
        // This is the next line after the item, which proves two things: the cancel for 99
        // produced no line, and the cancelled stream ended with exactly this error.
        EXPECT_EQ(client.read_line(), cancelled_reply(id));
    }
    // Notifications without an id and other methods are ignored too.
    ASSERT_TRUE(client.write_line(R"({"jsonrpc":"2.0","method":"$/cancel"})"));
    ASSERT_TRUE(client.write_line(R"({"jsonrpc":"2.0","method":"$/cancel","params":[5]})"));
    ASSERT_TRUE(
        client.write_line(R"({"jsonrpc":"2.0","method":"palomir.v1.SystemService/GetInfo"})"));
    ASSERT_TRUE(client.write_line(get_info("6")));
    // Reading this answer next shows that none of the three lines before it was answered, not even
    // the GetInfo without an id, which is a notification.
    EXPECT_EQ(client.read_line(), get_info_result("6", 1));
    // Checked without waiting, so this relies on the host having dropped a call from its map by
    // the time the client can read that call's last line.
    EXPECT_EQ(served.calls_in_progress(), 0u);
}

TEST(SocketEndpoint, LimitsTheCallsInProgressOfAConnection) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    // Streams are used because they stay in progress; unary calls would complete and give their
    // places back.
    for (int id = 1; id <= 64; ++id) {
        ASSERT_TRUE(client.write_line(subscribe_host_state(std::to_string(id))));
    }
    // Reading one item for each stream makes sure that all 64 are in progress before the next call
    // is sent. The order of the items is not checked, only their form.
    for (int item = 1; item <= 64; ++item) {
        const std::optional<std::string> line = client.read_line();
        ASSERT_TRUE(line.has_value());
        ASSERT_TRUE(is_running_notification(*line)) << *line;
    }

    ASSERT_TRUE(client.write_line(get_info("65")));
    EXPECT_EQ(client.read_line(),
              R"({"jsonrpc":"2.0","id":65,"error":{"code":702,)"
              R"("message":"the connection has as many calls in progress as it may have",)"
              R"("data":{"code":"ERROR_CODE_TOO_MANY_CALLS",)"
              R"("message":"the connection has as many calls in progress as it may have",)"
              R"("details":{"limit":{"integerValue":"64"}}}}})");
    // The id of a call in progress is refused before the count.
    ASSERT_TRUE(client.write_line(subscribe_host_state("64")));
    EXPECT_EQ(client.read_line(),
              R"({"jsonrpc":"2.0","id":64,"error":{"code":1,)"
              R"("message":"a call with this id has not completed",)"
              R"("data":{"code":"ERROR_CODE_INVALID_ARGUMENT",)"
              R"("message":"a call with this id has not completed",)"
              R"("details":{"argument":{"stringValue":"id"},)"
              R"("reason":{"stringValue":"ids of calls that have not completed are unique"}}}}})");

    // Once one call completes, a new one is accepted.
    ASSERT_TRUE(client.write_line(cancel("64")));
    // Reading the cancelled reply first makes sure that the place is free again when call 66 is
    // sent.
    EXPECT_EQ(client.read_line(), cancelled_reply("64"));
    ASSERT_TRUE(client.write_line(get_info("66")));
    EXPECT_EQ(client.read_line(), get_info_result("66", 1));
    // The limit is the connection's own: another client is served meanwhile.
    LineClient other(served.socket_path());
    ASSERT_TRUE(other.write_line(get_info("1")));
    // The count is 2 because the first client is still connected, with 63 streams open.
    EXPECT_EQ(other.read_line(), get_info_result("1", 2));
}

TEST(SocketEndpoint, CancelsTheCallsOfAClientThatLeaves) {
    ServedCatalog served;
    ClosedClients closed;
    {
        LineClient client(served.socket_path());
        for (const std::string_view id : {"1", "2"}) {
            ASSERT_TRUE(client.write_line(subscribe_host_state(id)));
            // Waiting for each stream's item makes sure both calls are in progress, so the count
            // below is exact.
            ASSERT_TRUE(client.read_line_where(is_running_notification).has_value());
        }
        // The client is destroyed right after this, with both streams still open.
        EXPECT_EQ(served.calls_in_progress(), 2u);
    }
    EXPECT_TRUE(eventually([&] { return served.state().socket_connections.load() == 0; }));
    // The cancellations were posted before the client was reported closed.
    on_queue(served.state(), [] {});
    // The empty work above queued up behind the cancellations, so they have run by now. Checking
    // right after the connection count reached zero could still find the two calls.
    EXPECT_EQ(served.calls_in_progress(), 0u);
}

TEST(SocketEndpoint, GivesEachClientTheHostsNextClientId) {
    // The endpoint below uses the host's callbacks but is not started by the host, which is why
    // its answers say that the host does not serve a socket.
    ServedCatalog served(/*serve=*/false);
    std::mutex mutex;
    std::vector<detail::ClientId> ids;
    ClosedClients closed;
    SocketEndpoint::Callbacks callbacks = counting(served.state().socket_callbacks(), closed);
    // Wraps the host's callback to record the ids it hands out. It runs on the endpoint's side, so
    // the list needs the mutex, and mutex, list and counter are declared before the endpoint so
    // that they outlive it.
    callbacks.new_client = [inner = callbacks.new_client, &mutex, &ids] {
        const detail::ClientId id = inner();
        std::lock_guard lock(mutex);
        ids.push_back(id);
        return id;
    };
    Result<SocketEndpoint> endpoint = SocketEndpoint::serve(
        callbacks, served.socket_path(), served.discovery_path(), k_host_unread_limit);
    ASSERT_TRUE(endpoint.ok()) << describe_error(endpoint.error());
    {
        LineClient first(served.socket_path());
        LineClient second(served.socket_path());
        // Each answer proves its connection was admitted.
        ASSERT_TRUE(first.write_line(get_info("1")));
        ASSERT_TRUE(first.read_line().has_value());
        ASSERT_TRUE(second.write_line(get_info("1")));
        // Both clients have been admitted by now, so the count is exactly 2.
        EXPECT_EQ(second.read_line(), get_info_result("1", 2, /*serves_socket=*/false));
    }
    // The third client connects only after both others were reported closed. Its id being 3 then
    // shows that the id of a client that left is not given out again.
    ASSERT_TRUE(closed.wait_for(2));
    LineClient third(served.socket_path());
    ASSERT_TRUE(third.write_line(get_info("1")));
    ASSERT_TRUE(third.read_line().has_value());
    // The endpoint is still running and its callback could still write the list, so the read takes
    // the lock as well.
    std::lock_guard lock(mutex);
    EXPECT_EQ(ids, (std::vector<detail::ClientId>{1, 2, 3}));
}

TEST(SocketEndpoint, DisconnectsAClientThatStopsReadingWithoutHoldingUpTheHost) {
    ServedCatalog served(/*serve=*/false);
    ClosedClients closed;
    // A small limit stands in for the host's 64 MiB; the rule is the same.
    Result<SocketEndpoint> endpoint =
        SocketEndpoint::serve(counting(served.state().socket_callbacks(), closed),
                              served.socket_path(), served.discovery_path(), 65536);
    ASSERT_TRUE(endpoint.ok()) << describe_error(endpoint.error());

    LineClient stuck(served.socket_path());
    std::string batch;
    // An answer takes more than 170 bytes, so one batch asks for over 170,000 bytes of them, well
    // above the limit of 65536. The batch is repeated because the socket's own buffers take up
    // answers first.
    for (int id = 1; id <= 1000; ++id) batch += get_info(std::to_string(id)) + "\n";
    ::testing::internal::CaptureStderr();
    // The answers fill the socket's buffers, then the queue up to the limit;
    // the host cuts the client off and its writes start failing.
    for (int round = 0; round < 1000 && stuck.write(batch); ++round) {
    }
    const bool disconnected = closed.wait_for(1);
    // Taken before the assertions so that the capture ends even when the test fails. Since it ends
    // right after the closing is reported, the notice must have been logged by then.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(disconnected);
    EXPECT_NE(log.find("a client of the host's socket left too much unread and was disconnected"),
              std::string::npos)
        << log;
    EXPECT_TRUE(stuck.wait_closed());

    LineClient reader(served.socket_path());
    ASSERT_TRUE(reader.write_line(get_info("1")));
    const std::optional<std::string> reply = reader.read_line();
    ASSERT_TRUE(reply.has_value());
    // Only the beginning is compared, so the test does not depend on how many connections are
    // counted at that moment.
    EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":1,"result":)")) << *reply;
}

// A stand-in for the host that answers each unary call on its own queue with
// the bytes the test gives for its method.
class ScriptedHost {
  public:
    // The keys are full method names and the values encoded protobuf messages, where empty bytes
    // stand for a message with default values. A method that is missing from the map makes at()
    // throw, so a test lists every method it calls.
    explicit ScriptedHost(std::map<std::string, std::string, std::less<>> responses)
        : responses_(std::move(responses)) {}

    SocketEndpoint::Callbacks callbacks() {
        // The callbacks hold `this`, so this object must outlive the endpoint they are given to;
        // tests declare it first. Every method name passes the check, and start_stream is left
        // empty, so tests may send unary calls only.
        return SocketEndpoint::Callbacks{
            .check_method = [](std::string_view) { return Status(); },
            .new_client = [this] { return next_client_.fetch_add(1); },
            .client_closed = [](detail::ClientId) {},
            .start_unary =
                [this](detail::ClientId, std::string_view method, std::string_view,
                       CompletionHandler on_completion) {
                    // The call's id goes back to the endpoint while the answer is made on the
                    // queue under the same id. The answer may therefore arrive before start_unary
                    // has returned its id.
                    const CallId call = next_call_.fetch_add(1);
                    // The method name arrives as a view that need not last beyond this call, so
                    // the queued work gets its own copy.
                    queue_.post([this, call, method = std::string(method),
                                 on_completion = std::move(on_completion)] {
                        on_completion(call, responses_.at(method));
                    });
                    return call;
                },
            .start_stream = {},
            .cancel = [](CallId) {},
        };
    }

  private:
    const std::map<std::string, std::string, std::less<>> responses_;
    std::atomic<detail::ClientId> next_client_{1};
    std::atomic<CallId> next_call_{1};
    // Declared last and so destroyed first, before the responses that the queued work reads.
    SerialQueue queue_{"scripted host"};
};

TEST(SocketEndpoint, AnswersAResponseTooLargeToQueueWithAnErrorForItsCall) {
    // 2000 bytes cannot be queued even encoded; 900 can, and only the printed
    // line is too long, which the connection's writer finds.
    for (const std::size_t length : {2000, 900}) {
        // Failures inside the loop then name the length that was being tried.
        SCOPED_TRACE(length);
        TempDir temp;
        const std::filesystem::path socket = make_private_folder(temp / "sockets") / "s.sock";
        v1::GetInfoResponse large;
        large.set_backend_version(std::string(length, 'v'));
        if (length == 900) {
            // Less than 960 bytes encoded, so it fits in the limit of 1024 with room to spare. In
            // JSON, the field names and the reply around the 900 characters make the line longer
            // than 1024. Without this check the short case could silently test the same path as
            // the long one.
            ASSERT_LT(large.ByteSizeLong(), 1024u - 64u) << "queued encoded";
        }
        // GetStorage answers with an empty message, whose printed line is short enough to be sent
        // after the refused one.
        ScriptedHost host({{"palomir.v1.SystemService/GetInfo", large.SerializeAsString()},
                           {"palomir.v1.SystemService/GetStorage", ""}});
        Result<SocketEndpoint> endpoint =
            SocketEndpoint::serve(host.callbacks(), socket, temp / "host.json", 1024);
        ASSERT_TRUE(endpoint.ok()) << describe_error(endpoint.error());

        LineClient client(socket);
        ASSERT_TRUE(client.write_line(get_info("1")));
        EXPECT_EQ(client.read_line(),
                  R"({"jsonrpc":"2.0","id":1,"error":{"code":4,)"
                  R"("message":"the response is larger than the socket can send",)"
                  R"("data":{"code":"ERROR_CODE_INTERNAL",)"
                  R"("message":"the response is larger than the socket can send",)"
                  R"("details":{"limit":{"integerValue":"1024"},)"
                  R"("method":{"stringValue":"palomir.v1.SystemService/GetInfo"}}}}})");
        // The client read everything, so it stays connected.
        ASSERT_TRUE(client.write_line(
            R"({"jsonrpc":"2.0","id":2,"method":"palomir.v1.SystemService/GetStorage"})"));
        const std::optional<std::string> reply = client.read_line();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":2,"result":)")) << *reply;
    }
}

TEST(SocketEndpoint, AStalledLineTimesOutAndGivesBackItsRoomForLongLines) {
    ServedCatalog served(/*serve=*/false);
    // A short time stands in for the host's; the rule is the same.
    detail::SocketLimits limits;
    // One second is short enough for the test and still shorter than the pauses of the slow client
    // at the end.
    limits.line_timeout = std::chrono::milliseconds(1000);
    Result<SocketEndpoint> endpoint = SocketEndpoint::serve(
        served.state().socket_callbacks(), served.socket_path(), served.discovery_path(), limits);
    ASSERT_TRUE(endpoint.ok()) << describe_error(endpoint.error());

    // Two lines past 1 MiB that stop arriving take the whole room for long lines.
    const std::string start =
        std::string(R"({"jsonrpc":"2.0","id":1,"x":")") + std::string(2 << 20, 'x');
    // Each holds an unfinished JSON string of 2 MiB with no line feed after it, so the host can
    // neither answer the line nor let go of it until the time runs out.
    std::vector<std::unique_ptr<LineClient>> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(std::make_unique<LineClient>(served.socket_path()));
        ASSERT_TRUE(stalled.back()->write(start));
    }
    // A third long line is read once they have timed out, and answered.
    LineClient patient(served.socket_path());
    const std::string line =
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.SystemService/GetInfo",)"
        R"("params":{"unknown":")" +
        std::string(3 << 20, 'p') + R"("}})";
    // The write runs on its own thread because it blocks while the host has no room to read the
    // line, and the test has to read the reply meanwhile.
    std::thread writer([&] { EXPECT_TRUE(patient.write_line(line)); });
    const std::optional<std::string> reply = patient.read_line();
    // Joined before the assertions: a failed ASSERT would otherwise destroy a running thread
    // object, which ends the whole process.
    writer.join();
    ASSERT_TRUE(reply.has_value());
    // The refusal of the params shows that the line was read to its end and parsed, not dropped
    // for its length.
    EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":1,"error":{"code":1,)"))
        << reply->substr(0, 200);
    for (const auto& client : stalled) {
        // The line was never completed, so there is no id to echo and the answer has null.
        EXPECT_EQ(client->read_line(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                                       R"("message":"a line was not completed in time"}})");
        EXPECT_TRUE(client->wait_closed());
    }
    // A client that sends whole lines slowly is never cut off.
    LineClient slow(served.socket_path());
    for (int id = 1; id <= 2; ++id) {
        // Each pause of 1500 ms is longer than the limit of 1000 ms. The client survives because
        // the time counts only while a line has begun and is not complete.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(slow.write_line(get_info(std::to_string(id))));
        const std::optional<std::string> answer = slow.read_line();
        ASSERT_TRUE(answer.has_value()) << id;
        EXPECT_TRUE(
            answer->starts_with(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)"))
            << *answer;
    }
}

TEST(SocketEndpoint, ALongLineDrippedAByteAtATimeMustStillBeWholeInTime) {
    ServedCatalog served(/*serve=*/false);
    detail::SocketLimits limits;
    limits.line_timeout = std::chrono::milliseconds(1000);
    Result<SocketEndpoint> endpoint = SocketEndpoint::serve(
        served.state().socket_callbacks(), served.socket_path(), served.discovery_path(), limits);
    ASSERT_TRUE(endpoint.ok()) << describe_error(endpoint.error());

    // Two clients take the whole room for long lines and then send one byte
    // of them every quarter of the time a line may stall.
    const std::string start =
        std::string(R"({"jsonrpc":"2.0","id":1,"x":")") + std::string(2 << 20, 'x');
    std::vector<std::unique_ptr<LineClient>> drippers;
    for (int i = 0; i < 2; ++i) {
        drippers.push_back(std::make_unique<LineClient>(served.socket_path()));
        ASSERT_TRUE(drippers.back()->write(start));
    }
    std::atomic<bool> dripping = true;
    // A byte every 250 ms means that the line never stalls for a full second. A limit that started
    // again with each byte would never be reached, so these lines end only if the time is counted
    // for the line as a whole. The writes fail once the host has closed the connections, and that
    // is ignored.
    std::thread drip([&] {
        while (dripping) {
            for (const auto& client : drippers) (void)client->write("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    // A long line that comes whole is read once theirs have run out of time.
    LineClient patient(served.socket_path());
    const std::string line =
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.SystemService/GetInfo",)"
        R"("params":{"unknown":")" +
        std::string(3 << 20, 'p') + R"("}})";
    std::atomic<bool> written = false;
    std::thread writer([&] { written = patient.write_line(line); });
    // The wait has its own bound, so that dripped lines which kept the room make the test fail
    // instead of hang.
    const std::optional<std::string> reply = patient.read_line(std::chrono::milliseconds(10000));
    // A line never read would hold its writer for ever.
    if (!reply) ::shutdown(patient.socket(), SHUT_RDWR);
    writer.join();
    for (const auto& client : drippers) {
        // Read while the bytes are still being sent, so the time ran out in spite of them.
        EXPECT_EQ(client->read_line(std::chrono::milliseconds(10000)),
                  R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                  R"("message":"a line was not completed in time"}})");
    }
    // Both threads are stopped and joined before the first ASSERT, which could leave the test with
    // one still running.
    dripping = false;
    drip.join();
    ASSERT_TRUE(reply.has_value()) << "the dripped lines kept the room";
    EXPECT_TRUE(written);
    EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":1,"error":{"code":1,)"))
        << reply->substr(0, 200);
}

TEST(SocketEndpoint, DisconnectsTheSlowestReaderWhenAllClientsLeaveTooMuchUnread) {
    TempDir temp;
    const std::filesystem::path socket = make_private_folder(temp / "sockets") / "s.sock";
    // An answer of 256 KiB reaches the shared limit quickly: sixteen of them make 4 MiB.
    v1::GetInfoResponse large;
    large.set_backend_version(std::string(256 << 10, 'v'));
    ScriptedHost host({{"palomir.v1.SystemService/GetInfo", large.SerializeAsString()}});
    ClosedClients closed;
    SocketEndpoint::Callbacks callbacks = host.callbacks();
    callbacks.client_closed = [&closed](detail::ClientId) { closed.closed(); };
    // Each client could leave 64 MiB unread; all of them together only 4 MiB.
    detail::SocketLimits limits;
    // One client asks for 100 answers of 256 KiB, about 25 MiB, and can never reach its own limit
    // of 64 MiB. Three together ask for about 75 MiB against a shared 4 MiB, so only the shared
    // rule can disconnect anyone here.
    limits.unread_limit = 64 << 20;
    limits.all_unread_limit = 4 << 20;
    Result<SocketEndpoint> endpoint =
        SocketEndpoint::serve(std::move(callbacks), socket, temp / "host.json", limits);
    ASSERT_TRUE(endpoint.ok()) << describe_error(endpoint.error());

    // Three clients that never read ask for about 25 MiB of answers each.
    std::string batch;
    for (int id = 1; id <= 100; ++id) batch += get_info(std::to_string(id)) + "\n";
    std::vector<std::unique_ptr<LineClient>> stuck;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(std::make_unique<LineClient>(socket));
        ASSERT_TRUE(stuck.back()->write(batch));
    }
    // Waits for at least one closing; which client it is depends on who had the most unread at
    // that moment.
    const bool disconnected = closed.wait_for(1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(disconnected);
    EXPECT_NE(log.find("the clients of the host's socket left too much unread together: the one "
                       "with the most was disconnected"),
              std::string::npos)
        << log.substr(0, 1000);
    // The notice of the other rule must be absent, which shows that the client was cut off for the
    // shared limit and not for its own.
    EXPECT_EQ(log.find("a client of the host's socket left too much unread and was disconnected"),
              std::string::npos);

    // A client that reads is served.
    LineClient reader(socket);
    ASSERT_TRUE(reader.write_line(get_info("1")));
    const std::optional<std::string> reply = reader.read_line();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":1,"result":)"))
        << reply->substr(0, 200);
}

TEST(SocketEndpoint, AnswersALineLongerThan64MiBAndClosesTheConnection) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    const std::string chunk(1 << 20, 'x');
    // 70 MiB without a line feed; the host stops reading after 64 MiB, so the
    // later writes may fail.
    for (int mebibyte = 0; mebibyte < 70 && client.write(chunk); ++mebibyte) {
    }
    // The last raw string has a delimiter of its own because its text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early. The error must
    // still reach the client although the client sent more than the host read.
    EXPECT_EQ(client.read_line(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
              R"x("message":"a line is longer than the host accepts (64 MiB)"}})x");
    EXPECT_TRUE(client.wait_closed());
}

// The ids of this process's threads.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    std::error_code ignored;
    // Linux lists each thread of a process as a folder here. The error code overloads keep a
    // thread that ends during the walk from throwing. Where the folder does not exist the set is
    // empty.
    for (std::filesystem::directory_iterator task("/proc/self/task", ignored), end;
         !ignored && task != end; task.increment(ignored)) {
        ids.insert(task->path().filename().string());
    }
    return ids;
}

// The threads before a test starts its own. A thread is started and joined
// first: a runtime that starts a thread of its own with the process's first
// other thread (ThreadSanitizer's background thread) has then done so, and
// that thread is among the ids taken.
std::set<std::string> threads_before_the_test() {
    std::thread([] {}).join();
    return thread_ids();
}

// Waits until no thread is left but those of `before`: a joined thread
// leaves the process's list of threads a moment after its join returns.
// Names the threads that stayed when some did.
::testing::AssertionResult only_threads_left(const std::set<std::string>& before) {
    std::set<std::string> extra;
    // The set is cleared at each try, so after a timeout it holds the threads seen in the last
    // one, and these are named in the failure.
    const bool ended = eventually([&] {
        extra.clear();
        const std::set<std::string> now = thread_ids();
        // set_difference needs both ranges in the same sorted order, which std::set provides.
        std::ranges::set_difference(now, before, std::inserter(extra, extra.end()));
        return extra.empty();
    });
    if (ended) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "threads still running:";
    for (const std::string& id : extra) {
        // Holds the thread's name. If the thread has ended since, the read fails and the name
        // stays empty.
        std::ifstream comm(std::filesystem::path("/proc/self/task") / id / "comm");
        std::string name;
        std::getline(comm, name);
        failure << ' ' << id << " (" << name << ')';
    }
    return failure;
}

// A request line for Subscribe whose params hold `count` event types.
std::string subscribe_with_types(std::string_view id, std::size_t count) {
    std::string line =
        fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.EventService/Subscribe",)"
                    R"("params":{{"types":[)",
                    id);
    // Each value takes two bytes, the digit and its comma, so 3,000,000 types need about 6 MB,
    // reserved at once instead of grown step by step.
    line.reserve(line.size() + 2 * count + 8);
    // The comma goes before every value but the first: a count of 3 gives 1,1,1, and 0 gives an
    // empty list.
    for (std::size_t i = 0; i < count; ++i) line += i == 0 ? "1" : ",1";
    return line + "]}}";
}

TEST(SocketEndpoint, RefusesAStringIdLongerThan1024Bytes) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    // 1022 characters and the quotes: the longest id written.
    const std::string longest = '"' + std::string(1022, 'i') + '"';
    ASSERT_TRUE(client.write_line(get_info(longest)));
    EXPECT_EQ(client.read_line(), get_info_result(longest, 1));
    // The quotes count towards the length: 1022 characters make 1024 bytes and pass, 1023 make
    // 1025 and are refused. The refused id is not echoed, so even the one of 4 MiB gets a short
    // answer with a null id.
    for (const std::string& id :
         {'"' + std::string(1023, 'i') + '"', '"' + std::string(4 << 20, 'i') + '"'}) {
        ASSERT_TRUE(client.write_line(get_info(id)));
        EXPECT_EQ(client.read_line(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                                      R"("message":"an id is written in at most 1024 bytes"}})");
    }
    // The connection goes on.
    ASSERT_TRUE(client.write_line(get_info("2")));
    EXPECT_EQ(client.read_line(), get_info_result("2", 1));
}

TEST(SocketEndpoint, RefusesALineOfMillionsOfValuesWhileServingOtherClients) {
    ServedCatalog served;
    LineClient other(served.socket_path());
    ASSERT_TRUE(other.write_line(get_info("1")));
    ASSERT_EQ(other.read_line(), get_info_result("1", 1));

    LineClient heavy(served.socket_path());
    // Three million values are well over the 2097152 a message may hold, while the line's 6 MB are
    // far below the 64 MiB a line may have, so the limit on values is the one that is met.
    const std::string line = subscribe_with_types("7", 3000000);
    std::thread writer([&] { ASSERT_TRUE(heavy.write_line(line)); });
    // Sent while the long line is on its way and being read.
    ASSERT_TRUE(other.write_line(get_info("2")));
    // Has to arrive while the other connection is busy with its long line, which shows that
    // reading one client's line does not block another's.
    EXPECT_EQ(other.read_line(), get_info_result("2", 2));
    writer.join();
    // The id 7 is not echoed: the line is refused as a message before a call is made of it.
    EXPECT_EQ(heavy.read_line(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"
                                 R"("message":"the JSON-RPC message is not valid: )"
                                 R"(a message holds at most 2097152 values"}})");
    // The connection goes on.
    ASSERT_TRUE(heavy.write_line(subscribe_host_state("8")));
    EXPECT_TRUE(heavy.read_line_where(is_running_notification).has_value());
    // Only the subscription with id 8 is counted; the refused line left no call behind.
    EXPECT_EQ(served.calls_in_progress(), 1u);
}

TEST(SocketEndpoint, ReadsLongLinesOfManyClientsAtOnceWithinTheSharedBudget) {
    ServedCatalog served;
    // Each line holds 3 MiB: more than two of them wait for room, and every
    // one is answered in the end.
    const std::string id_text = std::string(3 << 20, 'p');
    const std::string line =
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.SystemService/GetInfo",)"
        R"("params":{"unknown":")" +
        id_text + R"("}})";
    std::vector<std::unique_ptr<LineClient>> clients;
    // All five are connected before the first one writes, so their long lines compete for the same
    // room.
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<LineClient>(served.socket_path()));
        ASSERT_TRUE(clients.back()->connected());
    }
    std::vector<std::thread> writers;
    for (const auto& client : clients) {
        // The thread takes the plain pointer by value, because the loop's reference ends with each
        // pass. Each client needs its own thread, since a write blocks while its line waits for
        // room.
        writers.emplace_back([&line, raw = client.get()] { EXPECT_TRUE(raw->write_line(line)); });
    }
    // Replies are read in the order of the clients, not in the order served; an earlier reply
    // waits in its socket until its turn.
    for (const auto& client : clients) {
        const std::optional<std::string> reply = client->read_line();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":1,"error":{"code":1,)"
                                       R"("message":"the params are not a valid )"
                                       R"(palomir.v1.GetInfoRequest message")"))
            << reply->substr(0, 200);
    }
    for (std::thread& writer : writers) writer.join();
}

TEST(SocketEndpoint, AnswersTheCallsOfAClientThatStopsSendingThenCloses) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    ASSERT_TRUE(client.write(get_info("1") + "\n" + get_info("2") + "\n" +
                             R"({"jsonrpc":"2.0","id":3,"method":"palomir.v1.NoService/None"})" +
                             "\n" + get_info("4") + "\n"));
    // Closes only the sending half: the host sees the end of the input, but the client can still
    // read the answers it is owed.
    ASSERT_EQ(::shutdown(client.socket(), SHUT_WR), 0);
    // The refusal is sent at once, the results when their calls complete.
    std::set<std::string> replies;
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::string> reply = client.read_line();
        ASSERT_TRUE(reply.has_value()) << i;
        replies.insert(*reply);
    }
    EXPECT_TRUE(replies.contains(get_info_result("1", 1)));
    EXPECT_TRUE(replies.contains(get_info_result("2", 1)));
    EXPECT_TRUE(replies.contains(get_info_result("4", 1)));
    EXPECT_TRUE(std::ranges::any_of(replies, [](const std::string& reply) {
        return reply.starts_with(R"({"jsonrpc":"2.0","id":3,"error":{"code":2,)");
    }));
    // The connection ends only after the four answers, so the end of the input alone did not drop
    // the calls.
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(eventually([&] { return served.state().socket_connections.load() == 0; }));
}

TEST(SocketEndpoint, AnswersAMethodNameThatIsNotUtf8WithAnErrorThatParses) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    // An ordinary literal, because a raw string would keep the escapes as text. The bytes ff and
    // fe never occur in valid UTF-8.
    ASSERT_TRUE(client.write_line(
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"palomir.v1.SystemService/\xff\xfe\"}"));
    const std::optional<std::string> reply = client.read_line();
    ASSERT_TRUE(reply.has_value());
    // The reply goes through the project's own reader, which proves that it is a valid message and
    // that its error can be read as a peer's error.
    const Result<wire::JsonRpcMessage> parsed = wire::parse_message(*reply);
    ASSERT_TRUE(parsed.ok()) << describe_error(parsed.error()) << ": " << *reply;
    ASSERT_TRUE(parsed->error.has_value());
    const Result<wire::PeerError> error = wire::error_from_json(*parsed->error);
    ASSERT_TRUE(error.ok()) << describe_error(error.error());
    // The name is not echoed with its invalid byte, which would make the reply itself unreadable
    // as JSON.
    EXPECT_EQ(reply->find('\xff'), std::string::npos);
}

TEST(SocketEndpoint, StopEndsEveryThreadOfAClosingConnectionWithAStalledWriter) {
    // Taken before the catalog is built, so that the host's own threads are not among those
    // allowed to stay.
    const std::set<std::string> threads_before = threads_before_the_test();
    {
        ServedCatalog served;
        LineClient client(served.socket_path());
        // Answers the client does not read fill the socket's buffers, so the
        // host's writer sits in a send.
        std::string batch;
        // 4000 answers of more than 170 bytes come to over 680,000 bytes, none of which the client
        // reads.
        for (int id = 1; id <= 4000; ++id) batch += get_info(std::to_string(id)) + "\n";
        ASSERT_TRUE(client.write(batch));
        // Then a line too long: the connection leaves the served ones and
        // closes once its writer has sent everything, which it never can.
        // One byte past 64 MiB: the host reads all of it before it answers.
        ASSERT_TRUE(client.write(std::string((64 << 20) + 1, 'x')));
        // The count falls although the socket is still open, which shows that the connection has
        // moved from the served ones to the closing ones. Stopping earlier would test the ordinary
        // case instead.
        ASSERT_TRUE(eventually([&] { return served.state().socket_connections.load() == 0; }));
        // The stop has to break off the send that is stuck; waiting for the writer to finish would
        // never end.
        served.host().stop();
    }
    // The host, its queue and every thread of its endpoint are gone.
    EXPECT_TRUE(only_threads_left(threads_before));
}

TEST(SocketEndpoint, StopEndsReadersWaitingForRoomForTheirLines) {
    const std::set<std::string> threads_before = threads_before_the_test();
    {
        ServedCatalog served;
        // Three long lines that never end: two take the room for long lines,
        // the third waits for it.
        std::vector<std::unique_ptr<LineClient>> clients;
        const std::string start =
            std::string(R"({"jsonrpc":"2.0","id":1,"x":")") + std::string(2 << 20, 'x');
        std::vector<std::thread> writers;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<LineClient>(served.socket_path()));
            // A write that finds no reader blocks until the stop shuts the
            // socket down.
            writers.emplace_back([&start, raw = clients.back().get()] { raw->write(start); });
        }
        // All three must be admitted before the stop, or it could come before a reader is waiting
        // for room.
        ASSERT_TRUE(eventually([&] { return served.state().socket_connections.load() == 3; }));
        served.host().stop();
        // The writes come back because the stop shuts the sockets down. Their results are ignored,
        // since they may well fail.
        for (std::thread& writer : writers) writer.join();
        for (const auto& client : clients) EXPECT_TRUE(client->wait_closed());
    }
    EXPECT_TRUE(only_threads_left(threads_before));
}

TEST(SocketEndpoint, AnnouncesItselfWhileServingAndTidiesUpAtStop) {
    ServedCatalog served;
    const std::filesystem::path socket = served.socket_path();
    // The file is a single line of JSON ending with a line feed, and the process id is this one
    // because the host runs inside the test.
    EXPECT_EQ(read_text_file(served.discovery_path()), fmt::format(R"({{"socket":"{}","pid":{}}})"
                                                                   "\n",
                                                                   socket.string(), ::getpid()));
    struct stat status {};
    // lstat does not follow a symbolic link, so the entry itself has to be the socket.
    ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // The mask removes the file type and keeps all permission bits, the special ones included.
    // 0600 lets only the owner connect.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(served.sockets())) {
        EXPECT_EQ(entry.path(), socket) << "nothing but the socket is left in its folder";
    }

    // Two clients, each with a stream in progress.
    LineClient first(socket);
    LineClient second(socket);
    for (LineClient* client : {&first, &second}) {
        ASSERT_TRUE(client->write_line(subscribe_host_state("1")));
        ASSERT_TRUE(client->read_line_where(is_running_notification).has_value());
    }
    served.stop();
    EXPECT_TRUE(first.wait_closed());
    EXPECT_TRUE(second.wait_closed());
    // Read without waiting: when the stop returns, every client must already have been counted
    // out.
    EXPECT_EQ(served.state().socket_connections.load(), 0u);
    on_queue(served.state(), [] {});
    // As the streams' cancellations go through the queue, the empty work above lets them run
    // before this count.
    EXPECT_EQ(served.calls_in_progress(), 0u);
    EXPECT_FALSE(std::filesystem::exists(served.discovery_path()));
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(socket_test::connect_to(socket), -1);

    // The host no longer reports a socket.
    std::promise<Result<std::string>> info;
    // An in-process call still works after the socket is gone. The lambda refers to the promise,
    // which lives on because the test waits for it below.
    served.host().call("palomir.v1.SystemService/GetInfo", "",
                       [&](CallId, const Result<std::string>& result) { info.set_value(result); });
    const Result<std::string> bytes = info.get_future().get();
    ASSERT_TRUE(bytes.ok());
    v1::GetInfoResponse response;
    ASSERT_TRUE(response.ParseFromString(*bytes));
    EXPECT_FALSE(response.serves_socket());
}

TEST(SocketEndpoint, IsStoppedByTheHostsStop) {
    ServedCatalog served;
    LineClient client(served.socket_path());
    ASSERT_TRUE(client.write_line(subscribe_host_state("1")));
    ASSERT_TRUE(client.read_line_where(is_running_notification).has_value());
    // No endpoint stop comes first: the host's stop has to end the connection with its open stream
    // and remove both files by itself.
    served.host().stop();
    EXPECT_TRUE(client.wait_closed());
    EXPECT_FALSE(std::filesystem::exists(served.discovery_path()));
    EXPECT_FALSE(std::filesystem::exists(served.socket_path()));
}

TEST(SocketEndpoint, ServesANewCatalogOnlyAfterTheOldOneStopped) {
    ServedCatalog served;
    LineClient old_client(served.socket_path());
    ASSERT_TRUE(old_client.write_line(get_info("1")));
    ASSERT_TRUE(old_client.read_line().has_value());
    // Serving again (a catalog opened again) ends the old endpoint first.
    ASSERT_TRUE(served.start().ok());
    // The new endpoint uses the same socket path, so the old one must have finished its tidying
    // before it, or the new socket would be removed along with the old.
    EXPECT_TRUE(old_client.wait_closed());
    LineClient client(served.socket_path());
    ASSERT_TRUE(client.write_line(get_info("1")));
    // The count is 1, so the old client is no longer included.
    EXPECT_EQ(client.read_line(), get_info_result("1", 1));
}

TEST(SocketEndpoint, ServesAClientWrittenInPython) {
    // The shell's status is not zero when the command is missing, and the test is then skipped
    // instead of failed.
    if (std::system("command -v python3 > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    ServedCatalog served;
    // The script is given the package folder and not the socket's path. The quotes keep paths with
    // spaces whole in the shell.
    const std::string command =
        fmt::format("python3 '{}/socket_client.py' '{}' {} '{}'", PALOMIR_SERVICE_TEST_DIR,
                    served.package().string(), ::getpid(), PALOMIR_PROJECT_VERSION);
    const int status = std::system(command.c_str());
    // A script killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

TEST(SocketEndpoint, WithoutASocketFolderServesNothing) {
    TempDir temp;
    // Default options name no socket folder.
    Host host(HostMode::in_process, {});
    const Status started = on_queue(host.state(), [&] {
        return host.state().start_socket_endpoint(temp.path(), k_catalog_id);
    });
    // Having no folder is not an error: the start succeeds, makes no endpoint and writes no
    // discovery file into the package.
    EXPECT_TRUE(started.ok());
    EXPECT_EQ(host.state().endpoint, nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp / "host.json"));
}

}  // namespace
}  // namespace palomir::service
