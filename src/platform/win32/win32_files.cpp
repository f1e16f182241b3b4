// Windows path texts mapped onto POSIX files, and the file calls of the win32 stand-in.
#include "platform/win32/win32_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_system.h"

namespace platform::win32 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool EqualIgnoringCase(const char* a, const std::string& b) {
  return std::strlen(a) == b.size() && strncasecmp(a, b.c_str(), b.size()) == 0;
}

// The entry of Folder whose name equals Name ignoring ASCII case; the smallest such name when
// several differ only in case, so that the choice does not depend on the directory order.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    if (EqualIgnoringCase(entry->d_name, name) && (!any || found.compare(entry->d_name) > 0)) {
      found = entry->d_name;
      any = true;
    }
  }
  closedir(dir);
  return any;
}

bool Fail(int err) {
  SetLastError(ErrorFromErrno(err));
  return false;
}

BOOL FailBool(int err) {
  SetLastError(ErrorFromErrno(err));
  return FALSE;
}

// A reader that leaves a pipe (a FIFO, the log's or standard error's) fails the write with EPIPE,
// reported as any failure is, instead of ending the game. Programs this one starts get the
// default back (see ShellExecuteA).
[[maybe_unused]] const bool pipeSignalIgnored = [] {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGPIPE, &action, nullptr) == 0;
}();

// How long a write through a pipe, socket or device waits for its reader to take more bytes.
constexpr std::chrono::milliseconds kThroughLimit{3000};

// All the bytes, from the file's position, or from At where it is given.
bool WriteAll(int fd, std::string_view bytes, off_t at = -1) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = at < 0 ? write(fd, p, left) : pwrite(fd, p, left, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    if (at >= 0) at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// All the bytes to a pipe, FIFO, socket or device, whether its descriptor blocks or not (a file
// takes them at once), so that a reader that never reads cannot hold the game while one that
// reads slowly gets everything: each piece waits for room (poll), then goes as at most PIPE_BUF
// bytes, which a pipe with room takes whole without blocking. Fails with ETIMEDOUT once the
// reader has taken nothing for Limit, and with ECANCELED where the game is ending on a signal and
// there is no room: the signal may come to any thread, so the wait looks for it every few ms.
bool WriteAllWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit = kThroughLimit) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLook = std::chrono::milliseconds(20);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return WriteAll(fd, bytes);  // never waits for a reader
  const bool socket = S_ISSOCK(st.st_mode);
  auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    for (;;) {
      const bool ending = EndSignalTaken();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      const auto wait = ending ? std::chrono::milliseconds(0) : std::clamp(left, std::chrono::milliseconds(0), kLook);
      const int n = poll(&ready, 1, static_cast<int>(wait.count()));
      if (n > 0) break;  // room, or an error that the write names
      if (n < 0 && errno != EINTR) return false;
      if (ending || Clock::now() >= deadline) {
        errno = ending ? ECANCELED : ETIMEDOUT;
        return false;
      }
    }
    const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t n = socket ? send(fd, bytes.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, bytes.data(), piece);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    deadline = Clock::now() + limit;
  }
  return true;
}

std::string FolderOf(const std::string& posixPath) {
  std::size_t slash = posixPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return posixPath.substr(0, slash);
}

bool Exists(const std::string& posixPath) {
  struct stat st {};
  return lstat(posixPath.c_str(), &st) == 0;
}

// How long a write in place waits for another one of the same file, and a read for it.
constexpr auto kTurnLimit = std::chrono::seconds(10);

// An OFD lock on the whole file, of Type F_RDLCK or F_WRLCK. It belongs to the open file, so it
// orders threads of one process as it does processes, in any PID namespace. Returns 0, or
// ETIMEDOUT once kTurnLimit has passed, or the errno of a file system without such locks.
int TakeTurn(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  const auto deadline = std::chrono::steady_clock::now() + kTurnLimit;
  useconds_t pause = 500;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EACCES) return err;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    usleep(pause);
    pause = std::min<useconds_t>(pause * 2, 20000);
  }
}

// File systems that write every change to new blocks, where reserving the old range secures
// nothing for its overwrite.
bool CopiesOnWrite(int fd) {
  constexpr decltype(statfs::f_type) kBcachefs = 0xca451a4e, kZfs = 0x2fc12fc1;
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == BTRFS_SUPER_MAGIC || fs.f_type == kBcachefs || fs.f_type == kZfs ||
         fs.f_type == NILFS_SUPER_MAGIC;
}

// A save rewritten in place (see WriteInPlace) keeps its state in an extended attribute of the
// file itself, as no other file can be made beside it:
//   "<old>"               the old save is the first <old> bytes; what lies past them is a save
//                         under way, not yet whole;
//   "<old> <at> <size>"   the new save stands whole and synced at <at>, past both the old end and
//                         its own, <size> bytes long, and is being copied over the start.
// A write that ends removes it. One that finds it (its writer killed) first finishes that job.
constexpr char kRewriteMark[] = "user.quorrel.rewrite";

struct RewriteMark {
  bool present = false;
  bool valid = false;    // false: a mark this program cannot read; it is only removed
  bool copying = false;  // the second form: the new save is whole
  off_t oldSize = 0, at = 0, size = 0;
};

// 0 with Mark filled (not present where the file has none, or the file system keeps no extended
// attributes), or the errno.
int ReadRewriteMark(int fd, RewriteMark& mark) {
  mark = RewriteMark{};
  char text[80];
  const ssize_t n = fgetxattr(fd, kRewriteMark, text, sizeof text);
  if (n < 0 && errno == ERANGE) {
    mark.present = true;
    return 0;
  }
  if (n < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  mark.present = true;
  long long numbers[3] = {0, 0, 0};
  int count = 0;
  const char* p = text;
  const char* end = text + n;
  while (p < end && count < 3) {
    const auto [next, ec] = std::from_chars(p, end, numbers[count]);
    if (ec != std::errc() || numbers[count] < 0) return 0;
    ++count;
    p = next;
    if (p < end && *p++ != ' ') return 0;
  }
  if (p != end || (count != 1 && count != 3)) return 0;
  mark.valid = true;
  mark.copying = count == 3;
  mark.oldSize = static_cast<off_t>(numbers[0]);
  mark.at = static_cast<off_t>(numbers[1]);
  mark.size = static_cast<off_t>(numbers[2]);
  return 0;
}

int SetRewriteMark(int fd, off_t oldSize, off_t at = -1, off_t size = 0) {
  std::string text = std::to_string(oldSize);
  if (at >= 0) text += " " + std::to_string(at) + " " + std::to_string(size);
  return fsetxattr(fd, kRewriteMark, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

off_t RoundUp(off_t n, off_t block) { return (n + block - 1) / block * block; }

off_t BlockOf(const struct stat& st) { return st.st_blksize > 0 ? st.st_blksize : 4096; }

// Clones the Size bytes at At over the start of the file, in whole blocks (the file reaches that
// far). A file system that cannot gives EOPNOTSUPP.
int CloneDown(int fd, off_t at, off_t size, off_t block) {
  if (size == 0) return 0;  // a clone of length 0 would take everything to the end
  file_clone_range range {};
  range.src_fd = fd;
  range.src_offset = static_cast<__u64>(at);
  range.src_length = static_cast<__u64>(RoundUp(size, block));
  range.dest_offset = 0;
  if (ioctl(fd, FICLONERANGE, &range) == 0) return 0;
  const int err = errno;
  return err == EINVAL || err == EXDEV || err == ENOTTY || err == EOPNOTSUPP ? EOPNOTSUPP : err;
}

// Copies the Size bytes at At over the start by reading and writing them.
int CopyDown(int fd, off_t at, off_t size) {
  std::string chunk(std::min<off_t>(size, 1 << 20), '\0');
  for (off_t done = 0; done < size;) {
    const ssize_t n = pread(fd, chunk.data(), static_cast<std::size_t>(std::min<off_t>(size - done, chunk.size())), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    if (!WriteAll(fd, std::string_view(chunk.data(), static_cast<std::size_t>(n)), done)) return errno;
    done += n;
  }
  return 0;
}

// Finishes what a killed save in place of this file left, on a descriptor that holds the
// file's write turn: the new save is copied down and the file cut to it, or, when the new save
// was not whole yet, the file is cut back to the old one. Then the mark goes. Returns 0 or the
// errno; on failure the mark stays for the next try.
int FinishRewrite(int fd, bool readable) {
  RewriteMark mark;
  int err = ReadRewriteMark(fd, mark);
  if (err != 0 || !mark.present) return err;
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (mark.valid && !mark.copying) {
    if (st.st_size > mark.oldSize && ftruncate(fd, mark.oldSize) != 0) return errno;
  } else if (mark.valid && st.st_size >= mark.at + mark.size) {
    // Shorter than that, the file was cut to the new save already.
    err = CopiesOnWrite(fd) ? CloneDown(fd, mark.at, mark.size, BlockOf(st)) : EOPNOTSUPP;
    if (err == EOPNOTSUPP) err = readable ? CopyDown(fd, mark.at, mark.size) : EACCES;
    if (err == 0 && fdatasync(fd) != 0) err = errno;
    if (err == 0 && ftruncate(fd, mark.size) != 0) err = errno;
    if (err != 0) return err;
  }
  if (fremovexattr(fd, kRewriteMark) != 0 && errno != ENODATA) return errno;
  return fsync(fd) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// FinishRewrite for a reader or an appender, which holds no write turn of its own: the file at
// Path, when it is still the file St describes and this user may write it. Returns whether the
// job is done.
bool FinishRewriteOf(const std::string& path, const struct stat& st) {
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  // Only under the turn: without it, the mark may be a live write's.
  const bool done = fstat(fd, &now) == 0 && SameFile(now, st) && TakeTurn(fd, F_WRLCK) == 0 && FinishRewrite(fd, readable) == 0;
  close(fd);
  return done;
}

// The bytes that make one save of a file whose mark could not be dealt with (this user may not
// write the file, or the mount is read-only): From and Length, Length -1 for all to the end.
void SaveInFile(const RewriteMark& mark, off_t fileSize, off_t& from, off_t& length) {
  from = 0;
  length = -1;
  if (!mark.valid) return;
  if (!mark.copying) {
    length = std::min(mark.oldSize, fileSize);
  } else if (fileSize >= mark.at + mark.size) {
    from = mark.at;
    length = mark.size;
  }
}

}  // namespace

std::string MapPath(const std::string& windowsPath) {
  std::string text = windowsPath;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') text.erase(0, 2);
  if (text.empty()) return {};

  const bool absolute = IsSeparator(text.front());
  const bool trailing = IsSeparator(text.back());
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > i) parts.push_back(text.substr(i, end - i));
    i = end + 1;
  }

  std::string result = absolute ? "/" : "";
  bool lookUp = true;  // off once a component is missing: nothing below it can exist
  for (const std::string& part : parts) {
    std::string candidate = Join(result, part);
    if (lookUp && part != "." && part != ".." && !Exists(candidate)) {
      std::string found;
      if (FindIgnoringCase(result, part, found)) {
        candidate = Join(result, found);
      } else {
        lookUp = false;
      }
    }
    result = std::move(candidate);
  }
  if (trailing && !parts.empty()) result += '/';
  return result;
}

DWORD GetFileAttributesA(const char* path) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  if (stat(MapPath(path).c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* security) {
  (void)security;
  if (path == nullptr || *path == '\0') return FailBool(ENOENT);
  if (mkdir(MapPath(path).c_str(), 0777) != 0) {
    if (errno == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    return FailBool(errno);
  }
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  if (path == nullptr || *path == '\0') return FailBool(ENOENT);
  std::string target = MapPath(path);
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FailBool(EACCES);
  if (unlink(target.c_str()) != 0) return FailBool(errno);
  return TRUE;
}

BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr) return FailBool(EINVAL);
  std::string bytes;
  if (!ReadWholeFile(from, bytes)) return FALSE;
  return (failIfExists ? CreateWholeFile(to, bytes) : ReplaceWholeFile(to, bytes)) ? TRUE : FALSE;
}

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  if (from == nullptr || to == nullptr) return FailBool(EINVAL);
  std::string source = MapPath(from);
  std::string target = MapPath(to);
  if (!Exists(source)) return FailBool(ENOENT);
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && Exists(target)) return FailBool(EEXIST);
  if (rename(source.c_str(), target.c_str()) == 0) return TRUE;
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) != 0) {
    std::string bytes;
    if (!ReadWholeFile(source, bytes)) return FALSE;
    const bool written = (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? ReplaceWholeFile(target, bytes)
                                                                   : CreateWholeFile(target, bytes);
    if (!written) return FALSE;
    if (unlink(source.c_str()) != 0) return FailBool(errno);
    return TRUE;
  }
  return FailBool(errno);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  std::string text = cwd;
  std::free(cwd);
  if (buffer == nullptr || text.size() + 1 > bufferLength) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

BOOL SetCurrentDirectoryA(const char* path) {
  if (path == nullptr || *path == '\0') return FailBool(ENOENT);
  if (chdir(MapPath(path).c_str()) != 0) return FailBool(errno);
  return TRUE;
}

bool ReadWholeFile(const std::string& windowsPath, std::string& bytes) {
  bytes.clear();
  if (windowsPath.empty()) return Fail(ENOENT);
  const std::string path = MapPath(windowsPath);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(EACCES);
  }
  // A file being rewritten in place is read once that write is done (see WriteInPlace); after
  // the wait it is read as it stands. What a killed one left is finished first, or, where this
  // user cannot, read as the save it stands for.
  const bool regular = S_ISREG(st.st_mode);
  off_t from = 0, length = -1;
  if (regular) {
    RewriteMark mark;
    const bool turn = TakeTurn(fd, F_RDLCK) == 0;
    if (ReadRewriteMark(fd, mark) == 0 && mark.present && turn) {
      struct flock unlock {};
      unlock.l_type = F_UNLCK;
      unlock.l_whence = SEEK_SET;
      (void)fcntl(fd, F_OFD_SETLK, &unlock);
      (void)FinishRewriteOf(path, st);
      (void)TakeTurn(fd, F_RDLCK);
      (void)ReadRewriteMark(fd, mark);  // gone, once finished
    }
    (void)fstat(fd, &st);
    if (mark.present) SaveInFile(mark, st.st_size, from, length);
  }
  const off_t expected = length >= 0 ? length : st.st_size;
  if (expected > 0) bytes.reserve(static_cast<std::size_t>(expected));
  char chunk[65536];
  for (off_t at = from; length < 0 || at < from + length;) {
    const std::size_t want = length < 0 ? sizeof chunk : static_cast<std::size_t>(std::min<off_t>(sizeof chunk, from + length - at));
    const ssize_t n = regular ? pread(fd, chunk, want, at) : read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      bytes.clear();
      SetLastError(ERROR_READ_FAULT);
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  close(fd);
  return true;
}

namespace {

std::atomic<bool> unnamedTemporaries{true};
std::atomic<bool> rewriteMarks{true};
std::atomic<unsigned> writeCounter{0};

// The file a whole-file write puts its bytes into: the name MapPath resolved, or the file a link
// there points to (a link is kept as a link), and what it was before the write.
struct WriteTarget {
  std::string path;
  std::string folder;
  std::string name;
  bool existed = false;
  struct stat st {};
};

std::string NameOf(const std::string& posixPath) {
  std::size_t slash = posixPath.rfind('/');
  return slash == std::string::npos ? posixPath : posixPath.substr(slash + 1);
}

// Follows a chain of links from Path as open(2) does, to the first name that is no link, whether
// it exists or not; a chain longer than the system follows is a loop (ELOOP).
int FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    to.resize(static_cast<std::size_t>(n));
    const std::string folder = FolderOf(path);
    path = to.front() == '/' ? to : Join(folder == "." ? std::string() : folder, to);
  }
  return ELOOP;
}

bool ResolveWriteTarget(const std::string& windowsPath, bool followLink, WriteTarget& t) {
  if (windowsPath.empty()) return Fail(ENOENT);
  t.path = MapPath(windowsPath);
  if (!t.path.empty() && t.path.back() == '/') return Fail(EISDIR);
  // A dangling link gets its target made, as by open(2) with O_CREAT; a loop fails. Either way
  // the link itself stays.
  if (followLink) {
    const int err = FollowLinks(t.path);
    if (err != 0) return Fail(err);
    if (t.path.back() == '/') return Fail(EISDIR);
  }
  t.existed = lstat(t.path.c_str(), &t.st) == 0;
  if (!t.existed && errno != ENOENT) return Fail(errno);
  if (t.existed && S_ISDIR(t.st.st_mode)) return Fail(EISDIR);
  t.folder = FolderOf(t.path);
  t.name = NameOf(t.path);
  if (t.name.size() > NAME_MAX) return Fail(ENAMETOOLONG);
  return true;
}

std::string Beside(const WriteTarget& t, const std::string& name) {
  return Join(t.folder == "." ? std::string() : t.folder, name);
}

// Temporaries that get a name are ".<name>.<pid>-<n>.tmp": hidden, and unique to this process
// and write. A name too long to take that ending is cut and given a hash of the whole name, so
// it still fits NAME_MAX.
constexpr std::size_t kLongestEnding = 26;  // "." pid "-" n ".tmp", both numbers 32-bit

std::string HiddenStem(const std::string& name) {
  if (1 + name.size() + kLongestEnding <= NAME_MAX) return "." + name;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "." + name.substr(0, NAME_MAX - kLongestEnding - 1 - 1 - 16) + "~" + hex;
}

std::string HiddenName(const std::string& stem, unsigned n) {
  return stem + "." + std::to_string(static_cast<unsigned>(getpid())) + "-" + std::to_string(n) + ".tmp";
}

// Whether Entry has the form of a temporary of Stem's writes.
bool IsTemporaryName(const std::string& stem, const char* entry) {
  const std::size_t length = std::strlen(entry);
  if (length <= stem.size() + 1 || std::strncmp(entry, stem.c_str(), stem.size()) != 0 || entry[stem.size()] != '.') {
    return false;
  }
  const char* p = entry + stem.size() + 1;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (*p++ != '-' || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return std::strcmp(p, ".tmp") == 0;
}

// A temporary is this program's while a write holds a lock on it, and marked as such by an
// extended attribute naming its target. The lock (an open file description's, so it holds
// across PID namespaces, and on NFS across hosts) tells a write in progress from a killed one;
// the mark tells a temporary from a file a script happened to name alike. A temporary that
// cannot be locked is not marked, so a marked file nobody locks is always a leftover.
constexpr char kTemporaryMark[] = "user.quorrel.temporary";

void ClaimTemporary(int fd, const std::string& targetName) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return;
  (void)fsetxattr(fd, kTemporaryMark, targetName.data(), targetName.size(), 0);
}

// Removes Path when it is a leftover of a write of TargetName: a regular file with the mark and
// no lock, still under that name.
void RemoveIfLeftover(const std::string& path, const std::string& targetName) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  char mark[NAME_MAX + 1];
  const ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fgetxattr(fd, kTemporaryMark, mark, sizeof mark) : -1;
  if (n >= 0 && std::string_view(mark, static_cast<std::size_t>(n)) == targetName) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat now {};
    if (fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK && lstat(path.c_str(), &now) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
      (void)unlink(path.c_str());
    }
  }
  close(fd);
}

// Whether this is the process's first write of the file. Looking for leftovers reads the whole
// folder, so it is done once per file and run (a forked child is a run of its own).
bool FirstWriteOf(const std::string& path) {
  static std::mutex mutex;
  static std::unordered_set<std::string> written;
  static pid_t writer = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (writer != getpid()) {
    written.clear();
    writer = getpid();
  }
  return written.insert(path).second;
}

// What killed writes of this file left. Where the file system keeps no extended attributes (or
// no locks), nothing can show a file is a leftover, and everything stays.
void RemoveLeftovers(const WriteTarget& t, const std::string& stem) {
  DIR* dir = opendir(t.folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> candidates;
  while (dirent* entry = readdir(dir)) {
    if (IsTemporaryName(stem, entry->d_name)) candidates.push_back(Beside(t, entry->d_name));
  }
  closedir(dir);
  for (const std::string& path : candidates) RemoveIfLeftover(path, t.name);
}

// The new bytes before they have the target's name: an unnamed file of the folder where the file
// system has them, else a hidden file of this process and this write.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while unnamed
};

int OpenTemporary(const WriteTarget& t, const std::string& stem, mode_t mode, Temporary& temp) {
  if (unnamedTemporaries.load(std::memory_order_relaxed)) {
    temp.fd = open(t.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (temp.fd >= 0) {
      // It gets a hidden name before it replaces the target.
      ClaimTemporary(temp.fd, t.name);
      return 0;
    }
    // Kernels and file systems without unnamed files answer in several ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.name = Beside(t, HiddenName(stem, writeCounter++));
    temp.fd = open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (temp.fd >= 0) {
      ClaimTemporary(temp.fd, t.name);
      return 0;
    }
    if (errno != EEXIST) {
      temp.name.clear();
      return errno;
    }
  }
  temp.name.clear();
  return EEXIST;
}

// Gives the unnamed temporary the name Name; the name must not exist.
int LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (err == EEXIST) return err;
  // Without /proc, a privileged process can still link the descriptor itself.
  if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return err;
}

bool LinksRefused(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// Puts the finished temporary in the target's place: over it (Replace), or only where the name is
// free. Returns 0 or the errno; the temporary is gone either way. Unlinkable is set when an
// unnamed temporary could not be given a name at all (no /proc, say); NoLinks when the file
// system makes no link and cannot rename without replacing either (FAT without the call).
int CommitTemporary(Temporary& temp, const WriteTarget& t, const std::string& stem, bool replace, bool& unlinkable,
                    bool& noLinks) {
  int err = 0;
  unlinkable = false;
  noLinks = false;
  if (temp.name.empty()) {
    if (!replace) {
      err = LinkUnnamed(temp.fd, t.path);
    } else {
      // No call puts an unnamed file over a name, so it gets a hidden one for the rename.
      for (int attempt = 0; attempt < 100; ++attempt) {
        temp.name = Beside(t, HiddenName(stem, writeCounter++));
        err = LinkUnnamed(temp.fd, temp.name);
        if (err != EEXIST) break;
      }
      if (err != 0) temp.name.clear();
    }
    unlinkable = err == ENOENT || err == EPERM;
  }
  if (err == 0 && !temp.name.empty()) {
    if (replace) {
      if (rename(temp.name.c_str(), t.path.c_str()) != 0) err = errno;
    } else if (link(temp.name.c_str(), t.path.c_str()) != 0) {
      err = errno;
      // File systems without links (FAT, exFAT) may still rename onto a free name only.
      if (LinksRefused(err)) {
        err = renameat2(AT_FDCWD, temp.name.c_str(), AT_FDCWD, t.path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (err == 0) {
          temp.name.clear();
        } else if (err == EINVAL || LinksRefused(err)) {
          noLinks = true;
        }
      }
    }
    // Our own temporary gone from under us: someone else removed it, the target itself is fine.
    if (err == ENOENT) err = ESTALE;
  }
  if (!temp.name.empty() && (err != 0 || !replace)) (void)unlink(temp.name.c_str());
  if (err == 0) (void)fremovexattr(temp.fd, kTemporaryMark);
  if (close(temp.fd) != 0 && err == 0) err = errno;
  temp.fd = -1;
  return err;
}

// A new name where the file system has no links: made exclusively and written there, so the
// name shows the bytes while they are written. A failed write removes what it made.
bool WriteNewName(std::string_view bytes, const WriteTarget& t, mode_t mode) {
  const int fd = open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return Fail(errno);
  int err = WriteAll(fd, bytes) ? 0 : errno;
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (err != 0) {
    struct stat made {}, now {};
    if (fstat(fd, &made) == 0 && lstat(t.path.c_str(), &now) == 0 && made.st_ino == now.st_ino &&
        made.st_dev == now.st_dev) {
      (void)unlink(t.path.c_str());
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return Fail(err);
  return true;
}

// Bytes for a target that is no regular file (a FIFO, a device): they go to it as to any
// program writing that name, and the entry stays what it is. A FIFO nobody reads fails at once
// instead of waiting for a reader, and one whose reader stops taking bytes fails after a time.
bool WriteThrough(std::string_view bytes, const WriteTarget& t) {
  if (S_ISSOCK(t.st.st_mode)) return Fail(EOPNOTSUPP);
  int fd = open(t.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  int err = WriteAllWithin(fd, bytes) ? 0 : errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return Fail(err);
  return true;
}

// The space for Size bytes from the start, where the file system has no fallocate. Readable, the
// C library's way fills the gaps (it reads to find them); otherwise zeros past the old end, as
// the old bytes already have their blocks. Synced, since a network file system tells of a full
// disk only then.
int ReserveByWriting(int fd, off_t size, off_t oldSize, bool readable) {
  if (readable) {
    const int err = posix_fallocate(fd, 0, size);
    if (err != 0) return err;
  } else {
    const std::string zeros(65536, '\0');
    for (off_t at = oldSize; at < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(zeros.size())));
      if (!WriteAll(fd, std::string_view(zeros.data(), n), at)) return errno;
      at += static_cast<off_t>(n);
    }
  }
  return fdatasync(fd) == 0 ? 0 : errno;
}

// The overwrite where blocks are rewritten where they stand and no mark can be kept: straight
// over the old bytes, only once the space for the new ones is secured.
int OverwriteReserved(int fd, std::string_view bytes, off_t oldSize, bool readable) {
  const off_t size = static_cast<off_t>(bytes.size());
  int err = 0;
  if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    err = errno;
    // Reserving by writing may lengthen the file, which the caller takes back should anything fail.
    if (err == EOPNOTSUPP || err == ENOSYS) err = ReserveByWriting(fd, size, oldSize, readable);
  }
  if (err == 0 && !WriteAll(fd, bytes, 0)) err = errno;
  return err;
}

// Puts the new bytes in place of the old ones, on a descriptor that holds the file's write turn,
// only once the space for them is secured, so that a full disk fails before any old byte is
// touched. The new bytes first go past the old end: on a disk that copies on write they are then
// cloned over the start, which takes no new data space; elsewhere, with the old range and the
// gap reserved, they are written over it. Where the file system keeps extended attributes, the
// mark (see kRewriteMark) lets a kill at any moment leave the old save or the new one; where it
// keeps none, the new bytes go over the old ones at once, and a kill can leave a mix.
int Rewrite(int fd, std::string_view bytes, const struct stat& st, bool readable) {
  const off_t oldSize = st.st_size, size = static_cast<off_t>(bytes.size()), block = BlockOf(st);
  const bool cow = CopiesOnWrite(fd);
  // A clone reads the file: where this user may not, the space cannot be secured on such disks.
  if (cow && !readable && size > 0) return EOPNOTSUPP;
  int err = rewriteMarks.load(std::memory_order_relaxed) ? SetRewriteMark(fd, oldSize) : EOPNOTSUPP;
  const bool marked = err == 0;
  if (!marked && err != EOPNOTSUPP) return err;
  err = 0;
  const auto cutBack = [&] {
    struct stat now {};
    if (fstat(fd, &now) == 0 && now.st_size > oldSize) (void)ftruncate(fd, oldSize);
    if (marked) (void)fremovexattr(fd, kRewriteMark);
  };
  if (!marked && !cow) {
    err = OverwriteReserved(fd, bytes, oldSize, readable);
    if (err == 0 && ftruncate(fd, size) != 0) err = errno;
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (err != 0) cutBack();
    return err;
  }
  // Past the old end and past the new save's own length: a clone within a file may not overlap,
  // and a copy down that overlapped could not be made again after a kill.
  const off_t at = RoundUp(std::max(oldSize, size), block);
  if (!cow && at > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, at) != 0) {
    err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS) err = ReserveByWriting(fd, at, oldSize, readable);
  }
  if (err == 0 && !WriteAll(fd, bytes, at)) err = errno;
  // Whole blocks to the end of the file, as a clone of a range inside a file takes. These file
  // systems take the space of a write when it is made, so a full disk has shown by now.
  if (err == 0 && cow && ftruncate(fd, at + RoundUp(size, block)) != 0) err = errno;
  // The new save must be on the disk before the mark says it is, and the mark before the start
  // is overwritten.
  if (err == 0 && marked && fsync(fd) != 0) err = errno;
  if (err == 0 && marked) err = SetRewriteMark(fd, oldSize, at, size);
  if (err != 0) {
    cutBack();
    return err;
  }
  // From here on the new save stands whole: should anything fail, the mark stays and the next
  // read or write of the file finishes the job.
  if (marked && fsync(fd) != 0) return errno;
  err = cow ? CloneDown(fd, at, size, block) : (WriteAll(fd, bytes, 0) ? 0 : errno);
  if (cow && err == EOPNOTSUPP) {
    // Refused before anything reached the start.
    cutBack();
    return err;
  }
  if (err == 0 && marked && fdatasync(fd) != 0) err = errno;
  if (err == 0 && ftruncate(fd, size) != 0) err = errno;
  if (err == 0 && marked) (void)fremovexattr(fd, kRewriteMark);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (err != 0 && !marked) cutBack();
  return err;
}

// Where the folder takes no new file, the target is overwritten where it stands (see Rewrite).
// Two such writes of one file take turns for the whole write: otherwise one's truncation cuts
// into the other's bytes.
bool WriteInPlace(std::string_view bytes, const WriteTarget& t) {
  // Read access too where the file grants it: reserving without fallocate and cloning read it.
  int fd = open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open(t.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(EACCES);
  }
  // Without such locks on this file system the write goes on as before; a turn that never comes
  // fails the save.
  if (TakeTurn(fd, F_WRLCK) == ETIMEDOUT) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  // What a killed write left is finished first, so that this one starts from one whole save; the
  // other copy's write may have changed the size while this one waited.
  int err = FinishRewrite(fd, readable);
  if (err == 0 && fstat(fd, &st) != 0) err = errno;
  if (err == 0) err = Rewrite(fd, bytes, st, readable);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return Fail(err);
  return true;
}

void SyncFolder(const WriteTarget& t) {
  int dirFd = open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)fsync(dirFd);
    close(dirFd);
  }
}

bool WriteWhole(const std::string& windowsPath, std::string_view bytes, bool replace) {
  WriteTarget t;
  if (!ResolveWriteTarget(windowsPath, replace, t)) return false;
  if (t.existed && !replace) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  if (t.existed && !S_ISREG(t.st.st_mode)) return WriteThrough(bytes, t);
  // Renaming over a file needs only the folder's permission; a file that is read-only, or that
  // this user may not write, keeps its bytes.
  if (t.existed && (t.st.st_mode & S_IWUSR) == 0) return Fail(EACCES);
  // The reason as it is: a read-only mount is no matter of permissions.
  if (t.existed && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);

  const std::string stem = HiddenStem(t.name);
  if (FirstWriteOf(t.path)) RemoveLeftovers(t, stem);
  // The target's permission bits from the start, so that private bytes are never readable by
  // others, not even while they are written.
  const mode_t mode = t.existed ? (t.st.st_mode & 0777) : 0666;
  Temporary temp;
  int err = OpenTemporary(t, stem, mode, temp);
  if (err != 0) {
    // No new file can be made here (a read-only or foreign folder), but the target itself may
    // still take the bytes.
    const bool noNewFile = err == EACCES || err == EPERM || err == EROFS;
    if (replace && noNewFile && t.existed) return WriteInPlace(bytes, t);
    return Fail(err == ENOENT ? ENOTDIR : err);
  }

  err = WriteAll(temp.fd, bytes) ? 0 : errno;
  if (err == 0 && t.existed) {
    // Ownership first: changing it may clear set-id bits that the mode then restores.
    (void)fchown(temp.fd, t.st.st_uid, t.st.st_gid);
    (void)fchmod(temp.fd, t.st.st_mode & 07777);
  }
  if (err == 0 && fsync(temp.fd) != 0) err = errno;
  if (err != 0) {
    if (!temp.name.empty()) (void)unlink(temp.name.c_str());
    close(temp.fd);
    return Fail(err);
  }
  bool unlinkable = false, noLinks = false;
  err = CommitTemporary(temp, t, stem, replace, unlinkable, noLinks);
  if (unlinkable) {
    // Unnamed files that cannot be linked in (no /proc, no links): named ones from now on.
    unnamedTemporaries.store(false, std::memory_order_relaxed);
    return WriteWhole(windowsPath, bytes, replace);
  }
  if (noLinks) return WriteNewName(bytes, t, mode);
  if (err != 0) return Fail(err);
  SyncFolder(t);
  return true;
}

}  // namespace

bool ReplaceWholeFile(const std::string& windowsPath, std::string_view bytes) {
  return WriteWhole(windowsPath, bytes, true);
}

bool CreateWholeFile(const std::string& windowsPath, std::string_view bytes) {
  if (WriteWhole(windowsPath, bytes, false)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_FILE_EXISTS);
  return false;
}

void SetUnnamedTemporaries(bool allowed) { unnamedTemporaries.store(allowed, std::memory_order_relaxed); }

void SetRewriteMarks(bool kept) { rewriteMarks.store(kept, std::memory_order_relaxed); }

bool AppendToFile(const std::string& windowsPath, std::string_view bytes) {
  if (windowsPath.empty()) return Fail(ENOENT);
  std::string target = MapPath(windowsPath);
  // A FIFO nobody reads fails at once rather than holding the game until a reader comes, and one
  // whose reader stops taking bytes fails after a time.
  int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(errno == ENOENT ? ENOTDIR : errno);
  // A save in place killed midway is finished first, so that these bytes follow one whole save.
  struct stat st {};
  RewriteMark mark;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ReadRewriteMark(fd, mark) == 0 && mark.present) (void)FinishRewriteOf(target, st);
  bool ok = regular ? WriteAll(fd, bytes) : WriteAllWithin(fd, bytes);
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return Fail(err);
  return true;
}

bool WriteStandardError(std::string_view bytes) {
  static std::mutex turn;
  // The last write failed: the reader does not read, or is gone.
  static bool stalled = false;
  std::lock_guard lock(turn);
  const bool ok = WriteAllWithin(STDERR_FILENO, bytes, stalled ? std::chrono::milliseconds(0) : kThroughLimit);
  stalled = !ok;
  if (!ok) return Fail(errno);
  return true;
}

}  // namespace platform::win32
