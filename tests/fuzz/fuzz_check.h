// What every fuzz target does when an input breaks a rule: say which rule,
// then stop the process so that libFuzzer records the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_violation(const char* file, int line, const char* rule) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, rule);
  std::abort();
}

#define FUZZ_REQUIRE(condition) \
  do {                          \
    if (!(condition)) fuzz_violation(__FILE__, __LINE__, #condition); \
  } while (0)
