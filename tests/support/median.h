// The median of a bench's figures (the mean of the middle two for an even count), for
// benches that report the middle of several alternating rounds.
#pragma once

#include <algorithm>
#include <vector>

namespace testsupport {

// 0 when there are no figures.
inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace testsupport
