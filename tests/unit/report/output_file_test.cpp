// A whole text file written in one call: complete under its own name, or,
// when the disk fills part way, no file at all and an error that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "file_size_limit.h"
#include "report/output_file.h"
#include "temp_folder.h"

namespace {

TEST(OutputFile, ATextIsWrittenWholeOrNotAtAll) {
  TempFolder folder("output-file");
  const std::string path = folder.file("out.toml");
  const std::string text(100000, 'x');

  // Files limited to 4 KiB: the write fails part way.
  const int failed = run_with_file_size_limit(4096, [&] {
    try {
      sim::write_output_file(path, text);
    } catch (const std::runtime_error& e) {
      return std::string(e.what()) == "cannot write " + path + ": File too large" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(failed, 0) << "1: no error; 2: another error";
  EXPECT_TRUE(std::filesystem::is_empty(folder.file(""))) << "a partial file was left";

  sim::write_output_file(path, text);
  std::ifstream in(path);
  std::stringstream back;
  back << in.rdbuf();
  EXPECT_EQ(back.str(), text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("")), {}), 1);
}

}  // namespace
