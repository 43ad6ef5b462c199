// A stand-in for a full disk: runs `body` in a child process whose files may
// grow to `bytes` at most. A write beyond fails with EFBIG as a write onto a
// full disk fails with ENOSPC (the signal the kernel would send for it is
// ignored, so the write returns the error), and the child's gnuplot or any
// other program it starts inherits the limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

// The child's exit status, or 128 + the signal that ended it.
inline int run_with_file_size_limit(std::size_t bytes, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    _exit(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
