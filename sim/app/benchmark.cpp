// benchmark: prints what the firmware costs on the chip and what the virtual
// board costs on the host, for the exact image over the benchmark's world
// (benchmark_setup.h):
//   cycles per main-loop pass on the emulated chip, median and worst, phase
//   by phase, and the worst pass without its pacing wait against the period;
//   flash and static RAM of the image, and the stack's high-water mark;
//   simulated seconds per wall-clock second of each engine.
// Each figure is printed beside its target; nothing fails on a slow machine.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "benchmark_setup.h"
#include "tool_options.h"
#include "board/board.h"
#include "engines/emulated/emulated_engine.h"
#include "engines/native/isolated_run.h"
#include "engines/native/native_engine.h"
#include "main_loop_profile.h"
#include "memory_map.h"
#include "world/craft.h"

namespace {

constexpr double kPeriodUs = 1000.0;
constexpr double kWorstPassTargetUs = 600.0;
constexpr uint32_t kFlashBeforeCalibration = 31 * 1024;
constexpr uint32_t kFlashTarget = 12 * 1024;
constexpr uint32_t kStackTargetBytes = 512;
constexpr double kEmulatedSpeedTarget = 5.0;
constexpr double kNativeSpeedTarget = 1000.0;

using WallClock = std::chrono::steady_clock;

double us(uint64_t cycles) { return static_cast<double>(cycles) / static_cast<double>(sim::kCyclesPerMicrosecond); }

struct ImageSize {
  uint32_t flash = 0, data = 0, bss = 0;
};

ImageSize image_size(const sim::EmulatedEngine& engine) {
  auto at = [&](const char* name) {
    auto s = engine.symbol(name);
    if (!s) throw std::runtime_error(engine.image().path() + " has no symbol " + name + ": not linked with the chip's linker script");
    return s->address;
  };
  return ImageSize{at("_image_end") - FLASH_BASE, at("_edata") - at("_sdata"), at("_ebss") - at("_sbss")};
}

struct EmulatedRun {
  std::vector<sim::PassCycles> passes;
  sim::StackUse stack;
  ImageSize size;
  double simulated_per_wall = 0;
};

EmulatedRun run_emulated(const std::string& image, double seconds, const sim::BenchmarkSetup& setup) {
  sim::Board board;
  // cppcheck-suppress unreadVariable ; holds the world that drives the board for the run
  std::shared_ptr<void> world = setup(board);
  sim::EmulatedEngine engine(board, image);
  sim::MainLoopProfile profile(engine, board.clock);
  engine.run_until(sim::seconds(seconds));
  EmulatedRun run;
  run.passes = profile.passes();
  run.stack = engine.stack_use();
  run.size = image_size(engine);
  const sim::EmulationCounters& c = engine.counters();
  run.simulated_per_wall = sim::to_seconds(c.cycles) / c.host_seconds;
  return run;
}

// In a process of its own: the firmware's globals start from power-up.
double native_simulated_per_wall(double seconds, const sim::BenchmarkSetup& setup) {
  std::string bytes = sim::run_isolated([&](sim::ByteWriter& out) {
    sim::Board board;
    std::shared_ptr<void> world = setup(board);
    sim::NativeEngine engine(board);
    auto start = WallClock::now();
    engine.run(sim::seconds(seconds));
    out.put(std::chrono::duration<double>(WallClock::now() - start).count());
  });
  sim::ByteReader in(bytes);
  return seconds / in.get<double>();
}

uint64_t median(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_passes(const std::vector<sim::PassCycles>& passes) {
  if (passes.empty()) {
    std::printf("main loop     no whole pass: the run ended before the loop ran (start-up takes about 2.5 s)\n");
    return;
  }
  std::printf("main loop     %zu passes; cycles at 48 MHz per pass\n", passes.size());
  std::printf("  %-18s %9s %9s %10s\n", "phase", "median", "worst", "worst us");
  for (int p = 0; p < sim::kLoopPhases; ++p) {
    std::vector<uint64_t> v;
    v.reserve(passes.size());
    for (const auto& pass : passes) v.push_back(pass[p]);
    uint64_t worst = *std::max_element(v.begin(), v.end());
    std::printf("  %-18s %9llu %9llu %10.1f\n", sim::loop_phase_name(static_cast<sim::LoopPhase>(p)),
                static_cast<unsigned long long>(median(v)), static_cast<unsigned long long>(worst), us(worst));
  }
  std::vector<uint64_t> busy;
  for (const auto& pass : passes) {
    uint64_t sum = 0;
    for (int p = 0; p < sim::kLoopPhases; ++p)
      if (p != static_cast<int>(sim::LoopPhase::pacing_wait)) sum += pass[p];
    busy.push_back(sum);
  }
  uint64_t worst = *std::max_element(busy.begin(), busy.end());
  std::printf("  %-18s %9llu %9llu %10.1f\n", "pass without pacing", static_cast<unsigned long long>(median(busy)),
              static_cast<unsigned long long>(worst), us(worst));
  std::printf("worst pass    %.1f us without the pacing wait: %.1f %% of the %.0f us period (target at most %.0f us)\n",
              us(worst), 100.0 * us(worst) / kPeriodUs, kPeriodUs, kWorstPassTargetUs);
}

// The world alone: the craft hovering (four motors with their windings,
// the battery, the rigid body) stepped every 0.25 ms and its motion with
// the rotors' vibration sampled at the sensor's 8 kHz.
double world_simulated_per_wall(double seconds) {
  sim::Craft craft;
  sim::RigidBodyState high;
  high.position.z() = 5;
  craft.set_state(high);
  std::array<sim::MotorDrive, sim::Craft::kMotors> drives;
  drives.fill({0.23, sim::MotorDrive::upright});
  double sink = 0;
  const auto start = WallClock::now();
  const auto steps = static_cast<long>(seconds / 0.00025);
  for (long i = 0; i < steps; ++i) {
    craft.step(0.00025, drives);
    for (int k = 0; k < 2; ++k) sink += craft.motion_sample(craft.time_s() - 0.000125 * k).rate_rad_s[0];
  }
  const double wall = std::chrono::duration<double>(WallClock::now() - start).count();
  return sink == sink ? seconds / wall : 0;
}

}  // namespace

// Only a mistake in the option table itself can throw out of main, and that
// should end the program loudly.
// NOLINTNEXTLINE(bugprone-exception-escape): see above
int main(int argc, char** argv) {
  CLI::App app{"Prints the firmware's cycles per main-loop pass, its flash, RAM and stack, and the speed of both engines"};
  double seconds = 10.0;
  std::string image = std::string(CHIP_IMAGE_DIR) + "/firmware.elf";
  app.footer(sim::exit_codes_help("never (the figures are printed beside their targets, not judged)"));
  app.add_option("--seconds", seconds, "board time of each run")->check(CLI::Range(0.001, 3600.0))->capture_default_str();
  app.add_option("--image", image, "the firmware image (.elf) for the emulated chip")->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "benchmark: %s\n", e.what());
    return sim::kExitBadInput;
  }

  try {
    const sim::BenchmarkSetup setup = sim::resting_craft_with_transmitter;
    std::printf("benchmark     %s; %.1f s of board time: resting craft, transmitter bound\n", image.c_str(), seconds);
    EmulatedRun emulated = run_emulated(image, seconds, setup);
    print_passes(emulated.passes);

    const ImageSize& size = emulated.size;
    std::printf("flash         %u of %u bytes before the calibration page: text %u + data %u (target at most %u)\n",
                size.flash, kFlashBeforeCalibration, size.flash - size.data, size.data, kFlashTarget);
    std::printf("static RAM    %u of %u bytes: data %u + bss %u\n", size.data + size.bss, SRAM_SIZE, size.data, size.bss);
    std::printf("stack         high-water mark %u of %u bytes (target at most %u)%s\n", emulated.stack.high_water,
                emulated.stack.size(), kStackTargetBytes, emulated.stack.overflowed ? "; it overflowed" : "");

    std::printf("speed         emulated %.2f simulated s per wall s, cycle model on (target at least %.0f)\n",
                emulated.simulated_per_wall, kEmulatedSpeedTarget);
    double native = native_simulated_per_wall(seconds, setup);
    std::printf("speed         native   %.1f simulated s per wall s (target at least %.0f)\n", native, kNativeSpeedTarget);
    std::printf("speed         world    %.0f simulated s per wall s (craft, motors, battery, 8 kHz sensor sampling)\n",
                world_simulated_per_wall(seconds));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark: %s\n", e.what());
    return sim::kExitInternalError;
  }
  return sim::kExitDone;
}
