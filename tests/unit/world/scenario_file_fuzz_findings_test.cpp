// Scenario files that broke the parser's promises (found through
// tests/fuzz/scenario_file_fuzz; the inputs are also in its corpus).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/scenario.h"

namespace {

struct BadFile {
  const char* name;
  std::string text;
};

// The one-line message the parser rejects `text` with, or "(no error)".
std::string rejection_of(const std::string& text) {
  try {
    sim::parse_scenario(text, "bad.toml");
  } catch (const sim::ScenarioError& e) {
    return e.what();
  }
  return "(no error)";
}

// Text from the file that an error message quotes (a key, a string value)
// may hold a newline written as an escape; the message stays one line.
TEST(ScenarioFileFindings, MessagesQuotingTheFileStayOnOneLine) {
  const std::vector<BadFile> files = {
      {"unknown quoted key", "duration = 5\n\"a\\nb\" = 1\n"},
      {"transmitter power", "duration = 5\n[transmitter]\nevents = [{ at = 1, power = \"o\\nn\" }]\n"},
      {"gesture name", "duration = 50\n[[gestures]]\nat = 1\ngesture = \"x\\r\\ny\"\n"},
  };
  for (const BadFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::string message = rejection_of(f.text);
    EXPECT_EQ(message.rfind("bad.toml:", 0), 0u) << message;
    EXPECT_EQ(message.find_first_of("\n\r"), std::string::npos) << message;
  }
}

// TOML allows characters beyond ASCII only in strings and comments. Found
// elsewhere, the TOML library's whitespace test reaches code it marks as
// unreachable for many of them (undefined behaviour, which the sanitize
// build reports); they must be rejected as a plain syntax error.
TEST(ScenarioFileFindings, CharactersBeyondAsciiOutsideStringsAreASyntaxError) {
  const std::vector<BadFile> files = {
      {"bare e acute", "\xC3\xA9"},
      {"after a value", "duration = 5 \xC3\xA9\n"},
      {"in a key", "\xCF\xA1 = 1\n"},
      {"CJK radical", "duration = 5\n\xE2\xBA\x80\n"},
      {"degree sign after a number", "duration = 5\nroll = 1 \xC2\xB0\n"},
  };
  for (const BadFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::string message = rejection_of(f.text);
    EXPECT_NE(message.find(": syntax: "), std::string::npos) << message;
  }
}

}  // namespace
