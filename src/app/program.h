// The program: its whole state and every handler, owned by one object that holds the seam.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/externals.h"
#include "platform/win32.h"

namespace vantorel {

class Program;

using Handler = void (Program::*)();
using WindowsVersionCode = std::int32_t;
inline constexpr WindowsVersionCode kWindowsVista = 60;
inline constexpr WindowsVersionCode kWindows7 = 61;

// Vista and 7 have a start button of their own beside the taskbar.
inline bool hasStartButtonWindow(WindowsVersionCode version) {
  return version == kWindowsVista || version == kWindows7;
}

// A shell window the program switches: its handle (0 when not found) and the thread that made it.
// The handle counts only while it still names a window of that thread and of the class it was found
// as: the shell may restart, and Windows give its handles to other windows.
struct ShellWindow {
  WindowHandle handle = 0;
  std::uint32_t thread = 0;
};

// The shell windows the program hides and shows.
struct ShellTargets {
  ShellWindow desktopListView;
  ShellWindow taskbarWindow;
  ShellWindow startButtonWindow;
};

// The taskbars of further monitors that a hide found visible and hid, for the next show to show again.
// Fixed in size so that no tick allocates; a hide that finds it full leaves further ones shown.
inline constexpr std::size_t kMaxSecondaryTaskbars = 16;
struct SecondaryTaskbars {
  std::array<ShellWindow, kMaxSecondaryTaskbars> hidden{};
  std::size_t count = 0;
};

// Working handles of shell window discovery, kept as the searches left them.
struct DiscoveryHandles {
  WindowHandle desktop = 0;
  WindowHandle workerWCursor = 0;
  WindowHandle defViewUnderWorkerW = 0;
  WindowHandle programManager = 0;
  WindowHandle programManagerDefView = 0;
};

struct Timer {
  std::uintptr_t id;  // the platform timer's identifier on the host window
  std::int32_t periodMs;
  bool running;
  Handler tick;
};

struct MenuEntry {
  std::int32_t level;
  const char16_t* caption;
  std::int32_t shortcutIndex;
  bool hidden;
  bool disabled;
  bool checked;
  Handler handler;  // null for an entry that only holds others
};

// MF_CHECKED (0x8) and MF_GRAYED (0x1) as the entry's flags ask; MF_STRING (0) otherwise.
inline std::uint32_t menuItemFlags(const MenuEntry& entry) {
  return (entry.checked ? 0x0008u : 0u) | (entry.disabled ? 0x0001u : 0u);
}

inline constexpr std::size_t kMenuEntryCount = 3;
inline constexpr std::size_t kRootEntry = 0;
inline constexpr std::size_t kToggleEntry = 1;
inline constexpr std::size_t kExitEntry = 2;

inline constexpr std::int32_t kHostWidth = 380;
inline constexpr std::int32_t kHostHeight = 250;
inline constexpr std::int32_t kDeclaredLeft = 50;
inline constexpr std::int32_t kDeclaredTop = 50;

inline constexpr std::int32_t kIdlePeriodMs = 300;
inline constexpr std::int32_t kClickPeriodMs = 50;
inline constexpr std::int32_t kClickPeriodAfterResumeMs = 500;
inline constexpr std::int32_t kHideAfterIdleMs = 3000;
inline constexpr std::int32_t kShowBelowIdleMs = 1000;

inline constexpr std::uint32_t kTrayIconId = 100;
inline constexpr std::uint32_t kMenuCommandBase = 20000;
inline constexpr std::size_t kTooltipBytes = 62;
inline constexpr std::int32_t kPopupOffset = 5;

enum TrayEventCode : std::int32_t {
  kTrayLeftClick = 1,
  kTrayLeftDoubleClick = 2,
  kTrayRightClick = 3,
};

struct HostWindow {
  WindowHandle handle = 0;
  MenuHandle menuBar = 0;
  IconHandle appIcon = 0;
  IconHandle trayIcon = 0;                  // owned: destroyed whenever it is replaced or removed
  const char* trayTooltip = nullptr;        // the tooltip the icon was given
  std::uint32_t taskbarCreatedMessage = 0;  // the shell's registered message; 0 when it could not be
  Timer idleTimer{};
  Timer clickTimer{};
  std::array<MenuEntry, kMenuEntryCount> menu{};
};

// Where an .ico file's first image lies, with the header fields the icon is made from.
struct IcoImage {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // the image's own height: biHeight / 2
  std::uint16_t bitCount = 0;
};

// Finds the first image of .ico bytes. False when the bytes are no icon file, or when the image or
// its header do not lie wholly inside `length`.
bool locateIcoImage(const std::uint8_t* bytes, std::size_t length, IcoImage* image);

inline constexpr std::size_t kMaxCleanupRoutines = 4;

class Program final : public WindowProcedure, public ThreadBody, public FatalHandler, public CrashHandler {
 public:
  explicit Program(Win32& win);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole process: programMain, then the end work of the GUI thread and the exit.
  [[noreturn]] void run();

  // ---- Start-up and lifecycle ----
  std::int32_t programMain();
  std::int32_t startupRoutine();
  void registerCleanup(Handler routine);
  void releaseLastInputInfo();
  void onHostWindowCreated();
  void runStartupWork();
  [[noreturn]] void endProgram(std::int32_t exitCode);
  [[noreturn]] void fatalError(const char* text) override;
  // The process's top-level exception filter: shows what may be hidden, takes the icon away, and lets
  // the process end. On any thread, in any state; it allocates nothing and takes no lock.
  void onCrash(std::uint32_t exceptionCode) override;
  void checkSingleInstance();
  void discoverShellWindows();
  void onTaskbarCreated();

  // ---- Auto-hide engine ----
  // Hides the shell's windows (and the pointer when asked); what is hidden already is left alone, so
  // a hide while hidden puts back what the shell has shown again since.
  void hideAll(bool includePointer);
  void showAll();
  WindowsVersionCode probeWindowsVersion();
  void onIdleTick();
  void onClickTick();

  // ---- Host window ----
  void loadHostWindow();
  void setTimerPeriod(Timer& timer, std::int32_t periodMs);
  void setItemCaption(std::size_t entry, const char16_t* text);
  std::intptr_t windowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) override;

  // ---- Tray icon, popup menu and commands ----
  void installTrayIcon();
  void setTrayIcon(const std::uint8_t* bytes, std::size_t length, const char* tooltip);
  IconHandle iconFromIcoBytes(const std::uint8_t* bytes, std::size_t length);
  void applyTrayIcon(IconHandle newIcon, const char* tooltip);
  void onTrayCallback(std::uintptr_t wParam, std::intptr_t lParam);
  void onTrayEvent(std::int32_t code);
  void popUpTrayMenu(std::size_t entry);
  MenuHandle buildPopupMenu(std::size_t entry, std::uint32_t identifier);
  void onMenuCommand(std::uint32_t identifier);
  void onToggleSelected();
  void onExitSelected();

  // The message box of the program's own messages: task-modal, titled "信息：" unless given.
  // Returns 0 for OK, 1 Cancel, 2 Abort, 3 Retry, 4 Ignore, 5 Yes, 6 No.
  std::int32_t showMessage(const char16_t* text, std::uint32_t flags = 0, const char16_t* title = nullptr,
                           WindowHandle owner = 0);

  // ---- State ----
  Win32& win;
  Externals externals;
  std::uint32_t guiThreadId = 0;
  std::atomic<bool> eventsSuppressed{false};
  bool messageLoopStarted = false;
  // The thread that ends the process; 0 while none does. Both threads may fail or end at once during
  // start-up: the first claim wins, the other thread waits for the end.
  std::atomic<std::uint32_t> endingThread{0};
  // The thread whose crash the exception filter handles; 0 before any.
  std::atomic<std::uint32_t> crashingThread{0};
  // Hides under way on the GUI thread, for a crash on another thread to wait for.
  std::atomic<std::int32_t> hidesUnderWay{0};
  // Whether the last switch of the shell's windows was a hide (the pointer aside): what an end shows
  // again, and while auto-hiding is on, what each idle tick keeps so.
  bool shellHidden = false;
  bool idleFailureBoxOpen = false;
  std::int32_t quitCode = 0;
  LastInputInfo* lastInputInfo = nullptr;
  std::int32_t idleMs = 0;
  std::int32_t itemsHidden = 0;
  std::int32_t autoHideSuspended = 0;
  ShellTargets shellTargets;
  SecondaryTaskbars secondaryTaskbars;
  DiscoveryHandles discovery;
  // Whether the start-up's discovery has run: only then does a hide look again for what is lost (a
  // start-up without its worker thread leaves the shell alone).
  bool shellDiscovered = false;
  HostWindow host;
  std::array<Handler, kMaxCleanupRoutines> cleanupRoutines = {};
  std::size_t cleanupCount = 0;

 private:
  std::uint32_t threadMain(void* parameter) override;
  // Discovery's searches: the desktop list view (with its message when `announce`), then everything.
  void findDesktopListView(WindowsVersionCode version, bool announce);
  void findShellWindows(bool announce);
  // A window just found, with the thread that made it.
  ShellWindow foundWindow(WindowHandle handle);
  WindowHandle findStartButton(const ShellWindow& taskbar);
  // Whether a stored window is still the one it was found as: the same thread, the same class.
  bool isShellWindow(const ShellWindow& window, const char* className);
  bool isVisible(WindowHandle window);
  bool ending() const { return eventsSuppressed.load(std::memory_order_seq_cst); }
  // ShowWindow(SW_HIDE) for a checked shell window that is visible, unless the end has begun.
  void hideIfVisible(WindowHandle window);
  // ShowWindow(SW_SHOWNORMAL) for a stored shell window that is still valid; nothing for 0 or a stale one.
  void showShellWindow(const ShellWindow& window, const char* className);
  void hideSecondaryTaskbars();
  void showSecondaryTaskbars();
  void dropStaleSecondaryTaskbars();
  // The ends that the program did not choose (a quit message, WM_CLOSE, the end of the session)
  // show what it has hidden first.
  void showAllIfHidden();
  // What the ends after a crash or a fatal error show, on the terms of Externals::boundAddress, with
  // ShowWindowAsync: a hung shell cannot hold the end.
  void restoreNow();
  void showNow(const ShellWindow& window, const char* className);
  void deleteTrayIconNow();
  void listenForTaskbarCreated();
  void addTrayIconAgain();
  void fillTrayRecord(NotifyIconRecord& record, IconHandle icon, const char* tooltip) const;
  MenuHandle buildMenuBar();
  void onHostWindowDestroyed();
  void createTimer(Timer& timer);
  void runEndWork();
  [[noreturn]] void exitNow(std::int32_t exitCode);
  [[noreturn]] void waitForever();
};

}  // namespace vantorel
