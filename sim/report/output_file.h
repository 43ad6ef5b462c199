// An output file written under a temporary name beside its final one and
// renamed into place only once it is complete, so that a write that fails
// part way (a full disk, a file size limit) leaves no file behind that looks
// like a finished output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sim {

class OutputFile {
 public:
  // Creates "PATH.partial-XXXXXX" in the folder of `path`; throws
  // std::runtime_error "cannot write PATH: REASON".
  explicit OutputFile(std::string path);
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The stream to write to, open until commit() or close().
  std::FILE* stream() { return file_; }
  // The temporary file's name, for a program that writes the file itself
  // (after close()).
  const std::string& temporary_path() const { return temporary_; }
  const std::string& path() const { return path_; }

  // Throws "cannot write PATH: REASON" when a write so far has failed; call
  // it right after writing, while errno still tells why.
  void check();
  // Flushes and closes the stream; throws "cannot write PATH: REASON" when
  // anything written did not reach the file.
  void close();
  // close(), then renames the temporary file to the final name.
  void commit();

 private:
  [[noreturn]] void fail(int error);
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Writes `text` to `path` through an OutputFile; throws as it does.
void write_output_file(const std::string& path, std::string_view text);

}  // namespace sim
