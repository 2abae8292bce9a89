// The mailbox files of the chat directory, by name: what the owner and the clean-ups
// of a node share.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// Beyond this a sender drops its new message or yak text: a caller flooding the
// channel cannot grow another node's mailbox without bound.
constexpr int64_t kMailboxCeilingRecords = 1000;
constexpr int64_t kYakCeilingBytes = 32768;
// What a mailbox holds up to its ceiling is taken in one read. More than that (written by
// something that keeps no ceiling) is shown at most this much per call; the rest waits for
// the next turn, so the caller's keys, a lost carrier and signals are answered in between.
constexpr int64_t kDrainPieceRecords = 64;
constexpr int64_t kYakPieceBytes = 4096;

// The two-digit file-name form of a node: node 7 gives "07".
std::string NodeFileText(uint16_t node);
// NODEnn.MSG in a chat directory.
std::string MailboxPathIn(const std::string& chatDirectory, uint16_t node);
// Deletes a mailbox file once whoever holds it is done; failures do not matter at
// the points it is used (start-up, the end, clearing a dead node).
void RemoveMailbox(const std::string& path);
// Where an own mailbox is moved to be shown: NODEnn.MSG gives NODEnn.MS$.
std::string DrainFileOf(const std::string& mailbox);

}  // namespace tvx
