// A read kept with its device's promise is given again only while the
// promise holds: no write on the board, no clock event, and the clock before
// the promised cycle.
#include <gtest/gtest.h>

#include "board/bus.h"
#include "board/repeated_reads.h"
#include "board/virtual_clock.h"

namespace {

constexpr uint32_t kBase = 0x40001000u;

// A status register that promises its value until `until`, and counts how
// often the model was asked.
class PromisingDevice : public sim::BusDevice {
 public:
  const char* name() const override { return "promising"; }
  uint32_t read(uint32_t offset, unsigned) override {
    ++reads;
    return value + offset;
  }
  void write(uint32_t, uint32_t v, unsigned) override { value = v; }
  uint64_t repeat_read_until(uint32_t) override { return until; }

  uint32_t value = 7;
  uint64_t until = 1000;
  int reads = 0;
};

struct Fixture {
  sim::VirtualClock clock;
  sim::Bus bus;
  PromisingDevice device;
  sim::RepeatedReads reads{bus, clock};
  Fixture() { bus.map(kBase, 0x100, device); }
};

TEST(RepeatedReads, APromisedReadIsGivenAgainUntilItsCycle) {
  Fixture f;
  EXPECT_EQ(f.reads.read(kBase, 4), 7u);
  EXPECT_EQ(f.reads.read(kBase, 4), 7u);
  EXPECT_EQ(f.device.reads, 1);
  f.clock.advance_to(999);
  f.reads.read(kBase, 4);
  EXPECT_EQ(f.device.reads, 1);
  f.clock.advance_to(1000);  // the promise ran out
  f.reads.read(kBase, 4);
  EXPECT_EQ(f.device.reads, 2);
}

TEST(RepeatedReads, AWriteAnEventOrAnotherSizeAsksTheModelAgain) {
  struct Case {
    const char* what;
    void (*between)(Fixture&);
    unsigned size;         // of the second read
    uint32_t value;        // it gives
    int model_reads;       // in all
  };
  const Case cases[] = {
      {"nothing between", [](Fixture&) {}, 4, 7u, 1},
      {"a write anywhere on the board", [](Fixture& f) { f.bus.write(kBase + 8, 9, 4); }, 4, 9u, 2},
      {"a clock event", [](Fixture& f) {
         f.clock.schedule(5, [] {});
         f.clock.advance_to(6);
       }, 4, 7u, 2},
      {"a halfword read of the word kept", [](Fixture&) {}, 2, 7u, 2},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.reads.read(kBase, 4);
    c.between(f);
    EXPECT_EQ(f.reads.read(kBase, c.size), c.value) << c.what;
    EXPECT_EQ(f.device.reads, c.model_reads) << c.what;
  }
}

TEST(RepeatedReads, NoPromiseOrSwitchedOffReadsTheModelEachTime) {
  Fixture f;
  f.device.until = 0;
  f.reads.read(kBase, 4);
  f.reads.read(kBase, 4);
  EXPECT_EQ(f.device.reads, 2);
  f.device.until = 1000;
  f.reads.set_enabled(false);
  f.reads.read(kBase, 4);
  f.reads.read(kBase, 4);
  EXPECT_EQ(f.device.reads, 4);
}

}  // namespace
