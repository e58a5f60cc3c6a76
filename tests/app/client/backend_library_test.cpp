// The real backend library in the same process as the application's compiled
// schema: one registration of palomir.v1, shared through libpalomir_schema.so.

#include "backend_library.hpp"

#include <dlfcn.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <link.h>

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "event_loop.hpp"
#include "palomir/client/call.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/client/host_options.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/wire.hpp"
#include "palomir/palomir_backend.h"
#include "palomir/v1/error_code.pb.h"
#include "palomir/v1/system_service.pb.h"

namespace palomir::client {
namespace {

// A unary call of the real host as a Call: the host thread copies the bytes,
// "palomir.client" decodes them, the awaiting task resumes on the GUI thread.
template <typename Response>
Call<Response> call(palomir_host* host, const char* method,
                    const google::protobuf::Message& request) {
    // The request is encoded before the Call exists, so the caller's message need not outlive this
    // function. The starter keeps the bytes through a shared_ptr, which also leaves that lambda
    // copyable.
    auto bytes = std::make_shared<std::string>(encodeMessage(request));
    return Call<Response>(
        [host, method, bytes](CallCompletion<Response> complete) {
            // The C callback carries only a void*, so the completion moves to the heap and travels
            // as pending. From here the callback owns it and has to run exactly once: without a
            // run it would leak, and a second run would use freed memory.
            auto* pending = new CallCompletion<Response>(std::move(complete));
            palomir::testing::backend().call(
                host, method, reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(),
                [](void* user, std::uint64_t, std::int32_t failed, const std::uint8_t* data,
                   std::size_t length) {
                    // Ownership comes back before anything else, so the completion is freed on
                    // every way out of the callback.
                    std::unique_ptr<CallCompletion<Response>> completion(
                        static_cast<CallCompletion<Response>*>(user));
                    // The posted work runs after this callback has returned, so it gets its own
                    // copy of the bytes. A null pointer becomes an empty string, because building
                    // a std::string from null is undefined.
                    std::string copied(data == nullptr ? "" : reinterpret_cast<const char*>(data),
                                       data == nullptr ? 0 : length);
                    // The completion changes from unique_ptr to shared_ptr because a captured
                    // unique_ptr would make the closure move-only.
                    clientQueue().post([completion = std::shared_ptr(std::move(completion)),
                                        copied = std::move(copied), failed] {
                        // A non-zero flag means the bytes encode an error, otherwise they are the
                        // response. Bytes that do not decode become a failure with code 4, so the
                        // awaiting task gets an answer in this case too.
                        if (failed != 0) {
                            (*completion)(Result<Response>(PalomirError::fromBytes(copied)));
                        } else if (auto response = decodeMessage<Response>(copied)) {
                            (*completion)(Result<Response>(std::move(*response)));
                        } else {
                            (*completion)(Result<Response>(
                                PalomirError(4, "the backend's response could not be read")));
                        }
                    });
                },
                pending);
        },
        {});
}

// Each optional stays empty until its call has been answered, which keeps "no answer yet" apart
// from "answered with an error".
struct Answers {
    std::optional<Result<palomir::v1::GetInfoResponse>> info;
    std::optional<Result<palomir::v1::GetInfoResponse>> unknown;
    bool onGuiThread = false;
};

// The calls run one after the other, and unknown is filled last, so its presence means that the
// whole task is done. The host and answers are only borrowed and must outlive the coroutine.
Task<> ask(palomir_host* host, Answers* answers) {
    const palomir::v1::GetInfoRequest request;
    Result<palomir::v1::GetInfoResponse> info = co_await call<palomir::v1::GetInfoResponse>(
        host, "palomir.v1.SystemService/GetInfo", request);
    // Read after the first co_await, this is the thread the task was resumed on. Before it, the
    // check would only see the thread that started the task.
    answers->onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    answers->info.emplace(std::move(info));
    Result<palomir::v1::GetInfoResponse> unknown = co_await call<palomir::v1::GetInfoResponse>(
        host, "palomir.v1.SystemService/NoSuchMethod", request);
    answers->unknown.emplace(std::move(unknown));
}

// Counts the loaded objects whose path contains the library's name, so two copies loaded from
// different folders would give 2.
int schemaLibrariesLoaded() {
    int count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (std::strstr(info->dlpi_name, "libpalomir_schema.so") != nullptr) {
                ++*static_cast<int*>(found);
            }
            // Zero continues the walk; any other value would end it at the first object and hide a
            // second copy.
            return 0;
        },
        &count);
    return count;
}

TEST(BackendLibrary, AnswersWithTheSameCompiledClasses) {
    std::uint8_t* error = nullptr;
    std::size_t errorLength = 0;
    palomir_host* host =
        withCOptions(PalomirHostOptions(), [&](const palomir_host_options* options) {
            return palomir::testing::backend().host_create(options, &error, &errorLength);
        });
    // The error bytes are decoded only when the assertion fails, as gtest evaluates the streamed
    // message only then.
    ASSERT_NE(host, nullptr) << PalomirError::fromBytes(error, errorLength).message;

    Answers answers;
    {
        // The inner block ends the scope before the host is destroyed and while answers is still
        // alive, since the task uses both.
        TaskScope scope;
        scope.start(ask(host, &answers));
        ASSERT_TRUE(palomir::testing::runUntil([&] { return answers.unknown.has_value(); }));
    }
    palomir::testing::backend().host_destroy(host);

    ASSERT_TRUE(answers.info->ok()) << answers.info->error().message;
    EXPECT_EQ(answers.info->value().api_package(), "palomir.v1");
    EXPECT_EQ(answers.info->value().host_mode(), palomir::v1::HOST_MODE_IN_PROCESS);
    EXPECT_TRUE(answers.onGuiThread);
    // A method the service does not have comes back as an ordinary failure with a code and a
    // message, through the same callback as a good answer.
    ASSERT_FALSE(answers.unknown->ok());
    EXPECT_EQ(answers.unknown->error().code, palomir::v1::ERROR_CODE_NOT_FOUND);
    EXPECT_FALSE(answers.unknown->error().message.empty());
}

TEST(BackendLibrary, TheSchemaIsRegisteredOnceThroughTheSharedLibrary) {
    (void)palomir::testing::backend();
    // The count follows the call to backend(), so that what this call loads is already in the
    // process.
    EXPECT_EQ(schemaLibrariesLoaded(), 1);
    const google::protobuf::ServiceDescriptor* service =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
            "palomir.v1.SystemService");
    ASSERT_NE(service, nullptr);
    EXPECT_NE(service->FindMethodByName("GetInfo"), nullptr);
    // This compares pointers, not names: the service found in the pool and the compiled message
    // class must lead to the same descriptor object.
    EXPECT_EQ(service->file(), palomir::v1::GetInfoRequest::descriptor()->file());

    // The classes' default instances are data of the shared library.
    Dl_info where{};
    // dladdr returns 0 when no loaded object contains the address. If the class were also linked
    // into the test program, the address could resolve to the executable instead.
    ASSERT_NE(::dladdr(&palomir::v1::_GetInfoRequest_default_instance_, &where), 0);
    EXPECT_NE(std::strstr(where.dli_fname, "libpalomir_schema.so"), nullptr) << where.dli_fname;
}

}  // namespace
}  // namespace palomir::client
