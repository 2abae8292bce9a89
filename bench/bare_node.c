/* The floor of a node: what a node costs when it does only the file exchange. Run as the
 * door is run (RA=board, TOLVEX_FOSSIL=its pty, in the node's directory, the node number as
 * its argument): it takes its place in CHAT.REC's channel 1, sends each line typed on its
 * pty by lock and append to every other node CHAT.REC has in its channel, and shows what
 * its own mailbox brings (watched with inotify, drained by lock, read and truncate) as
 * "(n:NAME) text". "/c,N" moves it to channel N, "/q" ends it. Nothing else: no screens,
 * no colours, no notices, no search for dead nodes. The records are laid out as
 * records/node_message.cpp and records/chat_record.cpp lay them out. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum { kMessage = 119, kNameAt = 2, kNameMax = 35, kTextAt = 38, kTextMax = 80 };
enum { kChatRecord = 12, kChatRecords = 100, kInChat = 1 };

static char chatDir[512], mailboxPath[600], chatRecPath[600], name[160];
static int self, channel = 1, line = -1;

static void die(const char* what) {
  perror(what);
  exit(2);
}

static void put_word(unsigned char* at, unsigned value) {
  at[0] = (unsigned char)(value & 0xFF);
  at[1] = (unsigned char)(value >> 8);
}

static void put_text(unsigned char* at, size_t max, const char* text, size_t length) {
  if (length > max) length = max;
  memset(at, 0, max + 1);
  at[0] = (unsigned char)length;
  memcpy(at + 1, text, length);
}

static void write_all(const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(line, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) exit(0); /* the caller is gone */
    bytes += n;
    size -= (size_t)n;
  }
}

static void register_in_chat(unsigned state) {
  unsigned char record[kChatRecord] = {0};
  put_word(record, state);
  put_word(record + 2, (unsigned)channel);
  int fd = open(chatRecPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) die(chatRecPath);
  if (pwrite(fd, record, sizeof record, (off_t)self * kChatRecord) != kChatRecord) die("CHAT.REC");
  close(fd);
}

/* Lock, check the name still holds the locked file, append after the last whole record. */
static void deliver(int to, const unsigned char* record) {
  char path[600];
  snprintf(path, sizeof path, "%sNODE%02d.MSG", chatDir, to);
  for (;;) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    flock(fd, LOCK_EX);
    struct stat held, named;
    fstat(fd, &held);
    if (stat(path, &named) != 0 || held.st_ino != named.st_ino) {
      close(fd);
      continue;
    }
    if (pwrite(fd, record, kMessage, held.st_size / kMessage * kMessage) != kMessage)
      (void)ftruncate(fd, held.st_size / kMessage * kMessage);
    close(fd);
    return;
  }
}

static void broadcast(const char* text, size_t length) {
  unsigned char record[kMessage];
  memset(record, 0, sizeof record);
  put_word(record, (unsigned)self);
  put_text(record + kNameAt, kNameMax, name, strlen(name));
  put_text(record + kTextAt, kTextMax, text, length);
  unsigned char table[kChatRecord * kChatRecords];
  int fd = open(chatRecPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t got = pread(fd, table, sizeof table, 0);
  close(fd);
  for (int node = 1; node < kChatRecords && (node + 1) * kChatRecord <= got; ++node) {
    const unsigned char* r = table + node * kChatRecord;
    if (node != self && (r[0] | r[1] << 8) == kInChat && (r[2] | r[3] << 8) == channel)
      deliver(node, record);
  }
}

static unsigned char inbox[kMessage * 256];
static char screen[sizeof inbox / kMessage * 140];

/* Lock, read, truncate: the mailbox stays, and opened for reading its emptying is no write
 * the watch reports. */
static void drain(void) {
  int fd = open(mailboxPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  struct stat st;
  fstat(fd, &st);
  const off_t size = st.st_size / kMessage * kMessage;
  for (off_t at = 0; at < size;) {
    size_t want = size - at < (off_t)sizeof inbox ? (size_t)(size - at) : sizeof inbox;
    ssize_t n = pread(fd, inbox, want, at);
    if (n <= 0) break;
    at += n;
    size_t out = 0;
    for (ssize_t r = 0; r + kMessage <= n; r += kMessage) {
      const unsigned char* m = inbox + r;
      int nameLength = m[kNameAt] > kNameMax ? kNameMax : m[kNameAt];
      int textLength = m[kTextAt] > kTextMax ? kTextMax : m[kTextAt];
      out += (size_t)snprintf(screen + out, sizeof screen - out, "(%d:%.*s) %.*s\r\n",
                              m[0] | m[1] << 8, nameLength, (const char*)m + kNameAt + 1,
                              textLength, (const char*)m + kTextAt + 1);
    }
    write_all(screen, out);
  }
  if (st.st_size > 0) {
    char own[64];
    snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    if (truncate(own, 0) != 0) die("truncate");
  }
  close(fd);
}

static void typed(const char* text, size_t length) {
  if (length == 2 && (text[0] == '/') && (text[1] == 'q' || text[1] == 'Q')) {
    register_in_chat(0);
    unlink(mailboxPath);
    write_all("Bye\r\n", 5);
    exit(0);
  }
  if (length > 3 && strncmp(text, "/c,", 3) == 0) {
    channel = atoi(text + 3);
    register_in_chat(kInChat);
    char said[64];
    write_all(said, (size_t)snprintf(said, sizeof said, "You are now on channel %d\r\n", channel));
    return;
  }
  if (length > 0) broadcast(text, length);
}

/* The caller's name from the drop file the board left: first and last name, lines 7 and 8. */
static void read_name(void) {
  FILE* f = fopen("DORINFO1.DEF", "r");
  char lines[8][64] = {{0}};
  for (int i = 0; f != NULL && i < 8 && fgets(lines[i], sizeof lines[i], f) != NULL; ++i)
    lines[i][strcspn(lines[i], "\r\n")] = 0;
  if (f != NULL) fclose(f);
  snprintf(name, sizeof name, "%s%s%s", lines[6], lines[7][0] ? " " : "", lines[7]);
  for (char* c = name; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

int main(int argc, char** argv) {
  const char* board = getenv("RA");
  const char* fossil = getenv("TOLVEX_FOSSIL");
  if (argc != 2 || board == NULL || fossil == NULL) {
    fprintf(stderr, "usage: RA=board TOLVEX_FOSSIL=tty bare_node NODE\n");
    return 1;
  }
  self = atoi(argv[1]);
  if (self < 1 || self >= kChatRecords) {
    fprintf(stderr, "bare_node: node 1 to 99\n");
    return 1;
  }
  /* The chat directory: TXCONFIG.CFG's text at offset 2, length byte first. */
  char path[600];
  snprintf(path, sizeof path, "%s/TXCONFIG.CFG", board);
  unsigned char config[83] = {0};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || pread(fd, config, sizeof config, 0) < 3) die(path);
  close(fd);
  int length = config[2] > 80 ? 80 : config[2];
  snprintf(chatDir, sizeof chatDir, "%.*s%s", length, (const char*)config + 3,
           length > 0 && config[2 + length] != '/' ? "/" : "");
  snprintf(mailboxPath, sizeof mailboxPath, "%sNODE%02d.MSG", chatDir, self);
  snprintf(chatRecPath, sizeof chatRecPath, "%sCHAT.REC", chatDir);
  read_name();

  line = open(fossil, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line < 0) die(fossil);
  struct termios raw;
  if (tcgetattr(line, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
  }
  /* A leftover mailbox goes; a fresh empty one is watched for what senders close. */
  unlink(mailboxPath);
  fd = open(mailboxPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) die(mailboxPath);
  close(fd);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, mailboxPath, IN_CLOSE_WRITE) < 0) die("inotify");
  register_in_chat(kInChat);
  write_all("Please type /? and return for help.\r\n", 37);
  drain();

  char typing[256];
  size_t have = 0;
  struct pollfd fds[2] = {{line, POLLIN, 0}, {watch, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    if (fds[1].revents & POLLIN) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
      drain();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char keys[1024];
      ssize_t n = read(line, keys, sizeof keys);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        register_in_chat(0);
        return 0;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (keys[i] == '\r' || keys[i] == '\n') {
          typed(typing, have);
          have = 0;
        } else if (have < sizeof typing) {
          typing[have++] = keys[i];
        }
      }
    }
  }
}
