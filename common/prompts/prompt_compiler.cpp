/*
 * Compiles a prompt source into a .STR file, reporting to a screen interface. CompilePromptFile()
 * derives both file names, reads the source, parses it, prints the diagnostics, and only then
 * encodes and replaces the output, so each earlier failure returns with the old output untouched.
 * Files are reached through CompilerFiles, whose disk version finds names whatever their case.
 */
#include "common/prompts/prompt_compiler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/terminal/prompt_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "common/prompts/prompt_source.h"

namespace quorim::prompts {

namespace {

class RealFiles : public CompilerFiles {
 public:
  std::optional<std::string> Read(const std::string& name) override {
    std::optional<std::string> path = FindExisting(name);
    if (!path) return std::nullopt;
    struct stat st;
    // Opening a directory can succeed on some systems, so the type is checked first; anything but
    // a regular file counts as missing.
    if (stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  }

  bool Replace(const std::string& name, std::string_view bytes, std::string* error) override {
    // An existing file (or directory) of another case is the one replaced.
    if (IoStatus s = RewriteFile(ResolvePath(name), bytes); !s) {
      *error = "cannot write " + name + ": " + s.message;
      return false;
    }
    return true;
  }
};

// Changes ASCII letters only and ignores the locale, so other bytes in a path pass through as they
// are.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

}  // namespace

// Built on the first call and kept until exit, so the reference can serve as a default argument.
CompilerFiles& RealCompilerFiles() {
  static RealFiles files;
  return files;
}

PromptFileNames NamesForPromptSource(std::string_view name) {
  std::string path = FromOutsidePath(name);
  size_t slash = path.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Searching from the last component skips dots in directories: in "/srv/bbs.v2/text/GERMAN" it
  // starts at "GERMAN" and finds none. The first dot there counts, so "my.lang.s" gives "my.STR".
  size_t dot = path.find('.', base);
  PromptFileNames names;
  if (dot == std::string::npos) {
    names.source = path + ".S";
    names.output = path + ".STR";
  } else {
    names.source = path;
    names.output = path.substr(0, dot) + ".STR";
  }
  return names;
}

CompileResult CompilePromptFile(std::string name, CompilerScreen& screen,
                                CompilerFiles& files) {
  if (name.empty()) {
    name = screen.ReadLine("String File to Compile: ");
    if (name.empty()) {
      screen.PrintLine("Must give name of .S file to compile.");
      return CompileResult::kNoName;
    }
  }
  PromptFileNames names = NamesForPromptSource(name);

  screen.Clear();
  screen.PrintLine("");
  screen.PrintLine("TLBO String Compiler 1.00");
  screen.PrintLine("");

  std::optional<std::string> bytes = files.Read(names.source);
  // An empty file is reported exactly like a missing one.
  if (!bytes || bytes->empty()) {
    screen.PrintLine("");
    screen.PrintLine(Upper(names.source) + " not found.");
    screen.PrintLine("");
    return CompileResult::kNotFound;
  }

  PromptSource src = ParsePromptSource(*bytes);
  // The parse is done in one go; the progress shows where it ended.
  screen.PrintAt(7, 1, "Line " + std::to_string(src.line_count));
  if (!src.block_numbers.empty()) {
    // Blanks the field first, so a shorter number leaves no old digits behind.
    screen.PrintAt(8, 1, std::string(13, ' '));
    screen.PrintAt(8, 1, "String #" + std::to_string(src.block_numbers.back()));
  }
  screen.PrintLine("");
  // Warnings are printed too but do not stop the run; only ok() decides that.
  for (const SourceDiagnostic& d : src.diagnostics) {
    screen.PrintLine(std::string(d.error ? "Error" : "Warning") + ", line " +
                     std::to_string(d.line) + ": " + d.message);
  }
  if (!src.ok()) {
    screen.PrintLine("");
    screen.PrintLine(names.output + " not written.");
    screen.PrintLine("");
    return CompileResult::kSourceError;
  }

  std::string out;
  std::string error;
  // If encoding fails, Replace() is not called and error stays empty, which is how the message
  // below tells the two failures apart.
  if (!EncodePromptFile(src.title, src.prompts, &out) ||
      !files.Replace(names.output, out, &error)) {
    screen.PrintLine("");
    screen.PrintLine(error.empty() ? "cannot encode " + names.output : error);
    screen.PrintLine(names.output + " not written.");
    screen.PrintLine("");
    return CompileResult::kWriteError;
  }
  screen.PrintLine("");
  screen.PrintLine("");
  screen.PrintLine("Compilation Complete.");
  screen.PrintLine("");
  return CompileResult::kCompiled;
}

}  // namespace quorim::prompts
