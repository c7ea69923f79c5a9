// menuhook.dll: lets the probe read the program's popup menus. Another process cannot read a menu
// (its handle is useless outside the owner), so `probe menu` hooks the program's GUI thread with
// this DLL (WH_CALLWNDPROC). Inside the program it reports, as UTF-8 lines sent with WM_COPYDATA to
// the probe's window of class "VantorelE2EMenuSink":
//   popup <item-count>                                  at WM_INITMENUPOPUP, then for each item
//   item <position> <id> <state-hex> <text-ansi-hex> <text>
//   command <id>                                        a WM_COMMAND from a menu (sent or posted)
//   exitmenu                                            the menu loop ended
// and, when the window is sent the registered message "VantorelE2EMenuBar" (`probe menubar`), its
// menu bar, each item by its path ("1" the bar's second item, "1.0" the first item of its popup):
//   bar <path> <id> <state-hex> <text-ansi-hex> <text>
//   barend <item-count>
// The texts are read as the menu shows them (GetMenuStringW, as UTF-8) and, for the bytes a program
// of the ANSI code page would get, with GetMenuStringA.
// `probe shows` hooks a thread with ShowHookProc and ShowMessageHookProc instead, to learn when its
// windows are shown and hidden (the moment their window procedure is told, not when a poll happens
// to look) and, in the shell's thread, when the desktop window is told that a top-level window ended.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "helper_io.h"

namespace {

constexpr char kSinkClass[] = "VantorelE2EMenuSink";
constexpr char kShowSinkClass[] = "VantorelE2EShowSink";
constexpr ULONG_PTR kMenuTag = 0x4D454E55;  // "MENU"
constexpr ULONG_PTR kShowTag = 0x53484F57;  // "SHOW"
// A property of the show sink's window: the id (+ 1) of the notification icon that a "destroyed"
// line asks about.
constexpr char kIconIdProperty[] = "VantorelE2EIconId";

// Sends a line to the first window of the sink class (in the process that set the hook).
void send_line(const char* sink_class, ULONG_PTR tag, HWND from, const char* line, int n) {
  HWND sink = FindWindowA(sink_class, nullptr);
  if (sink == nullptr) return;
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = static_cast<DWORD>(n);
  data.lpData = const_cast<char*>(line);
  DWORD_PTR result = 0;
  SendMessageTimeoutA(sink, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data),
                      SMTO_ABORTIFHUNG, 2000, &result);
}

void report(HWND from, const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  const int n = helper::format_v(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) send_line(kSinkClass, kMenuTag, from, line, n);
}

// An item's text as shown (UTF-8) and as the ANSI bytes (hex, "-" when empty).
struct ItemText {
  char utf8[1024];
  char ansi_hex[1100];
};

void read_item(HMENU menu, int i, ItemText* text) {
  wchar_t wide[256];
  wide[0] = L'\0';
  GetMenuStringW(menu, static_cast<UINT>(i), wide, 256, MF_BYPOSITION);
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text->utf8, sizeof text->utf8, nullptr, nullptr) <= 0) {
    text->utf8[0] = '\0';
  }
  char ansi[512];
  ansi[0] = '\0';
  GetMenuStringA(menu, static_cast<UINT>(i), ansi, sizeof ansi, MF_BYPOSITION);
  int used = 0;
  for (int j = 0; ansi[j] != '\0' && used + 3 < static_cast<int>(sizeof text->ansi_hex); ++j) {
    used += snprintf(text->ansi_hex + used, sizeof text->ansi_hex - static_cast<size_t>(used), "%02X",
                     static_cast<unsigned char>(ansi[j]));
  }
  if (used == 0) text->ansi_hex[used++] = '-';
  text->ansi_hex[used] = '\0';
}

// The items of a menu bar and of its popups, by path.
int report_bar(HWND owner, HMENU menu, const char* path) {
  int reported = 0;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char here[64];
    snprintf(here, sizeof here, "%s%s%d", path, path[0] != '\0' ? "." : "", i);
    ItemText text{};
    read_item(menu, i, &text);
    HMENU sub = GetSubMenu(menu, i);
    const int id = sub != nullptr ? -1 : static_cast<int>(GetMenuItemID(menu, i));
    report(owner, "bar %s %d %04X %s %s", here, id, GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION),
           text.ansi_hex, text.utf8);
    ++reported;
    if (sub != nullptr) reported += report_bar(owner, sub, here);
  }
  return reported;
}

void report_menu(HWND owner, HMENU menu) {
  int count = GetMenuItemCount(menu);
  report(owner, "popup %d", count);
  for (int i = 0; i < count; ++i) {
    ItemText text{};
    read_item(menu, i, &text);
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    UINT id = GetMenuItemID(menu, i);
    report(owner, "item %d %d %04X %s %s", i, static_cast<int>(id), state, text.ansi_hex, text.utf8);
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MenuHookProc(int code, WPARAM wparam, LPARAM lparam) {
  static const UINT read_bar = RegisterWindowMessageA("VantorelE2EMenuBar");
  if (code == HC_ACTION) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (read_bar != 0 && message->message == read_bar) {
      HMENU bar = GetMenu(message->hwnd);
      report(message->hwnd, "barend %d", bar != nullptr ? report_bar(message->hwnd, bar, "") : 0);
    }
    switch (message->message) {
      case WM_INITMENUPOPUP:
        report_menu(message->hwnd, reinterpret_cast<HMENU>(message->wParam));
        break;
      case WM_COMMAND:
        if (HIWORD(message->wParam) == 0 && message->lParam == 0) {
          report(message->hwnd, "command %u", LOWORD(message->wParam));
        }
        break;
      case WM_EXITMENULOOP:
        report(message->hwnd, "exitmenu");
        break;
      default:
        break;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Posted messages (TrackPopupMenu posts the chosen item's WM_COMMAND) pass WH_GETMESSAGE instead.
extern "C" __declspec(dllexport) LRESULT CALLBACK MessageHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && wparam == PM_REMOVE) {
    const auto* message = reinterpret_cast<const MSG*>(lparam);
    if (message->message == WM_COMMAND && HIWORD(message->wParam) == 0 && message->lParam == 0) {
      report(message->hwnd, "command %u", LOWORD(message->wParam));
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

namespace {

// The desktop window is told of every top-level window that is destroyed (WM_PARENTNOTIFY with
// WM_DESTROY); a shell acts on it, e.g. takes away the notification icons of that window. Sends the
// line
//   destroyed <tick> <window-hex>[ icon <0|1>]
// for such a notification, before the desktop window acts on it. With " icon": whether the
// notification area still holds an icon of that window under the id that `probe shows` was asked
// about (kIconIdProperty), as Shell_NotifyIcon NIM_MODIFY without NIF_ flags answers (it changes
// nothing).
void report_destroyed(HWND to, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PARENTNOTIFY || LOWORD(wparam) != WM_DESTROY) return;
  const DWORD tick = GetTickCount();
  HWND window = reinterpret_cast<HWND>(lparam);
  HWND sink = FindWindowA(kShowSinkClass, nullptr);
  const auto asked = reinterpret_cast<ULONG_PTR>(sink != nullptr ? GetPropA(sink, kIconIdProperty) : nullptr);
  char icon[32] = "";
  if (asked != 0) {
    NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window;
    nid.uID = static_cast<UINT>(asked - 1);
    snprintf(icon, sizeof icon, " icon %d", Shell_NotifyIconA(NIM_MODIFY, &nid) ? 1 : 0);
  }
  char line[128];
  const int n = snprintf(line, sizeof line, "destroyed %lu %lX%s", tick, helper::handle_number(window), icon);
  if (n > 0) send_line(kShowSinkClass, kShowTag, to, line, n);
}

}  // namespace

// The shows and hides of the hooked thread's windows (`probe shows`): one "window" line each (see
// helper_io.h), sent while the window procedure is about to get WM_WINDOWPOSCHANGED; and a
// "destroyed" line for every top-level window's end, if the thread has the desktop window.
extern "C" __declspec(dllexport) LRESULT CALLBACK ShowHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (message->message == WM_WINDOWPOSCHANGED) {
      char line[512];
      const int n = helper::visibility_line(message->hwnd, *reinterpret_cast<const WINDOWPOS*>(message->lParam), line,
                                            sizeof line);
      if (n > 0) send_line(kShowSinkClass, kShowTag, message->hwnd, line, n);
    }
    report_destroyed(message->hwnd, message->message, message->wParam, message->lParam);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The posted messages of the thread that `probe shows` watches: a top-level window's end may be
// posted to the desktop window.
extern "C" __declspec(dllexport) LRESULT CALLBACK ShowMessageHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && wparam == PM_REMOVE) {
    const auto* message = reinterpret_cast<const MSG*>(lparam);
    report_destroyed(message->hwnd, message->message, message->wParam, message->lParam);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
