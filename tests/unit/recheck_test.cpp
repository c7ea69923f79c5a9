// While everything is hidden the shell shows its windows again by itself (a notification, a flashing
// button, a monitor that wakes with a new taskbar): each idle tick puts the hidden state back. A list
// view that is lost is looked for again, and a message sent while a hide or show is in progress never
// undoes it.
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kStart = 100000;
constexpr std::uint64_t kHiddenByIdle = kStart + 3300;  // the idle tick that hides everything

class RecheckTest : public ProgramTest {
 protected:
  void SetUp() override { sim.setLastInputTime(static_cast<std::uint32_t>(kStart)); }

  std::uint32_t taskbarCreated() const { return sim.registeredMessage(text::kTaskbarCreated); }

  bool hidden(const Desktop& d) const { return !sim.visible(d.listView) && !sim.visible(d.taskbar); }
  bool shown(const Desktop& d) const { return sim.visible(d.listView) && sim.visible(d.taskbar); }

  // Picks the popup's item when the tray icon is clicked at `time`.
  void chooseFromTrayAt(std::uint64_t time, std::uint32_t item) {
    sim.at(time, [this, item] {
      sim.onPopup = [item](const sim::PopupRecord&) { return item; };
      sim.clickTrayIcon(program.host.handle, kTrayIconId, kWmRButtonUp);
    });
  }
};

// ---- what the shell shows again is hidden again ----

enum class Reshown { kTaskbar, kListView, kSecondary, kNewSecondary, kStartButton };

struct ReshownCase {
  const char* name;
  Reshown what;
};

class ReshownTest : public RecheckTest, public ::testing::WithParamInterface<ReshownCase> {};

TEST_P(ReshownTest, IsHiddenAgainByTheNextIdleTickWithoutInputAndShownByTheNextClick) {
  const ReshownCase& c = GetParam();
  const bool windows7 = c.what == Reshown::kStartButton;
  sim.setWindowsVersion(windows7 ? 6 : 10, windows7 ? 1 : 0);
  const Desktop d = windows7 ? addProgmanDesktop(/*withStartButton=*/true) : addWorkerWDesktop();
  const WindowHandle secondary = sim.addWindow(0, text::kSecondaryTaskbarClass, "");
  WindowHandle reshown = 0;
  std::size_t mark = 0;
  const std::uint64_t showAt = kHiddenByIdle + 700;
  sim.at(showAt, [&] {
    EXPECT_TRUE(hidden(d));
    EXPECT_FALSE(sim.visible(secondary));
    EXPECT_FALSE(sim.cursorVisible());
    mark = sim.log.size();
    switch (c.what) {
      case Reshown::kTaskbar:
        reshown = d.taskbar;
        break;
      case Reshown::kListView:
        reshown = d.listView;
        break;
      case Reshown::kSecondary:
        reshown = secondary;
        break;
      case Reshown::kNewSecondary:
        reshown = sim.addWindow(0, text::kSecondaryTaskbarClass, "", /*visible=*/false);
        break;
      case Reshown::kStartButton:
        reshown = d.startButton;
        break;
    }
    sim.setVisible(reshown, true);
  });
  sim.at(showAt + 301, [&] {
    EXPECT_FALSE(sim.visible(reshown));
    EXPECT_TRUE(hidden(d));
    EXPECT_FALSE(sim.visible(secondary));
    // Only that window was switched, and the pointer was left alone.
    EXPECT_THAT(sim.callsSince(mark, {"ShowWindow", "ShowSystemCursor"}), ElementsAre(call("ShowWindow", reshown, 0)));
    EXPECT_FALSE(sim.cursorVisible());
    EXPECT_THAT(sim.messageBoxes, ::testing::SizeIs(1));  // the start-up's only
    sim.press(kVkLButton);
  });
  sim.at(showAt + 400, [&] {
    EXPECT_TRUE(shown(d));
    EXPECT_TRUE(sim.visible(reshown));
    EXPECT_TRUE(sim.visible(secondary));
    EXPECT_TRUE(sim.cursorVisible());
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Windows, ReshownTest,
                         ::testing::Values(ReshownCase{"taskbar", Reshown::kTaskbar},
                                           ReshownCase{"listView", Reshown::kListView},
                                           ReshownCase{"secondaryTaskbar", Reshown::kSecondary},
                                           ReshownCase{"newSecondaryTaskbar", Reshown::kNewSecondary},
                                           ReshownCase{"startButtonOfWindows7", Reshown::kStartButton}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecheckTest, AfterTheStartUpHideThePointerStaysShown) {
  sim.setLastInputTime(static_cast<std::uint32_t>(kStart - 1500));  // the first ticks leave all hidden
  const Desktop d = addWorkerWDesktop();
  sim.at(kStart + 1000, [&] {
    EXPECT_TRUE(hidden(d));
    sim.setVisible(d.taskbar, true);
  });
  sim.at(kStart + 1301, [&] {
    EXPECT_TRUE(hidden(d));
    EXPECT_TRUE(sim.cursorVisible());
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_EQ(sim.cursorHideCalls, 0);
}

// Suspending shows everything and leaves the flag at 1; after resuming, nothing is hidden until input
// has cleared it and 3 s have passed without input.
TEST_F(RecheckTest, NothingIsHiddenAgainWhileSuspendedNorAfterTheResumeUntilInputCame) {
  const Desktop d = addWorkerWDesktop();
  chooseFromTrayAt(kHiddenByIdle + 200, kMenuCommandBase + kToggleEntry);   // suspend
  chooseFromTrayAt(kHiddenByIdle + 1000, kMenuCommandBase + kToggleEntry);  // resume
  sim.at(kHiddenByIdle + 2000, [&] {
    EXPECT_EQ(program.itemsHidden, 1);
    EXPECT_EQ(program.autoHideSuspended, 0);
    EXPECT_TRUE(shown(d));
    sim.input();
  });
  sim.at(kHiddenByIdle + 2000 + 3400, [&] {
    EXPECT_TRUE(hidden(d));  // the ordinary idle hide
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
}

// A restart of the shell whose announcement never came (a program run as administrator that cannot
// let it through): the new taskbar and desktop are found by the re-check.
TEST_F(RecheckTest, ANewShellWhoseAnnouncementWasLostIsFoundAndHidden) {
  addWorkerWDesktop();
  Desktop fresh;
  sim.at(kHiddenByIdle + 500, [&] {
    for (const char* cls : {text::kProgmanClass, text::kWorkerWClass, text::kTaskbarClass}) {
      for (const WindowHandle w : sim.windowsOfClass(cls)) {
        sim.removeWindow(w);
      }
    }
    fresh = addWorkerWDesktop();
  });
  sim.at(kHiddenByIdle + 801, [&] {
    EXPECT_TRUE(hidden(fresh));
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_EQ(program.shellTargets.taskbarWindow.handle, fresh.taskbar);
}

// ---- a list view that is lost is looked for again ----

struct LostListViewCase {
  const char* name;
  std::uint64_t restartAt;   // after the start, 0: no restart (the program starts without a desktop)
  std::uint64_t listViewAt;  // after the start
  std::uint64_t suspendAt;   // 0: never
  std::uint64_t resumeAt;    // 0: never
  std::uint64_t hiddenBy;    // after the start: the list view is hidden by then
};

class LostListViewTest : public RecheckTest, public ::testing::WithParamInterface<LostListViewCase> {};

TEST_P(LostListViewTest, IsFoundAndHiddenAtTheNextHideOrRecheckWithoutAWord) {
  const LostListViewCase& c = GetParam();
  if (c.restartAt == 0) {
    // Started from the Startup folder between the shell's taskbar and its desktop: the first ticks
    // leave the start-up hide as it is.
    sim.setLastInputTime(static_cast<std::uint32_t>(kStart - 1500));
    sim.addWindow(0, text::kTaskbarClass, "");
  } else {
    addWorkerWDesktop();
    sim.at(kStart + c.restartAt, [&] {
      for (const char* cls : {text::kProgmanClass, text::kWorkerWClass, text::kTaskbarClass}) {
        for (const WindowHandle w : sim.windowsOfClass(cls)) {
          sim.removeWindow(w);
        }
      }
      sim.trayIcons.clear();
      sim.addWindow(0, text::kTaskbarClass, "");  // the taskbar first, the desktop later
      EXPECT_EQ(sim.broadcastFromShell(taskbarCreated()), 1);
    });
  }
  if (c.suspendAt != 0) {
    chooseFromTrayAt(kStart + c.suspendAt, kMenuCommandBase + kToggleEntry);
    chooseFromTrayAt(kStart + c.resumeAt, kMenuCommandBase + kToggleEntry);
    sim.at(kStart + c.resumeAt + 100, [&] { sim.input(); });
  }
  WindowHandle listView = 0;
  sim.at(kStart + c.listViewAt, [&] {
    const WindowHandle progman = sim.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
    listView =
        sim.addWindow(sim.addWindow(progman, text::kDefViewClass, ""), text::kListViewClass, text::kListViewTitle);
  });
  if (c.suspendAt != 0) {
    sim.at(c.resumeAt - 1 + kStart, [&] {
      EXPECT_TRUE(sim.visible(listView));  // not while suspended
    });
  }
  sim.at(kStart + c.hiddenBy, [&] {
    EXPECT_EQ(program.shellTargets.desktopListView.handle, listView);
    EXPECT_FALSE(sim.visible(listView));
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  // Found without a word, and the message box only at the start-up's own discovery, if any.
  EXPECT_EQ(sim.messageBoxes.size(), c.restartAt == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Times, LostListViewTest,
                         ::testing::Values(
                             // After a restart while everything is hidden: the next idle tick finds it, however late.
                             LostListViewCase{"twoSecondsAfterARestart", 4000, 6000, 0, 0, 6301},
                             LostListViewCase{"thirtySecondsAfterARestart", 4000, 34000, 0, 0, 34301},
                             // Made while suspended: found at the first hide after the resume (input, then 3 s idle).
                             LostListViewCase{"whileSuspended", 4000, 6000, 3500, 8000, 8100 + 3400},
                             // The program started after the taskbar and before the desktop.
                             LostListViewCase{"startedBeforeTheDesktop", 0, 2000, 0, 0, 2301}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecheckTest, WithNothingToFindEachTickWhileHiddenMakesTheSameCalls) {
  sim.addWindow(0, text::kTaskbarClass, "");  // a taskbar, no desktop at all
  std::vector<std::vector<std::string>> ticks;
  sim.at(kHiddenByIdle + 100, [&] { sim.clearLog(); });
  sim.at(kHiddenByIdle + 1000, [&] {
    for (const std::string& entry : sim.log) {
      if (entry.starts_with("GetLastInputInfo(")) {
        ticks.emplace_back();
      }
      if (!ticks.empty() && !entry.starts_with("GetMessageA(") && !entry.starts_with("TranslateMessage(") &&
          !entry.starts_with("DispatchMessageA(") && !entry.starts_with("GetAsyncKeyState(")) {
        ticks.back().push_back(entry);
      }
    }
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0], ticks[1]);
  EXPECT_EQ(ticks[1], ticks[2]);
  // It looked for the desktop, and switched nothing.
  EXPECT_THAT(ticks[0], ::testing::Contains(call("FindWindowA", text::kProgmanClass, text::kProgmanTitle)));
  EXPECT_THAT(ticks[0], ::testing::Not(::testing::Contains(::testing::StartsWith("ShowWindow("))));
}

// ---- a message sent while a hide or a show is in progress ----

// A ShowWindow on another thread's window takes the messages sent to the caller meanwhile: the
// shell's TaskbarCreated arrives inside the `nth` ShowWindow from the moment the user acts.
enum class UserAct { kExit, kSuspend, kClick };

struct InsideShowCase {
  const char* name;
  UserAct act;
  int nth;
};

class InsideShowTest : public RecheckTest, public ::testing::WithParamInterface<InsideShowCase> {};

TEST_P(InsideShowTest, TheShellsAnnouncementNeverUndoesTheShow) {
  const InsideShowCase& c = GetParam();
  const Desktop d = addWorkerWDesktop();
  const WindowHandle secondary = sim.addWindow(0, text::kSecondaryTaskbarClass, "");
  const std::uint64_t actAt = kHiddenByIdle + 500;
  sim.at(actAt, [&] {
    EXPECT_TRUE(hidden(d));
    sim.whileShowWindowWaits(sim.guiThreadId(), c.nth, [&] { sim.send(program.host.handle, taskbarCreated()); });
    switch (c.act) {
      case UserAct::kExit:
        sim.onPopup = [](const sim::PopupRecord&) { return kMenuCommandBase + kExitEntry; };
        sim.clickTrayIcon(program.host.handle, kTrayIconId, kWmRButtonUp);
        break;
      case UserAct::kSuspend:
        sim.onPopup = [](const sim::PopupRecord&) { return kMenuCommandBase + kToggleEntry; };
        sim.clickTrayIcon(program.host.handle, kTrayIconId, kWmRButtonUp);
        break;
      case UserAct::kClick:
        sim.press(kVkLButton);
        break;
    }
  });
  sim.at(actAt + 1000, [&] { sim.postQuit(0); });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_TRUE(shown(d));
  EXPECT_TRUE(sim.visible(secondary));
  EXPECT_TRUE(sim.cursorVisible());
  // The announcement was acted on all the same, at top level, unless the program had ended.
  EXPECT_EQ(sim.calls({"Shell_NotifyIconA"}).size(), c.act == UserAct::kExit ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Acts, InsideShowTest,
                         ::testing::Values(InsideShowCase{"exitWhileHidden", UserAct::kExit, 1},
                                           InsideShowCase{"suspendWhileHidden", UserAct::kSuspend, 1},
                                           // the third ShowWindow of the show: the further monitor's taskbar
                                           InsideShowCase{"showOfTheSecondaryTaskbars", UserAct::kClick, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ticks across the wrap of the tick count ----

struct WrapCase {
  const char* name;
  std::uint32_t start;  // the tick count at the start
};

class WrapTest : public RecheckTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTest, HideRecheckAndShowKeepTheirTimesAcrossTheWrap) {
  const WrapCase& c = GetParam();
  sim.setNow(c.start);
  const std::uint64_t start = sim.now64();
  sim.setLastInputTime(c.start);
  const Desktop d = addWorkerWDesktop();
  sim.at(start + 3299, [&] { EXPECT_TRUE(sim.cursorVisible()); });
  sim.at(start + 3301, [&] {
    EXPECT_TRUE(hidden(d));
    EXPECT_FALSE(sim.cursorVisible());
    sim.setVisible(d.taskbar, true);
  });
  sim.at(start + 3601, [&] {
    EXPECT_TRUE(hidden(d));
    // An input whose time lies ahead of the tick count counts as input.
    sim.setLastInputTime(sim.now() + 500);
  });
  sim.at(start + 3901, [&] {
    EXPECT_TRUE(shown(d));
    EXPECT_TRUE(sim.cursorVisible());
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Clocks, WrapTest,
                         ::testing::Values(WrapCase{"wrapsDuringTheIdleTime", 0xFFFFFA00u},
                                           WrapCase{"wrapsBetweenHideAndRecheck", 0xFFFFF300u},
                                           WrapCase{"wrapsUnderTheInputAhead", 0xFFFFF18Cu}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::test
