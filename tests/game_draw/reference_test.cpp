// The scripting reference (docs/scripting.md) against the program: its example game plays
// headless to its end, it has one entry for every published operation and none besides, and one
// for every callback that the runtime calls and none besides. A failure names the entries that
// are missing, extra or written twice.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <lua.hpp>

#include "draw_fixture.h"
#include "game/AssArray.h"
#include "platform/win32/win32_desktop.h"
#include "runtime/Units.h"

namespace draw_test {
namespace {

namespace fs = std::filesystem;

std::string Reference() {
  std::ifstream in(fs::path(QUORREL_SOURCE_DIR) / "docs" / "scripting.md", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the entries ("### `Name(") under the level-2 headings that start with Section,
// once per entry.
std::vector<std::string> EntryNames(const std::string& reference, const std::string& section) {
  const auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::vector<std::string> names;
  std::istringstream lines(reference);
  bool inSection = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line.rfind("## " + section, 0) == 0;
    if (!inSection || line.rfind("### `", 0) != 0) continue;
    const std::size_t end = std::find_if_not(line.begin() + 5, line.end(), nameChar) - line.begin();
    if (end > 5 && end < line.size() && line[end] == '(') names.push_back(line.substr(5, end - 5));
  }
  return names;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text.empty() ? "none" : text;
}

// Empty when the documented names are exactly Actual, each once; otherwise what differs.
std::string Differences(const std::vector<std::string>& documented, const std::set<std::string>& actual) {
  std::map<std::string, int> counts;
  for (const std::string& n : documented) ++counts[n];
  std::set<std::string> missing, extra, twice;
  for (const std::string& n : actual) {
    if (!counts.contains(n)) missing.insert(n);
  }
  for (const auto& [name, count] : counts) {
    if (!actual.contains(name)) extra.insert(name);
    if (count > 1) twice.insert(name);
  }
  if (missing.empty() && extra.empty() && twice.empty()) return {};
  return "missing from the reference: " + Joined(missing) + "\ndocumented but not in the program: " + Joined(extra) +
         "\ndocumented more than once: " + Joined(twice);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A missing or failing callback ends the process through the runtime's exit with status 0, which
// would end this test program as if it had passed. While a game plays, that exit fails it instead,
// showing the game's log.
class GameEndFails {
public:
  explicit GameEndFails(fs::path log) {
    static const bool added = [] {
      rtl::AddFinalizer([] {
        if (Log().empty()) return;
        std::fprintf(stderr, "The game ended the program. Its log:\n%s\n", ReadAll(Log()).c_str());
        std::_Exit(1);
      });
      return true;
    }();
    (void)added;
    Log() = std::move(log);
  }
  ~GameEndFails() { Log().clear(); }
  GameEndFails(const GameEndFails&) = delete;
  GameEndFails& operator=(const GameEndFails&) = delete;

private:
  static fs::path& Log() {
    static fs::path log;
    return log;
  }
};

class ReferenceTest : public DrawTest {
protected:
  void SetUp() override {
    DrawTest::SetUp();
    fs::create_directories(fs::path(dir_) / "game" / "data" / "Textures");
    setenv("APPDATA", (dir_ + "/appdata").c_str(), 1);
    platform::d3d9::TakeCapturedFrames();
    platform::d3d9::SetCaptureFrames(true);
    StartFullScreen = 0;
    form.ProgramFolder = dir_ + "/game";
    form.WindowHandle = Window();
  }
  void TearDown() override {
    platform::d3d9::SetCaptureFrames(false);
    platform::d3d9::TakeCapturedFrames();
    unsetenv("APPDATA");
    DrawTest::TearDown();
  }
  void WriteGameFile(const std::string& relativePath, const std::string& text) {
    std::ofstream(fs::path(dir_) / "game" / relativePath, std::ios::binary) << text;
  }
  // Start-up as the program runs it: FormCreate, then the bundle and A_Init.
  void StartGame() {
    form.FormCreate();
    form.CreateResources_Testing();
  }
  CapturedFrame Frame() {
    form.Draw();
    std::vector<CapturedFrame> frames = platform::d3d9::TakeCapturedFrames();
    return frames.empty() ? CapturedFrame{} : frames.back();
  }
  fs::path ProjectLogPath(const std::string& project) const {
    return fs::path(dir_) / "appdata" / "Dunmarrow" / project / (project + ".log");
  }
  std::string ProjectLog(const std::string& project) const { return ReadAll(ProjectLogPath(project)); }
};

bool AnyPixel(const CapturedFrame& f, int x1, int y1, int x2, int y2, uint32_t rgb) {
  for (int y = y1; y < std::min(y2, f.height); ++y)
    for (int x = x1; x < std::min(x2, f.width); ++x)
      if (Pixel(f, x, y) == rgb) return true;
  return false;
}

// The example at the top of the reference: its ball is drawn where it says, its text in the
// colour its 0x00BBGGRR value names, a click on the ball is counted and saved in the profile, and
// a new start reads the count back from the profile's file.
TEST_F(ReferenceTest, ExampleGamePlaysToItsEnd) {
  const std::string reference = Reference();
  const std::size_t example = reference.find("## Example");
  ASSERT_NE(example, std::string::npos);
  const std::size_t start = reference.find("```lua\n", example);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = reference.find("```", start + 7);
  ASSERT_NE(end, std::string::npos);
  WriteGameFile("data/AllLua.lua", reference.substr(start + 7, end - start - 7));
  ASSERT_TRUE(WritePng(dir_ + "/game/data/Textures/ball.png", 64, 64, Filled(64, 64, 0xFFFF0000).texels));

  GameEndFails guard(ProjectLogPath("BallExample"));
  StartGame();
  const CapturedFrame first = Frame();
  ASSERT_EQ(first.width, 640);
  EXPECT_EQ(Pixel(first, 320, 240), 0xFF0000u);  // the ball, its top-left corner at (288, 208)
  EXPECT_EQ(Pixel(first, 280, 240), 0x000000u);
  EXPECT_TRUE(AnyPixel(first, 10, 10, 200, 40, 0xFFFF00));  // 0x00FFFF in 0x00BBGGRR: yellow

  form.FormMouseMove(320, 240);
  form.FormMouseDown(0, 320, 240);  // on the ball
  form.FormMouseUp(0, 320, 240);
  form.FormMouseDown(0, 100, 300);  // beside it
  form.FormMouseWheel(120 << 16, 0);
  form.FormKeyDown(27, 0);
  Frame();
  ASSERT_TRUE(form.Profile);
  ASSERT_GE(form.Profile->IndexOfKey("clicks"), 0);
  EXPECT_EQ(form.Profile->Pairs[static_cast<std::size_t>(form.Profile->IndexOfKey("clicks"))].Value, "1");
  const std::string log = ProjectLog("BallExample");
  EXPECT_EQ(log.find("ERROR !!!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Warning!"), std::string::npos) << log;

  // Started again, the game reads 1 from the profile file, so the next click makes 2.
  form.LuaHost->CallScript("A_Init", {}, TScriptFailure::ReportAndEnd);
  Frame();
  form.FormMouseDown(0, 300, 220);
  form.SaveGameBeforeGame();
  ASSERT_TRUE(form.Profile);
  EXPECT_EQ(form.Profile->Pairs[static_cast<std::size_t>(form.Profile->IndexOfKey("clicks"))].Value, "2");
  EXPECT_TRUE(fs::is_regular_file(fs::path(dir_) / "appdata" / "Dunmarrow" / "BallExample" / "ZazoData.cfg"));
}

// The published operations are those of the registration table, which every game gets as Lua
// globals. Entries stand only under the operation and callback headings, where they are counted.
TEST_F(ReferenceTest, DocumentsEveryPublishedOperation) {
  std::set<std::string> published;
  for (std::size_t i = 0; i < TMainForm::Published.Count(); ++i) published.insert(TMainForm::Published.NameAt(i));
  ASSERT_FALSE(published.empty());
  const std::string reference = Reference();
  const std::vector<std::string> operations = EntryNames(reference, "Operations: ");
  const std::string differences = Differences(operations, published);
  EXPECT_TRUE(differences.empty()) << differences;

  std::multiset<std::string> elsewhere;
  for (const std::string& n : EntryNames(reference, "")) elsewhere.insert(n);
  for (const std::string& n : operations) elsewhere.erase(elsewhere.find(n));
  for (const std::string& n : EntryNames(reference, "Callbacks")) elsewhere.erase(elsewhere.find(n));
  EXPECT_TRUE(elsewhere.empty()) << "entries outside the operation and callback sections: "
                                 << Joined({elsewhere.begin(), elsewhere.end()});
}

// A game that defines no callback at all and records every A_ and G_ global that the runtime
// looks up is driven through every way in that the application frame has: start-up, frames,
// loading, mouse, wheel, keys, pause and resume, Alt+Enter, a resolution change and the end.
TEST_F(ReferenceTest, DocumentsEveryCallbackTheRuntimeCalls) {
  WriteGameFile("data/AllLua.lua",
                "Called = {}\n"
                "setmetatable(_G, {__index = function(_, name)\n"
                "  if type(name) == 'string' and name:match('^[AG]_') then\n"
                "    Called[#Called + 1] = name\n"
                "    return function() end\n"
                "  end\n"
                "end})\n"
                "CreateAppDataFolder('Tour')\n"
                "SetSystemResolution(640, 480, 640, 480)\n");
  GameEndFails guard(ProjectLogPath("Tour"));
  StartGame();
  Frame();
  lua_State* L = form.LuaHost->LuaState;
  ASSERT_EQ(luaL_dostring(L, "LoadingTrue() LoadingFalse()"), 0);
  form.FormMouseMove(5, 5);
  form.FormMouseDown(0, 5, 5);
  form.FormMouseUp(0, 5, 5);
  form.FormMouseWheel(-(120 << 16), 0);
  form.FormKeyDown(0, 'a');
  form.FormKeyUp(13);
  form.FormKeyPress('a');
  form.Pause();
  form.RePause();
  form.WOptions_OK_MouseUp_fromCode();  // the screen is taller than 600 pixels
  form.Call_A_ChangeResolution();
  form.SaveGameBeforeGame();

  std::set<std::string> called;
  lua_getglobal(L, "Called");
  for (int i = 1;; ++i) {
    lua_rawgeti(L, -1, i);
    if (lua_isnil(L, -1)) break;
    called.insert(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  ASSERT_TRUE(called.contains("A_Init")) << Joined(called);
  const std::string differences = Differences(EntryNames(Reference(), "Callbacks"), called);
  EXPECT_TRUE(differences.empty()) << differences;
  EXPECT_EQ(ProjectLog("Tour").find("ERROR !!!"), std::string::npos) << ProjectLog("Tour");
}

}  // namespace
}  // namespace draw_test
