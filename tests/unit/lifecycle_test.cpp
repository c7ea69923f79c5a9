// Start-up order, the worker thread, and every way the process ends with its exit code.
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LifecycleTest : public ProgramTest {
 protected:
  WindowHandle hostWindow() const {
    const auto windows = sim.windowsOfClass(text::kHostWindowClass);
    return windows.empty() ? 0 : windows.front();
  }
};

TEST_F(LifecycleTest, StartUpRunsTheWorkerToItsEndBeforeTheHideAndTheLoop) {
  const Desktop d = addWorkerWDesktop();
  sim.after(1, [&] {
    // The first thing after start-up: the flags are set, the pointer is still shown.
    EXPECT_EQ(program.itemsHidden, 1);
    EXPECT_EQ(program.autoHideSuspended, 0);
    EXPECT_TRUE(sim.cursorVisible());
    EXPECT_FALSE(sim.visible(d.listView));
    EXPECT_FALSE(sim.visible(d.taskbar));
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  const std::uint32_t taskbarCreated = sim.registeredMessage("TaskbarCreated");
  ASSERT_NE(taskbarCreated, 0u);
  EXPECT_THAT(sim.log.front(), ::testing::StartsWith("SetUnhandledExceptionFilter("));  // before anything else
  EXPECT_THAT(sim.calls({"HeapAlloc", "CreateWindowExA", "RegisterWindowMessageA", "ChangeWindowMessageFilterEx",
                         "ChangeWindowMessageFilter", "SetTimer", "CreateThread", "OpenMutexA", "CreateMutexA",
                         "MessageBoxW", "Shell_NotifyIconA", "WaitForSingleObject", "CloseHandle", "ShowWindow"}),
              ElementsAre(call("HeapAlloc", sim::kProcessHeap, 0, 8), ::testing::StartsWith("CreateWindowExA("),
                          // the shell's message, let through the filter of an elevated run, before the loop
                          call("RegisterWindowMessageA", "TaskbarCreated"),
                          call("ChangeWindowMessageFilterEx", program.host.handle, taskbarCreated, 1, nullptr),
                          call("SetTimer", program.host.handle, 1, 300), call("SetTimer", program.host.handle, 2, 50),
                          call("CreateThread", nullptr, 0, nullptr, 0),
                          call("OpenMutexA", kMutexAllAccess, 1, "Lumeko"), call("CreateMutexA", nullptr, 0, "Lumeko"),
                          call("MessageBoxW", 0, "WIN10 Success!", text::kMessageTitle, kMbTaskModal),
                          ::testing::StartsWith("Shell_NotifyIconA(0, 88, "),
                          ::testing::StartsWith("WaitForSingleObject("), ::testing::StartsWith("CloseHandle("),
                          call("ShowWindow", d.listView, 0), call("ShowWindow", d.taskbar, 0),
                          // the end: what is hidden is shown, then the window goes with its icon
                          call("ShowWindow", d.listView, 1), call("ShowWindow", d.taskbar, 1),
                          call("Shell_NotifyIconA", kNimDelete, 88, program.host.handle, 100, 0, 0, 0, "")));
  for (std::size_t i = 0; i < sim.log.size(); ++i) {
    if (sim.log[i].starts_with("RegisterWindowMessageA(")) {
      EXPECT_EQ(sim.logThreads[i], sim.guiThreadId());
    }
  }
  // The worker thread's handle is waited on without end and closed.
  const auto waits = sim.calls({"WaitForSingleObject"});
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_THAT(waits[0], ::testing::EndsWith(", 4294967295)"));
  EXPECT_THAT(sim.calls({"CloseHandle"}), ::testing::SizeIs(1));
}

TEST_F(LifecycleTest, NoTickRunsDuringStartUpAndEachTimerDeliversOneTickAfterALongOne) {
  addWorkerWDesktop();
  std::uint64_t started = 0;
  sim.onMessageBox = [&](const sim::MessageBoxRecord&) {
    started = sim.now();
    sim.pumpFor(5000);  // the user reads the discovery message for 5 s
    sim.input();        // and presses OK
    return 1;
  };
  sim.at(100000 + 5001, [&] {
    // At 5001 ms both timers are long overdue; each has ticked exactly once since start-up.
    EXPECT_EQ(sim.calls({"GetLastInputInfo"}).size(), 1u);
    EXPECT_EQ(sim.calls({"GetAsyncKeyState"}).size(), 2u);  // one click tick: left, then right
    sim.postQuit(0);
  });
  EXPECT_EQ(runProgram(), 0u);
  EXPECT_EQ(started, 100000u);
  // The box was dismissed less than a second before the first idle tick, which shows all again.
  EXPECT_EQ(program.itemsHidden, 0);
}

TEST_F(LifecycleTest, AQuitMessageFromOutsideEndsWithItsCodeAndReleasesEverything) {
  addWorkerWDesktop();
  sim.setLastInputTime(100000);
  sim.at(100000 + 4000, [&] { sim.postQuit(7); });
  EXPECT_EQ(runProgram(), 7u);
  EXPECT_THAT(sim.trayIcons, IsEmpty());
  EXPECT_EQ(sim.liveHeapBlocks(), 0u);
  EXPECT_EQ(sim.liveIcons(), 0u);
  EXPECT_EQ(sim.liveMenus(), 0u);
  EXPECT_EQ(sim.moduleReferences("user32.dll"), 0);
  EXPECT_EQ(sim.moduleReferences("kernel32.dll"), 0);
  EXPECT_THAT(sim.calls({"HeapFree"}), ElementsAre(call("HeapFree", sim::kProcessHeap, 0, sim::kPtr)));
}

TEST_F(LifecycleTest, NoMemoryForTheInputRecordIsFatalBeforeAnyWindow) {
  sim.heapFailures = 1;
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_EQ(sim.messageBoxes[0].flags, kMbIconError | kMbTaskModal);
  EXPECT_THAT(sim.calls({"CreateWindowExA", "HeapFree", "CreateThread"}), IsEmpty());
}

TEST_F(LifecycleTest, NoHostWindowIsFatalAndRunsNoHandler) {
  addWorkerWDesktop();
  sim.failWindowCreation = true;
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_EQ(sim::utf8(sim.messageBoxes[0].text), text::kNoHostWindow);
  EXPECT_THAT(sim.calls({"SetTimer", "CreateThread", "HeapFree", "ShowWindow"}), IsEmpty());
}

// During start-up both threads bind an entry at the same moment: the GUI thread entry 3
// (WaitForSingleObject), the worker entry 4 (OpenMutexA). When both fail, the first error's box stays
// until it is dismissed, the other thread sleeps for ever, and the first one ends the process.
class TwoFatalErrorsTest : public LifecycleTest {
 protected:
  void SetUp() override {
    addWorkerWDesktop();
    sim.removeExport("kernel32.dll", "WaitForSingleObject");
  }

  // The thread of the ExitProcess call, and how many boxes were open when it was made.
  std::uint32_t exitThread() const {
    for (std::size_t i = 0; i < sim.log.size(); ++i) {
      if (sim.log[i].starts_with("ExitProcess(")) {
        return sim.logThreads[i];
      }
    }
    return 0;
  }

  int boxesOpenWhenTheOtherFailed = -1;
};

TEST_F(TwoFatalErrorsTest, TheWorkerFirstItsBoxStaysTheGuiThreadWaitsForEver) {
  constexpr std::uint32_t kWorker = 2;
  sim.removeExport("kernel32.dll", "OpenMutexA");
  bool guiParked = false;
  sim.onMessageBox = [&](const sim::MessageBoxRecord&) {
    // While the worker's box is open, the GUI thread reaches its binding of entry 3 and fails too.
    boxesOpenWhenTheOtherFailed = sim.openMessageBoxes;
    guiParked = sim.runOnThread(sim.guiThreadId(), [&] { program.externals.waitForSingleObject(0, kInfinite); });
    return 1;
  };
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  EXPECT_TRUE(guiParked);
  EXPECT_TRUE(sim.threadParked(sim.guiThreadId()));
  EXPECT_EQ(boxesOpenWhenTheOtherFailed, 1);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);  // the GUI thread's error shows nothing
  EXPECT_THAT(sim::utf8(sim.messageBoxes[0].text), ::testing::HasSubstr("OpenMutexA"));
  EXPECT_EQ(sim.messageBoxes[0].threadId, kWorker);
  // The worker ends the process once its box is dismissed; the GUI thread went to sleep for ever.
  EXPECT_EQ(exitThread(), kWorker);
  EXPECT_THAT(
      sim.calls({"Sleep", "MessageBoxW", "ExitProcess"}),
      ElementsAre(::testing::StartsWith("MessageBoxW("), call("Sleep", kInfinite), call("ExitProcess", 0xFFFFFFFFu)));
}

TEST_F(TwoFatalErrorsTest, TheGuiThreadFirstItsBoxStaysTheWorkerWaitsForEver) {
  constexpr std::uint32_t kWorker = 2;
  sim.removeExport("kernel32.dll", "OpenMutexA");
  sim.runThreadsAtCreation = false;  // the worker is started but gets to run only later
  sim.onMessageBox = [&](const sim::MessageBoxRecord& box) {
    if (box.threadId == sim.guiThreadId()) {
      // While the GUI thread's box is open, the worker runs and fails at its binding of entry 4.
      boxesOpenWhenTheOtherFailed = sim.openMessageBoxes;
      sim.runPendingThreads();
    }
    return 1;
  };
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  EXPECT_TRUE(sim.threadParked(kWorker));
  EXPECT_EQ(boxesOpenWhenTheOtherFailed, 1);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_THAT(sim::utf8(sim.messageBoxes[0].text), ::testing::HasSubstr("WaitForSingleObject"));
  EXPECT_EQ(sim.messageBoxes[0].threadId, sim.guiThreadId());
  // Meanwhile the worker looked its entry up, found nothing and went to sleep: no box, no exit.
  EXPECT_THAT(sim.calls(kWorker, {"GetProcAddress", "MessageBoxW", "Sleep", "ExitProcess"}),
              ElementsAre(call("GetProcAddress", "kernel32.dll", "OpenMutexA"), call("Sleep", kInfinite)));
  // The GUI thread ends as after any fatal error of its own: the window goes, the clean-up list is dropped.
  EXPECT_EQ(exitThread(), sim.guiThreadId());
  EXPECT_THAT(sim.calls({"Sleep", "MessageBoxW", "DestroyWindow", "HeapFree", "ExitProcess"}),
              ElementsAre(::testing::StartsWith("MessageBoxW("), call("Sleep", kInfinite),
                          ::testing::StartsWith("DestroyWindow("), call("ExitProcess", 0xFFFFFFFFu)));
}

// The refused second instance must not end the process under the GUI thread's error box either.
TEST_F(TwoFatalErrorsTest, WhileTheGuiThreadsBoxIsOpenTheWorkersOwnEndWaitsToo) {
  constexpr std::uint32_t kWorker = 2;
  sim.createNamedMutex("Lumeko");
  sim.runThreadsAtCreation = false;
  sim.onMessageBox = [&](const sim::MessageBoxRecord& box) {
    if (box.threadId == sim.guiThreadId()) {
      sim.runPendingThreads();
    }
    return 1;
  };
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 2u);
  EXPECT_EQ(sim.messageBoxes[1].text, text::kSecondInstance);
  EXPECT_EQ(sim.messageBoxes[1].threadId, kWorker);
  EXPECT_TRUE(sim.threadParked(kWorker));
  EXPECT_EQ(exitThread(), sim.guiThreadId());
}

TEST_F(TwoFatalErrorsTest, ASecondFatalErrorOnTheSameThreadDuringItsOwnBoxEndsAtOnce) {
  // The first: the GUI thread's binding of entry 3, once the host window and the record exist.
  bool secondReturned = false;
  sim.onMessageBox = [&](const sim::MessageBoxRecord& box) {
    if ((box.flags & kMbIconError) != 0) {
      boxesOpenWhenTheOtherFailed = sim.openMessageBoxes;
      program.fatalError(text::kNoHostWindow);  // the second, on the same thread, with the box open
      secondReturned = true;
    }
    return 1;
  };
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 2u);  // the start-up's "Success!", then the first error's
  EXPECT_THAT(sim::utf8(sim.messageBoxes[1].text), ::testing::HasSubstr("WaitForSingleObject"));
  EXPECT_FALSE(secondReturned);
  EXPECT_EQ(boxesOpenWhenTheOtherFailed, 1);
  EXPECT_EQ(exitThread(), sim.guiThreadId());
  // At once: no wait, and nothing of the end's work (the window is not destroyed, the record not freed).
  EXPECT_THAT(sim.calls({"MessageBoxW", "Sleep", "DestroyWindow", "HeapFree", "ExitProcess"}),
              ElementsAre(::testing::StartsWith("MessageBoxW("), ::testing::StartsWith("MessageBoxW("),
                          call("ExitProcess", 0xFFFFFFFFu)));
}

// The worker ends a refused second instance while the GUI thread fails at its binding of entry 3.
// The worker has claimed the end when it reaches its ExitProcess; the GUI thread fails right then: its
// error shows nothing and waits for ever, and the worker's exit code stands. (Had the error come
// first, its box would stay and the worker wait: TheGuiThreadFirstItsBoxStaysTheWorkerWaitsForEver.)
TEST_F(TwoFatalErrorsTest, TheEndClaimedFirstWinsOverALaterFatalError) {
  constexpr std::uint32_t kWorker = 2;
  sim.createNamedMutex("Lumeko");
  sim.onMessageBox = [&](const sim::MessageBoxRecord& box) {
    if (box.threadId == kWorker) {
      sim.atCall("ExitProcess", kWorker, 1, [&] {
        sim.runOnThread(sim.guiThreadId(), [&] { program.externals.waitForSingleObject(0, kInfinite); });
      });
    }
    return 1;
  };
  EXPECT_EQ(runProgram(), 0u);
  std::vector<std::string> order;
  for (std::size_t i = 0; i < sim.log.size(); ++i) {
    const std::string name = sim.log[i].substr(0, sim.log[i].find('('));
    if (name == "MessageBoxW" || name == "Sleep" || name == "DestroyWindow" || name == "ExitProcess") {
      order.push_back(name + " " + std::to_string(sim.logThreads[i]));
    }
  }
  EXPECT_THAT(order, ElementsAre("MessageBoxW 2", "ExitProcess 2", "Sleep 1"));
  ASSERT_FALSE(sim.messageBoxes.empty());
  EXPECT_EQ(sim.messageBoxes[0].text, text::kSecondInstance);
}

// A fatal error on the thread whose end is under way (here while "退出" destroys the host window)
// leaves at once with -1: no box, nothing more of the end.
TEST_F(LifecycleTest, AFatalErrorDuringTheThreadsOwnEndExitsWithMinusOneAtOnce) {
  addWorkerWDesktop();
  sim.after(200, [&] { sim.post(hostWindow(), kWmCommand, kMenuCommandBase + kExitEntry); });
  sim.atCall("DestroyWindow", sim.guiThreadId(), 1, [&] { program.fatalError(text::kNoHostWindow); });
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_EQ(sim.messageBoxes[0].text, text::kWin10Success);
  EXPECT_THAT(sim.calls({"MessageBoxW", "Sleep", "DestroyWindow", "HeapFree", "ExitProcess"}),
              ElementsAre(::testing::StartsWith("MessageBoxW("), call("DestroyWindow", program.host.handle),
                          call("ExitProcess", 0xFFFFFFFFu)));
}

TEST_F(LifecycleTest, AWorkerThatCannotStartLeavesEverythingButThePointerAlone) {
  const Desktop d = addWorkerWDesktop();
  sim.failThreadCreation = true;
  sim.setLastInputTime(100000);
  sim.at(100000 + 3500, [&] {
    EXPECT_FALSE(sim.cursorVisible());  // the idle hide still reaches the pointer
    sim.postQuit(3);
  });
  EXPECT_EQ(runProgram(), 3u);
  EXPECT_THAT(sim.calls({"OpenMutexA", "FindWindowExA", "FindWindowA", "Shell_NotifyIconA", "MessageBoxW"}), IsEmpty());
  EXPECT_THAT(sim.calls({"WaitForSingleObject", "CloseHandle"}),
              ElementsAre(call("WaitForSingleObject", 0, 4294967295u), call("CloseHandle", 0)));
  EXPECT_THAT(sim.calls({"ShowWindow"}), IsEmpty());
  EXPECT_TRUE(sim.visible(d.taskbar));
  EXPECT_TRUE(sim.visible(d.listView));
  EXPECT_TRUE(sim.cursorVisible());  // and the end brings it back
}

TEST_F(LifecycleTest, ASecondInstanceIsRefusedOnTheWorkerWithZeroAndTouchesNothing) {
  const Desktop d = addWorkerWDesktop();
  sim.createNamedMutex("Lumeko");  // made by the running instance, or by anyone else
  EXPECT_EQ(runProgram(), 0u);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_EQ(sim.messageBoxes[0].text, text::kSecondInstance);
  EXPECT_EQ(sim.messageBoxes[0].title, text::kMessageTitle);
  EXPECT_NE(sim.messageBoxes[0].threadId, sim.guiThreadId());
  EXPECT_THAT(
      sim.calls({"CreateMutexA", "ShowWindow", "Shell_NotifyIconA", "FindWindowExA", "DestroyWindow", "HeapFree"}),
      IsEmpty());
  EXPECT_TRUE(sim.visible(d.taskbar));
}

TEST_F(LifecycleTest, AfterTheFirstInstanceEndsANewOneStarts) {
  addWorkerWDesktop();
  sim.after(10, [&] { sim.postQuit(0); });
  EXPECT_EQ(runProgram(), 0u);
  sim.releaseMutexesOfProcess();  // the first process is gone, and its mutex with it
  Program second{sim};
  sim.messageBoxes.clear();
  sim.after(10, [&] { sim.postQuit(0); });
  EXPECT_EQ(sim.runToExit([&] { second.run(); }), 0u);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_EQ(sim.messageBoxes[0].text, text::kWin10Success);
}

}  // namespace
}  // namespace vantorel::test
