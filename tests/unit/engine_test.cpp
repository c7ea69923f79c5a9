// The visibility controller, the version probe, and the idle and click watchers.
#include <algorithm>

#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each engine test starts with a Progman desktop that has a start button, with the program's
// handlers prepared for it. Hide and show calls therefore act on real handles, and the tests can
// name those handles in their expected call lists.
class EngineTest : public ProgramTest {
 protected:
  void SetUp() override {
    desktop = addProgmanDesktop(/*withStartButton=*/true);
    prepareHandlers(desktop);
  }
  Desktop desktop;
};

// ---- hideAll / showAll ----

TEST_F(EngineTest, HideAndShowIssueTheirCallsInOrderOnLaterVersions) {
  // Version 10.0 keeps the start button out of every call list below. The hide and the show each
  // cover the list view, then the taskbar, then the pointer.
  sim.setWindowsVersion(10, 0);
  program.hideAll(true);
  program.hideAll(false);  // what is hidden already gets no call
  program.showAll();
  // Six calls in all: three from hideAll(true), none from the repeated hide, and three from
  // showAll.
  EXPECT_THAT(showCalls(), ElementsAre(call("ShowWindow", desktop.listView, 0), call("ShowWindow", desktop.taskbar, 0),
                                       call("ShowSystemCursor", 0),  //
                                       call("ShowWindow", desktop.listView, 1), call("ShowWindow", desktop.taskbar, 1),
                                       call("ShowSystemCursor", 1)));
  // The start button is never touched off Windows 7, whatever its handle holds.
  EXPECT_TRUE(sim.visible(desktop.startButton));
}

TEST_F(EngineTest, OnWindows7TheStartButtonFollowsTheOthers) {
  // Version 6.1 brings the start button into both the hide and the show.
  sim.setWindowsVersion(6, 1);
  // hideAll(false) hides the windows, start button included, but leaves the pointer visible.
  program.hideAll(false);
  EXPECT_FALSE(sim.visible(desktop.startButton));
  EXPECT_TRUE(sim.cursorVisible());
  program.showAll();
  // showAll issues ShowSystemCursor(1) although the pointer was never hidden. The start button
  // comes after the pointer call, so it is the last call of the show.
  EXPECT_THAT(showCalls(), ElementsAre(call("ShowWindow", desktop.listView, 0), call("ShowWindow", desktop.taskbar, 0),
                                       call("ShowWindow", desktop.startButton, 0),
                                       call("ShowWindow", desktop.listView, 1), call("ShowWindow", desktop.taskbar, 1),
                                       call("ShowSystemCursor", 1), call("ShowWindow", desktop.startButton, 1)));
  EXPECT_TRUE(sim.visible(desktop.startButton));
  // With the pointer, the start button still comes last.
  sim.clearLog();
  program.hideAll(true);
  // On a hide with the pointer, the start button also follows the pointer call, so it stays last
  // whether or not the pointer takes part.
  EXPECT_THAT(showCalls(), ElementsAre(call("ShowWindow", desktop.listView, 0), call("ShowWindow", desktop.taskbar, 0),
                                       call("ShowSystemCursor", 0), call("ShowWindow", desktop.startButton, 0)));
}

TEST_F(EngineTest, NothingFoundSwitchesOnlyThePointerAndCountsNothing) {
  // With no targets found, every window handle is 0, so only the pointer calls remain.
  program.shellTargets = {};
  program.hideAll(true);
  EXPECT_FALSE(sim.cursorVisible());
  program.showAll();
  // The second showAll repeats ShowSystemCursor(1) although the pointer is already visible, as the
  // expected list below shows.
  program.showAll();
  // A handle of 0 is passed to no call at all.
  EXPECT_THAT(showCalls(),
              ElementsAre(call("ShowSystemCursor", 0), call("ShowSystemCursor", 1), call("ShowSystemCursor", 1)));
  // Neither hideAll nor showAll looks the shell windows up; both work only from shellTargets as
  // they stand.
  EXPECT_THAT(sim.calls({"GetWindowThreadProcessId", "GetClassNameA", "FindWindowExA"}), IsEmpty());
  EXPECT_TRUE(sim.cursorVisible());
}

// ---- the version probe ----

struct ProbeCase {
  // Where the simulated block sits; its version fields are read only when this address lies inside
  // the accepted region.
  std::uintptr_t block;
  std::uint32_t major;
  std::uint32_t minor;
  // Major times ten plus minor: 6.1 gives 61 and 10.0 gives 100. A block outside the region gives
  // 0 whatever its fields hold.
  WindowsVersionCode expected;
};

class ProbeTest : public ProgramTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, ReadsTheBlockOnlyInsideItsRegion) {
  const ProbeCase& c = GetParam();
  // The block's address and both version fields are set before the probe runs, so one probe call
  // sees the whole case.
  sim.pebAddress = c.block;
  sim.pebMajor = c.major;
  sim.pebMinor = c.minor;
  EXPECT_EQ(program.probeWindowsVersion(), c.expected);
}

// Discovery takes the Windows 7 path exactly when the probe gives 61, and discovery, hideAll and
// showAll take the start button along exactly when it gives 60 or 61, whatever the block's version
// fields say.
TEST_P(ProbeTest, DiscoveryHideAndShowTakeTheStartButtonOnlyFor60And61) {
  const ProbeCase& c = GetParam();
  sim.pebAddress = c.block;
  sim.pebMajor = c.major;
  sim.pebMinor = c.minor;
  // Only 61 takes the Windows 7 discovery path, which makes no GetDesktopWindow call; 60 and 61
  // both bring in the start button.
  const bool windows7 = c.expected == kWindows7;
  const bool startButton = c.expected == kWindows7 || c.expected == kWindowsVista;
  const Desktop d = addProgmanDesktop(/*withStartButton=*/true);
  program.discoverShellWindows();
  // For any other code the start button's handle stays 0, even though this desktop has one.
  EXPECT_EQ(program.shellTargets.startButtonWindow.handle, startButton ? d.startButton : 0u);
  EXPECT_EQ(sim.calls({"GetDesktopWindow"}).size(), windows7 ? 0u : 1u);
  prepareHandlers(d);  // the start button's handle is known either way
  sim.clearLog();
  program.hideAll(true);
  program.hideAll(false);
  program.showAll();
  // Worked count: hideAll(true) makes 3 ShowWindow calls with the start button or 2 without it,
  // the repeated hide makes none, and showAll makes 3 or 2, so the total is 6 or 4.
  EXPECT_EQ(sim.calls({"ShowWindow"}).size(), startButton ? 6u : 4u);
  // Without the start button it is never hidden, so it ends visible in both cases.
  EXPECT_TRUE(sim.visible(d.startButton));
}

// By these cases, addresses from 0x70000000 up to the page at 0x7FFFF000 are read. 0x6FFFF000,
// 0x80000000 and 0x3FFF1000 fall outside and give 0 even with version 6.1.
INSTANTIATE_TEST_SUITE_P(Blocks, ProbeTest,
                         ::testing::Values(ProbeCase{0x7FFDE000, 6, 1, 61}, ProbeCase{0x70000000, 6, 1, 61},
                                           ProbeCase{0x7FFFFFFF - 0xFFF, 10, 0, 100}, ProbeCase{0x7FFDE000, 6, 0, 60},
                                           ProbeCase{0x7FFDE000, 6, 2, 62},
                                           ProbeCase{0x6FFFF000, 6, 1, 0},  // below the region
                                           ProbeCase{0x80000000, 6, 1, 0},  // above it
                                           ProbeCase{0x3FFF1000, 6, 1, 0}));

// ---- the idle watcher ----

struct IdleCase {
  // Used as the suffix of the generated test name.
  const char* name;
  std::int32_t hiddenBefore;
  // What GetLastInputInfo reports as the time of the last input.
  std::uint32_t lastInput;
  std::uint32_t uptime;
  // Expected idle time, signed, so input ahead of the uptime shows up as a negative value.
  std::int32_t idleMs;
  std::int32_t hiddenAfter;
  // Whether the pointer is hidden after the tick.
  bool pointerHidden;
};

class IdleTest : public EngineTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleTest, DecidesByStrictSignedThresholds) {
  const IdleCase& c = GetParam();
  program.itemsHidden = c.hiddenBefore;
  sim.setLastInputTime(c.lastInput);
  sim.setNow(c.uptime);
  // A tick hides only when idle exceeds 3000 and nothing is hidden. It shows only when idle is
  // below 1000 and items are hidden, so exactly 3000 or exactly 1000 changes nothing.
  program.onIdleTick();
  // Idle is uptime minus last input taken as signed 32 bits. For past2pow31, 0x80000005 minus
  // 0x7FFFFFFF is 6. For wrappedPast2pow32, 0x200 minus 0xFFFFF000 wraps to 0x1200, which is 4608,
  // so a hide follows.
  EXPECT_EQ(program.idleMs, c.idleMs);
  EXPECT_EQ(program.itemsHidden, c.hiddenAfter);
  EXPECT_EQ(sim.cursorVisible(), !c.pointerHidden);
  // The struct handed to the last-input query carries a size of 8.
  EXPECT_EQ(lastInput.cbSize, 8u);
  const bool acted = c.hiddenBefore != c.hiddenAfter;
  // A change of state makes two ShowWindow calls, one for the list view and one for the taskbar; a
  // tick that leaves itemsHidden as it was makes none.
  EXPECT_EQ(sim.calls({"ShowWindow"}).size(), acted ? 2u : 0u);
  std::vector<std::string> expected;
  // A rise in itemsHidden means a hide and a fall means a show; in both, the pointer call follows
  // the two windows.
  if (c.hiddenAfter > c.hiddenBefore) {
    expected = {call("ShowWindow", desktop.listView, 0), call("ShowWindow", desktop.taskbar, 0),
                call("ShowSystemCursor", 0)};
  } else if (c.hiddenAfter < c.hiddenBefore) {
    expected = {call("ShowWindow", desktop.listView, 1), call("ShowWindow", desktop.taskbar, 1),
                call("ShowSystemCursor", 1)};
  }
  EXPECT_EQ(showCalls(), expected);
  // A successful query never opens a message box.
  EXPECT_THAT(sim.messageBoxes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Thresholds, IdleTest,
                         ::testing::Values(IdleCase{"exactly3000", 0, 100000, 103000, 3000, 0, false},
                                           IdleCase{"over3000", 0, 100000, 103001, 3001, 1, true},
                                           IdleCase{"over3000AlreadyHidden", 1, 100000, 109000, 9000, 1, false},
                                           IdleCase{"exactly1000", 1, 100000, 101000, 1000, 1, false},
                                           IdleCase{"under1000", 1, 100000, 100999, 999, 0, false},
                                           IdleCase{"under1000NotHidden", 0, 100000, 100010, 10, 0, false},
                                           IdleCase{"between", 0, 100000, 102000, 2000, 0, false},
                                           IdleCase{"past2pow31", 1, 0x7FFFFFFF, 0x80000005, 6, 0, false},
                                           IdleCase{"wrappedPast2pow32", 0, 0xFFFFF000, 0x00000200, 0x1200, 1, true},
                                           IdleCase{"inputAheadOfUptime", 1, 200000, 100000, -100000, 0, false},
                                           IdleCase{"inputAheadOfUptimeNotHidden", 0, 100001, 100000, -1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FailureBeforeAnySuccessUsesZeroAndReportsEachFailure) {
  sim.lastInputAlwaysFails = true;
  // Before any successful query the last input time counts as 0, so idle equals the uptime: 2500
  // stays below the hide threshold and 3001 crosses it.
  sim.setNow(2500);
  program.onIdleTick();
  EXPECT_EQ(program.idleMs, 2500);
  EXPECT_EQ(program.itemsHidden, 0);
  sim.setNow(3001);
  program.onIdleTick();
  EXPECT_EQ(program.idleMs, 3001);
  EXPECT_EQ(program.itemsHidden, 1);
  // Each failed tick opens its own box, task-modal and with no owner window.
  ASSERT_EQ(sim.messageBoxes.size(), 2u);
  EXPECT_EQ(sim.messageBoxes[0].text, text::kIdleTimeFailed);
  EXPECT_EQ(sim.messageBoxes[0].title, text::kMessageTitle);
  EXPECT_EQ(sim.messageBoxes[0].flags, kMbTaskModal);
  EXPECT_EQ(sim.messageBoxes[0].owner, 0u);
}

TEST_F(EngineTest, FailureCarriesOnWithTheLastSuccessfulTime) {
  sim.setLastInputTime(100000);
  sim.setNow(100100);
  program.onIdleTick();
  // The next query fails once, so the 100900 set below is never read. Idle is measured from
  // 100000: 103200 minus 100000 is 3200, over 3000, so a hide follows.
  sim.lastInputFailures = 1;
  sim.setLastInputTime(100900);  // not seen: the call fails
  sim.setNow(103200);
  program.onIdleTick();
  EXPECT_EQ(program.idleMs, 3200);
  EXPECT_EQ(program.itemsHidden, 1);
  // Only the failing tick opened a box.
  EXPECT_EQ(sim.messageBoxes.size(), 1u);
}

TEST_F(EngineTest, TheUptimeIsTakenAfterTheFailureBoxIsDismissed) {
  sim.setLastInputTime(100000);
  sim.setNow(100100);
  program.onIdleTick();
  sim.lastInputFailures = 1;
  // The box handler advances simulated time by 2500 ms before returning. The uptime read
  // afterwards is therefore 103500, giving idle 3500 instead of 1000.
  sim.onMessageBox = [&](const sim::MessageBoxRecord&) {
    sim.pumpFor(2500);  // the user reads the box for 2.5 s
    return 1;
  };
  sim.setNow(101000);
  sim.clearLog();
  program.onIdleTick();
  EXPECT_EQ(program.idleMs, 3500);
  EXPECT_EQ(program.itemsHidden, 1);
  // This order shows the tick count is read only after MessageBoxW returns.
  EXPECT_THAT(
      sim.calls({"GetLastInputInfo", "MessageBoxW", "GetTickCount"}),
      ElementsAre(call("GetLastInputInfo", sim::kPtr), ::testing::StartsWith("MessageBoxW("), call("GetTickCount")));
}

TEST_F(EngineTest, TicksWhileTheFailureBoxIsOpenOpenNoFurtherBox) {
  // Ticks keep falling due inside the box's modal loop; the program runs for real here.
  sim.lastInputAlwaysFails = true;
  int boxes = 0;
  sim.onMessageBox = [&](const sim::MessageBoxRecord& box) {
    if (box.text == text::kIdleTimeFailed && ++boxes == 1) {
      // Timer ticks fall due inside this box's modal loop while it pumps for 5 s. Posting quit
      // afterwards lets runProgram return 0.
      sim.pumpFor(5000);  // the user leaves the first box open for 5 s
      sim.postQuit(0);
    }
    return 1;
  };
  EXPECT_EQ(runProgram(), 0u);
  // Only one box was ever open at a time, so no tick inside the box reached the failing query
  // again.
  EXPECT_EQ(sim.maxOpenMessageBoxes, 1);
  // Ticks ran during the box: the click watcher kept polling while the idle watcher stayed quiet.
  EXPECT_GT(sim.calls({"GetAsyncKeyState"}).size(), 100u);
  // A single GetLastInputInfo call in the whole run shows that no idle tick queried again while
  // the box was open.
  EXPECT_EQ(sim.calls({"GetLastInputInfo"}).size(), 1u);
}

// ---- the click watcher ----

// What a button did before the click watcher's query.
enum class Button : std::uint8_t {
  kUp,
  kWentDown,          // pressed since the last query and still down: 0x8001
  kHeldAcrossAQuery,  // down since before an earlier query, which cleared bit 0: 0x8000
  kClicked,           // pressed and released since the last query: 0x0001
  kHighWordOnly,      // a 32-bit result whose low 16 bits are 0
};

struct ClickCase {
  const char* name;
  Button left;
  Button right;
  // Expected GetAsyncKeyState calls in order; the right button is queried only when the left one
  // reported nothing.
  std::vector<std::string> queries;
  bool shows;
};

class ClickTest : public EngineTest, public ::testing::WithParamInterface<ClickCase> {
 protected:
  // Puts one button into the requested state in the simulator before the tick runs.
  void set(std::int32_t virtualKey, Button button) {
    switch (button) {
      case Button::kUp:
        break;
      case Button::kWentDown:
        sim.hold(virtualKey, true);
        break;
      case Button::kHeldAcrossAQuery:
        sim.hold(virtualKey, true);
        // This extra query clears bit 0, so the tick's own query sees 0x8000 alone.
        ASSERT_EQ(program.externals.getAsyncKeyState(virtualKey), 0x8001u);
        break;
      case Button::kClicked:
        sim.press(virtualKey);
        break;
      case Button::kHighWordOnly:
        // Remembered for the hook installed in the test, which answers 0x00010000 for these keys.
        highWordOnly.push_back(virtualKey);
        break;
    }
  }
  std::vector<std::int32_t> highWordOnly;
};

TEST_P(ClickTest, QueriesLeftFirstAndShowsOnAnyPress) {
  const ClickCase& c = GetParam();
  program.itemsHidden = 1;
  set(kVkLButton, c.left);
  set(kVkRButton, c.right);
  // The hook overrides the simulator only for high-word-only keys; returning nullopt leaves the
  // simulator's normal answer in place.
  sim.onAsyncKeyState = [this](std::int32_t virtualKey) -> std::optional<std::uint32_t> {
    if (std::find(highWordOnly.begin(), highWordOnly.end(), virtualKey) != highWordOnly.end()) {
      return 0x00010000u;
    }
    return std::nullopt;
  };
  sim.clearLog();
  // Any nonzero answer counts as a press, even one with only bits above the low 16 set. A press on
  // the left button ends the checks before the right one is queried.
  program.onClickTick();
  EXPECT_EQ(sim.calls({"GetAsyncKeyState"}), c.queries);
  EXPECT_EQ(program.itemsHidden, c.shows ? 0 : 1);
  // A show makes the two ShowWindow calls and the pointer call.
  EXPECT_EQ(showCalls().size(), c.shows ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ClickTest,
    ::testing::Values(
        ClickCase{"left", Button::kWentDown, Button::kUp, {call("GetAsyncKeyState", 1)}, true},
        ClickCase{
            "right", Button::kUp, Button::kWentDown, {call("GetAsyncKeyState", 1), call("GetAsyncKeyState", 2)}, true},
        ClickCase{"both", Button::kWentDown, Button::kWentDown, {call("GetAsyncKeyState", 1)}, true},
        ClickCase{"none", Button::kUp, Button::kUp, {call("GetAsyncKeyState", 1), call("GetAsyncKeyState", 2)}, false},
        ClickCase{"leftHeldAcrossAnEarlierQuery",
                  Button::kHeldAcrossAQuery,
                  Button::kUp,
                  {call("GetAsyncKeyState", 1)},
                  true},
        ClickCase{"rightHeldAcrossAnEarlierQuery",
                  Button::kUp,
                  Button::kHeldAcrossAQuery,
                  {call("GetAsyncKeyState", 1), call("GetAsyncKeyState", 2)},
                  true},
        ClickCase{"leftClickedSinceTheLastQuery", Button::kClicked, Button::kUp, {call("GetAsyncKeyState", 1)}, true},
        ClickCase{"leftHighWordOnly", Button::kHighWordOnly, Button::kUp, {call("GetAsyncKeyState", 1)}, true},
        ClickCase{"rightHighWordOnly",
                  Button::kUp,
                  Button::kHighWordOnly,
                  {call("GetAsyncKeyState", 1), call("GetAsyncKeyState", 2)},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, APressSinceTheLastQueryCountsOnceAndShowsEvenWhenNothingIsHidden) {
  // Nothing is hidden, yet a press still triggers the full show sequence.
  program.itemsHidden = 0;
  sim.press(kVkRButton);
  program.onClickTick();
  EXPECT_THAT(showCalls(), ElementsAre(call("ShowWindow", desktop.listView, 1), call("ShowWindow", desktop.taskbar, 1),
                                       call("ShowSystemCursor", 1)));
  sim.clearLog();
  program.onClickTick();  // the bit was cleared by the query
  EXPECT_THAT(showCalls(), IsEmpty());
}

}  // namespace
}  // namespace vantorel::test
