// End to end through the built program: two copies of a game started at once, both saving one
// GameParams.txt again and again, one of them on a slow disk (every write delayed by strace),
// killed at random moments. Read all the while, the file must always be one whole save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/win32/win32_files.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using game_test::OnPath;
using game_test::Tail;

constexpr int kPairs = 2000;

// Empty when Text is one whole save of the fixture: kPairs lines "k<i>=<value>", in order, all
// with the same value; otherwise what is wrong with it.
std::string WhatIsWrong(const std::string& text) {
  if (text.empty()) return "empty";
  std::size_t at = 0;
  std::string value;
  for (int i = 1; i <= kPairs; ++i) {
    const std::string key = "k" + std::to_string(i) + "=";
    if (text.compare(at, key.size(), key) != 0) return "pair " + std::to_string(i) + " missing";
    at += key.size();
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return "cut in pair " + std::to_string(i);
    const std::string v = text.substr(at, end - at);
    if (i == 1) value = v;
    if (v != value) return "pair " + std::to_string(i) + " of another save";
    at = end + 2;
  }
  if (at != text.size()) return "more than one save";
  return {};
}

std::string WholeSave(const std::string& value) {
  std::string text;
  for (int i = 1; i <= kPairs; ++i) text += "k" + std::to_string(i) + "=" + value + "\r\n";
  return text;
}

void KillAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A game of two copies for User whose per-user folder takes no new file: its parameters (one
// whole save) and its log are there already, so every save is made in place.
fs::path PrepareInPlaceCopies(const std::string& scratch, const game_test::RunUser& user) {
  const fs::path root = game_test::NewFolder(scratch);
  game_test::PrepareGame("twocopies", root);
  const fs::path folder = root / "home" / "AppData" / "Dunmarrow" / "TwoCopiesGame";
  game_test::WriteFile(folder / "GameParams.txt", WholeSave("first"));
  game_test::WriteFile(folder / "TwoCopiesGame.log", "");
  game_test::GiveTo(root, user);
  fs::permissions(folder, static_cast<fs::perms>(0555));
  return root;
}

// What the reads found while two copies saved until each was killed.
struct TKilledRound {
  bool saving = false;  // both copies were seen saving before the kills
  int bad = 0;          // reads that found something other than one whole save
  std::string firstBad;
  std::string log;
};

// Reads the file with WhatIsWrongNow every millisecond until both copies are dead: each is
// killed at a random moment once both are saving, the slow one soon after the fast one, in the
// save it makes over the other's (or both at the hang guard, when they never both save).
template <typename Check>
TKilledRound ReadWhileKillingAtRandom(const game_test::StartedProgram& fast, const game_test::StartedProgram& slow,
                                      const fs::path& folder, std::mt19937& random, Check whatIsWrongNow, int& reads) {
  std::uniform_int_distribution<int> lifeMs(0, 1200);
  TKilledRound round;
  const auto guard = std::chrono::steady_clock::now() + game_test::kHangGuard;
  std::chrono::steady_clock::time_point killFast{}, killSlow{};
  bool fastAlive = true, slowAlive = true;
  int turn = 0;
  while (fastAlive || slowAlive) {
    const std::string what = whatIsWrongNow();
    ++reads;
    if (!what.empty() && round.bad++ == 0) round.firstBad = what;
    const auto now = std::chrono::steady_clock::now();
    // The log names the first pair of every save as it starts.
    if (!round.saving && ++turn % 20 == 0) {
      const std::string log = game_test::ReadFile(folder / "TwoCopiesGame.log");
      round.saving = log.find("A_SetParamsToCode k1=slow") != std::string::npos &&
                     log.find("A_SetParamsToCode k1=fast") != std::string::npos;
      if (round.saving) {
        killFast = now + std::chrono::milliseconds(lifeMs(random));
        killSlow = killFast + std::chrono::milliseconds(lifeMs(random) / 20);
      }
    }
    const bool hung = !round.saving && now >= guard;
    if (fastAlive && ((round.saving && now >= killFast) || hung)) {
      KillAndReap(fast.pid);
      fastAlive = false;
    }
    if (slowAlive && ((round.saving && now >= killSlow) || hung)) {
      KillAndReap(slow.pid);
      slowAlive = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  round.log = game_test::ReadFile(folder / "TwoCopiesGame.log");
  return round;
}

TEST(CopiesProgramTest, TwoCopiesSavingOneFileAlwaysLeaveOneWholeSave) {
  const std::string strace = game_test::StraceThatInjects("write:delay_enter=1");
  if (strace.empty()) {
    GTEST_SKIP() << "strace with write delays cannot run here (not installed, or tracing is not permitted)";
  }
  const fs::path root = game_test::NewFolder("twocopies");
  game_test::PrepareGame("twocopies", root);
  const fs::path folder = root / "home" / "AppData" / "Dunmarrow" / "TwoCopiesGame";
  const fs::path file = folder / "GameParams.txt";
  game_test::WriteFile(file, WholeSave("first"));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The slow copy's writes each wait 20 ms before they start: a slow disk.
  const std::vector<std::string> slowDisk = {strace, "-f", "-qq", "-o", "/dev/null",
                                             "-e", "inject=write:delay_enter=20000"};
  int reads = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const game_test::StartedProgram fast =
        game_test::StartProgram("twocopies", root, true, {"COPY=fast"}, std::nullopt, {}, "-fast");
    const game_test::StartedProgram slow =
        game_test::StartProgram("twocopies", root, true, {"COPY=slow"}, std::nullopt, slowDisk, "-slow");
    ASSERT_GT(fast.pid, 0);
    ASSERT_GT(slow.pid, 0);
    const TKilledRound killed = ReadWhileKillingAtRandom(
        fast, slow, folder, random, [&] { return WhatIsWrong(game_test::ReadFile(file)); }, reads);
    const std::string& log = killed.log;
    ASSERT_TRUE(killed.saving) << "the two copies never both saved" << Tail(log);
    EXPECT_EQ(killed.bad, 0) << "first: " << killed.firstBad;
    EXPECT_EQ(WhatIsWrong(game_test::ReadFile(file)), "");
    // A kill leaves at most one temporary of the file for each copy.
    EXPECT_LE(game_test::LeftoverTemporaries(folder, "GameParams.txt"), 2);
    // Each save landed or said why not; none failed for the other copy's sake.
    EXPECT_EQ(log.find("Cannot write file"), std::string::npos) << Tail(log);
  }
  RecordProperty("reads", reads);

  // The next save removes what the kills left.
  const game_test::ProgramRun last = game_test::RunProgram("twocopies", root, true, {"COPY=last", "SAVES=1"});
  ASSERT_TRUE(last.ended);
  EXPECT_EQ(last.exitCode, 0) << Tail(last.errors);
  EXPECT_NE(last.errors.find("saved"), std::string::npos) << Tail(last.errors);
  EXPECT_EQ(game_test::ReadFile(file), WholeSave("last1"));
  EXPECT_EQ(game_test::LeftoverTemporaries(folder, "GameParams.txt"), 0);
}

// A copy in a sandbox of its own (another PID namespace, as desktop sandboxes and containers
// make) and one outside it save one file, on a file system without unnamed files: each sees the
// other's temporaries under a number that names none of its own processes, and the sandboxed
// copy's own number is 1, which lives outside too. No save may fail for the other copy's sake,
// and what a killed sandboxed copy left goes with the next sandboxed start.
TEST(CopiesProgramTest, CopiesInDifferentPidNamespacesNeverTakeALiveTemporaryForALeftover) {
  const std::string unshare = OnPath("unshare");
  if (unshare.empty() || system((unshare + " -p -f --mount-proc true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no PID namespace can be made here (unshare -p needs root)";
  }
  const fs::path root = game_test::NewFolder("namespaces");
  game_test::PrepareGame("twocopies", root);
  const fs::path folder = root / "home" / "AppData" / "Dunmarrow" / "TwoCopiesGame";
  const fs::path file = folder / "GameParams.txt";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> noUnnamedFiles = {
      std::string("LD_PRELOAD=") + QUORREL_NO_UNNAMED_FILES,
      "ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0"};
  const std::vector<std::string> sandbox = {unshare, "-p", "-f", "--mount-proc"};
  auto with = [&](std::vector<std::string> env, const std::string& extra) {
    env.push_back(extra);
    return env;
  };

  const game_test::StartedProgram boxed =
      game_test::StartProgram("twocopies", root, true, with(noUnnamedFiles, "COPY=boxed"), std::nullopt, sandbox, "-boxed");
  ASSERT_GT(boxed.pid, 0);
  // The outside copy starts once the sandboxed one saves.
  const auto guard = std::chrono::steady_clock::now() + game_test::kHangGuard;
  while (game_test::ReadFile(folder / "TwoCopiesGame.log").find("A_SetParamsToCode k1=boxed") == std::string::npos &&
         std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> hostEnv = with(noUnnamedFiles, "COPY=host");
  hostEnv.push_back("SAVES=150");
  const game_test::ProgramRun host = game_test::FinishProgram(
      game_test::StartProgram("twocopies", root, true, hostEnv, std::nullopt, {}, "-host"), root);
  KillAndReap(boxed.pid);
  ASSERT_TRUE(host.ended);
  EXPECT_EQ(host.exitCode, 0) << Tail(host.errors);
  EXPECT_NE(host.errors.find("saved"), std::string::npos) << Tail(host.errors);
  const std::string log = game_test::ReadFile(folder / "TwoCopiesGame.log");
  EXPECT_NE(log.find("A_SetParamsToCode k1=boxed"), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("Cannot write file"), std::string::npos) << Tail(log);
  EXPECT_EQ(WhatIsWrong(game_test::ReadFile(file)), "");

  std::vector<std::string> lastEnv = with(noUnnamedFiles, "COPY=last");
  lastEnv.push_back("SAVES=1");
  const game_test::ProgramRun last = game_test::FinishProgram(
      game_test::StartProgram("twocopies", root, true, lastEnv, std::nullopt, sandbox, "-last"), root);
  ASSERT_TRUE(last.ended);
  EXPECT_EQ(last.exitCode, 0) << Tail(last.errors);
  EXPECT_EQ(game_test::ReadFile(file), WholeSave("last1"));
  // The boxed copy's kill may land between making a temporary and marking it.
  EXPECT_EQ(game_test::LeftoverTemporaries(folder, "GameParams.txt", false), 0);
}

// Reads the file as a reader that honours a writer's lock: it waits for a whole file.
std::string ReadTakingTurns(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  (void)fcntl(fd, F_OFD_SETLKW, &lock);
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

bool Ended(pid_t pid, int& exitCode) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return true;
}

// In a folder that takes no new file, the copies overwrite the file where it stands; they take
// turns, so that one's truncation never cuts into the other's bytes.
TEST(CopiesProgramTest, TwoCopiesSavingInPlaceTakeTurns) {
  const std::string strace = game_test::StraceThatInjects("write:delay_enter=1");
  if (strace.empty()) {
    GTEST_SKIP() << "strace with write delays cannot run here (not installed, or tracing is not permitted)";
  }
  std::string why;
  const auto user = game_test::OrdinaryUser(why);
  if (!user) GTEST_SKIP() << why;
  const fs::path root = PrepareInPlaceCopies("inplacecopies", *user);
  const fs::path folder = root / "home" / "AppData" / "Dunmarrow" / "TwoCopiesGame";
  const fs::path file = folder / "GameParams.txt";

  // The slow copy's writes each wait 20 ms: its truncation and its bytes come far apart.
  const std::vector<std::string> slowDisk = {strace, "-f", "-qq", "-o", "/dev/null",
                                             "-e", "inject=write,pwrite64,ftruncate:delay_enter=20000"};
  const game_test::StartedProgram fast =
      game_test::StartProgram("twocopies", root, true, {"COPY=fast", "SAVES=150"}, user, {}, "-fast");
  const game_test::StartedProgram slow =
      game_test::StartProgram("twocopies", root, true, {"COPY=slow", "SAVES=15"}, user, slowDisk, "-slow");
  ASSERT_GT(fast.pid, 0);
  ASSERT_GT(slow.pid, 0);
  const auto guard = std::chrono::steady_clock::now() + game_test::kHangGuard;
  int fastCode = -1, slowCode = -1, bad = 0, reads = 0;
  bool fastAlive = true, slowAlive = true;
  std::string firstBad;
  while ((fastAlive || slowAlive) && std::chrono::steady_clock::now() < guard) {
    const std::string what = WhatIsWrong(ReadTakingTurns(file));
    ++reads;
    if (!what.empty() && bad++ == 0) firstBad = what;
    if (fastAlive && Ended(fast.pid, fastCode)) fastAlive = false;
    if (slowAlive && Ended(slow.pid, slowCode)) slowAlive = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fastAlive) KillAndReap(fast.pid);
  if (slowAlive) KillAndReap(slow.pid);
  fs::permissions(folder, static_cast<fs::perms>(0755));
  const std::string log = game_test::ReadFile(folder / "TwoCopiesGame.log");
  RecordProperty("reads", reads);
  EXPECT_EQ(fastCode, 0);
  EXPECT_EQ(slowCode, 0);
  EXPECT_EQ(bad, 0) << "first: " << firstBad;
  const std::string last = game_test::ReadFile(file);
  EXPECT_TRUE(last == WholeSave("fast150") || last == WholeSave("slow15")) << WhatIsWrong(last);
  EXPECT_EQ(log.find("Cannot write file"), std::string::npos) << Tail(log);
  EXPECT_EQ(game_test::LeftoverTemporaries(folder, "GameParams.txt"), 0);
}

// Copies saving in place killed at random moments, one of them on a slow disk and killed last,
// in the midst of a save: a third copy's reads (the program's own, which finish what a killed
// save left) always find one whole save.
TEST(CopiesProgramTest, TwoCopiesSavingInPlaceKilledAtRandomLeaveWholeSavesToTheirReaders) {
  const std::string strace = game_test::StraceThatInjects("write:delay_enter=1");
  if (strace.empty()) {
    GTEST_SKIP() << "strace with write delays cannot run here (not installed, or tracing is not permitted)";
  }
  std::string why;
  const auto user = game_test::OrdinaryUser(why);
  if (!user) GTEST_SKIP() << why;
  const fs::path root = PrepareInPlaceCopies("inplacekills", *user);
  const fs::path folder = root / "home" / "AppData" / "Dunmarrow" / "TwoCopiesGame";
  const fs::path file = folder / "GameParams.txt";

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The slow copy's cuts each wait 60 ms: its saves are mostly under way.
  const std::vector<std::string> slowDisk = {strace, "-f", "-qq", "-o", "/dev/null", "-e",
                                             "inject=ftruncate:delay_enter=60000"};
  int reads = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other save is shorter than the one before: cut late, it would leave a tail.
    const game_test::StartedProgram fast =
        game_test::StartProgram("twocopies", root, true, {"COPY=fast", "VARY=1"}, user, {}, "-fast");
    const game_test::StartedProgram slow =
        game_test::StartProgram("twocopies", root, true, {"COPY=slow", "VARY=1"}, user, slowDisk, "-slow");
    ASSERT_GT(fast.pid, 0);
    ASSERT_GT(slow.pid, 0);
    const TKilledRound killed = ReadWhileKillingAtRandom(
        fast, slow, folder, random,
        [&] {
          std::string text;
          return platform::win32::ReadWholeFile(file.string(), text) ? WhatIsWrong(text) : std::string("not read");
        },
        reads);
    const std::string& log = killed.log;
    ASSERT_TRUE(killed.saving) << "the two copies never both saved" << Tail(log);
    EXPECT_EQ(killed.bad, 0) << "first: " << killed.firstBad;
    std::string last;
    EXPECT_TRUE(platform::win32::ReadWholeFile(file.string(), last));
    EXPECT_EQ(WhatIsWrong(last), "");
    EXPECT_EQ(log.find("Cannot write file"), std::string::npos) << Tail(log);
  }
  fs::permissions(folder, static_cast<fs::perms>(0755));
  RecordProperty("reads", reads);
}

}  // namespace
