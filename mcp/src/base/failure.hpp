#pragma once
// A failure as a value: the outermost text (its context) and the chain of
// causes beneath it, printed by the fatal report with "Caused by:".
#include <string>
#include <vector>

namespace tarnevo {

struct Failure {
  std::vector<std::string> chain;  // chain[0] is the context, then each cause

  explicit Failure(std::string text) { chain.push_back(std::move(text)); }

  // Wraps this failure as the cause of a new outermost context.
  Failure context(std::string text) && {
    chain.insert(chain.begin(), std::move(text));
    return std::move(*this);
  }
};

// The report that the process writes to standard error before exiting with 1.
std::string fatal_report(const Failure& failure);

}  // namespace tarnevo
