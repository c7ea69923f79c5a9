// startup_floor.exe: the floor that vantorel.exe's start-up time is held against
// (tests/e2e/bench_wine.py, the "start-up ÷ floor" row).
//
// What any correct tool of this kind must do before the taskbar is hidden, with nothing else: it is
// built and linked as vantorel.exe is (the same entry routine, process_start.cpp, instead of the C
// runtime's start-up; the same resources and manifest, vantorel.rc, whose Common Controls 6
// dependency Wine activates at process start), and makes the Windows calls of the tool's start-up in
// the same order, on the same two threads, up to ShowWindow(taskbar, SW_HIDE). Functions that the
// tool binds by name (its table of external functions) are bound here the same way: the system
// library loaded once per entry, then GetProcAddress. No logic runs around the calls.
//
// Its own window class, mutex name and tooltip, so that it never meets the tool. On WM_CLOSE it
// ends as the tool does: its window destroyed, its notification icon deleted.
//
// THE CALL LIST is the functions guiThread(), startupWorker() and hideShell() below, with the search
// for the list view they share: when the tool's start-up changes, they are what changes. `python3
// tests/e2e/bench_wine.py --startup-calls` lists the calls of both start-ups from a relay trace and
// shows where they differ.
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tray/tray_icon_image.h"  // the tool's tray picture, embedded at build time

namespace {

constexpr char kWindowClass[] = "VantorelStartupFloor";
constexpr char kMutexName[] = "VantorelStartupFloorMutex";
constexpr char kTooltip[] = "Vantorel start-up floor";
constexpr UINT kTrayCallbackMessage = WM_APP + 100;
constexpr UINT kTrayIconId = 100;
constexpr UINT_PTR kMenuCommandBase = 20000;
constexpr int kWidth = 380;
constexpr int kHeight = 250;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// The tool's menu captions, as the UTF-16 it hands to AppendMenuW.
constexpr wchar_t kMenuRoot[] = L"\u83DC\u5355";                                 // 菜单
constexpr wchar_t kSuspendAutoHide[] = L"\u5173\u95ED\u81EA\u52A8\u9690\u85CF";  // 关闭自动隐藏
constexpr wchar_t kExit[] = L"\u9000\u51FA";                                     // 退出

// ---- Binding by name, as the tool's table of external functions does it -----------------------

struct Entry {
  const char* library;
  const char* function;
  HMODULE module;
  FARPROC address;
};

// The tool's declarations, library names as it spells them; each entry loads its library once.
Entry g_getDesktopWindow = {"user32.dll", "GetDesktopWindow", nullptr, nullptr};
Entry g_findWindowExA = {"user32.dll", "FindWindowExA", nullptr, nullptr};
Entry g_findWindowA = {"user32.dll", "FindWindowA", nullptr, nullptr};
Entry g_findWindowAnyTitle = {"user32.dll", "FindWindowA", nullptr, nullptr};  // an entry of its own
Entry g_showWindow = {"user32.dll", "ShowWindow", nullptr, nullptr};
Entry g_openMutexA = {"Kernel32", "OpenMutexA", nullptr, nullptr};
Entry g_createMutexA = {"kernel32.dll", "CreateMutexA", nullptr, nullptr};
Entry g_waitForSingleObject = {"kernel32.dll", "WaitForSingleObject", nullptr, nullptr};
Entry g_registerWindowMessageA = {"user32.dll", "RegisterWindowMessageA", nullptr, nullptr};
Entry g_changeWindowMessageFilterEx = {"user32.dll", "ChangeWindowMessageFilterEx", nullptr, nullptr};  // optional
Entry g_changeWindowMessageFilter = {"user32.dll", "ChangeWindowMessageFilter", nullptr, nullptr};      // optional
Entry g_getClassNameA = {"user32.dll", "GetClassNameA", nullptr, nullptr};
Entry g_getWindowThreadProcessId = {"user32.dll", "GetWindowThreadProcessId", nullptr, nullptr};
Entry g_getWindowLongA = {"user32.dll", "GetWindowLongA", nullptr, nullptr};

// How a library is taken from the system directory, decided at the first load by either thread.
enum Route : int { kUndecided, kSearchFlags, kFullPath };
std::atomic<int> g_route{kUndecided};

HMODULE loadSystemLibrary(const char* library) {
  int route = g_route.load(std::memory_order_acquire);
  if (route == kUndecided) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    route = kernel32 != nullptr && GetProcAddress(kernel32, "AddDllDirectory") != nullptr ? kSearchFlags : kFullPath;
    g_route.store(route, std::memory_order_release);
  }
  if (route == kSearchFlags) return LoadLibraryExA(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  UINT at = length;
  path[at++] = '\\';
  for (const char* c = library; *c != '\0'; ++c) {
    if (at + 1 >= MAX_PATH) return nullptr;
    path[at++] = *c;
  }
  path[at] = '\0';
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The bound address; nullptr for an optional entry that is missing. A required entry that cannot be
// bound ends the process (the tool shows a box and exits with -1).
template <typename Function>
Function bound(Entry& entry, bool required = true) {
  if (entry.address == nullptr) {
    if (entry.module == nullptr) entry.module = loadSystemLibrary(entry.library);
    if (entry.module != nullptr) entry.address = GetProcAddress(entry.module, entry.function);
    if (entry.address == nullptr && required) ExitProcess(static_cast<UINT>(-1));
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(entry.address));
}

using GetDesktopWindowFn = HWND(WINAPI*)();
using FindWindowExAFn = HWND(WINAPI*)(HWND, HWND, LPCSTR, LPCSTR);
using FindWindowAFn = HWND(WINAPI*)(LPCSTR, LPCSTR);
using ShowWindowFn = BOOL(WINAPI*)(HWND, int);
using OpenMutexAFn = HANDLE(WINAPI*)(DWORD, BOOL, LPCSTR);
using CreateMutexAFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
using WaitForSingleObjectFn = DWORD(WINAPI*)(HANDLE, DWORD);
using RegisterWindowMessageAFn = UINT(WINAPI*)(LPCSTR);
using ChangeWindowMessageFilterExFn = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
using ChangeWindowMessageFilterFn = BOOL(WINAPI*)(UINT, DWORD);
using GetWindowThreadProcessIdFn = DWORD(WINAPI*)(HWND, LPDWORD);
using GetClassNameAFn = int(WINAPI*)(HWND, LPSTR, int);
using GetWindowLongAFn = LONG(WINAPI*)(HWND, int);

// ---- What the two threads share -----------------------------------------------------------------

// A shell window as it was found: its handle and the thread that made it (0 for none).
struct Shell {
  HWND handle;
  DWORD thread;
};

struct State {
  HWND host;
  HMENU menuBar;
  HICON appIcon;
  HICON trayIcon;
  Shell listView;
  Shell taskbar;
  Shell startButton;
};
State g_state = {};

// The Windows version as major * 10 + minor, read from the process environment block as the tool
// reads it (no call); 0 where the block is not where it should be.
int windowsVersion() {
  std::uintptr_t block = 0;
  asm volatile("movl %%fs:0x30, %0" : "=r"(block));
  if ((block >> 28) != 7) return 0;
  const auto* words = reinterpret_cast<const volatile std::uint32_t*>(block);  // NOLINT(performance-no-int-to-ptr)
  return static_cast<int>(words[0xA4 / 4] * 10 + words[0xA8 / 4]);
}
constexpr int kWindows7 = 61;
constexpr int kWindowsVista = 60;

bool hasStartButton(int version) { return version == kWindowsVista || version == kWindows7; }

// The first image of the .ico bytes (the tool's tray picture): where it lies, its size and depth.
struct IcoImage {
  const BYTE* bytes;
  DWORD size;
  int width;
  int height;
  WORD bitCount;
};
std::uint32_t read32(const BYTE* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
IcoImage firstImage(const std::uint8_t* ico) {
  const BYTE* header = ico + read32(ico + 6 + 12);
  return IcoImage{header, read32(ico + 6 + 8), static_cast<int>(read32(header + 4)),
                  static_cast<int>(read32(header + 8)) / 2, static_cast<WORD>(header[14] | (header[15] << 8))};
}

// A window just found, with its thread; 0 without a call.
Shell found(HWND window) {
  if (window == nullptr) return Shell{nullptr, 0};
  return Shell{window, bound<GetWindowThreadProcessIdFn>(g_getWindowThreadProcessId)(window, nullptr)};
}

// A stored shell window is used only while its handle names a window of the thread and of the class
// (ASCII case ignored) it was found with; 0 is skipped without a call.
bool stillValid(const Shell& window, const char* expectedClass) {
  if (window.handle == nullptr || window.thread == 0 ||
      bound<GetWindowThreadProcessIdFn>(g_getWindowThreadProcessId)(window.handle, nullptr) != window.thread) {
    return false;
  }
  char name[64];
  if (bound<GetClassNameAFn>(g_getClassNameA)(window.handle, name, sizeof name) <= 0) return false;
  for (int i = 0;; ++i) {
    char a = name[i];
    char b = expectedClass[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

bool visible(HWND window) { return (bound<GetWindowLongAFn>(g_getWindowLongA)(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// ShowWindow(SW_HIDE) only for a window that is visible.
void hideIfVisible(HWND window) {
  if (visible(window)) bound<ShowWindowFn>(g_showWindow)(window, SW_HIDE);
}

// The desktop's list view: every top-level WorkerW for a SHELLDLL_DefView, then Progman's (on Windows
// 7 Progman's first), with its thread. No message box: the benchmark's desktop has no list view for
// the tool to greet.
Shell findListView(int version) {
  Shell listView = {nullptr, 0};
  HWND workerW = nullptr;
  HWND defViewUnderWorkerW = nullptr;
  if (version != kWindows7) {
    HWND desktop = bound<GetDesktopWindowFn>(g_getDesktopWindow)();
    for (int walked = 0; walked <= 256; ++walked) {
      workerW = bound<FindWindowExAFn>(g_findWindowExA)(desktop, workerW, "WorkerW", "");
      defViewUnderWorkerW = bound<FindWindowExAFn>(g_findWindowExA)(workerW, nullptr, "SHELLDLL_DefView", "");
      if (defViewUnderWorkerW != nullptr) {
        listView =
            found(bound<FindWindowExAFn>(g_findWindowExA)(defViewUnderWorkerW, nullptr, "SysListView32", "FolderView"));
        break;
      }
      if (workerW == nullptr) break;
    }
  } else {
    HWND progman = bound<FindWindowAFn>(g_findWindowA)("Progman", "Program Manager");
    HWND defView = bound<FindWindowExAFn>(g_findWindowExA)(progman, nullptr, "SHELLDLL_DefView", "");
    listView = found(bound<FindWindowExAFn>(g_findWindowExA)(defView, nullptr, "SysListView32", "FolderView"));
  }
  if (defViewUnderWorkerW == nullptr) {
    HWND progman = bound<FindWindowAFn>(g_findWindowA)("Progman", "Program Manager");
    HWND defView = bound<FindWindowExAFn>(g_findWindowExA)(progman, nullptr, "SHELLDLL_DefView", "");
    listView = found(bound<FindWindowExAFn>(g_findWindowExA)(defView, nullptr, "SysListView32", "FolderView"));
  }
  return listView;
}

// The taskbar, with its thread, and on Vista and 7 the start button: the top-level "Button" of the
// taskbar's thread.
void findTaskbar(int version) {
  g_state.taskbar = found(bound<FindWindowAFn>(g_findWindowAnyTitle)("Shell_TrayWnd", nullptr));
  if (!hasStartButton(version)) return;
  HWND button = nullptr;
  if (g_state.taskbar.handle != nullptr && g_state.taskbar.thread != 0) {
    for (int walked = 0; walked < 4096; ++walked) {
      button = bound<FindWindowExAFn>(g_findWindowExA)(nullptr, button, "Button", nullptr);
      if (button == nullptr ||
          bound<GetWindowThreadProcessIdFn>(g_getWindowThreadProcessId)(button, nullptr) == g_state.taskbar.thread) {
        break;
      }
    }
  }
  g_state.startButton = Shell{button, g_state.taskbar.thread};
}

NOTIFYICONDATAA trayRecord() {
  NOTIFYICONDATAA record = {};
  record.cbSize = NOTIFYICONDATAA_V1_SIZE;  // the first form's 88 bytes, as the tool sends it
  record.hWnd = g_state.host;
  record.uID = kTrayIconId;
  for (std::size_t i = 0; i < sizeof record.szTip - 1 && kTooltip[i] != '\0'; ++i) record.szTip[i] = kTooltip[i];
  return record;
}

// ---- The call list: the start-up worker ---------------------------------------------------------

DWORD WINAPI startupWorker(LPVOID) {
  // The single-instance guard: the mutex looked for, then made and kept.
  if (bound<OpenMutexAFn>(g_openMutexA)(MUTEX_ALL_ACCESS, TRUE, kMutexName) != nullptr) ExitProcess(0);
  bound<CreateMutexAFn>(g_createMutexA)(nullptr, FALSE, kMutexName);

  // Shell window discovery: the list view, then the taskbar (on Windows 7 also the start button).
  const int version = windowsVersion();
  g_state.listView = findListView(version);
  findTaskbar(version);

  // The notification icon, made from the tool's picture at its own size.
  const IcoImage image = firstImage(vantorel::kTrayIconImage);
  HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.bytes), image.size, TRUE, 0x00030000, image.width,
                                        image.height, LR_DEFAULTCOLOR);
  if (icon == nullptr && image.bitCount != 16) {
    icon = CreateIconFromResource(const_cast<BYTE*>(image.bytes), image.size, TRUE, 0x00030000);
  }
  if (icon != nullptr) {
    NOTIFYICONDATAA record = trayRecord();
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = kTrayCallbackMessage;
    record.hIcon = icon;
    Shell_NotifyIconA(NIM_ADD, &record);
    g_state.trayIcon = icon;
  }
  return 0;
}

// ---- The window procedure, entered as the tool's is ---------------------------------------------

HWND g_cachedWindow = nullptr;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The tool's entry: the procedure object from the creation parameters at WM_NCCREATE, kept in the
  // window's user data and at hand; messages before it read the (empty) user data.
  if (window == nullptr || window != g_cachedWindow) {
    void* object = reinterpret_cast<void*>(GetWindowLongPtrA(window, GWLP_USERDATA));  // NOLINT
    if (object == nullptr && message == WM_NCCREATE) {
      object = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;  // NOLINT(performance-no-int-to-ptr)
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    }
    if (object == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    g_cachedWindow = window;
  }
  switch (message) {
    case WM_TIMER:
      return 0;
    case WM_DESTROY: {
      const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      if (g_state.trayIcon != nullptr) {
        NOTIFYICONDATAA record = trayRecord();
        Shell_NotifyIconA(NIM_DELETE, &record);
        DestroyIcon(g_state.trayIcon);
        g_state.trayIcon = nullptr;
      }
      PostQuitMessage(0);
      return result;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// ---- The call list: the hide, and the GUI thread up to it and the loop ----------------------------

// The start-up hide (without the pointer): each stored window checked first; a list view or a taskbar
// that fails its check is looked for again (under Wine there is no list view to find); the list view,
// the taskbar and right after it every visible secondary taskbar (none under Wine), on Vista and 7
// the start button, each switched only when visible.
void hideShell() {
  const int version = windowsVersion();
  if (!stillValid(g_state.listView, "SysListView32")) g_state.listView = findListView(version);
  if (g_state.listView.thread != 0) hideIfVisible(g_state.listView.handle);
  bool taskbar = stillValid(g_state.taskbar, "Shell_TrayWnd");
  if (!taskbar) {
    findTaskbar(version);
    taskbar = g_state.taskbar.thread != 0;
  }
  if (taskbar) {
    hideIfVisible(g_state.taskbar.handle);
    HWND secondary = nullptr;
    for (int walked = 0; walked < 256; ++walked) {
      secondary = bound<FindWindowExAFn>(g_findWindowExA)(nullptr, secondary, "Shell_SecondaryTrayWnd", nullptr);
      if (secondary == nullptr) break;
      if (!visible(secondary)) continue;
      found(secondary);  // remembered with its thread for the next show
      hideIfVisible(secondary);
    }
  }
  if (hasStartButton(version) && stillValid(g_state.startButton, "Button")) hideIfVisible(g_state.startButton.handle);
}

// What happens to a crash: the system's own handling (the tool shows what it hid first).
LONG WINAPI crashFilter(EXCEPTION_POINTERS* /*exception*/) { return EXCEPTION_CONTINUE_SEARCH; }

// Returns whether the message loop is to run.
bool guiThread() {
  SetUnhandledExceptionFilter(crashFilter);
  GetCurrentThreadId();
  // The tool's one heap block (its last-input record).
  if (HeapAlloc(GetProcessHeap(), 0, sizeof(LASTINPUTINFO)) == nullptr) ExitProcess(static_cast<UINT>(-1));

  // The hidden window's menu bar: one popup with the two entries.
  g_state.menuBar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, kMenuCommandBase + 1, kSuspendAutoHide);
  AppendMenuW(popup, MF_STRING, kMenuCommandBase + 2, kExit);
  AppendMenuW(g_state.menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), kMenuRoot);

  HINSTANCE instance = GetModuleHandleA(nullptr);
  g_state.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = g_state.appIcon;
  windowClass.hIconSm = g_state.appIcon;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExA(&windowClass);

  const int left = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  g_state.host = CreateWindowExA(0, kWindowClass, "", kStyle, left, top, kWidth, kHeight, nullptr, g_state.menuBar,
                                 instance, &g_state);
  if (g_state.host == nullptr) ExitProcess(static_cast<UINT>(-1));
  RECT rect;
  if (GetWindowRect(g_state.host, &rect) && (rect.right - rect.left != kWidth || rect.bottom - rect.top != kHeight)) {
    MoveWindow(g_state.host, left, top, kWidth, kHeight, TRUE);
  }
  SendMessageA(g_state.host, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_state.appIcon));
  SendMessageA(g_state.host, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_state.appIcon));
  SendMessageA(g_state.host, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  // The shell's "TaskbarCreated", let through to the window also when the shell runs with less
  // rights (the filter functions are optional; Vista has only the older one).
  const UINT taskbarCreated = bound<RegisterWindowMessageAFn>(g_registerWindowMessageA)("TaskbarCreated");
  if (taskbarCreated != 0) {
    if (auto filterEx = bound<ChangeWindowMessageFilterExFn>(g_changeWindowMessageFilterEx, false)) {
      filterEx(g_state.host, taskbarCreated, MSGFLT_ALLOW, nullptr);
    } else if (auto filter = bound<ChangeWindowMessageFilterFn>(g_changeWindowMessageFilter, false)) {
      filter(taskbarCreated, MSGFLT_ADD);
    }
  }
  SetTimer(g_state.host, 1, 300, nullptr);
  SetTimer(g_state.host, 2, 50, nullptr);

  // The start-up work on its worker, waited for.
  DWORD threadId = 0;
  HANDLE worker = CreateThread(nullptr, 0, startupWorker, nullptr, 0, &threadId);
  bound<WaitForSingleObjectFn>(g_waitForSingleObject)(worker, INFINITE);
  CloseHandle(worker);

  hideShell();

  // The tool looks at its window once more before it enters its message loop.
  return IsWindow(g_state.host) != FALSE;
}

}  // namespace

// Entered from vantorel_start (process_start.cpp), as the tool's WinMain is.
int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  if (!guiThread()) return 0;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
