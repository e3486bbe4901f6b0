/*
 * Turns path text from outside into Linux paths, finds files whose case differs from the request,
 * matches DOS wildcards and reduces foreign names to plain base names. FromOutsidePath consults
 * the drive table, which is shared by the whole process and guarded by one mutex. FindExisting and
 * ResolvePath both rest on Resolve, which walks a path one component at a time and reads a
 * directory only when the exact spelling is absent. ListDirectory combines that lookup with
 * WildcardMatch and sorts by CompareNames, the same order that picks between spellings.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace quorim {

namespace {

// Guards g_main_dir and g_drives together. It is not recursive, so a function that holds it must
// not call MainDirectory or DriveDirectory.
std::mutex g_drive_mutex;
std::string g_main_dir = ".";
std::array<std::string, 26> g_drives;  // "" = the main directory

// Folds a-z by hand, so the locale has no say and bytes above 127 stay as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int LetterIndex(char c) { return IsLetter(c) ? Upper(c) - 'A' : -1; }

// dir + "/" + name without doubling the '/'.
std::string Join(std::string_view dir, std::string_view name) {
  // Leading slashes of name go, so even an absolute name lands beneath dir.
  size_t lead = name.find_first_not_of('/');
  name = lead == std::string_view::npos ? std::string_view() : name.substr(lead);
  // An empty dir yields the bare name, not "/name"; Resolve needs this to keep relative paths
  // relative.
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (name.empty()) return out;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Entry names of dir, "." and ".." left out. Empty when dir cannot be read.
std::vector<std::string> ReadNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty pieces are skipped: "a//b/" gives "a" and "b". The views point into path, which must
    // outlive them.
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Resolves path by the case rule. missing is set to the index of the first
// component with no match (parts.size() when all exist); the components from
// there on are appended as given.
std::string Resolve(std::string_view path, size_t& missing) {
  std::vector<std::string_view> parts = SplitComponents(path);
  std::string cur = !path.empty() && path[0] == '/' ? "/" : "";
  missing = parts.size();
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view comp = parts[i];
    // missing doubles as a flag: once it is below parts.size(), no later component is looked up on
    // disk.
    if (missing == parts.size() && comp != "." && comp != "..") {
      std::string exact = Join(cur, comp);
      if (!Exists(exact)) {
        const std::string* best = nullptr;
        std::vector<std::string> names = ReadNames(cur);
        for (const std::string& n : names) {
          // readdir gives no fixed order, so the smallest match by CompareNames is kept to make
          // the choice repeatable. best points into names, which must not change while it is in
          // use.
          if (SameNameIgnoringCase(n, comp) && (!best || CompareNames(n, *best) < 0)) best = &n;
        }
        if (best) {
          cur = Join(cur, *best);
          continue;
        }
        missing = i;
      }
    }
    // Reached by exact matches, by "." and "..", and by everything from the first missing
    // component on.
    cur = Join(cur, comp);
  }
  return cur;
}

// One part (base or extension) against its pattern.
bool MatchPart(std::string_view p, std::string_view n) {
  // star is the position of the latest '*', mark the name position up to which it has swallowed.
  // On a mismatch the star takes one more character and matching resumes behind it. "A*B" against
  // "AXXBXXB" first matches B at index 3, finds name left over, and moves mark on until B matches
  // at index 6.
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && Upper(p[pi]) == Upper(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  // Name used up: trailing '?' match nothing, as do '*'.
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
  return pi == p.size();
}

// "x.tar.gz" splits into "x.tar" and "gz". Both results are views into s.
void SplitAtLastDot(std::string_view s, std::string_view& base, std::string_view& ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    ext = {};
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

bool IsKind(const std::string& path, EntryKind kind) {
  if (kind == EntryKind::kAll) return true;
  struct stat st;
  // stat follows links, unlike Exists: a link to a regular file counts as a file, and a dangling
  // one is listed only under kAll.
  if (::stat(path.c_str(), &st) != 0) return false;
  return kind == EntryKind::kDirectories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

void SetMainDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> l(g_drive_mutex);
  // Storing "." for an empty dir keeps g_main_dir from ever being empty.
  g_main_dir = dir.empty() ? "." : dir;
}

std::string MainDirectory() {
  std::lock_guard<std::mutex> l(g_drive_mutex);
  return g_main_dir;
}

void SetDriveDirectory(char letter, const std::string& dir) {
  int i = LetterIndex(letter);
  if (i < 0) return;
  std::lock_guard<std::mutex> l(g_drive_mutex);
  g_drives[static_cast<size_t>(i)] = dir;
}

void ClearDriveDirectories() {
  std::lock_guard<std::mutex> l(g_drive_mutex);
  for (std::string& d : g_drives) d.clear();
}

std::string DriveDirectory(char letter) {
  int i = LetterIndex(letter);
  std::lock_guard<std::mutex> l(g_drive_mutex);
  if (i >= 0 && !g_drives[static_cast<size_t>(i)].empty()) return g_drives[static_cast<size_t>(i)];
  // The default is looked up at each call, not copied into the table, so a later SetMainDirectory
  // also moves every unmapped letter.
  return g_main_dir;
}

std::string FromOutsidePath(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.size() >= 2 && IsLetter(s[0]) && s[1] == ':') {
    std::string dir = DriveDirectory(s[0]);
    // The search starts behind the colon: in "C:/QRM/X" it finds index 3, so "QRM/X" is joined to
    // the drive's directory.
    size_t rest = s.find_first_not_of('/', 2);
    if (rest == std::string::npos) return dir;
    return Join(dir, std::string_view(s).substr(rest));
  }
  return s;
}

int CompareNames(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
    auto ua = static_cast<unsigned char>(Upper(a[i]));
    auto ub = static_cast<unsigned char>(Upper(b[i]));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the folded names are equal. The raw comparison makes 0 mean identical bytes,
  // so different spellings have a definite order.
  int raw = a.compare(b);
  return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::optional<std::string> FindExisting(std::string_view path) {
  if (path.empty()) return std::nullopt;
  size_t missing = 0;
  std::string out = Resolve(path, missing);
  if (missing != SplitComponents(path).size()) return std::nullopt;
  // Still needed after the count check, because Resolve passes "." and ".." without looking, and
  // "/" has no components at all.
  if (!Exists(out.empty() ? "." : out)) return std::nullopt;
  return out;
}

std::string ResolvePath(std::string_view path) {
  size_t missing = 0;
  return Resolve(path, missing);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Must come before the split: there "*" would get an empty extension pattern and refuse
  // "FILE.TXT".
  if (pattern == "*") return true;
  // A leading dot is part of the name, not a separator.
  if (pattern.size() > 1 && pattern[0] == '.' && !name.empty() && name[0] == '.') {
    return WildcardMatch(pattern.substr(1), name.substr(1));
  }
  std::string_view pb, pe, nb, ne;
  SplitAtLastDot(pattern, pb, pe);
  SplitAtLastDot(name, nb, ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

std::vector<std::string> ListDirectory(std::string_view dir, std::string_view pattern,
                                       EntryKind kind) {
  std::vector<std::string> out;
  std::optional<std::string> d = FindExisting(dir.empty() ? "." : dir);
  if (!d) return out;
  bool dot_names = !pattern.empty() && pattern[0] == '.';
  for (std::string& n : ReadNames(*d)) {
    // WildcardMatch alone would let "*.*" match ".profile"; this test is what hides dot names.
    if (n[0] == '.' && !dot_names) continue;
    if (!WildcardMatch(pattern, n)) continue;
    if (!IsKind(Join(*d, n), kind)) continue;
    out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
  return out;
}

std::string SafeBaseName(std::string_view outside, std::string_view fallback) {
  std::string s;
  // Control characters go first; one left between a letter and its colon would hide a drive prefix
  // from the loop below.
  for (char c : outside) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) s += c;
  }
  size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  // Drop leading blanks, dots, '-' and drive prefixes until none is left
  // ("-C:..x" -> "x").
  for (;;) {
    size_t start = s.find_first_not_of(" .-");
    s.erase(0, start == std::string::npos ? s.size() : start);
    if (s.size() < 2 || !IsLetter(s[0]) || s[1] != ':') break;
    s.erase(0, 2);
  }
  // Cut before trimming the end, since the cut itself can leave a blank as the last byte.
  if (s.size() > 255) s.resize(255);
  size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  // fallback is returned as given and does not pass through the steps above.
  if (s.empty()) return std::string(fallback);
  return s;
}

bool IsSafeBaseName(std::string_view name) {
  // The empty test is needed because "" reduces to the fallback "", which equals name.
  return !name.empty() && SafeBaseName(name, "") == name;
}

}  // namespace quorim
