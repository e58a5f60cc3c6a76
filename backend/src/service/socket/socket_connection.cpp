// A socket client's connection: queueing its lines within the unread bounds,
// the writer thread that prints and sends them, and the connection's end.

#include "socket_connection.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

constexpr std::string_view k_too_much_unread =
    "a client of the host's socket left too much unread and was disconnected";
constexpr std::string_view k_too_much_unread_by_all =
    "the clients of the host's socket left too much unread together: the one with the most "
    "was disconnected";

// A response line that could never be queued whole would disconnect a client
// that reads; it is answered with an error for its call instead.
Error response_too_large(std::string_view method, std::uint64_t limit) {
    return Error(ErrorCode::internal, "the response is larger than the socket can send")
        .with_detail("method", std::string(method))
        .with_detail("limit", static_cast<std::int64_t>(limit));
}

}  // namespace

// Printing can fail as well as succeed, and both outcomes give a line for the same id, so the
// caller has something to send either way. The size check comes last because it must measure the
// printed line, not the encoded bytes.
std::string result_line(std::string_view id, std::string_view method, std::string_view bytes,
                        std::uint64_t unread_limit) {
    std::string line;
    if (Result<std::string> json = wire::response_to_json(method, bytes); json.ok()) {
        line = wire::result_json(id, *json);
    } else {
        line = wire::error_response_json(id, json.error());
    }
    // The added 1 is the line feed that the caller appends. With a limit of 100, a line of 99
    // bytes passes and one of 100 is replaced by the error, which is not measured again.
    if (line.size() + 1 > unread_limit) {
        line = wire::error_response_json(id, response_too_large(method, unread_limit));
    }
    return line;
}

void UnreadTotal::enter(Connection* connection) {
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
}

void UnreadTotal::leave(Connection* connection) {
    std::lock_guard lock(mutex_);
    std::erase(connections_, connection);
}

// Holds mutex_ across the whole pass, so the listed pointers stay valid while they are compared
// and shed. Each round drops one queue, which lowers the total: with a limit of 100 and queues of
// 70, 50 and 10, the 70 goes, the total falls from 130 to 60 and the loop ends.
void UnreadTotal::shed() {
    std::lock_guard lock(mutex_);
    while (total_.load() > limit_) {
        Connection* slowest = nullptr;
        for (Connection* connection : connections_) {
            if (slowest == nullptr || connection->unread() > slowest->unread()) {
                slowest = connection;
            }
        }
        // The total and the per-connection counts are separate atomics, so the total can still be
        // over the limit for a moment when no queue holds anything. Returning then avoids
        // disconnecting a client that owes nothing.
        if (slowest == nullptr || slowest->unread() == 0) return;
        // A connection leaves the list only under this mutex, before it goes.
        slowest->shed();
    }
}

std::shared_ptr<Connection> Connection::make(int socket, ClientId client,
                                             std::uint64_t unread_limit,
                                             std::shared_ptr<LineBudget> budget,
                                             std::shared_ptr<UnreadTotal> unread_total) {
    auto connection = std::shared_ptr<Connection>(
        new Connection(socket, client, unread_limit, std::move(budget), std::move(unread_total)));
    connection->self_ = connection;
    // The thread gets a raw pointer, so it does not keep the connection alive; the destructor
    // joins it instead. It starts last, once self_ is set.
    connection->writer_ = std::thread([raw = connection.get()] { raw->write_lines(); });
    return connection;
}

Connection::Connection(int socket, ClientId client, std::uint64_t unread_limit,
                       std::shared_ptr<LineBudget> budget,
                       std::shared_ptr<UnreadTotal> unread_total)
    : socket_(socket),
      client_(client),
      unread_limit_(unread_limit),
      budget_(std::move(budget)),
      unread_total_(std::move(unread_total)) {
    // From here another thread's shed can reach this object, so it is entered only after the
    // members are initialised.
    unread_total_->enter(this);
}

Connection::~Connection() {
    // First, so that the total no longer finds this connection to shed.
    unread_total_->leave(this);
    {
        std::lock_guard lock(output_mutex_);
        // A closing connection is left for its writer to shut down, which happens once the writer
        // finds the queue empty.
        if (!closing_ && !shut_down_) shut_down_locked();
        drop_queue_locked();
    }
    output_ready_.notify_all();
    // The join must precede the close, since the writer may still be using the descriptor.
    join_writer();
    ::close(socket_);
}

void Connection::send_line(std::string_view line) {
    if (queue(with_line_feed(line))) wake_writer();
}

std::string Connection::with_line_feed(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    return text;
}

bool Connection::queue(std::string text) {
    Outgoing line;
    line.text = std::move(text);
    return queue(std::move(line));
}

// Returns false only when the item was dropped because the connection is ending. It returns true
// even after disconnecting the client, because the writer must then be woken to see shut_down_ and
// end.
bool Connection::queue(Outgoing item) {
    bool queued = false;
    {
        std::lock_guard lock(output_mutex_);
        if (shut_down_ || closing_) return false;
        // Reaching the limit exactly is allowed: with a limit of 100 and 60 queued, an item of 40
        // is taken and one of 41 disconnects the client.
        if (queued_bytes_ + item.size() <= unread_limit_) {
            queued_bytes_ += item.size();
            unread_.store(queued_bytes_);
            unread_total_->add(item.size());
            output_.push_back(std::move(item));
            queued = true;
        } else {
            // Told before the shutdown, which others see at once.
            log::write(log::Category::host, log::Level::error, k_too_much_unread,
                       log::Privacy::public_data);
            shut_down_locked();
        }
    }
    if (queued) {
        // Runs after output_mutex_ is released, because the pass takes the total's mutex first and
        // then an output mutex, possibly this one.
        unread_total_->shed();
        return true;
    }
    // A reader waiting for line budget checks ended() only when woken, so without this it could
    // sleep on after the shutdown.
    budget_->wake_all();
    return true;
}

void Connection::shed() {
    // Told before the shutdown, which others see at once.
    log::write(log::Category::host, log::Level::error, k_too_much_unread_by_all,
               log::Privacy::public_data);
    {
        std::lock_guard lock(output_mutex_);
        // The connection may have been shut down since it was picked. One that is merely closing
        // is still cut off, as its queue counts too.
        if (!shut_down_) shut_down_locked();
    }
    output_ready_.notify_all();
    budget_->wake_all();
}

void Connection::close_after_sending() {
    {
        std::lock_guard lock(output_mutex_);
        closing_ = true;
    }
    output_ready_.notify_all();
}

void Connection::shut_down(bool unless_closing) {
    {
        std::lock_guard lock(output_mutex_);
        // With unless_closing, a connection that is sending its last lines is left to finish;
        // without it, those lines are dropped.
        if (!shut_down_ && !(unless_closing && closing_)) shut_down_locked();
    }
    output_ready_.notify_all();
    budget_->wake_all();
}

void Connection::shut_down_locked() {
    shut_down_ = true;
    ended_ = true;
    ::shutdown(socket_, SHUT_RDWR);
    drop_queue_locked();
}

void Connection::drop_queue_locked() {
    // Gives back exactly what this queue added to the total. Zeroing the count next makes a
    // repeated call remove 0.
    unread_total_->remove(queued_bytes_);
    queued_bytes_ = 0;
    unread_.store(0);
    output_.clear();
}

bool Connection::send_all(const std::string& line) const {
    std::size_t offset = 0;
    while (offset < line.size()) {
        // MSG_NOSIGNAL: a client that has gone is a failed send, never SIGPIPE.
        const ssize_t sent =
            ::send(socket_, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A send that times out also returns a negative value and ends here, perhaps with part of
        // the line already sent, so the caller must end the connection.
        if (sent <= 0) return false;
        offset += static_cast<std::size_t>(sent);
    }
    return true;
}

// Holds output_mutex_ except while printing and sending, so others can queue or shut down during a
// slow send.
void Connection::write_lines() {
    std::unique_lock lock(output_mutex_);
    for (;;) {
        output_ready_.wait(lock, [this] { return shut_down_ || closing_ || !output_.empty(); });
        if (shut_down_) return;
        if (output_.empty()) {  // closing, and everything has been sent
            shut_down_locked();
            lock.unlock();
            budget_->wake_all();
            return;
        }
        Outgoing item = std::move(output_.front());
        output_.pop_front();
        // Must come before the text is replaced by its printed form, so that the size taken off
        // equals the size added in queue. An item being sent therefore no longer counts as unread.
        queued_bytes_ -= item.size();
        unread_.store(queued_bytes_);
        unread_total_->remove(item.size());
        lock.unlock();
        if (item.response) {
            item.text = with_line_feed(result_line(item.id, item.method, item.text, unread_limit_));
        }
        const bool sent = send_all(item.text);
        lock.lock();
        if (!sent) {
            // Another thread may have shut the socket down during the send, which is itself a way
            // for the send to fail.
            if (!shut_down_) shut_down_locked();
            lock.unlock();
            output_ready_.notify_all();
            budget_->wake_all();
            return;
        }
    }
}

}  // namespace palomir::service::detail
