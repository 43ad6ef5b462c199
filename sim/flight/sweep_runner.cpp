#include "flight/sweep_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "flight/sweep_table.h"

namespace sim {

namespace {

struct Child {
  pid_t pid;
  uint64_t flight;
  std::string received;
};

void write_row(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Starts the flight in a child that writes its CSV row to the pipe and exits.
int start_flight(const SweepPlan& plan, uint64_t flight, std::map<int, Child>& children) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("cannot create a pipe for a flight");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("cannot start a process for a flight");
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string row;
    try {
      row = sweep_csv_row(plan, fly_sweep_flight(plan, sweep_flight(plan, flight)));
    } catch (...) {
      ::_exit(3);
    }
    write_row(fds[1], row);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  children[fds[0]] = Child{pid, flight, {}};
  return fds[0];
}

}  // namespace

std::vector<std::string> fly_sweep_rows(const SweepPlan& plan, FlightRange range, unsigned jobs,
                                        const std::function<void(uint64_t)>& done) {
  if (jobs == 0) jobs = 1;
  std::vector<std::string> rows(range.end - range.begin);
  std::map<int, Child> children;  // by the read end of its pipe
  // A failure leaves no flight of this sweep running behind it.
  struct StopTheRest {
    std::map<int, Child>& children;
    ~StopTheRest() {
      for (const auto& [fd, child] : children) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        ::close(fd);
      }
    }
  } stop_the_rest{children};
  uint64_t next = range.begin, finished = 0;
  while (finished < rows.size()) {
    while (next < range.end && children.size() < jobs) start_flight(plan, next++, children);
    std::vector<pollfd> fds;
    fds.reserve(children.size());
    for (const auto& [fd, child] : children) fds.push_back(pollfd{fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waiting for the flights failed");
    }
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& child = children.at(p.fd);
      char buf[65536];
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        child.received.append(buf, static_cast<size_t>(n));
        continue;
      }
      ::close(p.fd);
      int status = 0;
      while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || child.received.empty())
        throw std::runtime_error("the process of flight " + std::to_string(child.flight) + " died without a result");
      rows[child.flight - range.begin] = std::move(child.received);
      children.erase(p.fd);
      ++finished;
      if (done) done(finished);
    }
  }
  return rows;
}

}  // namespace sim
