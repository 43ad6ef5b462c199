#include "engines/native/isolated_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {
// The child's stream: one status byte ('R' result, 'E' error), then the bytes.
void write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}
}  // namespace

std::string run_isolated(const std::function<void(ByteWriter&)>& work) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("cannot create a pipe for the run");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("cannot start a process for the run");
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    try {
      ByteWriter writer;
      work(writer);
      out = "R" + writer.bytes();
    } catch (const std::exception& e) {
      out = std::string("E") + e.what();
    } catch (...) {
      out = "Ethe run ended with an unknown error";
    }
    write_all(fds[1], out);
    ::close(fds[1]);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string received;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    throw std::runtime_error("the run's process died of signal " + std::to_string(WTERMSIG(status)));
  }
  if (received.empty()) throw std::runtime_error("the run's process ended without a result");
  if (received[0] == 'E') throw std::runtime_error(received.substr(1));
  return received.substr(1);
}

}  // namespace sim
