// Windows and their classes over SDL windows: creation and destruction with the messages Windows
// sends on the way, styles, placement in screen coordinates, activation, and the desktop's
// taskbar. The outer rectangle kept here is the truth the system reads back; the SDL window
// follows it (client area at the client origin, decoration or none, desktop full screen for a
// popup window that covers the screen), and moves the user makes on the desktop flow back.

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/win32_codepage.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_sdl.h"
#include "platform/win32/win32_system.h"

namespace platform::win32 {
namespace {

using detail::Window;

// Window and class error codes this file reports through SetLastError, beside the shared codes in
// win32_system.h.
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;

// A registered class: its name copied into a string, the caller's WNDCLASSA with both text
// pointers cleared, and the atom handed out for it.
struct ClassRecord {
  std::string name;
  WNDCLASSA wc;
  ATOM atom;
};

std::vector<ClassRecord> classes;
// Atoms count up from 0xC000 and are never reused, so an atom whose class was unregistered finds
// nothing in FindClass.
ATOM nextAtom = 0xC000;

// The lock is held only for each lookup; a Window pointer handed out stays usable until
// DestroyWindow erases its record.
std::mutex windowsMutex;                       // guards the map; records change on the main thread
// Handles only grow (see nextHandle), so iterating the map walks windows oldest first;
// NextActivatable and FindWindowA therefore pick the oldest match.
std::map<HWND, std::unique_ptr<Window>> windows;  // ordered by handle: creation order
// SDL window id to handle, so SDL events can be routed to the window record through WindowOfSdlId.
std::map<Uint32, HWND> bySdlId;
// Each new window takes this value and advances it by 2, so handles are never reused within a run.
uintptr_t nextHandle = 0x10010;
// The window that last got WM_ACTIVATE as active, or nullptr; read and written outside
// windowsMutex.
HWND activeWindow = nullptr;

// Set by SetWindowSettler and called before SDL windows are reconfigured or destroyed; nullptr
// means nothing is called.
void (*windowSettler)() = nullptr;
std::string windowFailure;  // why the last CreateWindow made no desktop window

void Settle() {
  if (windowSettler) windowSettler();
}

// A fixed pseudo-handle with no record in the map; only GetWindowRect and
// FindWindowA("Shell_TrayWnd") recognise it.
HWND const kTaskbar = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF0100u));
// The handle value is 0x30000 + i + 1; names are never removed, so a handle once given keeps its
// name.
std::vector<std::string> iconNames;  // handle i+1 names iconNames[i]

// ASCII comparison ignoring case that also demands equal length: "Game" against "GAMEX" stops at i
// = 4 with b[4] = 'X', so false. A null b never matches.
bool SameName(const std::string& a, const char* b) {
  if (!b) return false;
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

// Pointers below 0x10000 are taken as atoms, as Windows does; a null name counts as atom 0, which
// no class has since atoms start at 0xC000.
bool IsAtom(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// A class by name, or by the atom RegisterClass returned (Windows' MAKEINTATOM form).
ClassRecord* FindClass(const char* name) {
  for (auto& c : classes)
    if (IsAtom(name) ? c.atom == reinterpret_cast<uintptr_t>(name) : SameName(c.name, name)) return &c;
  return nullptr;
}

// Every bit of WS_CAPTION must be set; a style with only part of it is treated as frameless, so no
// frame is added or removed.
bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// A copy taken under the lock, so callers can send messages in the loop while procedures create or
// destroy windows.
std::vector<HWND> LiveHandles() { return detail::LiveWindowHandles(); }

// Synchronous: the message reaches the window procedure before Send returns.
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return detail::CallWindowProcedure(h, msg, wp, lp); }

// Low word is the WA_ state, high word 1 when the window is minimised: WA_ACTIVE on a minimised
// window gives WA_ACTIVE | 0x10000.
WPARAM ActivateParam(HWND h, WORD state) {
  Window* w = detail::FindWindowRecord(h);
  const WORD minimized = (w && w->minimized) ? 1 : 0;
  return static_cast<WPARAM>(state) | (static_cast<WPARAM>(minimized) << 16);
}

// Another visible, restored window of ours that can take over the activation.
HWND NextActivatable(HWND leaving) {
  for (HWND h : LiveHandles()) {
    Window* w = detail::FindWindowRecord(h);
    if (h != leaving && w && (w->style & WS_VISIBLE) && !w->minimized) return h;
  }
  return nullptr;
}

// sent holds what the procedure last heard; a WM_SIZE goes out only when the client size differs
// from it, packed as two 16-bit words.
void SendSizeIfChanged(Window& w, SIZE& sent) {
  const SIZE c = detail::ClientSize(w);
  if (c.cx == sent.cx && c.cy == sent.cy) return;
  sent = c;
  Send(w.handle, WM_SIZE, SIZE_RESTORED,
       MAKELPARAM(static_cast<WORD>(c.cx), static_cast<WORD>(c.cy)));
}

// Set to {-1,-1} at creation to force the first WM_SIZE, to {0,0} on minimise so a restore always
// reports, and erased at destruction.
std::map<HWND, SIZE> sentClient;  // the client size the window procedure was last told

// SDL rebuilds the native window when a renderer needs another kind (OpenGL on X11), at the
// place it keeps for windowed mode. That place follows the desktop's reports of windowed moves
// and never the moves made for full screen, so without a window manager a rebuilt full-screen
// window went back to the centred start. While SDL's full screen is on, these two calls only
// set that kept place.
void RememberPlacement(SDL_Window* sdl, POINT origin, SIZE client) {
  SDL_SetWindowPosition(sdl, origin.x, origin.y);
  // SDL sizes are kept at least 1 by 1, so an empty client area still gives a valid SDL window.
  SDL_SetWindowSize(sdl, std::max<LONG>(1, client.cx), std::max<LONG>(1, client.cy));
}

// SDL puts the pointer back at the place in the window where it last saw it whenever full screen
// goes on or off, measured from the window's new placement: the pointer jumps. It goes back to
// where the player left it, and the motion of both jumps is dropped.
int SwitchFullScreen(Window& w, Uint32 flags) {
  // Only a pointer over this window is put back; elsewhere the switch result is returned
  // untouched.
  const bool under = SDL_GetMouseFocus() == w.sdl;
  int x = 0, y = 0;
  if (under) SDL_GetGlobalMouseState(&x, &y);
  const int result = SDL_SetWindowFullscreen(w.sdl, flags);
  if (!under) return result;
  int nx = 0, ny = 0;
  SDL_GetGlobalMouseState(&nx, &ny);
  if (nx == x && ny == y) return result;
  SDL_WarpMouseGlobal(x, y);
  // Pumping first queues the motion of both jumps, so the flush removes it before the message loop
  // reads events.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_MOUSEMOTION);
  const POINT o = detail::ClientOrigin(w);
  const SIZE c = detail::ClientSize(w);
  // The pointer in client coordinates: with the client origin at (100,50) and the pointer at
  // (90,60) this gives (-10,10), outside, so pointerPlaced is false.
  w.pointer = {x - o.x, y - o.y};
  w.pointerPlaced = w.pointer.x >= 0 && w.pointer.y >= 0 && w.pointer.x < c.cx && w.pointer.y < c.cy;
  return result;
}

// Brings the SDL window in line with the record.
void ApplyToSdl(Window& w) {
  if (!w.sdl) return;
  // The settler runs before any SDL window call here.
  Settle();
  const bool caption = HasCaption(w.style);
  // A frameless window whose rectangle is exactly the screen, e.g. {0,0,1920,1080} on a 1920x1080
  // screen, goes to desktop full screen; any other size or origin stays windowed.
  const bool covers = !caption && w.rect.left == 0 && w.rect.top == 0 &&
                      w.rect.right == detail::ScreenWidth() && w.rect.bottom == detail::ScreenHeight();
  if (covers) {
    if (!w.fullscreen) {
      // Cover the screen first: without a window manager the full-screen request does nothing.
      SDL_SetWindowBordered(w.sdl, SDL_FALSE);
      SDL_SetWindowSize(w.sdl, w.rect.right, w.rect.bottom);
      SDL_SetWindowPosition(w.sdl, 0, 0);
      // Only a successful switch marks the record full screen; after a failure the next ApplyToSdl
      // tries again.
      if (SwitchFullScreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
        w.fullscreen = true;
        RememberPlacement(w.sdl, {0, 0}, {w.rect.right, w.rect.bottom});
      }
    }
  } else {
    const SIZE c = detail::ClientSize(w);
    const POINT o = detail::ClientOrigin(w);
    // The kept windowed place is set before leaving full screen, so SDL returns the window to the
    // record's client area rather than its old spot.
    if (w.fullscreen) {
      RememberPlacement(w.sdl, o, c);
      SwitchFullScreen(w, 0);
      w.fullscreen = false;
    }
    SDL_SetWindowBordered(w.sdl, caption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(w.sdl, std::max<LONG>(1, c.cx), std::max<LONG>(1, c.cy));
    SDL_SetWindowPosition(w.sdl, o.x, o.y);
  }
  // The minimum from WM_GETMINMAXINFO is an outer size; the frame is taken off for SDL, which
  // limits the client area. Zero in both keeps SDL's own minimum.
  if (w.minTrack.x > 0 || w.minTrack.y > 0) {
    const int fw = caption ? 2 * kFrameSide : 0, fh = caption ? kFrameTop + kFrameBottom : 0;
    SDL_SetWindowMinimumSize(w.sdl, std::max(1, static_cast<int>(w.minTrack.x) - fw),
                             std::max(1, static_cast<int>(w.minTrack.y) - fh));
  }
  SDL_SetWindowAlwaysOnTop(w.sdl, w.topmost ? SDL_TRUE : SDL_FALSE);
  // Shows or hides only on a change of visibility, so repeated calls do not re-show the SDL
  // window.
  const bool shown = (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_SHOWN) != 0;
  if ((w.style & WS_VISIBLE) && !shown) SDL_ShowWindow(w.sdl);
  if (!(w.style & WS_VISIBLE) && shown) SDL_HideWindow(w.sdl);
}

// The maximum defaults to the screen; the procedure may fill ptMinTrackSize. The record is looked
// up again because the procedure may have destroyed the window.
void AskMinMax(Window& w) {
  MINMAXINFO mm{};
  mm.ptMaxSize = {detail::ScreenWidth(), detail::ScreenHeight()};
  mm.ptMaxTrackSize = mm.ptMaxSize;
  Send(w.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  if (Window* again = detail::FindWindowRecord(w.handle)) again->minTrack = mm.ptMinTrackSize;
}

}  // namespace

namespace detail {

// Also finds windows being destroyed, so their procedures can still be reached during WM_DESTROY
// and WM_NCDESTROY.
Window* FindWindowRecord(HWND hwnd) {
  std::lock_guard lock(windowsMutex);
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

bool IsLiveWindow(HWND hwnd) {
  std::lock_guard lock(windowsMutex);
  auto it = windows.find(hwnd);
  return it != windows.end() && !it->second->destroying;
}

// Windows in the middle of DestroyWindow are left out.
std::vector<HWND> LiveWindowHandles() {
  std::lock_guard lock(windowsMutex);
  std::vector<HWND> out;
  for (auto& [h, w] : windows)
    if (!w->destroying) out.push_back(h);
  return out;
}

HWND WindowOfSdlId(Uint32 id) {
  std::lock_guard lock(windowsMutex);
  auto it = bySdlId.find(id);
  return it == bySdlId.end() ? nullptr : it->second;
}

HWND ActiveWindow() { return activeWindow; }

// Outer rectangle less the frame when captioned, never negative: a 660x520 outer rectangle loses 2
// * kFrameSide in width and kFrameTop + kFrameBottom in height.
SIZE ClientSize(const Window& w) {
  const bool caption = HasCaption(w.style);
  SIZE s{w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  if (caption) {
    s.cx -= 2 * kFrameSide;
    s.cy -= kFrameTop + kFrameBottom;
  }
  return {std::max<LONG>(0, s.cx), std::max<LONG>(0, s.cy)};
}

POINT ClientOrigin(const Window& w) {
  if (HasCaption(w.style)) return {w.rect.left + kFrameSide, w.rect.top + kFrameTop};
  return {w.rect.left, w.rect.top};
}

// activeWindow changes before the new window hears WM_ACTIVATE. Leaving for no window sends
// WM_ACTIVATEAPP FALSE to all; arriving from none sends WM_ACTIVATEAPP TRUE to all first; moving
// between two of ours sends none.
void Activate(HWND hwnd, WORD how) {
  const HWND old = activeWindow;
  if (old == hwnd) return;
  if (old && IsLiveWindow(old)) {
    Send(old, WM_ACTIVATE, ActivateParam(old, WA_INACTIVE), reinterpret_cast<LPARAM>(hwnd));
    if (!hwnd)
      for (HWND h : LiveHandles()) Send(h, WM_ACTIVATEAPP, FALSE, 0);
  }
  activeWindow = hwnd;
  if (!hwnd) return;
  if (!old)
    for (HWND h : LiveHandles()) Send(h, WM_ACTIVATEAPP, TRUE, 0);
  if (IsLiveWindow(hwnd))
    Send(hwnd, WM_ACTIVATE, ActivateParam(hwnd, how), reinterpret_cast<LPARAM>(old));
}

// Repeated calls do nothing; activation passes to another visible, restored window before the
// procedure hears SIZE_MINIMIZED, and the {0,0} entry makes the next restore report its size.
void NoteMinimized(Window& w) {
  if (w.minimized) return;
  const HWND h = w.handle;
  w.minimized = true;
  w.style |= WS_MINIMIZE;
  if (activeWindow == h) Activate(NextActivatable(h), WA_ACTIVE);
  if (IsLiveWindow(h)) {
    sentClient[h] = {0, 0};
    Send(h, WM_SIZE, SIZE_MINIMIZED, 0);
  }
}

// Always sends SIZE_RESTORED with the record's client size, even when that size is unchanged.
void NoteRestored(Window& w) {
  if (!w.minimized) return;
  w.minimized = false;
  w.style &= ~WS_MINIMIZE;
  const SIZE c = ClientSize(w);
  sentClient[w.handle] = c;
  Send(w.handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(c.cx), static_cast<WORD>(c.cy)));
}

void NoteSdlPlacement(Window& w) {
  // While full screen or minimised the SDL geometry is not read back into the record.
  if (!w.sdl || w.fullscreen || w.minimized) return;
  int x = 0, y = 0, cw = 0, ch = 0;
  SDL_GetWindowPosition(w.sdl, &x, &y);
  SDL_GetWindowSize(w.sdl, &cw, &ch);
  RECT r{x, y, x + cw, y + ch};
  // SDL reports the client area; the frame is added back so the record stays an outer rectangle.
  if (HasCaption(w.style)) {
    r.left -= kFrameSide;
    r.top -= kFrameTop;
    r.right += kFrameSide;
    r.bottom += kFrameBottom;
  }
  if (r.left == w.rect.left && r.top == w.rect.top && r.right == w.rect.right &&
      r.bottom == w.rect.bottom)
    return;
  // The desktop moved the window: tell the procedure as Windows does after a drag.
  const HWND h = w.handle;
  Send(h, WM_ENTERSIZEMOVE, 0, 0);
  // The procedure may destroy the window during WM_ENTERSIZEMOVE, so the record is looked up again
  // before it is changed.
  if (Window* again = FindWindowRecord(h)) {
    again->rect = r;
    SendSizeIfChanged(*again, sentClient[h]);
  }
  Send(h, WM_EXITSIZEMOVE, 0, 0);
}

std::string Utf16ToUtf8Text(const std::u16string& text) { return Utf16ToUtf8(text); }

}  // namespace detail

void SetWindowSettler(void (*settle)()) { windowSettler = settle; }

std::string WindowFailure() { return windowFailure; }

// Returns nullptr once destruction has begun, even though the record still exists.
SDL_Window* SdlWindowOf(HWND hwnd) {
  Window* w = detail::FindWindowRecord(hwnd);
  return w && !w->destroying ? w->sdl : nullptr;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // A null class or a name given as an atom is refused; a new class needs a text name.
  if (!wc || !wc->lpszClassName || reinterpret_cast<uintptr_t>(wc->lpszClassName) < 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (FindClass(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // The name is copied into the record's string; registration hands out the next atom.
  ClassRecord c{wc->lpszClassName, *wc, nextAtom++};
  c.wc.lpszClassName = nullptr;  // the caller's text may not outlive the call
  // Menu names are not kept either.
  c.wc.lpszMenuName = nullptr;
  classes.push_back(c);
  return c.atom;
}

// Existing windows keep the class name and procedure they copied at creation; the instance
// argument is ignored.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  ClassRecord* c = FindClass(className);
  if (!c) return FALSE;
  classes.erase(classes.begin() + (c - classes.data()));
  return TRUE;
}

// The inverse of ClientSize: a client rectangle {0,0,640,480} grows by the frame on each side when
// the style has a caption; the menu flag is ignored.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL) {
  if (!rect) return FALSE;
  if (HasCaption(style)) {
    rect->left -= kFrameSide;
    rect->top -= kFrameTop;
    rect->right += kFrameSide;
    rect->bottom += kFrameBottom;
  }
  return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
  ClassRecord* cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const int sw = detail::ScreenWidth(), sh = detail::ScreenHeight();
  // Defaults are three quarters of the screen, centred: on 1920x1080 that is 1440x810 at
  // (240,135).
  if (width == CW_USEDEFAULT || width <= 0) width = sw * 3 / 4;
  if (height == CW_USEDEFAULT || height <= 0) height = sh * 3 / 4;
  // The default position centres the window; y has no meaning of its own then, as on Windows.
  if (x == CW_USEDEFAULT) {
    x = (sw - width) / 2;
    y = (sh - height) / 2;
  }

  windowFailure.clear();
  // The record is built only after SDL video is up, so a failure leaves no window behind and
  // WindowFailure gives the reason.
  if (!EnsureSdlVideo()) {
    windowFailure = detail::VideoFailure();
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }

  auto record = std::make_unique<Window>();
  Window& w = *record;
  w.handle = reinterpret_cast<HWND>(nextHandle);
  nextHandle += 2;
  w.className = cls->name;
  w.proc = cls->wc.lpfnWndProc;
  w.icon = cls->wc.hIcon;
  w.cursor = cls->wc.hCursor;
  w.style = style;
  w.exStyle = exStyle;
  w.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  w.rect = {x, y, x + width, y + height};
  w.title = AnsiToUtf16(windowName ? windowName : "");
  const HWND h = w.handle;

  {
    const SIZE c = detail::ClientSize(w);
    const POINT o = detail::ClientOrigin(w);
    // Created hidden; ApplyToSdl shows it only after WM_CREATE, when the style says visible.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!HasCaption(style)) flags |= SDL_WINDOW_BORDERLESS;
    w.sdl = SDL_CreateWindow(detail::Utf16ToUtf8Text(w.title).c_str(), o.x, o.y,
                             std::max<LONG>(1, c.cx), std::max<LONG>(1, c.cy), flags);
    if (!w.sdl) {
      // A window nobody sees would play the whole game unseen.
      windowFailure = std::string("SDL video driver \"") + (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") +
                      "\" made no window: " + SDL_GetError();
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
  }
  {
    std::lock_guard lock(windowsMutex);
    if (w.sdl) bySdlId[SDL_GetWindowID(w.sdl)] = h;
    windows[h] = std::move(record);
  }
  detail::NoteWindowMade();

  // WM_GETMINMAXINFO reaches the procedure before WM_NCCREATE, as the record is already in the
  // map.
  AskMinMax(w);
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // WM_CREATE is sent only if WM_NCCREATE returned nonzero; either refusal destroys the window and
  // yields nullptr.
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  Window* live = detail::FindWindowRecord(h);
  if (!live) return nullptr;  // the procedure destroyed it
  ApplyToSdl(*live);
  // A visible style gets WM_SHOWWINDOW and then activation, in that order.
  if (live->style & WS_VISIBLE) {
    Send(h, WM_SHOWWINDOW, TRUE, 0);
    detail::Activate(h, WA_ACTIVE);
  }
  if ((live = detail::FindWindowRecord(h))) {
    // {-1,-1} matches no real size, so the first WM_SIZE always goes out.
    sentClient[h] = {-1, -1};
    SendSizeIfChanged(*live, sentClient[h]);
  }
  if (live && live->sdl) SDL_StartTextInput();
  // nullptr if a procedure destroyed the window during any of these messages.
  return detail::IsLiveWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Activation passes to another window before destruction messages go out.
  if (activeWindow == hwnd) detail::Activate(NextActivatable(hwnd), WA_ACTIVE);
  // Clears the active window if a procedure during that handover made this one active again.
  if (activeWindow == hwnd) activeWindow = nullptr;
  // Set before WM_DESTROY, so IsLiveWindow is false from then on and a nested DestroyWindow on the
  // same handle fails.
  w->destroying = true;
  Send(hwnd, WM_DESTROY, 0, 0);
  Send(hwnd, WM_NCDESTROY, 0, 0);
  // The record leaves the map under the lock; the SDL window is destroyed after the lock is
  // released.
  std::unique_ptr<Window> gone;
  {
    std::lock_guard lock(windowsMutex);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
      gone = std::move(it->second);
      windows.erase(it);
    }
    if (gone && gone->sdl) bySdlId.erase(SDL_GetWindowID(gone->sdl));
  }
  sentClient.erase(hwnd);
  if (gone && gone->sdl) {
    Settle();
    SDL_DestroyWindow(gone->sdl);
  }
  // Messages still queued for the handle are discarded.
  detail::DropMessagesOf(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return detail::IsLiveWindow(hwnd) ? TRUE : FALSE; }

BOOL SetWindowTextW(HWND hwnd, const WCHAR* text) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return FALSE;
  w->title = text ? std::u16string(text) : std::u16string();
  if (w->sdl) SDL_SetWindowTitle(w->sdl, detail::Utf16ToUtf8Text(w->title).c_str());
  return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  // The text is converted from the ANSI code page before the wide version stores it.
  const std::u16string wide = AnsiToUtf16(text ? text : "");
  return SetWindowTextW(hwnd, wide.c_str());
}

LONG GetWindowLongA(HWND hwnd, int index) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) return static_cast<LONG>(w->style);
  // Topmost is kept apart from exStyle and merged back here; other indices give 0.
  if (index == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle | (w->topmost ? WS_EX_TOPMOST : 0));
  return 0;
}

// Returns the previous value as GetWindowLongA reports it.
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return 0;
  const LONG old = GetWindowLongA(hwnd, index);
  if (index == GWL_STYLE) {
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // Minimised state belongs to the window, not to the caller's style text.
    w->style = (static_cast<DWORD>(value) & ~WS_MINIMIZE) | (w->minimized ? WS_MINIMIZE : 0);
    ApplyToSdl(*w);
    // WM_SHOWWINDOW only when visibility changes; activation stays as it is.
    if (wasVisible != ((w->style & WS_VISIBLE) != 0))
      Send(hwnd, WM_SHOWWINDOW, wasVisible ? FALSE : TRUE, 0);
  } else if (index == GWL_EXSTYLE) {
    w->exStyle = static_cast<DWORD>(value) & ~WS_EX_TOPMOST;
    w->topmost = (static_cast<DWORD>(value) & WS_EX_TOPMOST) != 0;
    ApplyToSdl(*w);
  }
  return old;
}

// The icon and cursor come from the window's copy taken at creation, not from the class.
uintptr_t GetClassLongA(HWND hwnd, int index) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return 0;
  if (index == GCL_HICON) return reinterpret_cast<uintptr_t>(w->icon);
  if (index == GCL_HCURSOR) return reinterpret_cast<uintptr_t>(w->cursor);
  return 0;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (hwnd == kTaskbar) {
    const int sw = detail::ScreenWidth(), sh = detail::ScreenHeight();
    const RECT u = detail::UsableBounds();
    // The widest strip the usable bounds leave out of the screen.
    const RECT strips[4] = {{0, 0, sw, u.top}, {0, u.bottom, sw, sh}, {0, 0, u.left, sh},
                            {u.right, 0, sw, sh}};
    long best = 0;
    *rect = RECT{0, 0, 0, 0};
    for (const RECT& s : strips) {
      const long area = static_cast<long>(std::max<LONG>(0, s.right - s.left)) *
                        std::max<LONG>(0, s.bottom - s.top);
      if (area > best) {
        best = area;
        *rect = s;
      }
    }
    return TRUE;
  }
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return FALSE;
  *rect = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w || !rect) return FALSE;
  // A minimised window reports an empty client area.
  const SIZE c = w->minimized ? SIZE{0, 0} : detail::ClientSize(*w);
  *rect = {0, 0, c.cx, c.cy};
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only HWND_TOPMOST and HWND_NOTOPMOST have an effect; any other insertAfter is ignored.
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) w->topmost = true;
    if (insertAfter == HWND_NOTOPMOST) w->topmost = false;
  }
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    // A move keeps the width and height; a negative size becomes 0.
    r.right += x - r.left;
    r.bottom += y - r.top;
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  w->rect = r;
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  ApplyToSdl(*w);
  // No WM_SIZE while minimised, and SWP_SHOWWINDOW or SWP_HIDEWINDOW send no WM_SHOWWINDOW.
  if (!w->minimized) SendSizeIfChanged(*w, sentClient[hwnd]);
  return TRUE;
}

// Returns whether the window was visible before the call.
BOOL ShowWindow(HWND hwnd, int command) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return FALSE;
  const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  switch (command) {
    case SW_HIDE:
      if (!wasVisible) break;
      w->style &= ~WS_VISIBLE;
      ApplyToSdl(*w);
      Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
      if (activeWindow == hwnd) detail::Activate(NextActivatable(hwnd), WA_ACTIVE);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      // Minimising makes the window visible too; NoteMinimized does nothing if it already was
      // minimised.
      w->style |= WS_VISIBLE;
      ApplyToSdl(*w);
      if (w->sdl) SDL_MinimizeWindow(w->sdl);
      detail::NoteMinimized(*w);
      break;
    default:  // the showing commands
      if (!wasVisible) {
        w->style |= WS_VISIBLE;
        ApplyToSdl(*w);
        Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
      }
      // Looked up again because WM_SHOWWINDOW may have destroyed the window.
      if ((w = detail::FindWindowRecord(hwnd)) && w->minimized) {
        if (w->sdl) SDL_RestoreWindow(w->sdl);
        detail::NoteRestored(*w);
      }
      // Every showing command except SW_SHOWNOACTIVATE also activates.
      if (command != SW_SHOWNOACTIVATE && detail::IsLiveWindow(hwnd)) detail::Activate(hwnd, WA_ACTIVE);
      break;
  }
  return wasVisible;
}

BOOL IsIconic(HWND hwnd) {
  Window* w = detail::FindWindowRecord(hwnd);
  return w && w->minimized ? TRUE : FALSE;
}

// Uses the client origin from the record, so the conversion still works while the window is
// minimised.
BOOL ScreenToClient(HWND hwnd, POINT* p) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w || !p) return FALSE;
  const POINT o = detail::ClientOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w || !p) return FALSE;
  const POINT o = detail::ClientOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

HWND GetActiveWindow() { return activeWindow; }
HWND GetForegroundWindow() { return activeWindow; }

BOOL SetForegroundWindow(HWND hwnd) {
  Window* w = detail::FindWindowRecord(hwnd);
  if (!w) return FALSE;
  if (w->sdl) SDL_RaiseWindow(w->sdl);
  detail::Activate(hwnd, WA_ACTIVE);
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // An atom names a class; the oldest window of that class is returned, with the title checked
  // only when given.
  if (className && IsAtom(className)) {
    const ClassRecord* c = FindClass(className);
    if (!c) return nullptr;
    for (HWND h : LiveHandles())
      if (Window* w = detail::FindWindowRecord(h); w && SameName(w->className, c->name.c_str()) &&
                                                 (!windowName || w->title == AnsiToUtf16(windowName)))
        return h;
    return nullptr;
  }
  // The taskbar is found only by class name with no title, and only when the usable bounds leave a
  // strip of the screen.
  if (className && SameName("Shell_TrayWnd", className) && !windowName) {
    RECT r;
    GetWindowRect(kTaskbar, &r);
    return r.right > r.left && r.bottom > r.top ? kTaskbar : nullptr;
  }
  // A null class or title matches any window; the oldest match wins.
  for (HWND h : LiveHandles()) {
    Window* w = detail::FindWindowRecord(h);
    if (!w) continue;
    if (className && !SameName(w->className, className)) continue;
    if (windowName && w->title != AnsiToUtf16(windowName)) continue;
    return h;
  }
  return nullptr;
}

HMENU GetMenu(HWND) { return nullptr; }
// No menus exist: SetMenu succeeds only when removing one from a live window.
BOOL SetMenu(HWND hwnd, HMENU menu) { return detail::IsLiveWindow(hwnd) && !menu ? TRUE : FALSE; }
BOOL DestroyMenu(HMENU) { return FALSE; }

// The same name always gives the same handle: the first call with resource number 101 stores
// "#101" and returns 0x30001. The instance is ignored.
HICON LoadIconA(HINSTANCE, LPCSTR name) {
  std::string key = reinterpret_cast<uintptr_t>(name) < 0x10000
                        ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                        : std::string(name ? name : "");
  for (size_t i = 0; i < iconNames.size(); ++i)
    if (iconNames[i] == key) return reinterpret_cast<HICON>(0x30000 + i + 1);
  iconNames.push_back(key);
  return reinterpret_cast<HICON>(0x30000 + iconNames.size());
}

// Only checks that the handle was given out; nothing is freed and the handle stays valid.
BOOL DestroyIcon(HICON icon) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(icon);
  return v > 0x30000 && v <= 0x30000 + iconNames.size() ? TRUE : FALSE;
}

void InitCommonControls() {}

// Every window shares the same device context value; ReleaseDC always reports success.
HDC GetDC(HWND) { return reinterpret_cast<HDC>(static_cast<uintptr_t>(1)); }
int ReleaseDC(HWND, HDC) { return 1; }

// Only the DPI and screen size are answered; any other index gives 0.
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return detail::ScreenDpi();
    case HORZRES: return detail::ScreenWidth();
    case VERTRES: return detail::ScreenHeight();
    default: return 0;
  }
}

namespace testing {

// Empty text for an unknown handle.
std::u16string WindowTitle(HWND hwnd) {
  Window* w = detail::FindWindowRecord(hwnd);
  return w ? w->title : std::u16string();
}

}  // namespace testing

}  // namespace platform::win32
