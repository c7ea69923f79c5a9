// keywatch.exe: the floor of the click figure, and the tool's click watcher alone with a log, for
// finding out where click latency comes from under Wine (tests/e2e/bench_wine.py: the "click p95 ÷
// floor p95" row, and --click-floor).
//
//   keywatch <duration-ms> <period-ms> <stop-event>
//
// A hidden window with one timer of the period; on each WM_TIMER the click watcher's calls:
// GetAsyncKeyState(VK_LBUTTON), then GetAsyncKeyState(VK_RBUTTON) only when the left gave 0; when
// either gave non-zero, ShowWindow(taskbar, SW_SHOWNORMAL), as the tool shows the taskbar on a
// press (the taskbar found once at the start, as the tool keeps it). So a press ends where the
// tool's ends: the taskbar visible. Then every tick prints "tick <ms> <GetTickCount> <left>
// <right>" (ms: the performance counter, as stopwatch.exe prints it). Ends after the duration or
// when the named event (created here) is set.
//
// It reads the "pressed since the last query" bits that the tool reads too: never run it while the
// tool runs.
#include <windows.h>

#include "../tests/e2e/helper_io.h"

namespace {

using helper::now_ms;
using helper::out;

double g_end = 0;
HANDLE g_stop = nullptr;
HWND g_taskbar = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == 1) {
    double at = now_ms();
    DWORD tick = GetTickCount();
    unsigned left = static_cast<unsigned short>(GetAsyncKeyState(VK_LBUTTON));
    unsigned right = left == 0 ? static_cast<unsigned short>(GetAsyncKeyState(VK_RBUTTON)) : 0;
    if (left != 0 || right != 0) ShowWindow(g_taskbar, SW_SHOWNORMAL);
    out("tick %.3f %lu %04X %04X\n", at, tick, left, right);
    if (at >= g_end || WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return helper::usage("keywatch <duration-ms> <period-ms> <stop-event>");
  g_stop = CreateEventA(nullptr, TRUE, FALSE, argv[3]);
  if (g_stop == nullptr) {
    out("error CreateEvent %lu\n", GetLastError());
    return 2;
  }
  g_taskbar = FindWindowA("Shell_TrayWnd", nullptr);
  HWND hwnd = helper::message_window("VantorelBenchKeyWatch", window_proc);
  if (hwnd == nullptr) return 2;
  g_end = now_ms() + static_cast<double>(helper::parse_ulong(argv[1]));
  SetTimer(hwnd, 1, helper::parse_ulong(argv[2]), nullptr);
  out("ready %.3f taskbar %p\n", now_ms(), static_cast<void*>(g_taskbar));
  helper::message_loop();
  DestroyWindow(hwnd);
  CloseHandle(g_stop);
  out("end %.3f\n", now_ms());
  return 0;
}
