// The prompt-string compiler: turns a source (.S) into <language>.STR.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorim::prompts {

// What the compiler shows and asks, so tests can record it and the program
// can draw it on the local console.
class CompilerScreen {
 public:
  virtual ~CompilerScreen() = default;
  virtual void Clear() = 0;
  // One line of text followed by a line end.
  virtual void PrintLine(std::string_view text) = 0;
  // Text at a screen position (1-based), no line end.
  virtual void PrintAt(int row, int column, std::string_view text) = 0;
  // Shows prompt and reads one line (without its end); empty at end of input.
  virtual std::string ReadLine(std::string_view prompt) = 0;
};

// File access of the compiler.
class CompilerFiles {
 public:
  virtual ~CompilerFiles() = default;
  // The file's bytes; nullopt when it is missing or unreadable. The real
  // files are found without regard to case.
  virtual std::optional<std::string> Read(const std::string& path) = 0;
  // Replaces path with bytes whole, through a temporary file in the same
  // directory renamed over it, so a failure leaves the old file as it was.
  // Returns false with *error set on failure.
  virtual bool Replace(const std::string& path, std::string_view bytes,
                       std::string* error) = 0;
};

// The real file system.
CompilerFiles& RealCompilerFiles();

struct PromptFileNames {
  std::string source;
  std::string output;
};

// Source and output names for a name as given (outside path text: "\"
// becomes "/", a drive letter is mapped). A last
// path component without "." gets ".S" for the source; the output is the
// source with the extension of its last component replaced by ".STR" (a dot
// in a directory name never counts).
PromptFileNames NamesForPromptSource(std::string_view name);

enum class CompileResult {
  kCompiled,
  kNoName,       // nothing given
  kNotFound,     // source missing or empty
  kSourceError,  // the parser found an error; nothing written
  kWriteError,   // the output could not be written; the old file is kept
};

// Compiles name (see NamesForPromptSource); an empty name is asked for.
// Shows the banner, the progress, the diagnostics and the outcome.
CompileResult CompilePromptFile(std::string name, CompilerScreen& screen,
                                CompilerFiles& files = RealCompilerFiles());

}  // namespace quorim::prompts
