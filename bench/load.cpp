/*
 * Finds the value at a nearest rank without sorting the whole list.
 */
#include "load.hpp"

#include <algorithm>
#include <cmath>

namespace tarnevo::bench {

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  // With 20 values, q 0.5 gives index 9; q 0 is raised to rank 1.
  const auto at =
      values.begin() + static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(rank, 1, values.size()) - 1);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

}  // namespace tarnevo::bench
