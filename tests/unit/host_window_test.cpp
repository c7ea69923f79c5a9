// The hidden host window: its settings, its timers' periods and its menu bar.
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HostWindowTest : public ProgramTest {
 protected:
  // Loads the window as start-up does, with the start-up work itself running on the simulated worker.
  void load() {
    // Sets up the same two fields as prepareHandlers, because loadHostWindow needs the GUI thread
    // and the input record. An empty result from runToExit means the load returned without ending
    // the process, so a fatal error during load fails the test here.
    program.guiThreadId = sim.guiThreadId();
    program.lastInputInfo = &lastInput;
    ASSERT_EQ(sim.runToExit([&] { program.loadHostWindow(); }), std::nullopt);
  }

  // Looks up the record of the bar the host uses now. Call it again after a caption change,
  // because setItemCaption swaps in a new bar under a new handle.
  const sim::MenuRecord& menuBar() const {
    const sim::MenuRecord* bar = sim.menu(program.host.menuBar);
    EXPECT_NE(bar, nullptr);
    return *bar;
  }
};

// At 1366×769 the window sits at (1366 - 380) / 2 = 493 and (769 - 250) / 2 = 259, the odd 519
// truncating. The class background is the button-face system colour index plus one, as Win32 class
// brushes take it.
TEST_F(HostWindowTest, IsCreatedHiddenCentredAndDressedAsDeclared) {
  sim.screenWidth = 1366;
  sim.screenHeight = 769;
  load();
  const sim::WindowInfo* w = sim.window(program.host.handle);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(w->style, kWsOverlapped | kWsCaption | kWsSysMenu | kWsMinimizeBox | kWsClipChildren);
  EXPECT_EQ(w->exStyle, 0u);
  EXPECT_EQ(w->parent, 0u);
  EXPECT_EQ(w->title, "");
  EXPECT_EQ(w->x, (1366 - 380) / 2);
  EXPECT_EQ(w->y, (769 - 250) / 2);
  EXPECT_EQ(w->width, 380);
  EXPECT_EQ(w->height, 250);
  EXPECT_EQ(w->menu, program.host.menuBar);
  EXPECT_EQ(w->bigIcon, sim::kAppIcon);
  EXPECT_EQ(w->smallIcon, sim::kAppIcon);
  EXPECT_EQ(w->font, sim::kDefaultGuiFont);
  const WindowClass* c = sim.windowClass(text::kHostWindowClass);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->background, kColorBtnFace + 1);
  EXPECT_EQ(c->icon, sim::kAppIcon);
  // The timers run from load, the idle timer first.
  EXPECT_THAT(sim.calls({"SetTimer"}),
              ElementsAre(call("SetTimer", program.host.handle, 1, 300), call("SetTimer", program.host.handle, 2, 50)));
  EXPECT_TRUE(program.host.idleTimer.running);
  EXPECT_TRUE(program.host.clickTimer.running);
}

// One screen size and the top-left corner the 380×250 window must get on it. The name becomes the
// test's suffix.
struct ScreenCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::int32_t left;
  std::int32_t top;
};

class CentringTest : public HostWindowTest, public ::testing::WithParamInterface<ScreenCase> {};

// C++ division truncates toward zero. A screen 279 wide leaves -101 spare, which gives -50 rather
// than the floor's -51. A screen 379 wide leaves -1, which gives 0.
TEST_P(CentringTest, DividesTheSpareRoomByTwoTruncatingTowardZero) {
  const ScreenCase& c = GetParam();
  sim.screenWidth = c.width;
  sim.screenHeight = c.height;
  load();
  const sim::WindowInfo* w = sim.window(program.host.handle);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->x, c.left);
  EXPECT_EQ(w->y, c.top);
  EXPECT_EQ(w->width, 380);
  EXPECT_EQ(w->height, 250);
}

// The last argument names each instance after its case, so these names must stay distinct and
// valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Screens, CentringTest,
                         ::testing::Values(ScreenCase{"wide", 1366, 769, 493, 259},
                                           ScreenCase{"exactlyTheWindow", 380, 250, 0, 0},
                                           ScreenCase{"oneNarrowerAndLower", 379, 249, 0, 0},
                                           ScreenCase{"narrowerByAnOddCount", 279, 199, -50, -25},
                                           ScreenCase{"narrowerByAnEvenCount", 280, 200, -50, -25}),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulated creation hands back 400×270. The window must then be sized back to 380×250, and it
// still centres on the simulator's default width of 1024.
TEST_F(HostWindowTest, IsResizedWhenTheSystemGaveItAnotherSize) {
  sim.forceCreatedWidth = 400;
  sim.forceCreatedHeight = 270;
  load();
  const sim::WindowInfo* w = sim.window(program.host.handle);
  EXPECT_EQ(w->width, 380);
  EXPECT_EQ(w->height, 250);
  EXPECT_EQ(w->x, (1024 - 380) / 2);
}

// The bar's single item carries the popup's handle in its item field. The popup's entries carry
// the command ids 20001 and 20002.
TEST_F(HostWindowTest, MenuBarHoldsOnePopupWithTheTwoItems) {
  load();
  const sim::MenuRecord& bar = menuBar();
  ASSERT_EQ(bar.items.size(), 1u);
  EXPECT_EQ(bar.items[0].flags, kMfPopup);
  EXPECT_EQ(bar.items[0].caption, text::kMenuRoot);
  const sim::MenuRecord* popup = sim.menu(bar.items[0].item);
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->items.size(), 2u);
  EXPECT_EQ(popup->items[0].caption, text::kSuspendAutoHide);
  EXPECT_EQ(popup->items[0].item, 20001u);
  EXPECT_EQ(popup->items[0].flags, kMfString);
  EXPECT_EQ(popup->items[1].caption, text::kExit);
  EXPECT_EQ(popup->items[1].item, 20002u);
}

// Asking for the caption already shown makes no menu calls at all. A new caption builds a whole
// new bar, attaches it with SetMenu and only then destroys the old one, so the window never points
// at a destroyed menu.
TEST_F(HostWindowTest, SetItemCaptionRebuildsTheBarOnlyForANewCaption) {
  load();
  const MenuHandle first = program.host.menuBar;
  sim.clearLog();
  program.setItemCaption(kToggleEntry, text::kSuspendAutoHide);
  EXPECT_THAT(sim.calls({"SetMenu", "CreateMenu", "DestroyMenu"}), IsEmpty());

  program.setItemCaption(kToggleEntry, text::kResumeAutoHide);
  const MenuHandle second = program.host.menuBar;
  EXPECT_NE(second, first);
  EXPECT_THAT(sim.calls({"SetMenu", "DestroyMenu"}),
              ElementsAre(call("SetMenu", program.host.handle, second), call("DestroyMenu", first)));
  EXPECT_EQ(sim.window(program.host.handle)->menu, second);
  const sim::MenuRecord* popup = sim.menu(menuBar().items[0].item);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->items[0].caption, text::kResumeAutoHide);
  EXPECT_EQ(popup->items[1].caption, text::kExit);
  // The old bar went with its popup.
  EXPECT_EQ(sim.liveMenus(), 2u);
}

// Suspending stops timer 1 (idle) and timer 2 (click), then shows the list view, the taskbar and
// the pointer. Resuming restarts the idle timer at 300 ms and the click timer at 500 ms, not the
// 50 ms it got at load, and shows nothing.
TEST_F(HostWindowTest, TheToggleSwitchesOffCaptionFirstThenBothTimersThenShowsAll) {
  const Desktop d = addWorkerWDesktop();
  load();
  const WindowHandle h = program.host.handle;
  sim.clearLog();
  program.onToggleSelected();
  EXPECT_THAT(
      sim.calls({"SetMenu", "KillTimer", "SetTimer", "ShowWindow", "ShowSystemCursor"}),
      ElementsAre(call("SetMenu", h, program.host.menuBar), call("KillTimer", h, 1), call("KillTimer", h, 2),
                  call("ShowWindow", d.listView, 1), call("ShowWindow", d.taskbar, 1), call("ShowSystemCursor", 1)));
  EXPECT_EQ(program.autoHideSuspended, 1);
  // Switching on again: caption, then the periods, and nothing is shown.
  sim.clearLog();
  program.onToggleSelected();
  EXPECT_THAT(
      sim.calls({"SetMenu", "KillTimer", "SetTimer", "ShowWindow", "ShowSystemCursor"}),
      ElementsAre(call("SetMenu", h, program.host.menuBar), call("SetTimer", h, 1, 300), call("SetTimer", h, 2, 500)));
  EXPECT_EQ(program.autoHideSuspended, 0);
}

// One call of setTimerPeriod on the click timer (id 2): the period before, the period asked for,
// the period that results, and the expected timer calls.
struct PeriodCase {
  const char* name;
  std::int32_t before;  // 0: stopped
  std::int32_t asked;
  std::int32_t after;
  std::vector<std::string> calls;  // with H for the host window
};

class SetTimerPeriodTest : public HostWindowTest, public ::testing::WithParamInterface<PeriodCase> {};

// Setting the period to 0 first stops the timer whatever load left running, so before starts from
// a stopped timer. Clearing the log then keeps only the calls of the asked change.
TEST_P(SetTimerPeriodTest, FollowsTheStateTable) {
  const PeriodCase& c = GetParam();
  load();
  Timer& timer = program.host.clickTimer;
  program.setTimerPeriod(timer, 0);
  program.setTimerPeriod(timer, c.before);
  sim.clearLog();
  program.setTimerPeriod(timer, c.asked);
  EXPECT_EQ(timer.periodMs, c.after);
  EXPECT_EQ(timer.running, c.after > 0);
  std::vector<std::string> expected;
  // Each template holds exactly one H, which is replaced by the host's handle.
  for (const std::string& e : c.calls) {
    const std::string h = std::to_string(program.host.handle);
    std::string s = e;
    s.replace(s.find('H'), 1, h);
    expected.push_back(s);
  }
  EXPECT_EQ(sim.calls({"SetTimer", "KillTimer"}), expected);
}

// While running, the same period does nothing, another period kills and re-sets, and zero or below
// kills and leaves 0. While stopped, zero or below does nothing, and a positive period sets the
// timer.
INSTANTIATE_TEST_SUITE_P(
    States, SetTimerPeriodTest,
    ::testing::Values(PeriodCase{"runningSame", 50, 50, 50, {}},
                      PeriodCase{"runningOther", 50, 500, 500, {"KillTimer(H, 2)", "SetTimer(H, 2, 500)"}},
                      PeriodCase{"runningZero", 50, 0, 0, {"KillTimer(H, 2)"}},
                      PeriodCase{"runningNegative", 50, -5, 0, {"KillTimer(H, 2)"}},
                      PeriodCase{"stoppedZero", 0, 0, 0, {}}, PeriodCase{"stoppedNegative", 0, -1, 0, {}},
                      PeriodCase{"stoppedPositive", 0, 500, 500, {"SetTimer(H, 2, 500)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The click timer runs at 50 ms from the start at 100000. Asking again for 50 ms at +120 must not
// restart it, so the ticks stay at 50 through 250. A restart would have moved every later tick to
// 170, 220 and so on.
TEST_F(HostWindowTest, ARunningTimerAskedForItsOwnPeriodKeepsItsPhase) {
  addProgmanDesktop();
  std::vector<std::uint32_t> clickTicks;
  sim.at(100000 + 120, [&] { program.setTimerPeriod(program.host.clickTimer, 50); });
  sim.at(100000 + 260, [&] {
    for (const auto& t : sim.timerTicks(program.host.handle, 2))
      clickTicks.push_back(static_cast<std::uint32_t>(t - 100000));
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_THAT(clickTicks, ElementsAre(50, 100, 150, 200, 250));
}

}  // namespace
}  // namespace vantorel::test
