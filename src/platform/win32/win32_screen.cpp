// The screen: SDL's video start, the desktop's size, usable bounds, display modes and DPI, or
// the virtual screen a test set in their place.

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_sdl.h"

namespace platform::win32 {
namespace {

std::optional<testing::VirtualScreen> virtualScreen;
int videoState = 0;  // 0 not tried, 1 running, -1 unavailable
std::string videoFailure;  // why there is no video: the driver and SDL's reason

SDL_DisplayMode DesktopMode() {
  SDL_DisplayMode m{};
  if (!EnsureSdlVideo() || SDL_GetDesktopDisplayMode(0, &m) != 0) {
    m.w = 1024;
    m.h = 768;
    m.refresh_rate = 0;
  }
  return m;
}

}  // namespace

namespace {

bool IsHeadlessDriver(const std::string& name) {
  return name == "dummy" || name == "offscreen" || name == "evdev";
}

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(name) + "=" + v : std::string(name) + " unset";
}

// Why the Wayland library cannot connect, or empty: without an absolute socket path or its
// runtime folder it refuses, and says so on standard error itself.
std::string WaylandCannotConnect() {
  if (std::getenv("WAYLAND_SOCKET")) return {};
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display && *display == '/') return {};
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder && *folder == '/') return {};
  return folder ? EnvText("XDG_RUNTIME_DIR") + " is no absolute path" : "XDG_RUNTIME_DIR unset";
}

// How long a display that is being opened may stay silent.
constexpr std::chrono::seconds kDisplayAnswerLimit{5};

// Opening a display waits for the display's answers with no time limit of its own, so a server
// that takes the connection and never answers (a frozen X server, a stalled forwarded display)
// would hold the start for ever. While a driver opens, this watch cuts the connections made since
// it began once the display has been silent for kDisplayAnswerLimit (a TCP connection that still
// brings answers, as a slow forwarded display does, keeps it waiting); the driver then fails as
// on a display that went away. Its thread has a small stack and allocates nothing, so that it
// leaves no memory behind (a thread's first malloc reserves an arena of its own).
class DisplayWatch {
public:
  DisplayWatch() {
    if (DIR* dir = opendir("/proc/self/fd")) {
      while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (entry->d_name[0] == '.' || fd == dirfd(dir) || fstat(fd, &st) != 0) continue;
        // New descriptors take the lowest free numbers, so the connections come below this.
        scanTo_ = std::max(scanTo_, fd + 256);
        if (S_ISSOCK(st.st_mode)) before_.push_back(st.st_ino);
      }
      closedir(dir);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    running_ = pthread_create(&thread_, &attr, &DisplayWatch::Run, this) == 0;
    pthread_attr_destroy(&attr);
  }
  ~DisplayWatch() { Finish(); }
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // Stops the watch; true when it cut the display off.
  bool Finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (running_) pthread_join(thread_, nullptr);
    running_ = false;
    return cut_;
  }

private:
  static void* Run(void* self) {
    static_cast<DisplayWatch*>(self)->Watch();
    return nullptr;
  }

  // A socket made since the watch began.
  bool Fresh(int fd) const {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
           std::find(before_.begin(), before_.end(), st.st_ino) == before_.end();
  }

  void Watch() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point heard = Clock::now();
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
      for (int fd = 0; fd < scanTo_; ++fd) {
        tcp_info info {};
        socklen_t size = sizeof info;
        if (Fresh(fd) && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_ESTABLISHED)
          heard = std::max(heard, Clock::now() - std::chrono::milliseconds(info.tcpi_last_data_recv));
      }
      if (Clock::now() - heard < kDisplayAnswerLimit) continue;
      for (int fd = 0; fd < scanTo_; ++fd) {
        if (Fresh(fd)) shutdown(fd, SHUT_RDWR);
      }
      cut_ = true;
      return;
    }
  }

  std::vector<ino_t> before_;
  int scanTo_ = 256;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool cut_ = false;
  bool running_ = false;
  pthread_t thread_{};
};

bool InitVideo() { return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }

// Opens SDL's video with the one driver Name; Why says what failed.
bool OpenDriver(const std::string& name, std::string& why) {
  why = name == "wayland" ? WaylandCannotConnect() : std::string();
  if (!why.empty()) return false;
  // Above an environment variable of the same name, even an empty one, only this priority counts.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name.c_str(), SDL_HINT_OVERRIDE);
  DisplayWatch watch;
  const bool opened = InitVideo();
  const bool cut = watch.Finish();
  if (opened) return true;
  why = cut ? "the display did not answer within " + std::to_string(kDisplayAnswerLimit.count()) + " s"
            : std::string(SDL_GetError());
  return false;
}

std::string WhereText(const std::string& driver) {
  return driver == "x11" ? " (" + EnvText("DISPLAY") + ")"
         : driver == "wayland" ? " (" + EnvText("WAYLAND_DISPLAY") + ")"
                               : "";
}

// SDL's video with the drivers the environment names (a list separated by ","), or else the
// first of SDL's drivers that opens a display; an empty SDL_VIDEODRIVER names none. SDL itself
// would end such a search on its offscreen driver: a game played where nobody sees it, so the
// headless drivers are taken only when asked for by name.
bool StartVideo() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  const bool named = chosen && *chosen;
  std::vector<std::string> drivers;
  if (named) {
    for (std::string_view rest = chosen; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (comma > 0) drivers.emplace_back(rest.substr(0, comma));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  } else {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const std::string name = SDL_GetVideoDriver(i) ? SDL_GetVideoDriver(i) : "";
      if (!name.empty() && !IsHeadlessDriver(name)) drivers.push_back(name);
    }
  }
  std::string tried;
  for (const std::string& name : drivers) {
    std::string why;
    if (OpenDriver(name, why)) return true;
    if (named && drivers.size() == 1) {
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      videoFailure = "SDL video driver \"" + name + "\"" + WhereText(name) + ": " + why;
      return false;
    }
    tried += (tried.empty() ? "" : "; ") + name + ": " + why;
  }
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  videoFailure = "no SDL video driver opens a display (" + tried + "; " + EnvText("DISPLAY") + ", " +
                 EnvText("WAYLAND_DISPLAY") + "); SDL_VIDEODRIVER=dummy plays without a window";
  return false;
}

}  // namespace

bool EnsureSdlVideo() {
  if (videoState != 0) return videoState > 0;
  if (!IsMainThread()) return SDL_WasInit(SDL_INIT_VIDEO) != 0;
  // Only WM_CLOSE ends the program: closing the last window must not also queue SDL's quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A click that activates the window is still a click, as on Windows.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (!StartVideo()) {
    Log(kLogWarning, "SDL video: " + videoFailure);
    videoState = -1;
    return false;
  }
  videoState = 1;
  detail::ApplyCursorState();
  return true;
}

namespace detail {

std::string VideoFailure() { return videoFailure; }

int ScreenWidth() { return virtualScreen ? virtualScreen->width : DesktopMode().w; }
int ScreenHeight() { return virtualScreen ? virtualScreen->height : DesktopMode().h; }
int ScreenDpi() { return virtualScreen ? virtualScreen->dpi : 96; }

RECT UsableBounds() {
  if (virtualScreen) return virtualScreen->usable;
  SDL_Rect u{};
  if (EnsureSdlVideo() && SDL_GetDisplayUsableBounds(0, &u) == 0 && u.w > 0 && u.h > 0)
    return RECT{u.x, u.y, u.x + u.w, u.y + u.h};
  return RECT{0, 0, ScreenWidth(), ScreenHeight()};
}

}  // namespace detail

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return detail::ScreenWidth();
  if (index == SM_CYSCREEN) return detail::ScreenHeight();
  return 0;
}

std::vector<DisplayModeInfo> EnumDesktopDisplayModes() {
  std::vector<DisplayModeInfo> out;
  auto add = [&out](int w, int h, int r) {
    for (const auto& m : out)
      if (m.width == w && m.height == h && m.refresh == r) return;
    out.push_back({w, h, r});
  };
  if (virtualScreen) {
    for (const auto& m : virtualScreen->modes) add(m.width, m.height, m.refresh);
    if (out.empty()) add(virtualScreen->width, virtualScreen->height, 60);
    return out;
  }
  const SDL_DisplayMode desktop = DesktopMode();
  if (EnsureSdlVideo()) {
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      if (SDL_BITSPERPIXEL(m.format) != SDL_BITSPERPIXEL(desktop.format)) continue;
      add(m.w, m.h, m.refresh_rate);
    }
  }
  if (out.empty()) add(desktop.w, desktop.h, desktop.refresh_rate);
  return out;
}

DisplayModeInfo DesktopDisplayMode() {
  if (virtualScreen) {
    int refresh = 60;
    for (const auto& m : virtualScreen->modes)
      if (m.width == virtualScreen->width && m.height == virtualScreen->height) refresh = m.refresh;
    return {virtualScreen->width, virtualScreen->height, refresh};
  }
  const SDL_DisplayMode m = DesktopMode();
  return {m.w, m.h, m.refresh_rate};
}

namespace testing {

void SetVirtualScreen(std::optional<VirtualScreen> screen) { virtualScreen = std::move(screen); }

}  // namespace testing

}  // namespace platform::win32
