#include "exchange/mailbox_files.h"

#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"

namespace tvx {

void RemoveMailbox(const std::string& path) {
  if (!FileExists(path)) return;
  SharedFile file;
  // Taking the lock first lets a sender that holds it finish, as the refused
  // delete of a busy file did.
  if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) == kDosOk)
    file.UnlinkWhileHeld();
  else if (RemoveNonRegular(path) == kDosOk && FileExists(path))
    DeleteFile(path);
}

std::string NodeFileText(uint16_t node) {
  return TwoDigits(node);
}

std::string DrainFileOf(const std::string& mailbox) {
  return mailbox.empty() ? mailbox : mailbox.substr(0, mailbox.size() - 1) + "$";
}

std::string MailboxPathIn(const std::string& chatDirectory, uint16_t node) {
  return MailboxFile(chatDirectory, node);
}

}  // namespace tvx
