// The Windows calls of each tick of the real program, counted on the simulated Windows of the tests
// (tests/sim), whose log holds every seam call in order. The whole program runs, from its start-up on,
// on a desktop with a list view, the taskbar and N secondary taskbars.
//
//   tick_calls hidden N [SECONDS]   no input: the program hides everything 3 s after its start-up
//                                   and then only ticks; the ticks of the last SECONDS (default 30)
//   tick_calls shown N [SECONDS]    the user at work (input every 500 ms): everything shown
//   tick_calls no-list-view N [SECONDS]
//                                   as hidden, on a desktop without its tree (the shell's desktop not
//                                   made yet, or Wine's): the list view is looked for at every tick
//
// Prints one line per timer, "<state> <N> <timer> ticks <T> calls <min> <max> <names>": the calls of
// each tick without the message cycle around it (GetMessageA, TranslateMessage, DispatchMessageA) and
// without the reads of the process's own memory that are no calls to Windows (ProcessEnvironmentBlock,
// ReadMemory32): the fewest and the most of one tick, and every function with its calls per tick.
// Then "state <state> shell <hidden|shown|mixed>" as it was at the end. Exit code 0 when the desktop
// was in the state asked for at the end and every tick was counted, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "platform/texts.h"
#include "sim/sim_windows.h"

namespace {

using vantorel::WindowHandle;
using vantorel::sim::SimWindows;
namespace text = vantorel::text;

constexpr std::uint32_t kWmTimer = 0x0113;
constexpr std::uint32_t kSettleMs = 10000;  // start-up, the hide after 3 s, and some ticks more

// The function name of a log entry: "ShowWindow(65537, 0)" -> "ShowWindow".
std::string_view functionOf(const std::string& entry) {
  const std::size_t open = entry.find('(');
  return std::string_view(entry).substr(0, open == std::string::npos ? entry.size() : open);
}

// The message and wParam of a logged DispatchMessageA(h, msg, wParam, lParam).
bool dispatched(const std::string& entry, std::uint32_t* message, std::uintptr_t* wParam) {
  unsigned long h = 0;
  unsigned long m = 0;
  unsigned long w = 0;
  if (std::sscanf(entry.c_str(), "DispatchMessageA(%lu, %lu, %lu", &h, &m, &w) != 3) {
    return false;
  }
  *message = static_cast<std::uint32_t>(m);
  *wParam = w;
  return true;
}

bool notACall(std::string_view function) {
  return function == "GetMessageA" || function == "TranslateMessage" || function == "DispatchMessageA" ||
         function == "ProcessEnvironmentBlock" || function == "ReadMemory32";
}

struct TimerCount {
  int ticks = 0;
  std::size_t fewest = static_cast<std::size_t>(-1);
  std::size_t most = 0;
  std::map<std::string, int, std::less<>> calls;  // by function, over all ticks
};

int run(const char* state, bool hidden, bool tree, int secondaries, std::uint32_t seconds) {
  SimWindows sim;
  vantorel::Program program{sim};
  std::vector<WindowHandle> shell;
  if (tree) {
    const WindowHandle progman = sim.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
    const WindowHandle defView = sim.addWindow(progman, text::kDefViewClass, "");
    shell.push_back(sim.addWindow(defView, text::kListViewClass, text::kListViewTitle));
  }
  shell.push_back(sim.addWindow(0, text::kTaskbarClass, ""));
  for (int i = 0; i < secondaries; ++i) {
    shell.push_back(sim.addWindow(0, text::kSecondaryTaskbarClass, ""));
  }
  const std::uint64_t begin = sim.now64() + kSettleMs;
  const std::uint64_t end = begin + seconds * 1000ull;
  if (!hidden) {
    // The user at work: input every 500 ms from the first second on.
    for (std::uint64_t t = sim.now64() + 1000; t < end; t += 500) {
      sim.at(t, [&sim] { sim.input(); });
    }
  }
  std::size_t mark = 0;
  int visible = 0;
  sim.at(begin, [&] { mark = sim.log.size(); });
  sim.at(end, [&] {
    for (const WindowHandle w : shell) {
      visible += sim.visible(w) ? 1 : 0;
    }
    sim.postQuit(0);
  });
  sim.clockLimit = end + 60000;
  sim.runToExit([&program] { program.run(); });

  // The GUI thread's message cycles between the two marks: from one GetMessageA to the next.
  std::map<std::uintptr_t, TimerCount> timers;
  const std::uint32_t gui = sim.guiThreadId();
  std::vector<std::string_view> cycle;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  bool open = false;
  for (std::size_t i = mark; i < sim.log.size() && sim.logTimes[i] < end; ++i) {
    if (sim.logThreads[i] != gui) {
      continue;
    }
    const std::string& entry = sim.log[i];
    const std::string_view function = functionOf(entry);
    if (function == "GetMessageA") {
      if (open && message == kWmTimer) {
        TimerCount& count = timers[wParam];
        ++count.ticks;
        count.fewest = std::min(count.fewest, cycle.size());
        count.most = std::max(count.most, cycle.size());
        for (const std::string_view c : cycle) {
          ++count.calls.try_emplace(std::string(c), 0).first->second;
        }
      }
      open = true;
      message = 0;
      cycle.clear();
      continue;
    }
    if (function == "DispatchMessageA" && !dispatched(entry, &message, &wParam)) {
      std::fprintf(stderr, "unreadable log entry: %s\n", entry.c_str());
      return 1;
    }
    if (!notACall(function)) {
      cycle.push_back(function);
    }
  }

  bool counted = true;
  for (const auto& [id, name] : {std::pair<std::uintptr_t, const char*>{1, "idle"}, {2, "click"}}) {
    const auto found = timers.find(id);
    if (found == timers.end() || found->second.ticks == 0) {
      std::printf("%s %d %s ticks 0\n", state, secondaries, name);
      counted = false;
      continue;
    }
    const TimerCount& count = found->second;
    std::printf("%s %d %s ticks %d calls %zu %zu", state, secondaries, name, count.ticks, count.fewest, count.most);
    for (const auto& [function, n] : count.calls) {
      std::printf(" %s:%g", function.c_str(), static_cast<double>(n) / count.ticks);
    }
    std::printf("\n");
  }
  const int total = static_cast<int>(shell.size());
  const char* shellState = visible == 0 ? "hidden" : visible == total ? "shown" : "mixed";
  std::printf("state %s shell %s\n", state, shellState);
  return counted && std::strcmp(shellState, hidden ? "hidden" : "shown") == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    const bool shown = std::strcmp(argv[1], "shown") == 0;
    const bool noTree = std::strcmp(argv[1], "no-list-view") == 0;
    const int secondaries = std::atoi(argv[2]);
    const long seconds = argc > 3 ? std::atol(argv[3]) : 30;
    if ((shown || noTree || std::strcmp(argv[1], "hidden") == 0) && secondaries >= 0 && secondaries <= 16 &&
        seconds > 0) {
      return run(argv[1], !shown, !noTree, secondaries, static_cast<std::uint32_t>(seconds));
    }
  }
  std::fprintf(stderr, "usage: tick_calls hidden|shown|no-list-view SECONDARY-TASKBARS [SECONDS]\n");
  return 2;
}
