/*
 * Checks the functions that translate between the C interface and the C++ service, without
 * starting a host. Going in, a C options record becomes HostOptions and a host mode, and a pointer
 * with a length becomes a view of the request. Going out, errors become serialized bytes, and C
 * callbacks with their user pointer are wrapped as the service's handlers. The handler tests pass
 * a Seen as that user pointer; the see_ callbacks write into it, and the test then compares what
 * arrived. Errors are compared after being parsed back, so both directions of their wire form take
 * part.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "palomir/foundation/surface.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/wire/api_error.hpp"

namespace palomir::capi::detail {
namespace {

using std::filesystem::path;

// Carries one text detail and one number, so a round trip has to keep both kinds. Each call builds
// an equal error, which lets tests compare against a fresh one.
Error sample_error() {
    return Error(ErrorCode::not_found, "no such thing").with_detail("id", "x").with_detail("n", 3);
}

// Turns serialized bytes back into an Error for comparison. Bytes that do not parse are recorded
// as a failure.
Error error_from_bytes(const std::uint8_t* bytes, std::size_t length) {
    v1::Error message;
    EXPECT_TRUE(message.ParseFromArray(bytes, static_cast<int>(length)));
    return wire::error_from_message(message);
}

TEST(OptionsFromC, ANullRecordGivesTheDefaults) {
    const service::HostOptions options = options_from_c(nullptr);
    const service::HostOptions defaults;
    EXPECT_TRUE(options.kernel_library.empty());
    EXPECT_TRUE(options.thumbnail_cache.empty());
    EXPECT_TRUE(options.socket_directory.empty());
    EXPECT_TRUE(options.baked_results_directory.empty());
    EXPECT_TRUE(options.models_directory.empty());
    EXPECT_TRUE(options.model_source.empty());
    EXPECT_TRUE(options.temporary_folders.empty());
    EXPECT_TRUE(options.library_folder.empty());
    EXPECT_FALSE(options.read_only);
    EXPECT_FALSE(options.models_read_only);
    EXPECT_EQ(options.memory, 0u);
    // Compared with a default-constructed HostOptions and not with a number, so the default can
    // change without breaking this test.
    EXPECT_EQ(options.thumbnail_cache_budget, defaults.thumbnail_cache_budget);
    EXPECT_EQ(host_mode_from_c(nullptr), service::HostMode::in_process);
}

TEST(OptionsFromC, EverySlotReachesItsMember) {
    // The paths and texts all differ, so two slots read in each other's place would fail a
    // comparison below.
    palomir_host_options record{};
    record.kernel_library = "/k/kernels.so";
    record.thumbnail_cache = "/t";
    record.socket_directory = "/s";
    record.read_only = true;
    record.baked_results_directory = "/b";
    record.models_directory = "/m";
    record.model_source = "https://models.example/";
    record.temporary_folders = "/tmp/f";
    record.headless = true;
    // Larger than 4294967295, the most 32 bits can hold, so a size cut down on its way would be
    // noticed.
    record.memory = 123456789012ull;
    record.models_read_only = true;
    record.library_folder = "/l";

    const service::HostOptions options = options_from_c(&record);
    EXPECT_EQ(options.kernel_library, path("/k/kernels.so"));
    EXPECT_EQ(options.thumbnail_cache, path("/t"));
    EXPECT_EQ(options.socket_directory, path("/s"));
    EXPECT_TRUE(options.read_only);
    EXPECT_EQ(options.baked_results_directory, path("/b"));
    EXPECT_EQ(options.models_directory, path("/m"));
    EXPECT_EQ(options.model_source, "https://models.example/");
    EXPECT_EQ(options.temporary_folders, path("/tmp/f"));
    EXPECT_EQ(options.memory, 123456789012ull);
    EXPECT_TRUE(options.models_read_only);
    EXPECT_EQ(options.library_folder, path("/l"));
    // The headless flag has no member in HostOptions to compare; it is read from the same record
    // by a function of its own.
    EXPECT_EQ(host_mode_from_c(&record), service::HostMode::headless);
}

TEST(OptionsFromC, AHomeFillsOnlyTheFoldersLeftEmpty) {
    const path home = "/home/someone";
    // The expected folders come from the service's own function, so the test repeats none of their
    // names. What it checks is that the home in the record leads to the same result.
    const service::HostOptions derived = service::with_home_defaults({}, home);
    // If this were empty, the comparisons below could pass with no folder derived at all.
    ASSERT_FALSE(derived.thumbnail_cache.empty());

    palomir_host_options record{};
    record.home = "/home/someone";
    const service::HostOptions from_home = options_from_c(&record);
    EXPECT_EQ(from_home.thumbnail_cache, derived.thumbnail_cache);
    EXPECT_EQ(from_home.baked_results_directory, derived.baked_results_directory);
    EXPECT_EQ(from_home.models_directory, derived.models_directory);
    EXPECT_EQ(from_home.temporary_folders, derived.temporary_folders);
    // The home is no folder of its own and gives nothing else.
    EXPECT_TRUE(from_home.kernel_library.empty());
    EXPECT_TRUE(from_home.socket_directory.empty());
    EXPECT_TRUE(from_home.library_folder.empty());
    EXPECT_TRUE(from_home.model_source.empty());

    // One folder is now given along with the home: it must be kept, while the models folder beside
    // it is still derived.
    record.thumbnail_cache = "/elsewhere/thumbs";
    const service::HostOptions kept = options_from_c(&record);
    EXPECT_EQ(kept.thumbnail_cache, path("/elsewhere/thumbs"));
    EXPECT_EQ(kept.models_directory, derived.models_directory);
}

TEST(OptionsFromC, AFlagByteOtherThanZeroOrOneCountsAsSet) {
    palomir_host_options record{};
    const unsigned char two = 2;
    // memcpy puts the byte 2 into the flag as it is, with no conversion to true on the way, as a
    // caller in another language might leave it.
    std::memcpy(&record.read_only, &two, 1);
    std::memcpy(&record.headless, &two, 1);
    EXPECT_TRUE(options_from_c(&record).read_only);
    EXPECT_EQ(host_mode_from_c(&record), service::HostMode::headless);
}

TEST(StoreError, HandsOutMallocedBytesOfTheSerializedError) {
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    // The function allocates the buffer and the caller becomes its owner, which is why the test
    // releases it with std::free, the counterpart of malloc.
    store_error(sample_error(), &bytes, &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, wire::serialize_error(sample_error()).size());
    EXPECT_EQ(error_from_bytes(bytes, length), sample_error());
    std::free(bytes);
}

TEST(HostStartError, TellsAFolderThatCannotBeMadeFromAThreadThatCannotStart) {
    // filesystem_error derives from std::system_error, the type used further down, so the two have
    // to be told apart for the folder to get its own code and path.
    const std::filesystem::filesystem_error folder(
        "create_directories", path("/read-only/Palomir/Temporary Folders"),
        std::make_error_code(std::errc::read_only_file_system));
    const Error folder_error = host_start_error(folder);
    EXPECT_EQ(folder_error.code(), ErrorCode::file_write_failed);
    EXPECT_EQ(folder_error.message(), "cannot write file");
    EXPECT_EQ(folder_error.details().at("path"),
              DetailValue(std::string("/read-only/Palomir/Temporary Folders")));
    // For a folder the reason is the message of the error code alone, since the path has a detail
    // of its own. For the thread below it is the whole what() text.
    EXPECT_EQ(folder_error.details().at("reason"),
              DetailValue(std::make_error_code(std::errc::read_only_file_system).message()));

    const std::system_error thread(std::make_error_code(std::errc::resource_unavailable_try_again),
                                   "thread");
    const Error thread_error = host_start_error(thread);
    EXPECT_EQ(thread_error.code(), ErrorCode::internal);
    EXPECT_EQ(thread_error.message(), "the host thread could not be started");
    EXPECT_EQ(thread_error.details().at("reason"), DetailValue(std::string(thread.what())));
}

TEST(RequestBytes, ALengthOfZeroIsEmptyWhateverTheData) {
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(request_bytes(data, 0).empty());
    // Null is allowed together with a length of 0, the form in which a call without a request body
    // arrives.
    EXPECT_TRUE(request_bytes(nullptr, 0).empty());
    EXPECT_EQ(request_bytes(data, 2), std::string_view("\x01\x02", 2));
}

// What a callback received. failed starts at -1, a value no callback here passes, so a test can
// tell "never called" from success (0) and failure (1).
struct Seen {
    int calls = 0;
    std::uint64_t call = 0;
    std::int32_t failed = -1;
    std::string bytes;
    palomir_surface* picture = nullptr;
    palomir_surface* clipping = nullptr;
};

void see_completion(void* user, std::uint64_t call, std::int32_t failed, const std::uint8_t* bytes,
                    std::size_t length) {
    auto& seen = *static_cast<Seen*>(user);
    ++seen.calls;
    seen.call = call;
    seen.failed = failed;
    // The bytes are copied, so the test can look at them after the callback has returned and the
    // buffer is gone.
    seen.bytes.assign(reinterpret_cast<const char*>(bytes), length);
}

void see_message(void* user, std::uint64_t call, const std::uint8_t* bytes, std::size_t length) {
    // A message has no failure flag, so 0 is passed on to share the recording above.
    see_completion(user, call, 0, bytes, length);
}

void see_frame(void* user, const std::uint8_t* frame, std::size_t length, palomir_surface* picture,
               palomir_surface* clipping) {
    auto& seen = *static_cast<Seen*>(user);
    ++seen.calls;
    seen.bytes.assign(reinterpret_cast<const char*>(frame), length);
    // Just the addresses are kept; they stay usable as long as the test holds the surfaces.
    seen.picture = picture;
    seen.clipping = clipping;
}

TEST(CompletionHandler, PassesResponsesAsTheyAreAndErrorsSerialized) {
    Seen seen;
    const service::CompletionHandler handler = completion_handler(&see_completion, &seen);
    // An empty response is still a success: the callback runs once, with failed at 0 and a length
    // of 0.
    handler(7, Result<std::string>(std::string()));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.call, 7u);
    EXPECT_EQ(seen.failed, 0);
    EXPECT_TRUE(seen.bytes.empty());

    handler(8, Result<std::string>(std::string("\x08\x01", 2)));
    EXPECT_EQ(seen.failed, 0);
    EXPECT_EQ(seen.bytes, std::string("\x08\x01", 2));

    // An error comes through the same callback; failed set to 1 tells the receiver to parse the
    // bytes as an error and not as a response.
    handler(9, Result<std::string>(sample_error()));
    EXPECT_EQ(seen.call, 9u);
    EXPECT_EQ(seen.failed, 1);
    EXPECT_EQ(error_from_bytes(reinterpret_cast<const std::uint8_t*>(seen.bytes.data()),
                               seen.bytes.size()),
              sample_error());
}

TEST(MessageHandler, PassesEachMessageWithItsCall) {
    Seen seen;
    message_handler(&see_message, &seen)(4, "abc");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.call, 4u);
    EXPECT_EQ(seen.bytes, "abc");
}

TEST(FrameHandler, HandsTheSurfacesOverAsTheirCRecords) {
    // No callback gives an empty handler rather than one that would call through null, so its
    // holder can test whether there is one.
    EXPECT_FALSE(static_cast<bool>(frame_handler(nullptr, nullptr)));

    Result<SurfaceRef> picture = Surface::create(4, 2, SurfacePixelFormat::rgba16_float);
    Result<SurfaceRef> clipping = Surface::create(4, 2, SurfacePixelFormat::rgba16_float);
    ASSERT_TRUE(picture.ok() && clipping.ok());
    Seen seen;
    const service::FrameHandler handler = frame_handler(&see_frame, &seen);
    handler("metadata", picture->get(), nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.bytes, "metadata");
    // The same address as the surface's own C record, so the picture is handed over without a
    // copy.
    EXPECT_EQ(seen.picture, (*picture)->c_surface());
    EXPECT_EQ(seen.clipping, nullptr);

    // With both surfaces given, each must arrive in its own parameter.
    handler("", picture->get(), clipping->get());
    EXPECT_EQ(seen.clipping, (*clipping)->c_surface());
    // Reads the width through the C interface, which shows that the pointer is a usable surface
    // record: the picture was created 4 wide and 2 high.
    EXPECT_EQ(palomir_surface_width(seen.picture), 4u);
}

}  // namespace
}  // namespace palomir::capi::detail
