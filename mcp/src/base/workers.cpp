#include "base/workers.hpp"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <string>
#include <system_error>

#include "base/standard_error.hpp"

namespace tarnevo::runtime {
namespace {

thread_local Worker* this_worker = nullptr;

}  // namespace

Worker* current_worker() { return this_worker; }

Worker::Worker(std::size_t index) : index_(index) {}

namespace {

void run_worker(Worker& worker, asio::io_context& io) {
  this_worker = &worker;
  auto keep_running = asio::make_work_guard(io);
  io.run();
}

[[noreturn]] void failed_building(const std::system_error& error) {
  panic(std::string("Failed building the Runtime: ") + error.what());
}

}  // namespace

Workers::Workers(std::size_t count) {
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
      workers_.push_back(std::make_unique<Worker>(i));
    }
    // The first worker starts the threads of the others before it runs its
    // own context: the start-up goes on meanwhile (the HTTP client), and
    // the handshake, which the first worker serves, waits for none of them.
    workers_.front()->thread_ = std::thread([this] {
      try {
        for (std::size_t i = 1; i < workers_.size(); ++i) {
          Worker& worker = *workers_[i];
          worker.thread_ = std::thread([&worker] { run_worker(worker, worker.io_); });
        }
      } catch (const std::system_error& error) {
        failed_building(error);
      }
      run_worker(*workers_.front(), workers_.front()->io_);
    });
  } catch (const std::system_error& error) {
    failed_building(error);
  }
}

Workers::~Workers() {
  stop();
  for (auto& worker : workers_) worker->io_.shutdown();
  workers_.clear();
}

Worker& Workers::place(Worker& reader) {
  // The reader takes a request only while it runs none: what its requests
  // do there (the text of a large reply, say) holds up the reading of
  // every other request, a ping included.
  if (reader.load() == 0 || workers_.size() == 1) return reader;
  Worker* chosen = nullptr;
  for (const auto& worker : workers_) {
    if (worker.get() != &reader && (chosen == nullptr || worker->load() < chosen->load()))
      chosen = worker.get();
  }
  return *chosen;
}

void Workers::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& worker : workers_) worker->io_.stop();
  // The first thread has started the others' before it ends.
  for (auto& worker : workers_) {
    if (worker->thread_.joinable()) worker->thread_.join();
  }
}

}  // namespace tarnevo::runtime
