/*
 * Reports a made-up two-second flight and checks that the printed text, the files on disk and the
 * HTML page agree. Timeline events come from two sources, the list passed in and changes found in
 * the log rows, and must come out merged in time order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"
#include "report/flight_report.h"

namespace {

TEST(FlightReport, TimelineMergesBoardEventsAndFilesAreWritten) {
  TempFolder folder("report");
  sim::Scenario scenario;
  scenario.name = "short";
  scenario.description = "a test";
  std::vector<sim::LogRow> rows(2000);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].t_s = i * 0.001;
    // Row 500 is at 0.5 s, so the bound event found there must land between the passed-in events
    // at 0.2 s and 1.5 s.
    rows[i].rxmode = i >= 500 ? 123 : 0;
  }
  sim::ReportFiles files{folder.file("log.csv"), folder.file("log.png"), folder.file("view.html"), "native"};
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  sim::report_flight(out, scenario, rows, {{0.2, sim::EventKind::main_loop_running}, {1.5, sim::EventKind::armed}}, files);
  // The stream's buffer pointer and size are dependable only after a flush or close, so this comes
  // before they are read; the buffer is then the caller's to free.
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  EXPECT_EQ(printed.rfind("short: a test\n\ntimeline\n"
                          "    0.200 s  start-up checks passed, main loop running\n"
                          "    0.500 s  bound\n"
                          "    1.500 s  armed (throttle stick above centre)\n"
                          "\nsummary\n",
                          0),
            0u)
      << printed;
  EXPECT_NE(printed.find("log   " + files.csv + " (2000 rows)\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("plot  " + files.png + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("view  " + files.html + "\n"), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::exists(files.csv));
  EXPECT_TRUE(std::filesystem::exists(files.png));
  // The page's timeline is the printed one: the log's events and the board's.
  std::ifstream page(files.html);
  std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find(R"({"t":0.5,"kind":"bound","text":"bound"})"), std::string::npos);
  // The j delimiter is needed because the text itself contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  EXPECT_NE(html.find(R"j({"t":1.5,"kind":"armed","text":"armed (throttle stick above centre)"})j"), std::string::npos);
}

}  // namespace
