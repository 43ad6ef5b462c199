// The test binaries' main: every selected case runs in a child process of its
// own, as CTest runs them, so each case starts from the firmware's power-up
// globals also when a binary is run whole. A run that selects a single case
// (CTest's way), lists the cases, or is itself such a child runs in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Glob match of gtest's filter patterns, '*' any run, '?' any one
// character, of the pattern [pattern, end) against the whole of `name`.
bool matches(const char* pattern, const char* end, const char* name) {
  if (pattern == end) return *name == '\0';
  if (*pattern == '*') return matches(pattern + 1, end, name) || (*name != '\0' && matches(pattern, end, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && matches(pattern + 1, end, name + 1);
}

// Whether one of the ':'-separated patterns of [patterns, end) matches `name`.
bool matches_any(const char* patterns, const char* end, const char* name) {
  for (const char* p = patterns;;) {
    const char* colon = p;
    while (colon != end && *colon != ':') ++colon;
    if (matches(p, colon, name)) return true;
    if (colon == end) return false;
    p = colon + 1;
  }
}

// What the filter selects, as gtest reads it: positive patterns, then '-' and negative ones.
bool selected(const std::string& filter, const std::string& name) {
  const char* begin = filter.c_str();
  const char* end = begin + filter.size();
  const char* dash = begin;
  while (dash != end && *dash != '-') ++dash;
  static const char every[] = "*";
  bool positive = dash == begin ? matches_any(every, every + 1, name.c_str()) : matches_any(begin, dash, name.c_str());
  if (!positive) return false;
  if (name.find("DISABLED_") != std::string::npos && !GTEST_FLAG_GET(also_run_disabled_tests)) return false;
  return dash == end || !matches_any(dash + 1, end, name.c_str());
}

std::vector<std::string> selected_cases() {
  std::vector<std::string> names;
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  const std::string filter = GTEST_FLAG_GET(filter);
  for (int s = 0; s < tests.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *tests.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      std::string name(suite.name());
      name.append(1, '.').append(suite.GetTestInfo(t)->name());
      if (selected(filter, name)) names.push_back(name);
    }
  }
  return names;
}

constexpr const char* kChildMarker = "NANOQUAD_TEST_CASE_CHILD";

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests) || getenv(kChildMarker) != nullptr || GTEST_FLAG_GET(repeat) != 1) {
    return RUN_ALL_TESTS();
  }
  const std::vector<std::string> cases = selected_cases();
  if (cases.size() <= 1) return RUN_ALL_TESTS();

  std::vector<std::string> failed;
  for (const std::string& name : cases) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 3;
    }
    if (child == 0) {
      setenv(kChildMarker, "1", 1);
      GTEST_FLAG_SET(filter, name);
      std::_Exit(RUN_ALL_TESTS());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed.push_back(name);
      if (WIFSIGNALED(status)) std::printf("[  FAILED  ] %s ended by signal %d\n", name.c_str(), WTERMSIG(status));
    }
  }
  std::printf("[==========] %zu cases, each in a process of its own: %zu passed, %zu failed\n", cases.size(),
              cases.size() - failed.size(), failed.size());
  for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
  return failed.empty() ? 0 : 1;
}
