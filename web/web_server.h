// The gateway's web side: one thread, one event loop for every browser, the board looked at
// between their turns.
#pragma once
#include <memory>

namespace tvx {

struct WebSettings;
class WebBoard;
class WebLog;

class WebServer {
 public:
  WebServer(const WebSettings& settings, WebBoard& board, WebLog& log);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the listening address (and reads the certificate); "" or why it cannot.
  std::string Open();
  // Until SIGTERM or SIGINT.
  void Run();

  // The loop's state, known only to web_server.cpp (its connections reach it too).
  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
