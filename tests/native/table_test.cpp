// table_test.exe: the native seam and the table of external functions against the real Windows
// (or Wine) they run on.
//
// How to run it (the end-to-end runner calls it this way):
//
//   wine table_test.exe [case ...]
//
// It needs a display (Xvfb is enough) because some cases create windows. Each case prints one line,
// `ok <case>` or `FAIL <case>: <why>`; lines starting with `# ` are notes (for instance the route the
// system pointer took). Without arguments every non-fatal case runs.
//
//   non-fatal cases: binding, find-window, mutex, thread, window-procedure, trampoline-balanced,
//                    trampoline-unbalanced, cursor-route, peb, heap, fatal-entries, full-path-binding
//   (full-path-binding hides AddDllDirectory from the table, as on Vista and 7 without their loader
//   update, so that every entry is loaded by its full path in the system directory.)
//   fatal cases (one per process, never run by default):
//     unbalanced-entry  a table entry whose bound function leaves the stack unbalanced; prints
//                       `FATAL: <text naming kernel32.dll!WaitForSingleObject>` and exits 3
//     missing-entry     a table entry whose function cannot be found; prints
//                       `FATAL: <text naming user32.dll!GetDesktopWindow>` and exits 3
//   (fatal-entries runs both fatal cases as child processes and checks their output and exit code.)
//
// Exit codes: 0 every selected case passed, 1 at least one failed, 2 an unknown case name,
// 3 a fatal error was reported (expected only for the fatal cases).
#include <windows.h>
#include <winternl.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/constants.h"
#include "platform/externals.h"
#include "platform/native/checked_call.h"
#include "platform/native/native_win32.h"

using vantorel::CursorRoute;
using vantorel::Externals;
using vantorel::LoaderRoute;
using vantorel::NativeWin32;

// ---- Callees for the checked call, with known conventions ----

extern "C" {
// Loads sentinels into EBX, ESI and EDI, calls `fn` with no arguments through the checked call and
// returns 1 when the sentinels are still there afterwards.
int vantorel_test_registers_survive(std::uintptr_t fn);
// A stdcall function without arguments that overwrites EBX, ESI and EDI and returns 0x5A5A.
void __stdcall vantorel_test_trash_registers();
}

// Both functions are written in assembly so that the exact register and stack use is known.
// vantorel_test_registers_survive saves EBP, EBX, ESI and EDI on its own stack, loads the three
// sentinels, and pushes the count 0, a null argument pointer and `fn` (right to left). It calls
// the checked call and then removes those 12 bytes itself. EAX stays 0 unless all three registers
// still hold their sentinels, and the saved registers are popped either way. The `@0` decoration
// on the second function matches a stdcall with no arguments, so its plain `ret` pops nothing
// while it overwrites all three registers.
asm(R"(
    .text
    .globl _vantorel_test_registers_survive
_vantorel_test_registers_survive:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  $0x11111111, %ebx
    movl  $0x22222222, %esi
    movl  $0x33333333, %edi
    pushl $0
    pushl $0
    pushl 8(%ebp)
    call  _vantorel_checked_stdcall
    addl  $12, %esp
    xorl  %eax, %eax
    cmpl  $0x11111111, %ebx
    jne   1f
    cmpl  $0x22222222, %esi
    jne   1f
    cmpl  $0x33333333, %edi
    jne   1f
    movl  $1, %eax
1:
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret

    .globl _vantorel_test_trash_registers@0
_vantorel_test_trash_registers@0:
    movl  $0xDEAD0001, %ebx
    movl  $0xDEAD0002, %esi
    movl  $0xDEAD0003, %edi
    movl  $0x5A5A, %eax
    ret
)");

namespace {

// Weights show that every argument arrived in its place.
std::uint32_t __stdcall weighEight(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                                   std::uint32_t f, std::uint32_t g, std::uint32_t h) {
  // Each argument lands in its own decimal digit, so the arguments 1..8 give 87654321 (1*1 + 2*10
  // + ... + 8*10000000). Any swapped, dropped or shifted argument gives a different number, and
  // the result shows which one went wrong.
  return a * 1 + b * 10 + c * 100 + d * 1000 + e * 10000 + f * 100000 + g * 1000000 + h * 10000000;
}

// Every bit of the result is set, so the check at the call site shows a full 32-bit return value
// comes back whole through the checked call.
std::uint32_t __stdcall allOnes() { return 0xFFFFFFFFu; }

// Leaves its arguments on the stack: called as stdcall, the stack is unbalanced by 8 bytes.
std::uint32_t __cdecl addCdecl(std::uint32_t a, std::uint32_t b) { return a + b; }

// Pops two arguments: called with one, it takes 4 bytes too many.
std::uint32_t __stdcall firstOfTwo(std::uint32_t a, std::uint32_t /*b*/) { return a; }

// ---- Output ----

void say(const char* format, ...) {
  // Formats into a 512-byte stack buffer and writes straight to the standard output handle with
  // WriteFile. No C runtime buffer holds the text, so a line written just before ExitProcess in
  // the fatal handler has already reached the pipe that runChild reads.
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // vsnprintf returns a negative value on a format error, and 0 for an empty line; in both cases
  // nothing is written.
  if (length <= 0) {
    return;
  }
  DWORD written = 0;
  // vsnprintf reports the length the whole text would need, so a cut line must be clamped to what
  // fits. A 600-character text gives length 600 and size 511, which is the buffer without its
  // terminator.
  const DWORD size = static_cast<DWORD>(length) < sizeof line ? static_cast<DWORD>(length) : sizeof line - 1;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, size, &written, nullptr);
}

// Implements the table's fatal handler by printing `FATAL: <text>` and ending the process with
// exit code 3. expectFatalChild looks for exactly that line and that code in a child process.
class PrintingFatalHandler final : public vantorel::FatalHandler {
 public:
  // Must not return, as its [[noreturn]] declaration requires. ExitProcess ends the process, so no
  // case code runs after a fatal report.
  [[noreturn]] void fatalError(const char* text) override {
    say("FATAL: %s\n", text);
    ExitProcess(3);
  }
};

// The first failed check of a case, with its reason.
struct Outcome {
  // Once set, stays set for the rest of the case; runCase prints `why` only when this is true.
  bool failed = false;
  // Holds the first reason only, up to 255 characters plus the terminator; a longer reason is cut
  // by vsnprintf.
  char why[256] = {};

  // Later failures are ignored, so the reported reason is always the earliest failed check of the
  // case.
  void fail(const char* format, ...) {
    if (failed) {
      return;
    }
    failed = true;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(why, sizeof why, format, arguments);
    va_end(arguments);
  }
};

// On failure, records the condition's text and source line, then returns from the enclosing
// function. That function must return void, as every case does. The do/while(false) wrapper makes
// the macro one statement, so it can follow an unbraced if.
#define CHECK(outcome, condition)                           \
  do {                                                      \
    if (!(condition)) {                                     \
      (outcome).fail("%s (line %d)", #condition, __LINE__); \
      return;                                               \
    }                                                       \
  } while (false)

// Both sides are evaluated once and widened to unsigned long long, so handles, DWORDs and signed
// values can be compared. A negative int and a negative intptr_t widen to the same bits: -22
// becomes 0xffffffffffffffea on both sides. A mismatch of 0x10 against 0x20 reads "x is 0x10,
// expected 0x20 (line N)".
#define CHECK_EQ(outcome, actual, expected)                                                                       \
  do {                                                                                                            \
    const unsigned long long actualValue_ = static_cast<unsigned long long>(actual);                              \
    const unsigned long long expectedValue_ = static_cast<unsigned long long>(expected);                          \
    if (actualValue_ != expectedValue_) {                                                                         \
      (outcome).fail("%s is 0x%llx, expected 0x%llx (line %d)", #actual, actualValue_, expectedValue_, __LINE__); \
      return;                                                                                                     \
    }                                                                                                             \
  } while (false)

// The seam's integer handles as the SDK's types, for the direct calls that check the seam's results.
HWND asWindow(vantorel::WindowHandle window) {
  // The seam keeps handles as integers; the direct SDK calls that cross-check its results need
  // them back as HWND.
  return reinterpret_cast<HWND>(window);  // NOLINT(performance-no-int-to-ptr)
}
// Same conversion for kernel handles, used with GetExitCodeThread.
HANDLE asHandle(vantorel::KernelHandle handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

// GetModuleHandleA looks only among modules already loaded in the process, so this never loads
// anything. GetProcAddress gives 0 when the name is not found, and the callers check for that.
std::uintptr_t procIn(const char* module, const char* name) {
  return reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleA(module), name));
}

// A name no other process uses: the process id and the tick count.
void uniqueName(char* out, std::size_t size, const char* what) {
  // The process id keeps names apart between processes, including the fatal-case children. The
  // tick count keeps them apart between runs. Each case passes its own `what`, so two cases in one
  // process and one tick still differ.
  std::snprintf(out, size, "VantorelTableTest-%s-%lu-%lu", what, GetCurrentProcessId(), GetTickCount());
}

// ---- A window of the tests' own class, with a procedure that records what reaches it ----

constexpr char kTestClass[] = "VantorelTableTestWindow";
// Two distinct messages in the application range, so the procedure can tell a sent probe from a
// posted one.
constexpr std::uint32_t kProbeMessage = vantorel::kWmApp + 7;
// Handled by the procedure at dispatch time; it records the wParam and returns 0.
constexpr std::uint32_t kPostedMessage = vantorel::kWmApp + 8;
// Returned only by the procedure object. A send that yields this value proves the message reached
// the object and not the default procedure, which gives 0 for it (as the routing case checks).
constexpr std::intptr_t kProbeAnswer = 0x1234;

// Records what reaches it through the seam. Everything else goes on to the seam's default
// procedure; without that, WM_NCCREATE would not get its default answer and window creation would
// not go through.
class RecordingProcedure final : public vantorel::WindowProcedure {
 public:
  explicit RecordingProcedure(vantorel::Win32& win) : win_(win) {}

  std::intptr_t windowProc(vantorel::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) override {
    // Only the very first message is kept. The window-procedure case checks that it is WM_NCCREATE
    // and that it carries the new window's handle.
    if (count == 0) {
      firstMessage = message;
      firstWindow = window;
    }
    ++count;
    // WM_CREATE, WM_DESTROY and WM_NCDESTROY are only noted and then fall through to the default
    // procedure, so creation and destruction run as usual.
    switch (message) {
      case WM_CREATE:
        sawCreate = true;
        break;
      case WM_DESTROY:
        sawDestroy = true;
        break;
      case WM_NCDESTROY:
        sawNcDestroy = true;
        break;
      // Answers without the default procedure, so the send's result shows that this object handled
      // the message.
      case kProbeMessage:
        probeWParam = wParam;
        probeLParam = lParam;
        return kProbeAnswer;
      case kPostedMessage:
        postedSeen = true;
        postedWParam = wParam;
        return 0;
      default:
        break;
    }
    // Goes through the seam's defWindowProcA rather than the SDK directly, so the seam's own
    // default path is exercised too.
    return win_.defWindowProcA(window, message, wParam, lParam);
  }

  std::uint32_t firstMessage = 0;
  vantorel::WindowHandle firstWindow = 0;
  // Counts every message. The routing case compares counts before and after a send to show a
  // message did not reach this object.
  unsigned count = 0;
  bool sawCreate = false;
  bool sawDestroy = false;
  bool sawNcDestroy = false;
  std::uintptr_t probeWParam = 0;
  std::intptr_t probeLParam = 0;
  bool postedSeen = false;
  std::uintptr_t postedWParam = 0;

 private:
  // A reference, so the seam must outlive this procedure; in each case both are locals of the same
  // function.
  vantorel::Win32& win_;
};

// Several cases call this in one process. The class is registered only when GetClassInfoExA cannot
// find it, since a second registration of the same name fails.
bool registerTestClass(NativeWin32& win) {
  WNDCLASSEXA existing = {};
  if (GetClassInfoExA(GetModuleHandleA(nullptr), kTestClass, &existing) != 0) {
    return true;
  }
  vantorel::WindowClass windowClass;
  windowClass.instance = win.getModuleHandleA(nullptr);
  // A system colour index plus one is the Win32 way of naming a class background brush by colour.
  windowClass.background = vantorel::kColorBtnFace + 1;
  windowClass.className = kTestClass;
  // Returns the seam's registration result, which each case checks before creating windows.
  return win.registerClassExA(windowClass);
}

// A 200 x 100 window at (10, 10), overlapped with a caption and no WS_VISIBLE, so it starts
// hidden; it has no parent and no menu. The `procedure` goes through the seam, which (as the
// window-procedure case checks) stores it in GWLP_USERDATA, or 0 when it is null.
vantorel::WindowHandle createTestWindow(NativeWin32& win, const char* title, vantorel::WindowProcedure* procedure) {
  return win.createWindowExA(0, kTestClass, title, vantorel::kWsOverlapped | vantorel::kWsCaption, 10, 10, 200, 100, 0,
                             0, win.getModuleHandleA(nullptr), procedure);
}

// A window of the test class under a title of its own (in `title`), for `procedure`; 0, with the
// outcome failed, when it cannot be made.
vantorel::WindowHandle openTestWindow(NativeWin32& win, RecordingProcedure& procedure, const char* what,
                                      char (&title)[96], Outcome& outcome) {
  // The title is unique to this process and run, so FindWindowA with it can only find this window.
  uniqueName(title, sizeof title, what);
  const vantorel::WindowHandle window = createTestWindow(win, title, &procedure);
  // Failing the outcome does not stop the caller; each caller checks for 0 itself and returns.
  if (window == 0) {
    outcome.fail("CreateWindowExA failed (error %lu; is there a display?)", GetLastError());
  }
  return window;
}

// ---- Cases ----

void caseBinding(Outcome& outcome) {
  // Each case builds its own seam, handler and table, so no binding carries over from an earlier
  // case.
  NativeWin32 win;
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);

  const vantorel::WindowHandle desktop = externals.getDesktopWindow();
  CHECK(outcome, desktop != 0);
  // The table's bound GetDesktopWindow must give the same handle as the SDK's direct call.
  CHECK_EQ(outcome, desktop, reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));

  // cbSize must be set before the call; GetLastInputInfo fails when it is wrong.
  vantorel::LastInputInfo info;
  info.cbSize = sizeof info;
  CHECK(outcome, externals.getLastInputInfo(&info) != 0);
  // The last input cannot lie ahead of the current tick on the same clock.
  CHECK(outcome, info.dwTime <= GetTickCount());

  // Only the state bits (down now, pressed since the last call) may be set.
  const std::uint32_t left = externals.getAsyncKeyState(vantorel::kVkLButton);
  // Masks bits 1 to 14, leaving bit 15 (down now) and bit 0 (pressed since the last call). 0x8001
  // & 0x7FFE is 0 and passes; any other bit fails the check.
  CHECK_EQ(outcome, left & 0x7FFEu, 0);
  const std::uint32_t right = externals.getAsyncKeyState(vantorel::kVkRButton);
  CHECK_EQ(outcome, right & 0x7FFEu, 0);

  // A second call uses the cached binding and gives the same answer.
  CHECK_EQ(outcome, externals.getDesktopWindow(), desktop);

  // After the modules are released, the next call binds again.
  externals.releaseModules();
  // The first release drops the modules, and this call must bind again and still get the same
  // desktop handle.
  CHECK_EQ(outcome, externals.getDesktopWindow(), desktop);
  // Releases the modules again so the case leaves nothing loaded through the table.
  externals.releaseModules();
}

// Runs each window lookup the table offers against a hidden window of the test class. It then
// checks visibility, style, class name and owning thread before and after the window is destroyed.
void caseFindWindow(Outcome& outcome) {
  NativeWin32 win;
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  CHECK(outcome, registerTestClass(win));
  char title[96];
  RecordingProcedure procedure(win);
  const vantorel::WindowHandle window = openTestWindow(win, procedure, "find", title, outcome);
  if (window == 0) {
    return;
  }

  // Class and unique title give exactly this window, both through the title-less lookup and
  // through FindWindowExA among top-level windows (parent 0).
  CHECK_EQ(outcome, externals.findWindowA(kTestClass, title), window);
  CHECK_EQ(outcome, externals.findWindowAnyTitle(kTestClass), window);
  CHECK_EQ(outcome, externals.findWindowExA(0, 0, kTestClass, title), window);
  // The search starts after this window, and no other window has its unique title, so nothing is
  // found.
  CHECK_EQ(outcome, externals.findWindowExA(0, window, kTestClass, title), 0);
  CHECK_EQ(outcome, externals.findWindowExA(window, 0, nullptr, nullptr), 0);  // it has no children
  CHECK_EQ(outcome, externals.findWindowA("VantorelTableTestNoSuchClass", nullptr), 0);
  CHECK_EQ(outcome, externals.findWindowA(kTestClass, "no window has this title"), 0);

  // ShowWindow answers whether the window was visible before.
  CHECK_EQ(outcome, externals.showWindow(window, vantorel::kSwShowNormal), 0);
  CHECK(outcome, IsWindowVisible(asWindow(window)) != 0);
  CHECK(outcome, externals.showWindow(window, vantorel::kSwHide) != 0);
  CHECK(outcome, IsWindowVisible(asWindow(window)) == 0);

  // Whether a window is visible, from its style, and what tells a stored handle from a stale one: the
  // thread that made it and its class.
  CHECK_EQ(outcome, externals.getWindowLongA(window, vantorel::kGwlStyle) & vantorel::kWsVisible, 0);
  CHECK(outcome, externals.showWindow(window, vantorel::kSwShowNormal) == 0);
  CHECK_EQ(outcome, externals.getWindowLongA(window, vantorel::kGwlStyle) & vantorel::kWsVisible, vantorel::kWsVisible);
  CHECK(outcome, externals.showWindow(window, vantorel::kSwHide) != 0);
  // A null window gives 0 from GetWindowLongA rather than a style.
  CHECK_EQ(outcome, externals.getWindowLongA(0, vantorel::kGwlStyle), 0);
  char name[64] = {};
  // The return value counts the copied characters without the terminator.
  CHECK_EQ(outcome, externals.getClassNameA(window, name, sizeof name),
           static_cast<std::int32_t>(std::strlen(kTestClass)));
  CHECK(outcome, std::strcmp(name, kTestClass) == 0);
  char shortName[5] = {};
  // A 5-byte buffer holds 4 characters and the terminator, so the result is 4.
  CHECK_EQ(outcome, externals.getClassNameA(window, shortName, sizeof shortName), 4);  // cut, terminated
  CHECK(outcome, std::strncmp(shortName, kTestClass, 4) == 0 && shortName[4] == '\0');
  // The window was created on this thread, so its owning thread is the current one.
  CHECK_EQ(outcome, externals.getWindowThreadProcessId(window), GetCurrentThreadId());
  CHECK_EQ(outcome, externals.getWindowThreadProcessId(0), 0);

  // Once the window is destroyed, the lookup, the owning thread and the class name all give 0 for
  // the stale handle.
  CHECK(outcome, win.destroyWindow(window));
  CHECK_EQ(outcome, externals.findWindowA(kTestClass, title), 0);
  CHECK_EQ(outcome, externals.getWindowThreadProcessId(window), 0);  // gone: no thread
  CHECK_EQ(outcome, externals.getClassNameA(window, name, sizeof name), 0);
  externals.releaseModules();
}

// The shell's registered message: the value every program gets for the name, let through the
// message filter by both of its functions.
void caseRegisteredMessage(Outcome& outcome) {
  // Registers the shell's message through the table, checks its value against the SDK, and opens
  // the message filter for it per window and per process.
  NativeWin32 win;
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  CHECK(outcome, registerTestClass(win));
  char title[96];
  RecordingProcedure procedure(win);
  const vantorel::WindowHandle window = openTestWindow(win, procedure, "message", title, outcome);
  if (window == 0) {
    return;
  }
  const std::uint32_t message = externals.registerWindowMessageA("TaskbarCreated");
  // Registered messages always fall in 0xC000 to 0xFFFF, apart from the fixed system messages.
  CHECK(outcome, message >= 0xC000 && message <= 0xFFFF);
  // The wide-character registration of the same name must give the same value as the table's ANSI
  // one.
  CHECK_EQ(outcome, message, RegisterWindowMessageW(L"TaskbarCreated"));
  CHECK_EQ(outcome, externals.registerWindowMessageA("taskbarcreated"), message);  // names in any case
  // Both filter calls return an optional. The case passes only when each has a value and that
  // value is nonzero.
  const std::optional<std::int32_t> perWindow =
      externals.changeWindowMessageFilterEx(window, message, vantorel::kMsgfltAllow);
  const std::optional<std::int32_t> perProcess = externals.changeWindowMessageFilter(message, vantorel::kMsgfltAdd);
  CHECK(outcome, perWindow.has_value() && *perWindow != 0);
  CHECK(outcome, perProcess.has_value() && *perProcess != 0);
  // Printed as a `# ` note, so the runner shows the value without treating it as a result.
  say("# registered-message: TaskbarCreated is 0x%04X\n", static_cast<unsigned>(message));
  CHECK(outcome, win.destroyWindow(window));
  externals.releaseModules();
}

void caseMutex(Outcome& outcome) {
  NativeWin32 win;
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  char name[96];
  uniqueName(name, sizeof name, "mutex");

  // Clears the last error first, so ERROR_FILE_NOT_FOUND below can only come from this open.
  SetLastError(0);
  CHECK_EQ(outcome, externals.openMutexA(vantorel::kMutexAllAccess, 0, name), 0);
  // The checked call leaves the thread's last error as the callee set it.
  CHECK_EQ(outcome, GetLastError(), ERROR_FILE_NOT_FOUND);

  const vantorel::KernelHandle created = externals.createMutexA(nullptr, 0, name);
  CHECK(outcome, created != 0);
  // The name is unique, so the first create must not find the mutex already there.
  CHECK(outcome, GetLastError() != ERROR_ALREADY_EXISTS);
  const vantorel::KernelHandle opened = externals.openMutexA(vantorel::kMutexAllAccess, 0, name);
  CHECK(outcome, opened != 0);
  // Opening gives a second, distinct handle to the same mutex.
  CHECK(outcome, opened != created);
  // A second create of the same name still succeeds, but returns the existing mutex and sets
  // ERROR_ALREADY_EXISTS.
  const vantorel::KernelHandle again = externals.createMutexA(nullptr, 0, name);
  CHECK(outcome, again != 0);
  CHECK_EQ(outcome, GetLastError(), ERROR_ALREADY_EXISTS);

  // Once all three handles are closed the named mutex no longer exists, so the open at the end
  // fails again.
  CHECK(outcome, win.closeHandle(again));
  CHECK(outcome, win.closeHandle(opened));
  CHECK(outcome, win.closeHandle(created));
  CHECK_EQ(outcome, externals.openMutexA(vantorel::kMutexAllAccess, 0, name), 0);
  externals.releaseModules();
}

// Records, on the new thread, the parameter it was given and that thread's id. The case expects
// the returned 42 as the thread's exit code.
class RecordingThread final : public vantorel::ThreadBody {
 public:
  std::uint32_t threadMain(void* parameter) override {
    seenParameter = parameter;
    threadId = GetCurrentThreadId();
    return 42;
  }

  void* seenParameter = nullptr;
  DWORD threadId = 0;
};

void caseThread(Outcome& outcome) {
  NativeWin32 win;
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  RecordingThread body;
  int token = 0;
  std::uint32_t threadId = 0;
  // Created through the seam, not the table; only the wait goes through the table.
  const vantorel::KernelHandle thread = win.createThread(nullptr, 0, &body, &token, 0, &threadId);
  CHECK(outcome, thread != 0);
  CHECK(outcome, threadId != 0);
  // Bounded at 10 s, so a thread that never ends fails the check instead of hanging the run.
  CHECK_EQ(outcome, externals.waitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CHECK(outcome, body.seenParameter == &token);
  CHECK_EQ(outcome, body.threadId, threadId);
  // The body must have run on another thread, not inline on the caller's.
  CHECK(outcome, threadId != win.getCurrentThreadId());
  DWORD exitCode = 0;
  CHECK(outcome, GetExitCodeThread(asHandle(thread), &exitCode) != 0);
  CHECK_EQ(outcome, exitCode, 42);
  // A finished thread stays signalled.
  CHECK_EQ(outcome, externals.waitForSingleObject(thread, 0), WAIT_OBJECT_0);
  CHECK(outcome, win.closeHandle(thread));
  // The handle is gone: the wait fails at once.
  CHECK_EQ(outcome, externals.waitForSingleObject(thread, 0), WAIT_FAILED);
  externals.releaseModules();
}

// Follows one window through the seam's procedure: creation messages, a sent and a posted message,
// a move and destruction. A window without a procedure object comes last.
void caseWindowProcedure(Outcome& outcome) {
  NativeWin32 win;
  CHECK(outcome, registerTestClass(win));
  char title[96];
  RecordingProcedure procedure(win);
  const vantorel::WindowHandle window = openTestWindow(win, procedure, "procedure", title, outcome);
  if (window == 0) {
    return;
  }

  // WM_NCCREATE is the first message the procedure sees; earlier ones went to the default procedure.
  CHECK_EQ(outcome, procedure.firstMessage, WM_NCCREATE);
  CHECK_EQ(outcome, procedure.firstWindow, window);
  CHECK(outcome, procedure.sawCreate);
  // The seam stores the base-class pointer in GWLP_USERDATA. Casting to WindowProcedure* first
  // keeps the comparison exact whatever the layout of the derived class.
  CHECK(outcome, GetWindowLongPtrA(asWindow(window), GWLP_USERDATA) ==
                     reinterpret_cast<LONG_PTR>(static_cast<vantorel::WindowProcedure*>(&procedure)));

  // A send to a window of this thread calls the procedure directly and returns its answer. The
  // negative lParam checks that the sign survives.
  CHECK_EQ(outcome, win.sendMessageA(window, kProbeMessage, 11, -22), kProbeAnswer);
  CHECK_EQ(outcome, procedure.probeWParam, 11);
  CHECK_EQ(outcome, procedure.probeLParam, -22);

  // Posts the message, then fetches it with a filter of exactly this window and this one message,
  // so no other queued message is taken.
  CHECK(outcome, win.postMessageA(window, kPostedMessage, 33, 0));
  vantorel::Message message;
  // The message is already queued, so GetMessageA returns at once.
  CHECK(outcome, win.getMessageA(&message, window, kPostedMessage, kPostedMessage) > 0);
  CHECK_EQ(outcome, message.window, window);
  CHECK_EQ(outcome, message.message, kPostedMessage);
  // Dispatching is what calls the procedure for a posted message; postedSeen proves it got there.
  win.translateMessage(message);
  win.dispatchMessageA(message);
  CHECK(outcome, procedure.postedSeen);
  CHECK_EQ(outcome, procedure.postedWParam, 33);

  // The creation width is 200; after moving to 240 x 120 the rectangle must show the new size.
  vantorel::Rect rect;
  CHECK(outcome, win.getWindowRect(window, &rect));
  CHECK_EQ(outcome, rect.right - rect.left, 200);
  CHECK(outcome, win.moveWindow(window, 20, 30, 240, 120, false));
  CHECK(outcome, win.getWindowRect(window, &rect));
  CHECK_EQ(outcome, rect.right - rect.left, 240);
  CHECK_EQ(outcome, rect.bottom - rect.top, 120);

  // Destroying the window sends WM_DESTROY and then WM_NCDESTROY, and the handle becomes invalid.
  CHECK(outcome, win.destroyWindow(window));
  CHECK(outcome, procedure.sawDestroy);
  CHECK(outcome, procedure.sawNcDestroy);
  CHECK(outcome, !win.isWindow(window));

  // Without a procedure every message goes to the default procedure and the window still exists.
  const vantorel::WindowHandle plain = createTestWindow(win, title, nullptr);
  CHECK(outcome, plain != 0);
  CHECK_EQ(outcome, GetWindowLongPtrA(asWindow(plain), GWLP_USERDATA), 0);
  CHECK(outcome, win.destroyWindow(plain));
}

// Several windows of the class, alive together and one after another: each message reaches the
// procedure object of its own window, never the one that answered the message before.
void caseWindowProcedureRouting(Outcome& outcome) {
  NativeWin32 win;
  CHECK(outcome, registerTestClass(win));
  char title[96];
  uniqueName(title, sizeof title, "routing");
  RecordingProcedure first(win);
  RecordingProcedure second(win);
  const vantorel::WindowHandle a = createTestWindow(win, title, &first);
  const vantorel::WindowHandle b = createTestWindow(win, title, &second);
  // Both windows are needed for the routing checks; one message covers either failure.
  if (a == 0 || b == 0) {
    outcome.fail("CreateWindowExA failed (error %lu; is there a display?)", GetLastError());
    return;
  }
  // Sends alternate between the two windows over three rounds. After each send to b, first's last
  // value is checked again, so a message routed to the wrong object shows up.
  for (int round = 1; round <= 3; ++round) {
    CHECK_EQ(outcome, win.sendMessageA(a, kProbeMessage, 100 + round, 0), kProbeAnswer);
    CHECK_EQ(outcome, first.probeWParam, 100 + round);
    CHECK_EQ(outcome, win.sendMessageA(b, kProbeMessage, 200 + round, 0), kProbeAnswer);
    CHECK_EQ(outcome, second.probeWParam, 200 + round);
    CHECK_EQ(outcome, first.probeWParam, 100 + round);
  }

  // After a is gone, a new window c takes the third object. first keeps 103, its value from round
  // 3, so nothing sent later reached it.
  CHECK(outcome, win.destroyWindow(a));
  CHECK(outcome, first.sawNcDestroy);
  RecordingProcedure third(win);
  const vantorel::WindowHandle c = createTestWindow(win, title, &third);
  CHECK(outcome, c != 0);
  CHECK_EQ(outcome, win.sendMessageA(c, kProbeMessage, 300, 0), kProbeAnswer);
  CHECK_EQ(outcome, third.probeWParam, 300);
  CHECK_EQ(outcome, first.probeWParam, 103);
  // b still reaches second, not third, which was the object that answered most recently.
  CHECK_EQ(outcome, win.sendMessageA(b, kProbeMessage, 204, 0), kProbeAnswer);
  CHECK_EQ(outcome, second.probeWParam, 204);
  CHECK_EQ(outcome, third.probeWParam, 300);

  // A window without a procedure object, right after one with it, gets the default procedure.
  CHECK(outcome, win.destroyWindow(c));
  CHECK(outcome, win.destroyWindow(b));
  const vantorel::WindowHandle plain = createTestWindow(win, title, nullptr);
  CHECK(outcome, plain != 0);
  // Counts are taken before the send, so any message reaching either object would change them.
  const unsigned secondCount = second.count;
  const unsigned thirdCount = third.count;
  // With no procedure object the default procedure answers 0, not kProbeAnswer.
  CHECK_EQ(outcome, win.sendMessageA(plain, kProbeMessage, 400, 0), 0);
  CHECK_EQ(outcome, second.count, secondCount);
  CHECK_EQ(outcome, third.count, thirdCount);
  CHECK(outcome, win.destroyWindow(plain));
}

// Calls real kernel32 functions and local stdcall functions through the checked call with their
// right argument counts; each call must come back balanced with the callee's result.
void caseTrampolineBalanced(Outcome& outcome) {
  const std::uintptr_t getTickCount = procIn("kernel32.dll", "GetTickCount");
  const std::uintptr_t lstrlen = procIn("kernel32.dll", "lstrlenA");
  const std::uintptr_t mulDiv = procIn("kernel32.dll", "MulDiv");
  CHECK(outcome, getTickCount != 0 && lstrlen != 0 && mulDiv != 0);

  const DWORD before = GetTickCount();
  // splitCheckedCall separates the combined result into the balance flag and the callee's return
  // value.
  vantorel::CheckedCall call = vantorel::splitCheckedCall(vantorel_checked_stdcall(getTickCount, nullptr, 0));
  const DWORD after = GetTickCount();
  CHECK(outcome, call.balanced);
  // Unsigned differences keep the check right across a tick-count wrap. With before 0xFFFFFFF0,
  // after 0x10 and value 0x5, value - before is 0x15 and after - before is 0x20, so it passes.
  CHECK(outcome, call.value - before <= after - before);

  const char* text = "vantorel";
  const std::uintptr_t one[] = {reinterpret_cast<std::uintptr_t>(text)};
  // "vantorel" has 8 characters, so lstrlenA returns 8.
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(lstrlen, one, 1));
  CHECK(outcome, call.balanced);
  CHECK_EQ(outcome, call.value, 8);

  const std::uintptr_t three[] = {6, 7, 2};
  // MulDiv(6, 7, 2) is 6 * 7 / 2 = 21.
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(mulDiv, three, 3));
  CHECK(outcome, call.balanced);
  CHECK_EQ(outcome, call.value, 21);

  const std::uintptr_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight arguments in order give 87654321, which shows the checked call pushes them all in their
  // places.
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(reinterpret_cast<std::uintptr_t>(&weighEight), eight, 8));
  CHECK(outcome, call.balanced);
  CHECK_EQ(outcome, call.value, 87654321);

  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(reinterpret_cast<std::uintptr_t>(&allOnes), nullptr, 0));
  CHECK(outcome, call.balanced);
  CHECK_EQ(outcome, call.value, 0xFFFFFFFFu);

  // The caller's EBX, ESI and EDI survive even a callee that does not keep them.
  CHECK_EQ(outcome, vantorel_test_registers_survive(reinterpret_cast<std::uintptr_t>(&vantorel_test_trash_registers)),
           1);
  // Called directly too: a stdcall with no arguments that pops nothing is balanced, and its 0x5A5A
  // comes back.
  call = vantorel::splitCheckedCall(
      vantorel_checked_stdcall(reinterpret_cast<std::uintptr_t>(&vantorel_test_trash_registers), nullptr, 0));
  CHECK(outcome, call.balanced);
  CHECK_EQ(outcome, call.value, 0x5A5A);
}

// Makes each callee leave a different amount on the stack, or take too much from it. Each call
// must be flagged unbalanced, yet still return its result.
void caseTrampolineUnbalanced(Outcome& outcome) {
  const std::uintptr_t getTickCount = procIn("kernel32.dll", "GetTickCount");
  const std::uintptr_t waitForSingleObject = procIn("kernel32.dll", "WaitForSingleObject");
  CHECK(outcome, getTickCount != 0 && waitForSingleObject != 0);

  // One argument too many: GetTickCount pops nothing, 4 bytes stay behind.
  const DWORD before = GetTickCount();
  // GetTickCount takes no arguments, so this one extra value stays on the stack: 4 bytes.
  const std::uintptr_t extra[] = {0x5EED};
  vantorel::CheckedCall call = vantorel::splitCheckedCall(vantorel_checked_stdcall(getTickCount, extra, 1));
  const DWORD after = GetTickCount();
  CHECK(outcome, !call.balanced);
  CHECK(outcome, call.value - before <= after - before);

  // A cdecl function leaves both its arguments behind; its result still comes back.
  const std::uintptr_t two[] = {3, 4};
  // addCdecl pops nothing, so both 4-byte arguments stay behind (8 bytes), yet 3 + 4 = 7 comes
  // back.
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(reinterpret_cast<std::uintptr_t>(&addCdecl), two, 2));
  CHECK(outcome, !call.balanced);
  CHECK_EQ(outcome, call.value, 7);

  // A callee that pops more than it was given takes from the slack below the saved registers.
  const std::uintptr_t single[] = {99};
  // firstOfTwo pops 8 bytes after being given 4, and still returns its first argument, 99.
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(reinterpret_cast<std::uintptr_t>(&firstOfTwo), single, 1));
  CHECK(outcome, !call.balanced);
  CHECK_EQ(outcome, call.value, 99);

  // A real Windows function with one argument too many still does its work.
  const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CHECK(outcome, event != nullptr);
  // WaitForSingleObject takes two arguments, so the third stays behind. The event was created
  // manual-reset and signalled, so the wait with timeout 0 returns WAIT_OBJECT_0.
  const std::uintptr_t waitArguments[] = {reinterpret_cast<std::uintptr_t>(event), 0, 0};
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(waitForSingleObject, waitArguments, 3));
  // Closed before the checks, since a failing CHECK returns at once and would otherwise keep the
  // handle open.
  CloseHandle(event);
  CHECK(outcome, !call.balanced);
  CHECK_EQ(outcome, call.value, WAIT_OBJECT_0);

  // The process carries on: balanced calls still come out balanced, registers intact.
  call = vantorel::splitCheckedCall(vantorel_checked_stdcall(getTickCount, nullptr, 0));
  // After three unbalanced calls a correct call is balanced again, and the checked call still
  // keeps EBX, ESI and EDI for its caller.
  CHECK(outcome, call.balanced);
  CHECK_EQ(outcome, vantorel_test_registers_survive(reinterpret_cast<std::uintptr_t>(&addCdecl)), 1);
}

// Falls back to "?" for a value outside the four named routes, so a bad value still prints.
const char* routeName(CursorRoute route) {
  switch (route) {
    case CursorRoute::kUnbound:
      return "Unbound";
    case CursorRoute::kUser32:
      return "User32";
    case CursorRoute::kMagnification:
      return "Magnification";
    case CursorRoute::kNone:
      return "None";
  }
  return "?";
}

// The route the table must find, worked out here without it.
CursorRoute expectedCursorRoute() {
  HMODULE user32 = LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const bool own = user32 != nullptr && GetProcAddress(user32, "ShowSystemCursor") != nullptr;
  if (user32 != nullptr) {
    FreeLibrary(user32);
  }
  if (own) {
    return CursorRoute::kUser32;
  }
  HMODULE magnification = LoadLibraryExA("Magnification.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (magnification == nullptr) {
    return CursorRoute::kNone;
  }
  const bool both = GetProcAddress(magnification, "MagInitialize") != nullptr &&
                    GetProcAddress(magnification, "MagShowSystemCursor") != nullptr;
  FreeLibrary(magnification);
  return both ? CursorRoute::kMagnification : CursorRoute::kNone;
}

// The route is decided by the first showSystemCursor call and must match the one worked out
// independently above.
void caseCursorRoute(Outcome& outcome) {
  NativeWin32 win;
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  const CursorRoute expected = expectedCursorRoute();
  // No route is chosen before the first cursor call.
  CHECK(outcome, externals.cursorRoute() == CursorRoute::kUnbound);
  externals.showSystemCursor(1);
  // Printed as a note, so the runner's log shows which route this system took.
  say("# cursor-route: %s\n", routeName(externals.cursorRoute()));
  if (externals.cursorRoute() != expected) {
    outcome.fail("route %s, expected %s", routeName(externals.cursorRoute()), routeName(expected));
    return;
  }
  // The route is found once; a second call keeps it.
  externals.showSystemCursor(1);
  CHECK(outcome, externals.cursorRoute() == expected);
  // Releasing the modules also forgets the route, so the next cursor call would choose it again.
  externals.releaseModules();
  CHECK(outcome, externals.cursorRoute() == CursorRoute::kUnbound);
}

// Checks the seam's process environment block address against NtQueryInformationProcess. It then
// reads two words of the block through the seam and compares them with RtlGetVersion.
void casePeb(Outcome& outcome) {
  NativeWin32 win;
  using QueryProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // NOLINTBEGIN(performance-no-int-to-ptr): addresses bound by name
  const auto query = reinterpret_cast<QueryProcess>(procIn("ntdll.dll", "NtQueryInformationProcess"));
  const auto getVersion = reinterpret_cast<GetVersion>(procIn("ntdll.dll", "RtlGetVersion"));
  // NOLINTEND(performance-no-int-to-ptr)
  CHECK(outcome, query != nullptr && getVersion != nullptr);

  PROCESS_BASIC_INFORMATION basic = {};
  ULONG length = 0;
  // NtQueryInformationProcess returns status 0 on success; PebBaseAddress is the reference value.
  CHECK_EQ(outcome, query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, &length), 0);
  const std::uintptr_t block = win.processEnvironmentBlock();
  CHECK(outcome, block != 0);
  CHECK_EQ(outcome, block, reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress));

  // OSMajorVersion and OSMinorVersion of the block, as the version probe reads them.
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  CHECK_EQ(outcome, getVersion(&version), 0);
  // RtlGetVersion reports the running system's version, and both 32-bit reads must match its major
  // and minor numbers.
  CHECK_EQ(outcome, win.readMemory32(block + 0xA4), version.dwMajorVersion);
  CHECK_EQ(outcome, win.readMemory32(block + 0xA8), version.dwMinorVersion);
  say("# peb: Windows %lu.%lu\n", version.dwMajorVersion, version.dwMinorVersion);

  // readMemory32 must also read ordinary memory: a local with a known value must come back
  // unchanged.
  const std::uint32_t local = 0xC0FFEE11u;
  CHECK_EQ(outcome, win.readMemory32(reinterpret_cast<std::uintptr_t>(&local)), 0xC0FFEE11u);
}

// Allocates zeroed memory through the seam, on the process heap that the SDK reports, checks every
// byte is zero, and frees it.
void caseHeap(Outcome& outcome) {
  NativeWin32 win;
  const vantorel::HeapHandle heap = win.getProcessHeap();
  CHECK_EQ(outcome, heap, reinterpret_cast<std::uintptr_t>(GetProcessHeap()));
  auto* memory = static_cast<unsigned char*>(win.heapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(vantorel::LastInputInfo)));
  CHECK(outcome, memory != nullptr);
  for (std::size_t i = 0; i < sizeof(vantorel::LastInputInfo); ++i) {
    CHECK_EQ(outcome, memory[i], 0);
  }
  CHECK(outcome, win.heapFree(heap, 0, memory));
}

// ---- The fatal cases, each in a process of its own ----

// Forwards every call to the native seam, and records the loads; the fatal cases replace what
// getProcAddress gives for one function, full-path-binding hides AddDllDirectory.
class ForwardingWin32 final : public vantorel::Win32 {
 public:
  // Every getProcAddress compares the requested name with replacedFunction_. A replacement of 0
  // makes that function look missing to the table.
  ForwardingWin32(const char* replacedFunction, vantorel::ProcAddress replacement)
      : replacedFunction_(replacedFunction), replacement_(replacement) {}

  // One recorded library load: the name as the table passed it, the flags, and the module handle
  // returned, which is 0 when the load failed.
  struct Load {
    char name[MAX_PATH + 32];
    std::uint32_t flags;
    vantorel::ModuleHandle module;
  };
  // Room for 32 loads. Later loads still happen (see loadLibraryExA) but are not recorded.
  Load loads[32] = {};
  unsigned loadCount = 0;

  // Loads first, then records the name, flags and result, so a failed load is recorded as module
  // 0.
  vantorel::ModuleHandle loadLibraryExA(const char* fileName, std::uint32_t flags) override {
    const vantorel::ModuleHandle module = native_.loadLibraryExA(fileName, flags);
    if (loadCount < sizeof loads / sizeof loads[0]) {
      std::snprintf(loads[loadCount].name, sizeof loads[loadCount].name, "%s", fileName);
      loads[loadCount].flags = flags;
      loads[loadCount].module = module;
      ++loadCount;
    }
    return module;
  }
  std::uint32_t getSystemDirectoryA(char* buffer, std::uint32_t size) override {
    return native_.getSystemDirectoryA(buffer, size);
  }
  // Only the named function is swapped; every other name resolves through the real seam.
  vantorel::ProcAddress getProcAddress(vantorel::ModuleHandle module, const char* name) override {
    if (std::strcmp(name, replacedFunction_) == 0) {
      return replacement_;
    }
    return native_.getProcAddress(module, name);
  }
  bool freeLibrary(vantorel::ModuleHandle module) override { return native_.freeLibrary(module); }

  // The typed calls forward `fn` unchanged. The table's bound address, including a replacement, is
  // what gets called.
  vantorel::ExternResult getLastInputInfo(vantorel::ProcAddress fn, vantorel::LastInputInfo* info) override {
    return native_.getLastInputInfo(fn, info);
  }
  vantorel::ExternResult showWindow(vantorel::ProcAddress fn, vantorel::WindowHandle window,
                                    std::int32_t command) override {
    return native_.showWindow(fn, window, command);
  }
  vantorel::ExternResult showSystemCursor(vantorel::ProcAddress fn, std::int32_t show) override {
    return native_.showSystemCursor(fn, show);
  }
  vantorel::ExternResult magInitialize(vantorel::ProcAddress fn) override { return native_.magInitialize(fn); }
  vantorel::ExternResult magShowSystemCursor(vantorel::ProcAddress fn, std::int32_t show) override {
    return native_.magShowSystemCursor(fn, show);
  }
  vantorel::ExternResult waitForSingleObject(vantorel::ProcAddress fn, vantorel::KernelHandle handle,
                                             std::uint32_t milliseconds) override {
    return native_.waitForSingleObject(fn, handle, milliseconds);
  }
  vantorel::ExternResult openMutexA(vantorel::ProcAddress fn, std::uint32_t access, std::int32_t inherit,
                                    const char* name) override {
    return native_.openMutexA(fn, access, inherit, name);
  }
  vantorel::ExternResult createMutexA(vantorel::ProcAddress fn, void* security, std::int32_t initialOwner,
                                      const char* name) override {
    return native_.createMutexA(fn, security, initialOwner, name);
  }
  vantorel::ExternResult getDesktopWindow(vantorel::ProcAddress fn) override { return native_.getDesktopWindow(fn); }
  vantorel::ExternResult findWindowExA(vantorel::ProcAddress fn, vantorel::WindowHandle parent,
                                       vantorel::WindowHandle childAfter, const char* className,
                                       const char* title) override {
    return native_.findWindowExA(fn, parent, childAfter, className, title);
  }
  vantorel::ExternResult findWindowA(vantorel::ProcAddress fn, const char* className, const char* title) override {
    return native_.findWindowA(fn, className, title);
  }
  vantorel::ExternResult getAsyncKeyState(vantorel::ProcAddress fn, std::int32_t virtualKey) override {
    return native_.getAsyncKeyState(fn, virtualKey);
  }
  vantorel::ExternResult registerWindowMessageA(vantorel::ProcAddress fn, const char* name) override {
    return native_.registerWindowMessageA(fn, name);
  }
  vantorel::ExternResult getWindowLongA(vantorel::ProcAddress fn, vantorel::WindowHandle window,
                                        std::int32_t index) override {
    return native_.getWindowLongA(fn, window, index);
  }
  vantorel::ExternResult getClassNameA(vantorel::ProcAddress fn, vantorel::WindowHandle window, char* buffer,
                                       std::int32_t size) override {
    return native_.getClassNameA(fn, window, buffer, size);
  }
  vantorel::ExternResult getWindowThreadProcessId(vantorel::ProcAddress fn, vantorel::WindowHandle window,
                                                  std::uint32_t* processId) override {
    return native_.getWindowThreadProcessId(fn, window, processId);
  }
  vantorel::ExternResult changeWindowMessageFilterEx(vantorel::ProcAddress fn, vantorel::WindowHandle window,
                                                     std::uint32_t message, std::uint32_t action,
                                                     void* changeFilter) override {
    return native_.changeWindowMessageFilterEx(fn, window, message, action, changeFilter);
  }
  vantorel::ExternResult changeWindowMessageFilter(vantorel::ProcAddress fn, std::uint32_t message,
                                                   std::uint32_t flag) override {
    return native_.changeWindowMessageFilter(fn, message, flag);
  }

  // From here on every member forwards unchanged; only loading and lookup above differ from the
  // real seam.
  std::uint32_t getCurrentThreadId() override { return native_.getCurrentThreadId(); }
  vantorel::KernelHandle createThread(void* security, std::size_t stackSize, vantorel::ThreadBody* body,
                                      void* parameter, std::uint32_t flags, std::uint32_t* threadId) override {
    return native_.createThread(security, stackSize, body, parameter, flags, threadId);
  }
  bool closeHandle(vantorel::KernelHandle handle) override { return native_.closeHandle(handle); }
  vantorel::HeapHandle getProcessHeap() override { return native_.getProcessHeap(); }
  void* heapAlloc(vantorel::HeapHandle heap, std::uint32_t flags, std::size_t bytes) override {
    return native_.heapAlloc(heap, flags, bytes);
  }
  bool heapFree(vantorel::HeapHandle heap, std::uint32_t flags, void* memory) override {
    return native_.heapFree(heap, flags, memory);
  }
  // Both exits forward to the seam and never return, as [[noreturn]] requires.
  [[noreturn]] void exitProcess(std::uint32_t exitCode) override { native_.exitProcess(exitCode); }
  [[noreturn]] void terminateProcess(std::uint32_t exitCode) override { native_.terminateProcess(exitCode); }
  void setUnhandledExceptionFilter(vantorel::CrashHandler* handler) override {
    native_.setUnhandledExceptionFilter(handler);
  }
  void sleep(std::uint32_t milliseconds) override { native_.sleep(milliseconds); }
  std::uint32_t getTickCount() override { return native_.getTickCount(); }
  std::uintptr_t processEnvironmentBlock() override { return native_.processEnvironmentBlock(); }
  std::uint32_t readMemory32(std::uintptr_t address) override { return native_.readMemory32(address); }
  vantorel::InstanceHandle getModuleHandleA(const char* name) override { return native_.getModuleHandleA(name); }

  bool registerClassExA(const vantorel::WindowClass& windowClass) override {
    return native_.registerClassExA(windowClass);
  }
  vantorel::WindowHandle createWindowExA(std::uint32_t exStyle, const char* className, const char* title,
                                         std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height, vantorel::WindowHandle parent, vantorel::MenuHandle menu,
                                         vantorel::InstanceHandle instance,
                                         vantorel::WindowProcedure* procedure) override {
    return native_.createWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu, instance,
                                   procedure);
  }
  bool destroyWindow(vantorel::WindowHandle window) override { return native_.destroyWindow(window); }
  bool showWindowAsync(vantorel::WindowHandle window, std::int32_t command) override {
    return native_.showWindowAsync(window, command);
  }
  bool isWindow(vantorel::WindowHandle window) override { return native_.isWindow(window); }
  bool getWindowRect(vantorel::WindowHandle window, vantorel::Rect* rect) override {
    return native_.getWindowRect(window, rect);
  }
  bool moveWindow(vantorel::WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height, bool repaint) override {
    return native_.moveWindow(window, x, y, width, height, repaint);
  }
  std::int32_t getSystemMetrics(std::int32_t index) override { return native_.getSystemMetrics(index); }
  std::intptr_t sendMessageA(vantorel::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) override {
    return native_.sendMessageA(window, message, wParam, lParam);
  }
  bool postMessageA(vantorel::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) override {
    return native_.postMessageA(window, message, wParam, lParam);
  }
  void postQuitMessage(std::int32_t exitCode) override { native_.postQuitMessage(exitCode); }
  std::int32_t getMessageA(vantorel::Message* message, vantorel::WindowHandle window, std::uint32_t filterMin,
                           std::uint32_t filterMax) override {
    return native_.getMessageA(message, window, filterMin, filterMax);
  }
  bool translateMessage(const vantorel::Message& message) override { return native_.translateMessage(message); }
  std::intptr_t dispatchMessageA(const vantorel::Message& message) override {
    return native_.dispatchMessageA(message);
  }
  std::intptr_t defWindowProcA(vantorel::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam) override {
    return native_.defWindowProcA(window, message, wParam, lParam);
  }
  std::uintptr_t setTimer(vantorel::WindowHandle window, std::uintptr_t id, std::uint32_t elapseMs) override {
    return native_.setTimer(window, id, elapseMs);
  }
  bool killTimer(vantorel::WindowHandle window, std::uintptr_t id) override { return native_.killTimer(window, id); }
  bool setForegroundWindow(vantorel::WindowHandle window) override { return native_.setForegroundWindow(window); }
  bool getCursorPos(vantorel::Point* point) override { return native_.getCursorPos(point); }
  std::int32_t messageBoxW(vantorel::WindowHandle owner, const char16_t* text, const char16_t* title,
                           std::uint32_t flags) override {
    return native_.messageBoxW(owner, text, title, flags);
  }

  vantorel::IconHandle loadIconA(vantorel::InstanceHandle instance, std::uintptr_t resource) override {
    return native_.loadIconA(instance, resource);
  }
  vantorel::IconHandle createIconFromResourceEx(const std::uint8_t* bytes, std::uint32_t size, bool icon,
                                                std::uint32_t version, std::int32_t cx, std::int32_t cy,
                                                std::uint32_t flags) override {
    return native_.createIconFromResourceEx(bytes, size, icon, version, cx, cy, flags);
  }
  vantorel::IconHandle createIconFromResource(const std::uint8_t* bytes, std::uint32_t size, bool icon,
                                              std::uint32_t version) override {
    return native_.createIconFromResource(bytes, size, icon, version);
  }
  bool destroyIcon(vantorel::IconHandle icon) override { return native_.destroyIcon(icon); }
  vantorel::FontHandle getStockObject(std::int32_t object) override { return native_.getStockObject(object); }

  vantorel::MenuHandle createMenu() override { return native_.createMenu(); }
  vantorel::MenuHandle createPopupMenu() override { return native_.createPopupMenu(); }
  bool appendMenuW(vantorel::MenuHandle menu, std::uint32_t flags, std::uintptr_t item,
                   const char16_t* caption) override {
    return native_.appendMenuW(menu, flags, item, caption);
  }
  bool setMenu(vantorel::WindowHandle window, vantorel::MenuHandle menu) override {
    return native_.setMenu(window, menu);
  }
  bool destroyMenu(vantorel::MenuHandle menu) override { return native_.destroyMenu(menu); }
  bool trackPopupMenu(vantorel::MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                      std::int32_t reserved, vantorel::WindowHandle window, const vantorel::Rect* rect) override {
    return native_.trackPopupMenu(menu, flags, x, y, reserved, window, rect);
  }
  bool shellNotifyIconA(std::uint32_t message, vantorel::NotifyIconRecord* record) override {
    return native_.shellNotifyIconA(message, record);
  }

 private:
  // The real seam, which does all the work for each forwarded call.
  NativeWin32 native_;
  const char* replacedFunction_;
  vantorel::ProcAddress replacement_;
};

// Returns only when the table did not report the unbalanced call.
void caseUnbalancedEntry(Outcome& outcome) {
  // WaitForSingleObject bound to a cdecl function of two arguments: 8 bytes stay on the stack.
  ForwardingWin32 win("WaitForSingleObject", reinterpret_cast<vantorel::ProcAddress>(&addCdecl));
  // The table's handler prints the FATAL line and exits with 3; that output is what
  // expectFatalChild checks.
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  // The bound function is addCdecl, which leaves its two 4-byte arguments behind. The table should
  // report this and end the process here, so the next line runs only if it does not.
  externals.waitForSingleObject(0, 0);
  outcome.fail("the unbalanced call was not reported");
}

// Returns only when the table did not report the missing function.
void caseMissingEntry(Outcome& outcome) {
  // GetDesktopWindow's lookup returns 0, as if the function were missing.
  ForwardingWin32 win("GetDesktopWindow", 0);
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  // Binding fails on this first call, and the table should end the process with its fatal report.
  externals.getDesktopWindow();
  outcome.fail("the missing function was not reported");
}

// Runs this program with one fatal case and collects its output and exit code.
bool runChild(const char* caseName, char* output, std::size_t capacity, DWORD* exitCode, Outcome& outcome) {
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) {
    outcome.fail("GetModuleFileNameA failed");
    return false;
  }
  char commandLine[MAX_PATH + 64];
  // The path is quoted, so a directory with spaces still parses as one argument.
  std::snprintf(commandLine, sizeof commandLine, "\"%s\" %s", self, caseName);

  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &inheritable, 0) == 0) {
    outcome.fail("CreatePipe failed");
    return false;
  }
  // The child only needs the write end. The read end stays in this process alone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  // Handle inheritance must be on for the child to get the pipe's write end as its output.
  const BOOL started =
      CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // This process closes its own copy of the write end. Only the child holds it afterwards, so the
  // pipe can report the child's end closing.
  CloseHandle(writeEnd);
  if (started == 0) {
    CloseHandle(readEnd);
    outcome.fail("CreateProcessA failed (%lu)", GetLastError());
    return false;
  }
  // Only the process handle is needed, for the wait and the exit code.
  CloseHandle(process.hThread);

  // The child's output is small; read until it closes its end, then wait for its exit, both bounded.
  std::size_t used = 0;
  const DWORD deadline = GetTickCount() + 30000;
  for (;;) {
    DWORD available = 0;
    if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) == 0) {
      break;  // the child has closed its end
    }
    // used + 1 < capacity keeps one byte for the terminator. With capacity 1024 and used 1000,
    // room is 23 and at most 23 bytes are read. Once the buffer is full, further output is left
    // unread.
    if (available > 0 && used + 1 < capacity) {
      DWORD got = 0;
      const DWORD room = static_cast<DWORD>(capacity - 1 - used);
      if (ReadFile(readEnd, output + used, available < room ? available : room, &got, nullptr) == 0) {
        break;
      }
      used += got;
      continue;
    }
    // The signed difference keeps the deadline right across a tick-count wrap.
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      break;
    }
    // Waits up to 10 ms on the process instead of spinning, and returns early if the child ends.
    WaitForSingleObject(process.hProcess, 10);
  }
  output[used] = '\0';
  CloseHandle(readEnd);

  // Uses what is left of the same 30 s; once the deadline has passed, 0 makes the wait a single
  // check.
  const DWORD remaining = static_cast<LONG>(deadline - GetTickCount()) > 0 ? deadline - GetTickCount() : 0;
  if (WaitForSingleObject(process.hProcess, remaining) != WAIT_OBJECT_0) {
    // A child still running is ended with code 99, then waited for up to 5 s before its handle is
    // closed.
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    outcome.fail("%s did not end within 30 s", caseName);
    return false;
  }
  // The exit code is read only after the wait has seen the process end.
  GetExitCodeProcess(process.hProcess, exitCode);
  CloseHandle(process.hProcess);
  return true;
}

// Passes only when the child exits with 3 and its output has a `FATAL: ` line. Both the library
// and the function name must appear in the text after that marker.
void expectFatalChild(Outcome& outcome, const char* caseName, const char* library, const char* function) {
  char output[1024];
  DWORD exitCode = 0;
  if (!runChild(caseName, output, sizeof output, &exitCode, outcome)) {
    return;
  }
  const char* line = std::strstr(output, "FATAL: ");
  // Any mismatch reports the exit code and the whole output, so the log shows what the child
  // printed.
  if (exitCode != 3 || line == nullptr || std::strstr(line, library) == nullptr ||
      std::strstr(line, function) == nullptr) {
    outcome.fail("%s: exit %lu, output \"%s\"", caseName, exitCode, output);
  }
}

// Every entry bound through the full path, as the table does where the loader lacks the search
// flags: each load names a file in the system directory, takes no search flag, and gives the very
// module the system has loaded under that name.
void caseFullPathBinding(Outcome& outcome) {
  // Hiding AddDllDirectory is what puts the table on the full-path loader route, which loaderRoute
  // confirms below.
  ForwardingWin32 win("AddDllDirectory", 0);
  PrintingFatalHandler fatal;
  Externals externals(win, fatal);
  char name[96];
  uniqueName(name, sizeof name, "fullpath");

  vantorel::LastInputInfo info;
  info.cbSize = sizeof info;
  CHECK(outcome, externals.getLastInputInfo(&info) != 0);
  // Every call here binds one entry. Null windows, handles and unknown classes keep the results
  // predictable without creating anything.
  CHECK_EQ(outcome, externals.showWindow(0, vantorel::kSwHide), 0);  // no such window
  CHECK_EQ(outcome, externals.waitForSingleObject(0, 0), WAIT_FAILED);
  CHECK_EQ(outcome, externals.openMutexA(vantorel::kMutexAllAccess, 0, name), 0);
  const vantorel::KernelHandle mutex = externals.createMutexA(nullptr, 0, name);
  CHECK(outcome, mutex != 0);
  CHECK(outcome, win.closeHandle(mutex));
  CHECK_EQ(outcome, externals.getDesktopWindow(), reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));
  CHECK_EQ(outcome, externals.findWindowExA(0, 0, "VantorelTableTestNoSuchClass", nullptr), 0);
  CHECK_EQ(outcome, externals.findWindowA("VantorelTableTestNoSuchClass", nullptr), 0);
  CHECK_EQ(outcome, externals.findWindowAnyTitle("VantorelTableTestNoSuchClass"), 0);
  CHECK_EQ(outcome, externals.getAsyncKeyState(vantorel::kVkLButton) & 0x7FFEu, 0);
  const std::uint32_t message = externals.registerWindowMessageA("TaskbarCreated");
  CHECK(outcome, message != 0);
  CHECK_EQ(outcome, externals.getWindowLongA(0, vantorel::kGwlStyle), 0);
  char className[8] = {};
  CHECK_EQ(outcome, externals.getClassNameA(0, className, sizeof className), 0);
  CHECK_EQ(outcome, externals.getWindowThreadProcessId(0), 0);
  CHECK(outcome, externals.changeWindowMessageFilterEx(0, message, vantorel::kMsgfltAllow).has_value());
  CHECK(outcome, externals.changeWindowMessageFilter(message, vantorel::kMsgfltAdd).has_value());
  // Binds the pointer route as well, which can add the loads of user32 and of the magnification
  // library.
  externals.showSystemCursor(1);
  CHECK(outcome, externals.loaderRoute() == LoaderRoute::kFullPath);
  CHECK(outcome, externals.cursorRoute() == expectedCursorRoute());

  char system[MAX_PATH];
  // A length of 0, or one not below the buffer size, means no usable directory; the comparison
  // below relies on the full path.
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  CHECK(outcome, length > 0 && length < sizeof system);
  // The table loads at least once per entry, plus the cursor's loads.
  CHECK(outcome, win.loadCount >= vantorel::kExternalCount);  // one per entry, then the pointer's
  for (unsigned i = 0; i < win.loadCount; ++i) {
    const ForwardingWin32::Load& load = win.loads[i];
    // The first `length` characters must equal the system directory (case ignored), followed by a
    // backslash and no further backslash. That makes each load a file directly in that directory.
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, load.name, static_cast<int>(length), system,
                       static_cast<int>(length)) != CSTR_EQUAL ||
        load.name[length] != '\\' || std::strchr(load.name + length + 1, '\\') != nullptr) {
      outcome.fail("load %u: \"%s\" is not a file of %s", i, load.name, system);
      return;
    }
    // Each full-path load uses LOAD_WITH_ALTERED_SEARCH_PATH and no search flag.
    CHECK_EQ(outcome, load.flags, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (load.module == 0) {
      // Only the magnification library may be missing, after user32 lacked ShowSystemCursor.
      CHECK(outcome, std::strcmp(load.name + length + 1, "Magnification.dll") == 0);
      continue;
    }
    // The loaded module must be the one the process already knows under that file name.
    CHECK_EQ(outcome, load.module, reinterpret_cast<std::uintptr_t>(GetModuleHandleA(load.name + length + 1)));
  }
  say("# full-path-binding: %u loads, the first \"%s\"\n", win.loadCount, win.loads[0].name);
  // Releases the modules so the case leaves nothing bound.
  externals.releaseModules();
}

// Each fatal case ends its process, so each runs in a child of its own, and this process survives
// to report.
void caseFatalEntries(Outcome& outcome) {
  expectFatalChild(outcome, "unbalanced-entry", "kernel32.dll", "!WaitForSingleObject");
  expectFatalChild(outcome, "missing-entry", "user32.dll", "!GetDesktopWindow");
}

// One entry of the command-line table: the name a user passes, its function, and whether it ends
// the process.
struct Case {
  const char* name;
  void (*run)(Outcome&);
  bool fatal;  // ends the process when it passes: only run when named
};

// Runs in this order when no case is named. The fatal entries run only when named, since they end
// the process.
constexpr Case kCases[] = {
    {"binding", caseBinding, false},
    {"find-window", caseFindWindow, false},
    {"registered-message", caseRegisteredMessage, false},
    {"mutex", caseMutex, false},
    {"thread", caseThread, false},
    {"window-procedure", caseWindowProcedure, false},
    {"window-procedure-routing", caseWindowProcedureRouting, false},
    {"trampoline-balanced", caseTrampolineBalanced, false},
    {"trampoline-unbalanced", caseTrampolineUnbalanced, false},
    {"cursor-route", caseCursorRoute, false},
    {"peb", casePeb, false},
    {"heap", caseHeap, false},
    {"fatal-entries", caseFatalEntries, false},
    {"full-path-binding", caseFullPathBinding, false},
    {"unbalanced-entry", caseUnbalancedEntry, true},
    {"missing-entry", caseMissingEntry, true},
};

// Prints exactly one line per case: `ok <name>` or `FAIL <name>: <first reason>`.
bool runCase(const Case& test) {
  Outcome outcome;
  test.run(outcome);
  if (outcome.failed) {
    say("FAIL %s: %s\n", test.name, outcome.why);
    return false;
  }
  say("ok %s\n", test.name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool allPassed = true;
  if (argc < 2) {
    for (const Case& test : kCases) {
      if (!test.fatal) {
        // runCase is called before the &&, so every case runs even after an earlier failure.
        allPassed = runCase(test) && allPassed;
      }
    }
    return allPassed ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i) {
    const Case* found = nullptr;
    // Case names are unique, so at most one entry matches.
    for (const Case& test : kCases) {
      if (std::strcmp(test.name, argv[i]) == 0) {
        found = &test;
      }
    }
    if (found == nullptr) {
      say("FAIL %s: unknown case\n", argv[i]);
      // An unknown name stops the run with 2 at once. Cases named before it have already run and
      // printed.
      return 2;
    }
    allPassed = runCase(*found) && allPassed;
  }
  return allPassed ? 0 : 1;
}
