#pragma once

// A host of the loaded library for one test, and a gate that holds the host's
// thread inside a callback so that calls queue up behind it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "backend_library.hpp"
#include "call_log.hpp"

namespace palomir::testing {

inline constexpr const char* k_get_info = "palomir.v1.SystemService/GetInfo";
inline constexpr const char* k_subscribe = "palomir.v1.EventService/Subscribe";

// Creates a host from `options` (may be null) and destroys it with the object
// unless the test destroyed it first. A host that cannot be created fails the
// test at once.
class TestHost {
  public:
    explicit TestHost(const palomir_host_options* options = nullptr);
    ~TestHost() { destroy(); }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    palomir_host* get() const { return host_; }
    // Destroys the host now; later calls do nothing.
    void destroy();

    // Starts a call whose callbacks write to `log`.
    std::uint64_t call(const char* method, std::string_view request, CallLog& log) const;
    std::uint64_t call_stream(const char* method, std::string_view request, CallLog& log) const;

    // Runs a unary call to its end and returns its completion.
    CallLog::Entry call_and_wait(const char* method, std::string_view request = {}) const;

  private:
    palomir_host* host_ = nullptr;
};

// A completion callback (`hold`, with the gate as user data) that keeps the
// host thread until the test opens the gate.
class Gate {
  public:
    static void hold(void* gate, std::uint64_t call, std::int32_t failed, const std::uint8_t* bytes,
                     std::size_t length);

    // Waits until the host thread is inside hold; false after k_patience.
    bool wait_until_held();
    void open();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

// The bytes of a text as the C interface takes them.
inline const std::uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace palomir::testing
