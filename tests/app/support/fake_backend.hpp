#pragma once

// A scripted stand-in for the backend's C interface. Answers per method path:
// before palomir_call returns, when the test releases the call, or never (then
// at destruction, with CANCELLED, as the real host completes every call). Every
// callback runs on its own thread "palomir.host". Counts what it was asked.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/backend_functions.hpp"
#include "palomir/foundation/serial_queue.hpp"

namespace palomir::testing {

class FakeBackend {
  public:
    enum class When { beforeReturn, onRelease };

    struct Answer {
        Answer(When when, bool failed, std::string bytes, std::vector<std::string> messages = {})
            : when(when), failed(failed), bytes(std::move(bytes)), messages(std::move(messages)) {}
        When when;
        bool failed;
        std::string bytes;
        // Stream messages, sent before the completion.
        std::vector<std::string> messages;
    };

    FakeBackend();
    ~FakeBackend();

    // The table whose functions reach this fake (one fake at a time).
    client::BackendFunctions functions();

    void script(const std::string& method, Answer answer);
    // Held calls of `method` stay held when cancelled, as calls the backend
    // is already running: the test answers them as it likes.
    void keepOnCancel(const std::string& method);
    // Creation refused with these error bytes (none: a null buffer).
    void refuseCreation(std::optional<std::string> errorBytes);

    // Answers the held call now (on the host thread); false when it is not held.
    bool release(std::uint64_t id);
    // Answers the held call now with this answer instead of its script.
    bool release(std::uint64_t id, bool failed, std::string bytes);
    // The same with `answer` in place of the one scripted when the call came.
    bool release(std::uint64_t id, Answer answer);
    // Sends one stream message on the held call now (on the host thread),
    // keeping the call held; false when it is not held.
    bool sendMessage(std::uint64_t id, std::string bytes);
    // Waits until the host thread has run everything posted so far.
    void drain();
    // Delivers a frame to the installed handler on the host thread.
    void pushFrame(std::string metadata, palomir_surface* picture);

    struct Counts {
        int creates = 0;
        int destroys = 0;
        int calls = 0;
        int frees = 0;
        std::vector<std::uint64_t> cancels;
        std::optional<std::string> deletedPackage;
        bool deleteHadHome = false;
    };
    Counts counts();
    std::vector<std::uint64_t> heldCalls();
    // The held calls of one method, oldest first.
    std::vector<std::uint64_t> heldCalls(const std::string& method);

    // One call as the host sent it: its id, method path and request bytes.
    struct Sent {
        std::uint64_t id;
        std::string method;
        std::string request;
    };
    // Every call so far, in the order sent.
    std::vector<Sent> sent();

  private:
    struct Held {
        palomir_completion_fn completion;
        palomir_message_fn message;
        void* user;
        Answer answer;
        std::string method;
    };

    static palomir_host* create(const palomir_host_options*, std::uint8_t**, std::size_t*);
    static bool deleteCatalog(const palomir_host_options*, const char*, std::uint8_t**,
                              std::size_t*);
    static void destroy(palomir_host*);
    static std::uint64_t call(palomir_host*, const char*, const std::uint8_t*, std::size_t,
                              palomir_completion_fn, void*);
    static std::uint64_t callStream(palomir_host*, const char*, const std::uint8_t*, std::size_t,
                                    palomir_message_fn, palomir_completion_fn, void*);
    static void setFrameHandler(palomir_host*, palomir_frame_fn, void*);
    static void cancel(palomir_host*, std::uint64_t);
    static void free(void*);

    std::uint64_t start(const char* method, const std::uint8_t* request, std::size_t length,
                        palomir_message_fn message, palomir_completion_fn completion, void* user);
    void answer(std::uint64_t id, Held held);
    bool release(std::uint64_t id, std::optional<Answer> replacement);

    std::mutex mutex_;
    std::map<std::string, Answer> scripts_;
    std::set<std::string> keptOnCancel_;
    std::optional<std::optional<std::string>> refusal_;
    std::map<std::uint64_t, Held> held_;
    std::uint64_t lastId_ = 0;
    Counts counts_;
    std::vector<Sent> sent_;
    palomir_frame_fn frameHandler_ = nullptr;
    void* frameUser_ = nullptr;
    SerialQueue hostThread_;
};

}  // namespace palomir::testing
