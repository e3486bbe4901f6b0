// The sysop's full-screen editor for prompt sources: one prompt block at a
// time in an editing area, stored back into the source when the sysop moves
// to another prompt, saves, compiles or leaves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "common/prompts/prompt_compiler.h"

namespace quorim::prompts {

inline constexpr size_t kEditorMaxSourceLines = 2000;
inline constexpr size_t kEditorMaxAreaLines = 100;
inline constexpr int kEditorGrowLimit = 20;  // Enter adds lines only below this
inline constexpr int kEditorMaxLineLength = 132;
inline constexpr int kEditorMaxScroll = 52;

// The source in memory and the block being edited. No screen, no disk.
class PromptEditorModel {
 public:
  // Takes the source bytes (title line, then the other lines). False with
  // *error set when the source holds more lines than the editor keeps, so
  // nothing of it is ever cut off.
  bool Load(std::string_view bytes, std::string* error);
  // The source as a file: title, then every line, CR LF each.
  std::string Serialize() const;

  // Makes prompt the current one and fills the area from its block (see
  // OpenBlock). A number without a block opens prompt 1 at the first line.
  void Open(int prompt);
  // Puts the area back into the source; sets modified when that changes
  // it. False when the block would push the source past its limit: the
  // source and the area are then both kept as they are.
  bool Store();

  // What a key did, so the screen knows what to draw.
  enum class Effect {
    kNone, kLine, kArea, kCursor,            // redraw the current line, the area, or move
    kRebuild,                                // another prompt: build the screen again
    kSave, kGoto, kList, kHelp, kShell, kCompile, kQuit,  // for the program
    kTooLong,  // the area could not be stored: the block stays on screen
  };
  // One key of platform/keys.h. Keys that leave the block store it first.
  Effect HandleKey(int key);

  const std::string& title() const { return title_; }
  const std::vector<std::string>& source() const { return lines_; }
  const std::vector<std::string>& area() const { return area_; }
  int prompt() const { return prompt_; }
  // The header's text after its first blank (the whole header without one).
  std::string HeaderText() const;
  int line() const { return line_; }      // 1-based area line
  int column() const { return column_; }  // 1..80
  int scroll() const { return scroll_; }  // 0..52
  bool modified() const { return modified_; }
  void clear_modified() { modified_ = false; }
  bool insert_mode() const { return insert_; }
  // Source lines after storing the area.
  size_t LinesAfterStore() const { return lines_.size() - taken_ + area_.size(); }

 private:
  void TypeChar(char c);
  void Enter();
  void DeleteLine();
  std::string& Current() { return area_[static_cast<size_t>(line_ - 1)]; }
  int Position() const { return scroll_ + column_; }

  std::string title_;
  std::vector<std::string> lines_;
  int prompt_ = 1;
  size_t header_ = 0;  // index of the block's "~" line in lines_
  size_t first_ = 0;   // index of the block's first text line
  size_t taken_ = 0;   // source lines the area came from
  std::vector<std::string> area_{""};
  int line_ = 1;
  int column_ = 1;
  int scroll_ = 0;
  bool modified_ = false;
  bool insert_ = true;
};

// Lists the prompts of a source as the editor's F4 shows them: "(###) " and
// the description in 32 characters and two blanks, two to a row.
std::vector<std::string> PromptListEntries(const std::vector<std::string>& source);

// Runs the editor on the console: the file choice from text_dir (DEFAULT.S
// and one source per LANGUAGE.CFG line in the current directory), then the
// editing screen. Returns when the sysop leaves.
void RunPromptEditor(Console& console, const std::string& text_dir,
                     CompilerFiles& files = RealCompilerFiles());

}  // namespace quorim::prompts
