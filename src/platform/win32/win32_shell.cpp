// Shell open through xdg-open, and the special folders. Every refusal names the text and the
// reason through the log sink; nothing here ever passes a text to a shell.

#include "platform/win32/win32_shell.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/win32/win32_files.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_system.h"

// Passed to posix_spawnp, so the opener inherits this process's environment as it is at the moment
// of the call.
extern char** environ;

namespace platform::win32 {

// A folder location handed out by SHGetSpecialFolderLocation, holding only the resolved path; it
// is deleted only through CoTaskMemFree.
struct ITEMIDLIST {
  std::string path;
};

namespace {

// Guards capturing, opened and lists, since shell calls and the test functions may run on
// different threads.
std::mutex shellMutex;
// While true, Launch records each target in opened and starts nothing.
bool capturing = false;
std::vector<std::string> opened;
// Every ITEMIDLIST created and not yet freed. CoTaskMemFree deletes only pointers found here, so a
// foreign pointer or a second free of the same list deletes nothing.
std::set<ITEMIDLIST*> lists;

// Packs a ShellExecute code into the HINSTANCE it returns; values above 32 mean success, which is
// why callers return 42 when the opener started.
HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// Counts bytes below 0x20 and DEL; bytes of 0x80 and above, as in UTF-8 text, pass.
bool HasControlCharacters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool IsWebLink(std::string_view s) {
  return (StartsWithNoCase(s, "http://") && s.size() > 7) ||
         (StartsWithNoCase(s, "https://") && s.size() > 8);
}

// Kinds of file a desktop runs rather than shows, even without an execute bit.
bool IsProgramKind(const std::string& path) {
  // Compared against the lower-cased text after the last dot of the name.
  static const char* const kinds[] = {
      "desktop", "exe", "com", "bat", "cmd", "msi", "msp", "jar", "jnlp", "sh", "bash", "csh",
      "ksh", "zsh", "fish", "command", "py", "pyc", "pl", "rb", "php", "appimage", "run", "bin",
      "lnk", "scr", "pif", "vbs", "vbe", "wsf", "ps1", "reg", "cpl", "hta", "msc", "application",
      "deb", "rpm", "apk", "snap", "flatpakref", "flatpak", "so", "out", "elf", "x86_64"};
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/readme" has no extension and is no
  // program kind.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  // For example "Setup.EXE" gives "exe", which is in the list.
  const std::string ext = Lower(std::string_view(path).substr(dot + 1));
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

// The URL= line of an Internet shortcut file.
std::string UrlOfShortcut(const std::string& bytes) {
  // Scans line by line. The test start <= size also reads a last line without a newline, and after
  // a final newline it reads one empty line. Empty result when no line starts with "url=".
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (StartsWithNoCase(line, "url=")) return std::string(line.substr(4));
    start = end + 1;
  }
  return {};
}

// Starts xdg-open with the target as its only argument, through posix_spawnp rather than a shell.
// In capture mode it only records the target. True once the process started, not once the target
// opened.
bool Launch(const std::string& target) {
  {
    std::lock_guard lock(shellMutex);
    if (capturing) {
      opened.push_back(target);
      return true;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener reads nothing from this program's standard input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char arg0[] = "xdg-open";
  // argv needs writable char pointers, so the target is copied.
  std::string arg1 = target;
  char* argv[] = {arg0, arg1.data(), nullptr};
  // This program ignores SIGPIPE (see win32_files.cpp); the opener gets the default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  // setsigdefault takes effect only with the POSIX_SPAWN_SETSIGDEF flag set.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // Searches PATH for xdg-open; the result is an error number, not errno.
  const int err = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    Log(kLogWarning, "ShellExecute: cannot start xdg-open: " + std::string(std::strerror(err)));
    return false;
  }
  // Reap the child whenever it ends; the caller does not wait.
  try {
    // Without a waiter the finished child would stay a zombie; the thread only holds the pid.
    std::thread([pid]() noexcept { waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::exception& e) {
    // It was opened; only its end goes unnoticed until this process ends.
    Log(kLogWarning, std::string("ShellExecute: no thread can wait for xdg-open: ") + e.what());
  }
  return true;
}

// Every code passed here is 32 or less, so the caller reads it as a failure.
HINSTANCE Refuse(const std::string& text, const char* why, int code) {
  Log(kLogWarning, "ShellExecute refused \"" + text + "\": " + why);
  return Result(code);
}

}  // namespace

// Checks run in order: verb, parameters, unusable text, then web and mail links launched as given.
// Anything else must map to an existing regular file. A .url shortcut opens only its http or https
// link; files with any execute bit or a program extension are refused, and other documents are
// opened. A null verb counts as "open".
HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, int) {
  const std::string text = file ? file : "";
  // Compared lower-cased, so "Open" is accepted.
  if (verb && Lower(verb) != "open") return Refuse(text, "only \"open\" is offered", SE_ERR_NOASSOC);
  if (parameters && *parameters) return Refuse(text, "parameters are not passed on", SE_ERR_ACCESSDENIED);
  // A leading '-' would reach xdg-open as an option rather than a target.
  if (text.empty() || text.front() == '-' || HasControlCharacters(text))
    return Refuse(text, "not a link or a document", SE_ERR_FNF);
  // "mailto:" alone (7 characters) falls through to the file checks and is refused there.
  if (IsWebLink(text) || (StartsWithNoCase(text, "mailto:") && text.size() > 7))
    return Launch(text) ? Result(42) : Result(SE_ERR_NOASSOC);

  // An empty mapping is refused below, as is anything but a regular file (folders, devices).
  std::string path = MapPath(text);
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Refuse(text, "no such link or file", SE_ERR_FNF);
  // Relative paths are joined to the current folder, so the opener always receives an absolute
  // path.
  if (path.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return Refuse(text, "no current folder", SE_ERR_FNF);
    path = std::string(cwd) + "/" + path;
  }
  // Lower-cased first, so "LINK.URL" counts as a shortcut too.
  if (Lower(path).ends_with(".url")) {
    std::string bytes;
    // Shortcuts above 64 KiB are not read.
    if (st.st_size > 65536 || !ReadWholeFile(path, bytes))
      return Refuse(text, "the shortcut cannot be read", SE_ERR_FNF);
    const std::string url = UrlOfShortcut(bytes);
    if (!IsWebLink(url) || HasControlCharacters(url))
      return Refuse(text, "the shortcut holds no http or https link", SE_ERR_ACCESSDENIED);
    return Launch(url) ? Result(42) : Result(SE_ERR_NOASSOC);
  }
  // Any execute bit, whether for owner, group or others, is enough to refuse.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) || IsProgramKind(path))
    return Refuse(text, "programs are not started", SE_ERR_ACCESSDENIED);
  return Launch(path) ? Result(42) : Result(SE_ERR_NOASSOC);
}

std::string DocumentsFolder() {
  std::string home = GetEnvironmentText("HOME");
  if (home.empty()) {
    const passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "";
  }
  std::string config = GetEnvironmentText("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::string bytes;
  if (ReadWholeFile(config + "/user-dirs.dirs", bytes)) {
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      start = end + 1;
      if (!line.starts_with("XDG_DOCUMENTS_DIR=")) continue;
      // 18 is the length of "XDG_DOCUMENTS_DIR=".
      std::string value = line.substr(18);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      // 5 is the length of "$HOME".
      if (value.starts_with("$HOME")) value = home + value.substr(5);
      while (value.size() > 1 && value.back() == '/') value.pop_back();
      // "$HOME" itself means the folder is switched off.
      if (!value.empty() && value.front() == '/' && value != home) return value;
    }
  }
  return home + "/Documents";
}

// Only CSIDL_PERSONAL and CSIDL_APPDATA are known. The path may be empty, in which case
// SHGetPathFromIDListA later fails. On success the caller owns *list and frees it with
// CoTaskMemFree.
HRESULT SHGetSpecialFolderLocation(HWND, int folder, ITEMIDLIST** list) {
  if (!list) return E_INVALIDARG;
  *list = nullptr;
  std::string path;
  if (folder == CSIDL_PERSONAL) path = DocumentsFolder();
  else if (folder == CSIDL_APPDATA) path = GetEnvironmentText("APPDATA");
  else return E_INVALIDARG;
  auto* l = new ITEMIDLIST{path};
  std::lock_guard lock(shellMutex);
  lists.insert(l);
  *list = l;
  return S_OK;
}

// The buffer must hold MAX_PATH bytes. It is emptied first, so a failure leaves empty text; paths
// of MAX_PATH or more are refused, not cut.
BOOL SHGetPathFromIDListA(const ITEMIDLIST* list, char* path) {
  if (!path) return FALSE;
  path[0] = '\0';
  if (!list || list->path.empty() || list->path.size() >= MAX_PATH) return FALSE;
  // The + 1 copies the terminating NUL too.
  std::memcpy(path, list->path.c_str(), list->path.size() + 1);
  return TRUE;
}

// Deletes only lists recorded in lists; null and any other pointer are ignored.
void CoTaskMemFree(void* memory) {
  auto* l = static_cast<ITEMIDLIST*>(memory);
  std::lock_guard lock(shellMutex);
  if (lists.erase(l)) delete l;
}

namespace testing {

// Tests switch this on so that no real opener starts.
void CaptureShellOpen(bool capture) {
  std::lock_guard lock(shellMutex);
  capturing = capture;
}

// Returns a copy taken under the lock.
std::vector<std::string> ShellOpened() {
  std::lock_guard lock(shellMutex);
  return opened;
}

void ClearShellOpened() {
  std::lock_guard lock(shellMutex);
  opened.clear();
}

}  // namespace testing

}  // namespace platform::win32
