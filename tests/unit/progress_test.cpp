#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "world/progress.h"

namespace {

// What a progress line wrote, captured in memory.
class Captured {
 public:
  Captured() : file_(open_memstream(&text_, &size_)) {}
  ~Captured() {
    if (file_) std::fclose(file_);
    std::free(text_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(ProgressLine, ShownOnlyOnATerminalForLongFlights) {
  struct Case {
    bool terminal;
    double total_s;
    bool shown;
  } cases[] = {{true, 40, true}, {false, 40, false}, {true, 3.0, false}, {true, 3.5, true}};
  for (const Case& c : cases) {
    Captured out;
    {
      sim::ProgressLine line("demo", c.total_s, out.file(), c.terminal);
      EXPECT_EQ(line.shown(), c.shown);
      for (double t = 0; t <= c.total_s; t += 0.001) line.update(t);
    }
    EXPECT_EQ(out.text().empty(), !c.shown) << c.terminal << " " << c.total_s;
  }
}

TEST(ProgressLine, RedrawsInPlaceAndWipesItselfAtTheEnd) {
  Captured out;
  sim::ProgressLine line("hover", 20, out.file(), true, [] { return 0.0; });
  line.update(0.0);
  line.update(0.05);  // the same tenth: not redrawn
  line.update(5.0);
  line.finish();
  line.update(6.0);  // after the end: nothing
  EXPECT_EQ(out.text(),
            "\r\033[Kflying hover: 0.0 of 20.0 s (0 %)"
            "\r\033[Kflying hover: 5.0 of 20.0 s (25 %)"
            "\r\033[K");
}

// The time left follows from the wall-clock time taken so far, shown once a
// second has passed; the clock here is the test's own.
TEST(ProgressLine, EstimatesTheTimeLeftFromTheTimeTaken) {
  struct Case {
    double wall_s, flown_s;
    const char* tail;
  } cases[] = {
      {0.5, 1.0, "(5 %)"},                           // too early to tell
      {1.0, 1.0, "(5 %), about 19 s left"},          // 1 s of wall time per flown second
      {10.0, 5.0, "(25 %), about 30 s left"},        // twice slower than real time
      {100.0, 10.0, "(50 %), about 1 min 40 s left"},
  };
  for (const Case& c : cases) {
    Captured out;
    double wall = 0;
    sim::ProgressLine line("hover", 20, out.file(), true, [&wall] { return wall; });
    wall = c.wall_s;
    line.update(c.flown_s);
    std::string text = out.text();
    EXPECT_EQ(text.rfind("flying "), 4u) << text;  // "flying" once, after the redraw codes
    EXPECT_EQ(text.substr(text.size() - std::string(c.tail).size()), c.tail) << text;
  }
}

}  // namespace
