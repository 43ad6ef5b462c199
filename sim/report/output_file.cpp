#include "report/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace sim {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  std::string pattern = path_ + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) fail(errno);
  temporary_ = name.data();
  // mkstemp makes the file private (0600); the finished output gets the
  // permissions any file the user writes gets, as under the user's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    fail(error);
  }
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    int error = errno;
    ::close(fd);
    fail(error);
  }
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::fail(int error) {
  throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
}

void OutputFile::check() {
  if (file_ && std::ferror(file_)) fail(errno != 0 ? errno : EIO);
}

void OutputFile::close() {
  if (!file_) return;
  errno = 0;
  bool bad = std::fflush(file_) != 0 || std::ferror(file_);
  int error = errno;
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0 && !bad) {
    bad = true;
    error = errno;
  }
  if (bad) fail(error != 0 ? error : EIO);
}

void OutputFile::commit() {
  close();
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  committed_ = true;
}

void write_output_file(const std::string& path, std::string_view text) {
  OutputFile out(path);
  std::fwrite(text.data(), 1, text.size(), out.stream());
  out.check();
  out.commit();
}

}  // namespace sim
