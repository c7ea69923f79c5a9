#include "app/program.h"
#include "platform/constants.h"
#include "platform/texts.h"

namespace vantorel {

namespace {

// The top-level "Button" windows walked in search of the start button, and the "WorkerW" windows in
// search of the desktop. A walk follows the window order, which another program may change while it
// runs: the bound keeps it from going on for ever.
constexpr int kMaxButtonsWalked = 4096;
constexpr int kMaxWorkerWWalked = 256;

}  // namespace

void Program::discoverShellWindows() {
  findShellWindows(true);
  shellDiscovered = true;
}

void Program::findShellWindows(bool announce) {
  const WindowsVersionCode version = probeWindowsVersion();
  findDesktopListView(version, announce);
  shellTargets.taskbarWindow = foundWindow(externals.findWindowAnyTitle(text::kTaskbarClass));
  if (hasStartButtonWindow(version)) {
    shellTargets.startButtonWindow =
        ShellWindow{findStartButton(shellTargets.taskbarWindow), shellTargets.taskbarWindow.thread};
  }
}

void Program::findDesktopListView(WindowsVersionCode version, bool announce) {
  DiscoveryHandles& d = discovery;
  if (version != kWindows7) {
    d.desktop = externals.getDesktopWindow();
    // Every "WorkerW" is searched, and once more with a cursor of 0 after the last one, which
    // searches the top-level windows themselves.
    for (int walked = 0; walked <= kMaxWorkerWWalked; ++walked) {
      d.workerWCursor = externals.findWindowExA(d.desktop, d.workerWCursor, text::kWorkerWClass, text::kEmpty);
      d.defViewUnderWorkerW = externals.findWindowExA(d.workerWCursor, 0, text::kDefViewClass, text::kEmpty);
      if (d.defViewUnderWorkerW != 0) {
        shellTargets.desktopListView =
            foundWindow(externals.findWindowExA(d.defViewUnderWorkerW, 0, text::kListViewClass, text::kListViewTitle));
        if (announce) {
          showMessage(text::kWin10Success);
        }
        break;
      }
      if (d.workerWCursor == 0) {
        break;
      }
    }
  } else {
    d.programManager = externals.findWindowA(text::kProgmanClass, text::kProgmanTitle);
    d.programManagerDefView = externals.findWindowExA(d.programManager, 0, text::kDefViewClass, text::kEmpty);
    shellTargets.desktopListView =
        foundWindow(externals.findWindowExA(d.programManagerDefView, 0, text::kListViewClass, text::kListViewTitle));
  }

  // Windows 7, and later versions whose DefView is not under a WorkerW (before any WorkerW exists,
  // and from Windows 11 24H2 on, where the WorkerW is a child of Program Manager).
  if (d.defViewUnderWorkerW == 0) {
    d.programManager = externals.findWindowA(text::kProgmanClass, text::kProgmanTitle);
    d.programManagerDefView = externals.findWindowExA(d.programManager, 0, text::kDefViewClass, text::kEmpty);
    shellTargets.desktopListView =
        foundWindow(externals.findWindowExA(d.programManagerDefView, 0, text::kListViewClass, text::kListViewTitle));
    if (shellTargets.desktopListView.handle != 0 && announce) {
      showMessage(text::kSuccess);
    }
  }
}

// The start button of Vista and 7 is a top-level "Button" of the taskbar's own thread. Its title is
// in the user's language ("开始", "Start", "Démarrer", …), so it is found by its thread instead.
WindowHandle Program::findStartButton(const ShellWindow& taskbar) {
  if (taskbar.handle == 0 || taskbar.thread == 0) {
    return 0;
  }
  WindowHandle button = 0;
  for (int walked = 0; walked < kMaxButtonsWalked; ++walked) {
    button = externals.findWindowExA(0, button, text::kButtonClass, nullptr);
    if (button == 0 || externals.getWindowThreadProcessId(button) == taskbar.thread) {
      return button;
    }
  }
  return 0;
}

// The shell has (re)created its taskbar: after a restart the icon is gone from the notification
// area and every stored handle names a window that no longer exists (or, later, another window).
// Acted on at top level (the announcement is posted on): a sent message can arrive inside a call of a
// hide or a show, and must not undo what that call is doing.
void Program::onTaskbarCreated() {
  addTrayIconAgain();
  discovery = DiscoveryHandles{};
  findShellWindows(false);
  if (shellHidden && autoHideSuspended == 0) {
    hideAll(false);
  }
}

}  // namespace vantorel
