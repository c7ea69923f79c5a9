// The simulator's own subtle semantics: timer folding and ties, FindWindowEx rules, GetAsyncKeyState
// bits, the modal pump, threads, and the speed of a long run.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "sim/sim_windows.h"

namespace vantorel::sim {
namespace {

// A window procedure made of a lambda; unhandled messages go to DefWindowProcA.
class Procedure final : public WindowProcedure {
 public:
  // Keeps a reference to the simulator; the fixture declares sim before procedure, so the
  // reference is bound to an already constructed member.
  explicit Procedure(SimWindows& sim) : sim_(sim) {}
  // Returning true marks the message handled and makes windowProc return 0; returning false, or
  // leaving handle empty, sends the message on to defWindowProcA.
  std::function<bool(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)> handle;
  std::intptr_t windowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) override {
    if (handle && handle(window, message, wParam, lParam)) {
      return 0;
    }
    return sim_.defWindowProcA(window, message, wParam, lParam);
  }

 private:
  SimWindows& sim_;
};

// A thread body whose exit code is whatever run returns; run must be set before a thread is
// created with this body, since calling an empty std::function throws std::bad_function_call.
class Body final : public ThreadBody {
 public:
  std::function<std::uint32_t()> run;
  // The thread parameter is ignored; the lambda captures whatever state it needs.
  std::uint32_t threadMain(void*) override { return run(); }
};

// Each test gets a fresh simulator, so clocks, timers, windows, threads and the call log never
// carry over between tests.
class SimTest : public ::testing::Test {
 protected:
  SimWindows sim;
  // Must stay declared after sim, because members are built in declaration order and Procedure
  // binds to sim in its constructor.
  Procedure procedure{sim};

  // Registers the class "Test" on every call, then creates a 10 by 10 window whose messages go to
  // the fixture's procedure.
  WindowHandle makeWindow() {
    WindowClass c;
    c.className = "Test";
    sim.registerClassExA(c);
    return sim.createWindowExA(0, "Test", "", 0, 0, 0, 10, 10, 0, 0, kInstance, &procedure);
  }

  // Loads the library with the System32 search flag and resolves the entry; the wrappers such as
  // getAsyncKeyState take this address first and throw std::logic_error when it belongs to another
  // entry.
  ProcAddress bind(const char* library, const char* function) {
    return sim.getProcAddress(sim.loadLibraryExA(library, kLoadLibrarySearchSystem32), function);
  }

  // Runs the loop until WM_QUIT; the times and identifiers of the WM_TIMER met.
  std::vector<std::pair<std::uint64_t, std::uintptr_t>> loop() {
    // Times are stored relative to kStartTime, so a first tick of a 50 ms timer reads as 50.
    std::vector<std::pair<std::uint64_t, std::uintptr_t>> ticks;
    Message m;
    // getMessageA returns 0 on WM_QUIT, which ends the loop, and throws SimulationStuck when
    // nothing is left to wait for.
    while (sim.getMessageA(&m, 0, 0, 0) > 0) {
      // The time is read when the message is retrieved, before dispatch, so it is the delivery
      // time rather than the due time.
      if (m.message == kWmTimer) ticks.emplace_back(sim.now64() - kStartTime, m.wParam);
      sim.dispatchMessageA(m);
    }
    return ticks;
  }
};

using Ticks = std::vector<std::pair<std::uint64_t, std::uintptr_t>>;

// Handles and numbers print in decimal, strings quoted, a null string as null, true as 1 and kPtr
// as ptr, the form later compared against sim.log.
TEST(Call, FormatsLikeTheLog) {
  EXPECT_EQ(call("ShowWindow", WindowHandle{65537}, 0), "ShowWindow(65537, 0)");
  EXPECT_EQ(call("FindWindowA", "Shell_TrayWnd", nullptr), "FindWindowA(\"Shell_TrayWnd\", null)");
  // Shows -1 kept signed while 4294967295u prints unsigned, and the null pointer cast to const
  // char* printing as null like a string argument.
  EXPECT_EQ(call("X", -1, 4294967295u, true, static_cast<const char*>(nullptr), kPtr),
            "X(-1, 4294967295, 1, null, ptr)");
  EXPECT_EQ(call("MagInitialize"), "MagInitialize()");
  // Non-ASCII bytes are copied into the quoted text as they are, with no escaping.
  EXPECT_EQ(call("T", "\xD0\xC5"), "T(\"\xD0\xC5\")");
}

// A 50 ms timer left unpumped for 1000 ms: the twenty missed periods fold into one WM_TIMER
// delivered at 1000, the next period counts from that delivery (1050), and the quit at 1060 ends
// the loop before 1100.
TEST_F(SimTest, ALateTimerDeliversOneTickAndRestartsFromTheDelivery) {
  const WindowHandle w = makeWindow();
  sim.setTimer(w, 7, 50);
  sim.advance(1000);  // twenty periods pass with nobody pumping
  sim.after(60, [&] { sim.postQuit(0); });
  EXPECT_EQ(loop(), (Ticks{{1000, 7}, {1050, 7}}));
  EXPECT_EQ(sim.timerTicks(w, 7), (std::vector<std::uint64_t>{kStartTime + 1000, kStartTime + 1050}));
}

// Both timers fall due at 100 and come out in the order they were set; resetting timer 1 at 150
// with 50 ms makes it due at 200 alongside timer 2, but being set later it now comes second.
TEST_F(SimTest, TimersDueTogetherDeliverInTheOrderTheyWereSetAndAResetMovesOneBack) {
  const WindowHandle w = makeWindow();
  sim.setTimer(w, 1, 100);
  sim.setTimer(w, 2, 100);
  sim.at(kStartTime + 150, [&] { sim.setTimer(w, 1, 50); });  // now due at 200 too, but set later
  sim.at(kStartTime + 210, [&] { sim.postQuit(0); });
  EXPECT_EQ(loop(), (Ticks{{100, 1}, {100, 2}, {200, 2}, {200, 1}}));
  // Once killed, a timer has no period and a second kill reports false.
  sim.killTimer(w, 1);
  EXPECT_FALSE(sim.timerPeriod(w, 1).has_value());
  EXPECT_FALSE(sim.killTimer(w, 1));
}

// Two actions and a timer share time 100: the actions run first in the order they were scheduled,
// the first posting WM_APP and the second the quit, so the loop sees the posted message and then
// the quit, and the timer is never delivered.
TEST_F(SimTest, ActionsRunBeforeTheMessagesDueAtTheSameTimeAndPostedMessagesBeatTimers) {
  const WindowHandle w = makeWindow();
  std::vector<std::string> seen;
  procedure.handle = [&](WindowHandle, std::uint32_t m, std::uintptr_t, std::intptr_t) {
    seen.push_back(m == kWmTimer ? "timer" : "posted");
    return true;
  };
  sim.setTimer(w, 1, 100);
  sim.at(kStartTime + 100, [&] {
    seen.push_back("action");
    sim.post(w, kWmApp);
  });
  sim.at(kStartTime + 100, [&] { sim.postQuit(0); });
  loop();
  // The quit was posted after the message, before the timer could be delivered.
  EXPECT_EQ(seen, (std::vector<std::string>{"action", "posted"}));
}

// The 10 ms timer is long overdue, yet getMessageA first returns the posted WM_APP (result 1),
// then the quit (result 0, code 3 in wParam); the timer never gets a turn.
TEST_F(SimTest, PostQuitMessageComesAfterThePostedMessagesButBeforeTimers) {
  const WindowHandle w = makeWindow();
  sim.setTimer(w, 1, 10);
  sim.advance(100);
  sim.post(w, kWmApp);
  sim.postQuitMessage(3);
  Message m;
  EXPECT_EQ(sim.getMessageA(&m, 0, 0, 0), 1);
  EXPECT_EQ(m.message, kWmApp);
  EXPECT_EQ(sim.getMessageA(&m, 0, 0, 0), 0);
  EXPECT_EQ(m.message, kWmQuit);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(SimTest, ALoopWithNothingToWaitForOrPastTheClockLimitIsStuck) {
  Message m;
  // With no window, timer or action pending, the first wait cannot end, and the simulator throws
  // rather than hanging.
  EXPECT_THROW(sim.getMessageA(&m, 0, 0, 0), SimulationStuck);
  const WindowHandle w = makeWindow();
  sim.setTimer(w, 1, 1000);
  // With a 1000 ms timer and a limit at 2500, the ticks at 1000 and 2000 arrive; the next would be
  // due at 3000, past the limit, so the third call throws.
  sim.clockLimit = kStartTime + 2500;
  EXPECT_EQ(sim.getMessageA(&m, 0, 0, 0), 1);
  EXPECT_EQ(sim.getMessageA(&m, 0, 0, 0), 1);
  EXPECT_THROW(sim.getMessageA(&m, 0, 0, 0), SimulationStuck);
}

// Parent 0 and the desktop both search the top-level windows; classes and titles compare without
// case; an empty title matches only empty titles and null any; the search starts after the cursor,
// which must be a child of the searched parent.
TEST_F(SimTest, FindWindowExFollowsTheParentTheCursorAndTheNameRules) {
  const ProcAddress findEx = bind("user32", "FindWindowExA");
  const ProcAddress find = bind("user32", "FindWindowA");
  auto findIn = [&](WindowHandle parent, WindowHandle after, const char* c, const char* t) {
    return static_cast<WindowHandle>(sim.findWindowExA(findEx, parent, after, c, t).value);
  };
  // Creation order a, b, c sets the order the searches walk; child belongs to b and is not
  // top-level.
  const WindowHandle a = sim.addWindow(0, "WorkerW", "");
  const WindowHandle b = sim.addWindow(sim.desktop(), "workerw", "Named");
  const WindowHandle c = sim.addWindow(0, "WORKERW", "");
  const WindowHandle child = sim.addWindow(b, "WorkerW", "");
  EXPECT_EQ(findIn(0, 0, "WorkerW", ""), a);
  // Starting after a, b is skipped for its title "Named", which leaves c.
  EXPECT_EQ(findIn(sim.desktop(), a, "WorkerW", ""), c);  // "" matches only empty titles
  EXPECT_EQ(findIn(0, a, "WorkerW", nullptr), b);         // null matches any title
  // "NAMED" finds b, showing titles also compare without case.
  EXPECT_EQ(findIn(0, 0, "WorkerW", "NAMED"), b);
  EXPECT_EQ(findIn(0, c, "WorkerW", nullptr), 0u);
  EXPECT_EQ(findIn(0, child, "WorkerW", nullptr), 0u);  // the cursor is not a top-level window
  // Searching inside b finds its child; searching inside child finds nothing, as it has no
  // children.
  EXPECT_EQ(findIn(b, 0, "WorkerW", nullptr), child);
  EXPECT_EQ(findIn(child, 0, "WorkerW", nullptr), 0u);
  sim.removeWindow(a);
  EXPECT_EQ(findIn(0, 0, "WorkerW", ""), c);   // destroyed windows are skipped
  EXPECT_EQ(findIn(0, a, "WorkerW", ""), 0u);  // and are no cursor
  // FindWindowA logs its arguments exactly as given, "workerW" included, not as the stored names.
  EXPECT_EQ(sim.findWindowA(find, "workerW", "Named").value, b);
  EXPECT_EQ(sim.log.back(), call("FindWindowA", "workerW", "Named"));
}

// The high bit (0x8000) reports a key held now and the low bit (1) a press since the last query;
// each query clears the low bit for that key.
TEST_F(SimTest, GetAsyncKeyStateReportsTheHeldAndThePressedBitsAndClearsTheLatter) {
  const ProcAddress key = bind("user32.dll", "GetAsyncKeyState");
  auto state = [&](std::int32_t vk) { return sim.getAsyncKeyState(key, vk).value; };
  sim.setLastInputTime(0);
  sim.hold(kVkLButton, true);
  // Holding a key counts as input, so it moves the last input time to the current clock.
  EXPECT_EQ(sim.lastInputTime(), sim.now());
  // Right after hold the key is both held and newly pressed (0x8001); the next read has only the
  // held bit (0x8000).
  EXPECT_EQ(state(kVkLButton), 0x8001u);
  EXPECT_EQ(state(kVkLButton), 0x8000u);
  sim.hold(kVkLButton, false);
  // After release both bits are gone: the pressed bit was already taken by the reads above.
  EXPECT_EQ(state(kVkLButton), 0u);
  // press gives only the pressed bit, read once as 1 and then 0, and leaves the left button
  // untouched.
  sim.press(kVkRButton);
  EXPECT_EQ(state(kVkLButton), 0u);
  EXPECT_EQ(state(kVkRButton), 1u);
  EXPECT_EQ(state(kVkRButton), 0u);
  // Through another entry's address, a program bug; an unbalanced entry still does its work.
  EXPECT_THROW(sim.getAsyncKeyState(bind("user32.dll", "ShowWindow"), kVkLButton), std::logic_error);
  // An unbalanced entry still returns the key state but flags its result as not balanced.
  sim.unbalance("GetAsyncKeyState");
  sim.press(kVkLButton);
  const ExternResult r = sim.getAsyncKeyState(key, kVkLButton);
  EXPECT_EQ(r.value, 1u);
  EXPECT_FALSE(r.balanced);
  // A forced result replaces the state of the keys it names and still clears their pressed bit.
  sim.onAsyncKeyState = [](std::int32_t vk) -> std::optional<std::uint32_t> {
    if (vk == kVkRButton) return 0x00010000u;
    return std::nullopt;
  };
  sim.press(kVkRButton);
  sim.press(kVkLButton);
  EXPECT_EQ(state(kVkRButton), 0x00010000u);
  // The left button is not overridden, so its pending press reads as 1 as usual.
  EXPECT_EQ(state(kVkLButton), 1u);
  sim.onAsyncKeyState = nullptr;
  // Even while forced, the read cleared the right button's pressed bit, so with the override gone
  // it reads 0.
  EXPECT_EQ(state(kVkRButton), 0u);
}

// The box pumps the GUI thread for up to 1000 ms; the quit at 450 cuts it short, so pumpFor
// reports false after ticks at 100, 200, 300 and 400, and the quit stays queued for the outer
// loop.
TEST_F(SimTest, AModalBoxPumpsTheGuiThreadsTimersAndLeavesAQuitForTheOuterLoop) {
  const WindowHandle w = makeWindow();
  int ticks = 0;
  procedure.handle = [&](WindowHandle, std::uint32_t m, std::uintptr_t, std::intptr_t) {
    ticks += m == kWmTimer;
    return true;
  };
  sim.setTimer(w, 1, 100);
  bool fullTime = true;
  sim.onMessageBox = [&](const MessageBoxRecord&) {
    fullTime = sim.pumpFor(1000);
    return 2;
  };
  sim.at(kStartTime + 450, [&] { sim.postQuit(5); });
  // The box returns whatever onMessageBox returned, here 2.
  EXPECT_EQ(sim.messageBoxW(0, u"text", u"title", kMbTaskModal), 2);
  EXPECT_FALSE(fullTime);
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(sim.now64(), kStartTime + 450);
  Message m;
  EXPECT_EQ(sim.getMessageA(&m, 0, 0, 0), 0);
  EXPECT_EQ(m.wParam, 5u);
  // One box was open at most, and none remains open after it returns.
  EXPECT_EQ(sim.maxOpenMessageBoxes, 1);
  EXPECT_EQ(sim.openMessageBoxes, 0);
}

// The popup stays open for popupOpenMs before onPopup gives the choice; meanwhile the 100 ms timer
// ticks at 100 through 1000 (ten ticks) and nothing else is dispatched.
TEST_F(SimTest, APopupRunsItsModalLoopUntilTheChoiceAndAQuitClosesItWithoutOne) {
  const WindowHandle w = makeWindow();
  int ticks = 0;
  std::vector<std::uintptr_t> commands;
  procedure.handle = [&](WindowHandle, std::uint32_t m, std::uintptr_t wParam, std::intptr_t) {
    ticks += m == kWmTimer;
    if (m == kWmCommand) commands.push_back(wParam);
    return true;
  };
  sim.setTimer(w, 1, 100);
  const MenuHandle menu = sim.createPopupMenu();
  sim.appendMenuW(menu, 0, 5, u"item");
  // Sets how long the simulated user takes to choose, here 1000 ms.
  sim.popupOpenMs = 1000;
  int choices = 0;
  bool nested = true;
  sim.onPopup = [&](const PopupRecord& popup) {
    ++choices;
    // The choice comes after the user's second: the timer ticked all along, nothing else ran.
    EXPECT_EQ(sim.now64(), kStartTime + 1000);
    EXPECT_EQ(popup.time, kStartTime);
    EXPECT_EQ(ticks, 10);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(sim.popupOpen());
    if (choices == 1) {
      // A second trackPopupMenu while one popup is open returns false, and onPopup is not entered
      // again, so choices stays 1.
      nested = sim.trackPopupMenu(menu, 0, 0, 0, 0, w, nullptr);  // one popup at a time
    }
    // The returned 5 matches the identifier given to appendMenuW and comes back as the WM_COMMAND
    // wParam.
    return 5u;
  };
  EXPECT_TRUE(sim.trackPopupMenu(menu, 0, 10, 20, 0, w, nullptr));
  EXPECT_FALSE(nested);
  EXPECT_FALSE(sim.popupOpen());
  EXPECT_EQ(sim.popups.size(), 1u);
  EXPECT_TRUE(commands.empty());  // the choice arrives as a posted WM_COMMAND
  // The loop needs a quit to end, scheduled 1 ms ahead, after the posted WM_COMMAND has been
  // delivered.
  sim.after(1, [&] { sim.postQuit(0); });
  loop();
  EXPECT_EQ(commands, (std::vector<std::uintptr_t>{5}));

  // A quit while the menu is open closes it with no choice and is left for the outer loop.
  sim.at(sim.now64() + 450, [&] { sim.postQuit(6); });
  // The quit at 450 closes the popup before its 1000 ms pass, so onPopup is not called and no
  // command is posted; trackPopupMenu still returns true.
  EXPECT_TRUE(sim.trackPopupMenu(menu, 0, 10, 20, 0, w, nullptr));
  EXPECT_EQ(choices, 1);
  EXPECT_FALSE(sim.popupOpen());
  Message m;
  EXPECT_EQ(sim.getMessageA(&m, 0, 0, 0), 0);
  EXPECT_EQ(m.wParam, 6u);
  EXPECT_EQ(commands.size(), 1u);
}

// A worker's box only advances the clock: pumpFor runs its full 1000 ms (true) yet dispatches no
// GUI timer, and when the thread ends the GUI thread resumes.
TEST_F(SimTest, OnTheWorkerABoxOnlyLetsTimePassAndTheGuiThreadComesBackAfterAnExit) {
  const WindowHandle w = makeWindow();
  int ticks = 0;
  procedure.handle = [&](WindowHandle, std::uint32_t m, std::uintptr_t, std::intptr_t) {
    ticks += m == kWmTimer;
    return true;
  };
  sim.setTimer(w, 1, 100);
  sim.onMessageBox = [&](const MessageBoxRecord&) {
    EXPECT_TRUE(sim.pumpFor(1000));
    return 1;
  };
  Body body;
  body.run = [&] {
    sim.messageBoxW(0, u"from the worker", nullptr, 0);
    return 9u;
  };
  std::uint32_t id = 0;
  // With threads run at creation, the body runs to its end inside createThread; this first created
  // thread gets id 2 and its exit code 9 is already set.
  const KernelHandle thread = sim.createThread(nullptr, 0, &body, nullptr, 0, &id);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(sim.messageBoxes.at(0).threadId, 2u);
  EXPECT_EQ(sim.threadExitCode(2), 9u);
  // A wait on a finished thread returns 0 at once; the handle closes once, the second close fails.
  EXPECT_EQ(sim.waitForSingleObject(bind("kernel32", "WaitForSingleObject"), thread, kInfinite).value, 0u);
  EXPECT_TRUE(sim.closeHandle(thread));
  EXPECT_FALSE(sim.closeHandle(thread));
  EXPECT_EQ(sim.currentThreadId(), sim.guiThreadId());
  // The timer fell due on the GUI thread meanwhile: one tick, no more.
  sim.after(1, [&] { sim.postQuit(0); });
  // The timer fell due ten times during the worker's second but folds into one tick at 1000.
  EXPECT_EQ(loop(), (Ticks{{1000, 1}}));

  // exitProcess from the worker does not return; runToExit yields its code 4 and control is back
  // on the GUI thread.
  body.run = [&]() -> std::uint32_t { sim.exitProcess(4); };
  EXPECT_EQ(sim.runToExit([&] { sim.createThread(nullptr, 0, &body, nullptr, 0, &id); }), 4u);
  EXPECT_EQ(sim.currentThreadId(), sim.guiThreadId());
}

// A finite sleep advances the clock; an infinite sleep parks the thread, which returns control to
// its creator and leaves the thread with no exit code.
TEST_F(SimTest, SleepForEverParksTheThreadWhichThenNeitherRunsNorEnds) {
  const ProcAddress wait = bind("kernel32", "WaitForSingleObject");
  Body body;
  bool after = false;
  body.run = [&] {
    sim.sleep(250);  // a finite sleep lets time pass and returns
    EXPECT_EQ(sim.now64(), kStartTime + 250);
    sim.sleep(kInfinite);
    after = true;  // never reached
    return 1u;
  };
  std::uint32_t id = 0;
  const KernelHandle thread = sim.createThread(nullptr, 0, &body, nullptr, 0, &id);
  EXPECT_NE(thread, 0u);
  EXPECT_FALSE(after);
  EXPECT_TRUE(sim.threadParked(id));
  EXPECT_FALSE(sim.threadParked(sim.guiThreadId()));
  EXPECT_EQ(sim.threadExitCode(id), std::nullopt);
  EXPECT_EQ(sim.currentThreadId(), sim.guiThreadId());
  // calls filters the log to the named entries, keeping the arguments as logged.
  EXPECT_EQ(sim.calls({"Sleep"}), (std::vector<std::string>{call("Sleep", 250), call("Sleep", kInfinite)}));
  // Its handle is never signalled.
  EXPECT_EQ(sim.waitForSingleObject(wait, thread, 100).value, 0x102u);  // WAIT_TIMEOUT
  // An infinite wait on a parked thread can never end, so it throws instead of hanging.
  EXPECT_THROW(sim.waitForSingleObject(wait, thread, kInfinite), SimulationStuck);
  // Code cannot be run on a parked thread.
  EXPECT_THROW(sim.runOnThread(id, [] {}), std::logic_error);

  // The GUI thread asleep for ever with no other thread left: the process would hang.
  EXPECT_THROW(sim.runToExit([&] { sim.sleep(kInfinite); }), SimulationStuck);
}

// With runThreadsAtCreation off, a new thread waits until another thread blocks: here the
// creator's wait, which lets the worker run and finish with code 5 before the wait returns 0.
TEST_F(SimTest, AThreadRunsAsAnotherOneBlocksAndMayParkThereWhileTheBlockedOneGoesOn) {
  sim.runThreadsAtCreation = false;
  Body body;
  std::vector<std::string> order;
  body.run = [&] {
    order.push_back("worker");
    EXPECT_EQ(sim.currentThreadId(), 2u);
    return 5u;
  };
  std::uint32_t id = 0;
  const KernelHandle thread = sim.createThread(nullptr, 0, &body, nullptr, 0, &id);
  order.push_back("creator");
  // A scheduled thread runs once its creator waits for it.
  EXPECT_EQ(sim.waitForSingleObject(bind("kernel32", "WaitForSingleObject"), thread, kInfinite).value, 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"creator", "worker"}));
  EXPECT_EQ(sim.threadExitCode(id), 5u);

  // Or when the test lets it, here from a box of the GUI thread, where it parks; the box returns.
  body.run = [&]() -> std::uint32_t {
    sim.sleep(kInfinite);
    return 0;
  };
  sim.createThread(nullptr, 0, &body, nullptr, 0, &id);
  // runPendingThreads lets the waiting thread run from inside the box; it parks on its infinite
  // sleep and control comes back to the GUI thread, so the box can return 1.
  sim.onMessageBox = [&](const MessageBoxRecord& box) {
    EXPECT_EQ(box.threadId, sim.guiThreadId());
    sim.runPendingThreads();
    EXPECT_EQ(sim.currentThreadId(), sim.guiThreadId());
    return 1;
  };
  EXPECT_EQ(sim.messageBoxW(0, u"gui", nullptr, 0), 1);
  EXPECT_TRUE(sim.threadParked(id));

  // runOnThread: code of a running thread, while the current one is blocked.
  sim.onMessageBox = nullptr;
  // The result here is false when the code returns normally and true when it parks the thread, as
  // the empty lambda and the infinite sleep show.
  EXPECT_FALSE(sim.runOnThread(sim.guiThreadId(), [] {}));
  EXPECT_TRUE(sim.runOnThread(sim.guiThreadId(), [&] { sim.sleep(kInfinite); }));
  EXPECT_TRUE(sim.threadParked(sim.guiThreadId()));
}

// The action is tied to the worker's second GetTickCount and runs once, right after that call is
// logged.
TEST_F(SimTest, AnActionAtACallRunsOnceAtThatThreadsNthSuchCallAfterItIsLogged) {
  sim.runThreadsAtCreation = false;
  Body body;
  body.run = [&] {
    for (int i = 0; i < 3; ++i) {
      sim.getTickCount();
    }
    return 0u;
  };
  std::uint32_t worker = 0;
  sim.createThread(nullptr, 0, &body, nullptr, 0, &worker);
  int runs = 0;
  // Inside the action the log's last entry is the worker's call, and the GUI call made through
  // runOnThread does not count toward the worker's tally.
  sim.atCall("GetTickCount", worker, 2, [&] {
    ++runs;
    EXPECT_EQ(sim.log.back(), "GetTickCount()");
    EXPECT_EQ(sim.logThreads.back(), worker);
    // What the other thread does at that moment; its own calls count for no action of this one.
    sim.runOnThread(sim.guiThreadId(), [&] { sim.getTickCount(); });
  });
  sim.getTickCount();  // another thread's call does not count
  sim.runPendingThreads();
  EXPECT_EQ(runs, 1);
  std::vector<std::uint32_t> threads;
  for (std::size_t i = 0; i < sim.log.size(); ++i) {
    if (sim.log[i] == "GetTickCount()") threads.push_back(sim.logThreads[i]);
  }
  // Expected order: the GUI's own call, the worker's first and second, the GUI's call from the
  // action, then the worker's third.
  EXPECT_EQ(threads, (std::vector<std::uint32_t>{sim.guiThreadId(), worker, worker, sim.guiThreadId(), worker}));
}

// The action is tied to the GUI thread's second ShowWindow; it runs after the window's visibility
// has switched and before the call returns, and only once.
TEST_F(SimTest, AnActionWhileShowWindowWaitsRunsAfterTheSwitchBeforeTheCallReturns) {
  const WindowHandle shell = sim.addWindow(0, "Shell_TrayWnd", "");
  const ProcAddress showWindow = bind("user32.dll", "ShowWindow");
  std::vector<bool> seen;
  // The second call shows the window, so the action records true; the third call hides it again
  // without running the action.
  sim.whileShowWindowWaits(sim.guiThreadId(), 2, [&] { seen.push_back(sim.visible(shell)); });
  sim.showWindow(showWindow, shell, kSwHide);
  sim.showWindow(showWindow, shell, kSwShowNormal);  // the second: the window is shown already
  sim.showWindow(showWindow, shell, kSwHide);
  EXPECT_EQ(seen, std::vector<bool>{true});
}

// Bit kWsVisible of GWL_STYLE tracks visibility; showWindowAsync sets it at once, and on a removed
// window the style reads 0 and the call fails.
TEST_F(SimTest, TheStyleShowsWhetherTheWindowIsVisibleAndAnAsynchronousShowSwitchesIt) {
  const WindowHandle shell = sim.addWindow(0, "Shell_TrayWnd", "", /*visible=*/false);
  const ProcAddress getWindowLong = bind("user32.dll", "GetWindowLongA");
  EXPECT_EQ(sim.getWindowLongA(getWindowLong, shell, kGwlStyle).value & kWsVisible, 0u);
  EXPECT_TRUE(sim.showWindowAsync(shell, kSwShowNormal));
  EXPECT_EQ(sim.getWindowLongA(getWindowLong, shell, kGwlStyle).value & kWsVisible, kWsVisible);
  sim.removeWindow(shell);
  EXPECT_EQ(sim.getWindowLongA(getWindowLong, shell, kGwlStyle).value, 0u);
  EXPECT_FALSE(sim.showWindowAsync(shell, kSwShowNormal));
}

// Forwards the exception code to run, which each test sets before raising.
class Crash final : public CrashHandler {
 public:
  std::function<void(std::uint32_t)> run;
  void onCrash(std::uint32_t code) override { run(code); }
};

// An exception on another thread ends the process with the exception's code; when a filter is set
// it first runs on that thread with the code.
TEST_F(SimTest, AnUnhandledExceptionRunsTheFilterOnItsThreadThenEndsTheProcessWithItsCode) {
  Crash crash;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // thread, code
  crash.run = [&](std::uint32_t code) { seen.emplace_back(sim.currentThreadId(), code); };
  // The returned value is the remote thread's id, later compared with currentThreadId inside the
  // filter.
  const std::uint32_t remote = sim.startRemoteThread();
  EXPECT_EQ(sim.runToExit([&] { sim.raiseUnhandledException(remote, 0xC0000005u); }), 0xC0000005u);
  EXPECT_TRUE(seen.empty());  // no filter yet: the process just ends
  sim.setUnhandledExceptionFilter(&crash);
  EXPECT_EQ(sim.runToExit([&] { sim.raiseUnhandledException(remote, 0xC0000005u); }), 0xC0000005u);
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{remote, 0xC0000005u}}));
  // After runToExit returns, the current thread is the GUI thread again.
  EXPECT_EQ(sim.currentThreadId(), sim.guiThreadId());
  // TerminateProcess ends it at once, with its own code.
  crash.run = [&](std::uint32_t) { sim.terminateProcess(3); };
  EXPECT_EQ(sim.runToExit([&] { sim.raiseUnhandledException(remote, 0xC0000005u); }), 3u);
  EXPECT_EQ(sim.calls({"SetUnhandledExceptionFilter", "TerminateProcess"}),
            (std::vector<std::string>{"SetUnhandledExceptionFilter(ptr)", "TerminateProcess(3)"}));
}

// Loads with the System32 flag or a full system path give the system module; flags 0 with a bare
// name try beside the executable first, so the planted copy wins there and lacks MagInitialize.
TEST_F(SimTest, LibrariesComeFromTheDirectoryTheLoaderIsToldOrByTheDefaultOrderFromBesideTheExe) {
  sim.plantBesideExecutable("Magnification.dll");
  const std::string system = sim.systemDirectory + "\\";
  const std::string beside = sim.applicationDirectory + "\\";
  EXPECT_EQ(sim.loadLibraryExA("magnification.dll", kLoadLibrarySearchSystem32), sim.moduleHandle("magnification.dll"));
  // A full system path with the altered search flag yields the same module as the System32 flag,
  // so both loads count as references to it (2 at the end).
  EXPECT_EQ(sim.loadLibraryExA((system + "Magnification.dll").c_str(), kLoadWithAlteredSearchPath),
            sim.moduleHandle("magnification.dll"));
  EXPECT_EQ(sim.plantedLoads, 0);
  const ModuleHandle planted = sim.loadLibraryExA("Magnification.dll", 0);  // beside the exe first
  EXPECT_NE(planted, 0u);
  EXPECT_NE(planted, sim.moduleHandle("magnification.dll"));
  EXPECT_EQ(sim.getProcAddress(planted, "MagInitialize"), 0u);
  // The beside path in lower case still reaches the planted copy, raising plantedLoads to 2.
  EXPECT_NE(sim.loadLibraryExA((beside + "magnification.dll").c_str(), 0), 0u);
  EXPECT_EQ(sim.plantedLoads, 2);
  // Without a copy beside it, the default order goes on to the system directory; a directory of
  // neither kind has nothing.
  EXPECT_EQ(sim.loadLibraryExA("Kernel32", 0), sim.moduleHandle("kernel32.dll"));
  EXPECT_EQ(sim.loadLibraryExA((beside + "kernel32.dll").c_str(), 0), 0u);
  // A directory that is neither the system nor the application directory yields no module.
  EXPECT_EQ(sim.loadLibraryExA("D:\\kernel32.dll", 0), 0u);
  EXPECT_EQ(sim.moduleReferences("magnification.dll"), 2);

  // kernel32 is there without loading it; with the flags it exports AddDllDirectory.
  const ModuleHandle kernel32 = sim.getModuleHandleA("kernel32.dll");
  EXPECT_NE(sim.getProcAddress(kernel32, "AddDllDirectory"), 0u);

  // The system directory: its length, or the size it needs.
  char small[8];
  // A buffer too small gets the size needed, the length plus one for the terminator; a large
  // enough one gets the length alone and the string.
  EXPECT_EQ(sim.getSystemDirectoryA(small, sizeof small), sim.systemDirectory.size() + 1);
  char buffer[kMaxPath];
  EXPECT_EQ(sim.getSystemDirectoryA(buffer, sizeof buffer), sim.systemDirectory.size());
  EXPECT_EQ(std::string(buffer), sim.systemDirectory);
  // A directory of MAX_PATH and more is reported and loaded from like any other; one that cannot be
  // read gives 0.
  sim.systemDirectory = "C:\\" + std::string(kMaxPath, 'x');
  EXPECT_EQ(sim.getSystemDirectoryA(buffer, sizeof buffer), kMaxPath + 4);
  EXPECT_EQ(sim.loadLibraryExA((sim.systemDirectory + "\\user32.dll").c_str(), kLoadWithAlteredSearchPath),
            sim.moduleHandle("user32.dll"));
  sim.failSystemDirectory = true;
  EXPECT_EQ(sim.getSystemDirectoryA(buffer, sizeof buffer), 0u);
}

// With loaderSearchFlags off, AddDllDirectory is absent and the System32 flag load returns 0,
// while a full system path with the altered search flag still works and other kernel32 exports
// remain.
TEST_F(SimTest, ALoaderWithoutTheSearchFlagsRefusesThemAndLacksAddDllDirectory) {
  sim.loaderSearchFlags = false;
  EXPECT_EQ(sim.getProcAddress(sim.getModuleHandleA("kernel32.dll"), "AddDllDirectory"), 0u);
  EXPECT_EQ(sim.loadLibraryExA("user32.dll", kLoadLibrarySearchSystem32), 0u);
  EXPECT_EQ(sim.loadLibraryExA((sim.systemDirectory + "\\user32.dll").c_str(), kLoadWithAlteredSearchPath),
            sim.moduleHandle("user32.dll"));
  EXPECT_NE(sim.getProcAddress(sim.getModuleHandleA("kernel32.dll"), "OpenMutexA"), 0u);
}

// Two timers, 50 and 300 ms, run for a simulated day (86,400,000 ms) with logging off; the wall
// time must stay under 20 seconds.
TEST_F(SimTest, ADayOfFiftyMillisecondTicksRunsInSeconds) {
  const ProcAddress key = bind("user32.dll", "GetAsyncKeyState");
  const WindowHandle w = makeWindow();
  std::uint64_t queries = 0;
  procedure.handle = [&](WindowHandle, std::uint32_t m, std::uintptr_t, std::intptr_t) {
    // Counts each WM_TIMER whose left button read is 0; the button is never held, so every tick
    // counts.
    if (m == kWmTimer) queries += sim.getAsyncKeyState(key, kVkLButton).value == 0;
    return true;
  };
  sim.clearLog();
  // With logging off, the per-tick times are not kept either, as the empty timerTicks below
  // expects; only the counts are.
  sim.logEnabled = false;
  sim.setTimer(w, 2, 50);
  sim.setTimer(w, 1, 300);
  constexpr std::uint64_t kDay = 24ull * 3600 * 1000;
  sim.at(kStartTime + kDay, [&] { sim.postQuit(0); });
  const auto started = std::chrono::steady_clock::now();
  Message m;
  while (sim.getMessageA(&m, 0, 0, 0) > 0) {
    sim.translateMessage(m);
    sim.dispatchMessageA(m);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("seconds", std::to_string(seconds));
  // The quit at the day's end comes before the ticks due at that same time.
  EXPECT_EQ(sim.timerTickCount(w, 2), kDay / 50 - 1);
  EXPECT_EQ(sim.timerTickCount(w, 1), kDay / 300 - 1);
  // Both tick counts together, each one short of a full day.
  EXPECT_EQ(queries, kDay / 50 + kDay / 300 - 2);
  EXPECT_TRUE(sim.timerTicks(w, 2).empty());
  EXPECT_TRUE(sim.log.empty());
  EXPECT_LT(seconds, 20.0);
}

}  // namespace
}  // namespace vantorel::sim
