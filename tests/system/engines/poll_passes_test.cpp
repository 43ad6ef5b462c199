// Skipped poll passes: two recorded passes of a poll loop tell how many
// later passes take the same path, and what they leave behind. A loop that
// polls a status register which never changes and counts the polls in RAM
// against a budget is run pass by pass on the stepper after the prediction:
// every predicted pass stays in the loop and ends where the prediction
// says, and the loop runs out of its budget soon after.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "engines/emulated/poll_passes.h"
#include "engines/emulated/thumb_stepper.h"

namespace {

constexpr uint32_t kCodeBase = 0x08000000u, kRamBase = 0x20000000u, kStatus = 0x40005414u;

// RAM, and a status register that reads 0; each access told to the pass being recorded.
class LoopMemory : public sim::ThumbMemory {
 public:
  bool load(uint32_t address, unsigned size, uint32_t& value) override {
    value = 0;
    bool bus = address == kStatus;
    if (!bus) {
      if (address < kRamBase || address + size > kRamBase + ram.size()) return false;
      std::memcpy(&value, ram.data() + (address - kRamBase), size);
    }
    if (pass != nullptr) pass->access(address, size, value, bus, false);
    return true;
  }
  bool store(uint32_t address, uint32_t value, unsigned size) override {
    if (address < kRamBase || address + size > kRamBase + ram.size()) return false;
    std::memcpy(ram.data() + (address - kRamBase), &value, size);
    if (pass != nullptr) pass->access(address, size, value, false, true);
    return true;
  }
  uint32_t word() const {
    uint32_t v;
    std::memcpy(&v, ram.data(), 4);
    return v;
  }
  std::vector<uint8_t> ram = std::vector<uint8_t>(64);
  sim::PollPass* pass = nullptr;
};

// A poll loop of two blocks: the status test, then the count against the budget in r7.
class PollLoop {
 public:
  explicit PollLoop(const std::vector<uint16_t>& counting) {
    const std::vector<uint16_t> test = {0x6830, 0x2801, 0xD01C};  // ldr r0, [r6]; cmp r0, #1; beq out
    test_ = block(test, kCodeBase);
    counting_ = block(counting, kCodeBase + 6);
  }

  // One pass from the loop's start; false when the loop was left.
  bool pass(sim::ThumbState& s, LoopMemory& memory, sim::PollPass* record) {
    memory.pass = record;
    uint32_t next = 0;
    EXPECT_TRUE(test_->run(s, memory, next, record));
    if (record != nullptr) record->block_ran(3);
    if (next != kCodeBase + 6) return false;
    EXPECT_TRUE(counting_->run(s, memory, next, record));
    if (record != nullptr) record->block_ran(5);
    return next == kCodeBase;
  }

 private:
  static std::optional<sim::ThumbBlock> block(const std::vector<uint16_t>& code, uint32_t at) {
    std::vector<uint8_t> bytes(code.size() * 2);
    std::memcpy(bytes.data(), code.data(), bytes.size());
    return sim::ThumbBlock::decode(bytes.data(), at, bytes.size());
  }
  std::optional<sim::ThumbBlock> test_, counting_;
};

// ldr r3, [r5]; adds r3, #1; cmp r3, r7; str r3, [r5]; bls loop
const std::vector<uint16_t> kCountInRam = {0x682B, 0x3301, 0x42BB, 0x602B, 0xD9F7};

}  // namespace

TEST(PollPasses, TheFirstPassNearAWrapIsFoundForEachStep) {
  struct Case {
    uint32_t u, step;
    uint64_t first;
  } cases[] = {
      {0xFFFFFFF0u, 1, 14},            // reaches 0xFFFFFFFE
      {0, 1, 1},                       // at a wrap: the very next pass is near it
      {10, 0xFFFFFFFFu, 9},            // counting down to 1
      {0x7FFFFFF0u, 2, 7},             // to 0x7FFFFFFE
      {0x7FFFFFF1u, 2, 7},             // to 0x7FFFFFFF
      {0x80000000u, 0xFFFFFFFFu, 1},   // the sign change one pass down
      {100, 0xFFFFFFFEu, 50},          // down by two to 0
      {3, 0, UINT64_MAX},              // never moves
      {5, 3, 1},                       // a step the skip does not take: at once
  };
  for (const Case& c : cases) EXPECT_EQ(sim::first_pass_near_a_wrap(c.u, c.step), c.first) << c.u << " step " << c.step;
}

TEST(PollPasses, PredictedPassesStayInTheLoopAndEndAsPredicted) {
  struct Case {
    uint32_t count, budget;
    std::optional<uint64_t> exits_within;  // passes the loop still makes after the predicted ones; nullopt: it goes on
  } cases[] = {
      {5, 100, 3},
      {90, 100, 3},
      {10, 14, 1},
      {0xFFFFFFF0u, 0xFFFFFFFFu, std::nullopt},  // the count wraps and goes on: the skip stops short of the wrap
      {0x7FFFFFF0u, 0x80000010u, 19},            // the count crosses the sign change: the skip stops short of it
  };
  for (const Case& c : cases) {
    PollLoop loop(kCountInRam);
    LoopMemory memory;
    std::memcpy(memory.ram.data(), &c.count, 4);
    sim::ThumbState s;
    s.r[5] = kRamBase;
    s.r[6] = kStatus;
    s.r[7] = c.budget;
    ASSERT_TRUE(loop.pass(s, memory, nullptr));  // the flags at the loop's start as the loop leaves them
    sim::PollPass first, second;
    first.begin(s, 0);
    ASSERT_TRUE(loop.pass(s, memory, &first));
    first.end(s, 10);
    second.begin(s, 10);
    ASSERT_TRUE(loop.pass(s, memory, &second));
    second.end(s, 20);
    std::optional<sim::RepeatingPass> repeating = sim::repeating_pass(first, second);
    ASSERT_TRUE(repeating.has_value()) << c.count;
    ASSERT_LT(repeating->same_passes, 1000u) << c.count;
    ASSERT_EQ(repeating->words.size(), 1u);
    EXPECT_EQ(repeating->words[0].step, 1u);
    EXPECT_EQ(repeating->cycles, 10u);
    ASSERT_EQ(repeating->bus_reads.size(), 1u);
    EXPECT_EQ(repeating->bus_reads[0].address, kStatus);

    const auto n = static_cast<uint32_t>(repeating->same_passes);
    sim::ThumbState predicted = s;
    for (int r = 0; r < 15; ++r) predicted.r[r] += n * repeating->register_step[r];
    const uint32_t predicted_word = memory.word() + n * repeating->words[0].step;
    for (uint32_t p = 0; p < n; ++p) ASSERT_TRUE(loop.pass(s, memory, nullptr)) << c.count << ": left at predicted pass " << p;
    for (int r = 0; r < 15; ++r) EXPECT_EQ(s.r[r], predicted.r[r]) << c.count << ": r" << r;
    EXPECT_EQ(s.n, predicted.n);
    EXPECT_EQ(s.z, predicted.z);
    EXPECT_EQ(s.c, predicted.c);
    EXPECT_EQ(s.v, predicted.v);
    EXPECT_EQ(memory.word(), predicted_word) << c.count;
    if (!c.exits_within) continue;
    uint64_t after = 0;
    while (after <= *c.exits_within && loop.pass(s, memory, nullptr)) ++after;
    EXPECT_EQ(after, *c.exits_within) << c.count << ": the loop left after a different number of passes";
  }
}

TEST(PollPasses, LoopsThatDoMoreThanCountAreNotSkipped) {
  struct Case {
    const char* what;
    std::vector<uint16_t> counting;
    std::function<void(LoopMemory&)> between_the_passes = nullptr;
    std::optional<uint32_t> r3_at_the_first_pass = std::nullopt;
  } cases[] = {
      // ldr r3, [r5]; adds r3, #1; str r3, [r5]; lsrs r2, r3, #4; cmp r2, r7; bls loop
      {"a count tested through a shift", {0x682B, 0x3301, 0x602B, 0x091A, 0x42BA, 0xD9F6}},
      // ldr r3, [r5]; adds r3, #1; strb r3, [r5]; cmp r3, r7; bls loop
      {"a count stored as a byte", {0x682B, 0x3301, 0x702B, 0x42BB, 0xD9F7}},
      // ldr r3, [r5]; ldr r2, [r5, #4]; movs r2, #0; adds r3, #1; cmp r3, r7; str r3, [r5]; bls loop
      {"RAM the loop reads changed between the passes (as the DMA writes it)",
       {0x682B, 0x686A, 0x2200, 0x3301, 0x42BB, 0x602B, 0xD9F5},
       [](LoopMemory& m) { m.ram[4] ^= 1; }},
      // The count in RAM moved on from outside between the passes; r3 starts
      // where the registers alone look as if the count went up by two a pass.
      {"a count written from outside between the passes", kCountInRam, [](LoopMemory& m) { m.ram[0] += 1; }, 0u},
  };
  for (const Case& c : cases) {
    PollLoop loop(c.counting);
    LoopMemory memory;
    sim::ThumbState s;
    s.r[5] = kRamBase;
    s.r[6] = kStatus;
    s.r[7] = 1000;
    ASSERT_TRUE(loop.pass(s, memory, nullptr)) << c.what;  // the flags at the loop's start as the loop leaves them
    if (c.r3_at_the_first_pass) s.r[3] = *c.r3_at_the_first_pass;
    sim::PollPass first, second;
    first.begin(s, 0);
    ASSERT_TRUE(loop.pass(s, memory, &first)) << c.what;
    first.end(s, 10);
    if (c.between_the_passes) c.between_the_passes(memory);
    second.begin(s, 10);
    ASSERT_TRUE(loop.pass(s, memory, &second)) << c.what;
    second.end(s, 20);
    EXPECT_FALSE(sim::repeating_pass(first, second).has_value()) << c.what;
  }
}
