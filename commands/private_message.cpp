#include "commands/private_message.h"

#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "doorio/foreign_text.h"
#include "exchange/board_notices.h"
#include "exchange/node_tables.h"

namespace tvx {

namespace {

const char kNoOne[] = "No one on that line";

struct BusyNotice {
  const char* Text;  // nullptr: nothing shown
  bool GoesOn;
};

BusyNotice NoticeFor(uint8_t status) {
  switch (status) {
    case 1: return {"Is Uploading/Downloading. Sent anyway", true};
    case 2: return {"Is Reading/Posting a Message. Try later.", false};
    case 3: return {"Is in a door. Sent Anyway", true};
    case 4: return {"Is chatting to the SysOp. Try Later.", false};
    case 5: return {"Is Answering a Questionair. Sent Anyway", true};
    default: return {nullptr, true};
  }
}

}  // namespace

PrivateMessagePlan PlanPrivateMessage(int line, const UserOnRecord& target,
                                      const ChatRecord& targetChat, const std::string& typed,
                                      uint16_t callerSecurity, uint16_t disturbLevel) {
  // The board shows the notice file to its caller as it stands: nothing the sender
  // typed may steer that terminal or the board. The ending's ^A is the board's own.
  const std::string text = DefuseNoticeText(typed);
  PrivateMessagePlan plan;
  if (line == 0 || target.Line != line) {
    plan.Notices.push_back(kNoOne);
    return plan;
  }
  // In the door the target's own door shows the line; elsewhere the BBS does and
  // the caller must be told how to get back.
  bool inDoor = targetChat.ChatState != kOutOfChat;
  if (target.DoNotDisturb == 0 && target.Status == 0) {
    plan.Send = true;
    plan.Text = text + (inDoor ? "" : kInDoorNoticeEnding);
    return plan;
  }
  BusyNotice notice = NoticeFor(target.Status);
  if (notice.Text) plan.Notices.push_back(notice.Text);
  if (!notice.GoesOn) return plan;
  if (target.DoNotDisturb != 0) {
    if (callerSecurity < disturbLevel) {
      plan.Notices.push_back("He/She dosent wish to be disturbed");
      return plan;
    }
    plan.Send = true;
    plan.Text = text;
    return plan;
  }
  plan.Send = true;
  plan.Text = text + (inDoor ? "" : kBusyNoticeEnding);
  return plan;
}

namespace {
void SendPrivateMessage(CommandContext& c, const LineArgument& target) {
  // Every attempt is logged, before the target is looked up.
  c.WriteLogLine('#', "Sent private message");
  c.Tables.ReloadNodeTables();
  c.Tables.ReloadChatTable();
  PrivateMessagePlan plan =
      PlanPrivateMessage(target.Number, c.Tables.Board(target.Number), c.Tables.Chat(target.Number),
                         target.Text, c.Settings.CallerSecurity, c.Settings.DisturbLevel);
  for (const std::string& notice : plan.Notices) c.Io.PrintLine(notice);
  if (!plan.Send) return;
  // A full file is the target's side, but the sender must not think it was sent.
  if (c.Notices.AppendBoardNotice(static_cast<uint16_t>(target.Number), plan.Text) ==
      NoticeDelivery::Full)
    c.Io.PrintLine("Not sent: that line has too many messages waiting. Try later.");
}
}  // namespace

constexpr CommandRow kPrivateMessageRow{
    WordMatch::FirstLetter,
    {"S"},
    ArgumentForm::LineNumber,
    {&CommandSettings::PrivateMessageLevel,
     "Im Sorry. You havent got enough access to send private messages"},
    SendPrivateMessage};

}  // namespace tvx
