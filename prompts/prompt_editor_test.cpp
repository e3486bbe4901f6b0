/*
 * Runs PromptEditorModel on a small source held in memory, feeding it single keys and checking the
 * area, the cursor, the returned Effect and the serialized bytes. Leaving a block has to put the
 * area back into the source first, so several tests type, press a leaving key and then compare
 * Serialize with the expected file. The last two tests run the whole RunPromptEditor on a
 * FakeConsole, with MemoryFiles in place of the disk.
 */
#include "prompts/prompt_editor.h"

#include <map>

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace quorim::prompts {
namespace {

using Effect = PromptEditorModel::Effect;

// Covers a comment ahead of the first block, a block of one line, an empty block, a block of two
// lines and a header with four digits. Serialize must give back these exact bytes, so every line
// ends in CR LF.
const char kSource[] =
    "English\r\n"
    "' comment\r\n"
    "~1 Welcome\r\n"
    "Hello\r\n"
    "~2 Empty\r\n"
    "~3 Two lines\r\n"
    "one\r\n"
    "two\r\n"
    "~1234 Odd header\r\n"
    "odd\r\n";

// Load leaves prompt 1 open; the tests start typing without a call to Open.
PromptEditorModel Loaded() {
  PromptEditorModel m;
  std::string error;
  EXPECT_TRUE(m.Load(kSource, &error)) << error;
  return m;
}

// The cast keeps bytes above 127 from becoming negative key codes where char is signed.
void Type(PromptEditorModel& m, std::string_view text) {
  for (char c : text) m.HandleKey(static_cast<unsigned char>(c));
}

TEST(PromptEditor, OpensBlocksByTheirThreeDigitNumber) {
  PromptEditorModel m = Loaded();
  EXPECT_EQ(m.prompt(), 1);
  EXPECT_EQ(m.area(), std::vector<std::string>{"Hello"});
  EXPECT_EQ(m.HeaderText(), "Welcome");
  m.Open(3);
  EXPECT_EQ(m.area(), (std::vector<std::string>{"one", "two"}));
  m.Open(123);  // "~1234" reads as 123
  EXPECT_EQ(m.area(), std::vector<std::string>{"odd"});
  m.Open(77);   // no such block: prompt 1
  EXPECT_EQ(m.prompt(), 1);
  EXPECT_EQ(m.area(), std::vector<std::string>{"Hello"});
  // A source without block 1 opens at its first line.
  std::string error;
  ASSERT_TRUE(m.Load("T\r\n~2\r\nx\r\n", &error));
  // This header has no blank in it, so HeaderText returns the whole line.
  EXPECT_EQ(m.HeaderText(), "~2");
  EXPECT_EQ(m.area(), std::vector<std::string>{"x"});
}

TEST(PromptEditor, UnchangedPromptsNeverSetModified) {
  PromptEditorModel m = Loaded();
  // Each move stores the area it leaves. Block 2 has no text lines, so passing through it must not
  // add a blank line to the source.
  for (int k : {key::kPgDn, key::kPgDn, key::kPgDn, key::kPgUp, key::kPgUp, 27}) m.HandleKey(k);
  EXPECT_FALSE(m.modified());
  EXPECT_EQ(m.Serialize(), kSource);
}

TEST(PromptEditor, EditsAreStoredWhenLeavingTheBlock) {
  PromptEditorModel m = Loaded();
  m.HandleKey(key::kEnd);
  Type(m, " there");
  // PgDn stores block 1 and then opens block 2, so the model is modified before the new area is
  // drawn.
  EXPECT_EQ(m.HandleKey(key::kPgDn), Effect::kRebuild);
  EXPECT_TRUE(m.modified());
  // The empty block 2 takes text; block 3 loses a line.
  Type(m, "now filled");
  m.HandleKey(key::kPgDn);
  // A newly opened block has the cursor on its first line, so this removes "one" and keeps "two".
  m.HandleKey(25);  // Ctrl-Y
  EXPECT_EQ(m.HandleKey(27), Effect::kQuit);
  EXPECT_EQ(m.Serialize(),
            "English\r\n' comment\r\n~1 Welcome\r\nHello there\r\n~2 Empty\r\nnow filled\r\n"
            "~3 Two lines\r\ntwo\r\n~1234 Odd header\r\nodd\r\n");
}

// A grown prompt that would pass the source's line limit is not dropped:
// the keys that leave the block report it and the area keeps the edit.
TEST(PromptEditor, AnAreaTooLongToStoreStaysInTheBlock) {
  std::string src = "T\r\n~1 One\r\nfirst\r\n~2 Two\r\n";
  // The title does not count towards the limit. The two headers and "first" make three lines, and
  // the loop adds 1997 more, which gives exactly 2000.
  for (size_t i = 3; i < kEditorMaxSourceLines; ++i) src += "x\r\n";
  PromptEditorModel m;
  std::string error;
  ASSERT_TRUE(m.Load(src, &error)) << error;
  ASSERT_EQ(m.LinesAfterStore(), kEditorMaxSourceLines);
  m.HandleKey(key::kEnd);
  // LinesAfterStore is now 2000 - 1 + 2 = 2001, since the area came from one source line and holds
  // two.
  m.HandleKey(13);  // a second line: one more than the limit
  Type(m, "kept");
  for (int k : {key::kPgDn, key::kPgUp, key::kF1 + 1, key::kF1 + 8, 27})
    EXPECT_EQ(m.HandleKey(k), Effect::kTooLong) << k;
  EXPECT_EQ(m.area(), (std::vector<std::string>{"first", "kept"}));
  EXPECT_EQ(m.prompt(), 1);
  // The flag follows the source, not the area, so an edit that could not be stored leaves it
  // unset.
  EXPECT_FALSE(m.modified());
  EXPECT_EQ(m.Serialize(), src);
  // Shortened again, it is stored.
  m.HandleKey(25);
  // Ctrl-Y took out "kept", so the count is back to 2000 - 1 + 1 = 2000 and Esc can store.
  EXPECT_EQ(m.HandleKey(27), Effect::kQuit);
}

TEST(PromptEditor, TypingPadsScrollsAndStopsAt132) {
  PromptEditorModel m = Loaded();
  m.HandleKey(key::kDown);
  // Nine steps from column 1 reach column 10. "Hello" fills five columns, so four blanks go in
  // before the X.
  for (int i = 0; i < 9; ++i) m.HandleKey(key::kRight);
  Type(m, "X");  // past the end: padded with blanks up to the cursor
  EXPECT_EQ(m.area()[0], "Hello    X");
  m.HandleKey(key::kHome);
  // The line holds 10 characters, so 122 of the 200 keys fit. The cursor then stands at position 1
  // + 122 = 123, which is scroll 43 plus column 80.
  for (int i = 0; i < 200; ++i) m.HandleKey('y');
  EXPECT_EQ(m.area()[0].size(), 132u);
  EXPECT_EQ(m.column(), 80);
  EXPECT_EQ(m.scroll(), 43);  // a full line takes no more, and the cursor stays
  // Overwrite mode replaces; Ins toggles.
  m.HandleKey(key::kIns);
  EXPECT_FALSE(m.insert_mode());
  m.HandleKey(key::kHome);
  // Overwriting does not lengthen the line, so a full line still accepts the key.
  Type(m, "Z");
  EXPECT_EQ(m.area()[0][0], 'Z');
  EXPECT_EQ(m.area()[0].size(), 132u);
}

TEST(PromptEditor, EnterSplitsUpToTwentyLines) {
  PromptEditorModel m = Loaded();
  m.HandleKey(key::kRight);
  m.HandleKey(key::kRight);
  m.HandleKey(13);
  EXPECT_EQ(m.area(), (std::vector<std::string>{"He", "llo"}));
  EXPECT_EQ(m.line(), 2);
  for (int i = 0; i < 30; ++i) m.HandleKey(13);
  EXPECT_EQ(m.area().size(), 20u);
  // Backspace at column 1 does nothing; Del on an empty line removes it.
  m.HandleKey(8);
  EXPECT_EQ(m.area().size(), 20u);
  m.HandleKey(key::kUp);
  m.HandleKey(key::kDel);
  EXPECT_EQ(m.area().size(), 19u);
}

TEST(PromptEditor, FunctionKeysStoreFirst) {
  PromptEditorModel m = Loaded();
  Type(m, "A");
  EXPECT_EQ(m.HandleKey(key::kF1 + 1), Effect::kSave);
  // F2 only stores the area and reports kSave. The flag stays set until the caller uses
  // clear_modified.
  EXPECT_TRUE(m.modified());
  EXPECT_NE(m.Serialize().find("AHello"), std::string::npos);
  EXPECT_EQ(m.HandleKey(key::kF1 + 8), Effect::kCompile);
  EXPECT_EQ(m.HandleKey(key::kF1 + 2), Effect::kGoto);
  EXPECT_EQ(m.HandleKey(key::kF1 + 3), Effect::kList);
  EXPECT_EQ(m.HandleKey(key::kF1), Effect::kHelp);
  // Ctrl-C types the colour-code lead-in.
  m.HandleKey(3);
  // The function keys left the cursor in place behind the "A", so the new character lands second.
  EXPECT_EQ(m.area()[0].substr(0, 2), std::string("A\x03"));
}

TEST(PromptEditor, RefusesSourcesTooLongToHold) {
  std::string big = "T\r\n";
  // The title is not counted, so this is one line over the limit of 2000.
  for (int i = 0; i < 2001; ++i) big += "x\r\n";
  PromptEditorModel m;
  std::string error;
  EXPECT_FALSE(m.Load(big, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PromptEditor, PromptListEntries) {
  PromptEditorModel m = Loaded();
  std::vector<std::string> e = PromptListEntries(m.source());
  ASSERT_EQ(e.size(), 4u);
  // "Welcome" has 7 characters and is padded with 25 blanks to 32. With 6 for the number and 2
  // blanks behind, the entry is 40 wide.
  EXPECT_EQ(e[0], "(  1) Welcome" + std::string(25, ' ') + "  ");
  EXPECT_EQ(e[0].size(), 40u);
  // The list shows all four digits, although Open finds this block as 123. The number part grows
  // to seven characters.
  EXPECT_EQ(e[3].substr(0, 7), "(1234) ");
}

// Stands in for the disk: a path that was not stored reads as absent, and Replace always succeeds
// and leaves the error string alone.
class MemoryFiles : public CompilerFiles {
 public:
  std::optional<std::string> Read(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  bool Replace(const std::string& path, std::string_view bytes, std::string*) override {
    files[path] = std::string(bytes);
    return true;
  }
  std::map<std::string, std::string> files;
};

TEST(PromptEditorScreen, EditSaveCompileAndLeave) {
  MemoryFiles files;
  files.files["/t/DEFAULT.S"] = kSource;
  FakeConsole console;
  // End of line 1, type "!", F9 (saves, then compiles), a key, Esc.
  console.PushKey(key::kEnd);
  console.PushKey('!');
  console.PushKey(key::kF1 + 8);
  console.PushKey(' ');
  console.PushKey(27);
  // The directory has no closing slash here and has one in the next test; both must lead to the
  // same kind of path.
  RunPromptEditor(console, "/t", files);
  EXPECT_NE(files.files["/t/DEFAULT.S"].find("Hello!\r\n"), std::string::npos);
  ASSERT_TRUE(files.files.count("/t/DEFAULT.STR"));
  std::string text = console.Text();
  EXPECT_NE(text.find("Quorim BBS String Editor/Compiler 1.00"), std::string::npos);
  EXPECT_NE(text.find("Loading /t/DEFAULT.S"), std::string::npos);
  EXPECT_NE(text.find("Compilation Complete."), std::string::npos);
}

TEST(PromptEditorScreen, MissingSourceSaysSo) {
  MemoryFiles files;
  FakeConsole console;
  // No keys are queued, so the editor has to return by itself when the source is absent. The
  // message shows the path in capitals.
  console.SetInteractive(false);
  RunPromptEditor(console, "/t/", files);
  EXPECT_NE(console.Text().find("/T/DEFAULT.S not found."), std::string::npos);
}

}  // namespace
}  // namespace quorim::prompts
