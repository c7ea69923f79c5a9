// Start-up, the worker thread, the message loop and every way the process ends.
#include "app/program.h"

#include <new>

#include "platform/constants.h"
#include "platform/texts.h"

namespace vantorel {

Program::Program(Win32& windows)
    : win(windows),
      externals(windows, *this),
      host{.handle = 0,
           .menuBar = 0,
           .appIcon = 0,
           .trayIcon = 0,
           .idleTimer = {1, kIdlePeriodMs, false, &Program::onIdleTick},
           .clickTimer = {2, kClickPeriodMs, false, &Program::onClickTick},
           .menu = {{
               {0, text::kMenuRoot, 0, false, false, false, nullptr},
               {1, text::kSuspendAutoHide, 0, false, false, false, &Program::onToggleSelected},
               {1, text::kExit, 0, false, false, false, &Program::onExitSelected},
           }}} {}

void Program::run() {
  programMain();
  // The loop has ended (or never ran): finish on the GUI thread and leave with the quit code. A quit
  // message from outside, or the host window's end, leaves nothing hidden behind.
  eventsSuppressed = true;
  showAllIfHidden();
  runEndWork();
  exitNow(quitCode);
}

std::int32_t Program::programMain() {
  // Before anything else, so that no crash can leave the shell hidden.
  win.setUnhandledExceptionFilter(this);
  guiThreadId = win.getCurrentThreadId();

  void* memory = win.heapAlloc(win.getProcessHeap(), 0, sizeof(LastInputInfo));
  if (memory == nullptr) {
    fatalError(text::kOutOfMemory);
  }
  lastInputInfo = new (memory) LastInputInfo{};  // both fields 0

  registerCleanup(&Program::releaseLastInputInfo);
  static_cast<void>(startupRoutine());
  loadHostWindow();

  if (win.isWindow(host.handle)) {
    messageLoopStarted = true;
    Message message;
    for (;;) {
      const std::int32_t got = win.getMessageA(&message, 0, 0, 0);
      if (got == 0) {
        quitCode = static_cast<std::int32_t>(message.wParam);
        break;
      }
      if (got < 0) {
        break;
      }
      win.translateMessage(message);
      win.dispatchMessageA(message);
    }
  }
  return 0;
}

std::int32_t Program::startupRoutine() { return 0; }

void Program::registerCleanup(Handler routine) {
  if (cleanupCount < cleanupRoutines.size()) {
    cleanupRoutines[cleanupCount++] = routine;
  }
}

void Program::releaseLastInputInfo() {
  if (lastInputInfo != nullptr) {
    win.heapFree(win.getProcessHeap(), 0, lastInputInfo);
    lastInputInfo = nullptr;
  }
}

void Program::onHostWindowCreated() {
  std::uint32_t threadId = 0;
  const KernelHandle worker = win.createThread(nullptr, 0, this, nullptr, 0, &threadId);
  // A thread that could not be started gives a null handle: both calls then fail, which is ignored.
  static_cast<void>(externals.waitForSingleObject(worker, kInfinite));
  static_cast<void>(win.closeHandle(worker));

  hideAll(false);
  itemsHidden = 1;
  autoHideSuspended = 0;
}

std::uint32_t Program::threadMain(void* /*parameter*/) {
  runStartupWork();
  return 0;
}

void Program::runStartupWork() {
  checkSingleInstance();
  discoverShellWindows();
  installTrayIcon();
}

void Program::runEndWork() {
  eventsSuppressed = true;
  if (host.handle != 0 && win.isWindow(host.handle)) {
    win.destroyWindow(host.handle);
  }
  for (std::size_t i = 0; i < cleanupCount; ++i) {
    (this->*cleanupRoutines[i])();
  }
  cleanupCount = 0;
  externals.releaseModules();
}

void Program::showAllIfHidden() {
  if (shellHidden) {
    showAll();
    itemsHidden = 0;
  }
}

void Program::endProgram(std::int32_t exitCode) {
  const std::uint32_t self = win.getCurrentThreadId();
  std::uint32_t found = 0;
  if (!endingThread.compare_exchange_strong(found, self, std::memory_order_acq_rel) && found != self) {
    // Another thread claimed the end first: its fatal error box stays until dismissed, or its end is
    // under way; that thread ends the process. (This thread's own claim is its fatal error's.)
    waitForever();
  }
  // Off the GUI thread (the start-up worker) the GUI thread is blocked waiting for this very thread,
  // so nothing can be handed over to it: leave at once.
  if (self != guiThreadId) {
    exitNow(exitCode);
  }
  runEndWork();
  exitNow(exitCode);
}

void Program::exitNow(std::int32_t exitCode) {
  win.exitProcess(static_cast<std::uint32_t>(exitCode));
  // The compiler cannot see through the virtual call that ExitProcess never returns.
  __builtin_unreachable();
}

void Program::waitForever() {
  for (;;) {
    win.sleep(kInfinite);
  }
}

namespace {

// The fatal error texts are ASCII; the box takes UTF-16. Cut to the buffer, always terminated.
template <std::size_t N>
void widen(const char* text, char16_t (&out)[N]) {
  std::size_t i = 0;
  for (; text[i] != '\0' && i + 1 < N; ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  out[i] = u'\0';
}

}  // namespace

void Program::fatalError(const char* text) {
  const std::uint32_t self = win.getCurrentThreadId();
  std::uint32_t found = 0;
  if (!endingThread.compare_exchange_strong(found, self, std::memory_order_acq_rel)) {
    if (found == self) {
      // This thread is ending already, or its own box is open: nothing more can be trusted.
      exitNow(-1);
    }
    // The other thread's box must stay until the user has read it, or its end goes on; that thread
    // ends the process.
    waitForever();
  }
  eventsSuppressed = true;
  // What is hidden comes back before the box: nothing that failed is called again, and nothing can
  // fail in turn.
  if (shellHidden) {
    restoreNow();
  }
  // On this thread's own stack, as the text itself: the box keeps it until the process ends.
  char16_t wide[kFatalTextChars];
  widen(text, wide);
  showMessage(wide, kMbIconError);
  cleanupCount = 0;
  endProgram(-1);
}

namespace {

// How long a crash on another thread waits for a hide the GUI thread has under way: that hide may
// land after the filter's show, so the filter shows once more when it is over. Bounded, for a GUI
// thread stuck in a call to a hung shell.
constexpr std::uint32_t kCrashWaitStepMs = 10;
constexpr int kCrashWaitSteps = 100;

}  // namespace

void Program::onCrash(std::uint32_t exceptionCode) {
  const std::uint32_t self = win.getCurrentThreadId();
  std::uint32_t first = 0;
  if (!crashingThread.compare_exchange_strong(first, self, std::memory_order_seq_cst)) {
    if (first == self) {
      win.terminateProcess(exceptionCode);  // a crash inside this very filter: nothing can be trusted
    }
    waitForever();  // another thread's crash is being handled; that thread lets the process end
  }
  // The end first: from here on no handler runs and no hide begins. hideAll counts itself under way
  // before it looks for the end, so either it sees the end or this thread sees its hide.
  eventsSuppressed.store(true, std::memory_order_seq_cst);
  restoreNow();
  const std::uint32_t gui = __atomic_load_n(&guiThreadId, __ATOMIC_RELAXED);
  if (gui != 0 && self != gui && hidesUnderWay.load(std::memory_order_seq_cst) != 0) {
    for (int step = 0; step < kCrashWaitSteps && hidesUnderWay.load(std::memory_order_seq_cst) != 0; ++step) {
      win.sleep(kCrashWaitStepMs);
    }
    restoreNow();
  }
  deleteTrayIconNow();
}

std::int32_t Program::showMessage(const char16_t* text, std::uint32_t flags, const char16_t* title,
                                  WindowHandle owner) {
  if ((flags & kMbSystemModal) == 0) {
    flags |= kMbTaskModal;
  }
  const std::int32_t pressed = win.messageBoxW(owner, text, title != nullptr ? title : text::kMessageTitle, flags);
  // IDOK = 1 … IDNO = 7 become 0 … 6.
  return pressed >= 1 && pressed <= 7 ? pressed - 1 : -1;
}

}  // namespace vantorel
