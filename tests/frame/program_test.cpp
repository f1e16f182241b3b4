// End to end: the built program started in a copy of the fixture game (data/game), headless,
// ended by a signal as by its window's close button, started where no window can open or where
// the display never answers, and with its log on a standard error that nobody reads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "frame_test_support.h"

namespace {

namespace fs = std::filesystem;
using frame_test::CountOf;
using frame_test::ReadFile;

class ProgramTest : public ::testing::Test {
protected:
  // A game folder with the fixture's data and the program linked in, so that the program
  // folder is the game folder.
  fs::path MakeGameFolder() {
    fs::path folder = frame_test::NewFolder("game");
    fs::copy(fs::path(QUORREL_TEST_DATA) / "game" / "data", folder / "data",
             fs::copy_options::recursive);
    fs::create_symlink(fs::path(QUORREL_BINARY_DIR) / "src" / "frame" / "quorrel",
                       folder / "quorrel");
    return folder;
  }

  // Starts the program; with errPath its standard error goes to that file. The video driver is
  // SDL's dummy one unless env says otherwise ("NAME=value"; "NAME" alone unsets it). With a
  // terminal (the slave side of a pseudo-terminal) the program runs in a session of its own with
  // that terminal as its controlling terminal and its standard streams, as from a terminal window.
  pid_t Start(const fs::path& folder, std::vector<std::string> args, const fs::path& errPath = {},
              const std::vector<std::string>& env = {}, int terminal = -1) {
    pid_t pid = fork();
    if (pid == 0) {
      if (terminal >= 0) {
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(127);
        for (int fd = 0; fd < 3; ++fd) {
          if (dup2(terminal, fd) < 0) _exit(127);
        }
      }
      if (!errPath.empty() && !freopen(errPath.c_str(), "w", stderr)) _exit(127);
      if (chdir("/") != 0) _exit(127);  // the program must find its folder by itself
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      for (const std::string& e : env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos)
          unsetenv(e.c_str());
        else
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::string program = (folder / "quorrel").string();
      std::vector<char*> argv{program.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits (with a generous guard against a hang) for the process to end; its exit code, 1000 +
  // the signal that ended it, or -1.
  int WaitForExit(pid_t pid) {
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  bool WaitForLog(const fs::path& log, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (ReadFile(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// SIGINT (Ctrl+C in a terminal), SIGTERM and SIGHUP (its terminal closed) close the game as
// its close button does, windowed and in full screen, with SDL's own signal handlers asked for
// or not, and while a script runs long in loading; the exit status is 0. A closed terminal and
// its shell each send SIGHUP, and `timeout` sends its signal to the program and then to the
// program's process group: neither is a second request to end at once.
TEST_F(ProgramTest, ASignalEndsTheGameThroughItsCloseAndWritesTheFooterLast) {
  // Later definitions in the game's script replace the fixture's; each logs a warning naming
  // its mark, through a copy of a picture that does not exist.
  const std::string longInit =
      "function A_Init() DublicateSurface('copy', 'init running')\n"
      "  local t = os.clock() while os.clock() - t < 1.5 do end\n"
      "  DublicateSurface('copy', 'init done') end\n";
  const std::string longLoading =
      "function A_Init() SetSystemResolution(800, 600, 800, 600) LoadingTrue() end\n"
      "function A_Loading() DublicateSurface('copy', 'loading running')\n"
      "  local t = os.clock() while os.clock() - t < 0.5 do end end\n";
  enum class Sent { Once, Twice, TwiceAtOnce, ByClosingTheTerminal };
  struct Case {
    std::string name;
    std::vector<std::string> args;  // a malformed size parameter does not stop the start
    int signal;
    std::vector<std::string> env;
    std::string script;       // appended to the game's script
    std::string startedMark;  // the signal goes once the log holds it
    Sent sent = Sent::Once;
  };
  const std::string ready = "m_bReady:= True";
  const Case cases[] = {
      {"windowed", {"-w"}, SIGTERM, {}, "", ready},
      {"malformed size", {"[12,ab]", "-w"}, SIGTERM, {}, "", ready},
      {"windowed", {"-w"}, SIGINT, {}, "", ready},
      {"full screen", {}, SIGINT, {}, "", ready},
      {"full screen", {}, SIGTERM, {}, "", ready},
      {"SDL's handlers off", {"-w"}, SIGINT, {"SDL_NO_SIGNAL_HANDLERS=1"}, "", ready},
      {"SDL's handlers asked for", {"-w"}, SIGTERM, {"SDL_NO_SIGNAL_HANDLERS=0"}, "", ready},
      {"inside a long A_Init", {"-w"}, SIGINT, {}, longInit, "init running"},
      {"inside a long A_Loading", {}, SIGTERM, {}, longLoading, "loading running"},
      {"windowed", {"-w"}, SIGHUP, {}, "", ready},
      {"full screen, twice", {}, SIGHUP, {}, "", ready, Sent::Twice},
      {"windowed, twice at once", {"-w"}, SIGTERM, {}, "", ready, Sent::TwiceAtOnce},
      {"full screen, twice at once", {}, SIGINT, {}, "", ready, Sent::TwiceAtOnce},
      {"its terminal closed", {"-w"}, SIGHUP, {}, "", ready, Sent::ByClosingTheTerminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + strsignal(c.signal));
    fs::path folder = MakeGameFolder();
    if (!c.script.empty()) {
      std::ofstream script(folder / "data" / "AllLua.lua", std::ios::app);
      script << "\n" << c.script;
    }
    int terminal = -1, master = -1;
    if (c.sent == Sent::ByClosingTheTerminal) {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);  // the program must not hold it open
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(terminal, 0);
    }
    pid_t pid = Start(folder, c.args, {}, c.env, terminal);
    if (terminal >= 0) close(terminal);
    ASSERT_TRUE(WaitForLog(folder / "Log.txt", c.startedMark));
    if (c.sent == Sent::ByClosingTheTerminal) {
      close(master);  // the terminal hangs up: its session leader, the program, gets SIGHUP
    } else {
      kill(pid, c.signal);
      if (c.sent == Sent::Twice || c.sent == Sent::TwiceAtOnce) {
        // Apart enough that the program takes both.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.sent == Sent::Twice ? 50 : 1));
        kill(pid, c.signal);
      }
    }
    EXPECT_EQ(WaitForExit(pid), 0);
    const std::string log = ReadFile(folder / "Log.txt");
    // The loop ends, then the game's end call, then the footers.
    const size_t started = log.find(c.startedMark);
    const size_t endGame = log.find("surface G_EndGame not exist");
    const size_t footer = log.find("[ Errors : ");
    ASSERT_NE(endGame, std::string::npos) << log;
    ASSERT_NE(footer, std::string::npos);
    EXPECT_LT(started, endGame);
    EXPECT_LT(endGame, footer);
    EXPECT_EQ(CountOf(log, "[ Errors : "), 1);
    // A long call ends before the game does.
    if (c.script == longInit) {
      EXPECT_LT(log.find("init done"), endGame) << log;
    }
  }
}

// A player who asks again, a second later, because the game did not end (a script that does not
// return) ends it at once.
TEST_F(ProgramTest, ASecondSignalLaterEndsAGameThatDidNotEndAtOnce) {
  fs::path folder = MakeGameFolder();
  {
    std::ofstream script(folder / "data" / "AllLua.lua", std::ios::app);
    script << "\nfunction A_Init() DublicateSurface('copy', 'init running')\n"
              "  local t = os.clock() while os.clock() - t < 20 do end end\n";
  }
  const pid_t pid = Start(folder, {"-w"}, {}, {}, -1);
  ASSERT_TRUE(WaitForLog(folder / "Log.txt", "init running"));
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  kill(pid, SIGINT);
  EXPECT_EQ(WaitForExit(pid), 1000 + SIGINT);
}

// Where no window can open, one line on standard error names the video driver and SDL's
// reason, and the program ends at once with status 1: it never plays without a window unless
// SDL's dummy driver is asked for.
TEST_F(ProgramTest, WhereNoWindowCanOpenOneLineSaysWhyAndTheStatusIsOne) {
  struct Case {
    std::vector<std::string> env;
    std::string driver;  // what the line names
  };
  const Case cases[] = {
      {{"SDL_VIDEODRIVER=nosuch"}, "\"nosuch\""},
      // No X server on that display, and nothing chose a driver.
      {{"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=:59999"}, "DISPLAY=:59999"},
      {{"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY="}, "SDL_VIDEODRIVER"},
      // Set but empty is unset: SDL's own search would end on a driver without a window.
      {{"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY", "DISPLAY", "XDG_RUNTIME_DIR"}, "no SDL video driver opens a display"},
      // The Wayland library cannot connect without its folder and says so itself, a second line.
      {{"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, "\"wayland\""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& e : c.env) trace += e + " ";
    SCOPED_TRACE(trace);
    fs::path folder = MakeGameFolder();
    const fs::path err = folder.string() + ".stderr";
    EXPECT_EQ(WaitForExit(Start(folder, {"-w"}, err, c.env)), 1);
    const std::string text = ReadFile(err);
    EXPECT_EQ(CountOf(text, "\n"), 1) << text;
    EXPECT_EQ(text.rfind("quorrel: no window can open", 0), 0u) << text;
    EXPECT_NE(text.find(c.driver), std::string::npos) << text;
    // The game never started, and the log says why too.
    const std::string log = ReadFile(folder / "Log.txt");
    EXPECT_EQ(log.find("m_bReady:= True"), std::string::npos) << log;
    EXPECT_NE(log.find("no window can open"), std::string::npos) << log;
  }
}

// A display that takes the connection and never answers (a frozen X server, a stalled forwarded
// display), here a listener that never accepts: opening it gives up after a few seconds with the
// line of a display that cannot open, and a signal before the window exists ends the program at
// once by its default action, as there is nothing to save yet.
TEST_F(ProgramTest, ADisplayThatNeverAnswersNeitherHoldsTheStartNorLosesASignal) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int display = 100;
  for (; display < 200; ++display) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + display));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
  }
  ASSERT_LT(display, 200) << "no free X display port on 127.0.0.1";
  ASSERT_EQ(listen(listener, 8), 0);
  const std::string name = "DISPLAY=127.0.0.1:" + std::to_string(display);
  const struct {
    int signal;  // sent 2 s after the start; 0: none
    int status;  // 1000 + the signal: ended by it
  } cases[] = {{SIGTERM, 1000 + SIGTERM}, {SIGINT, 1000 + SIGINT}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal != 0 ? strsignal(c.signal) : "no signal");
    fs::path folder = MakeGameFolder();
    const fs::path err = folder.string() + ".stderr";
    pid_t pid = Start(folder, {"-w"}, err, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", name});
    if (c.signal != 0) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      kill(pid, c.signal);
    }
    EXPECT_EQ(WaitForExit(pid), c.status);
    const std::string text = ReadFile(err);
    if (c.signal != 0) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(CountOf(text, "\n"), 1) << text;
    EXPECT_EQ(text.rfind("quorrel: no window can open", 0), 0u) << text;
    EXPECT_NE(text.find("x11: "), std::string::npos) << text;
    EXPECT_NE(text.find("did not answer"), std::string::npos) << text;
    EXPECT_NE(ReadFile(folder / "Log.txt").find("[ Errors : 1"), std::string::npos) << "the log has its footer";
  }
  close(listener);
}

TEST_F(ProgramTest, LaunchSwitchWithoutANameEndsAtOnce) {
  fs::path folder = MakeGameFolder();
  EXPECT_EQ(WaitForExit(Start(folder, {"-s"})), 0);
  EXPECT_FALSE(fs::exists(folder / "Log.txt"));  // nothing logged, no window made
}

// Without a writable "Log.txt" the run still tells what happened, on standard error.
TEST_F(ProgramTest, AnUnwritableMainLogGoesToStandardError) {
  fs::path folder = MakeGameFolder();
  fs::create_directories(folder / "Log.txt");  // cannot be written, whoever runs the test
  const bool root = geteuid() == 0;
  if (!root) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  const fs::path err = folder.string() + ".stderr";
  pid_t pid = Start(folder, {"-w"}, err);
  ASSERT_TRUE(WaitForLog(err, "CD3DApplication.Create_ m_bReady:= True")) << ReadFile(err);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
  if (!root) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  const std::string text = ReadFile(err);
  const std::string notice = "Log file \"" + (folder / "Log.txt").string() + "\" cannot be written";
  EXPECT_EQ(text.rfind(notice, 0), 0u) << text;
  EXPECT_NE(text.find("\nLog: 1.50 [Errors, Warnings, Hints]"), std::string::npos) << text;
  EXPECT_LT(text.find("m_bReady:= True"), text.find("[ Errors : ")) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_TRUE(fs::is_directory(folder / "Log.txt"));
}

// With its log on standard error (its file cannot be written) and standard error a FIFO that is
// never read, as from a launcher that captures it and never looks, the game fills the pipe and
// then: a signal ends it through its close path while a write waits for room; left alone, it
// plays on, the lines that found no room dropped.
TEST_F(ProgramTest, StandardErrorThatNobodyReadsNeverHoldsTheGame) {
  // Four lines of about 950 bytes a frame, and the frame count in a file of its own, put in
  // place whole so that the test never reads it cut.
  const std::string script =
      "frames = 0\n"
      "function A_Update() frames = frames + 1\n"
      "  for i = 1, 4 do DublicateSurface('copy', frames .. '-' .. i .. string.rep('x', 900)) end\n"
      "  local f = io.open('frames.tmp', 'w') f:write(frames) f:close() os.rename('frames.tmp', 'frames.txt') end\n"
      "function G_EndGame() DataToFile('ended.txt', tostring(frames)) end\n";
  const struct {
    const char* name;
    int framesAfterFull;  // frames the game must draw once the pipe is full, before the signal
  } cases[] = {{"a signal while a write waits", 0}, {"playing on", 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = MakeGameFolder();
    std::ofstream(folder / "data" / "AllLua.lua", std::ios::app) << "\n" << script;
    fs::create_directories(folder / "Log.txt");
    const fs::path fifo = folder.string() + ".stderr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    pid_t pid = Start(folder, {"-w"}, fifo);
    int queued = 0;
    for (int i = 0; i < 3000 && queued < capacity * 3 / 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
    }
    ASSERT_GE(queued, capacity * 3 / 4) << "the log never filled the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next write waits for room
    const auto frames = [&] { return std::atoi(ReadFile(folder / "frames.txt").c_str()); };
    const int full = frames();
    for (int i = 0; i < 3000 && frames() < full + c.framesAfterFull; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(frames(), full + c.framesAfterFull) << "the game stopped at a full pipe";
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(fs::exists(folder / "ended.txt")) << "the game ended through its close path";
    close(reader);
  }
}

}  // namespace
