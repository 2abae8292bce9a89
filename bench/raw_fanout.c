/* The floor of one line to a board: one sender appends a line, by lock and append, to the
 * mailbox of each of N-1 receivers, who sleep on an inotify watch of their own mailbox and
 * drain it by lock, read and truncate. No ptys, no screens. The lines go at random gaps of
 * GAP to 2*GAP milliseconds, so that every receiver is asleep when one comes. Every line
 * must come to every receiver once and in order. Prints "lines cpu-seconds", then for each
 * line the seconds from its sending to its first and to its last receiver. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kRecord = 119, kMaxLines = 10000 };

static char dir[4096];

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

static void mailbox(char* out, size_t size, int node) {
  snprintf(out, size, "%sNODE%02d.MSG", dir, node);
}

static void deliver(int to, const unsigned char* record) {
  char path[4200];
  mailbox(path, sizeof path, to);
  for (;;) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) exit(2);
    flock(fd, LOCK_EX);
    struct stat held, named;
    fstat(fd, &held);
    if (stat(path, &named) != 0 || held.st_ino != named.st_ino) {
      close(fd);
      continue;
    }
    if (pwrite(fd, record, kRecord, held.st_size / kRecord * kRecord) != kRecord) exit(3);
    close(fd);
    return;
  }
}

/* arrival[line * nodes + node]: when the node had the line; 0 until then. spent[node]: the
 * node's CPU seconds over the lines, its start and end left out. */
static volatile double *arrival, *spent;

static double cpu_now(void) {
  struct rusage use;
  getrusage(RUSAGE_SELF, &use);
  return (double)use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + (double)use.ru_stime.tv_sec +
         use.ru_stime.tv_usec / 1e6;
}

static int watch_own(int self) {
  char path[4200];
  mailbox(path, sizeof path, self);
  int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, path, IN_CLOSE_WRITE) < 0) exit(4);
  return watch;
}

static void receive(int self, int nodes, int lines, int watch) {
  char path[4200], own[64];
  mailbox(path, sizeof path, self);
  const double cpu = cpu_now();
  static unsigned char buf[kRecord * 1000];
  int next = 0;
  while (next < lines) {
    char events[4096];
    if (read(watch, events, sizeof events) <= 0) exit(4);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) exit(4);
    flock(fd, LOCK_EX);
    struct stat st;
    fstat(fd, &st);
    long size = st.st_size / kRecord * kRecord;
    if (size > (long)sizeof buf) exit(5);
    ssize_t n = size > 0 ? pread(fd, buf, (size_t)size, 0) : 0;
    if (st.st_size > 0) {
      snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
      if (truncate(own, 0) != 0) exit(5);
    }
    close(fd);
    double at = now();
    for (ssize_t r = 0; r + kRecord <= n; r += kRecord) {
      int seq = buf[r + 2] | buf[r + 3] << 8;
      if (seq != next) {
        fprintf(stderr, "node %d: line %d where %d was due\n", self, seq, next);
        exit(6);
      }
      arrival[(long)next++ * nodes + self] = at;
    }
  }
  spent[self] = cpu_now() - cpu;
  exit(0);
}

static void send(int nodes, int lines, int gapMs, double* sent) {
  unsigned char record[kRecord];
  memset(record, 0, sizeof record);
  record[0] = 1;
  srand(9);
  for (int i = 0; i < lines; ++i) {
    long gap = (gapMs + rand() % (gapMs + 1)) * 1000000L;
    struct timespec nap = {gap / 1000000000L, gap % 1000000000L};
    nanosleep(&nap, NULL);
    /* The line before has reached everybody (it has had a gap's time). */
    for (int node = 2; i > 0 && node <= nodes; ++node)
      while (arrival[(long)(i - 1) * nodes + node] == 0) {
        struct timespec wait = {0, 1000000};
        nanosleep(&wait, NULL);
      }
    record[2] = (unsigned char)(i & 0xFF);
    record[3] = (unsigned char)(i >> 8);
    sent[i] = now();
    for (int node = 2; node <= nodes; ++node) deliver(node, record);
  }
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: raw_fanout DIRECTORY NODES LINES GAP-MS\n");
    return 1;
  }
  snprintf(dir, sizeof dir, "%s/", argv[1]);
  int nodes = atoi(argv[2]), lines = atoi(argv[3]), gapMs = atoi(argv[4]);
  if (nodes < 2 || nodes > 99 || lines < 1 || lines > kMaxLines || gapMs < 1) {
    fprintf(stderr, "raw_fanout: 2 to 99 nodes, 1 to %d lines, a gap of 1 ms or more\n", kMaxLines);
    return 1;
  }
  size_t bytes = sizeof(double) * (size_t)lines * (size_t)(nodes + 1);
  arrival = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  spent =
      mmap(NULL, sizeof(double) * 100, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (arrival == MAP_FAILED || spent == MAP_FAILED) return 1;
  /* Every mailbox is there, and watched, before the first line goes. */
  for (int n = 2; n <= nodes; ++n) {
    char path[4200];
    mailbox(path, sizeof path, n);
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    close(fd);
  }
  int ready[2];
  if (pipe(ready) != 0) return 1;
  for (int n = 2; n <= nodes; ++n)
    if (fork() == 0) {
      close(ready[0]);
      int watch = watch_own(n);
      if (write(ready[1], "", 1) != 1) exit(7);
      close(ready[1]);
      receive(n, nodes, lines, watch);
    }
  close(ready[1]);
  char byte;
  for (int n = 2; n <= nodes; ++n)
    if (read(ready[0], &byte, 1) != 1) return 1;
  double* sent = calloc((size_t)lines, sizeof *sent);
  double cpu = cpu_now();
  send(nodes, lines, gapMs, sent);
  cpu = cpu_now() - cpu;
  int failed = 0, status;
  while (wait(&status) > 0)
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  for (int n = 2; n <= nodes; ++n) cpu += spent[n];
  printf("%d %.6f\n", lines, cpu);
  for (int i = 0; i < lines; ++i) {
    double first = 0, last = 0;
    for (int node = 2; node <= nodes; ++node) {
      double lag = arrival[(long)i * nodes + node] - sent[i];
      if (node == 2 || lag < first) first = lag;
      if (lag > last) last = lag;
    }
    printf("%.6f %.6f\n", first, last);
  }
  return failed;
}
