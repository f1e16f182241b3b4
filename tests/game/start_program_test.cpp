// End to end through the built program: how a player starts a game and how a failing script
// ends it. A game folder holding a link to the program, put on PATH and started by name, is the
// program folder; a script error ends with status 0, the report in the log, and one line on
// standard error that names the log file holding it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using game_test::Tail;

TEST(StartProgramTest, StartedByNameThroughPathItsGameIsBesideTheLink) {
  const fs::path root = game_test::NewFolder("by-name");
  const fs::path game = root / "game", bin = root / "bin";
  // The shell finds "quorrel" in the game folder on PATH and runs it by that name.
  const game_test::ProgramRun run = game_test::FinishProgram(
      game_test::StartProgram("ends", root, true, {"PATH=" + game.string() + ":" + bin.string() + ":/usr/bin:/bin"},
                              std::nullopt, {"/bin/sh", "-c", "exec quorrel"}),
      root);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0) << Tail(run.errors);
  EXPECT_EQ(run.errors, "started\n");
  EXPECT_NE(game_test::ReadFile(game / "Log.txt").find("SetSystemResolution"), std::string::npos) << Tail(run.logs);
  EXPECT_FALSE(fs::exists(fs::path(QUORREL_PROGRAM).parent_path() / "Log.txt"));
}

TEST(StartProgramTest, AScriptErrorNamesTheLogThatHoldsItsReport) {
  struct Case {
    const char* fail;
    const char* project;  // the log moves to the per-user folder first
    const char* message;
  };
  const Case cases[] = {
      {"chunk", nullptr, "the chunk fails"},
      {"init", nullptr, "A_Init fails"},
      {"init", "EndsGame", "A_Init fails"},
      {"update", "EndsGame", "A_Update fails"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.fail) + (c.project ? "-project" : "");
    SCOPED_TRACE(name);
    const fs::path root = game_test::NewFolder(name);
    std::vector<std::string> env = {std::string("FAIL=") + c.fail};
    if (c.project) env.push_back(std::string("PROJECT=") + c.project);
    const game_test::ProgramRun run = game_test::RunProgram("ends", root, true, env);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    const fs::path log = c.project ? root / "home" / "AppData" / "Dunmarrow" / c.project / (std::string(c.project) + ".log")
                                   : root / "game" / "Log.txt";
    const std::string started = std::string(c.fail) == "update" ? "started\n" : "";
    EXPECT_EQ(run.errors, started + "quorrel: a script error ended the game; the report is in " + log.string() + "\n");
    EXPECT_NE(game_test::ReadFile(log).find(c.message), std::string::npos) << Tail(run.logs);
  }
}

}  // namespace
