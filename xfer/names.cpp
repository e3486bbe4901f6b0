/*
 * Turns paths and peer-supplied names into file names, opens the file a transfer is received into,
 * and builds the list of files to send. A sent name goes through ShortFileName and then a
 * character filter in SafeReceivedName, and its result can be handed to OpenReceiveTarget as
 * safe_name. OpenReceiveTarget tries resuming first and otherwise creates a file exclusively,
 * which is what keeps existing files intact. FileSize is shared by the resume check and the send
 * list, with -1 meaning "not a regular file" and 0 an empty one.
 */
#include "xfer/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace quorim::xfer {

std::string ShortFileName(std::string_view path) {
  // Each separator is searched for in what the previous one left: "C:\IN\READ.ME" becomes
  // "\IN\READ.ME" after ':' and "READ.ME" after '\'.
  for (char sep : {':', '\\', '/'}) {
    size_t p = path.rfind(sep);
    if (p != std::string_view::npos) path.remove_prefix(p + 1);
  }
  size_t dot = path.find('.');
  if (dot == std::string_view::npos) return std::string(path);
  std::string_view base = path.substr(0, dot);
  std::string_view ext = path.substr(dot + 1);
  size_t dot2 = ext.find('.');
  if (dot2 != std::string_view::npos) ext = ext.substr(0, dot2);
  std::string out(base.substr(0, 8));
  out += '.';
  out += ext.substr(0, 3);
  return out;
}

std::string SafeReceivedName(std::string_view sent) {
  std::string name = ShortFileName(sent);
  std::string clean;
  for (char c : name) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare below 0x20 and
    // be dropped.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    clean += c;
  }
  // Trimming comes after the control characters are gone, so one of them cannot shield a leading
  // '-' or '.'. For ".bashrc" the 8.3 step gives ".bas", which ends as "bas".
  size_t lead = 0;
  while (lead < clean.size() && (clean[lead] == '-' || clean[lead] == '.' || clean[lead] == ' '))
    ++lead;
  clean.erase(0, lead);
  while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
  if (clean.empty()) return "NONAME.TMP";
  return clean;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ReceiveTarget OpenReceiveTarget(const std::string& argument, const std::string& safe_name,
                                bool resume, int64_t announced_size) {
  ReceiveTarget t;
  std::string dir;
  std::string name;
  if (!argument.empty() && argument.back() == '/') {
    dir = argument;
    name = safe_name;
  } else {
    // The slash stays in dir, so dir + name is a path even when dir is empty; "FILE" alone gives
    // an empty dir, checked below as ".".
    size_t slash = argument.rfind('/');
    dir = slash == std::string::npos ? std::string() : argument.substr(0, slash + 1);
    name = slash == std::string::npos ? argument : argument.substr(slash + 1);
  }
  if (name.empty() || name == "." || name == ".." || !IsDirectory(dir.empty() ? "." : dir)) {
    t.error = "Bad Pathname";
    return t;
  }
  std::string path = dir + name;
  if (Exists(path) && resume) {
    int64_t have = FileSize(path);
    if (have < 0) {
      t.error = "Bad Pathname";
      return t;
    }
    // With 5000 bytes on disk, an announced 5000 is skipped, 100000 resumes at offset 5000, and 10
    // falls through to a fresh name.
    if (announced_size > 0 && have == announced_size) {
      t.kind = ReceiveTarget::kSkip;
      t.path = path;
      return t;
    }
    if (announced_size <= 0 || have < announced_size) {
      // There is no O_TRUNC, so the existing bytes survive. The descriptor starts at position 0;
      // the place to continue is reported only in offset. O_NOFOLLOW makes the open fail if the
      // last component is a symbolic link.
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        t.error = "Bad Pathname";
        return t;
      }
      t.kind = ReceiveTarget::kResume;
      t.path = path;
      t.offset = have;
      t.fd = fd;
      return t;
    }
    // Longer than the file announced: not this file; receive it fresh.
  }
  static const char kVariants[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Attempt -1 is the unchanged name; attempts 0 to 35 replace its last character, so "FILE.ZIP"
  // is followed by "FILE.ZI0". back() is valid because an empty name was rejected above.
  for (int attempt = -1; attempt < static_cast<int>(sizeof(kVariants) - 1); ++attempt) {
    std::string candidate = name;
    if (attempt >= 0) candidate.back() = kVariants[attempt];
    std::string p = dir + candidate;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      t.kind = ReceiveTarget::kNew;
      t.path = p;
      t.fd = fd;
      return t;
    }
    // Only a taken name justifies another attempt; a different failure ends the search at once.
    if (errno != EEXIST) {
      t.error = "Bad Pathname";
      return t;
    }
  }
  t.kind = ReceiveTarget::kSkip;
  t.path = path;
  return t;
}

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return s.substr(b, e - b);
}

}  // namespace

std::vector<TransferListEntry> ReadTransferList(const std::string& argument, size_t limit) {
  std::vector<TransferListEntry> out;
  if (argument.empty() || argument[0] != '@') {
    // A plain argument is kept even with size -1, which lets the caller see that the file is
    // missing; limit is not applied here.
    if (!argument.empty()) out.push_back({argument, FileSize(argument)});
    return out;
  }
  std::string list = argument.substr(1);
  if (FileSize(list) <= 0) return out;
  std::ifstream in(list, std::ios::binary);
  std::string line;
  // The limit is tested before reading, so a limit of 0 reads no line. Entries that are dropped do
  // not count towards it.
  while (out.size() < limit && std::getline(in, line)) {
    line = Trim(line);
    if (line.empty()) continue;
    for (char& c : line)
      if (c == '\\') c = '/';
    int64_t size = FileSize(line);
    if (size > 0) out.push_back({line, size});
  }
  return out;
}

}  // namespace quorim::xfer
