// Checks of the firmware's single-precision arithmetic bit for bit against
// the left-to-right order its formulas are written in. Algebraically equal
// forms (a regrouped sum, a product taken in another order, a division moved)
// round differently on some inputs only; each check therefore also shows that
// its cases tell every listed rewrite from the left-to-right form, so a
// rewrite in the firmware cannot pass it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Reproducible inputs: the same cases on every run and machine.
class CaseMaker {
 public:
  explicit CaseMaker(uint32_t seed) : engine_(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }

 private:
  std::mt19937 engine_;
};

// A case of a form recorded as a sequence: its position in the sequence.
struct Position {
  size_t i;
};
inline std::vector<Position> positions(size_t n) {
  std::vector<Position> v;
  for (size_t i = 0; i < n; ++i) v.push_back(Position{i});
  return v;
}
// The form whose value at each position is the recorded one.
inline std::function<float(const Position&)> recorded(const std::vector<float>& values) {
  return [&values](const Position& p) { return values[p.i]; };
}

template <class Case>
struct FloatForm {
  std::string name;
  std::function<float(const Case&)> compute;
};

// How many of the cases two forms round to different bits.
template <class Case>
int disagreements(const std::vector<Case>& cases, const std::function<float(const Case&)>& a,
                  const std::function<float(const Case&)>& b) {
  int n = 0;
  for (const Case& c : cases) n += float_bits(a(c)) != float_bits(b(c));
  return n;
}

// The firmware gives the bits of the left-to-right form on every case, and
// the cases give each rewrite away.
template <class Case>
void expect_left_to_right(const std::vector<Case>& cases, const std::function<float(const Case&)>& firmware,
                          const FloatForm<Case>& left_to_right, const std::vector<FloatForm<Case>>& rewrites) {
  EXPECT_EQ(disagreements(cases, firmware, left_to_right.compute), 0)
      << "cases where the firmware's bits differ from " << left_to_right.name << " (of " << cases.size() << ")";
  for (const FloatForm<Case>& r : rewrites) {
    EXPECT_GT(disagreements(cases, r.compute, left_to_right.compute), 0)
        << "the cases cannot tell " << r.name << " from " << left_to_right.name;
  }
}
