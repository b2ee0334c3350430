#pragma once
// For the fuzz targets: a broken invariant ends the run with its description, which the fuzz script
// reads as a finding.

#include <cstdio>
#include <cstdlib>

namespace testing_support {

inline void require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

} // namespace testing_support
