// When the shell changes under the program: Explorer restarts (TaskbarCreated), the program starts
// before the shell, handles go stale or are given to other windows, and monitors with taskbars of
// their own come and go.
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kStart = 100000;

class ShellChangesTest : public ProgramTest {
 protected:
  void SetUp() override { sim.setLastInputTime(static_cast<std::uint32_t>(kStart)); }

  std::uint32_t taskbarCreated() const { return sim.registeredMessage(text::kTaskbarCreated); }

  // Everything of the shell goes at once, as when Explorer ends: its desktop tree, its taskbars and
  // the notification area with every icon in it.
  void shellEnds() {
    for (const char* cls : {text::kProgmanClass, text::kWorkerWClass, text::kTaskbarClass, text::kSecondaryTaskbarClass,
                            text::kButtonClass, "SHELLDLL_DefView"}) {
      for (const WindowHandle w : sim.windowsOfClass(cls)) {
        sim.removeWindow(w);
      }
    }
    sim.trayIcons.clear();
  }

  // The shell starts (again): its windows are made (a WorkerW desktop, or a Program Manager one with
  // a start button), then it broadcasts TaskbarCreated.
  Desktop shellStarts(bool progmanWithStartButton = false) {
    const Desktop d = progmanWithStartButton ? addProgmanDesktop(/*withStartButton=*/true) : addWorkerWDesktop();
    EXPECT_EQ(sim.broadcastFromShell(taskbarCreated()), 1);
    return d;
  }

  bool shown(const Desktop& d) const { return sim.visible(d.listView) && sim.visible(d.taskbar); }
  bool hidden(const Desktop& d) const { return !sim.visible(d.listView) && !sim.visible(d.taskbar); }
};

// ---- Explorer restarts ----

struct RestartCase {
  const char* name;
  std::uint32_t minor;        // Windows 6.minor: 1 for 7 with its start button, 2 for a later version
  std::uint32_t inputBefore;  // ms before start of the last input
  std::uint64_t suspendAt;    // ms after start, 0: never
  std::uint64_t inputAt;      // ms after start, 0: no input at all
  std::uint64_t restartAt;    // ms after start
  bool newWindowsHidden;      // hidden by the restart's own hide
  bool pointerVisibleAfter;   // the restart leaves the pointer as it was
};

class RestartTest : public ShellChangesTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartTest, AddsTheIconAgainFindsTheNewWindowsAndHidesThemOnlyIfAllIsHidden) {
  const RestartCase& c = GetParam();
  sim.setWindowsVersion(6, c.minor);
  sim.setLastInputTime(static_cast<std::uint32_t>(kStart - c.inputBefore));
  addProgmanDesktop(/*withStartButton=*/true);
  if (c.suspendAt != 0) {
    sim.at(kStart + c.suspendAt, [&] { sim.post(program.host.handle, kTrayCallbackMessage, 100, kWmRButtonUp); });
    sim.onPopup = [](const sim::PopupRecord&) { return 20001u; };
  }
  if (c.inputAt != 0) {
    sim.at(kStart + c.inputAt, [&] { sim.input(); });
  }
  Desktop fresh;
  std::size_t mark = 0;
  IconHandle iconBefore = 0;
  sim.at(kStart + c.restartAt, [&] {
    iconBefore = program.host.trayIcon;
    shellEnds();
    mark = sim.log.size();
    fresh = shellStarts(/*progmanWithStartButton=*/true);
  });
  sim.at(kStart + c.restartAt + 1, [&] {
    // The broadcast has been handled, with no box and no change to the pointer.
    EXPECT_EQ(program.shellTargets.desktopListView.handle, fresh.listView);
    EXPECT_EQ(program.shellTargets.taskbarWindow.handle, fresh.taskbar);
    EXPECT_EQ(program.shellTargets.startButtonWindow.handle, c.minor == 1 ? fresh.startButton : 0u);
    EXPECT_EQ(hidden(fresh), c.newWindowsHidden);
    EXPECT_EQ(shown(fresh), !c.newWindowsHidden);
    if (c.minor == 1) {
      EXPECT_EQ(sim.visible(fresh.startButton), !c.newWindowsHidden);
    }
    EXPECT_EQ(sim.cursorVisible(), c.pointerVisibleAfter);
    EXPECT_THAT(sim.callsSince(mark, {"ShowSystemCursor", "MessageBoxW"}), IsEmpty());
    // The same icon, added anew with its full record.
    ASSERT_EQ(sim.trayIcons.size(), 1u);
    EXPECT_EQ(sim.trayIcons[0].window, program.host.handle);
    EXPECT_EQ(sim.trayIcons[0].icon, iconBefore);
    EXPECT_EQ(sim.trayIcons[0].callbackMessage, kTrayCallbackMessage);
    EXPECT_EQ(sim.trayIcons[0].tip, "Vantorel");
    EXPECT_THAT(sim.callsSince(mark, {"Shell_NotifyIconA"}),
                ElementsAre(call("Shell_NotifyIconA", kNimAdd, 88, program.host.handle, 100, 7, kTrayCallbackMessage,
                                 iconBefore, "Vantorel")));
    sim.input();
  });
  // Input brings the new windows back and idle hides them again: the old handles are gone for good.
  sim.at(kStart + c.restartAt + 301, [&] {
    EXPECT_TRUE(shown(fresh));
    EXPECT_TRUE(sim.cursorVisible());
  });
  sim.at(kStart + c.restartAt + 3700, [&] {
    EXPECT_EQ(hidden(fresh), c.suspendAt == 0);
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_EQ(sim.liveIcons(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, RestartTest,
    ::testing::Values(
        // Hidden by idle (the pointer too): the new windows are hidden at once, the pointer stays hidden.
        RestartCase{"whileHidden", 2, 0, 0, 0, 4000, true, false},
        RestartCase{"whileHiddenOnWindows7", 1, 0, 0, 0, 4000, true, false},
        // Hidden by the start-up hide only (the user's last input 1.5 s before the start, so that the
        // first idle tick leaves it): the pointer stays shown.
        RestartCase{"whileHiddenByTheStartUp", 2, 1500, 0, 0, 500, true, true},
        // Shown again by input: nothing is hidden.
        RestartCase{"whileShown", 2, 0, 0, 3500, 3700, false, true},
        // Suspended while hidden (the flag stays 1): nothing is hidden.
        RestartCase{"whileSuspended", 2, 0, 4000, 0, 4500, false, true},
        RestartCase{"whileSuspendedOnWindows7", 1, 0, 4000, 0, 4500, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellChangesTest, AnIconThatSurvivedIsLeftAsItIs) {
  // A scaling change: the shell broadcasts TaskbarCreated, but the icon is still there and the add fails.
  const Desktop d = addWorkerWDesktop();
  std::size_t mark = 0;
  IconHandle icon = 0;
  sim.at(kStart + 4000, [&] {  // everything hidden by idle
    icon = program.host.trayIcon;
    mark = sim.log.size();
    sim.setVisible(d.listView, true);  // as a scaling change may leave the shell's windows
    EXPECT_EQ(sim.broadcastFromShell(taskbarCreated()), 1);
  });
  sim.at(kStart + 4001, [&] {
    EXPECT_THAT(sim.callsSince(mark, {"Shell_NotifyIconA", "DestroyIcon", "CreateIconFromResourceEx"}),
                ElementsAre(::testing::StartsWith("Shell_NotifyIconA(0, 88, ")));
    EXPECT_EQ(sim.trayIcons.size(), 1u);
    EXPECT_EQ(program.host.trayIcon, icon);
    EXPECT_TRUE(hidden(d));  // the same windows, found again and hidden again
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_THAT(sim.trayIcons, IsEmpty());  // the end deletes it as ever
}

TEST_F(ShellChangesTest, WithoutAnIconNothingIsAdded) {
  addWorkerWDesktop();
  sim.failIconFromResourceEx = true;
  sim.failIconFromResource = true;
  sim.at(kStart + 1000, [&] {
    shellEnds();
    shellStarts();
  });
  sim.at(kStart + 1001, [&] { sim.postQuit(0); });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_THAT(sim.calls({"Shell_NotifyIconA"}), IsEmpty());
}

TEST_F(ShellChangesTest, WithoutTheShellsMessageAnIdleTickMakesOnlyItsTwoCalls) {
  addWorkerWDesktop();
  std::size_t mark = 0;
  std::vector<std::string> seen;
  sim.at(kStart + 1000, [&] { mark = sim.log.size(); });
  sim.at(kStart + 2000, [&] {
    seen = sim.callsSince(mark, {"GetLastInputInfo", "GetTickCount", "IsWindow", "GetClassNameA", "FindWindowExA",
                                 "FindWindowA", "ShowWindow"});
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_THAT(seen, ElementsAre("GetLastInputInfo(ptr)", "GetTickCount()", "GetLastInputInfo(ptr)", "GetTickCount()",
                                "GetLastInputInfo(ptr)", "GetTickCount()"));
}

// ---- a start before the shell ----

TEST_F(ShellChangesTest, StartedBeforeTheShellTheProgramFindsItWhenItsTaskbarIsCreated) {
  sim.failNotify = true;  // no notification area yet
  // Started with Windows: the user's last input (the logon) 1.5 s before, none since.
  sim.setLastInputTime(static_cast<std::uint32_t>(kStart - 1500));
  Desktop d;
  sim.at(kStart + 2000, [&] {
    sim.failNotify = false;
    d = shellStarts();
  });
  sim.at(kStart + 2001, [&] {
    EXPECT_EQ(program.shellTargets.desktopListView.handle, d.listView);
    EXPECT_EQ(program.shellTargets.taskbarWindow.handle, d.taskbar);
    EXPECT_TRUE(hidden(d));  // the start-up hide's state holds for the shell's windows too
    EXPECT_TRUE(sim.cursorVisible());
    ASSERT_EQ(sim.trayIcons.size(), 1u);
    EXPECT_EQ(sim.trayIcons[0].icon, program.host.trayIcon);
    sim.input();
  });
  sim.at(kStart + 2301, [&] { EXPECT_TRUE(shown(d)); });
  sim.at(kStart + 5700, [&] {
    EXPECT_TRUE(hidden(d));
    EXPECT_FALSE(sim.cursorVisible());
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_THAT(sim.messageBoxes, IsEmpty());  // found without a word, at start-up as after it
}

// ---- the registration and the message filter ----

TEST_F(ShellChangesTest, AFailedRegistrationMatchesNoMessage) {
  const Desktop d = addWorkerWDesktop();
  sim.failMessageRegistration = true;
  std::size_t mark = 0;
  sim.at(kStart + 1000, [&] {
    mark = sim.log.size();
    // Every popup ends with a WM_NULL (0) to the host window, the value a failed registration gives.
    sim.post(program.host.handle, kTrayCallbackMessage, 100, kWmRButtonUp);
  });
  sim.at(kStart + 1100, [&] {
    EXPECT_EQ(sim.popups.size(), 1u);
    EXPECT_THAT(sim.callsSince(mark, {"FindWindowA", "FindWindowExA", "Shell_NotifyIconA"}), IsEmpty());
  });
  sim.at(kStart + 4500, [&] {
    EXPECT_TRUE(hidden(d));  // and auto-hide works as ever
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_EQ(program.host.taskbarCreatedMessage, 0u);
  EXPECT_THAT(sim.calls({"ChangeWindowMessageFilterEx", "ChangeWindowMessageFilter"}), IsEmpty());
}

struct FilterCase {
  const char* name;
  bool elevated;
  bool perWindowFilter;    // ChangeWindowMessageFilterEx exists (7 and later)
  bool perProcessFilter;   // ChangeWindowMessageFilter exists (Vista and later)
  const char* filterCall;  // the call made, or null
  bool received;
};

class FilterTest : public ShellChangesTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, AnElevatedProgramLetsTheShellsMessageThrough) {
  const FilterCase& c = GetParam();
  sim.elevated = c.elevated;
  if (!c.perWindowFilter) {
    sim.removeExport("user32.dll", "ChangeWindowMessageFilterEx");
  }
  if (!c.perProcessFilter) {
    sim.removeExport("user32.dll", "ChangeWindowMessageFilter");
  }
  const Desktop old = addWorkerWDesktop();
  Desktop fresh;
  sim.at(kStart + 4000, [&] {
    shellEnds();
    fresh = addWorkerWDesktop();
    EXPECT_EQ(sim.broadcastFromShell(taskbarCreated()), c.received ? 1 : 0);
  });
  sim.at(kStart + 4001, [&] { sim.postQuit(0); });
  EXPECT_EQ(runProgram(), 0u);  // a missing filter function is not fatal
  EXPECT_EQ(program.shellTargets.taskbarWindow.handle, c.received ? fresh.taskbar : old.taskbar);
  const auto filters = sim.calls({"ChangeWindowMessageFilterEx", "ChangeWindowMessageFilter"});
  if (c.filterCall == nullptr) {
    EXPECT_THAT(filters, IsEmpty());
  } else {
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_THAT(filters[0], ::testing::StartsWith(c.filterCall));
  }
  EXPECT_EQ(sim.calls({"Shell_NotifyIconA"}).size(), c.received ? 3u : 2u);  // add, (add again,) delete
}

INSTANTIATE_TEST_SUITE_P(Systems, FilterTest,
                         ::testing::Values(FilterCase{"windows7AndLater", true, true, true,
                                                      "ChangeWindowMessageFilterEx(", true},
                                           FilterCase{"vista", true, false, true, "ChangeWindowMessageFilter(", true},
                                           FilterCase{"noFilterFunctions", true, false, false, nullptr, false},
                                           FilterCase{"notElevated", false, false, false, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stored handles ----

TEST_F(ShellChangesTest, AHideOrShowSkipsHandlesOfWindowsThatAreGoneOrAreOthersNow) {
  const Desktop d = addProgmanDesktop(/*withStartButton=*/true);
  sim.setWindowsVersion(6, 1);
  prepareHandlers(d);
  // The shell ended; Windows gave two of its handles to windows of other programs, one of them of the
  // very class the handle was found as.
  shellEnds();
  sim.reuseHandle(d.listView, 0, text::kListViewClass, text::kListViewTitle, true, /*thread=*/2000);
  sim.reuseHandle(d.taskbar, 0, "Edit", "");
  sim.clearLog();
  program.hideAll(true);
  program.showAll();
  EXPECT_THAT(showCalls(), ElementsAre(call("ShowSystemCursor", 0), call("ShowSystemCursor", 1)));
  EXPECT_TRUE(sim.visible(d.listView));
  EXPECT_TRUE(sim.visible(d.taskbar));
  // Only what could be checked was: the start button's handle names no window at all, so it has no
  // thread and its class is not asked for.
  EXPECT_THAT(sim.calls({"GetWindowThreadProcessId"}),
              ::testing::Contains(call("GetWindowThreadProcessId", d.startButton, nullptr)));
  EXPECT_THAT(sim.calls({"GetClassNameA"}),
              ::testing::Not(::testing::Contains(::testing::HasSubstr(std::to_string(d.startButton)))));
}

TEST_F(ShellChangesTest, ClassNamesCompareWithoutRegardToCase) {
  // FindWindow matches classes in any case, and the class keeps the spelling it was registered with.
  Desktop d;
  d.listView = sim.addWindow(0, "syslistview32", "FolderView");
  d.taskbar = sim.addWindow(0, "SHELL_TRAYWND", "");
  prepareHandlers(d);
  program.hideAll(false);
  EXPECT_TRUE(hidden(d));
}

// ---- the taskbars of further monitors ----

class SecondaryTaskbarTest : public ShellChangesTest {
 protected:
  void SetUp() override {
    desktop = addWorkerWDesktop();
    prepareHandlers(desktop);
  }

  WindowHandle addSecondary(bool visible = true) { return sim.addWindow(0, text::kSecondaryTaskbarClass, "", visible); }

  Desktop desktop;
};

TEST_F(SecondaryTaskbarTest, FollowTheMainTaskbarAndOneHiddenByAnotherProgramStaysHidden) {
  const WindowHandle first = addSecondary();
  const WindowHandle elsewhere = addSecondary(/*visible=*/false);  // hidden by another program
  const WindowHandle second = addSecondary();
  program.hideAll(true);
  EXPECT_FALSE(sim.visible(first));
  EXPECT_FALSE(sim.visible(second));
  // They go with the main taskbar, before the pointer.
  const std::vector<std::string> hides = showCalls();
  ASSERT_EQ(hides.size(), 5u);
  EXPECT_EQ(hides[1], call("ShowWindow", desktop.taskbar, 0));
  EXPECT_EQ(hides[4], call("ShowSystemCursor", 0));
  program.showAll();
  EXPECT_TRUE(sim.visible(first));
  EXPECT_TRUE(sim.visible(second));
  EXPECT_FALSE(sim.visible(elsewhere));
  EXPECT_THAT(sim.calls({"ShowWindow"}),
              ::testing::Not(::testing::Contains(::testing::HasSubstr("(" + std::to_string(elsewhere) + ","))));
  // The list went with the show: a second show shows no further monitor's taskbar.
  sim.clearLog();
  sim.setVisible(first, false);
  program.showAll();
  EXPECT_FALSE(sim.visible(first));
}

TEST_F(SecondaryTaskbarTest, AreLookedUpAtEachHideAsMonitorsComeAndGo) {
  const WindowHandle first = addSecondary();
  program.hideAll(false);
  program.showAll();
  sim.removeWindow(first);                      // its monitor was unplugged
  const WindowHandle plugged = addSecondary();  // another was plugged in
  program.hideAll(true);
  EXPECT_FALSE(sim.visible(plugged));
  const WindowHandle lateComer = addSecondary();  // after the hide: not the tool's to show
  sim.setVisible(lateComer, false);
  sim.removeWindow(plugged);  // unplugged while hidden: the show passes it by
  sim.clearLog();
  program.showAll();
  EXPECT_THAT(showCalls(), ElementsAre(call("ShowWindow", desktop.listView, 1), call("ShowWindow", desktop.taskbar, 1),
                                       call("ShowSystemCursor", 1)));
  EXPECT_FALSE(sim.visible(lateComer));
}

TEST_F(SecondaryTaskbarTest, AListedHandleGivenToAnotherWindowIsNotShown) {
  const WindowHandle secondary = addSecondary();
  program.hideAll(false);
  sim.removeWindow(secondary);
  sim.reuseHandle(secondary, 0, "Edit", "", /*visible=*/false);
  program.showAll();
  EXPECT_FALSE(sim.visible(secondary));
}

TEST_F(SecondaryTaskbarTest, WithoutAMainTaskbarNoneIsTouched) {
  const WindowHandle secondary = addSecondary();
  sim.removeWindow(desktop.taskbar);
  program.hideAll(true);
  EXPECT_TRUE(sim.visible(secondary));
  EXPECT_THAT(sim.calls({"FindWindowExA"}), IsEmpty());
}

TEST_F(SecondaryTaskbarTest, AFullListLeavesFurtherOnesShownSoThatNoneStaysHidden) {
  std::vector<WindowHandle> secondaries;
  for (std::size_t i = 0; i < kMaxSecondaryTaskbars + 2; ++i) {
    secondaries.push_back(addSecondary());
  }
  program.hideAll(true);
  for (std::size_t i = 0; i < secondaries.size(); ++i) {
    EXPECT_EQ(sim.visible(secondaries[i]), i >= kMaxSecondaryTaskbars) << i;
  }
  // A second hide before any show (the shell's TaskbarCreated while hidden) adds to the list, never
  // replaces it; the list being full, the rest stay shown.
  program.hideAll(false);
  EXPECT_TRUE(sim.visible(secondaries.back()));
  program.showAll();
  for (const WindowHandle w : secondaries) {
    EXPECT_TRUE(sim.visible(w));
  }
}

TEST_F(SecondaryTaskbarTest, EntriesOfTaskbarsThatAreGoneMakeRoomForNewOnes) {
  std::vector<WindowHandle> secondaries;
  for (std::size_t i = 0; i < kMaxSecondaryTaskbars; ++i) {
    secondaries.push_back(addSecondary());
  }
  program.hideAll(true);
  for (const WindowHandle w : secondaries) {
    sim.removeWindow(w);  // every other monitor unplugged while hidden
  }
  const WindowHandle plugged = addSecondary();
  program.hideAll(false);  // the next idle tick's re-check
  EXPECT_FALSE(sim.visible(plugged));
  program.showAll();
  EXPECT_TRUE(sim.visible(plugged));
}

TEST_F(SecondaryTaskbarTest, ARestartWhileHiddenAddsToTheListAndTheShowShowsBoth) {
  sim.setLastInputTime(static_cast<std::uint32_t>(kStart - 1500));  // so the first idle tick leaves all hidden
  const WindowHandle before = addSecondary();
  WindowHandle after = 0;
  sim.at(kStart + 1000, [&] {
    EXPECT_FALSE(sim.visible(before));  // by the start-up hide
    after = addSecondary();             // a monitor plugged in, with the shell's broadcast
    EXPECT_EQ(sim.broadcastFromShell(taskbarCreated()), 1);
  });
  sim.at(kStart + 1001, [&] {
    EXPECT_FALSE(sim.visible(before));
    EXPECT_FALSE(sim.visible(after));
    sim.press(kVkLButton);
  });
  sim.at(kStart + 1100, [&] {
    EXPECT_TRUE(sim.visible(before));
    EXPECT_TRUE(sim.visible(after));
    sim.postQuit(0);
  });
  program.guiThreadId = 0;  // run the whole program, not the prepared handlers
  program.lastInputInfo = nullptr;
  EXPECT_EQ(runProgram(), 0u);
}

}  // namespace
}  // namespace vantorel::test
