// What a flight's log reads of an image: this firmware's variables, zeros
// from an image that is not this firmware, and an error for an image that
// has some of the names and not others (a name misspelt or renamed).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "flight/logged_firmware.h"

namespace {

// Every variable it has holds 4-byte elements of the value 7, three of them.
class FakeFirmware : public sim::FirmwareView {
 public:
  explicit FakeFirmware(std::set<std::string> names) : names_(std::move(names)) {}
  bool read(const char* symbol, size_t offset, void* out, size_t size) override {
    if (!names_.count(symbol) || offset + size > 12) return false;
    uint32_t seven[3] = {7, 7, 7};
    std::memcpy(out, reinterpret_cast<const char*>(seven) + offset, size);
    return true;
  }

 private:
  std::set<std::string> names_;
};

const std::set<std::string> kAll = {"attitude", "gyro",     "pidoutput", "error",    "angleerror",
                                    "rxmode",   "failsafe", "gyrocal",   "accelcal", "writecount",
                                    "liberror", "looptime", "throttlesafe_3d"};

TEST(LoggedFirmware, ThisFirmwareIsReadAForeignImageReadsZerosAndAHalfMatchIsAnError) {
  FakeFirmware ours(kAll);
  sim::LoggedFirmware logged(ours);
  EXPECT_EQ(logged.get<uint32_t>("rxmode"), 7u);
  EXPECT_EQ(logged.get<uint32_t>("gyro", 2), 7u);
  EXPECT_THROW(logged.get<uint32_t>("gyro", 3), std::runtime_error);

  FakeFirmware foreign({"main", "counter"});
  sim::LoggedFirmware zeros(foreign);
  EXPECT_EQ(zeros.get<uint32_t>("rxmode"), 0u);

  std::set<std::string> without_one = kAll;
  without_one.erase("looptime");
  FakeFirmware renamed(without_one);
  try {
    sim::LoggedFirmware half(renamed);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the firmware has no variable looptime");
  }
}

}  // namespace
