#pragma once

#include <algorithm>
#include <functional>
#include <vector>

namespace sondex::client::util {

/// `providers` sorted by ascending `getOrder()`; equal values keep the order they came in.
template <class P>
std::vector<std::reference_wrapper<P>> sortedByOrder(
    std::vector<std::reference_wrapper<P>> providers) {
  std::stable_sort(providers.begin(), providers.end(),
                   [](const P& a, const P& b) { return a.getOrder() < b.getOrder(); });
  return providers;
}

}  // namespace sondex::client::util
