/*
 * Builds the JSON the page receives and wraps it as Server-Sent Events. Board strings pass through
 * PageText, which makes them defused UTF-8, and then JsonText, which quotes and escapes them;
 * numbers and flags are written directly. Since JsonText escapes control codes, the builders'
 * output stays on one line, which EventFrame relies on.
 */
#include "web/page_events.h"

#include <cstdio>

#include "doorio/foreign_text.h"
#include "platform/cp437.h"
#include "records/node_message.h"
#include "web/web_settings.h"

namespace tvx {

// Walks the text byte by byte below 0x80 and by whole sequences above it. A bad byte costs one
// U+FFFD and the walk resumes at the next byte, so one broken character may give several.
std::string JsonText(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    char32_t cp = 0;
    if (b >= 0x80) {
      const size_t length = Utf8SequenceAt(utf8, i, cp);
      if (length == 0) {
        out += "\\ufffd";
        continue;
      }
      // U+2028 and U+2029 end a line in older JavaScript.
      if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(utf8, i, length);
      }
      // The loop adds the last step itself: a three-byte character moves i by 2 here and 1 there.
      i += length - 1;
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Never a tag's start or end inside a script or a proxy's page.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (b < 0x20 || b == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
          out += escaped;
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  return out + "\"";
}

// Defusing works on the PC bytes, so it has to come before the conversion to UTF-8.
std::string PageText(const std::string& pc) {
  return Cp437TextToUtf8(DefuseNoticeText(pc));
}

// The blank line ends the event, so neither argument may hold a raw line break: one inside the
// JSON would cut the data field short.
std::string EventFrame(const std::string& name, const std::string& json) {
  return "event: " + name + "\ndata: " + json + "\n\n";
}

std::string WhoJson(const std::vector<BoardCaller>& callers) {
  std::string out = "[";
  for (const BoardCaller& c : callers) {
    // Longer than the opening bracket means a row is already there, so a comma is due; no callers
    // give "[]".
    if (out.size() > 1) out += ",";
    out += "{\"line\":" + std::to_string(c.Line) + ",\"name\":" + JsonText(PageText(c.Name)) +
           ",\"city\":" + JsonText(PageText(c.City)) +
           ",\"where\":" + JsonText(PageText(c.Location)) +
           ",\"channel\":" + std::to_string(c.Channel) +
           ",\"dnd\":" + (c.DoNotDisturb ? "true" : "false") + "}";
  }
  return out + "]";
}

std::string ChannelsJson(const std::vector<BoardChannel>& channels, const WebSettings& settings) {
  std::string out = "[";
  for (const BoardChannel& c : channels) {
    if (out.size() > 1) out += ",";
    out += "{\"channel\":" + std::to_string(c.Channel) + ",\"people\":" + std::to_string(c.People) +
           ",\"topic\":" + JsonText(PageText(c.Topic)) +
           ",\"set_by\":" + JsonText(PageText(c.SetBy)) +
           ",\"published\":" + (settings.Published(c.Channel) != nullptr ? "true" : "false") + "}";
  }
  return out + "]";
}

std::string LineJson(const BoardLine& line, int64_t unixMs, bool guest) {
  // Built only to ask IsActionLine, which gets the board's raw text, before PageText changes it.
  NodeMessage m;
  m.FromNode = line.FromNode;
  m.FromName = line.Name;
  m.Text = line.Text;
  return "{\"channel\":" + std::to_string(line.Channel) +
         ",\"node\":" + std::to_string(line.FromNode) +
         ",\"name\":" + JsonText(PageText(line.Name)) +
         ",\"text\":" + JsonText(PageText(line.Text)) +
         ",\"action\":" + (IsActionLine(m) ? "true" : "false") +
         ",\"guest\":" + (guest ? "true" : "false") + ",\"time\":" + std::to_string(unixMs) + "}";
}

std::string SetupJson(const WebSettings& settings, bool guestsOpen) {
  std::string published = "[";
  for (const PublishedChannel& c : settings.Channels) {
    if (published.size() > 1) published += ",";
    published += std::to_string(c.BoardChannel);
  }
  // The title goes straight to JsonText, without PageText: it is taken as UTF-8, not as PC
  // characters.
  return "{\"title\":" + JsonText(settings.Title) + ",\"published\":" + published +
         "],\"guests\":" + (guestsOpen ? "true" : "false") + "}";
}

}  // namespace tvx
