// The teleconference: callers of several channels chatting in rooms 1-99.
// Lines travel as channel messages (IN<ch>.QUE); the room word of each
// channel's control.dat record says who is in which room; ROOM-MOD.DAT
// names each room's moderator; the live link (TLV) exchanges lines with
// other systems through its files (aux/live_link.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aux/chat_text.h"
#include "aux/room_files.h"
#include "aux/xtra_session.h"

namespace quorim::aux {

class Teleconference {
 public:
  explicit Teleconference(XtraSession& s);
  // Runs until "/Q", "/H", carrier loss or the inactivity time-out.
  void Run();

  // Pieces the tests drive one by one.
  void EnterRoom(bool announce);
  void Poll();
  // A typed line as the caller sends it (actions, filter, room).
  void SendTyped(const std::string& typed);
  // Sends line to every other channel in the room, then to the live link.
  void SendToRoom(const std::string& line);
  // The command of the key after "/"; false when the teleconference ends.
  bool Command(int key);
  // Leaves: the farewell only while the caller is there; the room word and
  // a moderator role are given up either way.
  void Leave(bool farewell);

  int room() const { return room_; }
  int link() const { return link_; }
  const RoomConfig& roomConfig() const { return room_cfg_; }
  // Bit 0 set: nothing is filtered. Rooms filter (0); the IRC mode sets
  // its server's options.
  int optionsMask = 0;

 private:
  void MenuAndHeader();
  void Header();
  std::string Handle() const;
  std::vector<std::string> ActionConfig() const;
  // Asks a channel number after who is online; -1 for none.
  int AskChannel();
  std::string AskText();
  void SetRoomWord(int value);

  XtraSession& s_;
  int room_ = 1;
  RoomConfig room_cfg_;
  int link_ = 0;
  ChatLineEditor editor_;
};

// "\x03" + c: an in-band colour code.
std::string ColorCode(char c);

}  // namespace quorim::aux
