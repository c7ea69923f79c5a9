// The one place that switches the shell's pieces and the pointer off and on, and the version probe.
#include "app/program.h"
#include "platform/constants.h"
#include "platform/texts.h"

namespace vantorel {

namespace {

constexpr std::uintptr_t kMajorVersionOffset = 0xA4;
constexpr std::uintptr_t kMinorVersionOffset = 0xA8;
constexpr std::uintptr_t kExpectedBlockRegion = 7;  // the block lies in 0x70000000–0x7FFFFFFF

// Room for the class names compared against: a longer name is cut and so never matches.
constexpr std::int32_t kClassNameChars = 64;

// The secondary taskbars walked at one hide, as a bound against a window order that changes under
// the walk.
constexpr int kMaxSecondaryTaskbarsWalked = 256;

// Window class names compare without regard to ASCII case, as Windows compares them.
bool sameClassName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') {
      x = static_cast<char>(x - 'A' + 'a');
    }
    if (y >= 'A' && y <= 'Z') {
      y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) {
      return false;
    }
    if (x == '\0') {
      return true;
    }
  }
}

// Counts a hide under way on the GUI thread for as long as it runs.
class HideUnderWay {
 public:
  explicit HideUnderWay(std::atomic<std::int32_t>& count) : count_(count) {
    count_.fetch_add(1, std::memory_order_seq_cst);
  }
  ~HideUnderWay() { count_.fetch_sub(1, std::memory_order_seq_cst); }
  HideUnderWay(const HideUnderWay&) = delete;
  HideUnderWay& operator=(const HideUnderWay&) = delete;

 private:
  std::atomic<std::int32_t>& count_;
};

// A read of a value that another thread may be writing at this moment (see restoreNow).
template <typename T>
T readAsItIs(const T& value) {
  return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

}  // namespace

ShellWindow Program::foundWindow(WindowHandle handle) {
  return ShellWindow{handle, handle != 0 ? externals.getWindowThreadProcessId(handle) : 0};
}

// A handle that names no window has no thread, so the thread's check is also the check that the
// window exists.
bool Program::isShellWindow(const ShellWindow& window, const char* className) {
  if (window.handle == 0 || window.thread == 0 || externals.getWindowThreadProcessId(window.handle) != window.thread) {
    return false;
  }
  char name[kClassNameChars];
  return externals.getClassNameA(window.handle, name, kClassNameChars) > 0 && sameClassName(name, className);
}

bool Program::isVisible(WindowHandle window) { return (externals.getWindowLongA(window, kGwlStyle) & kWsVisible) != 0; }

void Program::hideIfVisible(WindowHandle window) {
  if (isVisible(window) && !ending()) {
    externals.showWindow(window, kSwHide);
  }
}

void Program::showShellWindow(const ShellWindow& window, const char* className) {
  if (isShellWindow(window, className)) {
    externals.showWindow(window.handle, kSwShowNormal);
  }
}

void Program::dropStaleSecondaryTaskbars() {
  SecondaryTaskbars& list = secondaryTaskbars;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.count; ++i) {
    if (isShellWindow(list.hidden[i], text::kSecondaryTaskbarClass)) {
      list.hidden[kept++] = list.hidden[i];
    }
  }
  list.count = kept;
}

// Every visible taskbar of a further monitor, looked up anew at each hide since monitors come and go
// (and the shell makes a monitor's taskbar anew when the monitor wakes). Each one hidden is
// remembered for the next show; one that something else hid is not visible, so it is never touched
// and stays hidden.
void Program::hideSecondaryTaskbars() {
  SecondaryTaskbars& list = secondaryTaskbars;
  bool listChecked = false;
  WindowHandle found = 0;
  for (int walked = 0; walked < kMaxSecondaryTaskbarsWalked; ++walked) {
    found = externals.findWindowExA(0, found, text::kSecondaryTaskbarClass, nullptr);
    if (found == 0) {
      return;
    }
    if (!isVisible(found)) {
      continue;
    }
    const ShellWindow window = foundWindow(found);
    if (!listChecked) {
      dropStaleSecondaryTaskbars();  // before anything is added: gone ones free their place
      listChecked = true;
    }
    bool listed = false;
    for (std::size_t i = 0; i < list.count && !listed; ++i) {
      listed = list.hidden[i].handle == window.handle && list.hidden[i].thread == window.thread;
    }
    if (!listed) {
      if (list.count == list.hidden.size()) {
        continue;  // no room to remember it, so it is not hidden: it could never be shown again
      }
      list.hidden[list.count++] = window;
    }
    hideIfVisible(found);
  }
}

void Program::showSecondaryTaskbars() {
  SecondaryTaskbars& list = secondaryTaskbars;
  for (std::size_t i = 0; i < list.count; ++i) {
    showShellWindow(list.hidden[i], text::kSecondaryTaskbarClass);
  }
  list.count = 0;
}

void Program::hideAll(bool includePointer) {
  const HideUnderWay underWay(hidesUnderWay);
  if (ending()) {
    return;
  }
  shellHidden = true;
  const WindowsVersionCode version = probeWindowsVersion();
  // A list view that is gone, or was never found (the desktop comes after the taskbar, or came while
  // hiding was off), is looked for again, without a word; so is a taskbar that is gone (a restart of
  // the shell whose announcement did not reach the program).
  bool listView = isShellWindow(shellTargets.desktopListView, text::kListViewClass);
  if (!listView && shellDiscovered) {
    discovery = DiscoveryHandles{};
    findDesktopListView(version, false);
    listView = shellTargets.desktopListView.thread != 0;
  }
  if (listView) {
    hideIfVisible(shellTargets.desktopListView.handle);
  }
  bool taskbar = isShellWindow(shellTargets.taskbarWindow, text::kTaskbarClass);
  if (!taskbar && shellDiscovered) {
    shellTargets.taskbarWindow = foundWindow(externals.findWindowAnyTitle(text::kTaskbarClass));
    if (hasStartButtonWindow(version)) {
      shellTargets.startButtonWindow =
          ShellWindow{findStartButton(shellTargets.taskbarWindow), shellTargets.taskbarWindow.thread};
    }
    taskbar = shellTargets.taskbarWindow.thread != 0;
  }
  // The other monitors' taskbars follow the main one.
  if (taskbar) {
    hideIfVisible(shellTargets.taskbarWindow.handle);
    hideSecondaryTaskbars();
  }
  if (includePointer && !ending()) {
    externals.showSystemCursor(0);
  }
  if (hasStartButtonWindow(version) && isShellWindow(shellTargets.startButtonWindow, text::kButtonClass)) {
    hideIfVisible(shellTargets.startButtonWindow.handle);
  }
}

void Program::showAll() {
  showShellWindow(shellTargets.desktopListView, text::kListViewClass);
  showShellWindow(shellTargets.taskbarWindow, text::kTaskbarClass);
  showSecondaryTaskbars();
  externals.showSystemCursor(1);
  if (hasStartButtonWindow(probeWindowsVersion())) {
    showShellWindow(shellTargets.startButtonWindow, text::kButtonClass);
  }
  shellHidden = false;
}

// The handles are read as they are, while the GUI thread may be writing them: each is one aligned
// word, written whole and read whole, so a read gives a value that was stored, never a mix of two.
// That is a window that was a shell window at some moment, or 0 (skipped). A window that is gone
// since fails the checks or makes ShowWindowAsync fail; the count is held to the list's size, so a
// count read while it changes never reads past the list, and an entry read then is the old handle or
// the new one.
void Program::restoreNow() {
  externals.showSystemCursorUnchecked(1);  // the pointer first: without it nothing else can be used
  showNow(shellTargets.desktopListView, text::kListViewClass);
  showNow(shellTargets.taskbarWindow, text::kTaskbarClass);
  showNow(shellTargets.startButtonWindow, text::kButtonClass);
  std::size_t count = readAsItIs(secondaryTaskbars.count);
  if (count > secondaryTaskbars.hidden.size()) {
    count = secondaryTaskbars.hidden.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    showNow(secondaryTaskbars.hidden[i], text::kSecondaryTaskbarClass);
  }
}

void Program::showNow(const ShellWindow& window, const char* className) {
  const WindowHandle handle = readAsItIs(window.handle);
  const std::uint32_t thread = readAsItIs(window.thread);
  if (handle == 0) {
    return;
  }
  // The checks that are at hand: a check whose function is not bound (or failed) is left out.
  if (const ProcAddress fn = externals.boundAddress(ExternalId::kGetWindowThreadProcessId); fn != 0) {
    if (win.getWindowThreadProcessId(fn, handle, nullptr).value != thread) {
      return;
    }
  }
  if (const ProcAddress fn = externals.boundAddress(ExternalId::kGetClassNameA); fn != 0) {
    char name[kClassNameChars];
    if (static_cast<std::int32_t>(win.getClassNameA(fn, handle, name, kClassNameChars).value) <= 0 ||
        !sameClassName(name, className)) {
      return;
    }
  }
  win.showWindowAsync(handle, kSwShowNormal);
}

WindowsVersionCode Program::probeWindowsVersion() {
  const std::uintptr_t block = win.processEnvironmentBlock();
  if ((block >> 28) != kExpectedBlockRegion) {
    return 0;
  }
  const std::uint32_t major = win.readMemory32(block + kMajorVersionOffset);
  const std::uint32_t minor = win.readMemory32(block + kMinorVersionOffset);
  return static_cast<WindowsVersionCode>(major * 10 + minor);
}

}  // namespace vantorel
