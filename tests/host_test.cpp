// The POSIX host's answers that no listing shows (tests/win32/ and tests/wasm/ hold the other
// hosts' own): which standard outputs may keep a write waiting. A break writes out what is still
// buffered for standard output where none can, and drops it where one could.
#include "runtime/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "process.h"

namespace {

TEST(Host, OnlyARegularFileAndTheNullDeviceTakeEveryWriteAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int pipeEnds[2], sockets[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const struct {
    const char* what;
    int fd;
    bool mayWait;
  } cases[] = {
      {"a regular file", open(dir.File("f").c_str(), O_WRONLY | O_CREAT, 0600), false},
      {"the null device", open("/dev/null", O_WRONLY), false},
      {"a pipe", pipeEnds[1], true},
      {"a FIFO", open(fifo.c_str(), O_RDWR), true},  // read and write: the open does not wait
      {"a terminal", open(ptsname(master), O_RDWR | O_NOCTTY), true},
      {"a socket", sockets[0], true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.fd, 0);
    EXPECT_EQ(HostMayWait(c.fd), c.mayWait);
    close(c.fd);
  }
  for (int fd : {pipeEnds[0], sockets[1], master}) close(fd);
}

}  // namespace
