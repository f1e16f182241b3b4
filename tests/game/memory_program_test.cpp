// End to end through the built program: a script runs short of memory (a malloc that fails one
// size, preloaded; or a limit on the address space), recovers with pcall and plays on. The game
// must go on to its own end, status 0 and the log's footer written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using game_test::Tail;

struct TShortCase {
  const char* name;
  const char* script;              // MEMORY_CASE of the fixture
  const char* failingMalloc;       // bytes, or nullptr
  const char* addressSpaceKiB;     // ulimit -v, or nullptr
  std::vector<std::string> heard;  // lines the script writes, in order
};

TEST(MemoryProgramTest, AScriptThatRecoversFromOutOfMemoryPlaysOn) {
#if defined(__SANITIZE_ADDRESS__)
  // The limits here are too small for a process under AddressSanitizer, so the test cannot run in
  // that build.
  GTEST_SKIP() << "AddressSanitizer owns malloc and reserves more address space than these limits allow";
#endif
  const std::string overflow = "]:31: stack overflow";
  const TShortCase cases[] = {
      {"a 2 MiB array part shrinks to 512 KiB while malloc(524288) fails", "shrink", "524288", nullptr,
       {"shrink: kept its values", "heap block: not enough memory"}},
      {"call records shrink after a caught stack overflow while malloc(800000) fails", "overflow", "800000",
       nullptr, {"overflow: " , overflow, "overflow again: ", overflow}},
      {"a table grows to the limit of 300 MB and shrinks back", "exhaust", nullptr, "300000",
       {"exhausted: not enough memory"}},
      {"a table grows to the limit of 500 MB and shrinks back", "exhaust", nullptr, "500000",
       {"exhausted: not enough memory"}},
      {"the script keeps what it got at 300 MB: no thread for drawing can start", "hold", nullptr, "300000",
       {"exhausted: not enough memory"}},
  };
  // Numbers each case's folder, so no run finds files left by an earlier case.
  int index = 0;
  for (const TShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = game_test::NewFolder("memory" + std::to_string(index++));
    std::vector<std::string> env = {std::string("MEMORY_CASE=") + c.script};
    std::vector<std::string> wrapper;
    // The preloaded library makes malloc fail for the one size given in FAIL_MALLOC_SIZE.
    if (c.failingMalloc != nullptr) {
      env.push_back("LD_PRELOAD=" + std::string(QUORREL_FAIL_MALLOC));
      env.push_back(std::string("FAIL_MALLOC_SIZE=") + c.failingMalloc);
    }
    if (c.addressSpaceKiB != nullptr) {
      // The shell sets the limit and then execs the word after the -c script, its $0, so the
      // program runs in the shell's place under that limit.
      wrapper = {"/bin/sh", "-c", std::string("ulimit -v ") + c.addressSpaceKiB + " && exec \"$0\""};
    }
    const game_test::ProgramRun run = game_test::FinishProgram(
        game_test::StartProgram("memory", root, true, env, std::nullopt, wrapper), root);
    // Without an ended run, exit code and output mean nothing, so the case stops here.
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.errors) << Tail(run.logs);
    // Each line is searched from where the last one was found, so the lines must come in order; a
    // line that is missing leaves at as npos, and every line after it then fails too.
    std::size_t at = 0;
    for (const std::string& line : c.heard) {
      at = run.errors.find(line, at);
      EXPECT_NE(at, std::string::npos) << "not heard: " << line << Tail(run.errors);
    }
    // Only a script that caught the failure and went on writes this line.
    EXPECT_NE(run.errors.find("played on: 30"), std::string::npos) << Tail(run.errors) << Tail(run.logs);
    // The footer is only written when the game reaches its own end, and "Errors : 0" shows that
    // the caught failure was never reported as a script error.
    EXPECT_NE(run.logs.find("[ Errors : 0 ,"), std::string::npos) << "no footer, or errors" << Tail(run.logs);
  }
}

TEST(MemoryProgramTest, AScriptErrorAtTheLimitIsReportedAndTheLogClosed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than these limits allow";
#endif
  const struct {
    const char* script;
    const char* addressSpaceKiB;
  } cases[] = {{"errkept", "400000"}, {"errkept", "700000"}, {"errdropped", "400000"}, {"errdropped", "700000"}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " under ulimit -v " + c.addressSpaceKiB);
    const fs::path root = game_test::NewFolder("memory-error" + std::to_string(index++));
    const std::vector<std::string> wrapper = {"/bin/sh", "-c",
                                              std::string("ulimit -v ") + c.addressSpaceKiB + " && exec \"$0\""};
    const game_test::ProgramRun run = game_test::FinishProgram(
        game_test::StartProgram("memory", root, true, {std::string("MEMORY_CASE=") + c.script}, std::nullopt, wrapper),
        root);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.errors);
    // Lua may find no memory for the message itself; then its own text is the error.
    const bool reported = run.logs.find("ERROR !!! [string") != std::string::npos ||
                          run.logs.find("ERROR !!! not enough memory") != std::string::npos;
    EXPECT_TRUE(reported) << Tail(run.logs) << Tail(run.errors);
    // A footer with one error shows that the error was counted and the log was closed.
    EXPECT_NE(run.logs.find("[ Errors : 1 ,"), std::string::npos) << "no footer" << Tail(run.logs);
    // The script error must end the game the usual way, with status 0, and not through the message
    // that the game cannot go on.
    EXPECT_EQ(run.errors.find("the game cannot go on"), std::string::npos) << Tail(run.errors);
  }
}

}  // namespace
