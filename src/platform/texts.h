// The system's own texts.
//
// What the user reads (box titles and texts, menu captions) is UTF-16 and reaches Windows through the
// wide calls, so it reads right whatever the system's ANSI code page is. What the program only looks
// up or names (the shell's classes and titles, the mutex, its own class, the tooltip) is ASCII and
// goes through the ANSI calls.
#pragma once

namespace vantorel::text {

// ---- Shown: UTF-16 ----
inline constexpr char16_t kMessageTitle[] = u"信息：";
inline constexpr char16_t kMenuRoot[] = u"菜单";
inline constexpr char16_t kSuspendAutoHide[] = u"关闭自动隐藏";
inline constexpr char16_t kResumeAutoHide[] = u"开启自动隐藏";
inline constexpr char16_t kExit[] = u"退出";
inline constexpr char16_t kSecondInstance[] = u"本工具禁止多开";
inline constexpr char16_t kIdleTimeFailed[] = u"取系统空闲时间失败";
inline constexpr char16_t kWin10Success[] = u"WIN10 Success!";
inline constexpr char16_t kSuccess[] = u"Success!";

// Fatal error boxes: ASCII, widened when shown (the text may name a library and a function).
inline constexpr char kOutOfMemory[] = "Not enough memory to start.";
inline constexpr char kNoHostWindow[] = "The program's window could not be created.";

// ---- Named or looked up: ASCII ----
inline constexpr char kTooltip[] = "Vantorel";
inline constexpr char kMutexName[] = "Lumeko";

// Window classes and titles of the shell's windows.
inline constexpr char kProgmanClass[] = "Progman";
inline constexpr char kProgmanTitle[] = "Program Manager";
inline constexpr char kWorkerWClass[] = "WorkerW";
inline constexpr char kDefViewClass[] = "SHELLDLL_DefView";
inline constexpr char kListViewClass[] = "SysListView32";
inline constexpr char kListViewTitle[] = "FolderView";
inline constexpr char kTaskbarClass[] = "Shell_TrayWnd";
// The taskbar of every further monitor (Windows 8 and later).
inline constexpr char kSecondaryTaskbarClass[] = "Shell_SecondaryTrayWnd";
// The start button of Vista and 7: a top-level window of this class on the taskbar's thread.
inline constexpr char kButtonClass[] = "Button";
inline constexpr char kEmpty[] = "";

// The message the shell broadcasts whenever its taskbar is created (also after a restart).
inline constexpr char kTaskbarCreated[] = "TaskbarCreated";

// The program's own window class.
inline constexpr char kHostWindowClass[] = "VantorelHostWindow";

}  // namespace vantorel::text
