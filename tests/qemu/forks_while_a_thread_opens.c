/* Under qemu-user (7.2), a child forked while another thread of its parent is in a system call
 * that takes an absolute path may never reach its exec: qemu looks such a path up under its prefix
 * (-L, QEMU_LD_PREFIX or the interpreter prefix built in) while it holds a lock of its own, and
 * the child inherits that lock held, by a thread that it doesn't have. Its first system call with
 * an absolute path then waits for ever (in qemu's path(), on a futex). A name relative to a
 * directory's descriptor doesn't take the lock. Not built: to see it,
 *
 *   aarch64-linux-gnu-gcc -O2 -pthread -o forks tests/qemu/forks_while_a_thread_opens.c
 *   for k in 1 2 3 4; do taskset -c 0,1 qemu-aarch64 -L /usr/aarch64-linux-gnu ./forks & done; wait
 *
 * (four copies side by side on 2 cores: a quarter to a third of each one's 400 children hang; with
 * the argument "relative", none). */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int relative, dir;

/* Opens names never looked up before, as a test's thread opens a file in a new folder: qemu then
 * also asks whether the name is under its prefix, with the lock held. */
static void* Opens(void* arg) {
  (void)arg;
  char name[64];
  for (unsigned n = 0;; ++n) {
    snprintf(name, sizeof name, "%snew%u", relative ? "" : "/tmp/", n);
    int fd = relative ? openat(dir, name, O_RDONLY) : open(name, O_RDONLY);
    if (fd >= 0) close(fd);
  }
  return NULL;
}

int main(int argc, char** argv) {
  relative = argc > 1 && strcmp(argv[1], "relative") == 0;
  dir = open("/tmp", O_RDONLY | O_DIRECTORY);
  pthread_t t;
  pthread_create(&t, NULL, Opens, NULL);
  int hung = 0;
  for (int i = 0; i < 400; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(open("/dev/null", O_RDONLY)); /* what a child does before its exec */
      _exit(0);
    }
    int ws, waited = 0;
    while (waitpid(pid, &ws, WNOHANG) == 0 && waited < 1000) {
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, NULL);
      ++waited;
    }
    if (waited >= 1000) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
    }
  }
  printf("%d of 400 children hung\n", hung);
  return 0;
}
