// tstring [file]: compiles a prompt source into its .STR file. Without a
// name it edits the sources of the installation in the current directory
// (when SYSPATHS.CFG is there), else it asks for the file to compile.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/context/channel_context.h"
#include "common/records/system_paths.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/keys.h"
#include "common/prompts/prompt_compiler.h"
#include "prompts/prompt_editor.h"

namespace {

// The compiler's screen on the local console. Without a terminal the
// console prints plain lines; the name is then read from standard input.
class ConsoleScreen : public quorim::prompts::CompilerScreen {
 public:
  explicit ConsoleScreen(quorim::Console& console) : console_(console) {}
  void Clear() override { console_.ClearScreen(); }
  void PrintLine(std::string_view text) override {
    console_.Write(text);
    console_.Write("\r\n");
  }
  void PrintAt(int row, int column, std::string_view text) override {
    if (!console_.Interactive()) return;  // positions mean nothing in a log
    console_.MoveCursor(row, column);
    console_.Write(text);
  }
  std::string ReadLine(std::string_view prompt) override {
    console_.Write(prompt);
    std::string line;
    if (!console_.Interactive()) {
      if (!std::getline(std::cin, line)) line.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      console_.Write("\r\n");
      return line;
    }
    while (true) {
      int key = console_.ReadKey(-1);
      if (key == quorim::kNoKey || key == 13 || key == 10) break;
      if ((key == 8 || key == 127) && !line.empty()) {
        line.pop_back();
        console_.Write("\b \b");
      } else if (key >= 32 && key < 256 && key != 127) {
        line += static_cast<char>(key);
        console_.Write(std::string(1, static_cast<char>(key)));
      }
    }
    console_.Write("\r\n");
    return line;
  }

 private:
  quorim::Console& console_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: tstring [file[.S]]\n";
    return 2;
  }
  std::unique_ptr<quorim::Console> console = quorim::OpenConsole();
  ConsoleScreen screen(*console);
  std::string name = argc == 2 ? argv[1] : "";
  if (name.empty()) {
    std::optional<std::string> paths = quorim::FindExisting(quorim::kSystemPathsFile);
    if (paths && quorim::FileSize(*paths) > 0) {
      quorim::ChannelContext ctx;
      quorim::IoStatus st = quorim::LoadSystemPaths(ctx, 0);
      if (!st) {
        screen.PrintLine(st.message);
        return 1;
      }
      quorim::prompts::RunPromptEditor(*console, ctx.textDir);
      return 0;
    }
  }
  auto result = quorim::prompts::CompilePromptFile(name, screen);
  return result == quorim::prompts::CompileResult::kCompiled ? 0 : 1;
}
