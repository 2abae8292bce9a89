// tvxboard DIR: lays out a small demo board in DIR for local sessions.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/board_writer.h"

int main(int argc, char** argv) {
  using namespace tvx;
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf(
        "usage: tvxboard DIR\nLays out a small demo board in DIR: TXCONFIG.CFG, CONFIG.RA and\n"
        "CHANNEL.CHA, the chat directory DIR/chat/ and the log DIR/RA.LOG.\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: tvxboard DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!MakeDirectories(dir)) {
    std::fprintf(stderr, "tvxboard: cannot create %s\n", dir.c_str());
    return 1;
  }
  // The door may run elsewhere, so the board's paths are stored absolute.
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) != nullptr) dir = real;
  if (dir.back() != '/') dir += '/';

  BoardFiles board = BoardIn(dir);
  board.Ra.SysopName = "Demo Sysop";
  board.Ra.LogStyle = 0;
  if (board.Chat.ChatDirectory.size() > 80 || board.Ra.LogFileName.size() > 79) {
    std::fprintf(stderr, "tvxboard: %s is too long a path for the board's records\n", dir.c_str());
    return 1;
  }
  if (!LayOutBoard(board)) {
    std::fprintf(stderr, "tvxboard: cannot write the board's files in %s\n", dir.c_str());
    return 1;
  }
  std::printf("Demo board laid out in %s\n", dir.c_str());
  return 0;
}
