#include "exchange/incoming_sink.h"

#include "doorio/door_io.h"

namespace tvx {

void DoorSink::Message(const NodeMessage& message, uint16_t colour) {
  io_.TextColour = colour;
  io_.PrintForeignLine(DisplayForm(message));
}

void DoorSink::YakText(const std::string& text, uint16_t colour) {
  io_.TextColour = colour;
  // A character at a time, as it was typed: a sequence split across keys stays split.
  for (char ch : text) io_.PrintForeignText(std::string(1, ch));
}

void DoorSink::NoticeLine(const std::string& line, uint16_t colour) {
  io_.TextColour = colour;
  io_.PrintForeignLine(line);
}

void DoorSink::RunEnded(uint16_t colour) {
  io_.TextColour = colour;
}

void DoorSink::LocalText(const std::string& text) {
  io_.LocalText(text);
}

void DoorSink::LocalLine(const std::string& text) {
  io_.LocalLine(text);
}

void DoorSink::FatalLine(const std::string& text) {
  io_.PrintLine(text);
}

}  // namespace tvx
