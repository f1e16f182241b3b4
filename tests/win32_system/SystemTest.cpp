// Tick count, executable path, memory, disk, version record, CPUID and registry of the win32
// stand-in, with their seams.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win32/win32.h"
#include "runtime/Files.h"
#include "win32_system/TempDir.h"

using namespace platform::win32;

// Checks that GetTickCount follows real time, and that a source set through seam::SetTickSource
// replaces it until nullptr clears it.
TEST(Win32System, TickCountAdvancesAndCanBeReplaced) {
  const DWORD before = GetTickCount();
  Sleep(20);
  const DWORD after = GetTickCount();
  EXPECT_GE(static_cast<DWORD>(after - before), 19u);  // unsigned difference: safe across a wrap

  // A value 16 ticks below the 32-bit wrap, easy to tell from the live clock; after nullptr the
  // count must differ from it again.
  seam::SetTickSource([] { return DWORD(0xFFFFFFF0u); });
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  seam::SetTickSource(nullptr);
  EXPECT_NE(GetTickCount(), 0xFFFFFFF0u);
}

// Covers how ExecutablePath is found: nothing recorded, a bare name searched on PATH, an absolute
// or relative path, and GetModuleFileNameA with a short and a long buffer; the last
// SetCommandLine(0, nullptr) clears the record for later tests.
TEST(Win32System, ExecutablePathIsTheInvokedOne) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  // The link under bin points at this test binary, so the PATH search and the kernel reach one
  // program while their expected paths differ.
  std::filesystem::create_symlink("/proc/self/exe", dir / "bin/game");
  const std::string real = std::filesystem::read_symlink("/proc/self/exe").string();

  // Never recorded: the kernel's answer.
  SetCommandLine(0, nullptr);
  EXPECT_EQ(ExecutablePath(), real);

  // A bare name: the first program of that name on PATH, as the shell finds it, link kept; the
  // kernel's answer when PATH has none, or its first one is another program.
  std::filesystem::create_directories(dir / "other");
  // other/game is a real program but not this one, so a search that meets it first must give the
  // kernel path instead of looking further.
  std::filesystem::create_symlink("/bin/true", dir / "other/game");
  std::filesystem::create_directories(dir / "plain");
  std::ofstream(dir / "plain/game") << "not a program\n";  // no execute bit: passed over
  // PATH is saved here and restored after the loop so later tests see it unchanged.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // In order: plain/game is passed over for lacking the execute bit; the missing folder and the
  // empty entry between the colons are passed over; another program found first gives the kernel
  // path; no match gives it too.
  const struct {
    std::string path;
    std::string expected;
  } searches[] = {
      {dir / "plain" + ":" + dir / "bin", dir / "bin/game"},
      {"/nowhere::" + dir / "bin", dir / "bin/game"},
      {dir / "other" + ":" + dir / "bin", real},
      {"/nowhere", real},
  };
  // argv entries must be writable char*, so the name lives in a local array, not a string literal.
  char name[] = "game";
  char* plain[] = {name, nullptr};
  for (const auto& search : searches) {
    setenv("PATH", search.path.c_str(), 1);
    SetCommandLine(1, plain);
    EXPECT_EQ(ExecutablePath(), search.expected) << "PATH=" << search.path;
  }
  setenv("PATH", oldPath.c_str(), 1);

  // A path: kept as given, link included, made absolute against the current folder.
  std::string linked = dir / "bin/game";
  char* viaLink[] = {linked.data(), nullptr};
  SetCommandLine(1, viaLink);
  EXPECT_EQ(ExecutablePath(), linked);
  // ProgramFolder is the recorded path's folder with a trailing slash, the link left unresolved.
  EXPECT_EQ(rtl::ProgramFolder(), dir / "bin/");

  const std::string before = rtl::GetCurrentDir();
  ASSERT_TRUE(rtl::SetCurrentDir(dir.path()));
  // The doubled slash and the ./ segments must vanish when the path is made absolute, so the
  // result equals the absolute link path.
  std::string relative = "./bin//./game";
  char* viaRelative[] = {relative.data(), nullptr};
  SetCommandLine(1, viaRelative);
  EXPECT_EQ(ExecutablePath(), linked);
  ASSERT_TRUE(rtl::SetCurrentDir(before));

  // With 8 bytes the call writes the first 7 characters and a terminator, returns 8 and sets
  // ERROR_INSUFFICIENT_BUFFER; with room it returns the length without the terminator.
  char buffer[8];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), sizeof buffer);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buffer), linked.substr(0, 7));
  char whole[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, whole, sizeof whole), linked.size());
  EXPECT_EQ(std::string(whole), linked);

  SetCommandLine(0, nullptr);
}

// Machine figures are checked against sysconf and against each other, not against fixed numbers.
TEST(Win32System, MemoryDiskAndProcessors) {
  MEMORYSTATUSEX memory{};
  EXPECT_FALSE(GlobalMemoryStatusEx(&memory));  // the size must be set
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  const UINT64 pages = static_cast<UINT64>(sysconf(_SC_PHYS_PAGES));
  const UINT64 pageSize = static_cast<UINT64>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(memory.ullTotalPhys, pages * pageSize);  // the full 64-bit total
  EXPECT_LE(memory.ullAvailPhys, memory.ullTotalPhys);

  ULARGE_INTEGER caller{}, total{}, free{};
  // Space for the caller cannot exceed free space, nor free space the total; a missing folder must
  // fail even with the optional outputs null.
  ASSERT_TRUE(GetDiskFreeSpaceExA(QUORREL_BINARY_DIR, &caller, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_LE(caller.QuadPart, free.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA("/no/such/folder", &caller, nullptr, nullptr));

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(Win32System, VirtualRegionsAreZeroedWritableAndFreedWhole) {
  for (const DWORD type : {MEM_COMMIT | MEM_RESERVE, MEM_COMMIT | MEM_RESERVE | MEM_LARGE_PAGES}) {
    // An odd size, which huge pages do not divide.
    const std::size_t size = (std::size_t{64} << 20) + 12345;
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, type, PAGE_READWRITE));
    ASSERT_NE(p, nullptr) << type;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    std::memset(p, 7, size);
    EXPECT_EQ(p[size - 1], 7);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  }
  // MEM_COMMIT without MEM_RESERVE at a null address gives nullptr.
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  const std::size_t size = std::size_t{64} << 20;
  auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[size - 1], 0);
  p[0] = 1;
  p[size - 1] = 2;
  EXPECT_EQ(p[0] + p[size - 1], 3);
  EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE));  // a region is freed whole, with size 0
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));  // not twice
  int local = 0;
  EXPECT_FALSE(VirtualFree(&local, 0, MEM_RELEASE));  // nor what it did not make
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
}

// GetVersionExA reports the running kernel, its major version the release's leading number (a
// release of 6.1.0 gives 6), until InjectVersionRecord puts a fixed record in its place;
// std::nullopt removes it.
TEST(Win32System, VersionRecordRealAndInjected) {
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(&ex));
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_POSIX);
  utsname names{};
  uname(&names);
  EXPECT_EQ(KernelNameAndRelease(), std::string(names.sysname) + " " + names.release);
  EXPECT_EQ(std::to_string(ex.dwMajorVersion), std::string(names.release).substr(0, std::strcspn(names.release, ".")));

  OSVERSIONINFOA basic{};
  // A size of 12 matches neither record, so the call fails with ERROR_INVALID_PARAMETER.
  basic.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&basic));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  seam::VersionRecord record{};
  record.info.dwMajorVersion = 5;
  record.info.dwMinorVersion = 1;
  record.info.dwBuildNumber = 2600;
  record.info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::strcpy(record.info.szCSDVersion, "Service Pack 3");
  record.info.wProductType = VER_NT_WORKSTATION;
  // With acceptExtended false the injected record refuses the OSVERSIONINFOEXA size and answers
  // only the basic one, leaving its size field as given.
  record.acceptExtended = false;
  seam::InjectVersionRecord(record);
  EXPECT_FALSE(GetVersionExA(&ex));
  basic.dwOSVersionInfoSize = sizeof basic;
  ASSERT_TRUE(GetVersionExA(&basic));
  EXPECT_EQ(basic.dwOSVersionInfoSize, sizeof basic);
  EXPECT_EQ(basic.dwBuildNumber, 2600u);
  EXPECT_STREQ(basic.szCSDVersion, "Service Pack 3");
  seam::InjectVersionRecord(std::nullopt);
}

// On x86 leaf 0 reports a nonzero highest leaf; elsewhere there is no CPUID unless one is
// injected.
TEST(Win32System, CpuidRealAndInjected) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(CpuidAvailable());
  EXPECT_GT(Cpuid(0)[0], 0u);
#else
  EXPECT_FALSE(CpuidAvailable());
#endif
  seam::CpuidTable table;
  // The table answers listed leaves and zero for others, as leaf 7 shows; clearing available hides
  // CPUID while the table stays injected.
  table.leaves[1] = {0x000006FBu, 0, 0, 0x0F800000u};
  seam::InjectCpuid(table);
  EXPECT_TRUE(CpuidAvailable());
  EXPECT_EQ(Cpuid(1)[3], 0x0F800000u);
  EXPECT_EQ(Cpuid(7)[0], 0u);
  table.available = false;
  seam::InjectCpuid(table);
  EXPECT_FALSE(CpuidAvailable());
  seam::InjectCpuid(std::nullopt);
}

TEST(Win32System, RegistryHoldsNoKeysUnlessATestAddsThem) {
  // Set to 1 first, so the failed open is seen writing nullptr to the handle; a predefined root
  // cannot be closed.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Any", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), LONG(ERROR_INVALID_HANDLE));

  seam::SetRegistryKeys({"HKEY_LOCAL_MACHINE\\SOFTWARE\\Any"});
  // The subkey path matches regardless of case, but the root must match: the same path under
  // HKEY_CURRENT_USER is not found.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\ANY", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(RegCloseKey(key), LONG(ERROR_SUCCESS));
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Any", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
  // An empty list leaves the registry keyless again for later tests.
  seam::SetRegistryKeys({});
}
