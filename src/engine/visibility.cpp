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

}  // namespace

bool Program::isShellWindow(WindowHandle window, const char* className) {
  if (window == 0 || !externals.isWindow(window)) {
    return false;
  }
  char name[kClassNameChars] = {};
  const std::int32_t length = externals.getClassNameA(window, name, kClassNameChars);
  if (length <= 0 || length >= kClassNameChars) {
    return false;
  }
  name[length] = '\0';
  return sameClassName(name, className);
}

bool Program::showShellWindow(WindowHandle window, const char* className, std::int32_t command) {
  if (!isShellWindow(window, className)) {
    return false;
  }
  externals.showWindow(window, command);
  return true;
}

// Every visible taskbar of a further monitor, looked up anew at each hide since monitors come and go.
// ShowWindow's result tells whether it was visible: only those are remembered, so one that something
// else hid stays hidden at the next show.
void Program::hideSecondaryTaskbars() {
  SecondaryTaskbars& list = secondaryTaskbars;
  WindowHandle taskbar = 0;
  for (int walked = 0; walked < kMaxSecondaryTaskbarsWalked; ++walked) {
    taskbar = externals.findWindowExA(0, taskbar, text::kSecondaryTaskbarClass, nullptr);
    if (taskbar == 0) {
      return;
    }
    bool listed = false;
    for (std::size_t i = 0; i < list.count; ++i) {
      listed = listed || list.hidden[i] == taskbar;
    }
    if (!listed && list.count == list.hidden.size()) {
      continue;  // no room to remember it, so it is not hidden: it could never be shown again
    }
    if (externals.showWindow(taskbar, kSwHide) != 0 && !listed) {
      list.hidden[list.count++] = taskbar;
    }
  }
}

void Program::showSecondaryTaskbars() {
  SecondaryTaskbars& list = secondaryTaskbars;
  for (std::size_t i = 0; i < list.count; ++i) {
    showShellWindow(list.hidden[i], text::kSecondaryTaskbarClass, kSwShowNormal);
  }
  list.count = 0;
}

void Program::hideAll(bool includePointer) {
  showShellWindow(shellTargets.desktopListView, text::kListViewClass, kSwHide);
  // The other monitors' taskbars follow the main one.
  if (showShellWindow(shellTargets.taskbarWindow, text::kTaskbarClass, kSwHide)) {
    hideSecondaryTaskbars();
  }
  if (includePointer) {
    externals.showSystemCursor(0);
  }
  if (hasStartButtonWindow(probeWindowsVersion())) {
    showShellWindow(shellTargets.startButtonWindow, text::kButtonClass, kSwHide);
  }
}

void Program::showAll() {
  showShellWindow(shellTargets.desktopListView, text::kListViewClass, kSwShowNormal);
  showShellWindow(shellTargets.taskbarWindow, text::kTaskbarClass, kSwShowNormal);
  showSecondaryTaskbars();
  externals.showSystemCursor(1);
  if (hasStartButtonWindow(probeWindowsVersion())) {
    showShellWindow(shellTargets.startButtonWindow, text::kButtonClass, kSwShowNormal);
  }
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
