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

// The shell windows the program hides and shows; 0 when not found. A handle counts only while it
// names a window of the class it was found as: the shell may restart, and its handles be reused.
struct ShellTargets {
  WindowHandle desktopListView = 0;
  WindowHandle taskbarWindow = 0;
  WindowHandle startButtonWindow = 0;
};

// The taskbars of further monitors that a hide found visible and hid, for the next show to show again.
// Fixed in size so that no tick allocates; a hide that finds it full leaves further ones shown.
inline constexpr std::size_t kMaxSecondaryTaskbars = 16;
struct SecondaryTaskbars {
  std::array<WindowHandle, kMaxSecondaryTaskbars> hidden{};
  std::size_t count = 0;
};

// How long after the shell's TaskbarCreated the idle ticks look for a desktop list view not yet made.
inline constexpr std::uint32_t kLateListViewSearchMs = 10000;

// Working handles of shell window discovery, kept as the searches left them.
struct DiscoveryHandles {
  WindowHandle desktop = 0;
  WindowHandle workerWCursor = 0;
  WindowHandle defViewUnderWorkerW = 0;
  WindowHandle programManager = 0;
  WindowHandle programManagerDefView = 0;
};

struct Timer {
  const char16_t* name;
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

enum class EndReason : std::uint32_t {
  kNone = 0,
  kFatalError = 1,  // its box is open, or about to be
  kEnd = 2,         // endProgram
};

// The claim on the end of the process: the claiming thread in the low half, why in the high half, in
// one 64-bit word so that one compare-exchange makes it. An integer, not a struct: every compiler
// then makes it one locked instruction (cmpxchg8b on i686) without a library call.
using EndClaim = std::uint64_t;
inline constexpr EndClaim endClaimOf(std::uint32_t thread, EndReason reason) {
  return (static_cast<std::uint64_t>(reason) << 32) | thread;
}
inline constexpr std::uint32_t claimingThread(EndClaim claim) { return static_cast<std::uint32_t>(claim); }
static_assert(std::atomic<EndClaim>::is_always_lock_free, "one locked instruction (cmpxchg8b on i686)");

class Program final : public WindowProcedure, public ThreadBody, public FatalHandler {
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
  void checkSingleInstance();
  void discoverShellWindows();
  void onTaskbarCreated();

  // ---- Auto-hide engine ----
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
  // Which thread ends the process, and why; empty while none does. Both threads may fail or end at
  // once during start-up: the first claim wins, the other thread waits for the end.
  std::atomic<EndClaim> endClaim{0};
  bool idleFailureBoxOpen = false;
  std::int32_t quitCode = 0;
  LastInputInfo* lastInputInfo = nullptr;
  std::int32_t idleMs = 0;
  std::int32_t itemsHidden = 0;
  std::int32_t autoHideSuspended = 0;
  ShellTargets shellTargets;
  SecondaryTaskbars secondaryTaskbars;
  DiscoveryHandles discovery;
  // After the shell's TaskbarCreated: whether idle ticks still look for a late desktop list view, and
  // since when (GetTickCount).
  bool lateListViewSearch = false;
  std::uint32_t lateListViewSearchSince = 0;
  HostWindow host;
  std::array<Handler, kMaxCleanupRoutines> cleanupRoutines = {};
  std::size_t cleanupCount = 0;

 private:
  std::uint32_t threadMain(void* parameter) override;
  // Discovery's searches: the desktop list view (with its message when `announce`), then everything.
  void findDesktopListView(WindowsVersionCode version, bool announce);
  void findShellWindows(bool announce);
  WindowHandle findStartButton(WindowHandle taskbar);
  void lookForLateListView(std::uint32_t uptime);
  // Whether a stored handle still names a window of the class it was found as.
  bool isShellWindow(WindowHandle window, const char* className);
  // ShowWindow for a stored shell handle that is still valid; nothing for 0 or a stale one. Whether
  // the call was made.
  bool showShellWindow(WindowHandle window, const char* className, std::int32_t command);
  void hideSecondaryTaskbars();
  void showSecondaryTaskbars();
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
