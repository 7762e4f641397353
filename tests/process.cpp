#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kFullPipe = 65536;

// The process's state as /proc gives it: S while it waits in a call, T while it is stopped; and,
// when asked for, its name (its file's, cut to 15 bytes).
char State(pid_t pid, std::string* name = nullptr) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
    return '?';
  }
  if (name != nullptr) *name = stat.substr(open + 1, close - open - 1);
  return stat[close + 2];
}

bool Sleeps(pid_t pid) {
  return State(pid) == 'S';
}

// Whether the process, started from exe, sleeps in a call: after its exec (its name is exe's, cut
// as the system cuts it), so that a sleep of the runner's child before it does not count.
bool WaitsInACall(pid_t pid, const std::string& exe) {
  std::string name;
  return State(pid, &name) == 'S' &&
         name == std::filesystem::path(exe).filename().string().substr(0, 15);
}

// Whether the process has ended, leaving it to be waited for.
bool Ended(pid_t pid) {
  siginfo_t si{};
  return waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         si.si_pid == pid;
}

// In the child: descriptor to becomes a new file at path, or, without a path, the pipe end fd.
void ToFileOr(const std::string& path, int fd, int to) {
  if (!path.empty()) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(121);
  }
  dup2(fd, to);
  if (!path.empty()) close(fd);
}

// A pseudo-terminal: the master, which the test reads, and the slave, the program's standard
// output, with output processing off.
void OpenPty(int& master, int& slave) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t;
  if (slave < 0 || tcgetattr(slave, &t) != 0) throw std::runtime_error("pty slave");
  cfmakeraw(&t);
  if (tcsetattr(slave, TCSANOW, &t) != 0) throw std::runtime_error("pty raw");
}

}  // namespace

RunResult RunProgram(const RunOptions& opt) {
  // Run as the unprivileged user, the program is run from a copy that the user can reach: the
  // build tree may lie below a directory that only its owner may enter (as mktemp -d makes one).
  std::optional<TempDir> reachable;
  std::string exe = opt.exe;
  if (opt.asNobody && geteuid() == 0) {
    reachable.emplace();
    exe = reachable->File("namlst");
    std::filesystem::copy_file(opt.exe, exe);
    if (chmod(reachable->path.c_str(), 0755) != 0 || chmod(exe.c_str(), 0755) != 0) {
      throw std::runtime_error("a copy of the program for the unprivileged user");
    }
  }
  // The file executed and its arguments: the program, or under the emulator (which takes the
  // program's argv[0] after -0, as qemu-user does) the emulator, with the program after its own.
  const std::string argv0 = opt.argv0.empty() ? opt.exe : opt.argv0;
  std::vector<std::string> command = {argv0};
  std::string started = exe;
#ifdef NAMLST_EMULATOR
  if (!opt.hostProgram) {
    command = {NAMLST_EMULATOR};
    started = command[0];
    command.insert(command.end(), {"-0", argv0, exe});
  }
#endif
  command.insert(command.end(), opt.args.begin(), opt.args.end());
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  int outPipe[2], errPipe[2];
  if ((opt.stdoutSocket ? socketpair(AF_UNIX, SOCK_STREAM, 0, outPipe) : pipe(outPipe)) != 0 ||
      pipe(errPipe) != 0) {
    throw std::runtime_error("pipe");
  }
  const bool unread = opt.sigintWhenStdoutFull || opt.stdoutRoom >= 0;
  if (unread && (fcntl(outPipe[0], F_SETPIPE_SZ, kFullPipe) < 0 ||
                 fcntl(outPipe[0], F_GETPIPE_SZ) != kFullPipe)) {
    throw std::runtime_error("pipe of 64 KiB");
  }
  const std::string filler(
      opt.stdoutRoom >= 0 ? static_cast<size_t>(kFullPipe - opt.stdoutRoom) : 0, 'f');
  if (write(outPipe[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
    throw std::runtime_error("filling the pipe");
  }
  int ptyMaster = -1, ptySlave = -1;
  if (opt.stdoutPty) {
    OpenPty(ptyMaster, ptySlave);
    // The test reads the master in the pipe's place.
    close(outPipe[0]);
    outPipe[0] = ptyMaster;
  }
  if (opt.stdoutNonBlocking) {
    int out = opt.stdoutPty ? ptySlave : outPipe[1];
    if (fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK) != 0) {
      throw std::runtime_error("a non-blocking standard output");
    }
  }
  int sock[2] = {-1, -1};
  if (opt.stdinSocket && socketpair(AF_UNIX, SOCK_STREAM, 0, sock) != 0) {
    throw std::runtime_error("socketpair");
  }
  if (opt.stdinNonBlocking && fcntl(sock[1], F_SETFL, fcntl(sock[1], F_GETFL) | O_NONBLOCK) != 0) {
    throw std::runtime_error("a non-blocking standard input");
  }
  if (opt.stdoutReaderGone) {
    // No process holds the read end, so the first write meets EPIPE.
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, opt.sigintIgnored ? SIG_IGN : SIG_DFL);
    // A process group of its own in the test's session, which SIGTSTP stops (one whose parent is
    // in another session would be orphaned, and the signal then ignored).
    signal(SIGTSTP, SIG_DFL);
    if (opt.stdoutPty) setpgid(0, 0);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(120);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(opt.stdinSocket ? sock[1] : devnull, 0);
    if (opt.closeStdout) {
      close(1);
    } else {
      ToFileOr(opt.stdoutPath, opt.stdoutPty ? ptySlave : outPipe[1], 1);
    }
    ToFileOr(opt.stderrPath, errPipe[1], 2);
    for (int fd :
         {outPipe[0], outPipe[1], errPipe[0], errPipe[1], devnull, sock[0], sock[1], ptySlave}) {
      if (fd >= 0) close(fd);
    }
    if (opt.fileSizeLimit >= 0) {
      rlimit rl{static_cast<rlim_t>(opt.fileSizeLimit), static_cast<rlim_t>(opt.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (opt.addressSpaceLimit >= 0) {
      rlimit rl{static_cast<rlim_t>(opt.addressSpaceLimit),
                static_cast<rlim_t>(opt.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &rl);
    }
    if (opt.asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(122);
    execv(started.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (ptySlave >= 0) close(ptySlave);  // the master then ends when the program's copy closes
  if (sock[1] >= 0) close(sock[1]);
  // Standard input's bytes, sent to a program that may have gone (MSG_NOSIGNAL: no SIGPIPE).
  bool stdinDue = opt.stdinSocket.has_value();
  auto sendStdin = [&] {
    stdinDue = false;
    for (size_t off = 0; off < opt.stdinSocket->size();) {
      ssize_t n =
          send(sock[0], opt.stdinSocket->data() + off, opt.stdinSocket->size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    if (opt.stdinHeldOpen) return;
    shutdown(sock[0], SHUT_WR);
    close(sock[0]);
    sock[0] = -1;
  };
  if (stdinDue && !opt.stdinSentWhenWaiting) sendStdin();
  // Whether the program waits in a call, or has ended: it has gone as far as it can by itself.
  auto waitsOrEnded = [&] { return WaitsInACall(pid, started) || Ended(pid); };
  RunResult res;
  auto start = std::chrono::steady_clock::now();
  bool sentInt = false, killed = false;
  long long sentAt = -1;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = outPipe[0] >= 0 ? 2 : 1;
  bool stalling = false;  // standard output left unread until the SIGINT
  // The stops while a write waits: reading, paused until the program waits, stopping, stopped.
  enum { kReading, kPaused, kStopping, kStopped } phase = kReading;
  int stopsLeft = opt.stopsWhileWriting;
  size_t readOnTo = 4096;  // in the reading phase, the output read before the next pause
  long long phaseAt = 0;
  // The reader's pauses: reading on to pauseAt, then paused until the program waits or has ended.
  int pausesLeft = opt.readerPauses;
  size_t pauseAt = 4096;
  bool paused = false;
  auto elapsedMs = [&] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
  };
  auto sendInt = [&] {
    kill(pid, SIGINT);
    sentInt = true;
    sentAt = elapsedMs();
    if (opt.afterSigint) opt.afterSigint();
  };
  // Whether sigintWhen (and sigintWhenWaiting) would have SIGINT sent now.
  auto sigintDue = [&] {
    if (opt.sigintWhenWaiting && !WaitsInACall(pid, started)) return false;
    return !opt.sigintWhen || opt.sigintWhen(res.out);
  };
  // The signal that falls due by time: SIGKILL after timeoutMs or killAfterSigintMs after the
  // SIGINT.
  auto signalsDue = [&](long long ms) {
    bool late = sentInt && opt.killAfterSigintMs >= 0 && ms >= sentAt + opt.killAfterSigintMs;
    if (!killed && (ms >= opt.timeoutMs || late)) {
      kill(pid, SIGKILL);
      killed = true;
    }
  };
  while (open > 0) {
    long long ms = elapsedMs();
    signalsDue(ms);
    if (opt.stallStdoutForSigint) {
      if (!stalling && !sentInt && opt.sigintWhen && opt.sigintWhen(res.out)) stalling = true;
      // Blocked writing into the full pipe: nothing else makes the program wait once it writes.
      if (stalling && Sleeps(pid)) {
        sendInt();
        stalling = false;
      }
    } else if ((opt.sigintWhen || opt.sigintWhenWaiting) && !sentInt && sigintDue()) {
      sendInt();
    }
    bool stalled = stalling;
    if (stdinDue && waitsOrEnded()) sendStdin();
    if (opt.stdoutReaderGoesWhenFull && fds[0].fd >= 0) {
      stalled = true;
      int held = 0;
      if ((ioctl(fds[0].fd, FIONREAD, &held) == 0 && held > 0 && WaitsInACall(pid, started)) ||
          Ended(pid)) {
        close(fds[0].fd);
        fds[0].fd = -1;
        --open;
      }
    }
    if (opt.sigintWhenStdoutFull) {
      int held = 0;
      if (!sentInt && ioctl(outPipe[0], FIONREAD, &held) == 0 && held >= kFullPipe && Sleeps(pid)) {
        sendInt();
      }
    }
    if (unread) stalled = !Ended(pid);
    if (phase == kReading && stopsLeft > 0 && res.out.size() >= readOnTo) {
      phase = kPaused;
      phaseAt = ms;
    } else if (phase == kPaused && ms >= phaseAt + 100 && Sleeps(pid)) {
      kill(pid, SIGTSTP);
      phase = kStopping;
    } else if (phase == kStopping && State(pid) == 'T') {
      phase = kStopped;
      phaseAt = ms;
    } else if (phase == kStopped && ms >= phaseAt + 200) {
      kill(pid, SIGCONT);
      phase = kReading;
      --stopsLeft;
      readOnTo = res.out.size() + 4096;
    }
    if (phase != kReading && !Ended(pid)) stalled = true;
    if (!paused && pausesLeft > 0 && res.out.size() >= pauseAt) {
      paused = true;
    } else if (paused && (Sleeps(pid) || Ended(pid))) {
      paused = false;
      --pausesLeft;
      pauseAt = res.out.size() + 4096;
    }
    if (paused) stalled = true;
    // A stalled standard output is left out of the poll, which passes over a negative descriptor.
    int outFd = fds[0].fd;
    if (stalled) fds[0].fd = -1;
    int r = poll(fds, 2, 10);
    fds[0].fd = outFd;
    if (stalled) fds[0].revents = 0;
    if (r < 0 && errno != EINTR) break;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
      } else {
        (p.fd == outPipe[0] ? res.out : res.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  if (sock[0] >= 0) close(sock[0]);
  int ws = 0;
  // The pipes may close before the process ends (when standard output went to a file).
  for (;;) {
    pid_t w = waitpid(pid, &ws, WNOHANG);
    if (w == pid) break;
    signalsDue(elapsedMs());
    if ((opt.sigintWhen || opt.sigintWhenWaiting) && !sentInt && sigintDue()) sendInt();
    if (stdinDue && waitsOrEnded()) sendStdin();
    usleep(2000);
  }
  if (res.out.size() >= filler.size()) res.out.erase(0, filler.size());
  if (WIFEXITED(ws)) {
    res.status = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    res.signal = WTERMSIG(ws);
  }
  return res;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "namlst-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = tmpl;
}
