/*
 * Finds, lists, reads and replaces the compiled files of an installation. FindInstallDirs settles
 * the two directories that the other functions take. ListCompiledFiles and ReadCompiledFiles
 * gather what is there, while WriteCompiledFiles checks the directories, stages every file and
 * then commits them together. CompiledFileName decides throughout which names belong to the set
 * and in which directory.
 */
#include "common/config/config_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <span>

#include "common/base/file_util.h"
#include "common/records/event_entry.h"
#include "common/records/shared_file.h"
#include "common/records/system_paths.h"
#include "platform/record.h"

namespace quorim::tconfig {
namespace fs = std::filesystem;
namespace {

// A directory as the shared-file helpers take it: "" or ending in "/".
std::string DirPrefix(const std::string& dir) {
  // An empty name stays empty, meaning the current directory; adding a slash would turn it into
  // the root.
  return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

}  // namespace

IoStatus FindInstallDirs(const std::string& mainDir, InstallDirs& out) {
  // Both directories start as mainDir, so each early return below that reports success leaves a
  // usable answer.
  out = InstallDirs{mainDir, mainDir};
  const std::string file = SharedFilePath(DirPrefix(mainDir), kSystemPathsFile);
  std::string bytes;
  IoStatus s = ReadFile(file, bytes);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  SystemPaths paths;
  if (bytes.empty()) return IoStatus::Ok();
  if (!rec::Decode(SystemPaths::Layout(),
                   std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), paths))
    return IoStatus::Fail(EBADMSG, "read the system paths of", file);
  std::string data = ConfigDirectory(paths.data);
  if (data.empty()) return IoStatus::Ok();
  // With mainDir /bbs, the field DATA gives /bbs/DATA. Trailing slashes are then cut, but a lone /
  // stays.
  if (data.front() != '/') data = JoinPath(mainDir, data);
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  out.data = data;
  return IoStatus::Ok();
}

std::string CompiledFilePath(const InstallDirs& dirs, const std::string& name, Place place) {
  return SharedFilePath(DirPrefix(place == Place::kData ? dirs.data : dirs.main), name);
}

std::vector<std::string> ListCompiledFiles(const InstallDirs& dirs) {
  std::set<std::string> names;
  for (Place where : {Place::kMain, Place::kData}) {
    const std::string& dir = where == Place::kData ? dirs.data : dirs.main;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
      Place place = Place::kMain;
      std::string name = CompiledFileName(e.path().filename().string(), &place);
      // A file counts only in the directory its name belongs to. When both directories are the
      // same, the two passes still find every file, each in the pass for its place. The set drops
      // double names and sorts the result.
      if (!name.empty() && place == where && e.is_regular_file(ec)) names.insert(name);
    }
  }
  return {names.begin(), names.end()};
}

IoStatus ReadCompiledFiles(const InstallDirs& dirs, std::map<std::string, std::string>& files) {
  for (const std::string& name : ListCompiledFiles(dirs)) {
    Place place = Place::kMain;
    CompiledFileName(name, &place);
    std::string bytes;
    // The first failed read ends the loop, and files keeps what was read before it.
    if (IoStatus s = ReadFile(CompiledFilePath(dirs, name, place), bytes); !s) return s;
    files[name] = std::move(bytes);
  }
  return IoStatus::Ok();
}

std::string KeepEventRunDates(const std::string& compiled, const std::string& old) {
  std::string out = compiled;
  const size_t size = kEventEntrySize;
  // Records are compared by position, up to the shorter of the two files. With 45-byte records,
  // 135 new bytes against 90 old ones leave the third record as compiled.
  for (size_t at = 0; at + size <= out.size() && at + size <= old.size(); at += size) {
    EventEntry now, before;
    const auto bytes = [](const std::string& s, size_t from) {
      return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()) + from, kEventEntrySize);
    };
    rec::Decode(EventEntry::Layout(), bytes(out, at), now);
    rec::Decode(EventEntry::Layout(), bytes(old, at), before);
    // A changed command or time makes it a different event, so the old date is not carried over.
    if (now.command != before.command || now.startTime != before.startTime) continue;
    now.lastRunDate = before.lastRunDate;
    std::vector<uint8_t> buf(bytes(out, at).begin(), bytes(out, at).end());
    rec::Encode(EventEntry::Layout(), now, buf);
    out.replace(at, size, reinterpret_cast<const char*>(buf.data()), size);
  }
  return out;
}

IoStatus WriteCompiledFiles(const InstallDirs& dirs, const std::vector<OutputFile>& files,
                            std::vector<std::string>* written) {
  // All directories are checked before anything is removed or staged, so a missing or read-only
  // one changes nothing on disk.
  for (const OutputFile& f : files) {
    const std::string& dir = f.place == Place::kData ? dirs.data : dirs.main;
    const std::string d = dir.empty() ? "." : dir;
    std::error_code ec;
    if (!fs::is_directory(d, ec))
      return IoStatus::Fail(ENOENT, "find the directory for " + f.name + ":", d);
    if (access(d.c_str(), W_OK) != 0) return IoStatus::Fail(errno, "write in", d);
  }
  // What an earlier run killed mid-way left behind.
  auto compiled = [](const std::string& name) { return !CompiledFileName(name).empty(); };
  RemoveStaleTemporaries(dirs.main, compiled);
  // Skipped when both names are equal, as the directory has just been swept.
  if (dirs.data != dirs.main) RemoveStaleTemporaries(dirs.data, compiled);

  // Every new file is on disk before the first old one is replaced, so a
  // failure or a kill while writing leaves the old set whole.
  RewriteSet set;
  std::vector<std::string> paths;
  for (const OutputFile& f : files) {
    paths.push_back(CompiledFilePath(dirs, f.name, f.place));
    std::string bytes = f.bytes;
    if (f.name == kEventsFile) {
      std::string old;
      // If the old file can't be read, the events keep the dates they were compiled with.
      if (ReadFile(paths.back(), old)) bytes = KeepEventRunDates(bytes, old);
    }
    // A return here comes before Commit, so no old file has been replaced yet.
    if (IoStatus s = set.Stage(paths.back(), bytes, static_cast<int>(f.mode)); !s) {
      s.message = f.name + ": " + s.message;
      return s;
    }
  }
  std::string failed;
  IoStatus s = set.Commit(&failed);
  // Asks renamed() rather than s, because Commit can fail after the renames, and the new files are
  // then in place all the same.
  if (set.renamed() && written != nullptr) *written = paths;
  if (!s) {
    for (const OutputFile& f : files)
      if (CompiledFilePath(dirs, f.name, f.place) == failed) s.message = f.name + ": " + s.message;
  }
  return s;
}

}  // namespace quorim::tconfig
