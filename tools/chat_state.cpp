/*
 * Renders node states and waiting messages as text: a padded table and a message list for people,
 * one JSON object for scripts. It opens no files and works only on the values passed in. A size
 * below zero, a missing record or an empty name prints as "-" in the table and as null in the
 * JSON. PC characters become UTF-8 on the way out, through Shown for people and JsonText for
 * scripts.
 */
#include "tools/chat_state.h"

#include <cstdio>

#include "platform/cp437.h"

namespace tvx {

namespace {

// Texts from the shared files are the PC's characters; control bytes never reach
// the sysop's terminal.
std::string Shown(const std::string& text) {
  std::string out;
  // Taken as unsigned char, since with a signed char the bytes from 0x80 up would be negative and
  // pass for control bytes.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F)
      out += '.';
    else if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += Cp437ToUtf8(c);
  }
  return out;
}

// The result includes its own quotes, so callers add none.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += Cp437ToUtf8(c);
    }
  }
  return out + "\"";
}

std::string SizeText(int64_t bytes) {
  // An empty file shows as 0, distinct from the dash for no file.
  return bytes < 0 ? "-" : std::to_string(bytes);
}

std::string JsonSize(int64_t bytes) {
  // Written without quotes so that scripts get a JSON null and not a string.
  return bytes < 0 ? "null" : std::to_string(bytes);
}

// Pads a UTF-8 text to a width in characters.
std::string Padded(const std::string& text, size_t width) {
  size_t chars = 0;
  // Skips UTF-8 continuation bytes: é is C3 A9 but counts once. Counting bytes would leave columns
  // with such names too narrow.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  // The width includes the gap to the next column. A text that fills it is kept whole with one
  // blank: "abcd" at width 4 gives "abcd ", which shifts the row but never joins two columns.
  return chars >= width ? text + " " : text + std::string(width - chars, ' ');
}

}  // namespace

std::string ChatStateName(uint16_t state) {
  switch (state) {
    case kOutOfChat: return "out";
    case kInChat: return "chat";
    case kInYak: return "yak";
    // An unknown value stays visible as its number, for example "state 7".
    default: return "state " + std::to_string(state);
  }
}

std::string ProcessName(NodeProcess process) {
  switch (process) {
    case NodeProcess::Running: return "running";
    case NodeProcess::Gone: return "gone";
    case NodeProcess::NoLock: return "no lock";
  }
  // Reached only by a value outside the enum.
  return "";
}

std::string RenderStateTable(const std::vector<NodeState>& nodes) {
  // These widths must match those of the rows below, column by column.
  std::string out = Padded("Node", 5) + Padded("Chat", 9) + Padded("Ch", 4) + Padded("Name", 22) +
                    Padded("Status", 12) + Padded("Baud", 7) + Padded("Process", 9) +
                    Padded("MSG", 7) + Padded("INT", 7) + Padded("Drain", 7) + "Notice\n";
  for (const NodeState& n : nodes) {
    out += Padded(std::to_string(n.Node), 5);
    out += Padded(n.HasChatRecord ? ChatStateName(n.Chat.ChatState) : "-", 9);
    // The channel is hidden for a node that is out of the chat, even though its record holds a
    // number.
    out += Padded(
        n.HasChatRecord && n.Chat.ChatState != kOutOfChat ? std::to_string(n.Chat.Channel) : "-",
        4);
    const bool onBoard = n.HasUserOn && !n.User.Name.empty();
    // Converted before padding, because Padded counts UTF-8 characters.
    out += Padded(onBoard ? Shown(n.User.Name) : "-", 22);
    out += Padded(onBoard ? StatusName(n.User.Status) : "-", 12);
    out += Padded(onBoard ? std::to_string(n.User.Baud) : "-", 7);
    out += Padded(ProcessName(n.Process), 9);
    out += Padded(SizeText(n.MailboxBytes), 7) + Padded(SizeText(n.YakBytes), 7) +
           Padded(SizeText(n.DrainBytes), 7) + SizeText(n.NoticeBytes) + "\n";
  }
  return out;
}

std::string RenderMessages(int node, const std::vector<NodeMessage>& messages) {
  std::string out = "Node " + std::to_string(node) + ": " + std::to_string(messages.size()) +
                    (messages.size() == 1 ? " message" : " messages") + " waiting\n";
  // Shown gets the finished line, so control bytes from any part of the message become dots.
  for (const NodeMessage& m : messages) out += "  " + Shown(DisplayForm(m)) + "\n";
  return out;
}

std::string RenderStateJson(const std::vector<NodeState>& nodes, int messagesNode,
                            const std::vector<NodeMessage>& messages) {
  std::string out = "{\"nodes\":[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeState& n = nodes[i];
    if (i > 0) out += ",";
    out += "{\"node\":" + std::to_string(n.Node);
    // Unlike the table, the channel is given even when the state is "out".
    if (n.HasChatRecord)
      out += ",\"chat_state\":" + JsonText(ChatStateName(n.Chat.ChatState)) +
             ",\"channel\":" + std::to_string(n.Chat.Channel);
    else
      out += ",\"chat_state\":null,\"channel\":null";
    // The keys are written in both cases, as null without a name, so scripts find the same keys
    // for each node.
    if (n.HasUserOn && !n.User.Name.empty())
      out += ",\"name\":" + JsonText(n.User.Name) +
             ",\"status\":" + JsonText(StatusName(n.User.Status)) +
             ",\"baud\":" + std::to_string(n.User.Baud);
    else
      out += ",\"name\":null,\"status\":null,\"baud\":null";
    out += ",\"process\":" + JsonText(ProcessName(n.Process));
    out += ",\"mailbox_bytes\":" + JsonSize(n.MailboxBytes) +
           ",\"yak_bytes\":" + JsonSize(n.YakBytes) + ",\"drain_bytes\":" + JsonSize(n.DrainBytes) +
           ",\"notice_bytes\":" + JsonSize(n.NoticeBytes) + "}";
  }
  out += "]";
  // Without a request the "messages" key is absent; a request that finds nothing gives an empty
  // "waiting" list.
  if (messagesNode > 0) {
    out += ",\"messages\":{\"node\":" + std::to_string(messagesNode) + ",\"waiting\":[";
    for (size_t i = 0; i < messages.size(); ++i) {
      if (i > 0) out += ",";
      out += "{\"from_node\":" + std::to_string(messages[i].FromNode) +
             ",\"from_name\":" + JsonText(messages[i].FromName) +
             ",\"text\":" + JsonText(messages[i].Text) + "}";
    }
    out += "]}";
  }
  return out + "}\n";
}

}  // namespace tvx
