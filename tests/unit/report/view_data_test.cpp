#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "report/live_view_messages.h"
#include "report/replay_page.h"
#include "report/view_data.h"

namespace {

using Json = nlohmann::json;

// A row whose every field the page reads holds a value of its own, so that
// a field read from the wrong member shows.
sim::LogRow distinct_row() {
  sim::LogRow r;
  r.t_s = 7.123;
  r.position_m = {0.12344, -0.56786};
  r.altitude_m = 1.00006;
  r.attitude_deg = {12.3456, -7.8904, 170.25};
  r.motor_duty = {0.111, 0.222, 0.333, 0.444};
  r.motor_direction = {1, -1, 0, 1};
  r.led1 = 1;
  r.led2 = 0;
  r.sticks = {-0.25, 0.5, 0.75, 0.625};
  r.switches = {1, 0, 1, 0};
  r.battery_v = 3.8765;
  r.rxmode = 123;
  r.failsafe = 1;
  return r;
}

TEST(ViewData, EachFrameFieldIsItsRowsValueRoundedToItsPlaces) {
  Json frame = Json::parse(sim::view_frame_json(distinct_row()));
  const struct {
    const char* field;
    double value;
  } expected[] = {
      {"t", 7.123},         {"x", 0.1234},       {"y", -0.5679},     {"alt", 1.0001},       {"roll", 12.346},
      {"pitch", -7.89},     {"yaw", 170.25},     {"duty0", 0.111},   {"duty1", 0.222},      {"duty2", 0.333},
      {"duty3", 0.444},     {"dir0", 1},         {"dir1", -1},       {"dir2", 0},           {"dir3", 1},
      {"led1", 1},          {"led2", 0},         {"stick_roll", -0.25}, {"stick_pitch", 0.5}, {"stick_yaw", 0.75},
      {"stick_throttle", 0.625}, {"level", 1},   {"high_rate", 0},   {"headless", 1},       {"return_home", 0},
      {"battery_v", 3.877}, {"rxmode", 123},     {"failsafe", 1},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.field);
    ASSERT_TRUE(frame.contains(e.field));
    EXPECT_DOUBLE_EQ(frame[e.field].get<double>(), e.value);
  }
  EXPECT_EQ(frame.size(), std::size(expected));
  // Integers stay integers; no "-0" for a value that rounds to zero.
  EXPECT_TRUE(frame["dir1"].is_number_integer());
  sim::LogRow tiny;
  tiny.attitude_deg[0] = -0.0001;
  EXPECT_NE(sim::view_frame_json(tiny).find(R"("roll":0.0,)"), std::string::npos) << sim::view_frame_json(tiny);
}

// A live frame and an embedded one are the same fields: what a server sends
// is what the page reads from its own data.
TEST(ViewData, LiveMessagesAndTheRecordingUseTheFramesFields) {
  const sim::LogRow row = distinct_row();
  const sim::TimelineEvent event{2.5, sim::EventKind::link_lost};
  const sim::ViewFlight flight{"hover", "a hover", "emulated"};
  Json frame = Json::parse(sim::view_frame_json(row));
  const nlohmann::ordered_json written = nlohmann::ordered_json::parse(sim::view_frame_json(row));
  std::vector<std::string> keys;  // in the order written
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, sim::view_frame_fields());

  EXPECT_EQ(Json::parse(sim::live_frame_message(row)), Json({{"frame", frame}}));
  EXPECT_EQ(Json::parse(sim::live_event_message(event)),
            Json({{"event", {{"t", 2.5}, {"kind", "link_lost"}, {"text", "failsafe: link lost, motors off"}}}}));
  EXPECT_EQ(Json::parse(sim::live_flight_message(flight)),
            Json({{"flight", {{"name", "hover"}, {"description", "a hover"}, {"engine", "emulated"}}}}));

  Json recording = Json::parse(sim::view_recording_json(flight, {row, row}, {event}));
  for (const std::string& field : sim::view_frame_fields()) {
    SCOPED_TRACE(field);
    ASSERT_TRUE(recording["frames"].contains(field));
    EXPECT_EQ(recording["frames"][field][0], frame[field]);
  }
  EXPECT_EQ(recording["frames"].size(), sim::view_frame_fields().size());
}

// Rows a millisecond apart (the board's times a little off the exact
// millisecond) are kept every 10 ms, with the first and the last.
TEST(ViewData, RowsAreKeptEachStepWithTheFirstAndTheLast) {
  std::vector<sim::LogRow> rows(1046);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].t_s = 0.2 + i * 0.001 + (i % 3 ? 1e-9 : -1e-9);
  std::vector<sim::LogRow> kept = sim::view_rows(rows, 0.01);
  ASSERT_EQ(kept.size(), 106u);
  for (size_t k = 0; k + 1 < kept.size(); ++k) EXPECT_NEAR(kept[k].t_s, 0.2 + k * 0.01, 1e-6) << k;
  EXPECT_EQ(kept.back().t_s, rows.back().t_s);
  EXPECT_TRUE(sim::view_rows({}, 0.01).empty());
  EXPECT_EQ(sim::view_rows({rows[0]}, 0.01).size(), 1u);
}

TEST(ViewData, TheRecordingsEventsAreInTimeOrder) {
  Json recording = Json::parse(sim::view_recording_json(
      {}, {}, {{3.0, sim::EventKind::airborne}, {1.0, sim::EventKind::bound}, {2.0, sim::EventKind::direction_change, -1}}));
  ASSERT_EQ(recording["events"].size(), 3u);
  EXPECT_EQ(recording["events"][0]["kind"], "bound");
  EXPECT_EQ(recording["events"][1]["text"], "motor direction: reversed for inverted flight");
  EXPECT_EQ(recording["events"][2]["t"], 3.0);
  EXPECT_TRUE(recording["frames"]["t"].empty());
}

// The text of the page's data element, from its opening tag to its end.
std::string data_element_text(const std::string& html) {
  const std::string open = R"(<script type="application/json" id="flight-data">)";
  size_t from = html.find(open);
  if (from == std::string::npos) return "<no data element>";
  from += open.size();
  return html.substr(from, html.find("</script>", from) - from);
}

// A name that would end the data element, were it written as it is, stays
// inside it; the page reads back the recording it was given. The live page
// is the same page with no data.
TEST(ReplayPage, TheFlightsDataStaysInsideItsElement) {
  const sim::ViewFlight flight{"</script><script>alert(1)</script><!--", "\xff not UTF-8", "native"};
  const std::string recording = sim::view_recording_json(flight, {distinct_row()}, {{1.0, sim::EventKind::bound}});
  const std::string html = sim::replay_page_html(recording);
  const std::string data = data_element_text(html);
  EXPECT_EQ(data.find('<'), std::string::npos);
  Json read = Json::parse(data);
  EXPECT_EQ(read, Json::parse(recording));
  EXPECT_EQ(read["flight"]["name"], flight.name);
  EXPECT_EQ(read["flight"]["description"], "\xef\xbf\xbd not UTF-8");

  const std::string live = sim::live_replay_page_html();
  EXPECT_EQ(data_element_text(live), "");
  EXPECT_EQ(live.size() + recording.size() + 5 * 4, html.size());  // each '<' of the name written as \u003c
  // The page carries its script inline, Three.js bundled in.
  EXPECT_GT(sim::replay_page_template().size(), 200000u);
  EXPECT_EQ(html.find("<script src"), std::string::npos);
}

TEST(ReplayPage, AnUnwritablePathIsOneLineAndLeavesNoFile) {
  TempFolder folder("replay-page");
  try {
    sim::write_replay_page(folder.file("no/such/page.html"), {}, {}, {});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + folder.file("no/such/page.html") + ": No such file or directory");
  }
  sim::write_replay_page(folder.file("page.html"), {"n", "d", "native"}, {distinct_row()}, {});
  std::ifstream in(folder.file("page.html"));
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(html, sim::replay_page_html(sim::view_recording_json({"n", "d", "native"}, {distinct_row()}, {})));
}

}  // namespace
