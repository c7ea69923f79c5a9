// fixture.exe: builds a desktop window tree like the one a Windows shell has, for the program under
// test to find, and keeps it until asked to go (WM_QUIT to its thread, WM_CLOSE to any of its
// windows, or the named event given with --stop).
//
//   fixture LAYOUT [--stop EVENT-NAME] [--secondary N] [--then LAYOUT]
//
// Layouts (every window visible):
//   progman         Progman "Program Manager" > SHELLDLL_DefView "" > SysListView32 "FolderView"
//   workerw         WorkerW "" (empty) first, then WorkerW "" > SHELLDLL_DefView "" > SysListView32 "FolderView"
//   win11-24h2      Progman "Program Manager" > SHELLDLL_DefView "" > SysListView32 "FolderView", and beside
//                   the DefView a WorkerW "" that is a child of Progman (Windows 11 24H2): no top-level WorkerW
//   progman-nolist  Progman "Program Manager" > SHELLDLL_DefView "" (no list view)
//   progman-empty   Progman "Program Manager" alone
//   workerw-nolist  WorkerW "" (empty) first, then WorkerW "" > SHELLDLL_DefView "" (no list view)
//   both            the progman and the workerw trees together
//   none            no tree (yet): a shell that has not started
//   demo            a desktop to look at: the progman tree as one borderless window over the whole screen,
//                   beneath the taskbar, its list view in icon view with a dozen labelled icons from the
//                   system's DLLs in columns from the top left (see the demo section below)
//
// --secondary N makes N secondary taskbars too: visible top-level windows of class
// "Shell_SecondaryTrayWnd", as Windows 8 and later put on every further monitor. (Wine has one screen:
// they are strips on it. The fixture never makes a "Shell_TrayWnd": Wine sends the notification
// area's messages to the first one it finds.)
//
// While it runs, messages posted to its hidden window of class "VantorelE2EFixture" change the
// desktop as a shell would:
//   WM_APP + 1   the tree is replaced: every window of it destroyed, then the layout of --then (by
//                default the first one) built anew, with new handles (an Explorer restart)
//   WM_APP + 2   one more secondary taskbar (a monitor plugged in)
//   WM_APP + 3   the tree destroyed, none built (an Explorer that has ended; WM_APP + 1 builds the next)
//
// Prints "ready <pid>" once the tree exists; "tree <n> <list-view-handle> <tick>" after every build of
// a tree (n from 1; the handle in hex, 0 without a list view; the tick at which the build began);
// "gone <tick>" after WM_APP + 3; "secondary <n> <handle>" for every secondary taskbar made; "bye"
// when it goes; and a "window" line for every show and hide of one of its windows (see helper_io.h),
// from before "ready" on. The demo first prints one line per icon, "item <index> <left> <top> <right>
// <bottom> <label>" (its icon's rectangle on the screen), and "icons <loaded> <total>".
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <cstring>

#include "helper_io.h"

namespace {

using helper::out;

// Every show and hide of the fixture's windows, as their window procedures receive it, on stdout:
// "window <tick> <1|0> <class>@<top-level class> <last-input-tick>" (see helper_io.h).
void log_visibility(HWND hwnd, LPARAM lparam) {
  char line[512];
  const int n = helper::visibility_line(hwnd, *reinterpret_cast<const WINDOWPOS*>(lparam), line, sizeof line - 1);
  if (n > 0) out("%s\n", line);
}

// The list views' own procedure (comctl32's), which the fixture wraps to log their shows and hides.
WNDPROC g_list_proc = nullptr;

LRESULT CALLBACK list_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_WINDOWPOSCHANGED) log_visibility(hwnd, lparam);
  return CallWindowProcA(g_list_proc, hwnd, message, wparam, lparam);
}

LRESULT CALLBACK frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    case WM_WINDOWPOSCHANGED:
      log_visibility(hwnd, lparam);
      return DefWindowProcA(hwnd, message, wparam, lparam);
    case WM_SIZE: {
      // The children fill their parent, as on a real desktop.
      HWND child = GetWindow(hwnd, GW_CHILD);
      if (child != nullptr) {
        MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      }
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

bool register_class(const char* name, HBRUSH background) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = frame_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

HWND make_top(const char* cls, const char* title, int x, int y, int w, int h) {
  return CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND make_defview(HWND parent) {
  RECT r{};
  GetClientRect(parent, &r);
  return CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, r.right, r.bottom,
                         parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND make_list(HWND defview, const char* const* items, int item_count) {
  RECT r{};
  GetClientRect(defview, &r);
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "FolderView", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, r.right, r.bottom,
                              defview, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (list == nullptr) return nullptr;
  g_list_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&list_proc)));
  for (int i = 0; i < item_count; ++i) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>(items[i]);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  return list;
}

// The top-level windows of the tree built last (destroyed when it is replaced), and its list view.
HWND g_roots[4] = {};
int g_root_count = 0;
HWND g_list = nullptr;

HWND add_root(HWND hwnd) {
  if (hwnd != nullptr && g_root_count < 4) g_roots[g_root_count++] = hwnd;
  return hwnd;
}

bool build_progman(bool with_defview, bool with_list, bool with_child_worker = false) {
  HWND progman = add_root(make_top("Progman", "Program Manager", 40, 40, 420, 300));
  if (progman == nullptr) return false;
  if (!with_defview) return true;
  HWND defview = make_defview(progman);
  if (defview == nullptr) return false;
  static const char* const kItems[] = {"Progman icon 1", "Progman icon 2", "Progman icon 3"};
  if (with_list && (g_list = make_list(defview, kItems, 3)) == nullptr) return false;
  if (with_child_worker) {
    // Windows 11 24H2 keeps the WorkerW that draws the wallpaper under Progman, after the DefView.
    RECT r{};
    GetClientRect(progman, &r);
    HWND worker = CreateWindowExA(0, "WorkerW", "", WS_CHILD | WS_VISIBLE, 0, r.bottom / 2, r.right, r.bottom / 2,
                                  progman, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (worker == nullptr) return false;
    SetWindowPos(worker, defview, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return true;
}

bool build_workerw(bool with_list) {
  HWND worker = add_root(make_top("WorkerW", "", 500, 40, 420, 300));
  if (worker == nullptr) return false;
  HWND defview = make_defview(worker);
  if (defview == nullptr) return false;
  static const char* const kItems[] = {"WorkerW icon 1", "WorkerW icon 2"};
  if (with_list && (g_list = make_list(defview, kItems, 2)) == nullptr) return false;
  // The empty WorkerW comes first in the window order, so a search that stops at the first WorkerW
  // finds no DefView.
  HWND empty = add_root(make_top("WorkerW", "", 500, 380, 300, 120));
  if (empty == nullptr) return false;
  SetWindowPos(empty, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  HWND first = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr);
  if (first != empty) {
    out("error the empty WorkerW is not first\n");
    return false;
  }
  return true;
}

// --- The demo desktop ------------------------------------------------------------------------------

// A calm blue behind everything: the list view, its DefView and Program Manager all paint it, so that
// with the list view hidden the screen is one plain colour.
constexpr COLORREF kDemoBackground = RGB(0x1C, 0x5D, 0x99);

struct DemoIcon {
  const char* label;
  const char* file;
  int resource;  // the icon group's resource id in the file
};

// The desktop's own items first, then a few folders and files, as on a desktop in use. The icons are
// Wine's own (shell32.dll and notepad.exe).
constexpr DemoIcon kDemoIcons[] = {
    {"Computer", "shell32.dll", 16},   {"Recycle Bin", "shell32.dll", 142},    {"Documents", "shell32.dll", 235},
    {"Network", "shell32.dll", 18},    {"Notepad", "notepad.exe", 768},        {"Projects", "shell32.dll", 4},
    {"Photos 2026", "shell32.dll", 4}, {"Downloads", "shell32.dll", 4},        {"Meeting notes", "shell32.dll", 2},
    {"Beach.jpg", "shell32.dll", 226}, {"Theme song.mp3", "shell32.dll", 225}, {"Trailer.avi", "shell32.dll", 224},
};
constexpr int kDemoIconCount = sizeof kDemoIcons / sizeof kDemoIcons[0];

WNDPROC g_demo_next_proc = nullptr;

// Where Program Manager goes in the window order: right below the taskbar (which Wine keeps at the
// very bottom), or at the bottom when there is none.
HWND demo_below() {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  return tray != nullptr ? tray : HWND_BOTTOM;
}

// Program Manager and its DefView: painted in the background colour, and Program Manager stays at the
// bottom of the window order, below the taskbar, whatever is clicked.
LRESULT CALLBACK demo_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(hwnd, &r);
      HBRUSH brush = CreateSolidBrush(kDemoBackground);
      FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      if (GetParent(hwnd) == nullptr && (pos->flags & SWP_NOZORDER) == 0) {
        pos->hwndInsertAfter = demo_below();
      }
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return CallWindowProcA(g_demo_next_proc, hwnd, message, wparam, lparam);
  }
}

// The top of the taskbar, where the icon columns end (the screen's bottom without a taskbar).
int demo_icons_bottom() {
  RECT taskbar{};
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  if (tray != nullptr && GetWindowRect(tray, &taskbar) && taskbar.top > 0) return taskbar.top;
  return GetSystemMetrics(SM_CYSCREEN);
}

bool build_demo() {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  // Wine's taskbar has a button for every visible top-level window without an owner: a hidden owner
  // keeps Program Manager off it, as on Windows.
  HWND owner =
      CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND progman = add_root(CreateWindowExA(WS_EX_TOOLWINDOW, "Progman", "Program Manager", WS_POPUP | WS_CLIPCHILDREN, 0,
                                          0, width, height, owner, nullptr, GetModuleHandleA(nullptr), nullptr));
  if (progman == nullptr) return false;
  g_demo_next_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(progman, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(demo_proc)));
  HWND defview = make_defview(progman);
  if (defview == nullptr) return false;
  SetWindowLongPtrA(defview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(demo_proc));
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "FolderView",
                              WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_ALIGNLEFT | LVS_NOSCROLL | LVS_SHAREIMAGELISTS, 0,
                              0, width, height, defview, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (list == nullptr) return false;
  g_list = list;

  const int icon_w = GetSystemMetrics(SM_CXICON);
  const int icon_h = GetSystemMetrics(SM_CYICON);
  HIMAGELIST images = ImageList_Create(icon_w, icon_h, ILC_COLOR32 | ILC_MASK, kDemoIconCount, 0);
  int loaded = 0;
  for (const DemoIcon& icon : kDemoIcons) {
    HICON large = nullptr;
    // A negative index asks for the icon group with that resource id.
    if (ExtractIconExA(icon.file, -icon.resource, &large, nullptr, 1) >= 1 && large != nullptr) {
      ++loaded;
    } else {
      large = LoadIconA(nullptr, IDI_APPLICATION);
    }
    ImageList_AddIcon(images, large);
  }
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  SendMessageA(list, LVM_SETBKCOLOR, 0, kDemoBackground);
  SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, CLR_NONE);
  SendMessageA(list, LVM_SETTEXTCOLOR, 0, RGB(0xFF, 0xFF, 0xFF));
  SendMessageA(list, LVM_SETICONSPACING, 0, MAKELPARAM(80, 76));

  // Columns from the top left, top to bottom, as the desktop arranges its icons.
  const int spacing = static_cast<int>(SendMessageA(list, LVM_GETITEMSPACING, FALSE, 0));
  const int step_x = LOWORD(spacing);
  const int step_y = HIWORD(spacing);
  const int rows = (demo_icons_bottom() - 4) / step_y > 0 ? (demo_icons_bottom() - 4) / step_y : 1;
  for (int i = 0; i < kDemoIconCount; ++i) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.iImage = i;
    item.pszText = const_cast<char*>(kDemoIcons[i].label);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }

  ShowWindow(progman, SW_SHOWNOACTIVATE);
  // The list view arranges its items at its first painting: they are placed after that.
  UpdateWindow(progman);
  SetWindowPos(progman, demo_below(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Under Wine's virtual desktop a window shown later is drawn above the others whatever the window
  // order says (its X window is only ever raised): the taskbar is raised over it once more.
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  if (tray != nullptr) SetWindowPos(tray, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (int i = 0; i < kDemoIconCount; ++i) {
    // The position is that of the icon, which is centred in its column.
    POINT at{(i / rows) * step_x + (step_x - icon_w) / 2, 4 + (i % rows) * step_y};
    SendMessageA(list, LVM_SETITEMPOSITION32, i, reinterpret_cast<LPARAM>(&at));
  }
  UpdateWindow(progman);
  for (int i = 0; i < kDemoIconCount; ++i) {
    RECT r{};
    r.left = LVIR_ICON;
    SendMessageA(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
    out("item %d %ld %ld %ld %ld %s\n", i, r.left, r.top, r.right, r.bottom, kDemoIcons[i].label);
  }
  out("icons %d %d\n", loaded, kDemoIconCount);
  return true;
}

// --- Changes while it runs ---------------------------------------------------------------------------

constexpr UINT kReplaceTree = WM_APP + 1;
constexpr UINT kAddSecondary = WM_APP + 2;
constexpr UINT kDestroyTree = WM_APP + 3;

int g_trees = 0;
int g_secondaries = 0;

bool build(const char* layout) {
  const DWORD begun = GetTickCount();
  g_root_count = 0;
  g_list = nullptr;
  bool ok = false;
  if (std::strcmp(layout, "progman") == 0) {
    ok = build_progman(true, true);
  } else if (std::strcmp(layout, "win11-24h2") == 0) {
    ok = build_progman(true, true, true);
  } else if (std::strcmp(layout, "progman-nolist") == 0) {
    ok = build_progman(true, false);
  } else if (std::strcmp(layout, "progman-empty") == 0) {
    ok = build_progman(false, false);
  } else if (std::strcmp(layout, "workerw") == 0) {
    ok = build_workerw(true);
  } else if (std::strcmp(layout, "workerw-nolist") == 0) {
    ok = build_workerw(false);
  } else if (std::strcmp(layout, "both") == 0) {
    ok = build_progman(true, true) && build_workerw(true);
  } else if (std::strcmp(layout, "none") == 0) {
    ok = true;
  } else if (std::strcmp(layout, "demo") == 0) {
    ok = build_demo();
  } else {
    out("error unknown layout %s\n", layout);
    return false;
  }
  if (!ok) {
    out("error could not build %s (%lu)\n", layout, GetLastError());
    return false;
  }
  out("tree %d %lX %lu\n", ++g_trees, helper::handle_number(g_list), begun);
  return true;
}

// Ends the tree as an ending shell's windows end: each top-level window destroyed with its children.
void destroy_tree() {
  for (int i = 0; i < g_root_count; ++i) {
    if (IsWindow(g_roots[i])) DestroyWindow(g_roots[i]);
  }
  g_root_count = 0;
  g_list = nullptr;
}

// A secondary taskbar: a strip right of the trees' windows, each below the last, kept out of Wine's
// taskbar (a tool window) and above other windows, as the real ones are.
bool add_secondary() {
  const int index = g_secondaries;
  HWND bar = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "Shell_SecondaryTrayWnd", "", WS_POPUP | WS_VISIBLE, 600,
                             400 + 40 * index, 400, 30, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (bar == nullptr) {
    out("error could not make a secondary taskbar (%lu)\n", GetLastError());
    return false;
  }
  out("secondary %d %lX\n", ++g_secondaries, helper::handle_number(bar));
  return true;
}

const char* g_next_layout = nullptr;

LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReplaceTree:
      destroy_tree();
      build(g_next_layout);
      return 0;
    case kAddSecondary:
      add_secondary();
      return 0;
    case kDestroyTree:
      destroy_tree();
      out("gone %lu\n", GetTickCount());
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return helper::usage("fixture LAYOUT [--stop EVENT-NAME] [--secondary N] [--then LAYOUT]");
  const char* layout = argv[1];
  HANDLE stop = nullptr;
  if (const char* event = helper::option(argc, argv, 2, "--stop")) {
    stop = CreateEventA(nullptr, TRUE, FALSE, event);
  }
  const char* secondary = helper::option(argc, argv, 2, "--secondary");
  const long secondaries = secondary != nullptr ? helper::parse_long(secondary) : 0;
  const char* then = helper::option(argc, argv, 2, "--then");
  g_next_layout = then != nullptr ? then : layout;

  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LISTVIEW_CLASSES;
  InitCommonControlsEx(&icc);

  HBRUSH desk = CreateSolidBrush(RGB(0x30, 0x60, 0x90));
  if (!register_class("Progman", desk) || !register_class("WorkerW", desk) ||
      !register_class("SHELLDLL_DefView", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)) ||
      !register_class("Shell_SecondaryTrayWnd", GetSysColorBrush(COLOR_BTNFACE))) {
    out("error RegisterClass %lu\n", GetLastError());
    return 2;
  }
  if (helper::message_window("VantorelE2EFixture", control_proc) == nullptr) return 2;

  if (!build(layout)) return 2;
  for (long i = 0; i < secondaries; ++i) {
    if (!add_secondary()) return 2;
  }
  out("ready %lu\n", GetCurrentProcessId());

  for (;;) {
    DWORD count = stop != nullptr ? 1 : 0;
    DWORD wait = MsgWaitForMultipleObjects(count, &stop, FALSE, INFINITE, QS_ALLINPUT);
    if (stop != nullptr && wait == WAIT_OBJECT_0) break;
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (quit) break;
  }
  out("bye\n");
  return 0;
}
