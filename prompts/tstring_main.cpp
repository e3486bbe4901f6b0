// tstring [file]: compiles a prompt source into its .STR file.
#include <unistd.h>

#include <iostream>
#include <string>

#include "prompts/prompt_compiler.h"

namespace {

// The local console: ANSI positioning on a terminal, plain lines otherwise
// (a script or a log reads the messages; positioned progress is left out).
class StdioScreen : public quorim::prompts::CompilerScreen {
 public:
  StdioScreen() : tty_(isatty(STDOUT_FILENO) == 1) {}
  void Clear() override {
    if (tty_) std::cout << "\x1b[2J\x1b[1;1H" << std::flush;
  }
  void PrintLine(std::string_view text) override { std::cout << text << '\n' << std::flush; }
  void PrintAt(int row, int column, std::string_view text) override {
    if (!tty_) return;
    std::cout << "\x1b[" << row << ';' << column << 'H' << text << std::flush;
  }
  std::string ReadLine(std::string_view prompt) override {
    std::cout << prompt << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return "";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  bool tty_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: tstring [file[.S]]\n";
    return 2;
  }
  StdioScreen screen;
  std::string name = argc == 2 ? argv[1] : "";
  auto result = quorim::prompts::CompilePromptFile(name, screen);
  return result == quorim::prompts::CompileResult::kCompiled ? 0 : 1;
}
