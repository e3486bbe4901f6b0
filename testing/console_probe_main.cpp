// A test program on the real console: shows a CP437 box, then names each
// key pressed ("key F1") until 'q'. Headless, it says so and ends.
#include <unistd.h>

#include "platform/console.h"
#include "platform/keys.h"

int main() {
  auto console = quorim::OpenConsole();
  console->SetAttribute(0x1E);
  console->Write("\xC9\xCD\xCD\xBB\r\n");
  console->SetAttribute(0x07);
  if (!console->Interactive()) {
    console->Write("headless\r\n");
    return console->ReadKey(-1) == quorim::kNoKey ? 0 : 1;
  }
  console->Write("ready\r\n");
  for (;;) {
    int k = console->ReadKey(-1);
    if (k == quorim::kNoKey) return 2;  // the terminal went away
    if (k == 'q') break;
    console->Write("key " + quorim::KeyName(k) + "\r\n");
  }
  console->Write("bye\r\n");
  return 0;
}
