#include "session/session_task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <string>

#include "session/error_texts.hpp"
#include "session/handler.hpp"
#include "session/wire.hpp"

namespace tarnevo::session {
namespace {

constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<std::optional<Failure>> RunningSession::wait() {
  auto [error, failure] = co_await done_->async_receive(kAwait);
  if (error) co_return Failure("the session task ended without completing");
  co_return std::move(failure);
}

SessionTask::SessionTask(ServerRef server_value, runtime::Workers& workers)
    : server(std::move(server_value)),
      reader(std::make_shared<stdio::StdinReader>()),
      writer(std::make_shared<stdio::StdoutWriter>(STDOUT_FILENO, workers[0].executor())),
      workers_(workers),
      reader_worker_(workers[0]),
      progress_(std::make_shared<Signal>(workers[0].executor(), 1)),
      heap_(std::make_shared<HeapGiveBack>(workers)) {
  writer->on_progress([progress = progress_, heap = heap_](std::size_t largest) {
    heap->messages_written(largest);
    progress->try_send(asio::error_code{}, true);
  });
}

RunningSession SessionTask::start() {
  auto done = std::make_shared<RunningSession::Done>(reader_worker_.executor(), 1);
  asio::co_spawn(
      reader_worker_.executor(), [self = shared_from_this()] { return self->loop(); },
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

// Serves until the input ends, then lets the remaining replies out for at
// most kDrainLimit and closes the output.
asio::awaitable<void> SessionTask::loop() {
  for (;;) {
    // A client that does not read its replies is not read from either, so
    // that what waits for standard output stays bounded.
    while (writer->full()) co_await writer->room();
    auto message = co_await reader->receive();
    if (!message) break;
    if (reader->take_long_line_seen()) heap_->large_message_read();
    if (auto* request = std::get_if<protocol::Request>(&*message)) {
      // A request placed on this worker runs before the next read, so that
      // one call at a time reaches the studio as soon as it can.
      if (start_request(std::move(*request)) == &reader_worker_) {
        co_await asio::post(reader_worker_.executor(), asio::use_awaitable);
      }
    }
    // Notifications are accepted and otherwise ignored: a cancelled request
    // still runs to its end and is answered. A response or an error from the
    // client answers nothing: ignored too.
  }
  co_await drain();
  writer->close();
}

// The input has ended: the replies of the requests still running go out as
// they finish, until none is left or 5 s have passed. A reply handed over
// from now on that cannot be written ends the drain at once.
asio::awaitable<void> SessionTask::drain() {
  const std::uint64_t first = writer->next_number();
  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer deadline(reader_worker_.executor(), kDrainLimit);
  deadline.async_wait([timed_out, progress = progress_](asio::error_code error) {
    if (error) return;
    *timed_out = true;
    progress->try_send(asio::error_code{}, true);
  });
  while (!*timed_out && !writer->failed_from(first) && (requests_ > 0 || !writer->idle())) {
    co_await progress_->async_receive(kAwait);
  }
  deadline.cancel();
}

runtime::Worker* SessionTask::start_request(protocol::Request request) {
  heap_->request_started(++requests_);
  // What is answered from the server's own data takes microseconds and runs
  // where it was read, so that a busy worker never holds up a ping or the
  // tool list; a tool call goes where the calls are spread.
  const bool calls_studio =
      request.served != nullptr && protocol::answering(*request.served) == protocol::Answering::tools_call;
  runtime::Worker& worker = calls_studio ? workers_.place(reader_worker_) : reader_worker_;
  worker.count_in();
  // Posted, not spawned from here: a task spawned from this coroutine would
  // run inline, inside the reading loop, until it first waits, and a call
  // that is slow before that would hold up the whole session.
  asio::post(worker.executor(), [self = shared_from_this(), request = std::move(request), &worker]() mutable {
    // The function spawned keeps the session alive until the task ends.
    auto run = [self, request = std::move(request), &worker]() mutable {
      return self->run_request(std::move(request), worker);
    };
    asio::co_spawn(worker.executor(), std::move(run), asio::detached);
  });
  return &worker;
}

asio::awaitable<void> SessionTask::run_request(protocol::Request request, runtime::Worker& worker) {
  const nlohmann::json id = request.id;
  std::optional<TextChunks> line;
  ReplyBudget::Claim claim;
  try {
    auto answer = co_await handle_request(server, std::move(request));
    // A result's bytes count against the reply budget until its line is out.
    if (auto* result = std::get_if<host::ToolResult>(&answer)) claim = std::move(result->claim);
    line = reply_line(id, std::move(answer));
  } catch (const std::exception&) {
    // What a request runs into, memory running out included, costs only its
    // own answer: never the process or the replies of the others.
    line = reply_line(id, RpcError{kInternalError, std::string(kInternalErrorText)});
  }
  // While the replies waiting for a client that does not read fill the
  // queue, a finished request waits for room; nothing is dropped.
  co_await writer->room_for(claim);
  writer->hand_over(std::move(*line), std::move(claim));
  worker.count_out();
  finished();
}

void SessionTask::finished() {
  heap_->request_finished(--requests_);
  progress_->try_send(asio::error_code{}, true);
}

}  // namespace tarnevo::session
