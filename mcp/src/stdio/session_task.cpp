#include "stdio/session_task.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>

#include "base/memory.hpp"
#include "base/runtime.hpp"
#include "session/handler.hpp"
#include "session/wire.hpp"

namespace tarnevo::stdio {
namespace {

constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// How a request id is looked up in the table of running requests: its
// compact JSON, so that the integer 7 and the string "7" stay apart.
std::string id_key(const nlohmann::json& id) { return id.dump(); }

}  // namespace

asio::awaitable<std::optional<Failure>> RunningSession::wait() {
  auto [error, failure] = co_await done_->async_receive(kAwait);
  if (error) co_return Failure("the session task ended without completing");
  co_return std::move(failure);
}

SessionTask::SessionTask(ServerRef server_value, asio::any_io_executor workers)
    : server(std::move(server_value)),
      reader(std::make_shared<StdinReader>()),
      writer(std::make_shared<StdoutWriter>()),
      workers_(workers),
      strand_(asio::make_strand(workers)),
      replies_(workers, kReplyQueueCapacity),
      writers_done_(strand_, asio::steady_timer::time_point::max()),
      drain_end_(strand_, asio::steady_timer::time_point::max()),
      written_(strand_, asio::steady_timer::time_point::max()) {}

RunningSession SessionTask::start() {
  auto done = std::make_shared<RunningSession::Done>(workers_, 1);
  asio::co_spawn(strand_, [self = shared_from_this()] { return self->loop(); },
                 [done](std::exception_ptr error) {
                   std::optional<Failure> failure;
                   if (error) {
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       failure.emplace(std::string("the session task failed: ") + e.what());
                     } catch (...) {
                       failure.emplace("the session task failed");
                     }
                   }
                   done->try_send(asio::error_code{}, std::move(failure));
                 });
  return RunningSession(std::move(done));
}

// Serves until the input ends, then writes the remaining replies for at most
// kDrainLimit and closes the output.
asio::awaitable<void> SessionTask::loop() {
  asio::co_spawn(strand_, [self = shared_from_this()] { return self->pump_replies(); },
                 asio::detached);
  for (;;) {
    // A client that does not read its replies is not read from either, so
    // that what waits for standard output stays bounded.
    while (unwritten_.count > kReplyQueueCapacity || unwritten_.bytes > kUnwrittenBytesLimit) {
      co_await written_.async_wait(kAwait);
    }
    auto message = co_await reader->receive();
    if (!message) break;
    if (auto* request = std::get_if<session::Request>(&*message)) {
      start_request(std::move(*request));
    } else if (auto* notification = std::get_if<Notification>(&*message)) {
      // Notifications are accepted and otherwise ignored; a cancellation
      // marks its request, which still runs to its end and is answered.
      cancel_request(*notification);
    }
    // A response or an error from the client answers nothing: ignored.
  }

  // The input has ended. The replies of the requests still running are
  // written as they finish, for a limited time.
  stopping_ = true;
  drain_end_.expires_after(kDrainLimit);
  asio::co_spawn(strand_, [self = shared_from_this()] { return self->let_go_of_queue(); },
                 asio::detached);
  if (!drained_) co_await drain_end_.async_wait(kAwait);
  writer->close();
}

void SessionTask::start_request(session::Request request) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  running_[id_key(request.id)] = cancelled;
  tools::RequestContext context{request.id, nullptr, std::move(cancelled)};
  if (request.params && request.params->is_object()) {
    if (const auto meta = request.params->find("_meta"); meta != request.params->end()) {
      context.meta = *meta;
    }
  }
  running_peak_ = std::max(running_peak_, running_.size());
  senders_.fetch_add(1);
  // Posted, not spawned from here: a task spawned onto the workers from a
  // worker would run inline, inside this strand, until it first waits, and
  // a call that is slow before that would hold up the whole session.
  asio::post(workers_, [self = shared_from_this(), request = std::move(request),
                        context = std::move(context)]() mutable {
    // The function spawned keeps the session alive until the task ends.
    auto run = [self, request = std::move(request), context = std::move(context)]() mutable {
      return self->run_request(std::move(request), std::move(context));
    };
    asio::co_spawn(self->workers_, std::move(run), asio::detached);
  });
}

void SessionTask::cancel_request(const Notification& notification) {
  if (notification.method != "notifications/cancelled" || !notification.params ||
      !notification.params->is_object()) {
    return;
  }
  const auto id = notification.params->find("requestId");
  if (id == notification.params->end()) return;
  if (const auto found = running_.find(id_key(*id)); found != running_.end()) {
    found->second->store(true);
    running_.erase(found);
  }
}

asio::awaitable<void> SessionTask::run_request(session::Request request,
                                           tools::RequestContext context) {
  const nlohmann::json id = request.id;
  // A full queue makes the request wait for room; nothing is dropped.
  std::optional<Reply> reply;
  try {
    auto answer = co_await session::handle_request(server, std::move(request), std::move(context));
    reply = Reply{id_key(id), session::reply_line(id, std::move(answer))};
  } catch (const std::exception&) {
    // What a request runs into, memory running out included, costs only its
    // own answer: never the process or the replies of the others.
    reply = Reply{id_key(id), session::reply_line(id, RpcError{kInternalError, "Internal error"})};
  }
  co_await replies_.async_send(asio::error_code{}, std::move(reply), kAwait);
  co_await let_go_of_queue();
}

asio::awaitable<void> SessionTask::let_go_of_queue() {
  if (senders_.fetch_sub(1) == 1) {
    co_await replies_.async_send(asio::error_code{}, std::nullopt, kAwait);
  }
}

asio::awaitable<void> SessionTask::pump_replies() {
  bool closed = false;
  while (!closed) {
    auto [error, first] = co_await replies_.async_receive(kAwait);
    // The replies that are already queued behind the first are taken along,
    // so that a burst of finished requests costs one turn of this loop and
    // one writer task rather than one of each per reply.
    std::vector<Reply> ready;
    closed = error || !first;
    if (!closed) ready.push_back(std::move(*first));
    while (!closed && ready.size() < kReplyQueueCapacity &&
           replies_.try_receive([&](asio::error_code e, std::optional<Reply> reply) {
             closed = e || !reply;
             if (!closed) ready.push_back(std::move(*reply));
           })) {
    }
    std::vector<TextChunks> lines;
    Unwritten batch;
    for (Reply& reply : ready) {
      if (const auto found = running_.find(reply.key); found != running_.end()) {
        found->second->store(true);
        running_.erase(found);
      }
      ++batch.count;
      batch.bytes += reply.line.size();
      lines.push_back(std::move(reply.line));
    }
    if (lines.empty()) continue;
    if (!stopping_) {
      ++writers_;
      unwritten_.count += batch.count;
      unwritten_.bytes += batch.bytes;
      asio::co_spawn(strand_,
                     [self = shared_from_this(), lines = std::move(lines), batch]() mutable {
                       return self->write_replies(std::move(lines), batch);
                     },
                     asio::detached);
      continue;
    }
    // Draining: after the writers already under way, one reply at a time;
    // the first that cannot be written ends the drain.
    while (writers_ > 0) co_await writers_done_.async_wait(kAwait);
    bool failed = false;
    for (auto& line : lines) {
      if ((failed = (co_await writer->send(std::move(line))).has_value())) break;
    }
    if (failed) break;
  }
  while (writers_ > 0) co_await writers_done_.async_wait(kAwait);
  drained_ = true;
  drain_end_.cancel();
}

asio::awaitable<void> SessionTask::write_replies(std::vector<TextChunks> lines, Unwritten batch) {
  // A reply that cannot be written is dropped; the session goes on.
  co_await writer->send_each(std::move(lines));
  unwritten_.count -= batch.count;
  unwritten_.bytes -= batch.bytes;
  written_.cancel();
  if (--writers_ == 0) writers_done_.cancel();
  large_since_trim_ = large_since_trim_ || batch.bytes >= kLargeMessage || reader->take_long_line_seen();
  // After a large message, or once a burst has mostly been answered, the
  // heap holds far more free memory than the calls still running need.
  const bool burst_over = running_peak_ >= kBurst && running_.size() <= running_peak_ / 8;
  if (large_since_trim_ || burst_over) {
    large_since_trim_ = false;
    running_peak_ = running_.size();
    runtime::BlockingPool::instance().submit([] { return_free_memory(); });
  }
}

}  // namespace tarnevo::stdio
