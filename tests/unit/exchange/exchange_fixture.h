// A board in a temporary directory, a node identity and a door I/O on fakes.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "doorio/door_io.h"
#include "exchange/node_tables.h"
#include "platform/pc_screen.h"
#include "platform/program_exit.h"
#include "records/chat_record.h"
#include "records/node_message.h"
#include "records/user_on_record.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace tvx {

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvx-board-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    std::filesystem::create_directory(root_ + "/ra");
    std::filesystem::create_directory(root_ + "/chat");
    self_.RaDirectory = root_ + "/ra/";
    self_.ChatDirectory = root_ + "/chat/";
    self_.NodeNumber = 1;
    self_.NodeText = "01";
    self_.CallerName = "ANN LEE";
    // Caller on a plain terminal: every printed byte reaches the fake line.
    io_.FossilPresent = true;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Ra(const std::string& name) const { return self_.RaDirectory + name; }
  std::string ChatDir(const std::string& name) const { return self_.ChatDirectory + name; }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  template <typename Record>
  static std::string Bytes(const Record& record) {
    auto b = record.Encode();
    return std::string(b.begin(), b.end());
  }
  static ChatRecord Chat(uint16_t state, uint16_t channel) {
    ChatRecord r;
    r.ChatState = state;
    r.Channel = channel;
    return r;
  }
  static UserOnRecord User(const std::string& name, uint8_t line) {
    UserOnRecord r;
    r.Name = name;
    r.Line = line;
    return r;
  }
  // CHAT.REC from records for positions 0, 1, 2, ...
  void WriteChatRec(const std::vector<ChatRecord>& records) {
    std::string bytes;
    for (const ChatRecord& r : records) bytes += Bytes(r);
    WriteFile(ChatDir("CHAT.REC"), bytes);
  }
  // USERON.BBS from records for lines 1, 2, ...
  void WriteUserOn(const std::vector<UserOnRecord>& records) {
    std::string bytes;
    for (const UserOnRecord& r : records) bytes += Bytes(r);
    WriteFile(Ra("USERON.BBS"), bytes);
  }
  // The records of a message or yak mailbox file.
  static std::vector<NodeMessage> MailboxRecords(const std::string& path) {
    std::string bytes = ReadFile(path);
    std::vector<NodeMessage> out;
    for (size_t at = 0; at + NodeMessage::kSize <= bytes.size(); at += NodeMessage::kSize)
      out.push_back(NodeMessage::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
    return out;
  }
  // Lines the caller received, split at CR LF.
  std::vector<std::string> SentLines() {
    std::vector<std::string> lines;
    std::string sent = line_.TakeSent();
    size_t start = 0;
    for (size_t at; (at = sent.find("\r\n", start)) != std::string::npos; start = at + 2)
      lines.push_back(sent.substr(start, at - start));
    if (start < sent.size()) lines.push_back(sent.substr(start));
    return lines;
  }
  std::string ScreenRow(int row) const {
    std::string text = screen_.RowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::string root_;
  NodeIdentity self_;
  FakeFossilDriver line_;
  PcScreen screen_;
  FakeConsole console_;
  DoorModes modes_;
  DoorIo io_{line_, screen_, console_, modes_};
};

// Forks `senders` processes, each running send(index) and exiting 0 unless it threw, and
// calls drain() over and over until all have ended (a minute at most), then once more.
inline void RunConcurrentSenders(int senders, const std::function<void(int)>& send,
                                 const std::function<void()>& drain) {
  std::vector<pid_t> pids;
  for (int s = 0; s < senders; ++s) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      try {
        send(s);
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t running = pids.size();
  while (running > 0 && std::chrono::steady_clock::now() < limit) {
    drain();
    for (pid_t& pid : pids) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = -1;
        --running;
      }
    }
  }
  for (pid_t pid : pids)
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  ASSERT_EQ(running, 0u) << "senders did not finish";
  drain();
}

// Runs `body` and returns how it ended the program (Kind Plain, Code -1: it did not).
template <typename Body>
ProgramExit ExitOf(Body body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit;
  }
  return ProgramExit{ExitKind::Plain, -1, std::string(), 0, std::string()};
}

}  // namespace tvx
