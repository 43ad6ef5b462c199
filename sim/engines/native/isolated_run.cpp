#include "engines/native/isolated_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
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

// How often the parent serves the channel when no message comes.
constexpr int kServePeriodMs = 2;

// Reads what is there; false at the end of the stream.
bool read_some(int fd, std::string& into) {
  std::array<char, 65536> buf;  // left unfilled: read writes what is read
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into.append(buf.data(), static_cast<size_t>(n));
    return true;
  }
}

// Both ends of the channel between the processes (-1: none).
struct Channel {
  int parent = -1, child = -1;
  void close_all() {
    if (parent >= 0) ::close(parent);
    if (child >= 0) ::close(child);
    parent = child = -1;
  }
};

std::string run(const std::function<void(ByteWriter&, const MessageChannel&)>& work,
                const std::function<void(const MessageChannel&)>& serve, bool with_channel) {
  Channel channel;
  if (with_channel) {
    std::array<int, 2> pair{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) != 0)
      throw std::runtime_error("cannot create a channel for the run");
    channel.parent = pair[0];
    channel.child = pair[1];
  }
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) {
    channel.close_all();
    throw std::runtime_error("cannot create a pipe for the run");
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    channel.close_all();
    throw std::runtime_error("cannot start a process for the run");
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (channel.parent >= 0) ::close(channel.parent);
    std::string out;
    try {
      ByteWriter writer;
      work(writer, MessageChannel(channel.child));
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
  if (channel.child >= 0) ::close(channel.child);
  std::string received;
  if (with_channel) {
    // A serve that throws ends the run: the child is paced to the wall clock
    // and never waits on the channel, so it would otherwise fly the rest of
    // its time before the error could be told.
    const MessageChannel parent(channel.parent);
    std::exception_ptr failed;
    auto serve_once = [&] {
      try {
        serve(parent);
      } catch (...) {
        failed = std::current_exception();
      }
    };
    std::array<pollfd, 2> watched{pollfd{fds[0], POLLIN, 0}, pollfd{channel.parent, POLLIN, 0}};
    for (;;) {
      if (::poll(watched.data(), watched.size(), kServePeriodMs) < 0 && errno != EINTR) break;
      serve_once();
      if (failed) break;
      if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_some(fds[0], received)) break;
    }
    if (!failed) serve_once();
    ::close(channel.parent);
    if (failed) {
      ::kill(pid, SIGKILL);
      ::close(fds[0]);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::rethrow_exception(failed);
    }
  } else {
    while (read_some(fds[0], received)) {
    }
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
}  // namespace

std::string run_isolated(const std::function<void(ByteWriter&)>& work) {
  return run([&work](ByteWriter& w, const MessageChannel&) { work(w); }, nullptr, false);
}

std::string run_isolated_serving(const std::function<void(ByteWriter&, const MessageChannel&)>& work,
                                 const std::function<void(const MessageChannel&)>& serve) {
  return run(work, serve, true);
}

}  // namespace sim
