/*
 * Checks when the progress line is shown and exactly which bytes it writes, using an in-memory
 * stream and a flag that says whether to treat it as a terminal.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/progress.h"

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
    // Flushing brings text_ and size_ up to date with what has been written.
    std::fflush(file_);
    return std::string(text_, size_);
  }

 private:
  // Declared before file_ so that these initialisers run first and cannot overwrite what
  // open_memstream stores.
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
      // The inner block destroys the line before the text is read and while its stream is still
      // open.
      sim::ProgressLine line("demo", c.total_s, out.file(), c.terminal);
      EXPECT_EQ(line.shown(), c.shown);
      for (double t = 0; t <= c.total_s; t += 0.001) line.update(t);
    }
    EXPECT_EQ(out.text().empty(), !c.shown) << c.terminal << " " << c.total_s;
  }
}

TEST(ProgressLine, RedrawsInPlaceAndWipesItselfAtTheEnd) {
  Captured out;
  sim::ProgressLine line("hover", 20, out.file(), true);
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

}  // namespace
