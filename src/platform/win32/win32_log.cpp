// The stand-in's log sink: a settable function, standard error by default.

#include "platform/win32/win32_log.h"

#include <mutex>

#include "platform/win32/win32_files.h"

namespace platform::win32 {
namespace {

std::mutex sinkMutex;
std::function<void(int, const std::string&)> sink;

}  // namespace

void SetLogSink(std::function<void(int level, const std::string& text)> newSink) {
  std::lock_guard lock(sinkMutex);
  sink = std::move(newSink);
}

void Log(int level, const std::string& text) {
  std::function<void(int, const std::string&)> current;
  {
    std::lock_guard lock(sinkMutex);
    // Copied under the lock and called outside it, so a sink may itself call Log or SetLogSink
    // without deadlocking on the non-recursive mutex.
    current = sink;
  }
  if (current) {
    current(level, text);
    return;
  }
  static const char* const names[] = {"hint", "warning", "error"};
  // Levels 0 to 2 name themselves and any other level prints as "note": level 1 with text "x"
  // writes "win32 warning: x".
  const char* name = level >= 0 && level <= 2 ? names[level] : "note";
  WriteStandardError(std::string("win32 ") + name + ": " + text + "\n");
}

}  // namespace platform::win32
