// stopwatch.exe: the Wine benchmarks' clock inside the desktop (run by tests/e2e/bench_wine.py).
//
// One command per run, results on stdout as "key value" lines. Every time printed is the
// performance counter in milliseconds (QueryPerformanceCounter, which Wine takes from the host's
// monotonic clock), so that the host side can put its own events on the same time line.
//
//   stopwatch clock <count> <interval-ms>
//       prints "t <ms>" count times, one every interval: the host reads them as they come to learn
//       the offset between this clock and its own.
//   stopwatch series <pairs> <timeout-ms> <settle-ms> <class> <own-class-a> <exe-a> <own-class-b> <exe-b>
//       two programs started alternately, <pairs> times each, a first in odd pairs and b first in
//       even ones (a b b a a b ...: neither always follows the other). Before each start the window
//       of the class is shown (ShowWindow SW_SHOW) and seen visible, the earlier copy has ended, and
//       then <settle-ms> pass; the start is then timed from just before CreateProcess: "created" (how
//       long CreateProcess took), "seen" (when a top-level window of the program's own class first
//       existed) and "hidden" (when the window of the class was, polled about every millisecond,
//       within <timeout-ms>). After it WM_CLOSE goes to the program's own window and its end is
//       awaited (TerminateProcess after 10 s). Prints one line per start, "run <pair> <a|b> pid <pid>
//       created <ms> seen <ms> hidden <ms> polls <n> ended <close|killed>", or "run <pair> <a|b>
//       error|timeout ..." and stops there.
//       The two halves of a pair run about half a second apart, under nearly the same load.
//   stopwatch watch <class> <duration-ms> <stop-event> [<rehide-ms>]
//       polls the top-level window of the class about every millisecond and prints "at <ms>
//       <state> <previous-ms>" (1 visible, 0 hidden, none) at the start and on every change, and
//       "input <ms> <tick> <previous-ms>" whenever GetLastInputInfo reports a newer input (the
//       server took a press, a release or a move), until the duration is over or the named event
//       (created here) is set; then "end" with the number of polls and the longest gap between two
//       of them. <previous-ms> is the poll before, which had not seen the change yet: the change
//       happened between the two times. With <rehide-ms> it hides the window again (ShowWindow
//       SW_HIDE) once it has been visible that long, so that the next click finds it hidden
//       whichever program showed it.
//   stopwatch reshow <class> <count> <timeout-ms> <seed>
//       another program's show of a window that the program under test keeps hidden, <count> times:
//       once the window of the class is hidden, a pause of 50-349 ms (a pseudo-random sequence from
//       <seed>, so that the shows fall on every phase of a 300 ms timer), then ShowWindow(SW_SHOW) on
//       it and a poll about every millisecond until it is hidden again, within <timeout-ms>. Prints
//       one line per show, "show <n> called <ms> returned <ms> hidden <ms> <previous-ms> polls <n>"
//       (<previous-ms>: the poll before, which still saw it visible), or "show <n> timeout <ms>
//       visible|none" and stops there; "end" after the last.
//   stopwatch timers <duration-ms>
//       a hidden window with a 300 ms and a 50 ms timer (as the tool sets them) that only notes
//       when each WM_TIMER arrives; prints the periods seen, and how GetTickCount steps.
//
// Like probe.exe it never calls GetAsyncKeyState: its "pressed since the last query" bit is shared
// with the program under test.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "../tests/e2e/helper_io.h"

namespace {

using helper::now_ms;
using helper::out;
using helper::parse_ulong;

int usage() { return helper::usage("stopwatch clock|series|watch|reshow|timers ARGS (see stopwatch.cpp)"); }

// "1", "0" or "none" for a window handle found earlier; finds it again when it is gone.
const char* state_of(const char* cls, HWND* window) {
  if (*window == nullptr || !IsWindow(*window)) *window = FindWindowA(cls, nullptr);
  if (*window == nullptr) return "none";
  return (GetWindowLongA(*window, GWL_STYLE) & WS_VISIBLE) != 0 ? "1" : "0";
}

int cmd_clock(int argc, char** argv) {
  if (argc < 2) return usage();
  unsigned long count = parse_ulong(argv[0]);
  DWORD interval = parse_ulong(argv[1]);
  for (unsigned long i = 0; i < count; ++i) {
    out("t %.3f\n", now_ms());
    Sleep(interval);
  }
  return 0;
}

using helper::create_child;

// One start of a series: waits for the watched window visible, starts the program, polls until the
// window is hidden, then ends the program by WM_CLOSE to its own window. False when it failed (the
// reason printed).
bool series_run(unsigned long pair, char which, double timeout, DWORD settle, const char* cls, const char* own_class,
                char* exe) {
  HWND window = nullptr;
  double shown_by = now_ms() + 3000.0;
  for (;;) {
    const char* state = state_of(cls, &window);
    if (std::strcmp(state, "1") == 0) break;
    if (std::strcmp(state, "0") == 0) ShowWindow(window, SW_SHOW);
    if (now_ms() >= shown_by) {
      out("run %lu %c error the window is %s before the start\n", pair, which, state);
      return false;
    }
    Sleep(1);
  }
  if (FindWindowA(own_class, nullptr) != nullptr) {
    out("run %lu %c error a window of %s is there before the start\n", pair, which, own_class);
    return false;
  }
  Sleep(settle);
  PROCESS_INFORMATION pi{};
  char* argv[] = {exe};
  double start = now_ms();
  if (!create_child(1, argv, &pi)) {
    out("run %lu %c error CreateProcess %lu\n", pair, which, GetLastError());
    return false;
  }
  double created = now_ms() - start;
  CloseHandle(pi.hThread);
  double seen = -1.0;
  double hidden = -1.0;
  long polls = 0;
  // One call to the server per poll for the window's state (two until the program's own window is
  // seen): the program being timed needs the server too.
  for (;;) {
    const bool visible = (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0;
    if (seen < 0 && FindWindowA(own_class, nullptr) != nullptr) seen = now_ms() - start;
    double elapsed = now_ms() - start;
    ++polls;
    if (!visible) {
      hidden = elapsed;
      break;
    }
    if (elapsed >= timeout) break;
    Sleep(1);
  }
  HWND own = FindWindowA(own_class, nullptr);
  if (own != nullptr) PostMessageA(own, WM_CLOSE, 0, 0);
  const char* ended = "close";
  if (own == nullptr || WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, 5000);
    ended = "killed";
  }
  CloseHandle(pi.hProcess);
  if (hidden < 0) {
    out("run %lu %c timeout %.3f pid %lu polls %ld ended %s\n", pair, which, now_ms() - start, pi.dwProcessId, polls,
        ended);
    return false;
  }
  out("run %lu %c pid %lu created %.3f seen %.3f hidden %.3f polls %ld ended %s\n", pair, which, pi.dwProcessId,
      created, seen, hidden, polls, ended);
  return true;
}

int cmd_series(int argc, char** argv) {
  if (argc < 8) return usage();
  unsigned long pairs = parse_ulong(argv[0]);
  double timeout = static_cast<double>(parse_ulong(argv[1]));
  DWORD settle = parse_ulong(argv[2]);
  const char* cls = argv[3];
  for (unsigned long pair = 1; pair <= pairs; ++pair) {
    const bool a_first = pair % 2 == 1;
    for (int half = 0; half < 2; ++half) {
      const bool a = (half == 0) == a_first;
      if (!series_run(pair, a ? 'a' : 'b', timeout, settle, cls, argv[a ? 4 : 6], argv[a ? 5 : 7])) return 1;
    }
  }
  out("end\n");
  return 0;
}

int cmd_watch(int argc, char** argv) {
  if (argc < 3) return usage();
  const char* cls = argv[0];
  double duration = static_cast<double>(parse_ulong(argv[1]));
  const bool rehide = argc > 3;
  const double rehide_after = rehide ? static_cast<double>(parse_ulong(argv[3])) : 0.0;
  double visible_since = -1.0;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
  if (stop == nullptr) {
    out("error CreateEvent %lu\n", GetLastError());
    return 2;
  }
  HWND window = nullptr;
  double start = now_ms();
  double last_poll = start;
  double max_gap = 0;
  long polls = 0;
  const char* last = nullptr;
  LASTINPUTINFO input{};
  input.cbSize = sizeof input;
  DWORD last_input = 0;
  bool have_input = false;
  for (;;) {
    const char* now = state_of(cls, &window);
    BOOL got_input = GetLastInputInfo(&input);
    double t = now_ms();
    ++polls;
    if (t - last_poll > max_gap) max_gap = t - last_poll;
    if (last == nullptr || std::strcmp(now, last) != 0) out("at %.3f %s %.3f\n", t, now, last_poll);
    last = now;
    if (rehide && std::strcmp(now, "1") == 0) {
      if (visible_since < 0) visible_since = t;
      if (t - visible_since >= rehide_after) {
        ShowWindow(window, SW_HIDE);
        visible_since = -1.0;
      }
    } else {
      visible_since = -1.0;
    }
    if (got_input && (!have_input || input.dwTime != last_input)) {
      // The first reading is the input before the watch started, not one seen arriving.
      if (have_input) out("input %.3f %lu %.3f\n", t, input.dwTime, last_poll);
      last_input = input.dwTime;
      have_input = true;
    }
    last_poll = t;
    // The stop event costs a call to the server: looked at only every 50 polls.
    if (t - start >= duration || (polls % 50 == 0 && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)) break;
    Sleep(1);
  }
  out("end %.3f polls %ld maxgap %.3f\n", now_ms(), polls, max_gap);
  CloseHandle(stop);
  return 0;
}

// Each show: the window hidden before it (by the program under test), the pause, the show, and the
// polls until it is hidden again.
int cmd_reshow(int argc, char** argv) {
  if (argc < 4) return usage();
  const char* cls = argv[0];
  const unsigned long count = parse_ulong(argv[1]);
  const double timeout = static_cast<double>(parse_ulong(argv[2]));
  unsigned long seed = parse_ulong(argv[3]);
  HWND window = nullptr;
  for (unsigned long n = 1; n <= count; ++n) {
    const double hidden_by = now_ms() + timeout;
    const char* state = state_of(cls, &window);
    while (std::strcmp(state, "0") != 0) {
      if (now_ms() >= hidden_by) {
        out("show %lu timeout %.3f %s before the show\n", n, now_ms(),
            std::strcmp(state, "1") == 0 ? "visible" : "none");
        return 1;
      }
      Sleep(1);
      state = state_of(cls, &window);
    }
    seed = seed * 1103515245u + 12345u;
    Sleep(50 + (seed >> 16) % 300);
    const double called = now_ms();
    ShowWindow(window, SW_SHOW);
    const double returned = now_ms();
    double previous = returned;
    long polls = 0;
    for (;;) {
      const bool visible = (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0;
      const double t = now_ms();
      ++polls;
      if (!visible) {
        out("show %lu called %.3f returned %.3f hidden %.3f %.3f polls %ld\n", n, called, returned, t, previous, polls);
        break;
      }
      if (t - called >= timeout) {
        out("show %lu timeout %.3f visible\n", n, t);
        return 1;
      }
      previous = t;
      Sleep(1);
    }
  }
  out("end\n");
  return 0;
}

// --- timers ---------------------------------------------------------------------------------------

constexpr int kMaxTicks = 20000;
struct TickLog {
  double at[kMaxTicks];
  int count;
};
TickLog g_ticks[2];
double g_timers_end = 0;

LRESULT CALLBACK timers_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && (wparam == 1 || wparam == 2)) {
    TickLog& log = g_ticks[wparam - 1];
    if (log.count < kMaxTicks) log.at[log.count++] = now_ms();
    if (now_ms() >= g_timers_end) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

double g_sorted[kMaxTicks];

void print_periods(const char* name, const TickLog& log) {
  int n = log.count - 1;
  if (n < 1) {
    out("%s ticks %d\n", name, log.count);
    return;
  }
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    g_sorted[i] = log.at[i + 1] - log.at[i];
    sum += g_sorted[i];
  }
  std::sort(g_sorted, g_sorted + n);
  out("%s ticks %d mean %.3f min %.3f p5 %.3f p50 %.3f p95 %.3f max %.3f\n", name, log.count, sum / n, g_sorted[0],
      g_sorted[n * 5 / 100], g_sorted[n / 2], g_sorted[n * 95 / 100], g_sorted[n - 1]);
}

int cmd_timers(int argc, char** argv) {
  if (argc < 1) return usage();
  double duration = static_cast<double>(parse_ulong(argv[0]));
  HWND hwnd = helper::message_window("VantorelBenchTimers", timers_proc);
  if (hwnd == nullptr) return 2;
  double start = now_ms();
  g_timers_end = start + duration;
  SetTimer(hwnd, 1, 300, nullptr);
  SetTimer(hwnd, 2, 50, nullptr);
  helper::message_loop();
  print_periods("idle-timer", g_ticks[0]);
  print_periods("click-timer", g_ticks[1]);
  if (g_ticks[0].count > 0 && g_ticks[1].count > 0) {
    out("first-ticks %.3f %.3f\n", g_ticks[0].at[0] - start, g_ticks[1].at[0] - start);
  }
  // How GetTickCount moves: the smallest and largest steps seen over 200 ms of reading it.
  DWORD previous = GetTickCount();
  DWORD smallest = 0xFFFFFFFFu, largest = 0;
  long steps = 0;
  double until = now_ms() + 200;
  while (now_ms() < until) {
    DWORD tick = GetTickCount();
    if (tick != previous) {
      DWORD step = tick - previous;
      smallest = std::min(smallest, step);
      largest = std::max(largest, step);
      ++steps;
      previous = tick;
    }
  }
  out("tickcount steps %ld smallest %lu largest %lu\n", steps, steps > 0 ? smallest : 0, largest);
  DestroyWindow(hwnd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* command = argv[1];
  int n = argc - 2;
  char** args = argv + 2;
  if (std::strcmp(command, "clock") == 0) return cmd_clock(n, args);
  if (std::strcmp(command, "series") == 0) return cmd_series(n, args);
  if (std::strcmp(command, "watch") == 0) return cmd_watch(n, args);
  if (std::strcmp(command, "reshow") == 0) return cmd_reshow(n, args);
  if (std::strcmp(command, "timers") == 0) return cmd_timers(n, args);
  return usage();
}
