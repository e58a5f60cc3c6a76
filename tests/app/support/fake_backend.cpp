/*
 * Plays the host behind the C function table: calls are recorded, matched to a scripted answer and
 * completed from one queue, `hostThread_`. A call is either answered before it returns or kept in
 * `held_` until a release, a cancel or the destruction of the host takes it out. `mutex_` guards
 * the scripts, records and held calls, and it is let go before anything is posted or waited for,
 * because callbacks may call back into the fake. The static functions find their object through
 * the host pointer, or through `current` where the interface passes none.
 */
#include "fake_backend.hpp"

#include <cstdlib>
#include <cstring>
#include <future>

#include "palomir/v1/error.pb.h"

namespace palomir::testing {
namespace {

FakeBackend* current = nullptr;

// The host handle is the fake's own address under another type, as `create` returns it; it is only
// ever cast back.
FakeBackend& fake(palomir_host* host) { return *reinterpret_cast<FakeBackend*>(host); }

std::string cancelledBytes() {
    palomir::v1::Error error;
    error.set_code(palomir::v1::ERROR_CODE_CANCELLED);
    error.set_message("the call was cancelled");
    return error.SerializeAsString();
}

}  // namespace

FakeBackend::FakeBackend() : hostThread_("palomir.host") { current = this; }

FakeBackend::~FakeBackend() {
    // The queue stops before `current` is cleared, since a callback running on it may still reach
    // the fake through `free`.
    hostThread_.stop();
    current = nullptr;
}

client::BackendFunctions FakeBackend::functions() {
    return client::BackendFunctions{&create,     &deleteCatalog,   &destroy, &call,
                                    &callStream, &setFrameHandler, &cancel,  &free};
}

void FakeBackend::script(const std::string& method, Answer answer) {
    std::lock_guard lock(mutex_);
    // A script is not used up: it serves every later call of the method until replaced. Calls
    // already held keep the copy they took when they came.
    scripts_.insert_or_assign(method, std::move(answer));
}

void FakeBackend::keepOnCancel(const std::string& method) {
    std::lock_guard lock(mutex_);
    keptOnCancel_.insert(method);
}

void FakeBackend::refuseCreation(std::optional<std::string> errorBytes) {
    std::lock_guard lock(mutex_);
    // Assigning an empty optional still fills the outer one, so `refusal_` has three states: unset
    // lets creation succeed, set but empty refuses without error bytes, and set with a string
    // refuses with them.
    refusal_ = std::move(errorBytes);
}

FakeBackend::Counts FakeBackend::counts() {
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<FakeBackend::Sent> FakeBackend::sent() {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<std::uint64_t> FakeBackend::heldCalls() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    // The map is ordered by id and ids only grow, so this lists the oldest call first.
    for (const auto& [id, held] : held_) ids.push_back(id);
    return ids;
}

std::vector<std::uint64_t> FakeBackend::heldCalls(const std::string& method) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, held] : held_) {
        if (held.method == method) ids.push_back(id);
    }
    return ids;
}

// Works by posting a marker behind the tasks already queued and waiting for it. It must not be
// called from a callback on the host thread, which would wait for a task queued behind itself.
void FakeBackend::drain() {
    std::promise<void> done;
    hostThread_.post([&done] { done.set_value(); });
    done.get_future().wait();
}

palomir_host* FakeBackend::create(const palomir_host_options*, std::uint8_t** error,
                                  std::size_t* errorLength) {
    FakeBackend& self = *current;
    std::lock_guard lock(self.mutex_);
    ++self.counts_.creates;
    if (!self.refusal_) return reinterpret_cast<palomir_host*>(&self);
    if (*self.refusal_) {
        const std::string& bytes = **self.refusal_;
        *error = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
        // The caller gets a copy from malloc, to be given back through `free`, which ends in
        // std::free.
        std::memcpy(*error, bytes.data(), bytes.size());
        *errorLength = bytes.size();
    }
    return nullptr;
}

bool FakeBackend::deleteCatalog(const palomir_host_options* options, const char* package,
                                std::uint8_t**, std::size_t*) {
    FakeBackend& self = *current;
    std::lock_guard lock(self.mutex_);
    self.counts_.deletedPackage = package;
    self.counts_.deleteHadHome = options != nullptr && options->home != nullptr;
    return true;
}

void FakeBackend::destroy(palomir_host* host) {
    FakeBackend& self = fake(host);
    std::map<std::uint64_t, Held> held;
    {
        std::lock_guard lock(self.mutex_);
        ++self.counts_.destroys;
        // Taking the whole map under the lock means a release or cancel that comes later finds
        // nothing, so no call is completed twice.
        held = std::move(self.held_);
        self.held_.clear();
        self.frameHandler_ = nullptr;
    }
    // Every call completes before destruction returns.
    const std::string cancelled = cancelledBytes();
    for (auto& [id, call] : held) {
        call.answer = Answer(When::onRelease, true, cancelled);
        self.answer(id, std::move(call));
    }
    // Waiting here is what keeps the promise above: `answer` only posts the completions.
    self.drain();
}

std::uint64_t FakeBackend::call(palomir_host* host, const char* method, const std::uint8_t* request,
                                std::size_t length, palomir_completion_fn completion, void* user) {
    return fake(host).start(method, request, length, nullptr, completion, user);
}

std::uint64_t FakeBackend::callStream(palomir_host* host, const char* method,
                                      const std::uint8_t* request, std::size_t length,
                                      palomir_message_fn message, palomir_completion_fn completion,
                                      void* user) {
    return fake(host).start(method, request, length, message, completion, user);
}

std::uint64_t FakeBackend::start(const char* method, const std::uint8_t* request,
                                 std::size_t length, palomir_message_fn message,
                                 palomir_completion_fn completion, void* user) {
    std::unique_lock lock(mutex_);
    ++counts_.calls;
    // Ids start at 1, so 0 never names a call.
    const std::uint64_t id = ++lastId_;
    sent_.push_back(Sent{id, method,
                         request == nullptr
                             ? std::string()
                             : std::string(reinterpret_cast<const char*>(request), length)});
    const auto script = scripts_.find(method);
    // A method without a script is held, and a plain release then completes it as cancelled.
    Answer answer =
        script != scripts_.end() ? script->second : Answer(When::onRelease, true, cancelledBytes());
    Held held{completion, message, user, answer, method};
    if (answer.when == When::beforeReturn) {
        // The completion runs on the host thread while this one waits, so the lock must be open by
        // then. The caller's callback sees the id before the call has returned it.
        lock.unlock();
        this->answer(id, std::move(held));
        drain();
    } else {
        held_.emplace(id, std::move(held));
    }
    return id;
}

void FakeBackend::answer(std::uint64_t id, Held held) {
    // The task owns the held call, so the byte pointers handed to the callbacks last only until
    // the task ends.
    hostThread_.post([id, held = std::move(held)] {
        for (const std::string& message : held.answer.messages) {
            // Calls made through `call` have no message function, so scripted messages are skipped
            // for them.
            if (held.message != nullptr) {
                held.message(held.user, id, reinterpret_cast<const std::uint8_t*>(message.data()),
                             message.size());
            }
        }
        const std::string& bytes = held.answer.bytes;
        // Failure is passed as 1 and success as 0; an empty answer arrives as a null pointer with
        // length 0.
        held.completion(
            held.user, id, held.answer.failed ? 1 : 0,
            bytes.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(bytes.data()),
            bytes.size());
    });
}

bool FakeBackend::release(std::uint64_t id) { return release(id, std::nullopt); }

bool FakeBackend::release(std::uint64_t id, Answer replacement) {
    // The explicit optional selects the private overload; passing the Answer itself would call
    // this function again.
    return release(id, std::optional<Answer>(std::move(replacement)));
}

bool FakeBackend::release(std::uint64_t id, std::optional<Answer> replacement) {
    std::optional<Held> held;
    {
        std::lock_guard lock(mutex_);
        const auto found = held_.find(id);
        if (found == held_.end()) return false;
        held.emplace(std::move(found->second));
        // Whoever erases the entry under the lock owns the completion, so a second release of the
        // same id returns false.
        held_.erase(found);
    }
    if (replacement) held->answer = std::move(*replacement);
    answer(id, std::move(*held));
    drain();
    return true;
}

bool FakeBackend::release(std::uint64_t id, bool failed, std::string bytes) {
    std::optional<Held> held;
    {
        std::lock_guard lock(mutex_);
        const auto found = held_.find(id);
        if (found == held_.end()) return false;
        held.emplace(std::move(found->second));
        held_.erase(found);
    }
    held->answer = Answer(When::onRelease, failed, std::move(bytes));
    answer(id, std::move(*held));
    drain();
    return true;
}

bool FakeBackend::sendMessage(std::uint64_t id, std::string bytes) {
    palomir_message_fn message = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = held_.find(id);
        if (found == held_.end()) return false;
        // Only the two pointers are copied and the entry stays, so further messages and the final
        // answer can follow.
        message = found->second.message;
        user = found->second.user;
    }
    hostThread_.post([message, user, id, bytes = std::move(bytes)] {
        if (message != nullptr) {
            message(user, id, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
    });
    drain();
    return true;
}

void FakeBackend::setFrameHandler(palomir_host* host, palomir_frame_fn handler, void* user) {
    FakeBackend& self = fake(host);
    std::lock_guard lock(self.mutex_);
    self.frameHandler_ = handler;
    self.frameUser_ = user;
}

void FakeBackend::pushFrame(std::string metadata, palomir_surface* picture) {
    palomir_frame_fn handler = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(mutex_);
        handler = frameHandler_;
        user = frameUser_;
    }
    // Without a handler, before one is set or after `destroy`, the frame is dropped.
    if (handler == nullptr) return;
    hostThread_.post([handler, user, metadata = std::move(metadata), picture] {
        handler(user,
                metadata.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(metadata.data()),
                metadata.size(), picture, nullptr);
    });
    drain();
}

void FakeBackend::cancel(palomir_host* host, std::uint64_t id) {
    FakeBackend& self = fake(host);
    std::optional<Held> held;
    {
        std::lock_guard lock(self.mutex_);
        // Every request is recorded, even for an id that is unknown or already answered.
        self.counts_.cancels.push_back(id);
        const auto found = self.held_.find(id);
        if (found != self.held_.end() && !self.keptOnCancel_.contains(found->second.method)) {
            held.emplace(std::move(found->second));
            self.held_.erase(found);
        }
    }
    if (held) {
        held->answer = Answer(When::onRelease, true, cancelledBytes());
        // Unlike a release this does not wait, so the completion may arrive after `cancel` has
        // returned.
        self.answer(id, std::move(*held));
    }
}

void FakeBackend::free(void* bytes) {
    {
        std::lock_guard lock(current->mutex_);
        // Null pointers are counted too, though std::free ignores them.
        ++current->counts_.frees;
    }
    std::free(bytes);
}

}  // namespace palomir::testing
