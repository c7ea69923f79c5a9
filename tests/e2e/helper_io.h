// What every Windows helper program of the end-to-end tests and the benchmarks (probe, fixture,
// trayholder, timeline, buttons, menuhook, faultctl, stopwatch, keywatch) does the same way: print
// "key value" lines on stdout, read numbers and the usual options from the command line, and say
// when one of the helper's own windows was shown or hidden.
//
// Header only: the helpers are single-file programs, some of them built by hand by the fault matrix.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace helper {

// Formats a line into a buffer (cut at its size); returns its length.
inline int format_v(char* buffer, int size, const char* format, va_list args) {
  int n = vsnprintf(buffer, static_cast<size_t>(size), format, args);
  if (n < 0) return 0;
  return n >= size ? size - 1 : n;
}

// Writes to stdout at once (no C runtime buffering: the harness reads the lines as they come).
inline void out(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  const int n = format_v(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, static_cast<DWORD>(n), &written, nullptr);
}

// "error usage: ..." and the exit code of a usage error.
inline int usage(const char* text) {
  out("error usage: %s\n", text);
  return 2;
}

inline unsigned long parse_ulong(const char* text) { return std::strtoul(text, nullptr, 0); }
inline long parse_long(const char* text) { return std::strtol(text, nullptr, 0); }

// argv[index] when it is there, else the fallback.
inline const char* arg_or(int argc, char** argv, int index, const char* fallback) {
  return index < argc ? argv[index] : fallback;
}

// The value after an option "--name VALUE" anywhere in argv[from...], else nullptr.
inline const char* option(int argc, char** argv, int from, const char* name) {
  for (int i = from; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return nullptr;
}

// The performance counter in milliseconds (Wine takes it from the host's monotonic clock).
inline double now_ms() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The system's last input time (GetTickCount clock), 0 when unknown.
inline DWORD last_input() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  return GetLastInputInfo(&info) ? info.dwTime : 0;
}

// The folder of this module (a DLL's or the program's), with its trailing backslash, followed by
// a file name.
inline void beside_module(HMODULE module, const char* name, char* path, DWORD size) {
  DWORD length = GetModuleFileNameA(module, path, size);
  while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
  path[length] = '\0';
  lstrcpynA(path + length, name, static_cast<int>(size - length));
}

// Whether a window has the class (case-insensitive) and, unless title is nullptr, exactly the title.
inline bool class_and_title(HWND hwnd, const char* cls, const char* title) {
  char name[256];
  if (GetClassNameA(hwnd, name, sizeof name) == 0 || lstrcmpiA(name, cls) != 0) return false;
  if (title == nullptr) return true;
  char text[1024];
  text[0] = '\0';
  GetWindowTextA(hwnd, text, sizeof text);
  return lstrcmpA(text, title) == 0;
}

// A hidden window of a class of its own (registered here), for timers and messages; prints an
// error line and returns nullptr when it cannot be made.
inline HWND message_window(const char* cls, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = cls;
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, cls, "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd == nullptr) out("error CreateWindow %lu\n", GetLastError());
  return hwnd;
}

// Runs the thread's message loop until WM_QUIT.
inline void message_loop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Starts argv[0] with the arguments argv[1...] (each quoted).
inline bool create_child(int argc, char** argv, PROCESS_INFORMATION* pi) {
  char command_line[4096];
  size_t used = 0;
  command_line[0] = '\0';
  for (int i = 0; i < argc; ++i) {
    int n = snprintf(command_line + used, sizeof command_line - used, "%s\"%s\"", i > 0 ? " " : "", argv[i]);
    if (n < 0 || used + static_cast<size_t>(n) >= sizeof command_line) return false;
    used += static_cast<size_t>(n);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  return CreateProcessA(argv[0], command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi) != 0;
}

// Prints "1" when a named object could be opened (the handle, closed here), else "0".
inline int say_exists(HANDLE handle) {
  out("%d\n", handle != nullptr ? 1 : 0);
  if (handle != nullptr) CloseHandle(handle);
  return 0;
}

// Ends a process by its PID (TerminateProcess with the code) and waits up to 5 s for its end;
// prints "<word> <pid>". Returns 0 once it ended, 1 when it still runs, 2 when it cannot be opened.
inline int terminate(DWORD pid, UINT code, const char* word) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    out("error OpenProcess %lu\n", GetLastError());
    return 2;
  }
  TerminateProcess(process, code);
  const DWORD wait = WaitForSingleObject(process, 5000);
  CloseHandle(process);
  out("%s %lu\n", word, pid);
  return wait == WAIT_OBJECT_0 ? 0 : 1;
}

// A window handle as the helpers print it (hex; user handles fit in 32 bits in either architecture).
inline unsigned long handle_number(HWND hwnd) {
  return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(hwnd) & 0xFFFFFFFFu);
}

// A visibility change of a window, as its own window procedure sees it (WM_WINDOWPOSCHANGED with
// SWP_SHOWWINDOW or SWP_HIDEWINDOW): writes the line
//   window <tick> <1|0> <class>@<class of its top-level ancestor> <last-input-tick> <handle-hex>
// and returns its length, or 0 when the message is no such change. The handle tells apart windows of
// one class (several secondary taskbars, a list view and the one that replaced it).
inline int visibility_line(HWND hwnd, const WINDOWPOS& pos, char* line, int size) {
  const bool shown = (pos.flags & SWP_SHOWWINDOW) != 0;
  if (!shown && (pos.flags & SWP_HIDEWINDOW) == 0) return 0;
  const DWORD tick = GetTickCount();
  char cls[128] = "?";
  char root[128] = "?";
  GetClassNameA(hwnd, cls, sizeof cls);
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (top != nullptr) GetClassNameA(top, root, sizeof root);
  int n = snprintf(line, static_cast<size_t>(size), "window %lu %d %s@%s %lu %lX", tick, shown ? 1 : 0, cls, root,
                   last_input(), handle_number(hwnd));
  if (n < 0) return 0;
  return n >= size ? size - 1 : n;
}

}  // namespace helper
