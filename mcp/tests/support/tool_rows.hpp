#pragma once
// The end-to-end table of tool calls: each row calls one tool over the real
// binary against the fake studio and states the exact "args" object (compact,
// keys bytewise) that the studio receives under the tool's name.
#include <span>
#include <string>

namespace tarnevo::test {

struct ToolRow {
  std::string tool;           // the tool name, also the studio's "tool"
  std::string arguments;      // the call's "arguments" as JSON text; empty: no "arguments" key
  std::string expected_args;  // the "args" the studio must receive, compact JSON text
};

// Runs every row through one server process and checks, per row, that the
// studio got exactly one POST with {"args":<expected_args>,"source":…,"tool":<tool>}
// and that the call answered the studio's data as a tool result.
void expect_rows_reach_studio(std::span<const ToolRow> rows);

struct RefusedRow {
  std::string tool;
  std::string arguments;  // JSON text; empty: no "arguments" key
  std::string message;    // the exact -32602 message, prefix included
};

// Runs every row and checks the -32602 error reply and that no request reached the studio.
void expect_rows_refused(std::span<const RefusedRow> rows);

}  // namespace tarnevo::test
