#pragma once
// What one exchange with the studio gives, and the bounds on what a reply
// may hold.
#include <cstddef>
#include <string>
#include <utility>

#include "base/reply_budget.hpp"
#include "base/text_chunks.hpp"

namespace tarnevo::host {

// The largest response body that is read: a longer one, or one announced as
// longer, ends the transfer as a body that cannot be read.
inline constexpr std::size_t kMaxResponseBody = std::size_t{64} << 20;

// What the replies of all calls at once may hold: their bodies as they arrive
// and are read, and the result texts made of them until standard output has
// taken them. A call past it waits, its transfer paused, until bytes are freed.
inline constexpr std::size_t kReplyBudget = std::size_t{512} << 20;
// A body's bytes count this many times over while it arrives and is read:
// room for the result text it becomes, which for small objects, pretty-printed
// and escaped as a string, is about three times the body. Once read, the reply
// counts as its text.
inline constexpr std::size_t kHeldPerBodyByte = 3;
static_assert(kHeldPerBodyByte * kMaxResponseBody <= kReplyBudget, "the largest reply fits the budget alone");

struct HttpResponse {
  HttpResponse() = default;
  HttpResponse(TextChunks body_text, std::string failure_text, bool started,
               ReplyBudget::Claim body_claim = {})
      : body(std::move(body_text)),
        failure(std::move(failure_text)),
        response_started(started),
        claim(std::move(body_claim)) {}

  // Filled when the exchange completed: the whole body, whatever the status,
  // in pieces, so that it grows without being copied.
  TextChunks body;
  // Empty on success; otherwise the client's description of the failure,
  // e.g. "error sending request for url (http://127.0.0.1:9/)".
  std::string failure;
  // True when the failure happened after the response had begun to arrive
  // (the body could not be read), false when sending failed.
  bool response_started = false;
  // The body's share of the reply budget, handed on with it.
  ReplyBudget::Claim claim;
};

}  // namespace tarnevo::host
