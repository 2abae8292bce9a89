// Visitors who chat from the page: a bounded number, each under a name nobody on the board
// has, each paced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tvx {

// `burst` lines at once, then `perSecond` lines a second.
class GuestPace {
 public:
  GuestPace(double burst, double perSecond);
  bool Take(int64_t nowMs);

 private:
  double burst_, perMs_, tokens_;
  int64_t lastMs_ = -1;
};

struct Guest {
  std::string Name;  // PC characters, as the board shows it before "@web"
  GuestPace Pace;
  int64_t LastSeenMs = 0;
};

// The suffix that marks a guest on the board: "(9:Ann@web)".
inline constexpr char kGuestMark[] = "@web";
constexpr size_t kGuestNameMax = 20;

// A guest's name typed on the page (UTF-8) as PC characters, or why it cannot be one.
// `taken`: the names (PC) nobody else may go by: the callers', the sysop's, the gateway's.
std::string GuestNameFault(const std::string& typed, const std::vector<std::string>& taken,
                           std::string& pcName);

// A guest's line (UTF-8) as PC characters for the board, at most `width` long, or why not.
std::string GuestLineFault(const std::string& typed, size_t width, std::string& pcText);

class GuestBook {
 public:
  GuestBook(size_t limit, double burst, double perSecond, int64_t idleMs)
      : limit_(limit), burst_(burst), rate_(perSecond), idleMs_(idleMs) {}
  // "" and the guest's token, or why not (the book is full, the name is another's).
  std::string Admit(const std::string& pcName, int64_t nowMs, std::string& token);
  // The guest of `token`, seen now; nullptr for a token the book does not hold.
  Guest* Find(const std::string& token, int64_t nowMs);
  // Guests silent for longer than the idle limit go; their names are returned.
  std::vector<std::string> ExpireIdle(int64_t nowMs);
  std::vector<std::string> Clear();
  size_t Size() const { return guests_.size(); }
  bool NameTaken(const std::string& pcName) const;

 private:
  size_t limit_;
  double burst_, rate_;
  int64_t idleMs_;
  std::map<std::string, Guest> guests_;  // by token
};

}  // namespace tvx
