// The numeric helpers, both PIDs and the motor shaping compute exactly the
// bits of their formulas taken left to right, as written; the cases are drawn
// from the ranges the firmware meets in flight, and each check shows that they
// give away the regroupings named beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "angle_pid.h"
#include "control.h"
#include "filter.h"
#include "float_forms.h"
#include "imu.h"
#include "main.h"
#include "pid.h"
#include "sixaxis.h"
#include "util.h"

// The written-out forms of the filter coefficient call this same function, so a difference in bits
// can come only from how the exponent was rounded, not from another exponential.
extern "C" float expf(float);

namespace {

// The firmware's own expf, never a compiler built-in.
float (*volatile firmware_exp)(float) = &::expf;

// One filter step: the value held so far, the new sample, and the weight kept on the old value.
struct Filtering {
  float out, in, coeff;
};

// Both in the same unit, seconds or microseconds, since only their ratio matters.
struct Period {
  float sample, constant;
};

struct Mapping {
  float x, in_min, in_max, out_min, out_max;
};


}  // namespace

TEST(LeftToRight, LowPassStep) {
  CaseMaker make(11);
  std::vector<Filtering> cases;
  for (int i = 0; i < 400; ++i) {
    // The battery and throttle filters, the estimator's fusion, the calibrations.
    const float coeffs[] = {0.9968f, 0.9995001f, 0.998002f, 0.92f, 0.85f, make.uniform(0.5f, 0.9999f)};
    // Takes the six coefficients in turn; the sixth is drawn afresh each time.
    cases.push_back({make.uniform(-3000, 3000), make.uniform(-3000, 3000), coeffs[i % 6]});
  }
  // The four forms are equal in exact arithmetic: out 10, in 20 and coeff 0.9 give 11 in each.
  // They part only in the last bits, which is why the check needs many cases and compares bits
  // rather than values within a tolerance.
  expect_left_to_right<Filtering>(
      cases,
      [](const Filtering& c) {
        // lpf writes its result through the pointer, so it works on a copy and leaves the case as
        // it was for the other forms.
        float out = c.out;
        lpf(&out, c.in, c.coeff);
        return out;
      },
      {"out * coeff + (1 - coeff) * in", [](const Filtering& c) { return c.out * c.coeff + (1 - c.coeff) * c.in; }},
      {{"out + (1 - coeff) * (in - out)", [](const Filtering& c) { return c.out + (1 - c.coeff) * (c.in - c.out); }},
       {"in + coeff * (out - in)", [](const Filtering& c) { return c.in + c.coeff * (c.out - c.in); }},
       {"(out - in) * coeff + in", [](const Filtering& c) { return (c.out - c.in) * c.coeff + c.in; }}});
}

TEST(LeftToRight, LowPassCoefficientFromPeriodAndTimeConstant) {
  CaseMaker make(12);
  std::vector<Period> cases;
  for (int i = 0; i < 300; ++i) {
    // Around 0.001 / 2 the coefficient is e^-0.0005 = 0.9995001, one of those used in the low-pass
    // test; 1000 us of 500000 give e^-0.002 = 0.998002, another.
    cases.push_back({make.uniform(0.0009f, 0.0011f), 2.0f});                               // estimator, seconds
    cases.push_back({static_cast<float>(make.integer(990, 1100)), 500000.0f});             // gyro calibration, us
    cases.push_back({make.uniform(1e-6f, 0.02f), make.uniform(0.1f, 5.0f)});               // anywhere in between
  }
  // e^(-period / time) rounds like the written form on nearly every period
  // the firmware meets; these, found by trying every whole microsecond of the
  // estimator's 1..20000 and of the calibration's iterations, tell them apart.
  for (int us : {7086, 7393, 12726, 13523, 14459}) cases.push_back({static_cast<float>(us) * 1e-6f, 2.0f});
  for (int us : {761, 1400, 1933, 2035, 2146}) cases.push_back({static_cast<float>(us), 500000.0f});
  // The written form rounds the reciprocal, the product and the second reciprocal, where period /
  // time rounds once. The errors mostly vanish in the exponential, so few periods show the
  // difference.
  expect_left_to_right<Period>(
      cases, [](const Period& c) { return lpfcalc(c.sample, c.constant); },
      {"e^(-1 / ((1 / period) * time))",
       [](const Period& c) { return firmware_exp(-1.0f / ((1.0f / c.sample) * c.constant)); }},
      {{"e^(-period / time)", [](const Period& c) { return firmware_exp(-c.sample / c.constant); }},
       {"e^(-1 / (time / period))", [](const Period& c) { return firmware_exp(-1.0f / (c.constant / c.sample)); }},
       {"e^(-(1 / time) * period)",
        [](const Period& c) { return firmware_exp(-(1.0f / c.constant) * c.sample); }}});
}

TEST(LeftToRight, RangeMapMultipliesBeforeItDivides) {
  CaseMaker make(13);
  std::vector<Mapping> cases;
  for (int i = 0; i < 300; ++i) {
    // For a reading of 2888 the product 161 * 0.45 is taken first and then divided by 323, which
    // gives 3.9943 V once 3.77 is added.
    cases.push_back({static_cast<float>(make.integer(2300, 3300)), 2727, 3050, 3.77f, 4.22f});  // battery
    cases.push_back({make.uniform(0, 1), 0, 1, -1, 1});                                        // throttle
    // Inputs below 0.2 are included on purpose: 0.1 maps to -0.1 / 0.8 = -0.125, as the formula
    // does not limit its result to the output range.
    cases.push_back({make.uniform(0, 1), 0.2f, 1, 0, 1});                                      // dead band
  }
  // In the labels a and b are the ends of the input range, c and d those of the output range.
  expect_left_to_right<Mapping>(
      cases, [](const Mapping& c) { return mapf(c.x, c.in_min, c.in_max, c.out_min, c.out_max); },
      {"((x - a) * (d - c)) / (b - a) + c",
       [](const Mapping& c) { return ((c.x - c.in_min) * (c.out_max - c.out_min)) / (c.in_max - c.in_min) + c.out_min; }},
      {{"(x - a) / (b - a) * (d - c) + c",
        [](const Mapping& c) { return (c.x - c.in_min) / (c.in_max - c.in_min) * (c.out_max - c.out_min) + c.out_min; }},
       {"(x - a) * ((d - c) / (b - a)) + c", [](const Mapping& c) {
          return (c.x - c.in_min) * ((c.out_max - c.out_min) / (c.in_max - c.in_min)) + c.out_min;
        }}});
}

// The gyro filter over a noisy rate signal, against the filter written out in
// its order and in three regrouped orders.
TEST(LeftToRight, GyroFilterStep) {
  enum Form { kLeftToRight, kFeedbackFirst, kFeedbackSummedApart, kOutputRegrouped };
  // A second-order filter that carries its state in v. For a steady input x each v settles at x /
  // 4, and the output (v0 + v2) + 2 v1 gives x back.
  auto run = [](Form form, const std::vector<float>& input) {
    float v[3] = {0, 0, 0};
    std::vector<float> out;
    for (float x : input) {
      // The shift runs from the oldest value on; the other way round v[1] would be lost before
      // v[0] received it. Afterwards v[1] is one sample old and v[0] two.
      v[0] = v[1];
      v[1] = v[2];
      const float gain = 0.0742026418f * x, fb0 = -0.287774473f * v[0], fb1 = 0.990963936f * v[1];
      // The output variant takes the last branch and so keeps the same state as the left-to-right
      // form; it differs only in the sum that is returned.
      v[2] = form == kFeedbackFirst         ? (fb1 + fb0) + gain
             : form == kFeedbackSummedApart ? gain + (fb0 + fb1)
                                            : (gain + fb0) + fb1;
      out.push_back(form == kOutputRegrouped ? v[0] + (v[2] + 2 * v[1]) : (v[0] + v[2]) + 2 * v[1]);
    }
    return out;
  };
  CaseMaker make(14);
  std::vector<float> input;
  float rate = 0;
  for (int i = 0; i < 3000; ++i) {
    // The rate wanders, each step adding to the last, while the vibration is drawn anew for each
    // sample and does not build up.
    rate += make.uniform(-0.05f, 0.05f);
    input.push_back(rate + make.uniform(-0.3f, 0.3f));  // rad/s, with vibration
  }
  std::vector<float> firmware;
  // lpffilter keeps its state between calls, so the samples go through once and in order. Axis 1
  // has to start from zero, as the model does.
  for (float x : input) firmware.push_back(lpffilter(x, 1));
  const std::vector<float> ltr = run(kLeftToRight, input), a = run(kFeedbackFirst, input),
                           b = run(kFeedbackSummedApart, input), c = run(kOutputRegrouped, input);
  // A filter with memory cannot be called case by case, so whole runs are recorded first and then
  // compared position by position.
  expect_left_to_right<Position>(positions(input.size()), recorded(firmware), {"((b x + a0 v0) + a1 v1), (v0 + v2) + 2 v1", recorded(ltr)},
                              {{"(a1 v1 + a0 v0) + b x", recorded(a)}, {"b x + (a0 v0 + a1 v1)", recorded(b)},
                               {"v0 + (v2 + 2 v1)", recorded(c)}});
}

// The rate PID over a run of steps with changing errors, rates and loop
// periods, on the ground now and then, against the whole PID written out.
TEST(LeftToRight, RatePidIntegralDerivativeAndTimeFactor) {
  enum Form { kLeftToRight, kGainTimesPeriod, kGainTimesFactor, kDerivativeSpread, kDerivativeWithIntegral, kReciprocal };
  // These gains and the limits below must equal the firmware's own, or no form would match its
  // bits.
  const float kp[3] = {0.16f, 0.16f, 0.4f}, ki[3] = {1.5f, 1.5f, 5.0f}, kd[3] = {0.8f, 0.8f, 0.5f};
  const float lim[3] = {0.8f, 0.8f, 0.4f};
  struct Step {
    float looptime;
    int onground;
    float error[3], gyro[3];
  };
  CaseMaker make(15);
  std::vector<Step> steps;
  for (int i = 0; i < 1500; ++i) {
    Step s{make.uniform(0.00095f, 0.00105f), make.chance(0.2), {}, {}};
    for (int a = 0; a < 3; ++a) {
      s.error[a] = make.uniform(-2, 2);
      s.gyro[a] = make.uniform(-4, 4);
    }
    steps.push_back(s);
  }
  // Assigns the limit itself, so the windup test can compare an output with the limit by ==.
  auto clamp = [](float& v, float l) {
    if (v > l) v = l;
    if (v < -l) v = -l;
  };
  // Outputs of every axis of every step, then the time factor of every step.
  auto run = [&](Form form) {
    // Integral, last integrated error, the two previous rates and previous output of each axis.
    // All start at zero, so the firmware's PID must not have run before in this process.
    float ie[3] = {}, le[3] = {}, last[3][2] = {}, out[3] = {};
    std::vector<float> record;
    for (const Step& s : steps) {
      // At a loop of 1 ms the factor is 0.0032 / 0.001 = 3.2.
      const float tf = form == kReciprocal ? 0.0032f * (1.0f / s.looptime) : 0.0032f / s.looptime;
      for (int a = 0; a < 3; ++a) {
        const float e = s.error[a], g = s.gyro[a];
        // The decay comes before the increment, which is therefore added at full size.
        if (s.onground) ie[a] = ie[a] * 0.8f;
        // Reads the output of the previous step, already clamped: the integral stops while that
        // output is at a limit and the error pushes further the same way.
        const bool windup = (out[a] == lim[a] && e > 0) || (out[a] == -lim[a] && e < 0);
        if (!windup) {
          // The mean of this error and the last, times gain and period: from 0 to 1 with ki 1.5 at
          // 1 ms adds 0.5 * 1.5 * 0.001 = 0.00075.
          ie[a] = form == kGainTimesPeriod ? ie[a] + ((e + le[a]) * 0.5f * (ki[a] * s.looptime))
                                           : ie[a] + ((e + le[a]) * 0.5f * ki[a] * s.looptime);
          // Stays unchanged during windup, so when the integral resumes its first mean uses the
          // last error that was integrated, not that of the step before.
          le[a] = e;
        }
        clamp(ie[a], lim[a]);
        // The rate is compared with the one two steps back, hence the halves. A rise from 0 to 1
        // with kd 0.8 at 1 ms gives 0.5 * 0.8 * 3.2 = 1.28, which is subtracted from the output
        // and so opposes the movement.
        const float d = form == kGainTimesFactor    ? (g * 0.5f - last[a][1] * 0.5f) * (kd[a] * tf)
                        : form == kDerivativeSpread ? g * 0.5f * kd[a] * tf - last[a][1] * 0.5f * kd[a] * tf
                                                    : (g * 0.5f - last[a][1] * 0.5f) * kd[a] * tf;
        out[a] = form == kDerivativeWithIntegral ? e * kp[a] + (ie[a] - d) : (e * kp[a] + ie[a]) - d;
        // The older slot is filled before the newer one is overwritten; reversed, both would hold
        // the current rate and the derivative would span one step only.
        last[a][1] = last[a][0];
        last[a][0] = g;
        clamp(out[a], lim[a]);
        record.push_back(out[a]);
      }
    }
    // Recorded apart from the outputs, so that the reciprocal form can also be told apart directly
    // and not just through the derivative.
    for (const Step& s : steps) record.push_back(form == kReciprocal ? 0.0032f * (1.0f / s.looptime) : 0.0032f / s.looptime);
    return record;
  };
  std::vector<float> firmware;
  for (const Step& s : steps) {
    looptime = s.looptime;
    onground = s.onground;
    // Derives timefactor from looptime, so it has to follow the assignment and come before the
    // three pid calls.
    pid_precalc();
    for (int a = 0; a < 3; ++a) {
      error[a] = s.error[a];
      gyro[a] = s.gyro[a];
      firmware.push_back(pid(a));
    }
  }
  // A second pass gives the time factors in the order in which the model records them. It does not
  // call pid, so the controller's state is not touched again.
  for (const Step& s : steps) {
    looptime = s.looptime;
    pid_precalc();
    firmware.push_back(timefactor);
  }
  const std::vector<float> ltr = run(kLeftToRight), a = run(kGainTimesPeriod), b = run(kGainTimesFactor),
                           c = run(kDerivativeSpread), d = run(kDerivativeWithIntegral), e = run(kReciprocal);
  expect_left_to_right<Position>(positions(firmware.size()), recorded(firmware), {"the rate PID left to right", recorded(ltr)},
                              {{"integral: error sum * 0.5 * (ki * looptime)", recorded(a)},
                               {"derivative: difference * (kd * timefactor)", recorded(b)},
                               {"derivative: each rate times the gains apart", recorded(c)},
                               {"output: p + (i - d)", recorded(d)},
                               {"timefactor: 0.0032 * (1 / looptime)", recorded(e)}});
}

TEST(LeftToRight, AnglePid) {
  struct Step {
    float angleerror, gyro, looptime, ki;
    int onground;
  };
  CaseMaker make(16);
  std::vector<Step> cases;
  // The integral gain is 0 as shipped; with a gain the integral's order shows.
  for (int i = 0; i < 600; ++i) {
    cases.push_back({make.uniform(-40, 40), make.uniform(-3, 3), make.uniform(0.00095f, 0.00105f),
                     i % 3 == 0 ? 0.0f : make.uniform(0.01f, 2.0f), make.chance(0.2)});
  }
  auto clamped = [](float v) { return v > 1 ? 1.0f : v < -1 ? -1.0f : v; };
  // Each case from a fresh integrator of 0.3 and a previous output of 0.5.
  auto model = [&](const Step& s, bool gain_times_period, bool integral_first) {
    float ai = 0.3f;
    if (s.onground) ai = ai * 0.8f;
    ai = gain_times_period ? ai + s.angleerror * (s.ki * s.looptime) : ai + s.angleerror * s.ki * s.looptime;
    ai = clamped(ai);
    return clamped(integral_first ? ai + s.angleerror * 0.018f : s.angleerror * 0.018f + ai);
  };
  expect_left_to_right<Step>(
      cases,
      [](const Step& s) {
        // Set again for each case, since apid leaves its new integrator and output in these
        // globals. An output of 0.5 is away from the limits, so the windup rule holds nothing back
        // whatever rate was drawn.
        aierror[0] = 0.3f;
        apidoutput[0] = 0.5f;
        apidki[0] = s.ki;
        angleerror[0] = s.angleerror;
        gyro[0] = s.gyro;
        looptime = s.looptime;
        onground = s.onground;
        return apid(0);
      },
      {"aierror + angleerror * ki * looptime", [&](const Step& s) { return model(s, false, false); }},
      {{"aierror + angleerror * (ki * looptime)", [&](const Step& s) { return model(s, true, false); }}});
}

TEST(LeftToRight, MotorSmoothingAndLinearisation) {
  struct Smoothing {
    float in, last, before;
  };
  CaseMaker make(17);
  std::vector<Smoothing> smoothing;
  for (int i = 0; i < 400; ++i) smoothing.push_back({make.uniform(-0.3f, 1.3f), make.uniform(-0.3f, 1.3f), make.uniform(-0.3f, 1.3f)});
  expect_left_to_right<Smoothing>(
      smoothing,
      [](const Smoothing& c) {
        // The filter's two earlier samples for motor 2, written before the call so that no case
        // depends on the one before it.
        hann_lastsample[2] = c.last;
        hann_lastsample2[2] = c.before;
        return motorfilter(c.in, 2);
      },
      {"in * 0.25 + last * 0.5 + before * 0.25",
       [](const Smoothing& c) { return c.in * 0.25f + c.last * 0.5f + c.before * 0.25f; }},
      {{"(in + before) * 0.25 + last * 0.5", [](const Smoothing& c) { return (c.in + c.before) * 0.25f + c.last * 0.5f; }},
       {"in * 0.25 + (last * 0.5 + before * 0.25)",
        [](const Smoothing& c) { return c.in * 0.25f + (c.last * 0.5f + c.before * 0.25f); }}});

  std::vector<float> commands;
  for (int i = 0; i < 400; ++i) commands.push_back(make.uniform(0, 1));
  // The curve starts at 0.0102 for a command of 0, passes 0.43695 at 0.5 and ends at 1.0022.
  expect_left_to_right<float>(
      commands, [](const float& x) { return motormap(x); },
      {"x * x * 0.277 + x * 0.715 + 0.0102", [](const float& x) { return x * x * 0.277f + x * 0.715f + 0.0102f; }},
      {{"x * (x * 0.277 + 0.715) + 0.0102", [](const float& x) { return x * (x * 0.277f + 0.715f) + 0.0102f; }},
       {"x * (x * 0.277) + x * 0.715 + 0.0102", [](const float& x) { return x * (x * 0.277f) + x * 0.715f + 0.0102f; }},
       {"x * x * 0.277 + (x * 0.715 + 0.0102)", [](const float& x) { return x * x * 0.277f + (x * 0.715f + 0.0102f); }}});
}

TEST(LeftToRight, EstimatorArctangentAndMagnitude) {
  struct Vector {
    float v[3];
  };
  CaseMaker make(18);
  std::vector<Vector> vectors;
  for (int i = 0; i < 400; ++i) vectors.push_back({{make.uniform(-2500, 2500), make.uniform(-2500, 2500), make.uniform(-2500, 2500)}});
  expect_left_to_right<Vector>(
      vectors, [](const Vector& c) { return calcmagnitude(c.v); },
      {"sqrt(((0 + x x) + y y) + z z)",
       [](const Vector& c) {
         // Adding the first square to zero is exact, so the loop amounts to (x x + y y) + z z and
         // the other forms differ only in grouping.
         float s = 0;
         for (float e : c.v) s += e * e;
         return std::sqrt(s);
       }},
      {{"sqrt(x x + (y y + z z))", [](const Vector& c) { return std::sqrt(c.v[0] * c.v[0] + (c.v[1] * c.v[1] + c.v[2] * c.v[2])); }},
       {"sqrt((z z + y y) + x x)", [](const Vector& c) { return std::sqrt((c.v[2] * c.v[2] + c.v[1] * c.v[1]) + c.v[0] * c.v[0]); }}});

  // Angles all round, from the octant reduction to the polynomial and the scaling to degrees.
  auto arctangent = [](float y, float x, bool expanded, bool degrees_apart) {
    if (x == 0) x = 123e-15f;
    float phi = 0, t;
    // phi counts eighths of a turn. This half turn adds 4 and makes y non-negative; the quarter
    // turn after it adds 2 and the eighth turn 1, until y / x lies between 0 and 1.
    if (y < 0) {
      x = -x;
      y = -y;
      phi += 4;
    }
    if (x <= 0) {
      t = x;
      x = y;
      y = -t;
      phi += 2;
    }
    if (x <= y) {
      // Held in t because the sum on the next line still needs the old y.
      t = y - x;
      x = x + y;
      y = t;
      phi += 1;
    }
    t = y / x;
    // At t = 1 the coefficients add up to 0.7853981, an eighth of a turn. For y 0 and x -1 phi is
    // 3 and t is 1, which gives 135 + 45 = 180 degrees.
    float dphi = expanded ? t * 1.0300982f + t * t * -0.17840001f + t * t * t * -0.0663f
                          : t * (1.0300982f + t * (-0.17840001f + t * (-0.0663f)));
    if (degrees_apart) {
      float deg = phi * 45.0f + dphi * 57.2957802f;
      return deg > 180.0f ? deg - 360.0f : deg;
    }
    phi = phi * 0.785398185f + dphi;
    // Brings the angle into the range up to half a turn: y -1 and x -1 give 5 eighths, or 225
    // degrees, which becomes -135.
    if (phi > 3.14159274f) phi = phi - 6.28318548f;
    return phi * 57.2957802f;
  };
  // Only the first two components are used, as y and x.
  expect_left_to_right<Vector>(
      vectors, [](const Vector& c) { return atan2approx(c.v[0], c.v[1]); },
      {"octant * pi/4 + nested polynomial, then degrees", [&](const Vector& c) { return arctangent(c.v[0], c.v[1], false, false); }},
      {{"the polynomial expanded", [&](const Vector& c) { return arctangent(c.v[0], c.v[1], true, false); }},
       {"octant and remainder to degrees apart", [&](const Vector& c) { return arctangent(c.v[0], c.v[1], false, true); }}});
}
