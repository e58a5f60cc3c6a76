// The host handle over a scripted C interface: calls, cancellation, closing,
// the observer, refused creation, streams and frames.

#include "palomir/client/palomir_host.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/system_service.pb.h"

namespace palomir::client {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using Info = palomir::v1::GetInfoResponse;

constexpr const char* kGetInfo = "palomir.v1.SystemService/GetInfo";

std::string infoBytes(const char* package) {
    Info info;
    info.set_api_package(package);
    return info.SerializeAsString();
}

// The detail "entity" is set on every error made here, so the tests that compare whole errors have
// to expect it too.
std::string jobErrorBytes(int code, const std::string& message) {
    palomir::v1::Error error;
    error.set_code(static_cast<palomir::v1::ErrorCode>(code));
    error.set_message(message);
    (*error.mutable_details())["entity"].set_string_value("job");
    return error.SerializeAsString();
}

// Stays empty until the call has completed, which is what the tests poll for while the event loop
// runs.
struct Answered {
    std::optional<Result<Info>> result;
};

// The host is taken by value, so the coroutine's frame holds a reference to it while the call is
// suspended. The answer is written through a plain pointer, so its target must still exist when
// the task resumes.
Task<> getInfo(std::shared_ptr<PalomirHost> host, Answered* answered) {
    Result<Info> result = co_await host->call<Info>(kGetInfo, palomir::v1::GetInfoRequest());
    answered->result.emplace(std::move(result));
}

// Tests keep their hosts in local variables, which are destroyed before the fixture's members, so
// fake_ outlives the hosts that call into it.
class PalomirHostTest : public ::testing::Test {
  protected:
    std::shared_ptr<PalomirHost> create(PalomirHost::Observer observer = {}) {
        auto created =
            PalomirHost::create(fake_.functions(), PalomirHostOptions(), std::move(observer));
        EXPECT_TRUE(created.ok());
        // A failed expectation does not stop the test, so a refused creation gives a null pointer
        // here instead of reading a value that does not exist.
        return created.ok() ? created.value() : nullptr;
    }

    Result<Info> callAndWait(const std::shared_ptr<PalomirHost>& host) {
        TaskScope scope;
        Answered answered;
        scope.start(getInfo(host, &answered));
        EXPECT_TRUE(runUntil([&] { return answered.result.has_value(); }));
        // If the wait ran out, there is no answer to read. The made-up code -1 then lets the
        // caller's checks fail normally.
        return answered.result.value_or(Result<Info>(PalomirError(-1, "no answer")));
    }

    FakeBackend fake_;
};

TEST_F(PalomirHostTest, UnaryCallsDecodeWhatTheBackendAnswers) {
    // 101 groups nested inside one another: past the nesting limit.
    std::string deep;
    // The first loop opens the groups and the second closes them, so the bytes are balanced and
    // only their depth is refused.
    for (int level = 0; level < 101; ++level) deep += '\x7b';
    for (int level = 0; level < 101; ++level) deep += '\x7c';
    struct Case {
        const char* name;
        FakeBackend::Answer answer;
        // Each case sets either the package or the error, and that choice decides below whether
        // success or failure is expected. An empty package is still a success: zero bytes decode
        // to a default message.
        std::optional<std::string> package;
        std::optional<PalomirError> error;
    };
    const Case cases[] = {
        {"an answer before palomir_call returns",
         FakeBackend::Answer(FakeBackend::When::beforeReturn, false, infoBytes("palomir.v1")),
         "palomir.v1", std::nullopt},
        {"a late answer",
         FakeBackend::Answer(FakeBackend::When::onRelease, false, infoBytes("late")), "late",
         std::nullopt},
        {"zero bytes", FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""), "",
         std::nullopt},
        {"the backend's error",
         FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                             jobErrorBytes(2, "no such job")),
         std::nullopt, PalomirError(2, "no such job", {{"entity", std::string("job")}})},
        {"a response nested past 100",
         FakeBackend::Answer(FakeBackend::When::beforeReturn, false, deep), std::nullopt,
         PalomirError(4, "the backend's response could not be read")},
    };
    // One host serves all the cases, so a refused response or a backend error must also leave it
    // able to make the next call.
    const auto host = create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.script(kGetInfo, c.answer);
        TaskScope scope;
        Answered answered;
        scope.start(getInfo(host, &answered));
        if (c.answer.when == FakeBackend::When::onRelease) {
            // Starting the task does not mean that the call has reached the backend yet, so the
            // test waits until it is held before releasing it.
            ASSERT_TRUE(runUntil([&] { return fake_.heldCalls().size() == 1; }));
            ASSERT_TRUE(fake_.release(fake_.heldCalls().front()));
        }
        ASSERT_TRUE(runUntil([&] { return answered.result.has_value(); }));
        if (c.package) {
            ASSERT_TRUE(answered.result->ok());
            EXPECT_EQ(answered.result->value().api_package(), *c.package);
        } else {
            ASSERT_FALSE(answered.result->ok());
            EXPECT_EQ(answered.result->error(), *c.error);
        }
    }
    // Calls that completed, whether with an answer or an error, must not be cancelled when their
    // tasks end.
    EXPECT_TRUE(fake_.counts().cancels.empty());
}

// The bytes end with a field this schema does not define. Comparing the serialized result byte for
// byte shows that decoding kept it instead of dropping it.
TEST_F(PalomirHostTest, UnknownFieldsOfAResponseAreKept) {
    const std::string bytes = infoBytes("palomir.v1") + std::string("\xc0\x02\x05", 3);
    fake_.script(kGetInfo, FakeBackend::Answer(FakeBackend::When::beforeReturn, false, bytes));
    const Result<Info> result = callAndWait(create());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->SerializeAsString(), bytes);
}

TEST_F(PalomirHostTest, CancellingSendsOnePalomirCancelWhateverTheOrder) {
    // The three moments differ in what is known: no call id yet, an id with the answer still held,
    // or an answer already given.
    enum class At { beforeSending, afterTheId, afterTheCompletion };
    struct Case {
        const char* name;
        At at;
    };
    const Case cases[] = {{"before the call was sent", At::beforeSending},
                          {"after the id is known", At::afterTheId},
                          {"after the completion", At::afterTheCompletion}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own backend, so the counts start at 0 and the call gets the id 1 that
        // is expected below.
        FakeBackend fake;
        fake.script(kGetInfo, FakeBackend::Answer(c.at == At::afterTheCompletion
                                                      ? FakeBackend::When::beforeReturn
                                                      : FakeBackend::When::onRelease,
                                                  false, infoBytes("answered")));
        auto host = PalomirHost::create(fake.functions(), PalomirHostOptions()).value();
        TaskScope scope;
        Answered answered;
        const TaskHandle handle = scope.start(getInfo(host, &answered));
        // Cancelled before the call went out. The call is still sent, as the wait for one call
        // shows, and is cancelled once its id is known.
        if (c.at == At::beforeSending) handle.cancel();
        ASSERT_TRUE(runUntil([&] { return fake.counts().calls == 1; }));
        if (c.at != At::beforeSending) handle.cancel();
        // A repeated cancel must not reach the backend a second time.
        handle.cancel();
        ASSERT_TRUE(runUntil([&] { return answered.result.has_value(); }));
        if (c.at == At::afterTheCompletion) {
            // The task may have resumed already (no cancel), or not yet (one
            // cancel of a finished id, which the backend ignores).
            EXPECT_LE(fake.counts().cancels.size(), 1u);
            ASSERT_TRUE(answered.result->ok()) << "the answer already given stands";
        } else {
            // Exactly one cancel, for id 1. The caller gets the cancellation error although the
            // fake never released its answer.
            EXPECT_EQ(fake.counts().cancels, std::vector<std::uint64_t>{1});
            EXPECT_EQ(answered.result->error(), PalomirError(3, "the call was cancelled"));
        }
        host->close();
    }
}

// Closing has to wake a task whose answer is still held, or it would wait forever. Calls made
// after closing fail in the client, without touching the destroyed backend.
TEST_F(PalomirHostTest, ClosingCompletesCallsInFlightAndLaterCallsReachNoFunction) {
    fake_.script(kGetInfo,
                 FakeBackend::Answer(FakeBackend::When::onRelease, false, infoBytes("x")));
    auto host = create();
    TaskScope scope;
    Answered inFlight;
    scope.start(getInfo(host, &inFlight));
    ASSERT_TRUE(runUntil([&] { return fake_.heldCalls().size() == 1; }));
    host->close();
    // Closing twice is allowed, and the backend is still destroyed once.
    host->close();
    EXPECT_EQ(fake_.counts().destroys, 1);
    ASSERT_TRUE(runUntil([&] { return inFlight.result.has_value(); }));
    EXPECT_EQ(inFlight.result->error().code, 3);

    // Taken after closing, so that the later call can be shown to have added nothing.
    const int calls = fake_.counts().calls;
    EXPECT_EQ(callAndWait(host).error(), PalomirError::hostClosed());
    EXPECT_EQ(fake_.counts().calls, calls);
}

// Three calls are made, but only the two that succeed are reported. The request is passed along
// for ApplyOperations and is null for other methods.
TEST_F(PalomirHostTest, TheObserverSeesSuccessfulCallsAndOnlyApplyOperationsRequests) {
    struct Seen {
        std::string method;
        std::optional<std::string> versionId;
    };
    // Shared between the test and the observer, so the list lives as long as either of them needs
    // it.
    auto seen = std::make_shared<std::vector<Seen>>();
    auto host =
        create([seen](std::string_view method, const palomir::v1::ApplyOperationsRequest* request) {
            // The method and the version id are copied, because a string view and a plain pointer
            // do not keep what they refer to alive.
            seen->push_back(
                {std::string(method),
                 request ? std::optional<std::string>(request->version_id()) : std::nullopt});
        });
    fake_.script(kGetInfo, FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""));
    ASSERT_TRUE(callAndWait(host).ok());
    fake_.script(kGetInfo,
                 FakeBackend::Answer(FakeBackend::When::beforeReturn, true, jobErrorBytes(2, "x")));
    ASSERT_FALSE(callAndWait(host).ok());

    const char* apply = "palomir.v1.EditService/ApplyOperations";
    fake_.script(apply, FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""));
    palomir::v1::ApplyOperationsRequest request;
    request.set_version_id("17");
    TaskScope scope;
    bool done = false;
    // A coroutine copies its parameters into its frame but not the captures of its lambda. Passing
    // everything as parameters therefore does not tie the task to the lambda's lifetime.
    auto applyTask = [](std::shared_ptr<PalomirHost> host, const char* method,
                        palomir::v1::ApplyOperationsRequest request, bool* done) -> Task<> {
        Result<palomir::v1::ApplyOperationsResponse> result =
            co_await host->call<palomir::v1::ApplyOperationsResponse>(method, request);
        *done = result.ok();
    };
    scope.start(applyTask(host, apply, request, &done));
    ASSERT_TRUE(runUntil([&] { return done; }));
    // Waited for on its own, so the test does not depend on the observer running before the task
    // resumes.
    ASSERT_TRUE(runUntil([&] { return seen->size() == 2; }));
    EXPECT_EQ((*seen)[0].method, kGetInfo);
    EXPECT_FALSE((*seen)[0].versionId.has_value());
    EXPECT_EQ((*seen)[1].method, apply);
    EXPECT_EQ((*seen)[1].versionId, "17");
}

// The first refusal comes with error bytes, which are decoded with their details. The second comes
// with none and gives the default error. The count of frees rises by one each time, even when
// there was nothing to decode.
TEST_F(PalomirHostTest, RefusedCreationGivesTheBackendsErrorAndFreesItOnce) {
    fake_.refuseCreation(jobErrorBytes(301, "the folder cannot be made"));
    auto refused = PalomirHost::create(fake_.functions(), PalomirHostOptions());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              PalomirError(301, "the folder cannot be made", {{"entity", std::string("job")}}));
    EXPECT_EQ(fake_.counts().frees, 1);

    fake_.refuseCreation(std::nullopt);
    refused = PalomirHost::create(fake_.functions(), PalomirHostOptions());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), PalomirError());
    EXPECT_EQ(fake_.counts().frees, 2);
}

// The path has to arrive as a plain file path, with its space intact and not percent-encoded as in
// a URL. For the home only its presence is checked: without one the backend must be told so, not
// given an empty path.
TEST_F(PalomirHostTest, DeletingACatalogPassesThePathAndTheHomeAsGiven) {
    const QUrl package = QUrl::fromLocalFile(QStringLiteral("/data/My Library.palomircatalog"));
    ASSERT_TRUE(PalomirHost::deleteCatalog(fake_.functions(), package, std::nullopt).ok());
    EXPECT_EQ(fake_.counts().deletedPackage, "/data/My Library.palomircatalog");
    EXPECT_FALSE(fake_.counts().deleteHadHome);
    ASSERT_TRUE(PalomirHost::deleteCatalog(fake_.functions(), package,
                                           QUrl::fromLocalFile(QStringLiteral("/home/ann")))
                    .ok());
    EXPECT_TRUE(fake_.counts().deleteHadHome);
}

// The end has two forms: an error if the stream failed, or a success holding no message if it
// ended normally.
struct Read {
    std::vector<std::string> packages;
    std::optional<Result<std::optional<Info>>> end;
};

// Reads until the stream ends, fails or has given as many messages as the limit allows. In the
// last case no end is recorded, so a test that waits for the end needs a limit above the number of
// messages. The stream and the result are plain pointers and must outlive the task.
Task<> readStream(Stream<Info>* stream, Read* read, int limit) {
    for (int count = 0; count < limit; ++count) {
        Result<std::optional<Info>> next = co_await stream->next();
        if (!next.ok() || !next.value().has_value()) {
            read->end.emplace(std::move(next));
            co_return;
        }
        read->packages.push_back(next.value()->api_package());
    }
}

// Messages sent before the end are delivered in order, even when the stream then fails. The bytes
// of a normal end are ignored, an empty message counts as a real one, and a message that cannot be
// decoded is skipped without ending the stream.
TEST_F(PalomirHostTest, StreamsDeliverEveryMessageAndEndWithTheCall) {
    const char* subscribe = "palomir.v1.EventService/Subscribe";
    struct Case {
        const char* name;
        FakeBackend::Answer answer;
        std::vector<std::string> packages;
        std::optional<PalomirError> error;
    };
    const Case cases[] = {
        {"a normal end whose bytes are no message",
         FakeBackend::Answer(FakeBackend::When::beforeReturn, false, infoBytes("not a message"),
                             {infoBytes("a"), "", infoBytes("c")}),
         {"a", "", "c"},
         std::nullopt},
        {"a failed end after the messages",
         FakeBackend::Answer(FakeBackend::When::beforeReturn, true, jobErrorBytes(4, "broke"),
                             {infoBytes("a")}),
         {"a"},
         PalomirError(4, "broke", {{"entity", std::string("job")}})},
        {"a message that does not decode is dropped",
         FakeBackend::Answer(FakeBackend::When::beforeReturn, false, "",
                             {std::string("\x0a\x05", 2), infoBytes("b")}),
         {"b"},
         std::nullopt},
    };
    const auto host = create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.script(subscribe, c.answer);
        Stream<Info> stream = host->stream<Info>(subscribe, palomir::v1::SubscribeRequest());
        TaskScope scope;
        Read read;
        scope.start(readStream(&stream, &read, 100));
        ASSERT_TRUE(runUntil([&] { return read.end.has_value(); }));
        EXPECT_EQ(read.packages, c.packages);
        if (c.error) {
            EXPECT_EQ(read.end->error(), *c.error);
        } else {
            ASSERT_TRUE(read.end->ok());
        }
    }
    EXPECT_TRUE(fake_.counts().cancels.empty()) << "ended streams are not cancelled";
}

// A stream given up early has to be cancelled in the backend, whether its reader was cancelled or
// the stream was dropped without being read.
TEST_F(PalomirHostTest, AReaderThatStopsCancelsTheStreamOnce) {
    const char* subscribe = "palomir.v1.EventService/Subscribe";
    fake_.script(subscribe, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto host = create();
    {
        Stream<Info> stream = host->stream<Info>(subscribe, palomir::v1::SubscribeRequest());
        TaskScope scope;
        Read read;
        const TaskHandle handle = scope.start(readStream(&stream, &read, 100));
        // Gives the reader a chance to start and wait for a message, so that the cancel meets a
        // read in progress.
        runPending();
        handle.cancel();
        ASSERT_TRUE(runUntil([&] { return read.end.has_value(); }));
        ASSERT_TRUE(read.end->ok()) << "the reader sees the end, not an error";
    }
    // Checked after the block, so both the cancelled read and the destruction of the stream are
    // behind it, and together they sent a single cancel.
    EXPECT_EQ(fake_.counts().cancels, std::vector<std::uint64_t>{1});
    {
        // Dropped unread.
        Stream<Info> stream = host->stream<Info>(subscribe, palomir::v1::SubscribeRequest());
    }
    // The second stream has the id 2, so the list shows one cancel for each stream.
    EXPECT_EQ(fake_.counts().cancels, (std::vector<std::uint64_t>{1, 2}));

    // On a closed host: ends at once with the closed-host error.
    host->close();
    Stream<Info> closed = host->stream<Info>(subscribe, palomir::v1::SubscribeRequest());
    TaskScope scope;
    Read read;
    scope.start(readStream(&closed, &read, 100));
    ASSERT_TRUE(runUntil([&] { return read.end.has_value(); }));
    // Unlike a cancelled reader, which sees a plain end, a reader on a closed host is told why
    // there is nothing to read.
    EXPECT_EQ(read.end->error(), PalomirError::hostClosed());
}

// The stream must hold a reference to its host, or dropping the caller's pointer would destroy the
// backend under a running stream.
TEST_F(PalomirHostTest, AnUnfinishedStreamKeepsItsHostAlive) {
    const char* subscribe = "palomir.v1.EventService/Subscribe";
    fake_.script(subscribe, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto host = create();
    std::weak_ptr<PalomirHost> weak = host;
    // Kept in an optional so that the test can end the stream at a chosen moment.
    std::optional<Stream<Info>> stream(
        host->stream<Info>(subscribe, palomir::v1::SubscribeRequest()));
    host.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(fake_.counts().destroys, 0);
    stream.reset();
    // Dropping the stream releases the last reference. The test runs the event loop while it
    // waits, so the destruction need not happen inside the reset itself.
    ASSERT_TRUE(runUntil([&] { return fake_.counts().destroys == 1; }));
    EXPECT_TRUE(weak.expired());
}

// A surface on a memfd, as the backend makes them; the test holds one reference.
palomir_surface* makeSurface() {
    const int fd = ::memfd_create("frame", MFD_CLOEXEC);
    // One page is enough: 8 pixels of four 16-bit floats take 64 bytes a row, and 8 rows take 512
    // bytes.
    const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // calloc sets the fields not assigned below to zero.
    auto* surface = static_cast<palomir_surface*>(std::calloc(1, sizeof(palomir_surface)));
    surface->base = base;
    surface->size = size;
    surface->bytes_per_row = 64;
    surface->fd = fd;
    surface->width = 8;
    surface->height = 8;
    surface->pixel_format = PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT;
    surface->references = 1;
    return surface;
}

std::string frameBytes(const char* session) {
    palomir::v1::Frame frame;
    frame.set_session_id(session);
    return frame.SerializeAsString();
}

// A kept frame holds its surface in use, so clearing the list is how a test gives the surfaces
// back.
struct Frames {
    std::vector<PalomirFrame> kept;
    bool ended = false;
};

// Reaching the limit returns without setting ended, so that flag means that the stream itself
// ended or failed.
Task<> readFrames(Stream<PalomirFrame>* stream, Frames* frames, int limit) {
    for (int count = 0; count < limit; ++count) {
        Result<std::optional<PalomirFrame>> next = co_await stream->next();
        if (!next.ok() || !next.value().has_value()) {
            frames->ended = true;
            co_return;
        }
        // Moved instead of copied, so the list holds the frame and no second copy prolongs the
        // surface's use.
        frames->kept.push_back(std::move(*next.value()));
    }
}

// Follows three surfaces through the host: one replaced before it was read, one read and copied,
// and one still held when the host closes. In use is separate from the test's own references,
// which last until the end.
TEST_F(PalomirHostTest, FramesKeepOnlyTheNewestAndHoldTheirSurfacesInUse) {
    auto host = create();
    palomir_surface* first = makeSurface();
    palomir_surface* second = makeSurface();
    palomir_surface* third = makeSurface();
    // Nobody reads yet, so the second frame replaces the first, whose surface is given back at
    // once.
    fake_.pushFrame(frameBytes("s"), first);
    fake_.pushFrame(frameBytes("s"), second);
    EXPECT_FALSE(palomir_surface_is_in_use(first)) << "dropped for the newer frame";
    EXPECT_TRUE(palomir_surface_is_in_use(second));

    Frames frames;
    {
        TaskScope scope;
        // The limit of 1 ends this reader after one frame. The stream belongs to the host, so
        // another reader can continue with it below.
        scope.start(readFrames(&host->frameStream(), &frames, 1));
        ASSERT_TRUE(runUntil([&] { return frames.kept.size() == 1; }));
    }
    // Numbers count the frames that arrived, including dropped ones. The first frame read is
    // therefore number 2, and a reader can tell from the gap that one was skipped.
    EXPECT_EQ(frames.kept[0].number, 2u);
    EXPECT_EQ(frames.kept[0].metadata.session_id(), "s");
    EXPECT_EQ(frames.kept[0].surface(), second);
    {
        const PalomirFrame copy = frames.kept[0];
        // Destroys the original, which leaves the copy as the only holder. The surface becomes
        // free when the copy goes out of scope.
        frames.kept.clear();
        EXPECT_TRUE(palomir_surface_is_in_use(second)) << "a kept copy holds the use";
    }
    EXPECT_FALSE(palomir_surface_is_in_use(second));

    fake_.pushFrame("", third);
    TaskScope scope;
    scope.start(readFrames(&host->frameStream(), &frames, 100));
    ASSERT_TRUE(runUntil([&] { return frames.kept.size() == 1; }));
    EXPECT_EQ(frames.kept[0].number, 3u);
    EXPECT_EQ(frames.kept[0].metadata.ByteSizeLong(), 0u) << "zero bytes are the default frame";
    // Closing ends the frame stream, but the frame already read stays with the test and keeps its
    // surface in use until the list is cleared.
    host->close();
    ASSERT_TRUE(runUntil([&] { return frames.ended; }));
    frames.kept.clear();
    EXPECT_FALSE(palomir_surface_is_in_use(third));
    // Gives up the reference each surface was made with, after the last check that reads them.
    for (palomir_surface* surface : {first, second, third}) palomir_surface_release(surface);
}

}  // namespace
}  // namespace palomir::client
