// System services of the win32 stand-in over POSIX and Linux interfaces (clock_gettime,
// sysinfo, statvfs, uname, /proc/self/exe) and the compiler's CPUID support.
#include "platform/win32/win32_system.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
// Defined only on x86 builds, where cpuid.h exists; elsewhere CpuidAvailable is false and Cpuid
// returns zeros.
#define QUORREL_HAS_CPUID 1
#endif

#include "platform/win32/win32_files.h"

namespace platform::win32 {

namespace {

// Each thread keeps its own last error, as GetLastError does on Windows; it starts as
// ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;

// The seams are set by tests before the code under test runs; the mutex keeps the tick source
// safe for the worker threads that read the game clock.
std::mutex seamMutex;
// When set, GetTickCount returns its value instead of the monotonic clock; read and written only
// under seamMutex.
std::function<DWORD()> tickSource;
// Stored with release after tickSource changes under the lock. A reader that sees true still
// checks tickSource under the lock, since it may have been cleared meanwhile.
std::atomic<bool> tickSourceSet{false};  // keeps the usual path free of the lock
// When set, GetVersionExA reports this record instead of the one built from uname.
std::optional<seam::VersionRecord> injectedVersion;
std::optional<seam::CpuidTable> injectedCpuid;
// Full key paths RegOpenKeyExA accepts, compared case-insensitively, for example
// "HKEY_CURRENT_USER\Software\Name".
std::vector<std::string> registryKeys;

// Empty when argv[0] could not be tied to this program; ExecutablePath then reads /proc/self/exe.
std::string invokedPath;  // absolute argv[0], when it named the executable by a path
std::vector<std::string> commandLineParams;  // argv[1..]

// What an HKEY from RegOpenKeyExA points to; RegCloseKey deletes it.
struct OpenRegistryKey {
  std::string path;
};

// Empty for any other handle, which is how RegCloseKey tells an opened key from a root.
std::string RootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return {};
}

// Sizes are compared first, so strncasecmp over a.size() bytes compares the whole strings.
bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Drops "." components and repeated separators so that the recorded path reads cleanly; ".."
// stays, because resolving it lexically would be wrong across symbolic links.
std::string TidyPosixPath(const std::string& path) {
  // Always starts the result with '/'. "/usr/./bin//game" splits into "usr", ".", "bin", "",
  // "game" and becomes "/usr/bin/game"; an empty or all-slash path gives "/".
  std::string result;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(i, next - i);
    if (!part.empty() && part != ".") {
      result += '/';
      result += part;
    }
    // Steps past the slash; after the last part next is the size, so i becomes size + 1 and the
    // loop ends.
    i = next + 1;
  }
  return result.empty() ? "/" : result;
}

std::string ProcSelfExe() {
  char buffer[4096];
  // readlink writes no terminating NUL, so the returned length builds the string; failure gives an
  // empty string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Copies at most size - 1 bytes and always terminates when size is above 0: "abcdef" into 4 bytes
// gives "abc". With size 0 nothing is written.
void CopyText(const std::string& text, char* buffer, std::size_t size) {
  if (size == 0) return;
  std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Parses the kernel release: "6.8.0-45-generic" gives 6, 8 and 0. Parts that do not parse stay 0,
// so "6.8" has build 0.
OSVERSIONINFOEXA RealVersionRecord() {
  OSVERSIONINFOEXA info{};
  info.dwPlatformId = VER_PLATFORM_POSIX;
  utsname names{};
  if (uname(&names) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.dwBuildNumber = build;
  }
  return info;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// Several errno values share one code (EACCES, EPERM, EISDIR and EBUSY all give access denied);
// unlisted values give ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EIO: return ERROR_WRITE_FAULT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENXIO: return ERROR_PIPE_NOT_CONNECTED;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSYS: return ERROR_NOT_SUPPORTED;
    case ESTALE: return ERROR_FILE_INVALID;
    case EMLINK: return ERROR_TOO_MANY_LINKS;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// ERROR_READ_FAULT and ERROR_FILE_EXISTS have texts even though ErrorFromErrno never yields them;
// unknown codes read "system error".
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_FILE_NOT_FOUND: return "the file does not exist";
    case ERROR_PATH_NOT_FOUND: return "the folder does not exist";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_ACCESS_DENIED: return "access is denied";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_NOT_SAME_DEVICE: return "not on the same device";
    case ERROR_WRITE_PROTECT: return "the file system is read-only";
    case ERROR_WRITE_FAULT: return "the device could not be written";
    case ERROR_READ_FAULT: return "the device could not be read";
    case ERROR_NOT_SUPPORTED: return "not supported for a file of this kind";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "the name exists already";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_DISK_FULL: return "there is not enough space on the disk";
    case ERROR_DIR_NOT_EMPTY: return "the folder is not empty";
    case ERROR_FILENAME_EXCED_RANGE: return "the file name is too long";
    case ERROR_FILE_TOO_LARGE: return "the file would be too large";
    case ERROR_PIPE_NOT_CONNECTED: return "nothing reads at the other end";
    case ERROR_INVALID_HANDLE: return "the file is not open for this";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    case ERROR_FILE_INVALID: return "the file was removed or changed by another program meanwhile";
    case ERROR_TOO_MANY_LINKS: return "too many links to the file";
    case ERROR_CANT_RESOLVE_FILENAME: return "the name leads to a loop of links";
    case ERROR_BROKEN_PIPE: return "the reader closed the pipe";
    case ERROR_TIMEOUT: return "the time limit of the operation ran out";
    case ERROR_OPERATION_ABORTED: return "the game is ending";
    default: return "system error";
  }
}

// Milliseconds of CLOCK_MONOTONIC, or of the test's tick source when one is set.
DWORD GetTickCount() {
  if (tickSourceSet.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(seamMutex);
    // Checked again under the lock, because the source may have been cleared after the flag was
    // read.
    if (tickSource) return tickSource();
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // 2^32 ms is about 49.7 days, after which the value starts again from 0.
  return static_cast<DWORD>(ms);  // keeps the low 32 bits: wraps like the Windows counter
}

// 1500 ms becomes {1 s, 500000000 ns}. nanosleep writes the remaining time back into span, so
// after a signal only the rest is slept; any other error ends the sleep early.
void Sleep(DWORD milliseconds) {
  timespec span{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

namespace {

// A name without "/" was found through PATH: the first folder there holding an executable file
// of that name, searched as the shell does (an empty entry is the current folder). The match
// counts only when it is this very program, since a launcher may give any name as argv[0];
// the folder's links stay as they are.
std::string FoundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  struct stat self {};
  if (path == nullptr || stat("/proc/self/exe", &self) != 0) return {};
  const std::string folders = path;
  // The test start <= size makes a trailing ':' yield a last, empty entry: PATH "/bin:" tries
  // "/bin/name" and then "./name".
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat found {};
    if (stat(candidate.c_str(), &found) == 0 && S_ISREG(found.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      // Same device and inode as /proc/self/exe means this very program, even when reached through
      // a link.
      if (found.st_dev == self.st_dev && found.st_ino == self.st_ino) return candidate;
      return {};  // the shell would have run this other program, so argv[0] does not name us
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

// The parameters are taken first and stop at the first null argv entry. An empty or missing
// argv[0] leaves invokedPath empty. A relative name is joined to the current folder and tidied:
// "./bin/game" in /home/u gives "/home/u/bin/game".
void SetCommandLine(int argc, char** argv) {
  invokedPath.clear();
  commandLineParams.clear();
  for (int i = 1; argv != nullptr && i < argc && argv[i] != nullptr; ++i) commandLineParams.emplace_back(argv[i]);
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return;
  std::string arg0 = argv[0];
  if (arg0.find('/') == std::string::npos) {
    arg0 = FoundOnPath(arg0);
    if (arg0.empty()) return;  // not found as the shell finds it: ask the kernel
  }
  if (arg0[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    arg0 = std::string(cwd) + "/" + arg0;
  }
  invokedPath = TidyPosixPath(arg0);
}

std::vector<std::string> CommandLineParams() { return commandLineParams; }

// Falls back to the kernel's path, which is empty only when readlink fails.
std::string ExecutablePath() {
  if (!invokedPath.empty()) return invokedPath;
  return ProcSelfExe();
}

// Only a null module, meaning this program, is answered. When the path does not fit, the
// shortened, terminated text is written and size is returned with ERROR_INSUFFICIENT_BUFFER; on
// success the length without the NUL is returned.
DWORD GetModuleFileNameA(HINSTANCE module, char* buffer, DWORD size) {
  if (module != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::string path = ExecutablePath();
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  CopyText(path, buffer, size);
  if (path.size() >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(path.size());
}

namespace {

// The sizes of the regions VirtualAlloc made, which munmap needs and VirtualFree is not told.
// Never destroyed: a worker thread may free its region while the process ends.
struct TRegions {
  std::mutex mutex;
  std::unordered_map<void*, std::size_t> sizes;
};

TRegions& Regions() {
  // A function-local static built on first use, so allocations made before other statics exist
  // still find the table.
  static TRegions* regions = new TRegions;
  return *regions;
}

}  // namespace

// Accepts only a new read-write region that is committed and reserved, optionally with
// MEM_LARGE_PAGES; any other request fails with ERROR_INVALID_PARAMETER. The anonymous mapping
// starts zero-filled, and its size is recorded for VirtualFree.
void* VirtualAlloc(void* address, std::size_t size, DWORD allocationType, DWORD protect) {
  if (address || size == 0 || (allocationType & ~MEM_LARGE_PAGES) != (MEM_COMMIT | MEM_RESERVE) ||
      protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only a hint: where transparent huge pages are off, the region keeps normal pages.
  if (allocationType & MEM_LARGE_PAGES) madvise(p, size, MADV_HUGEPAGE);
  TRegions& r = Regions();
  // If recording fails, the mapping is undone, so no region is left that VirtualFree cannot
  // release.
  try {
    std::lock_guard lock(r.mutex);
    r.sizes.emplace(p, size);
  } catch (const std::bad_alloc&) {
    munmap(p, size);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return p;
}

// MEM_DECOMMIT drops the pages of a page-aligned range lying wholly inside one recorded region;
// the region stays and those pages read back as zeros. Every other call must be a MEM_RELEASE of a
// recorded base with size 0.
BOOL VirtualFree(void* address, std::size_t size, DWORD freeType) {
  if (freeType == MEM_DECOMMIT) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    if (size != 0 && start % page == 0 && size % page == 0) {
      TRegions& r = Regions();
      std::lock_guard lock(r.mutex);
      for (const auto& [base, length] : r.sizes) {
        const auto first = reinterpret_cast<std::uintptr_t>(base);
        // Written with subtractions so that no sum overflows. Base 0x10000 with length 0x4000:
        // start 0x12000 with size 0x2000 fits, while size 0x3000 does not.
        if (start >= first && start - first <= length && size <= length - (start - first)) {
          inside = true;
          break;
        }
      }
    }
    if (!inside || madvise(address, size, MADV_DONTNEED) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  std::size_t length = 0;
  {
    TRegions& r = Regions();
    std::lock_guard lock(r.mutex);
    const auto it = r.sizes.find(address);
    // A wrong size or type leaves the region recorded and mapped.
    if (it == r.sizes.end() || size != 0 || freeType != MEM_RELEASE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = it->second;
    r.sizes.erase(it);
  }
  // Unmapped after the lock is released; the entry is already gone, so no other call can free it
  // twice.
  munmap(address, length);
  return TRUE;
}

// The caller must set dwLength first. Available memory counts free and buffer memory, and the page
// file figures add swap to RAM. For example, 16 GiB total with 4 GiB available gives a load of 100
// - 25 = 75.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // A mem_unit of 0 is taken as 1.
  const UINT64 unit = info.mem_unit ? info.mem_unit : 1;
  status->ullTotalPhys = static_cast<UINT64>(info.totalram) * unit;
  status->ullAvailPhys = (static_cast<UINT64>(info.freeram) + info.bufferram) * unit;
  status->ullTotalPageFile = status->ullTotalPhys + static_cast<UINT64>(info.totalswap) * unit;
  status->ullAvailPageFile = status->ullAvailPhys + static_cast<UINT64>(info.freeswap) * unit;
  // Fixed figures, not measured: 2^47 bytes on 64-bit builds, 2^31 otherwise.
  status->ullTotalVirtual = sizeof(void*) == 8 ? (UINT64(1) << 47) : (UINT64(1) << 31);
  status->ullAvailVirtual = status->ullTotalVirtual;
  status->ullAvailExtendedVirtual = 0;
  status->dwMemoryLoad = status->ullTotalPhys == 0
      ? 0
      : static_cast<DWORD>(100 - status->ullAvailPhys * 100 / status->ullTotalPhys);
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
  // A null or empty folder means the current folder. Each of the three outputs may be null and is
  // then skipped.
  std::string path = directory == nullptr || *directory == '\0' ? std::string(".") : MapPath(directory);
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // f_frsize is the unit of the block counts; f_bsize is used only when it is 0.
  const UINT64 unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = UINT64(fs.f_bavail) * unit;
  if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = UINT64(fs.f_blocks) * unit;
  if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = UINT64(fs.f_bfree) * unit;
  return TRUE;
}

namespace {

// Both records start with the same members, so the basic one is the leading part of the
// extended one; Size says which the caller passed.
BOOL FillVersionRecord(void* out, DWORD size) {
  // Any size other than the basic or the extended record's is refused.
  const bool extended = size == sizeof(OSVERSIONINFOEXA);
  if (!extended && size != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  OSVERSIONINFOEXA record{};
  {
    std::lock_guard<std::mutex> lock(seamMutex);
    if (injectedVersion) {
      // Lets a test refuse one record kind, as an older system would.
      if ((extended && !injectedVersion->acceptExtended) || (!extended && !injectedVersion->acceptBasic)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      record = injectedVersion->info;
    } else {
      record = RealVersionRecord();
    }
  }
  // Only size bytes are copied, so a caller holding the basic record is never written past its
  // end; szCSDVersion is terminated first.
  record.dwOSVersionInfoSize = size;
  record.szCSDVersion[sizeof record.szCSDVersion - 1] = '\0';
  std::memcpy(out, &record, size);
  return TRUE;
}

}  // namespace

// The caller must set dwOSVersionInfoSize beforehand, or the call fails with
// ERROR_INVALID_PARAMETER.
BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return FillVersionRecord(info, info->dwOSVersionInfoSize);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return FillVersionRecord(info, info->dwOSVersionInfoSize);
}

// For example "Linux 6.8.0"; empty when uname fails.
std::string KernelNameAndRelease() {
  utsname names{};
  if (uname(&names) != 0) return {};
  return std::string(names.sysname) + " " + names.release;
}

// An injected table decides first, even on builds without CPUID.
bool CpuidAvailable() {
  {
    std::lock_guard<std::mutex> lock(seamMutex);
    if (injectedCpuid) return injectedCpuid->available;
  }
#ifdef QUORREL_HAS_CPUID
  return __get_cpuid_max(0, nullptr) != 0;  // the EFLAGS probe on 32-bit builds
#else
  return false;
#endif
}

// Always asks sub-leaf 0. With an injected table, a leaf it lacks gives four zeros.
std::array<DWORD, 4> Cpuid(DWORD leaf) {
  {
    std::lock_guard<std::mutex> lock(seamMutex);
    if (injectedCpuid) {
      if (!injectedCpuid->available) return {0, 0, 0, 0};
      auto it = injectedCpuid->leaves.find(leaf);
      return it == injectedCpuid->leaves.end() ? std::array<DWORD, 4>{0, 0, 0, 0} : it->second;
    }
  }
#ifdef QUORREL_HAS_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Raw, as the instruction answers: callers check the highest leaf themselves.
  __cpuid_count(leaf, 0, a, b, c, d);
  return {a, b, c, d};
#else
  (void)leaf;
  return {0, 0, 0, 0};
#endif
}

// Falls back to 1 processor and 4096-byte pages when sysconf fails. For the mask, 8 processors
// give 0xFF; as many processors as the mask has bits or more give all ones, which avoids shifting
// by the full width.
void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  long page = sysconf(_SC_PAGESIZE);
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= sizeof(uintptr_t) * 8 ? ~uintptr_t(0) : (uintptr_t(1) << info->dwNumberOfProcessors) - 1;
}

// Opens only keys listed by SetRegistryKeys, with the path built as root, then "\", then the
// sub-key. Each success allocates a key that must be closed with RegCloseKey; options and desired
// access are ignored.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM desired, HKEY* result) {
  (void)options;
  (void)desired;
  if (result) *result = nullptr;
  std::string root = RootName(key);
  if (root.empty() || result == nullptr) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::string path = root;
  if (subKey && *subKey) path += std::string("\\") + subKey;
  std::lock_guard<std::mutex> lock(seamMutex);
  for (const auto& known : registryKeys) {
    if (SameTextAscii(known, path)) {
      *result = reinterpret_cast<HKEY>(new OpenRegistryKey{path});
      return static_cast<LONG>(ERROR_SUCCESS);
    }
  }
  return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

// Refuses null and the root handles. Any other handle is deleted as an OpenRegistryKey, so it must
// come from RegOpenKeyExA and be closed only once.
LONG RegCloseKey(HKEY key) {
  if (key == nullptr || !RootName(key).empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  delete reinterpret_cast<OpenRegistryKey*>(key);
  return static_cast<LONG>(ERROR_SUCCESS);
}

namespace seam {

// An empty function restores the monotonic clock.
void SetTickSource(std::function<DWORD()> source) {
  std::lock_guard<std::mutex> lock(seamMutex);
  tickSource = std::move(source);
  tickSourceSet.store(static_cast<bool>(tickSource), std::memory_order_release);
}

// nullopt restores the record read from uname.
void InjectVersionRecord(std::optional<VersionRecord> record) {
  std::lock_guard<std::mutex> lock(seamMutex);
  injectedVersion = std::move(record);
}

// nullopt restores the processor's own answers.
void InjectCpuid(std::optional<CpuidTable> table) {
  std::lock_guard<std::mutex> lock(seamMutex);
  injectedCpuid = std::move(table);
}

void SetRegistryKeys(std::vector<std::string> keys) {
  std::lock_guard<std::mutex> lock(seamMutex);
  registryKeys = std::move(keys);
}

}  // namespace seam

}  // namespace platform::win32
