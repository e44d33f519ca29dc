// How a benchmark marks a figure that misses its goal: the word MISSED on a line of its own, so a
// reader of `make bench` sees every miss at a glance. Print the figure and its goal first.
#pragma once

#include <cstdio>

namespace bench {

inline bool mark_goal(bool met) {
  if (!met) std::printf("MISSED\n");
  std::fflush(stdout);
  return met;
}

}  // namespace bench
