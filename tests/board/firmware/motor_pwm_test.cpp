/*
 * Checks the motor PWM driver twice over: in the timer registers it writes and in what the
 * H-bridge model then sees at the motors. The four motors have two compare channels each, a
 * forward set used in direction 1 and a reverse set used in direction 0; `compares()` lists them
 * as indices 0 to 3 and 4 to 7. A duty becomes a compare value out of 3072, and reaches a motor
 * only while the matching direction output, PA4 for 1 or PF1 for 0, is high. No test here runs the
 * PWM set-up itself, so each starts from the state `MotorBoard` leaves.
 */
#include <cmath>

#include "gpio.h"
#include "motor_board.h"
#include "rcc.h"
#include "timer.h"

namespace {
class MotorPwm : public MotorBoard {};
}  // namespace

TEST_F(MotorPwm, InitSetsUpPinsAndTimers) {
  struct Pin {
    sim::GpioModel* port;
    int pin;
    unsigned af;
  } pins[] = {{&board.gpioa, 0, 2}, {&board.gpioa, 1, 2}, {&board.gpioa, 2, 2},  {&board.gpioa, 3, 2},
              {&board.gpioa, 8, 2}, {&board.gpioa, 9, 2}, {&board.gpioa, 10, 2}, {&board.gpiob, 1, 1}};
  for (const Pin& p : pins) {
    EXPECT_EQ(p.port->mode(p.pin), sim::PinMode::alternate) << p.port->name() << p.pin;
    EXPECT_EQ(p.port->alternate_function(p.pin), p.af) << p.port->name() << p.pin;
    EXPECT_FALSE(p.port->open_drain(p.pin));
    EXPECT_EQ(p.port->internal_pull(p.pin), sim::Pull::down);
  }
  // Two speed bits per pin, so PA9 sits at bit 18.
  EXPECT_EQ((GPIOA->OSPD >> 18) & 3u, 3u);  // PA9 at 50 MHz
  EXPECT_TRUE(board.rcc.clock_enabled_apb1(RCC_APB1PERIPH_TIMER2 | RCC_APB1PERIPH_TIMER3));
  EXPECT_TRUE(board.rcc.clock_enabled_apb2(RCC_APB2PERIPH_TIMER1));

  for (sim::TimerModel* t : {&board.timer1, &board.timer2, &board.timer3}) {
    EXPECT_TRUE(t->counter_running()) << t->name();
    EXPECT_EQ(t->period(), 3072u);
    EXPECT_EQ(t->prescaler(), 0u);
    EXPECT_EQ(t->counting_mode(), sim::CountingMode::centre);
    EXPECT_TRUE(t->main_output_enabled());
  }
  for (TIMER_TypeDef* t : {TIMER1, TIMER2, TIMER3}) {
    EXPECT_EQ(t->CTLR1 & TIMER_CTLR1_CAM, TIMER_COUNTER_CENTER_ALIGNED2);
    EXPECT_NE(t->CTLR1 & TIMER_CTLR1_ARSE, 0u);
  }
  for (int m = 0; m < 4; ++m) {
    for (Channel c : {forward(m), reverse(m)}) {
      EXPECT_EQ(c.timer->compare_mode(c.channel), sim::TimerModel::kPwm1) << c.timer->name() << c.channel;
      EXPECT_TRUE(c.timer->output_enabled(c.channel));
      // Without preload a new compare value acts at once instead of at the next update event; the
      // tests below read the bridges straight after a write, with no clock advance between.
      EXPECT_FALSE(c.timer->compare_preload(c.channel));
      EXPECT_EQ(c.compare(), 0u);
      EXPECT_EQ(c.timer->output_duty(c.channel), 0.0);
    }
  }
  // Channels no motor uses stay off.
  EXPECT_FALSE(board.timer1.output_enabled(4));
  for (int ch = 1; ch <= 3; ++ch) EXPECT_FALSE(board.timer3.output_enabled(ch));

  // The counters started in the order TIMER3, TIMER1, TIMER2.
  EXPECT_GT(board.timer3.counter(), board.timer1.counter());
  // Holds only while all three are still on their first way up: centre-aligned counters turn back
  // at the period, after which an earlier start no longer means a higher count.
  EXPECT_GT(board.timer1.counter(), board.timer2.counter());

  // Direction and the direction outputs are left as they were.
  EXPECT_EQ(pwmdir, 0);
  EXPECT_FALSE(pf1());
  EXPECT_FALSE(pa4());
  EXPECT_EQ(TIM_OCInitStructure.TIMER_OCMode, 0x0060);
  EXPECT_EQ(TIM_OCInitStructure.TIMER_OutputState, 0x0001);
  EXPECT_EQ(TIM_OCInitStructure.TIMER_Pulse, 0u);
  // `pwmdir` is 0 here, yet no bridge drives: -1 is the model's answer while both direction
  // outputs are low.
  for (int m = 0; m < 4; ++m) EXPECT_EQ(board.h_bridges.drive(m).direction, -1);
}

TEST_F(MotorPwm, DutyIsLimitedAndTruncated) {
  pwm_dir(0);
  // Duty times 3072, limited to 0..3072, fraction dropped: 0.0102 gives 31.33 and so 31, while
  // 1.0022 would give 3078 and is held at 3072. NaN must end as 0, a stopped motor.
  struct Case {
    float pwm;
    uint32_t compare;
  } cases[] = {{1.0022f, 3072}, {-0.5f, 0}, {0.5f, 1536}, {0.0102f, 31}, {1.0f, 3072},
               {2.0f, 3072},    {0.0f, 0},  {0.25f, 768}, {std::nanf(""), 0}};
  for (int m = 0; m < 4; ++m) {
    for (const Case& c : cases) {
      pwm_set(m, c.pwm);
      EXPECT_EQ(reverse(m).compare(), c.compare) << m << " " << c.pwm;
      EXPECT_EQ(forward(m).compare(), 0u);
      EXPECT_DOUBLE_EQ(board.h_bridges.drive(m).signed_fraction(), c.compare / 3072.0);
    }
  }
}

TEST_F(MotorPwm, EachMotorWritesOnlyItsChannelOfTheSetInForce) {
  for (int dir : {1, 0}) {
    pwm_dir(dir);
    for (int m = 0; m < 4; ++m) {
      auto before = compares();
      pwm_set(m, 0.25f);
      auto after = compares();
      // Motor 2 changes index 2 in direction 1 and index 6 in direction 0. Motors set earlier in
      // the pass keep their 768, hence the comparison with `before`.
      const int changed = dir == 1 ? m : 4 + m;
      for (int i = 0; i < 8; ++i) EXPECT_EQ(after[i], i == changed ? 768u : before[i]) << dir << " " << m << " " << i;
      EXPECT_DOUBLE_EQ(board.h_bridges.drive(m).signed_fraction(), dir == 0 ? 0.25 : -0.25);
      EXPECT_EQ(board.h_bridges.drive(m).direction, dir);
    }
  }
}

TEST_F(MotorPwm, ExplicitSetsIgnoreTheDirection) {
  pwm_set_forward(1, 0.5f);
  pwm_set_reverse(3, 0.75f);
  EXPECT_EQ(forward(1).compare(), 1536u);
  EXPECT_EQ(reverse(3).compare(), 2304u);
  EXPECT_EQ(pwmdir, 0);
  // Index 7 is reverse channel 3: 0.75 * 3072 = 2304.
  EXPECT_EQ(compares(), (std::array<uint32_t, 8>{0, 1536, 0, 0, 0, 0, 0, 2304}));
}

TEST_F(MotorPwm, SwitchingADirectionSilencesTheOtherSet) {
  struct Case {
    int dir;
    bool pf1, pa4;
    int cleared_from;  // first index of the set cleared in `compares()`
  } cases[] = {{0, true, false, 0}, {1, false, true, 4}};
  for (const Case& c : cases) {
    // Both sets are refilled for each case, so a cleared channel (0) can be told from one left
    // alone (1536).
    for (int m = 0; m < 4; ++m) {
      pwm_set_forward(m, 0.5f);
      pwm_set_reverse(m, 0.5f);
    }
    pwm_dir(c.dir);
    EXPECT_EQ(pwmdir, c.dir);
    EXPECT_EQ(pf1(), c.pf1);
    EXPECT_EQ(pa4(), c.pa4);
    auto after = compares();
    for (int i = 0; i < 8; ++i) {
      const bool cleared = i >= c.cleared_from && i < c.cleared_from + 4;
      EXPECT_EQ(after[i], cleared ? 0u : 1536u) << c.dir << " " << i;
    }
  }
}

TEST_F(MotorPwm, BothOffKeepsWritingThePreviousDirectionsSet) {
  for (int dir : {0, 1}) {
    pwm_dir(dir);
    for (int m = 0; m < 4; ++m) pwm_set(m, 0.7f);
    pwm_dir(2);
    // The direction is remembered although both outputs went low, and it alone decides which set
    // the next `pwm_set` writes.
    EXPECT_EQ(pwmdir, dir);
    EXPECT_EQ(compares(), (std::array<uint32_t, 8>{}));
    EXPECT_FALSE(pf1());
    EXPECT_FALSE(pa4());
    pwm_set(2, 0.5f);
    EXPECT_EQ((dir == 1 ? forward(2) : reverse(2)).compare(), 1536u);
    // The bridges see the duty but drive nothing while both direction outputs are low.
    EXPECT_DOUBLE_EQ(dir == 1 ? board.h_bridges.forward_duty(2) : board.h_bridges.reverse_duty(2), 0.5);
    EXPECT_EQ(board.h_bridges.drive(2).direction, -1);
    EXPECT_EQ(board.h_bridges.drive(2).signed_fraction(), 0.0);
    // Leaves no duty behind and waits longer than the sequencer's 100 ms dead time before the next
    // pass raises the other direction output.
    pwm_set(2, 0);
    board.clock.advance(sim::milliseconds(150));
  }
}

TEST_F(MotorPwm, UnknownDirectionsAndMotorsChangeNothing) {
  pwm_dir(0);
  for (int m = 0; m < 4; ++m) pwm_set(m, 0.3f);
  const auto before = compares();
  // 2 is left out because it is a valid request, both outputs off.
  for (int dir : {3, -1, 255}) {
    pwm_dir(dir);
    EXPECT_EQ(pwmdir, 0);
    EXPECT_TRUE(pf1());
    EXPECT_FALSE(pa4());
    EXPECT_EQ(compares(), before);
  }
  for (uint8_t motor : {4, 200, 255}) {
    pwm_set(motor, 0.5f);
    pwm_set_forward(motor, 0.5f);
    EXPECT_EQ(compares(), before);
    // only the stored pulse changed
    EXPECT_EQ(TIM_OCInitStructure.TIMER_Pulse, 1536u);
  }
}
