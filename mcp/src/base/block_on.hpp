#pragma once
// The main thread driving a task of its own to its end.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace tarnevo::runtime {

// Runs `task` on the calling thread until it ends and gives its value; its
// own io_context serves what the task awaits on this thread.
template <class T>
T block_on(asio::awaitable<T> task) {
  asio::io_context here(1);
  std::optional<T> value;
  std::exception_ptr error;
  asio::co_spawn(here, std::move(task), [&](std::exception_ptr e, T v) {
    error = e;
    value.emplace(std::move(v));
  });
  here.run();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

}  // namespace tarnevo::runtime
