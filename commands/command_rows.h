// Every command's row, each defined in the file of its command.
#pragma once
#include "commands/command_row.h"

namespace tvx {

extern const CommandRow kQuitChatRow;        // quit_chat.cpp
extern const CommandRow kShowHelpRow;        // show_help.cpp
extern const CommandRow kWhoListRow;         // who_list.cpp
extern const CommandRow kPrivateMessageRow;  // private_message.cpp
extern const CommandRow kIgnoreLineRow;      // ignore_line.cpp
extern const CommandRow kTopicRow;           // topics.cpp
extern const CommandRow kTimeLeftRow;        // time_left.cpp
extern const CommandRow kChangeChannelRow;   // change_channel.cpp
extern const CommandRow kNoiseFilterRow;     // noise_filter.cpp
extern const CommandRow kShowLogonsRow;      // show_logons.cpp
extern const CommandRow kDoorInfoRow;        // door_info.cpp
extern const CommandRow kYakRow;             // yak.cpp
extern const CommandRow kSendActionRow;      // send_action.cpp
extern const CommandRow kLiveChannelsRow;    // live_channels.cpp

}  // namespace tvx
