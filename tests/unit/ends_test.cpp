// Every end the program can see shows what it has hidden first: a quit message, WM_CLOSE, the end of
// the session, a fatal error, and a crash on any thread (the top-level exception filter).
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kStart = 100000;
constexpr std::uint64_t kHiddenByIdle = kStart + 3300;  // everything hidden, the pointer too
constexpr std::uint32_t kAccessViolation = 0xC0000005u;
constexpr std::uint32_t kWorker = 2;

class EndTest : public ProgramTest {
 protected:
  void SetUp() override {
    sim.setLastInputTime(static_cast<std::uint32_t>(kStart));
    desktop = addWorkerWDesktop();
    secondary = sim.addWindow(0, text::kSecondaryTaskbarClass, "");
  }

  bool allShown() const {
    return sim.visible(desktop.listView) && sim.visible(desktop.taskbar) && sim.visible(secondary) &&
           sim.cursorVisible();
  }
  bool allHidden() const {
    return !sim.visible(desktop.listView) && !sim.visible(desktop.taskbar) && !sim.visible(secondary) &&
           !sim.cursorVisible();
  }

  // The position in the log of the first entry that starts with `prefix` (the log's size if none).
  std::size_t firstAt(std::string_view prefix, std::size_t from = 0) const {
    for (std::size_t i = from; i < sim.log.size(); ++i) {
      if (sim.log[i].starts_with(prefix)) {
        return i;
      }
    }
    return sim.log.size();
  }

  Desktop desktop;
  WindowHandle secondary = 0;
};

// ---- the ends that another program or the system asks for ----

enum class Ask { kQuit, kClose, kEndSession };

struct AskedEndCase {
  const char* name;
  Ask ask;
  std::uint32_t exitCode;
};

class AskedEndTest : public EndTest, public ::testing::WithParamInterface<AskedEndCase> {};

TEST_P(AskedEndTest, ShowsEverythingThenTakesTheIconAway) {
  const AskedEndCase& c = GetParam();
  std::size_t mark = 0;
  sim.at(kHiddenByIdle + 500, [&] {
    EXPECT_TRUE(allHidden());
    mark = sim.log.size();
    switch (c.ask) {
      case Ask::kQuit:
        sim.postQuit(7);
        break;
      case Ask::kClose:
        sim.closeWindow(program.host.handle);
        break;
      case Ask::kEndSession:
        // An installer's restart manager: asked first, then told.
        EXPECT_EQ(sim.send(program.host.handle, kWmQueryEndSession, 0, 1), 1);
        EXPECT_TRUE(allHidden());
        sim.send(program.host.handle, kWmEndSession, 1, 1);
        break;
    }
  });
  EXPECT_EQ(runProgram(), c.exitCode);
  EXPECT_TRUE(allShown());
  EXPECT_THAT(sim.trayIcons, IsEmpty());
  // Shown before the icon leaves, and once.
  const std::size_t deleted = firstAt("Shell_NotifyIconA(2,", mark);
  EXPECT_THAT(sim.callsSince(mark, {"ShowWindow", "ShowSystemCursor"}),
              ElementsAre(call("ShowWindow", desktop.listView, 1), call("ShowWindow", desktop.taskbar, 1),
                          call("ShowWindow", secondary, 1), call("ShowSystemCursor", 1)));
  EXPECT_LT(firstAt("ShowSystemCursor(1)", mark), deleted);
  EXPECT_EQ(sim.liveHeapBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Asks, AskedEndTest,
                         ::testing::Values(AskedEndCase{"quitMessageWithItsCode", Ask::kQuit, 7},
                                           AskedEndCase{"closeMessage", Ask::kClose, 0},
                                           AskedEndCase{"endOfTheSession", Ask::kEndSession, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndTest, ASessionEndThatIsCalledOffChangesNothing) {
  sim.at(kHiddenByIdle + 500, [&] {
    EXPECT_EQ(sim.send(program.host.handle, kWmQueryEndSession, 0, 0), 1);
    EXPECT_EQ(sim.send(program.host.handle, kWmEndSession, 0, 0), 0);
  });
  sim.at(kHiddenByIdle + 1000, [&] {
    EXPECT_TRUE(allHidden());  // and the program runs on
    sim.input();
  });
  bool ranOn = false;
  sim.at(kHiddenByIdle + 1400, [&] {
    EXPECT_TRUE(allShown());
    ranOn = true;
    sim.postQuit(3);
  });
  EXPECT_EQ(runProgram(), 3u);
  EXPECT_TRUE(ranOn);
}

// With nothing hidden (suspended, or shown by input) an end makes the calls it always made.
TEST_F(EndTest, AnEndWhileNothingIsHiddenShowsNothing) {
  sim.at(kHiddenByIdle + 200, [&] {
    sim.onPopup = [](const sim::PopupRecord&) { return kMenuCommandBase + kToggleEntry; };
    sim.clickTrayIcon(program.host.handle, kTrayIconId, kWmRButtonUp);
  });
  std::size_t mark = 0;
  sim.at(kHiddenByIdle + 500, [&] {
    EXPECT_TRUE(allShown());
    mark = sim.log.size();
    sim.postQuit(5);
  });
  EXPECT_EQ(runProgram(), 5u);
  EXPECT_THAT(sim.callsSince(mark, {"ShowWindow", "ShowSystemCursor", "ShowWindowAsync"}), IsEmpty());
  EXPECT_THAT(sim.trayIcons, IsEmpty());
}

// ---- a fatal error after the start-up hide ----

struct FatalEndCase {
  const char* name;
  const char* function;  // the function whose call fails
  bool missing;          // its export is missing (else its calls are unbalanced)
  std::uint64_t at;      // after the start: when the failure is set up, 0 before the start
};

class FatalEndTest : public EndTest, public ::testing::WithParamInterface<FatalEndCase> {};

TEST_P(FatalEndTest, ShowsEverythingWithoutTheFailedFunctionThenItsBoxThenMinusOne) {
  const FatalEndCase& c = GetParam();
  std::size_t mark = 0;
  auto fail = [&] {
    mark = sim.log.size();
    if (c.missing) {
      sim.removeExport("user32.dll", c.function);
    } else {
      sim.unbalance(c.function);
    }
  };
  if (c.at == 0) {
    fail();  // from the start: it fails in the start-up hide
  } else {
    sim.at(kStart + c.at, fail);
  }
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  // One box, the error's, after everything was shown; the pointer shown only where it was not the
  // failed function.
  std::size_t box = sim.log.size();
  for (std::size_t i = mark; i < sim.log.size(); ++i) {
    box = sim.log[i].starts_with("MessageBoxW(") ? i : box;  // the last one: the error's
  }
  ASSERT_LT(box, sim.log.size());
  EXPECT_THAT(sim::utf8(sim.messageBoxes.back().text), ::testing::HasSubstr(c.function));
  EXPECT_EQ(sim.messageBoxes.size(), 2u);  // discovery's "WIN10 Success!" and the error's
  EXPECT_TRUE(sim.visible(desktop.listView));
  EXPECT_TRUE(sim.visible(desktop.taskbar));
  EXPECT_TRUE(sim.visible(secondary));
  EXPECT_EQ(sim.cursorVisible(), std::string_view(c.function) != "ShowSystemCursor");
  for (std::size_t i = box; i < sim.log.size(); ++i) {
    EXPECT_FALSE(sim.log[i].starts_with("ShowWindow")) << sim.log[i];  // all shown before the box
  }
  // The failed function was called exactly once: the call that failed.
  const std::string failedCall = std::string(c.function) + "(";
  std::size_t calls = 0;
  for (std::size_t i = mark; i < sim.log.size(); ++i) {
    calls += sim.log[i].starts_with(failedCall) ? 1 : 0;
  }
  EXPECT_EQ(calls, c.missing ? 0u : 1u);
  EXPECT_THAT(sim.trayIcons, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Failures, FatalEndTest,
                         ::testing::Values(
                             // The idle hide's first switch, the list view's.
                             FatalEndCase{"showWindowUnbalanced", "ShowWindow", false, 3200},
                             // The start-up hide's class check, which the restore would otherwise make too.
                             FatalEndCase{"getClassNameMissing", "GetClassNameA", true, 0},
                             // The idle hide's thread check, which the restore would otherwise make too.
                             FatalEndCase{"getWindowThreadProcessIdUnbalanced", "GetWindowThreadProcessId", false,
                                          3200},
                             // The pointer's switch, with the shell's windows hidden.
                             FatalEndCase{"showSystemCursorUnbalanced", "ShowSystemCursor", false, 3200},
                             // A later idle tick, with everything hidden.
                             FatalEndCase{"getLastInputInfoUnbalanced", "GetLastInputInfo", false, 3400}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a crash ----

// The filter is installed before anything else, and a crash before anything was found skips every
// handle of 0.
TEST_F(EndTest, ACrashBeforeDiscoveryShowsNothingAndEndsWithTheExceptionsCode) {
  sim.atCall("HeapAlloc", sim.guiThreadId(), 1,
             [&] { sim.raiseUnhandledException(sim.guiThreadId(), kAccessViolation); });
  EXPECT_EQ(runProgram(), kAccessViolation);
  EXPECT_THAT(sim.log.front(), ::testing::StartsWith("SetUnhandledExceptionFilter("));
  EXPECT_THAT(sim.calls({"ShowWindowAsync", "ShowSystemCursor", "Shell_NotifyIconA", "Sleep"}), IsEmpty());
}

TEST_F(EndTest, TheFilterShowsThePointerFirstThenWhatWasHiddenThenTakesTheIconAway) {
  std::size_t mark = 0;
  sim.at(kHiddenByIdle + 500, [&] {
    EXPECT_TRUE(allHidden());
    mark = sim.log.size();
    program.onCrash(kAccessViolation);  // called directly, on the GUI thread
  });
  // The process would end now; here the GUI thread goes on, and from the filter on no handler runs:
  // a second of idle ticks hides nothing again, not even what the shell shows meanwhile.
  sim.at(kHiddenByIdle + 600, [&] { sim.setVisible(desktop.taskbar, false); });
  sim.at(kHiddenByIdle + 700, [&] { sim.setVisible(desktop.taskbar, true); });
  sim.at(kHiddenByIdle + 1500, [&] {
    EXPECT_THAT(sim.callsSince(mark, {"ShowSystemCursor", "ShowWindowAsync", "ShowWindow", "Shell_NotifyIconA"}),
                ElementsAre(call("ShowSystemCursor", 1), call("ShowWindowAsync", desktop.listView, 1),
                            call("ShowWindowAsync", desktop.taskbar, 1), call("ShowWindowAsync", secondary, 1),
                            call("Shell_NotifyIconA", kNimDelete, 88, program.host.handle, 100, 0, 0, 0, "")));
    EXPECT_TRUE(allShown());
    EXPECT_THAT(sim.trayIcons, IsEmpty());
    sim.postQuit(0);
  });
  runProgram();
}

// Windows gave the hidden taskbar's handle to another program's hidden window of that very class
// (the shell ended meanwhile): the filter leaves it alone.
TEST_F(EndTest, TheFilterNeverShowsAWindowThatTookOverAStoredHandle) {
  sim.at(kHiddenByIdle + 500, [&] {
    sim.removeWindow(desktop.taskbar);
    sim.reuseHandle(desktop.taskbar, 0, text::kTaskbarClass, "", /*visible=*/false, /*thread=*/2000);
    program.onCrash(kAccessViolation);
    EXPECT_FALSE(sim.visible(desktop.taskbar));
    EXPECT_TRUE(sim.visible(desktop.listView));
    sim.postQuit(0);
  });
  runProgram();
}

TEST_F(EndTest, ACrashDuringStartUpOnTheWorkerShowsWhatWasFound) {
  // At the taskbar's lookup, the list view found.
  sim.atCall("FindWindowA", kWorker, 1, [&] { sim.raiseUnhandledException(kWorker, kAccessViolation); });
  EXPECT_EQ(runProgram(), kAccessViolation);
  // The list view was found (and never hidden); the filter shows it, does not wait, and there is no
  // icon yet.
  EXPECT_THAT(sim.calls({"ShowWindowAsync", "Sleep", "Shell_NotifyIconA", "ShowSystemCursor"}),
              ElementsAre(call("ShowWindowAsync", desktop.listView, 1)));
}

// A crash on another thread while the GUI thread is inside a hide: that hide may land after the
// filter's show. The filter waits a bounded time for it and shows once more. Here the GUI thread's
// ShowWindow of the taskbar takes effect while the filter waits, and the GUI thread never returns.
TEST_F(EndTest, ACrashElsewhereDuringAHideWaitsForItAndShowsOnceMore) {
  const std::uint32_t remote = sim.startRemoteThread();
  sim.at(kHiddenByIdle - 100, [&] {
    sim.atCall("ShowWindow", sim.guiThreadId(), 2, [&] {  // the taskbar's hide
      sim.atCall("Sleep", remote, 1, [&] { sim.setVisible(desktop.taskbar, false); });
      sim.raiseUnhandledException(remote, kAccessViolation);
    });
  });
  EXPECT_EQ(runProgram(), kAccessViolation);
  EXPECT_TRUE(sim.visible(desktop.taskbar));
  EXPECT_TRUE(sim.visible(desktop.listView));
  const auto sleeps = sim.calls(remote, {"Sleep"});
  EXPECT_EQ(sleeps.size(), 100u);  // bounded: 1 s in steps of 10 ms, the GUI thread being stuck
  EXPECT_THAT(sim.calls(remote, {"ShowWindowAsync"}),
              ElementsAre(call("ShowWindowAsync", desktop.listView, 1), call("ShowWindowAsync", desktop.taskbar, 1),
                          call("ShowWindowAsync", desktop.listView, 1), call("ShowWindowAsync", desktop.taskbar, 1)));
  // Nothing hid the pointer, the secondary taskbar or anything else after the filter began.
  EXPECT_EQ(sim.cursorHideCalls, 0);
  EXPECT_TRUE(sim.visible(secondary));
}

// The filter runs on another thread while the GUI thread's idle tick is about to hide, or is inside
// the first call of its hide: the hide hides nothing more from then on.
struct OvertakenHideCase {
  const char* name;
  bool insideTheHide;
};

class OvertakenHideTest : public EndTest, public ::testing::WithParamInterface<OvertakenHideCase> {};

TEST_P(OvertakenHideTest, HidesNothingMoreOnceTheFilterHasBegun) {
  const std::uint32_t remote = sim.startRemoteThread();
  auto crash = [&] { sim.runOnThread(remote, [&] { program.onCrash(kAccessViolation); }); };
  std::size_t mark = 0;
  sim.at(kHiddenByIdle - 100, [&] {
    mark = sim.log.size();
    if (GetParam().insideTheHide) {
      sim.whileShowWindowWaits(sim.guiThreadId(), 1, crash);  // the list view's hide has landed
    } else {
      sim.atCall("GetTickCount", sim.guiThreadId(), 1, crash);  // the tick has not begun its hide
    }
  });
  sim.at(kHiddenByIdle + 1500, [&] { sim.postQuit(0); });
  runProgram();
  EXPECT_TRUE(allShown());
  EXPECT_EQ(sim.cursorHideCalls, 0);
  EXPECT_THAT(sim.callsSince(mark, {"ShowWindow"}),
              ::testing::Each(::testing::Not(::testing::HasSubstr("(" + std::to_string(desktop.taskbar) + ", 0)"))));
}

INSTANTIATE_TEST_SUITE_P(Moments, OvertakenHideTest,
                         ::testing::Values(OvertakenHideCase{"beforeTheHide", false},
                                           OvertakenHideCase{"insideTheHide", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndTest, ACrashOnTheGuiThreadInsideAHideNeverWaits) {
  sim.at(kHiddenByIdle - 100, [&] {
    sim.atCall("ShowWindow", sim.guiThreadId(), 2,
               [&] { sim.raiseUnhandledException(sim.guiThreadId(), kAccessViolation); });
  });
  EXPECT_EQ(runProgram(), kAccessViolation);
  EXPECT_THAT(sim.calls({"Sleep"}), IsEmpty());
  EXPECT_TRUE(sim.visible(desktop.listView));
  EXPECT_THAT(sim.trayIcons, IsEmpty());
}

TEST_F(EndTest, ACrashInsideTheFilterEndsTheProcessAtOnce) {
  sim.at(kHiddenByIdle + 500, [&] {
    sim.atCall("ShowWindowAsync", sim.guiThreadId(), 1,
               [&] { sim.raiseUnhandledException(sim.guiThreadId(), 0xC0000096u); });
    sim.raiseUnhandledException(sim.guiThreadId(), kAccessViolation);
  });
  EXPECT_EQ(runProgram(), 0xC0000096u);
  EXPECT_THAT(sim.calls({"TerminateProcess", "Shell_NotifyIconA", "ShowWindowAsync"}),
              ElementsAre(::testing::StartsWith("Shell_NotifyIconA(0, "), call("ShowWindowAsync", desktop.listView, 1),
                          call("TerminateProcess", 0xC0000096u)));
}

// A second thread that crashes while the first one's filter runs waits; the first ends the process.
TEST_F(EndTest, ASecondCrashElsewhereWaitsForTheFirstFilter) {
  const std::uint32_t remote = sim.startRemoteThread();
  bool parked = false;
  sim.at(kHiddenByIdle + 500, [&] {
    sim.atCall("ShowWindowAsync", sim.guiThreadId(), 1,
               [&] { parked = sim.runOnThread(remote, [&] { program.onCrash(kAccessViolation); }); });
    sim.raiseUnhandledException(sim.guiThreadId(), 0xC00000FDu);
  });
  EXPECT_EQ(runProgram(), 0xC00000FDu);
  EXPECT_TRUE(parked);
  EXPECT_TRUE(allShown());
  EXPECT_THAT(sim.calls(remote, {"ShowWindowAsync", "ShowSystemCursor", "Shell_NotifyIconA"}), IsEmpty());
}

}  // namespace
}  // namespace vantorel::test
