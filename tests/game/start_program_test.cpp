// End to end through the built program: how a player starts a game. A game folder holding a
// link to the program, put on PATH and started by name, is the program folder.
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

}  // namespace
