// A sweep's results as CSV, one row per flight, and the summary read back
// from such rows (from one file or from the shards' files concatenated).
//
// Columns: flight, seed, one per swept parameter (its path), passed (1/0),
// error, then per expectation "pass: NAME" (1/0) and "margin: NAME", and the
// fly command that flies the row again.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "flight/sweep.h"

namespace sim {

std::string sweep_csv_header(const SweepPlan& plan, const std::vector<std::string>& expectations);
std::string sweep_csv_row(const SweepPlan& plan, const SweepRow& row);

// A sweep's rows as read back.
struct SweepTable {
  std::vector<std::string> parameters;    // paths
  std::vector<std::string> expectations;  // names
  struct Row {
    uint64_t flight = 0;
    std::string seed;
    std::vector<std::string> values;  // per parameter
    bool passed = false;
    std::string error;
    std::vector<bool> expectation_passed;
    std::vector<double> margin;
    std::string refly;
  };
  std::vector<Row> rows;
};

// Reads CSV text: a header and rows; further header lines (shards' files
// concatenated) must be the same header and are skipped. Throws
// std::invalid_argument "FILE:LINE: what is wrong".
SweepTable read_sweep_csv(const std::string& text, const std::string& file);
// Adds the rows of another file with the same header.
void merge_sweep_tables(SweepTable& into, const SweepTable& more, const std::string& file);

// Pass rate per expectation, the `worst` flights per expectation with their
// seed, parameters and the command that flies them again.
void print_sweep_summary(std::FILE* out, const SweepTable& table, size_t worst = 3);

}  // namespace sim
