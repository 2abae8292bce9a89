/* The raw limits of a storm on this machine: each of N processes sends L lines to every
 * other one by the bare file protocol (open, lock, check the name still holds the
 * locked file, append, unlock, close). How the mailboxes are drained is the mode:
 *   rename    lock, rename to the drain file, unlock, read, remove (every sender
 *             waiting on the lock then opens a new file);
 *   truncate  lock, read, truncate, unlock: the mailbox stays where it is;
 *   send      nobody drains: the senders alone (the mailboxes are checked after).
 * Every line must come once and in order. Prints "lines seconds cpu-seconds". */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kRecord = 120 };

static char dir[4096];

static void mailbox(char* out, size_t size, int node, char last) {
  snprintf(out, size, "%sNODE%02d.MS%c", dir, node, last);
}

static void deliver(int to, const unsigned char* record) {
  char path[4200];
  mailbox(path, sizeof path, to, 'G');
  for (;;) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      perror(path);
      exit(2);
    }
    flock(fd, LOCK_EX);
    struct stat held, named;
    fstat(fd, &held);
    if (stat(path, &named) != 0 || held.st_ino != named.st_ino) {
      close(fd); /* drained meanwhile: a new mailbox */
      continue;
    }
    if (pwrite(fd, record, kRecord, held.st_size / kRecord * kRecord) != kRecord) exit(3);
    flock(fd, LOCK_UN);
    close(fd);
    return;
  }
}

enum Mode { kRename, kTruncate, kSend };
static enum Mode mode = kRename;

/* Checks n records of a node's mailbox, in order from each sender; returns them. */
static long check(int self, int nodes, int* next, const unsigned char* buf, long n) {
  long got = 0;
  for (long r = 0; r + kRecord <= n; r += kRecord) {
    int from = buf[r], seq = buf[r + 1] | buf[r + 2] << 8;
    if (from < 1 || from > nodes || seq != next[from]) {
      fprintf(stderr, "node %d: line %d of node %d out of order\n", self, seq, from);
      exit(6);
    }
    next[from]++;
    got++;
  }
  return got;
}

static unsigned char buf[1 << 20];

/* Lock, read, truncate, unlock: the mailbox never goes away. */
static long drain_in_place(int self, int nodes, int* next) {
  char path[4200];
  mailbox(path, sizeof path, self, 'G');
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size == 0) return 0;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  flock(fd, LOCK_EX);
  fstat(fd, &st);
  long got = 0, size = st.st_size / kRecord * kRecord;
  for (long at = 0; at < size;) {
    long want = size - at < (long)sizeof buf ? size - at : (long)sizeof buf;
    ssize_t n = pread(fd, buf, (size_t)want, at);
    if (n <= 0) exit(5);
    got += check(self, nodes, next, buf, n);
    at += n;
  }
  if (ftruncate(fd, 0) != 0) exit(4);
  close(fd);
  return got;
}

/* Takes what the mailbox holds; returns the records taken, checking their order. */
static long drain(int self, int nodes, int* next) {
  if (mode == kTruncate) return drain_in_place(self, nodes, next);
  if (mode == kSend) return 0;
  char path[4200], moved[4200];
  mailbox(path, sizeof path, self, 'G');
  mailbox(moved, sizeof moved, self, '$');
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  flock(fd, LOCK_EX);
  if (rename(path, moved) != 0) exit(4);
  flock(fd, LOCK_UN);
  fstat(fd, &st);
  long got = 0, size = st.st_size / kRecord * kRecord;
  for (long at = 0; at < size;) {
    long want = size - at < (long)sizeof buf ? size - at : (long)sizeof buf;
    ssize_t n = pread(fd, buf, (size_t)want, at);
    if (n <= 0) exit(5);
    got += check(self, nodes, next, buf, n);
    at += n;
  }
  unlink(moved);
  close(fd);
  return got;
}

static void node(int self, int nodes, int lines) {
  int next[100] = {0};
  long expected = (long)lines * (nodes - 1), got = 0;
  unsigned char record[kRecord];
  memset(record, ' ', sizeof record);
  for (int i = 0; i < lines; ++i) {
    record[0] = (unsigned char)self;
    record[1] = (unsigned char)(i & 0xFF);
    record[2] = (unsigned char)(i >> 8);
    for (int to = 1; to <= nodes; ++to)
      if (to != self) deliver(to, record);
    got += drain(self, nodes, next);
  }
  while (mode != kSend && got < expected) {
    long n = drain(self, nodes, next);
    got += n;
    if (n == 0) {
      struct timespec nap = {0, 100000};
      nanosleep(&nap, NULL);
    }
  }
  exit(0);
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: raw_storm DIRECTORY NODES LINES [rename|truncate|send]\n");
    return 1;
  }
  if (argc == 5) {
    if (strcmp(argv[4], "truncate") == 0)
      mode = kTruncate;
    else if (strcmp(argv[4], "send") == 0)
      mode = kSend;
    else if (strcmp(argv[4], "rename") != 0) {
      fprintf(stderr, "raw_storm: mode rename, truncate or send\n");
      return 1;
    }
  }
  snprintf(dir, sizeof dir, "%s/", argv[1]);
  int nodes = atoi(argv[2]), lines = atoi(argv[3]);
  if (nodes < 2 || nodes > 99 || lines < 1 || lines > 65535) {
    fprintf(stderr, "raw_storm: 2 to 99 nodes, 1 to 65535 lines\n");
    return 1;
  }
  int go[2];
  if (pipe(go) != 0) return 1;
  for (int n = 1; n <= nodes; ++n) {
    if (fork() == 0) {
      char byte;
      close(go[1]);
      if (read(go[0], &byte, 1) < 0) exit(7);
      node(n, nodes, lines);
    }
  }
  close(go[0]);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  close(go[1]); /* all start at once */
  int failed = 0, status;
  while (wait(&status) > 0)
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  struct rusage use;
  getrusage(RUSAGE_CHILDREN, &use);
  double cpu = (double)use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 +
               (double)use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
  double wall = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  /* The senders alone: every mailbox holds every other node's lines, in order. */
  for (int n = 1; mode == kSend && n <= nodes; ++n) {
    int next[100] = {0};
    char path[4200];
    mailbox(path, sizeof path, n, 'G');
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    long got = 0;
    for (ssize_t r; fd >= 0 && (r = read(fd, buf, sizeof buf / kRecord * kRecord)) > 0;)
      got += check(n, nodes, next, buf, r);
    if (fd >= 0) close(fd);
    if (got != (long)lines * (nodes - 1)) failed = 1;
  }
  printf("%ld %.6f %.6f\n", (long)nodes * (nodes - 1) * lines, wall, cpu);
  return failed;
}
