/*
 * Runs the chat of one caller. Run reads keys into the line editor and, while no line is being
 * typed, polls for messages and live link packets. A finished line goes through SendTyped, which
 * expands actions and filters, to SendToRoom, which queues it for the other channels whose status
 * record names the same room and for the live link. Since the other channels find the caller
 * through that record, room_ and the room word have to change together, as EnterRoom does.
 */
#include "aux/telecon.h"

#include "aux/live_link.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/services/channel_queue.h"
#include "common/terminal/line_input.h"
#include "common/terminal/who.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quorim::aux {

namespace {

// The gap between two polls in milliseconds. Run sets last_poll to -kPollMs - 1 to make a poll due
// at once: even at clock value 0 the difference is 351.
constexpr int64_t kPollMs = 350;

}  // namespace

std::string ColorCode(char c) { return std::string{'\x03', c}; }

// The session is kept by reference and must outlive this object. The editor's width is worked out
// once, from the handle without its padding.
Teleconference::Teleconference(XtraSession& s)
    : s_(s), editor_(ChatLineWidth(TrimRight(s.ctx.currentUser.handle))) {}

std::string Teleconference::Handle() const {
  return std::string(TrimRight(s_.ctx.currentUser.handle)).substr(0, 24);
}

std::vector<std::string> Teleconference::ActionConfig() const {
  std::vector<std::string> lines;
  // The file is read again for each call, so a changed action.cfg takes effect with the next line
  // typed.
  const std::string path = ResolvePath(JoinPath(s_.ctx.mainDir, "action.cfg"));
  if (FileSize(path) <= 0 || !ReadTextLines(path, lines)) return {};
  return lines;
}

void Teleconference::SetRoomWord(int value) {
  s_.UpdateOwnStatus([value](ChannelStatus& st) { st.room = static_cast<int16_t>(value); });
}

// The room file has to be loaded before the announcement, which includes the room's name. With
// announce false it only refreshes the room and its header, as after a moderator change.
void Teleconference::EnterRoom(bool announce) {
  SetRoomWord(room_);
  room_cfg_ = LoadRoomConfig(s_.ctx.mainDir, room_);
  if (announce) {
    std::string text = ColorCode('2') + Handle() + ColorCode('6') +
                       " just entered teleconference room " + FormatInteger(room_) + " " +
                       room_cfg_.name;
    SendToRoom(text);
  }
  MenuAndHeader();
}

void Teleconference::MenuAndHeader() {
  s_.out.PrintNewLine();
  s_.out.ShowMenuFile("TELECON");
  Header();
}

void Teleconference::Header() {
  std::string arg = FormatInteger(room_);
  if (!room_cfg_.name.empty()) arg += " \"" + room_cfg_.name + "\"";
  // ShowPrompt takes its argument from the context, so promptArgument is set again before each
  // prompt that needs a different one.
  s_.ctx.promptArgument = arg;
  s_.out.ShowPrompt(351);
  s_.ctx.promptArgument = Handle();
  s_.out.ShowPrompt(352);
  SetChannelActivity(s_.ctx.controlDir, s_.channels(), s_.ctx.channel,
                     "Teleconference " + FormatInteger(room_));
  const int32_t mod = RoomModerators(s_.ctx.dataDir).Get(room_);
  // Both 0, no moderator, and -1, file not readable, show the prompt for a room without one.
  if (mod <= 0) {
    s_.out.ShowPrompt(415);
  } else {
    s_.ctx.promptArgument = FormatInteger(mod);
    s_.out.ShowPrompt(416);
  }
}

void Teleconference::SendToRoom(const std::string& line) {
  std::vector<int> present;
  {
    // The receivers are collected first, and this block ends the control file's lifetime before
    // any message is sent.
    rec::RecordFile control;
    if (OpenChannelStatusFile(s_.ctx.controlDir, s_.channels(), control)) {
      for (int ch = 0; ch <= s_.channels(); ++ch) {
        ChannelStatus st;
        // The caller's own channel is left out, so the sender does not get the line back through
        // the queue.
        if (ch != s_.ctx.channel && ReadChannelStatus(control, ch, st) && st.room == room_)
          present.push_back(ch);
      }
    }
  }
  for (int ch : present) SendChannelMessage(s_.locks, s_.ctx.controlDir, ch, line);
  // The link number is the one the last Poll found; without a link the line stays on this system.
  if (link_ > 0) {
    LiveLinkPacket p;
    p.room = room_;
    p.channel = s_.ctx.channel;
    p.handle = Handle().substr(0, 8);
    p.text = line;
    SendLiveLinkPacket(s_.ctx.controlDir, link_, s_.ctx.channel, p);
  }
}

void Teleconference::SendTyped(const std::string& typed) {
  if (typed.empty()) return;
  std::vector<std::string> lines = ActionLines(ActionConfig(), typed, Handle());
  // A typed action gives ready-made lines, which are printed here because the caller has seen only
  // the typed word. Ordinary text is already on the screen from the editor's echo, so it is only
  // sent, with the handle and colour codes in front.
  const bool action = !lines.empty();
  if (!action) {
    lines.push_back(ColorCode('5') + Handle() + ColorCode('2') + ":" + ColorCode('1') + " " + typed);
  }
  for (const std::string& line : lines) {
    if (action) s_.out.PrintLine(line);
    if ((optionsMask & 1) == 0) {
      // A value from FilteredLine means the line was caught: the caller sees the marked text and
      // that line is not sent, but the remaining lines of an action are still tried.
      if (std::optional<std::string> marked = FilteredLine(line)) {
        s_.ctx.promptArgument = *marked;
        s_.out.ShowPrompt(466);
        continue;
      }
    }
    SendToRoom(line);
  }
}

void Teleconference::Poll() {
  const std::string connects = ResolvePath(JoinPath(s_.ctx.controlDir, "CONNECTS.DAT"));
  // When CONNECTS.DAT is missing or empty the link stays as it was. The two notices appear only
  // when the link goes from none to some or back, not at every poll.
  if (FileSize(connects) > 0) {
    std::string bytes;
    const int up = ReadFile(connects, bytes) ? LiveLinkNumber(bytes) : 0;
    if (up > 0 && link_ == 0) {
      s_.out.PrintLine("TLIVE Connection Detected");
      link_ = up;
    } else if (up == 0 && link_ > 0) {
      s_.out.PrintLine("TLIVE Connect Lost");
      link_ = 0;
    }
  }
  s_.ShowMessages(1);
  if (link_ > 0) {
    for (const LiveLinkPacket& p : TakeLiveLinkPackets(s_.ctx.controlDir, s_.ctx.channel)) {
      // Taking packets removes them from the inbound file, so those of another type or room are
      // dropped here and not kept for later.
      if (p.type != 1 || p.room != room_) continue;
      s_.out.PrintText(ColorCode('5') + p.senderName + ColorCode('2') + "!" + p.text);
      s_.out.PrintNewLine();
      // The packet's text may carry colour codes of its own, so the input colour is set again for
      // what the caller types next.
      s_.out.PrintText(s_.ctx.inputColor);
    }
  }
}

std::string Teleconference::AskText() {
  s_.out.ShowPrompt(355);
  std::string mode;
  std::string text = InputLine(s_.keys, mode, "");
  // A lost carrier gives an empty text, so the commands that ask for one need only a single check
  // before they give up.
  return s_.Carrier() ? text : std::string();
}

int Teleconference::AskChannel() {
  ShowWhoIsOnline(s_.out, s_.ctx.controlDir, s_.channels());
  s_.out.ShowPrompt(356);
  std::string mode = "N";
  const std::string typed = InputLine(s_.keys, mode, "");
  // Channel 0 is a valid answer, so an empty one has to be caught as "none" before the number is
  // parsed.
  if (!s_.Carrier() || Trim(typed).empty()) return -1;
  const int ch = ParseLeadingInteger(typed);
  if (ch < 0 || ch > s_.channels()) return -1;
  return ch;
}

bool Teleconference::Command(int key) {
  const std::string handle = Handle();
  // Folds small letters to capitals: 'q' is 113, and 113 - 32 is 81, 'Q'.
  switch (key >= 'a' && key <= 'z' ? key - 32 : key) {
    case 'Q':
      Leave(true);
      return false;
    case 'W':
      ShowWhoIsOnline(s_.out, s_.ctx.controlDir, s_.channels());
      return true;
    case 'S': {
      const std::string text = AskText();
      if (text.empty()) return true;
      const int ch = AskChannel();
      if (ch < 0) return true;
      SendChannelMessage(s_.locks, s_.ctx.controlDir, ch,
                         ColorCode('6') + "*** From: " + ColorCode('3') + handle + ColorCode('2') +
                             ": " + ColorCode('1') + text);
      s_.out.ShowPrompt(357);
      return true;
    }
    case 'B': {
      const std::string text = AskText();
      if (text.empty()) return true;
      const std::string line = ColorCode('6') + "*** From: " + ColorCode('3') + handle +
                               ColorCode('2') + ": " + ColorCode('1') + text;
      // Unlike SendToRoom this goes to every channel from 0 up, whatever its room and with the
      // caller's own included.
      for (int ch = 0; ch <= s_.channels(); ++ch)
        SendChannelMessage(s_.locks, s_.ctx.controlDir, ch, line);
      s_.out.ShowPrompt(357);
      return true;
    }
    case 'P': {
      const int ch = AskChannel();
      if (ch < 0) return true;
      SendChannelMessage(s_.locks, s_.ctx.controlDir, ch,
                         ColorCode('6') + "*** " + ColorCode('2') + handle + " " + ColorCode('1') +
                             "is paging you to the teleconference.");
      s_.out.ShowPrompt(357);
      return true;
    }
    case 'R': {
      ShowWhoIsOnline(s_.out, s_.ctx.controlDir, s_.channels());
      s_.out.ShowPrompt(358);
      const std::string typed = s_.keys.InputNumber("Q", kRoomCount, "");
      if (!s_.Carrier()) return false;
      const int to = ParseLeadingInteger(typed);
      if (typed == "Q" || typed.empty() || to < 1 || to > kRoomCount || to == room_) return true;
      // The old room is told before room_ changes, because SendToRoom picks its receivers by
      // room_.
      SendToRoom(ColorCode('2') + handle + ColorCode('6') + " just moved to a different room.");
      room_ = to;
      EnterRoom(true);
      return true;
    }
    case 'H':
      // The -1 has to be written before Leave, which resets only a room word above 0 and so lets
      // it stand after the chat ends.
      SetRoomWord(-1);
      s_.out.ShowPrompt(359);
      Leave(true);
      return false;
    case 'A': {
      s_.out.ShowPrompt(410);
      std::string row;
      int n = 0;
      for (const std::string& w : ActionKeywords(ActionConfig())) {
        row += FitLeft(w, 12) + " ";
        // Six words of 12 columns plus a space make a row; the print after the loop catches a last
        // row that is not full.
        if (++n % 6 == 0) {
          s_.out.PrintLine(row);
          row.clear();
        }
      }
      if (!row.empty()) s_.out.PrintLine(row);
      s_.out.ShowPrompt(411);
      return true;
    }
    case 'M': {
      const int32_t user = s_.ctx.userNumber;
      if (MayModerate(room_cfg_, user)) {
        // The test and the claim happen in one callback under the file's lock, so a room that
        // already has a moderator keeps it. A result of 0 means this caller has just taken the
        // role.
        const int32_t before =
            RoomModerators(s_.ctx.dataDir).Change(room_, [user](int32_t v) { return v == 0 ? user : v; });
        s_.out.ShowPrompt(before == 0 ? 419 : 420);
      } else {
        s_.out.ShowPrompt(421);
      }
      EnterRoom(false);
      return true;
    }
    case 'U': {
      const int32_t user = s_.ctx.userNumber;
      // Only the caller's own number is cleared; another moderator's record is left alone.
      const int32_t before =
          RoomModerators(s_.ctx.dataDir).Change(room_, [user](int32_t v) { return v == user ? 0 : v; });
      if (before == user) s_.out.ShowPrompt(418);
      EnterRoom(false);
      return true;
    }
    default:
      MenuAndHeader();
      return true;
  }
}

// The farewell is skipped when the line is gone, but the room word and the moderator role are
// given up in both cases, as nobody else would clear them for this caller.
void Teleconference::Leave(bool farewell) {
  if (farewell) {
    SendToRoom(ColorCode('2') + Handle() + ColorCode('6') + " just left the teleconference.");
    s_.ShowMessages(1);
    s_.out.ShowPrompt(354);
  }
  s_.UpdateOwnStatus([](ChannelStatus& st) {
    if (st.room > 0) st.room = 0;
  });
  const int32_t user = s_.ctx.userNumber;
  const int32_t before =
      RoomModerators(s_.ctx.dataDir).Change(room_, [user](int32_t v) { return v == user ? 0 : v; });
  // User 0 is excluded because an empty record also holds 0 and would look like a role just given
  // up.
  if (before == user && user != 0 && farewell) s_.out.ShowPrompt(417);
}

void Teleconference::Run() {
  if (s_.ctx.emulation >= 1) s_.out.ClearScreen();
  s_.out.ShowPrompt(350);
  EnterRoom(true);
  const int inactivity = s_.ctx.mainConfig.inactivitySeconds;
  int64_t last_key = Clock().MonotonicMs();
  int64_t last_poll = -kPollMs - 1;
  bool belled = false;
  while (true) {
    // Nothing is polled while a line is being typed, so that incoming text does not break into it;
    // messages wait until the editor is empty.
    if (editor_.empty() && Clock().MonotonicMs() - last_poll > kPollMs) {
      Poll();
      last_poll = Clock().MonotonicMs();
      if (!s_.Carrier()) return Leave(false);
      // Text the editor held over is shown only after the poll's output, so it stands on the line
      // where the caller goes on typing.
      const std::string carry = editor_.TakeCarry();
      if (!carry.empty()) s_.out.PrintText(s_.ctx.inputColor + carry);
    }
    const int key = s_.keys.GetKey();
    if (!s_.Carrier()) return Leave(false);
    if (key < 0) {
      if (s_.ctx.localMode == 0 && inactivity > 0) {
        const int64_t idle = (Clock().MonotonicMs() - last_key) / 1000;
        // With a limit of 120 seconds the bell sounds once at 60 and the caller is hung up at 120.
        // Any key starts the count again and rearms the bell; local callers are not timed.
        if (!belled && idle >= inactivity / 2) {
          s_.out.PrintText("\a");
          belled = true;
        }
        if (idle >= inactivity) {
          s_.keys.HangUp();
          return Leave(false);
        }
      }
      continue;
    }
    last_key = Clock().MonotonicMs();
    belled = false;
    EditResult r = editor_.Key(key);
    if (r.command) {
      s_.out.PrintNewLine();
      s_.out.ShowPrompt(353);
      const int c = s_.keys.WaitForKey();
      if (c <= 0 || !s_.Carrier()) return Leave(false);
      s_.out.PrintNewLine();
      if (!Command(c)) return;
      last_poll = -kPollMs - 1;
      continue;
    }
    if (r.help) {
      MenuAndHeader();
      continue;
    }
    if (!r.echo.empty()) s_.out.PrintText(r.echo);
    if (r.send) {
      s_.out.PrintNewLine();
      SendTyped(r.sent);
      last_poll = -kPollMs - 1;
    }
  }
}

}  // namespace quorim::aux
