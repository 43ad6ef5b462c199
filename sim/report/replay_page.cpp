#include "report/replay_page.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "report/output_file.h"

// The built page's bytes and their count, from replay_page_template.S.
extern "C" const char nanoquad_replay_page[];
extern "C" const std::uint64_t nanoquad_replay_page_size;

namespace sim {

namespace {

// Where the template takes a flight's data: the text of the page's
// <script type="application/json" id="flight-data"> element.
constexpr std::string_view kDataPlace = "/*FLIGHT_DATA*/";

// JSON that cannot end or alter the <script> element it sits in: '<'
// appears in JSON only inside strings, where \u003c stands for it.
std::string script_safe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

std::string page_with(const std::string& data) {
  std::string_view page = replay_page_template();
  size_t at = page.find(kDataPlace);
  if (at == std::string_view::npos) throw std::logic_error("the replay page's template has no place for a flight's data");
  std::string html;
  html.reserve(page.size() + data.size());
  html.append(page.substr(0, at));
  html.append(data);
  html.append(page.substr(at + kDataPlace.size()));
  return html;
}

}  // namespace

std::string_view replay_page_template() {
  return {nanoquad_replay_page, static_cast<size_t>(nanoquad_replay_page_size)};
}

std::string replay_page_html(const std::string& recording_json) { return page_with(script_safe(recording_json)); }

std::string live_replay_page_html() { return page_with(""); }

void write_replay_page(const std::string& path, const ViewFlight& flight, const std::vector<LogRow>& rows,
                       const std::vector<TimelineEvent>& events) {
  write_output_file(path, replay_page_html(view_recording_json(flight, rows, events)));
}

}  // namespace sim
