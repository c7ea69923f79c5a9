/*
 * Simulates the parts of the Windows API that a program under test calls. Windows, message queues,
 * timers, threads, kernel handles, libraries, menus, icons and tray icons are all in-memory
 * records of one SimWindows object. Time is a virtual millisecond clock that moves only when a
 * message loop waits, a thread sleeps or a test advances it, and scheduled actions run as the
 * clock passes their time. Threads run inline on the caller's stack, Sleep(INFINITE) parks a
 * thread by throwing, and ending the process throws ProcessExit, which runToExit turns into an
 * exit code. Bound functions must be called through the addresses GetProcAddress gave out, and
 * endProcess clears the per-process state before a next run.
 */
#include "sim/sim_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/constants.h"

namespace vantorel::sim {

namespace {

// Windows API values compared against, under their API names: the non-client create and destroy
// messages, the child window style, the popup return-command flag, the menu item kinds, the
// default-size image flag, the wait results and the bounds SetTimer keeps a period within.
constexpr std::uint32_t kWmNcCreate = 0x0081;
constexpr std::uint32_t kWmNcDestroy = 0x0082;
constexpr std::uint32_t kWsChild = 0x40000000u;
constexpr std::uint32_t kTpmReturnCmd = 0x0100;
constexpr std::uint32_t kMfBitmap = 0x0004;
constexpr std::uint32_t kMfOwnerDraw = 0x0100;
constexpr std::uint32_t kMfSeparator = 0x0800;
constexpr std::uint32_t kLrDefaultSize = 0x0040;
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitTimeout = 0x102;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr std::uint32_t kUserTimerMinimum = 10;
constexpr std::uint32_t kUserTimerMaximum = 0x7FFFFFFF;
// What MessageBoxW returns when no onMessageBox handler is set, and the square size an icon gets
// when the system size is asked for.
constexpr std::int32_t kIdOk = 1;
constexpr std::int32_t kSystemIconSize = 32;

// A menu handle is kFirstMenu plus its index in menus_, and an icon handle is kFirstIcon plus its
// index in icons_. kAppIcon therefore lies below the icon range, and icon() and destroyIcon turn
// it away. Planted library copies count up from kFirstPlantedModule.
constexpr MenuHandle kFirstMenu = 0x20000;
constexpr IconHandle kFirstIcon = kAppIcon + 1;
// getStockObject accepts the indexes 0 to 19.
constexpr std::int32_t kStockObjectCount = 20;
constexpr ModuleHandle kFirstPlantedModule = 0x10000000;
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR … LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
constexpr std::uint32_t kLoadLibrarySearchFlags = 0x00001F00u;

// Only ASCII letters are lowered; every other byte, including the bytes of non-ASCII UTF-8, passes
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  // Differing lengths fail at once, so "User32" matches "USER32" but "user32" does not match
  // "user32.dll".
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// ASCII lowercase, the directory dropped, ".dll" appended when the name has no extension.
std::string normaliseLibrary(const char* name) {
  std::string_view view(name);
  const std::size_t slash = view.find_last_of("\\/");
  if (slash != std::string_view::npos) {
    view.remove_prefix(slash + 1);
  }
  std::string out;
  out.reserve(view.size() + 4);
  for (const char c : view) {
    out += lower(c);
  }
  // Any dot counts as an extension. "C:\Dir\User32" becomes "user32.dll", while "Tool.Ext" becomes
  // "tool.ext".
  if (out.find('.') == std::string::npos) {
    out += ".dll";
  }
  return out;
}

// "Local\" names the session namespace the simulator has only one of.
std::string_view mutexKey(const char* name) {
  std::string_view view(name);
  constexpr std::string_view kLocal = "Local\\";
  // The prefix must match case exactly. "Local\Gate" and "Gate" give the same key, but
  // "local\Gate" keeps its prefix.
  if (view.substr(0, kLocal.size()) == kLocal) {
    view.remove_prefix(kLocal.size());
  }
  return view;
}

// Little-endian 32-bit read, used on the icon image header.
std::uint32_t read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bounds of 0 and 0 mean no filter, as in GetMessage. Otherwise both ends count, so min 5 and max
// 5 take only message 5.
bool inRange(std::uint32_t message, std::uint32_t min, std::uint32_t max) {
  return (min == 0 && max == 0) || (message >= min && message <= max);
}

// Registered message identifiers run from 0xC000 to 0xFFFF, which leaves room for 0x4000 names.
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

// A window of another process, as addWindow and reuseHandle make it.
WindowInfo foreignWindow(const char* className, const char* title, bool visible, std::uint32_t thread) {
  WindowInfo info;
  info.className = className != nullptr ? className : "";
  info.title = title != nullptr ? title : "";
  info.visible = visible;
  // Only foreignThread is filled in. threadId is not, and the code below treats a window whose
  // threadId is 0 as belonging to another process, whose procedure it never calls.
  info.foreignThread = thread;
  return info;
}

// Gives the case-free key under which registered message names are stored.
std::string lowerAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += lower(c);
  }
  return out;
}

}  // namespace

std::string utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A high unit followed by a low one forms one code point. D83D then DE00 give 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xF];
      }
      continue;
    }
    // UTF-8 lengths: below 0x80 one byte; below 0x800 two (0xE9 gives C3 A9); below 0x10000 three;
    // the rest four (0x1F600 gives F0 9F 98 80).
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Indexes into exports_. Each enumerator's value is that function's position in the table the
// constructor builds, so the two orders must stay the same. checkEntry, result and getProcAddress
// depend on this.
enum class SimWindows::Export : std::uint8_t {
  kGetLastInputInfo,
  kShowWindow,
  kShowSystemCursor,
  kGetDesktopWindow,
  kFindWindowExA,
  kFindWindowA,
  kGetAsyncKeyState,
  kWaitForSingleObject,
  kOpenMutexA,
  kCreateMutexA,
  kGetTickCount,
  kMagInitialize,
  kMagUninitialize,
  kMagShowSystemCursor,
  kAddDllDirectory,
  kRegisterWindowMessageA,
  kGetWindowLongA,
  kGetClassNameA,
  kGetWindowThreadProcessId,
  kChangeWindowMessageFilterEx,
  kChangeWindowMessageFilter,
};

// Makes a thread current for a scope; the previous one is current again however the scope is left.
class SimWindows::ThreadSwitch {
 public:
  // Saves the thread that was current and installs the new one. The destructor restores the saved
  // thread, also when ThreadParked or ProcessExit unwinds the scope.
  ThreadSwitch(SimWindows& sim, std::uint32_t thread) : sim_(sim), previous_(sim.current_) { sim.current_ = thread; }
  ~ThreadSwitch() { sim_.current_ = previous_; }
  ThreadSwitch(const ThreadSwitch&) = delete;
  ThreadSwitch& operator=(const ThreadSwitch&) = delete;

 private:
  SimWindows& sim_;
  std::uint32_t previous_;
};

// Counts an open message box for a scope.
class SimWindows::BoxDepth {
 public:
  // Raises the open count and keeps maxOpenMessageBoxes at the deepest nesting seen, so a box
  // shown from inside another box's handler records depth 2.
  explicit BoxDepth(SimWindows& sim) : sim_(sim) {
    ++sim.openMessageBoxes;
    sim.maxOpenMessageBoxes = std::max(sim.maxOpenMessageBoxes, sim.openMessageBoxes);
  }
  ~BoxDepth() { --sim_.openMessageBoxes; }
  BoxDepth(const BoxDepth&) = delete;
  BoxDepth& operator=(const BoxDepth&) = delete;

 private:
  SimWindows& sim_;
};

// Marks a popup as tracked for as long as its modal loop runs, also when a handler ends the process.
class SimWindows::PopupScope {
 public:
  // trackPopupMenu checks popupOpen_ to refuse a second popup. The destructor clears the flag
  // whether the loop returns or an exception leaves it.
  explicit PopupScope(SimWindows& sim) : sim_(sim) { sim.popupOpen_ = true; }
  ~PopupScope() { sim_.popupOpen_ = false; }
  PopupScope(const PopupScope&) = delete;
  PopupScope& operator=(const PopupScope&) = delete;

 private:
  SimWindows& sim_;
};

// ======================================================================================= set-up

SimWindows::SimWindows() {
  // The libraries the program can load, each with a fixed module handle and no references. Their
  // positions 0, 1 and 2 are the library indexes used in the export table below.
  libraries_ = {{"user32.dll", 0x75A00000u, 0, false, false},
                {"kernel32.dll", 0x76B00000u, 0, false, true},
                {"magnification.dll", 0x6E400000u, 0, false, false}};
  // The exported functions in Export order, each paired with the index of its library.
  const std::pair<std::size_t, const char*> exports[] = {{0, "GetLastInputInfo"},
                                                         {0, "ShowWindow"},
                                                         {0, "ShowSystemCursor"},
                                                         {0, "GetDesktopWindow"},
                                                         {0, "FindWindowExA"},
                                                         {0, "FindWindowA"},
                                                         {0, "GetAsyncKeyState"},
                                                         {1, "WaitForSingleObject"},
                                                         {1, "OpenMutexA"},
                                                         {1, "CreateMutexA"},
                                                         {1, "GetTickCount"},
                                                         {2, "MagInitialize"},
                                                         {2, "MagUninitialize"},
                                                         {2, "MagShowSystemCursor"},
                                                         {1, "AddDllDirectory"},
                                                         {0, "RegisterWindowMessageA"},
                                                         {0, "GetWindowLongA"},
                                                         {0, "GetClassNameA"},
                                                         {0, "GetWindowThreadProcessId"},
                                                         {0, "ChangeWindowMessageFilterEx"},
                                                         {0, "ChangeWindowMessageFilter"}};
  std::size_t perLibrary[3] = {0, 0, 0};
  for (const auto& [library, name] : exports) {
    // Each library's exports get its handle plus 0x1000, in steps of 0x10 in table order. In
    // user32.dll, GetLastInputInfo gets 0x75A01000, ShowWindow 0x75A01010, and
    // RegisterWindowMessageA, its eighth export, 0x75A01070. kernel32.dll's WaitForSingleObject
    // gets 0x76B01000.
    const ProcAddress address = libraries_[library].handle + 0x1000 + 0x10 * perLibrary[library]++;
    exports_.push_back({library, name, address, false, false});
  }

  // The desktop is windows_[0], so its handle is kDesktopWindow, and every other window's handle
  // is kDesktopWindow plus its index.
  WindowInfo desktopInfo;
  desktopInfo.className = "#32769";
  desktopInfo.visible = true;
  desktopInfo.width = screenWidth;
  desktopInfo.height = screenHeight;
  windows_.push_back(std::move(desktopInfo));

  // threadRecord finds a thread at index id - 1, so thread identifiers are 1, 2, 3 in creation
  // order, and this first record is thread 1.
  ThreadRecord gui;
  gui.id = 1;
  threads_.push_back(gui);
}

SimWindows::~SimWindows() {
  // Releases the blocks the program never passed to HeapFree.
  for (const auto& [block, size] : heapBlocks_) {
    std::free(block);
  }
}

// ======================================================================================= the log

std::vector<std::string> SimWindows::filterLog(std::size_t from, std::uint32_t threadId,
                                               std::initializer_list<std::string_view> names) const {
  std::vector<std::string> out;
  // A log entry's name is its text before the first '(', or the whole entry when there is none.
  // logThreads runs parallel to log, and a threadId of 0 takes entries of any thread.
  for (std::size_t i = from; i < log.size(); ++i) {
    const std::string_view name = std::string_view(log[i]).substr(0, log[i].find('('));
    if ((threadId == 0 || logThreads[i] == threadId) && std::find(names.begin(), names.end(), name) != names.end()) {
      out.push_back(log[i]);
    }
  }
  return out;
}

std::vector<std::string> SimWindows::calls(std::initializer_list<std::string_view> names) const {
  return filterLog(0, 0, names);
}

std::vector<std::string> SimWindows::calls(std::uint32_t threadId,
                                           std::initializer_list<std::string_view> names) const {
  return filterLog(0, threadId, names);
}

// from is an index into log; entries before it are skipped.
std::vector<std::string> SimWindows::callsSince(std::size_t from, std::initializer_list<std::string_view> names) const {
  return filterLog(from, 0, names);
}

// The three logs are parallel vectors, cleared together so their indexes stay matched.
void SimWindows::clearLog() {
  log.clear();
  logThreads.clear();
  logTimes.clear();
}

// The action fires on the nth call of the named function made while threadId is the current
// thread; an nth of 1 means the first such call after registration.
void SimWindows::atCall(std::string_view name, std::uint32_t threadId, int nth, std::function<void()> action) {
  if (nth < 1) {
    throw std::logic_error("atCall: calls are counted from 1");
  }
  callHooks_.push_back(CallHook{std::string(name), threadId, nth, std::move(action)});
}

// Counts like atCall, but the action runs inside showWindow after the visibility has changed and
// before ShowWindow returns.
void SimWindows::whileShowWindowWaits(std::uint32_t threadId, int nth, std::function<void()> action) {
  waitHooks_.push_back(CallHook{"ShowWindow", threadId, nth, std::move(action)});
}

void SimWindows::runCallHooks(std::string_view name) { runHooks(callHooks_, name); }

// Each matching hook counts down its remaining calls. A hook that reaches zero is removed before
// any action runs, and then the due actions run in registration order.
void SimWindows::runHooks(std::vector<CallHook>& hooks, std::string_view name) {
  std::vector<std::function<void()>> due;
  for (auto hook = hooks.begin(); hook != hooks.end();) {
    if (hook->name == name && hook->thread == current_ && --hook->remaining == 0) {
      due.push_back(std::move(hook->action));
      hook = hooks.erase(hook);
    } else {
      ++hook;
    }
  }
  // Taken off the list first: the actions' own calls may count for other hooks, never for these.
  for (const std::function<void()>& action : due) {
    action();
  }
}

// Logs a known module by its library name instead of its handle; an unknown handle appears as a
// decimal number.
std::string SimWindows::moduleArg(ModuleHandle module) const {
  const LibraryRecord* library = libraryByHandle(module);
  if (library != nullptr) {
    return library->name;
  }
  return std::to_string(module);
}

// ======================================================================================= clock and loops

void SimWindows::setNow(std::uint32_t time) {
  clock_ = time;
  // The limit follows the clock only while it still equals the value last set here, that is, while
  // no test has set it by hand. For example, setNow(5000) moves it to 5000 + kDefaultClockSpan.
  if (clockLimit == autoClockLimit_) {
    clockLimit = clock_ + kDefaultClockSpan;
    autoClockLimit_ = clockLimit;
  }
}

// advance, pumpFor, GetMessageA and through them Sleep and finite waits call this before moving
// the clock. A wait past clockLimit therefore throws SimulationStuck instead of running on.
void SimWindows::checkLimit(std::uint64_t time, const char* what) const {
  if (time > clockLimit) {
    throw SimulationStuck(std::string(what) + ": the virtual clock would pass clockLimit (" +
                          std::to_string(clockLimit) + " ms) going to " + std::to_string(time) + " ms");
  }
}

// Never moves the clock backwards; an earlier target leaves it as it is.
void SimWindows::moveClockTo(std::uint64_t time, const char* what) {
  checkLimit(time, what);
  clock_ = std::max(clock_, time);
}

// Runs scheduled actions in time order up to the target, setting the clock to each action's time
// before calling it. Actions scheduled along the way also run if they are due by the target. At
// 1000, advance(500) with actions at 1200 and 1800 runs the first at 1200 and stops the clock at
// 1500.
void SimWindows::advance(std::uint32_t ms) {
  const std::uint64_t target = clock_ + ms;
  checkLimit(target, "advance");
  while (!actions_.empty() && actions_.begin()->first.first <= target) {
    // The node is taken out of the map before its action runs, so the action may add or remove
    // actions without disturbing this loop.
    auto node = actions_.extract(actions_.begin());
    clock_ = std::max(clock_, node.key().first);
    node.mapped()();
  }
  clock_ = std::max(clock_, target);
}

// The key pairs the time with a rising sequence number, so actions for the same millisecond run in
// the order they were scheduled.
void SimWindows::at(std::uint64_t time, std::function<void()> action) {
  actions_.emplace(std::make_pair(time, actionSequence_++), std::move(action));
}

// Runs only what is due now, without moving the clock; both message loops call it at the top of
// each pass.
void SimWindows::runDueActions() {
  while (!actions_.empty() && actions_.begin()->first.first <= clock_) {
    auto node = actions_.extract(actions_.begin());
    node.mapped()();
  }
}

std::optional<std::uint64_t> SimWindows::nextActionTime() const {
  if (actions_.empty()) {
    return std::nullopt;
  }
  return actions_.begin()->first.first;
}

// The earliest due time among the thread's timers, or none when the thread has no timer.
std::optional<std::uint64_t> SimWindows::nextTimerDue(std::uint32_t thread) const {
  std::optional<std::uint64_t> next;
  for (const TimerRecord& timer : timers_) {
    if (timer.thread == thread && (!next || timer.due < *next)) {
      next = timer.due;
    }
  }
  return next;
}

// Queues WM_QUIT for the GUI thread like any posted message. PostQuitMessage instead sets a flag
// on the calling thread.
void SimWindows::postQuit(std::int32_t code) {
  posted_.push_back({guiThreadId(), Message{0, kWmQuit, static_cast<std::uintptr_t>(code), 0}});
}

bool SimWindows::takePosted(std::uint32_t thread, WindowHandle filter, std::uint32_t min, std::uint32_t max,
                            Message& out, bool leaveQuit) {
  // Scans in posting order and takes the first message of the thread that passes the window and
  // range filters; WM_QUIT passes any filter. With leaveQuit set, a WM_QUIT is copied out but
  // stays queued, so an inner modal loop can stop on it and the outer loop still sees it.
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (it->thread != thread) {
      continue;
    }
    const Message& m = it->message;
    const bool quit = m.message == kWmQuit;
    if (!quit && ((filter != 0 && m.window != filter) || !inRange(m.message, min, max))) {
      continue;
    }
    out = m;
    if (!(quit && leaveQuit)) {
      posted_.erase(it);
    }
    return true;
  }
  return false;
}

SimWindows::TimerRecord* SimWindows::dueTimer(std::uint32_t thread, WindowHandle filter, std::uint32_t min,
                                              std::uint32_t max) {
  // A range that leaves out WM_TIMER never yields a timer.
  if (!inRange(kWmTimer, min, max)) {
    return nullptr;
  }
  TimerRecord* best = nullptr;
  for (TimerRecord& timer : timers_) {
    if (timer.thread != thread || timer.due > clock_ || (filter != 0 && timer.window != filter)) {
      continue;
    }
    // Among the timers already due, the earliest due time wins. Equal due times go to the timer
    // set or reset first, by sequence.
    if (best == nullptr || timer.due < best->due || (timer.due == best->due && timer.sequence < best->sequence)) {
      best = &timer;
    }
  }
  return best;
}

void SimWindows::deliverTimer(TimerRecord& timer, Message& out) {
  out = Message{timer.window, kWmTimer, timer.id, 0};
  // However many periods went by, one tick; the next falls one period after this delivery.
  timer.due = clock_ + timer.period;
  // The count always grows, but delivery times are kept only while logEnabled is set. Example: a
  // period of 100 due at 100, with the clock jumping to 350, gives one WM_TIMER and next due at
  // 450.
  ++timer.history->count;
  if (logEnabled) {
    timer.history->times.push_back(clock_);
  }
}

std::int32_t SimWindows::getMessageA(Message* message, WindowHandle window, std::uint32_t filterMin,
                                     std::uint32_t filterMax) {
  note("GetMessageA", message, window, filterMin, filterMax);
  // A null message pointer or a filter window that is not live gives -1. The filter window may
  // belong to any thread.
  if (message == nullptr || (window != 0 && live(window) == nullptr)) {
    return -1;
  }
  const std::uint32_t thread = current_;
  // Each pass runs the actions now due, then takes a posted message, then a pending
  // PostQuitMessage, then a due timer. Only when none of these is there does the clock jump to the
  // next timer or action before the pass repeats. Posted messages thus come before the quit flag,
  // and both come before timers.
  for (;;) {
    runDueActions();
    if (takePosted(thread, window, filterMin, filterMax, *message, false)) {
      return message->message == kWmQuit ? 0 : 1;
    }
    ThreadRecord& record = threadRecord(thread);
    // The flag is consumed here and reported as WM_QUIT carrying its exit code, with the 0 that
    // GetMessage returns for it.
    if (record.quitPending) {
      record.quitPending = false;
      *message = Message{0, kWmQuit, static_cast<std::uintptr_t>(record.quitCode), 0};
      return 0;
    }
    if (TimerRecord* timer = dueTimer(thread, window, filterMin, filterMax)) {
      deliverTimer(*timer, *message);
      return 1;
    }
    const std::optional<std::uint64_t> timerDue = nextTimerDue(thread);
    const std::optional<std::uint64_t> actionDue = nextActionTime();
    // Only timers and scheduled actions make things happen while the loop waits, so with neither
    // the wait could never end.
    if (!timerDue && !actionDue) {
      throw SimulationStuck("GetMessageA on thread " + std::to_string(thread) + " at " + std::to_string(clock_) +
                            " ms would wait forever: no posted message, no timer, no scheduled action");
    }
    // value_or(UINT64_MAX) makes a missing event lose the min. Passing clockLimit throws
    // SimulationStuck.
    moveClockTo(std::min(timerDue.value_or(UINT64_MAX), actionDue.value_or(UINT64_MAX)), "GetMessageA");
  }
}

// Runs a modal loop on the current thread for ms of virtual time, handing posted messages and
// timers straight to window procedures. Returns true when the time runs out, and false when
// WM_QUIT or PostQuitMessage ends it early; both are left for the outer loop.
bool SimWindows::pumpFor(std::uint32_t ms) {
  const std::uint64_t end = clock_ + ms;
  checkLimit(end, "pumpFor");
  const std::uint32_t thread = current_;
  for (;;) {
    runDueActions();
    Message m;
    if (takePosted(thread, 0, 0, 0, m, true)) {
      if (m.message == kWmQuit) {
        return false;  // the box ends; the quit stays for the outer loop
      }
      callProcedure(m.window, m.message, m.wParam, m.lParam);
      continue;
    }
    if (threadRecord(thread).quitPending) {
      return false;
    }
    if (TimerRecord* timer = dueTimer(thread, 0, 0, 0)) {
      deliverTimer(*timer, m);
      callProcedure(m.window, m.message, m.wParam, m.lParam);
      continue;
    }
    // The clock moves to the next timer or action, or stops at the end if that event comes later.
    // At 1000, pumpFor(300) with the next timer at 1500 stops the clock at 1300 and returns true.
    const std::uint64_t next =
        std::min(nextTimerDue(thread).value_or(UINT64_MAX), nextActionTime().value_or(UINT64_MAX));
    if (next > end) {
      clock_ = std::max(clock_, end);
      return true;
    }
    clock_ = std::max(clock_, next);
  }
}

// Only logged; no character messages are made.
bool SimWindows::translateMessage(const Message& message) {
  note("TranslateMessage", message.window, message.message, message.wParam, message.lParam);
  return false;
}

// Calls the procedure of the message's window directly. A message for a dead or foreign window
// returns 0.
std::intptr_t SimWindows::dispatchMessageA(const Message& message) {
  note("DispatchMessageA", message.window, message.message, message.wParam, message.lParam);
  return callProcedure(message.window, message.message, message.wParam, message.lParam);
}

// Test-side entry that is not logged. Unlike sendMessageA, it does not refuse a window of another
// thread.
std::intptr_t SimWindows::send(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam) {
  return deliverSent(window, message, wParam, lParam);
}

bool SimWindows::post(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return queueMessage(window, message, wParam, lParam);
}

// Posted, not sent, so the window sees WM_CLOSE when its thread's loop takes it.
void SimWindows::closeWindow(WindowHandle window) { queueMessage(window, kWmClose, 0, 0); }

// Histories are kept per window and identifier and outlive the timer, so a timer killed and set
// again continues its count.
std::vector<std::uint64_t> SimWindows::timerTicks(WindowHandle window, std::uintptr_t id) const {
  const auto it = tickHistory_.find({window, id});
  return it == tickHistory_.end() ? std::vector<std::uint64_t>{} : it->second.times;
}

std::size_t SimWindows::timerTickCount(WindowHandle window, std::uintptr_t id) const {
  const auto it = tickHistory_.find({window, id});
  return it == tickHistory_.end() ? 0 : it->second.count;
}

// Only timers still set are searched; a killed timer gives nullopt.
std::optional<std::uint32_t> SimWindows::timerPeriod(WindowHandle window, std::uintptr_t id) const {
  for (const TimerRecord& timer : timers_) {
    if (timer.window == window && timer.id == id) {
      return timer.period;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> SimWindows::timerDue(WindowHandle window, std::uintptr_t id) const {
  for (const TimerRecord& timer : timers_) {
    if (timer.window == window && timer.id == id) {
      return timer.due;
    }
  }
  return std::nullopt;
}

std::uintptr_t SimWindows::setTimer(WindowHandle window, std::uintptr_t id, std::uint32_t elapseMs) {
  note("SetTimer", window, id, elapseMs);
  // The period is clamped: 0 or 5 becomes 10 ms, and anything above 0x7FFFFFFF becomes 0x7FFFFFFF.
  const std::uint32_t period = std::clamp(elapseMs, kUserTimerMinimum, kUserTimerMaximum);
  std::uint32_t thread = current_;
  // A window timer fails for a dead window and runs on the thread whose queue that window uses. A
  // thread timer (window 0) ignores the id passed in and takes the next thread-timer identifier,
  // which is also what it returns.
  if (window != 0) {
    const WindowInfo* w = live(window);
    if (w == nullptr) {
      return 0;
    }
    thread = queueThreadOf(*w);
  } else {
    id = nextThreadTimerId_++;  // a thread timer gets an identifier of its own
  }
  // A window timer set with id 0 still reports success, as 1.
  const std::uintptr_t result = id != 0 ? id : 1;
  // Setting an existing timer restarts it: the new period applies, it falls due one period from
  // now, and it gets a fresh sequence number, so it ranks as newest among equal due times.
  for (TimerRecord& timer : timers_) {
    if (timer.window == window && timer.id == id) {
      timer.period = period;
      timer.due = clock_ + period;
      timer.sequence = timerSequence_++;
      return result;
    }
  }
  // The history entry is made on first use and reused after KillTimer; the record keeps a pointer
  // to it.
  TickHistory* history = &tickHistory_[{window, id}];
  timers_.push_back({window, id, period, clock_ + period, timerSequence_++, thread, history});
  return result;
}

// Removes only the exact window and identifier pair; the tick history stays.
bool SimWindows::killTimer(WindowHandle window, std::uintptr_t id) {
  note("KillTimer", window, id);
  const auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const TimerRecord& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) {
    return false;
  }
  timers_.erase(it);
  return true;
}

void SimWindows::killTimersOf(WindowHandle window) {
  std::erase_if(timers_, [&](const TimerRecord& t) { return t.window == window; });
}

// ======================================================================================= windows

WindowInfo* SimWindows::find(WindowHandle window) {
  // Maps handle to index, so kDesktopWindow + 3 is windows_[3]. Records of destroyed windows stay
  // in place and find returns them; live filters them out.
  if (window < kDesktopWindow || window - kDesktopWindow >= windows_.size()) {
    return nullptr;
  }
  return &windows_[window - kDesktopWindow];
}

const WindowInfo* SimWindows::find(WindowHandle window) const { return const_cast<SimWindows*>(this)->find(window); }

WindowInfo* SimWindows::live(WindowHandle window) {
  WindowInfo* w = find(window);
  return w != nullptr && !w->destroyed ? w : nullptr;
}

const WindowInfo* SimWindows::live(WindowHandle window) const { return const_cast<SimWindows*>(this)->live(window); }

// The new handle is kDesktopWindow plus the index the record is about to take. A desktop parent is
// stored as 0, and the handle joins the end of the parent's children, the order findChild
// searches. Callers check that the parent is live.
WindowHandle SimWindows::newWindow(WindowHandle parent, WindowInfo info) {
  const WindowHandle handle = kDesktopWindow + windows_.size();
  info.parent = parent == kDesktopWindow ? 0 : parent;
  windows_.push_back(std::move(info));
  find(parent == 0 ? kDesktopWindow : parent)->children.push_back(handle);
  return handle;
}

WindowHandle SimWindows::addWindow(WindowHandle parent, const char* className, const char* title, bool visible,
                                   std::uint32_t thread) {
  // Test helper that adds a window of another process; a dead parent is refused.
  if (parent != 0 && live(parent) == nullptr) {
    throw std::invalid_argument("addWindow: the parent is not a live window");
  }
  return newWindow(parent, foreignWindow(className, title, visible, thread));
}

WindowHandle SimWindows::reuseHandle(WindowHandle destroyed, WindowHandle parent, const char* className,
                                     const char* title, bool visible, std::uint32_t thread) {
  // Reuses a destroyed window's handle for a new window. The record is overwritten in place, so
  // anything still holding the old handle now reaches the new window. The desktop's handle is
  // never reused.
  WindowInfo* old = find(destroyed);
  if (old == nullptr || !old->destroyed || destroyed == kDesktopWindow) {
    throw std::invalid_argument("reuseHandle: not the handle of a destroyed window");
  }
  if (parent != 0 && live(parent) == nullptr) {
    throw std::invalid_argument("reuseHandle: the parent is not a live window");
  }
  // The old window's place in its parent's order goes with it.
  std::erase(find(old->parent == 0 ? kDesktopWindow : old->parent)->children, destroyed);
  // The record is replaced only after the old parent link above has been read, since that link
  // leaves with the old record.
  WindowInfo info = foreignWindow(className, title, visible, thread);
  info.parent = parent == kDesktopWindow ? 0 : parent;
  *find(destroyed) = std::move(info);
  find(parent == 0 ? kDesktopWindow : parent)->children.push_back(destroyed);
  return destroyed;
}

// Test-side removal: the window and its subtree go without WM_DESTROY or WM_NCDESTROY. The desktop
// cannot be removed.
void SimWindows::removeWindow(WindowHandle window) {
  if (live(window) != nullptr && window != kDesktopWindow) {
    destroyTree(window, false);
  }
}

void SimWindows::setVisible(WindowHandle window, bool visible) {
  if (WindowInfo* w = live(window)) {
    w->visible = visible;
  }
}

bool SimWindows::visible(WindowHandle window) const {
  const WindowInfo* w = live(window);
  return w != nullptr && w->visible;
}

// Returns destroyed records too, so a test can inspect a window after it has gone.
const WindowInfo* SimWindows::window(WindowHandle window) const { return find(window); }

// Matches windows of any process by class, case-insensitively, in handle order.
std::vector<WindowHandle> SimWindows::windowsOfClass(const char* className) const {
  std::vector<WindowHandle> out;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (!windows_[i].destroyed && equalNoCase(windows_[i].className, className)) {
      out.push_back(kDesktopWindow + i);
    }
  }
  return out;
}

// Matched case-insensitively, so a class registered as "MyClass" is found as "MYCLASS".
const WindowClass* SimWindows::windowClass(const char* name) const {
  for (const ClassRecord& c : classes_) {
    if (equalNoCase(c.name, name)) {
      return &c.record;
    }
  }
  return nullptr;
}

std::uint32_t SimWindows::queueThreadOf(const WindowInfo& window) const {
  // A window of another process stands in for a program window in some tests: its messages and
  // timers go to the GUI thread.
  return window.threadId != 0 ? window.threadId : guiThreadId();
}

// A dead window takes no message. The message goes to the queue of the window's own thread, or to
// the GUI thread for a foreign window.
bool SimWindows::queueMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  const WindowInfo* w = live(window);
  if (w == nullptr) {
    return false;
  }
  posted_.push_back({queueThreadOf(*w), Message{window, message, wParam, lParam}});
  return true;
}

std::intptr_t SimWindows::callProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
  const WindowInfo* w = live(window);
  // Only program windows have a procedure to run. A dead window, or one of another process,
  // returns 0 without a call.
  if (w == nullptr || w->threadId == 0) {
    return 0;
  }
  WindowProcedure* procedure = w->procedure;
  if (procedure == nullptr) {
    // A program window made without a procedure behaves as DefWindowProc would, unlogged.
    if (message == kWmNcCreate) {
      return 1;
    }
    if (message == kWmClose) {
      destroyWindow(window);
    }
    return 0;
  }
  return procedure->windowProc(window, message, wParam, lParam);
}

std::intptr_t SimWindows::deliverSent(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  WindowInfo* w = live(window);
  if (w == nullptr || w->threadId == 0) {
    return 0;
  }
  const std::intptr_t result = callProcedure(window, message, wParam, lParam);
  // WM_SETICON and WM_SETFONT are recorded after the procedure returns, whatever it returned, but
  // only if the window survived it. wParam kIconBig sets bigIcon; any other wParam sets smallIcon.
  if (WindowInfo* still = live(window)) {
    if (message == kWmSetIcon) {
      (wParam == kIconBig ? still->bigIcon : still->smallIcon) = static_cast<IconHandle>(lParam);
    } else if (message == kWmSetFont) {
      still->font = static_cast<FontHandle>(wParam);
    }
  }
  return result;
}

// Destroys a window and its subtree. With messages, the window gets WM_DESTROY before its children
// go and WM_NCDESTROY after them. The destroying flag keeps destroyWindow and this recursion from
// starting a second destruction of the same window.
void SimWindows::destroyTree(WindowHandle window, bool sendMessages) {
  WindowInfo* w = find(window);
  w->destroying = true;
  if (sendMessages) {
    callProcedure(window, kWmDestroy, 0, 0);
  }
  // The children list is copied and each child is checked again, since the procedures called here
  // may destroy windows or create new ones.
  const std::vector<WindowHandle> children = find(window)->children;
  for (const WindowHandle child : children) {
    if (live(child) != nullptr && !find(child)->destroying) {
      destroyTree(child, sendMessages);
    }
  }
  if (sendMessages) {
    callProcedure(window, kWmNcDestroy, 0, 0);
  }
  // The record is fetched again because the procedures and the recursion may have added windows to
  // the table.
  w = find(window);
  w->destroyed = true;
  w->destroying = false;
  w->visible = false;
  // Timers and queued messages go with the window. A top-level window's menu is destroyed with its
  // submenus. For a child window, the menu field holds a control identifier and is left alone.
  killTimersOf(window);
  std::erase_if(posted_, [&](const PostedMessage& p) { return p.message.window == window; });
  if (w->menu != 0 && (w->style & kWsChild) == 0) {
    if (liveMenu(w->menu) != nullptr) {
      destroyMenuTree(w->menu);
    }
    find(window)->menu = 0;
  }
  if (foreground == window) {
    foreground = 0;
  }
}

WindowHandle SimWindows::findChild(WindowHandle parent, WindowHandle after, const char* className,
                                   const char* title) const {
  // A parent of 0 means the desktop, whose children are the top-level windows. after must be a
  // live child of the parent, or the search gives 0. Class and title, when given, match
  // case-insensitively, and dead children are skipped.
  if (parent == 0) {
    parent = kDesktopWindow;
  }
  const WindowInfo* p = live(parent);
  if (p == nullptr) {
    return 0;
  }
  const std::vector<WindowHandle>& children = p->children;
  std::size_t start = 0;
  if (after != 0) {
    const auto it = std::find(children.begin(), children.end(), after);
    if (it == children.end() || live(after) == nullptr) {
      return 0;
    }
    start = static_cast<std::size_t>(it - children.begin()) + 1;
  }
  for (std::size_t i = start; i < children.size(); ++i) {
    const WindowInfo* c = live(children[i]);
    if (c == nullptr) {
      continue;
    }
    if (className != nullptr && !equalNoCase(c->className, className)) {
      continue;
    }
    if (title != nullptr && !equalNoCase(c->title, title)) {
      continue;
    }
    return children[i];
  }
  return 0;
}

bool SimWindows::registerClassExA(const WindowClass& windowClass) {
  note("RegisterClassExA", windowClass.className);
  // A null class name fails, and so does a name already registered in any case.
  if (windowClass.className == nullptr || this->windowClass(windowClass.className) != nullptr) {
    return false;  // as Windows: a class of that name already exists
  }
  classes_.push_back({windowClass.className, windowClass});
  // The stored record's className points at the simulator's own copy of the name instead of the
  // caller's string.
  classes_.back().record.className = classes_.back().name.c_str();
  return true;
}

WindowHandle SimWindows::createWindowExA(std::uint32_t exStyle, const char* className, const char* title,
                                         std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height, WindowHandle parent, MenuHandle menu,
                                         InstanceHandle instance, WindowProcedure* procedure) {
  note("CreateWindowExA", exStyle, className, title, style, x, y, width, height, parent, menu, instance);
  // Fails when failWindowCreation is set or the class is not registered.
  if (failWindowCreation || className == nullptr || windowClass(className) == nullptr) {
    return 0;
  }
  if (parent != 0 && live(parent) == nullptr) {
    return 0;
  }
  const bool child = (style & kWsChild) != 0;
  // For a top-level window the menu must be live. For a child it is an identifier and is not
  // checked.
  if (!child && menu != 0 && liveMenu(menu) == nullptr) {
    return 0;
  }
  WindowInfo info;
  // The class name is taken in the spelling it was registered with.
  info.className = windowClass(className)->className;
  info.title = title != nullptr ? title : "";
  info.style = style;
  info.exStyle = exStyle;
  info.x = x;
  info.y = y;
  // forceCreatedWidth and forceCreatedHeight, when nonzero, override the requested size.
  info.width = forceCreatedWidth != 0 ? forceCreatedWidth : width;
  info.height = forceCreatedHeight != 0 ? forceCreatedHeight : height;
  info.menu = menu;
  info.visible = (style & kWsVisible) != 0;
  // The window belongs to the current thread. Only that thread may destroy it, and its queue gets
  // the window's messages.
  info.threadId = current_;
  info.procedure = procedure;
  info.instance = instance;
  const WindowHandle handle = newWindow(parent, std::move(info));
  // A WM_NCCREATE answer of 0 aborts creation: the procedure still gets WM_NCDESTROY, then the
  // window goes silently and 0 is returned.
  if (callProcedure(handle, kWmNcCreate, 0, 0) == 0) {
    callProcedure(handle, kWmNcDestroy, 0, 0);
    destroyTree(handle, false);
    return 0;
  }
  // A WM_CREATE answer of -1 destroys the window with WM_DESTROY and WM_NCDESTROY, then returns 0.
  if (callProcedure(handle, kWmCreate, 0, 0) == -1) {
    destroyTree(handle, true);
    return 0;
  }
  return handle;
}

bool SimWindows::destroyWindow(WindowHandle window) {
  note("DestroyWindow", window);
  // A window already being destroyed also fails, for example when DestroyWindow is called again
  // from its own WM_DESTROY.
  WindowInfo* w = live(window);
  // Only the thread that made a window can destroy it; the other processes' windows are not ours.
  if (w == nullptr || w->destroying || w->threadId != current_) {
    return false;
  }
  destroyTree(window, true);
  return true;
}

bool SimWindows::showWindowAsync(WindowHandle window, std::int32_t command) {
  note("ShowWindowAsync", window, command);
  WindowInfo* w = live(window);
  if (w == nullptr) {
    return false;
  }
  w->visible = command != kSwHide;  // the window's thread does it soon; the model does it now
  return true;
}

bool SimWindows::isWindow(WindowHandle window) {
  note("IsWindow", window);
  return live(window) != nullptr;
}

// The rectangle is position plus size: a window at (10, 20) sized 300 by 200 gives (10, 20, 310,
// 220).
bool SimWindows::getWindowRect(WindowHandle window, Rect* rect) {
  note("GetWindowRect", window, rect);
  const WindowInfo* w = live(window);
  if (w == nullptr || rect == nullptr) {
    return false;
  }
  *rect = Rect{w->x, w->y, w->x + w->width, w->y + w->height};
  return true;
}

// Changes only the model's geometry; no messages are sent about the move.
bool SimWindows::moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height, bool repaint) {
  note("MoveWindow", window, x, y, width, height, repaint);
  WindowInfo* w = live(window);
  if (w == nullptr) {
    return false;
  }
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  return true;
}

// Only the screen size is modelled; any other index gives 0.
std::int32_t SimWindows::getSystemMetrics(std::int32_t index) {
  note("GetSystemMetrics", index);
  if (index == kSmCxScreen) {
    return screenWidth;
  }
  if (index == kSmCyScreen) {
    return screenHeight;
  }
  return 0;
}

std::intptr_t SimWindows::sendMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  note("SendMessageA", window, message, wParam, lParam);
  const WindowInfo* w = live(window);
  if (w != nullptr && w->threadId != 0 && w->threadId != current_) {
    // The window's thread is blocked (threads run inline while their creator waits): a real
    // SendMessage would never return.
    throw SimulationStuck("SendMessageA from thread " + std::to_string(current_) + " to a window of thread " +
                          std::to_string(w->threadId) + " would deadlock");
  }
  // A window of this thread gets the message at once. A foreign window gets nothing, and 0 comes
  // back.
  return deliverSent(window, message, wParam, lParam);
}

bool SimWindows::postMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  note("PostMessageA", window, message, wParam, lParam);
  return queueMessage(window, message, wParam, lParam);
}

// Sets the calling thread's quit flag instead of queueing, so GetMessageA reports WM_QUIT only
// after that thread's posted messages matching its filter have been taken.
void SimWindows::postQuitMessage(std::int32_t exitCode) {
  note("PostQuitMessage", exitCode);
  ThreadRecord& record = threadRecord(current_);
  record.quitPending = true;
  record.quitCode = exitCode;
}

// Logs the call, then applies the defaults callProcedure uses for a window without a procedure.
// WM_CLOSE goes through destroyWindow, which refuses a window of another thread.
std::intptr_t SimWindows::defWindowProcA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
  note("DefWindowProcA", window, message, wParam, lParam);
  if (message == kWmNcCreate) {
    return 1;
  }
  if (message == kWmClose) {
    destroyWindow(window);
  }
  return 0;
}

// The window may belong to any process. Destroying it clears foreground again.
bool SimWindows::setForegroundWindow(WindowHandle window) {
  note("SetForegroundWindow", window);
  if (live(window) == nullptr) {
    return false;
  }
  foreground = window;
  return true;
}

bool SimWindows::getCursorPos(Point* point) {
  note("GetCursorPos", point);
  if (point == nullptr) {
    return false;
  }
  *point = cursor;
  return true;
}

// ======================================================================================= input

void SimWindows::press(std::int32_t virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) {
    throw std::invalid_argument("press: not a virtual key");
  }
  // Sets only the pressed-since-last-query bit and leaves the key up, like a quick tap between two
  // GetAsyncKeyState calls.
  keys_[virtualKey].pressed = true;
  input();
}

void SimWindows::hold(std::int32_t virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) {
    throw std::invalid_argument("hold: not a virtual key");
  }
  // The pressed bit is set only on a change from up to down, so holding a key down twice counts as
  // one press. A release leaves any unread press in place.
  if (down && !keys_[virtualKey].down) {
    keys_[virtualKey].pressed = true;
  }
  keys_[virtualKey].down = down;
  input();
}

// ======================================================================================= binding by name

SimWindows::LibraryRecord* SimWindows::libraryByName(std::string_view normalised) {
  // Expects a name already normalised by normaliseLibrary; the comparison is exact.
  for (LibraryRecord& library : libraries_) {
    if (normalised == library.name) {
      return &library;
    }
  }
  return nullptr;
}

const SimWindows::LibraryRecord* SimWindows::libraryByName(std::string_view normalised) const {
  return const_cast<SimWindows*>(this)->libraryByName(normalised);
}

SimWindows::LibraryRecord* SimWindows::libraryByHandle(ModuleHandle module) {
  for (LibraryRecord& library : libraries_) {
    if (module == library.handle) {
      return &library;
    }
  }
  return nullptr;
}

const SimWindows::LibraryRecord* SimWindows::libraryByHandle(ModuleHandle module) const {
  return const_cast<SimWindows*>(this)->libraryByHandle(module);
}

// LoadLibraryExA and GetModuleHandleA then fail for the library. Handles already obtained keep
// working with GetProcAddress and FreeLibrary, which do not check removed.
void SimWindows::removeLibrary(const char* name) {
  if (LibraryRecord* library = libraryByName(normaliseLibrary(name))) {
    library->removed = true;
  }
}

void SimWindows::removeExport(const char* library, const char* function) {
  const LibraryRecord* lib = libraryByName(normaliseLibrary(library));
  // Marks only that library's export; an unknown library matches nothing.
  for (ExportRecord& e : exports_) {
    if (lib != nullptr && &libraries_[e.library] == lib && std::strcmp(e.name, function) == 0) {
      e.removed = true;
    }
  }
}

// Marks the function in every library that exports it. Its ExternResult then carries false where
// it would carry true.
void SimWindows::unbalance(const char* function) {
  for (ExportRecord& e : exports_) {
    if (std::strcmp(e.name, function) == 0) {
      e.unbalanced = true;
    }
  }
}

int SimWindows::moduleReferences(const char* name) const {
  const LibraryRecord* library = libraryByName(normaliseLibrary(name));
  return library != nullptr ? library->references : 0;
}

ModuleHandle SimWindows::moduleHandle(const char* name) const {
  const LibraryRecord* library = libraryByName(normaliseLibrary(name));
  return library != nullptr ? library->handle : 0;
}

// A copy of a library beside the executable. A load that searches the application directory finds
// it before the system copy, and its index in planted_ fixes its handle.
void SimWindows::plantBesideExecutable(const char* name) { planted_.push_back(normaliseLibrary(name)); }

ModuleHandle SimWindows::loadLibraryExA(const char* fileName, std::uint32_t flags) {
  note("LoadLibraryExA", fileName, flags);
  // Every call is recorded in loads before any check, a null name as an empty string.
  loads.emplace_back(fileName != nullptr ? fileName : "", flags);
  if (fileName == nullptr) {
    return 0;
  }
  // Any LOAD_LIBRARY_SEARCH_* bit fails the call unless loaderSearchFlags is set.
  if ((flags & kLoadLibrarySearchFlags) != 0 && !loaderSearchFlags) {
    return 0;  // ERROR_INVALID_PARAMETER: this loader does not know the flags
  }
  const std::string name = normaliseLibrary(fileName);
  const std::string_view path(fileName);
  const std::size_t slash = path.find_last_of("\\/");
  bool searchApplication = false;
  bool searchSystem = false;
  // A name with a directory is looked up only if that directory is the application or the system
  // directory, compared case-insensitively. Without a directory, LOAD_LIBRARY_SEARCH_SYSTEM32
  // searches the system only, and no flag searches the application directory and then the system.
  // With "user32" planted, LoadLibraryExA("USER32", 0) returns kFirstPlantedModule, while the
  // system32 flag gives the real handle.
  if (slash != std::string_view::npos) {
    searchApplication = equalNoCase(path.substr(0, slash), applicationDirectory);
    searchSystem = equalNoCase(path.substr(0, slash), systemDirectory);
  } else if ((flags & kLoadLibrarySearchSystem32) != 0) {
    searchSystem = true;
  } else {
    searchApplication = true;  // the default search order: beside the executable first
    searchSystem = true;
  }
  // A planted copy counts in plantedLoads and gets kFirstPlantedModule plus its index. No library
  // record has that handle, so GetProcAddress finds nothing in it.
  if (searchApplication) {
    const auto copy = std::find(planted_.begin(), planted_.end(), name);
    if (copy != planted_.end()) {
      ++plantedLoads;
      return kFirstPlantedModule + static_cast<ModuleHandle>(copy - planted_.begin());
    }
  }
  // A removed library is not found. A found one gains a reference, which FreeLibrary takes back.
  LibraryRecord* library = searchSystem ? libraryByName(name) : nullptr;
  if (library == nullptr || library->removed) {
    return 0;
  }
  ++library->references;
  return library->handle;
}

std::uint32_t SimWindows::getSystemDirectoryA(char* buffer, std::uint32_t size) {
  note("GetSystemDirectoryA", static_cast<const void*>(buffer), size);
  if (failSystemDirectory) {
    return 0;
  }
  // Follows GetSystemDirectory's sizes: a missing or too-small buffer gets the size needed
  // including the terminator, and a large enough one gets the copied length without it. For a
  // 19-character directory, size 19 returns 20 and copies nothing, while size 20 copies 20 bytes
  // and returns 19.
  const auto length = static_cast<std::uint32_t>(systemDirectory.size());
  if (buffer == nullptr || size <= length) {
    return length + 1;
  }
  std::memcpy(buffer, systemDirectory.c_str(), length + 1);
  return length;
}

ProcAddress SimWindows::getProcAddress(ModuleHandle module, const char* name) {
  // A null name is logged as null and fails.
  if (name == nullptr) {
    note("GetProcAddress", moduleArg(module), name);
    return 0;
  }
  note("GetProcAddress", moduleArg(module), std::string_view(name));
  const LibraryRecord* library = libraryByHandle(module);
  // The library must hold a reference from LoadLibraryExA or have its resident flag set. After the
  // last FreeLibrary, a library that is not resident gives no addresses.
  if (library == nullptr || (library->references == 0 && !library->resident)) {
    return 0;
  }
  for (const ExportRecord& e : exports_) {
    if (&libraries_[e.library] == library && std::strcmp(e.name, name) == 0) {
      // AddDllDirectory is recognised by its place in the table.
      if (&e == &exports_[static_cast<std::size_t>(Export::kAddDllDirectory)] && !loaderSearchFlags) {
        return 0;  // it came with the loader update that brought the flags
      }
      // Names compare case-sensitively, and a removed export gives 0.
      return e.removed ? 0 : e.address;
    }
  }
  return 0;
}

bool SimWindows::freeLibrary(ModuleHandle module) {
  note("FreeLibrary", moduleArg(module));
  LibraryRecord* library = libraryByHandle(module);
  // Freeing more often than loading fails instead of going below zero.
  if (library == nullptr || library->references == 0) {
    return false;
  }
  --library->references;
  return true;
}

// Each export wrapper calls this first. The program must call a function through exactly the
// address GetProcAddress gave for it; otherwise a logic_error names both addresses.
void SimWindows::checkEntry(ProcAddress fn, Export entry) const {
  const ExportRecord& e = exports_[static_cast<std::size_t>(entry)];
  if (fn != e.address) {
    throw std::logic_error(std::string(e.name) + " called through address " + std::to_string(fn) +
                           ", which GetProcAddress does not give for it (" + std::to_string(e.address) + ")");
  }
}

// Pairs the value with true, or with false for a function marked by unbalance.
ExternResult SimWindows::result(Export entry, std::uint32_t value) const {
  return ExternResult{value, !exports_[static_cast<std::size_t>(entry)].unbalanced};
}

ExternResult SimWindows::getLastInputInfo(ProcAddress fn, LastInputInfo* info) {
  note("GetLastInputInfo", info);
  checkEntry(fn, Export::kGetLastInputInfo);
  // lastInputFailures fails that many calls, using up one per call, and lastInputAlwaysFails fails
  // every call. A cbSize other than the structure's size also fails.
  bool fails = lastInputAlwaysFails;
  if (lastInputFailures > 0) {
    --lastInputFailures;
    fails = true;
  }
  if (fails || info == nullptr || info->cbSize != sizeof(LastInputInfo)) {
    return result(Export::kGetLastInputInfo, 0);
  }
  info->dwTime = lastInput_;
  return result(Export::kGetLastInputInfo, 1);
}

ExternResult SimWindows::showWindow(ProcAddress fn, WindowHandle window, std::int32_t command) {
  note("ShowWindow", window, command);
  checkEntry(fn, Export::kShowWindow);
  WindowInfo* w = live(window);
  if (w == nullptr) {
    return result(Export::kShowWindow, 0);
  }
  // Returns the previous visibility, 1 if the window was visible. Any command but SW_HIDE makes
  // the window visible.
  const bool before = w->visible;
  w->visible = command != kSwHide;
  // Wait hooks run after the change and before the return, so a test can act while the caller is
  // still inside ShowWindow.
  if (!waitHooks_.empty()) {
    runHooks(waitHooks_, "ShowWindow");
  }
  return result(Export::kShowWindow, before ? 1 : 0);
}

ExternResult SimWindows::showSystemCursor(ProcAddress fn, std::int32_t show) {
  note("ShowSystemCursor", show);
  checkEntry(fn, Export::kShowSystemCursor);
  // Both cursor functions share the visibility flag and the show and hide counters.
  cursorVisible_ = show != 0;
  ++(show != 0 ? cursorShowCalls : cursorHideCalls);
  return result(Export::kShowSystemCursor, 1);
}

ExternResult SimWindows::magInitialize(ProcAddress fn) {
  note("MagInitialize");
  checkEntry(fn, Export::kMagInitialize);
  magInitialized_ = true;
  return result(Export::kMagInitialize, 1);
}

ExternResult SimWindows::magShowSystemCursor(ProcAddress fn, std::int32_t show) {
  note("MagShowSystemCursor", show);
  checkEntry(fn, Export::kMagShowSystemCursor);
  // Without a prior MagInitialize the call fails and the cursor is left as it was.
  if (!magInitialized_) {
    return result(Export::kMagShowSystemCursor, 0);
  }
  cursorVisible_ = show != 0;
  ++(show != 0 ? cursorShowCalls : cursorHideCalls);
  return result(Export::kMagShowSystemCursor, 1);
}

ExternResult SimWindows::waitForSingleObject(ProcAddress fn, KernelHandle handle, std::uint32_t milliseconds) {
  note("WaitForSingleObject", handle, milliseconds);
  checkEntry(fn, Export::kWaitForSingleObject);
  // A closed or unknown handle gives WAIT_FAILED.
  const KernelObject* object = openObject(handle);
  if (object == nullptr) {
    return result(Export::kWaitForSingleObject, kWaitFailed);
  }
  // A thread created but not yet run now runs inline, to its end or until it parks.
  if (object->kind == KernelObject::Kind::kThread) {
    const auto thread = static_cast<std::uint32_t>(object->index);
    if (threadRecord(thread).pending) {
      runThread(thread);  // the waiting thread gives way to it
    }
  }
  // Mutexes never block here. A thread that has ended is signalled too.
  if (object->kind == KernelObject::Kind::kMutex || threadRecord(static_cast<std::uint32_t>(object->index)).ended) {
    return result(Export::kWaitForSingleObject, kWaitObject0);
  }
  // A thread still running here is parked for ever or one of the callers up the inline stack: it
  // cannot end.
  if (milliseconds == kInfinite) {
    throw SimulationStuck("WaitForSingleObject on thread " + std::to_string(current_) +
                          " waits forever for a thread that cannot end");
  }
  // A finite wait lets the whole timeout pass, running scheduled actions on the way.
  advance(milliseconds);
  return result(Export::kWaitForSingleObject, kWaitTimeout);
}

ExternResult SimWindows::openMutexA(ProcAddress fn, std::uint32_t access, std::int32_t inherit, const char* name) {
  note("OpenMutexA", access, inherit, name);
  checkEntry(fn, Export::kOpenMutexA);
  if (name == nullptr) {
    return result(Export::kOpenMutexA, 0);
  }
  // A mutex is found only while it exists. Each open adds to its handle count and makes a new
  // kernel handle for the same record.
  MutexRecord* mutex = mutexByName(name);
  if (mutex == nullptr) {
    return result(Export::kOpenMutexA, 0);
  }
  ++mutex->handles;
  // The kernel object keeps the record's index, since pointers into mutexes_ would not survive its
  // growth.
  const auto index = static_cast<std::size_t>(mutex - mutexes_.data());
  return result(Export::kOpenMutexA,
                static_cast<std::uint32_t>(newKernelHandle({KernelObject::Kind::kMutex, index, true})));
}

ExternResult SimWindows::createMutexA(ProcAddress fn, void* security, std::int32_t initialOwner, const char* name) {
  note("CreateMutexA", security, initialOwner, name);
  checkEntry(fn, Export::kCreateMutexA);
  if (failMutexCreation) {
    return result(Export::kCreateMutexA, 0);
  }
  // A named mutex that exists is opened instead of being made again. An unnamed mutex, or one
  // named only "Local\", gets a fresh record that no later lookup finds, because mutexByName
  // ignores empty keys.
  MutexRecord* mutex = name != nullptr ? mutexByName(name) : nullptr;
  if (mutex == nullptr) {
    mutexes_.push_back({name != nullptr ? std::string(mutexKey(name)) : std::string(), false, 0, false});
    mutex = &mutexes_.back();
  }
  ++mutex->handles;
  const auto index = static_cast<std::size_t>(mutex - mutexes_.data());
  return result(Export::kCreateMutexA,
                static_cast<std::uint32_t>(newKernelHandle({KernelObject::Kind::kMutex, index, true})));
}

ExternResult SimWindows::getDesktopWindow(ProcAddress fn) {
  note("GetDesktopWindow");
  checkEntry(fn, Export::kGetDesktopWindow);
  return result(Export::kGetDesktopWindow, static_cast<std::uint32_t>(kDesktopWindow));
}

ExternResult SimWindows::findWindowExA(ProcAddress fn, WindowHandle parent, WindowHandle childAfter,
                                       const char* className, const char* title) {
  note("FindWindowExA", parent, childAfter, className, title);
  checkEntry(fn, Export::kFindWindowExA);
  return result(Export::kFindWindowExA, static_cast<std::uint32_t>(findChild(parent, childAfter, className, title)));
}

ExternResult SimWindows::findWindowA(ProcAddress fn, const char* className, const char* title) {
  note("FindWindowA", className, title);
  checkEntry(fn, Export::kFindWindowA);
  return result(Export::kFindWindowA, static_cast<std::uint32_t>(findChild(0, 0, className, title)));
}

ExternResult SimWindows::getAsyncKeyState(ProcAddress fn, std::int32_t virtualKey) {
  note("GetAsyncKeyState", virtualKey);
  checkEntry(fn, Export::kGetAsyncKeyState);
  // Keys outside 0 to 255 read as 0.
  if (virtualKey < 0 || virtualKey > 255) {
    return result(Export::kGetAsyncKeyState, 0);
  }
  KeyState& key = keys_[virtualKey];
  // Bit 0x8000 is set while the key is down, and bit 1 when it was pressed since the last query.
  // Reading clears the press even when onAsyncKeyState overrides the value, so a held key reads
  // 0x8001 on the first query and 0x8000 afterwards.
  std::uint32_t value = (key.down ? 0x8000u : 0u) | (key.pressed ? 1u : 0u);
  key.pressed = false;
  if (onAsyncKeyState) {
    if (const std::optional<std::uint32_t> forced = onAsyncKeyState(virtualKey)) {
      value = *forced;
    }
  }
  return result(Export::kGetAsyncKeyState, value);
}

ExternResult SimWindows::registerWindowMessageA(ProcAddress fn, const char* name) {
  note("RegisterWindowMessageA", name);
  checkEntry(fn, Export::kRegisterWindowMessageA);
  // Fails when failMessageRegistration is set or the name is null or empty.
  if (failMessageRegistration || name == nullptr || *name == '\0') {
    return result(Export::kRegisterWindowMessageA, 0);
  }
  // Names are keyed in lower case and numbered from 0xC000 in order of first registration. "Ping",
  // then "pong", then "PING" give 0xC000, 0xC001 and 0xC000.
  const std::string key = lowerAscii(name);
  const auto it = std::find(registeredMessages_.begin(), registeredMessages_.end(), key);
  std::size_t index = static_cast<std::size_t>(it - registeredMessages_.begin());
  if (it == registeredMessages_.end()) {
    // With 0x4000 names held, the next new name would pass 0xFFFF and fails. Names already known
    // still resolve.
    if (kFirstRegisteredMessage + registeredMessages_.size() > kLastRegisteredMessage) {
      return result(Export::kRegisterWindowMessageA, 0);
    }
    registeredMessages_.push_back(key);
    index = registeredMessages_.size() - 1;
  }
  return result(Export::kRegisterWindowMessageA, kFirstRegisteredMessage + static_cast<std::uint32_t>(index));
}

// Test-side lookup that registers nothing; a name never registered gives 0.
std::uint32_t SimWindows::registeredMessage(const char* name) const {
  const std::string key = lowerAscii(name);
  const auto it = std::find(registeredMessages_.begin(), registeredMessages_.end(), key);
  return it == registeredMessages_.end()
             ? 0
             : kFirstRegisteredMessage + static_cast<std::uint32_t>(it - registeredMessages_.begin());
}

ExternResult SimWindows::getWindowLongA(ProcAddress fn, WindowHandle window, std::int32_t index) {
  note("GetWindowLongA", window, index);
  checkEntry(fn, Export::kGetWindowLongA);
  const WindowInfo* w = live(window);
  // Only GWL_STYLE is answered. Its WS_VISIBLE bit follows the window's current visibility, not
  // the style it was created with.
  if (w == nullptr || index != kGwlStyle) {
    return result(Export::kGetWindowLongA, 0);
  }
  return result(Export::kGetWindowLongA, (w->style & ~kWsVisible) | (w->visible ? kWsVisible : 0u));
}

ExternResult SimWindows::getClassNameA(ProcAddress fn, WindowHandle window, char* buffer, std::int32_t size) {
  note("GetClassNameA", window, static_cast<const void*>(buffer), size);
  checkEntry(fn, Export::kGetClassNameA);
  const WindowInfo* w = live(window);
  if (w == nullptr || buffer == nullptr || size <= 0) {
    return result(Export::kGetClassNameA, 0);
  }
  // Cut to the buffer, always terminated; the result is the length copied.
  const std::size_t length = std::min(w->className.size(), static_cast<std::size_t>(size - 1));
  // A ten-character class name with size 4 copies its first three characters and the terminator,
  // and returns 3.
  std::memcpy(buffer, w->className.data(), length);
  buffer[length] = '\0';
  return result(Export::kGetClassNameA, static_cast<std::uint32_t>(length));
}

ExternResult SimWindows::getWindowThreadProcessId(ProcAddress fn, WindowHandle window, std::uint32_t* processId) {
  note("GetWindowThreadProcessId", window, static_cast<const void*>(processId));
  checkEntry(fn, Export::kGetWindowThreadProcessId);
  // The desktop, like a dead window, gives 0 and leaves processId unset.
  const WindowInfo* w = window == kDesktopWindow ? nullptr : live(window);
  if (w == nullptr) {
    return result(Export::kGetWindowThreadProcessId, 0);
  }
  // A program window reports the program's process. A foreign window reports the shell process
  // when its thread is kShellThread, and the next process identifier otherwise. The result is the
  // program thread or the foreign thread.
  if (processId != nullptr) {
    *processId = w->threadId != 0 ? kProgramProcess : kShellProcess + (w->foreignThread == kShellThread ? 0 : 1);
  }
  return result(Export::kGetWindowThreadProcessId, w->threadId != 0 ? w->threadId : w->foreignThread);
}

ExternResult SimWindows::changeWindowMessageFilterEx(ProcAddress fn, WindowHandle window, std::uint32_t message,
                                                     std::uint32_t action, void* changeFilter) {
  note("ChangeWindowMessageFilterEx", window, message, action, static_cast<const void*>(changeFilter));
  checkEntry(fn, Export::kChangeWindowMessageFilterEx);
  const WindowInfo* w = live(window);
  // Only a window of the calling process, and only MSGFLT_ALLOW (1), MSGFLT_DISALLOW (2), MSGFLT_RESET (0).
  if (w == nullptr || w->threadId == 0 || action > 2) {
    return result(Export::kChangeWindowMessageFilterEx, 0);
  }
  // Any earlier entry for the pair is dropped first, so an allow adds exactly one entry, and a
  // disallow or reset leaves none.
  std::erase(windowFilterAllowed_, std::make_pair(window, message));
  if (action == kMsgfltAllow) {
    windowFilterAllowed_.emplace_back(window, message);
  }
  return result(Export::kChangeWindowMessageFilterEx, 1);
}

ExternResult SimWindows::changeWindowMessageFilter(ProcAddress fn, std::uint32_t message, std::uint32_t flag) {
  note("ChangeWindowMessageFilter", message, flag);
  checkEntry(fn, Export::kChangeWindowMessageFilter);
  // MSGFLT_ADD (1) or MSGFLT_REMOVE (2).
  if (flag != kMsgfltAdd && flag != 2) {
    return result(Export::kChangeWindowMessageFilter, 0);
  }
  // The process-wide list works the same way: an add keeps one entry per message, and a remove
  // drops it.
  std::erase(processFilterAdded_, message);
  if (flag == kMsgfltAdd) {
    processFilterAdded_.push_back(message);
  }
  return result(Export::kChangeWindowMessageFilter, 1);
}

// Posts a message from outside the program to each live top-level program window and counts those
// that took it. When elevated is set, a window receives the message only if it is allowed for that
// window or added process-wide. Child windows are not reached.
int SimWindows::broadcastFromShell(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  int reached = 0;
  const std::vector<WindowHandle> topLevel = windows_[0].children;
  for (const WindowHandle window : topLevel) {
    const WindowInfo* w = live(window);
    if (w == nullptr || w->threadId == 0) {
      continue;  // the shell's own windows and the other programs' are not this model's concern
    }
    if (elevated &&
        std::find(windowFilterAllowed_.begin(), windowFilterAllowed_.end(), std::make_pair(window, message)) ==
            windowFilterAllowed_.end() &&
        std::find(processFilterAdded_.begin(), processFilterAdded_.end(), message) == processFilterAdded_.end()) {
      continue;  // dropped by the filter of a program running at a higher integrity level
    }
    if (queueMessage(window, message, wParam, lParam)) {
      ++reached;
    }
  }
  return reached;
}

// ======================================================================================= threads, heap, process

SimWindows::ThreadRecord& SimWindows::threadRecord(std::uint32_t id) { return threads_.at(id - 1); }

std::uint32_t SimWindows::getCurrentThreadId() {
  note("GetCurrentThreadId");
  return current_;
}

// Handles start at nextKernelHandle_ and step by 4. None is reused, because a closed handle keeps
// its entry, marked closed.
KernelHandle SimWindows::newKernelHandle(KernelObject object) {
  const KernelHandle handle = nextKernelHandle_;
  nextKernelHandle_ += 4;
  kernelObjects_.emplace(handle, object);
  return handle;
}

// A handle never made, or already closed, gives null.
SimWindows::KernelObject* SimWindows::openObject(KernelHandle handle) {
  const auto it = kernelObjects_.find(handle);
  return it != kernelObjects_.end() && it->second.open ? &it->second : nullptr;
}

KernelHandle SimWindows::createThread(void* security, std::size_t stackSize, ThreadBody* body, void* parameter,
                                      std::uint32_t flags, std::uint32_t* threadId) {
  note("CreateThread", security, stackSize, parameter, flags);
  // Fails when failThreadCreation is set, before a body is required.
  if (failThreadCreation) {
    return 0;
  }
  if (body == nullptr) {
    throw std::logic_error("CreateThread without a thread body");
  }
  // The identifier is the thread's position in threads_ plus 1, and its kernel handle refers back
  // to that identifier.
  ThreadRecord record;
  record.id = static_cast<std::uint32_t>(threads_.size() + 1);
  record.handle = newKernelHandle({KernelObject::Kind::kThread, record.id, true});
  record.body = body;
  record.parameter = parameter;
  // pending marks a thread that is created but not yet run. runThread starts it, called from here,
  // from WaitForSingleObject or from runPendingThreads.
  record.pending = true;
  threads_.push_back(record);
  const std::uint32_t id = record.id;
  const KernelHandle handle = record.handle;
  if (threadId != nullptr) {
    *threadId = id;
  }
  if (runThreadsAtCreation) {
    // The creator is blocked until the new thread has run to its end (or parked).
    runThread(id);
  }
  return handle;
}

void SimWindows::runThread(std::uint32_t thread) {
  ThreadRecord& record = threadRecord(thread);
  // A thread runs at most once: pending is cleared before the body starts, so a second runThread,
  // even from inside the body, does not start it again.
  if (!record.pending) {
    return;
  }
  record.pending = false;
  ThreadBody* body = record.body;
  void* parameter = record.parameter;
  {
    // While the body runs the thread is current, so the windows and timers it makes belong to it.
    ThreadSwitch running(*this, thread);
    try {
      const std::uint32_t code = body->threadMain(parameter);
      // Looked up again, since the body may have created threads and added records.
      threadRecord(thread).exitCode = code;
    } catch (const ThreadParked& parked) {
      // A ThreadParked for another thread belongs to a caller further up the inline stack, so it
      // is passed on.
      if (parked.thread != thread) {
        throw;
      }
      return;  // asleep for ever: it keeps its windows and never ends
    }
  }
  // Runs after the switch back, and silently destroys the windows the thread leaves behind.
  endThread(thread);
}

void SimWindows::runPendingThreads() {
  // threads_.size() is read on every pass, so threads created by the ones run here also run in
  // this call.
  for (std::uint32_t id = 1; id <= threads_.size(); ++id) {
    runThread(id);
  }
}

// Runs a test body as the given live, unparked thread, for example one from startRemoteThread.
// Returns true if the body parked that thread with Sleep(INFINITE) and false if it returned.
bool SimWindows::runOnThread(std::uint32_t threadId, const std::function<void()>& body) {
  if (threadId == 0 || threadId > threads_.size() || threadRecord(threadId).ended || threadRecord(threadId).parked) {
    throw std::logic_error("runOnThread: thread " + std::to_string(threadId) + " is not running");
  }
  ThreadSwitch running(*this, threadId);
  try {
    body();
  } catch (const ThreadParked& parked) {
    if (parked.thread != threadId) {
      throw;
    }
    return true;
  }
  return false;
}

bool SimWindows::threadParked(std::uint32_t threadId) const {
  return threadId != 0 && threadId <= threads_.size() && threads_[threadId - 1].parked;
}

void SimWindows::sleep(std::uint32_t milliseconds) {
  note("Sleep", milliseconds);
  // A finite sleep advances the clock and runs scheduled actions on the way.
  if (milliseconds != kInfinite) {
    advance(milliseconds);
    return;
  }
  // INFINITE parks the thread for good and unwinds its stack with ThreadParked, which runThread,
  // runOnThread or runToExit catches.
  threadRecord(current_).parked = true;
  throw ThreadParked{current_};
}

void SimWindows::endThread(std::uint32_t thread) {
  threadRecord(thread).ended = true;
  // The system destroys the windows a thread leaves behind, without messages to the dead thread.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i].threadId == thread && !windows_[i].destroyed) {
      destroyTree(kDesktopWindow + i, false);
    }
  }
  // The thread's timers and posted messages go too, including those of foreign windows whose
  // messages were routed to it.
  std::erase_if(timers_, [&](const TimerRecord& t) { return t.thread == thread; });
  std::erase_if(posted_, [&](const PostedMessage& p) { return p.thread == thread; });
}

// An unknown thread gives nullopt; otherwise the result is the exit code held in its record.
std::optional<std::uint32_t> SimWindows::threadExitCode(std::uint32_t threadId) const {
  if (threadId == 0 || threadId > threads_.size()) {
    return std::nullopt;
  }
  return threads_[threadId - 1].exitCode;
}

// Closing a mutex handle lowers the mutex's handle count, which may make the mutex vanish. Closing
// a thread handle only closes the handle.
bool SimWindows::closeHandle(KernelHandle handle) {
  note("CloseHandle", handle);
  KernelObject* object = openObject(handle);
  if (object == nullptr) {
    return false;
  }
  object->open = false;
  if (object->kind == KernelObject::Kind::kMutex) {
    closeMutexHandle(object->index);
  }
  return true;
}

HeapHandle SimWindows::getProcessHeap() {
  note("GetProcessHeap");
  return kProcessHeap;
}

void* SimWindows::heapAlloc(HeapHandle heap, std::uint32_t flags, std::size_t bytes) {
  note("HeapAlloc", heap, flags, bytes);
  if (heap != kProcessHeap) {
    throw std::logic_error("HeapAlloc on a heap that is not the process heap");
  }
  // heapFailures fails that many allocations, one per call.
  if (heapFailures > 0) {
    --heapFailures;
    return nullptr;
  }
  // Memory is zeroed. A zero-byte request still gets a one-byte block with its own address, while
  // the recorded size stays 0.
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block == nullptr) {
    return nullptr;
  }
  // The block is tracked until HeapFree or the destructor releases it.
  heapBlocks_.emplace(block, bytes);
  ++heapAllocations;
  return block;
}

bool SimWindows::heapFree(HeapHandle heap, std::uint32_t flags, void* memory) {
  note("HeapFree", heap, flags, memory);
  if (heap != kProcessHeap) {
    throw std::logic_error("HeapFree on a heap that is not the process heap");
  }
  if (memory == nullptr) {
    return true;  // as Windows
  }
  // A pointer this heap did not hand out, or one already freed, fails without touching memory.
  const auto it = heapBlocks_.find(memory);
  if (it == heapBlocks_.end()) {
    return false;
  }
  std::free(it->first);
  heapBlocks_.erase(it);
  return true;
}

void SimWindows::exitProcess(std::uint32_t code) {
  note("ExitProcess", code);
  // ExitProcess and TerminateProcess both record the code and unwind with ProcessExit, which
  // runToExit catches. Nothing after the call runs.
  exitCode = code;
  throw ProcessExit{code};
}

void SimWindows::terminateProcess(std::uint32_t code) {
  note("TerminateProcess", code);
  exitCode = code;
  throw ProcessExit{code};
}

void SimWindows::setUnhandledExceptionFilter(CrashHandler* handler) {
  note("SetUnhandledExceptionFilter", static_cast<const void*>(handler));
  crashHandler_ = handler;
}

// Adds a thread record with no body that is not marked pending, so it runs only the test bodies
// given to runOnThread.
std::uint32_t SimWindows::startRemoteThread() {
  ThreadRecord record;
  record.id = static_cast<std::uint32_t>(threads_.size() + 1);
  threads_.push_back(record);
  return record.id;
}

// Runs the installed crash handler on the given thread, then ends the process with the code. If
// the handler itself exits the process, its own ProcessExit leaves first.
void SimWindows::raiseUnhandledException(std::uint32_t threadId, std::uint32_t code) {
  runOnThread(threadId, [&] {
    if (crashHandler_ != nullptr) {
      crashHandler_->onCrash(code);
    }
  });
  exitCode = code;
  throw ProcessExit{code};
}

// Returns the exit code when the body ends the process, and nullopt when the body simply returns.
// A ThreadParked that gets this far means no thread is left to run, so SimulationStuck is thrown.
std::optional<std::uint32_t> SimWindows::runToExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProcessExit& exit) {
    return exit.code;
  } catch (const ThreadParked& parked) {
    throw SimulationStuck("thread " + std::to_string(parked.thread) +
                          " sleeps for ever and no other thread is left to end the process");
  }
  return std::nullopt;
}

std::uint32_t SimWindows::getTickCount() {
  note("GetTickCount");
  return now();
}

std::uintptr_t SimWindows::processEnvironmentBlock() {
  note("ProcessEnvironmentBlock");
  return pebAddress;
}

std::uint32_t SimWindows::readMemory32(std::uintptr_t address) {
  note("ReadMemory32", address);
  // Only the 32-bit fields at offsets 0xA4 and 0xA8 from pebAddress can be read, giving pebMajor
  // and pebMinor. Any other address throws.
  if (address == pebAddress + 0xA4) {
    return pebMajor;
  }
  if (address == pebAddress + 0xA8) {
    return pebMinor;
  }
  throw std::logic_error("ReadMemory32 of " + std::to_string(address) +
                         ": not the version fields of the process environment block");
}

InstanceHandle SimWindows::getModuleHandleA(const char* name) {
  note("GetModuleHandleA", name);
  // A null name gives the executable's instance. A library named here needs only to be present,
  // not loaded.
  if (name == nullptr) {
    return kInstance;
  }
  const LibraryRecord* library = libraryByName(normaliseLibrary(name));
  return library != nullptr && !library->removed ? library->handle : 0;
}

// Resets the state of the finished process before a next run. Mutex handles close first, so only
// mutexes another process holds survive. Classes, message filters, program windows (silently),
// timers, posted messages, quit flags, the foreground window, magnifier state, the box count and
// the crash handler are then cleared.
void SimWindows::endProcess() {
  releaseMutexesOfProcess();
  classes_.clear();
  windowFilterAllowed_.clear();
  processFilterAdded_.clear();
  // Index 0, the desktop, is skipped, and windows without a program thread stay.
  for (std::size_t i = 1; i < windows_.size(); ++i) {
    if (windows_[i].threadId != 0 && !windows_[i].destroyed) {
      destroyTree(kDesktopWindow + i, false);
    }
  }
  timers_.clear();
  posted_.clear();
  for (ThreadRecord& thread : threads_) {
    thread.quitPending = false;
  }
  // The GUI thread is current again for the next run.
  current_ = guiThreadId();
  foreground = 0;
  magInitialized_ = false;
  openMessageBoxes = 0;
  crashHandler_ = nullptr;
}

// ======================================================================================= mutexes

SimWindows::MutexRecord* SimWindows::mutexByName(const char* name) {
  const std::string_view key = mutexKey(name);
  // An empty key never matches. Records marked gone are skipped, so a name can be created again
  // after its mutex has vanished.
  if (key.empty()) {
    return nullptr;
  }
  for (MutexRecord& mutex : mutexes_) {
    if (!mutex.gone && mutex.name == key) {
      return &mutex;
    }
  }
  return nullptr;
}

const SimWindows::MutexRecord* SimWindows::mutexByName(const char* name) const {
  return const_cast<SimWindows*>(this)->mutexByName(name);
}

void SimWindows::closeMutexHandle(std::size_t index) {
  MutexRecord& mutex = mutexes_[index];
  --mutex.handles;
  // The mutex vanishes with its last handle unless another process still holds it (external).
  if (mutex.handles <= 0 && !mutex.external) {
    mutex.gone = true;
  }
}

// Test-side mutex held by another process. A mutex that already exists is only marked external, so
// it outlives the program's handles.
void SimWindows::createNamedMutex(const char* name) {
  if (MutexRecord* mutex = mutexByName(name)) {
    mutex->external = true;
    return;
  }
  mutexes_.push_back({std::string(mutexKey(name)), true, 0, false});
}

// The other process lets go. The mutex vanishes now if the program holds no handle, and otherwise
// with its last handle.
void SimWindows::removeNamedMutex(const char* name) {
  if (MutexRecord* mutex = mutexByName(name)) {
    mutex->external = false;
    if (mutex->handles <= 0) {
      mutex->gone = true;
    }
  }
}

bool SimWindows::mutexExists(const char* name) const { return mutexByName(name) != nullptr; }

// Closes every open mutex handle of the process; thread handles stay open.
void SimWindows::releaseMutexesOfProcess() {
  for (auto& [handle, object] : kernelObjects_) {
    if (object.open && object.kind == KernelObject::Kind::kMutex) {
      object.open = false;
      closeMutexHandle(object.index);
    }
  }
}

// ======================================================================================= message boxes

std::int32_t SimWindows::messageBoxW(WindowHandle owner, const char16_t* text, const char16_t* title,
                                     std::uint32_t flags) {
  note("MessageBoxW", owner, text, title, flags);
  if (owner != 0 && live(owner) == nullptr) {
    return 0;  // as Windows: an invalid owner fails the call
  }
  // The box is recorded with its thread and time before the handler runs. It counts as open while
  // onMessageBox runs, so a box shown from inside the handler nests.
  const MessageBoxRecord record{owner, text != nullptr ? text : u"", title != nullptr ? title : u"", flags, current_,
                                clock_};
  messageBoxes.push_back(record);
  BoxDepth open(*this);
  // Without a handler the box answers IDOK.
  return onMessageBox ? onMessageBox(record) : kIdOk;
}

// ======================================================================================= icons

IconHandle SimWindows::newIcon(std::int32_t width, std::int32_t height) {
  // Each icon takes the next handle, kFirstIcon plus its index; records remain after destruction.
  icons_.push_back({width, height, false});
  ++iconsCreated_;
  return kFirstIcon + icons_.size() - 1;
}

const IconRecord* SimWindows::icon(IconHandle icon) const {
  if (icon < kFirstIcon || icon - kFirstIcon >= icons_.size()) {
    return nullptr;
  }
  return &icons_[icon - kFirstIcon];
}

IconHandle SimWindows::loadIconA(InstanceHandle instance, std::uintptr_t resource) {
  note("LoadIconA", instance, resource);
  // Only the application's own icon resource from the executable's instance loads, and it gives
  // the shared kAppIcon; anything else gives 0.
  return instance == kInstance && resource == kAppIconResource ? kAppIcon : 0;
}

namespace {

// The image's header: a BITMAPINFOHEADER (biSize 40) right at the start of an icon's bytes, after the
// hotspot of a cursor's.
const std::uint8_t* iconHeader(const std::uint8_t* bytes, std::uint32_t size, bool icon, std::uint32_t version) {
  const std::uint32_t offset = icon ? 0 : 4;
  // The data must hold the 40-byte header after the offset, and the version must lie between
  // 0x00020000 and 0x00030000.
  if (bytes == nullptr || size < offset + 40 || read32(bytes + offset) != 40 || version < 0x00020000u ||
      version > 0x00030000u) {
    return nullptr;
  }
  return bytes + offset;
}

}  // namespace

IconHandle SimWindows::createIconFromResourceEx(const std::uint8_t* bytes, std::uint32_t size, bool icon,
                                                std::uint32_t version, std::int32_t cx, std::int32_t cy,
                                                std::uint32_t flags) {
  note("CreateIconFromResourceEx", size, icon, version, cx, cy, flags);
  const std::uint8_t* header = iconHeader(bytes, size, icon, version);
  if (failIconFromResourceEx || header == nullptr) {
    return 0;
  }
  const bool systemSize = (flags & kLrDefaultSize) != 0;
  // The header's height covers the colour image and its mask together, so the icon is half as
  // tall: a 32 by 64 header gives a 32 by 32 icon. A nonzero cx or cy wins, then the
  // LR_DEFAULTSIZE system size, then the image's own size.
  const auto ownWidth = static_cast<std::int32_t>(read32(header + 4));
  const auto ownHeight = static_cast<std::int32_t>(read32(header + 8)) / 2;
  const std::int32_t width = cx != 0 ? cx : (systemSize ? kSystemIconSize : ownWidth);
  const std::int32_t height = cy != 0 ? cy : (systemSize ? kSystemIconSize : ownHeight);
  return newIcon(width, height);
}

IconHandle SimWindows::createIconFromResource(const std::uint8_t* bytes, std::uint32_t size, bool icon,
                                              std::uint32_t version) {
  note("CreateIconFromResource", size, icon, version);
  // Makes the same header checks as the Ex form, under its own failure switch.
  if (failIconFromResource || iconHeader(bytes, size, icon, version) == nullptr) {
    return 0;
  }
  return newIcon(kSystemIconSize, kSystemIconSize);  // made at the system's icon size
}

bool SimWindows::destroyIcon(IconHandle handle) {
  note("DestroyIcon", handle);
  if (handle < kFirstIcon || handle - kFirstIcon >= icons_.size()) {
    return false;  // unknown, or the shared application icon
  }
  IconRecord& record = icons_[handle - kFirstIcon];
  // A second DestroyIcon on the same handle fails.
  if (record.destroyed) {
    return false;
  }
  record.destroyed = true;
  ++iconsDestroyed_;
  return true;
}

FontHandle SimWindows::getStockObject(std::int32_t object) {
  note("GetStockObject", object);
  // Indexes 0 to 19 give kStockObjectBase plus the index; other indexes give 0.
  if (object < 0 || object >= kStockObjectCount) {
    return 0;
  }
  return kStockObjectBase + static_cast<FontHandle>(object);
}

// ======================================================================================= menus

MenuRecord* SimWindows::liveMenu(MenuHandle menu) {
  // A destroyed menu is not live here, while menu() below still returns its record for inspection.
  if (menu < kFirstMenu || menu - kFirstMenu >= menus_.size()) {
    return nullptr;
  }
  MenuRecord& record = menus_[menu - kFirstMenu];
  return record.destroyed ? nullptr : &record;
}

const MenuRecord* SimWindows::menu(MenuHandle menu) const {
  if (menu < kFirstMenu || menu - kFirstMenu >= menus_.size()) {
    return nullptr;
  }
  return &menus_[menu - kFirstMenu];
}

std::size_t SimWindows::liveMenus() const { return liveMenus_; }

// Menu bars and popups differ only in the flag their record starts with. Each takes the next
// handle and raises the live count.
MenuHandle SimWindows::createMenu() {
  note("CreateMenu");
  if (failMenuCreation) {
    return 0;
  }
  menus_.push_back({false, {}, false});
  ++liveMenus_;
  return kFirstMenu + menus_.size() - 1;
}

MenuHandle SimWindows::createPopupMenu() {
  note("CreatePopupMenu");
  if (failMenuCreation) {
    return 0;
  }
  menus_.push_back({true, {}, false});
  ++liveMenus_;
  return kFirstMenu + menus_.size() - 1;
}

bool SimWindows::appendMenuW(MenuHandle menu, std::uint32_t flags, std::uintptr_t item, const char16_t* caption) {
  // Separator, bitmap and owner-drawn items carry no text, so their caption is logged as a pointer
  // and stored as empty.
  const bool stringItem = (flags & (kMfBitmap | kMfOwnerDraw | kMfSeparator)) == 0;
  if (stringItem) {
    note("AppendMenuW", menu, flags, item, caption);
  } else {
    note("AppendMenuW", menu, flags, item, static_cast<const void*>(caption));
  }
  MenuRecord* record = liveMenu(menu);
  if (record == nullptr) {
    return false;
  }
  // A submenu item must name a live menu other than the menu itself.
  if ((flags & kMfPopup) != 0 && (item == menu || liveMenu(item) == nullptr)) {
    return false;
  }
  record = liveMenu(menu);
  // The caption is copied into the item.
  record->items.push_back({flags, item, stringItem && caption != nullptr ? std::u16string(caption) : std::u16string()});
  return true;
}

bool SimWindows::setMenu(WindowHandle window, MenuHandle menu) {
  note("SetMenu", window, menu);
  WindowInfo* w = live(window);
  // Child windows cannot have a menu, and menu 0 removes the current one. The menu that was set
  // before is not destroyed.
  if (w == nullptr || (w->style & kWsChild) != 0 || (menu != 0 && liveMenu(menu) == nullptr)) {
    return false;
  }
  w->menu = menu;
  return true;
}

// Destroys the menu and, depth first, every live submenu attached to it. liveMenu keeps a menu
// that is already destroyed from being subtracted from liveMenus_ twice.
void SimWindows::destroyMenuTree(MenuHandle menu) {
  MenuRecord* record = liveMenu(menu);
  if (record == nullptr) {
    return;
  }
  record->destroyed = true;
  --liveMenus_;
  const std::vector<MenuItem> items = record->items;
  for (const MenuItem& item : items) {
    if ((item.flags & kMfPopup) != 0) {
      destroyMenuTree(item.item);
    }
  }
}

bool SimWindows::destroyMenu(MenuHandle menu) {
  note("DestroyMenu", menu);
  if (liveMenu(menu) == nullptr) {
    return false;
  }
  destroyMenuTree(menu);
  return true;
}

bool SimWindows::trackPopupMenu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                std::int32_t reserved, WindowHandle window, const Rect* rect) {
  note("TrackPopupMenu", menu, flags, x, y, reserved, window, rect);
  const MenuRecord* record = liveMenu(menu);
  if (record == nullptr || live(window) == nullptr || popupOpen_) {
    return false;  // a second popup while one is tracked fails, as ERROR_POPUP_ALREADY_ACTIVE
  }
  // The popup is recorded, with its items and the foreground window at that moment, before the
  // loop runs.
  const PopupRecord popup{menu, flags, x, y, window, foreground, record->items, clock_};
  popups.push_back(popup);
  const PopupScope open(*this);
  // The menu's modal loop while the user looks at it: the thread's timers keep ticking.
  if (popupOpenMs > 0 && !pumpFor(popupOpenMs)) {
    return (flags & kTpmReturnCmd) == 0;  // closed by WM_QUIT: no choice
  }
  // onPopup picks the command, 0 for none. With TPM_RETURNCMD the result says whether a command
  // was picked. Without it, a pick is posted to the window as WM_COMMAND with the command in
  // wParam, and the call succeeds either way.
  const std::uint32_t choice = onPopup ? onPopup(popup) : 0;
  if ((flags & kTpmReturnCmd) != 0) {
    return choice != 0;
  }
  if (choice != 0) {
    queueMessage(window, kWmCommand, choice, 0);
  }
  return true;
}

// ======================================================================================= notification area

bool SimWindows::shellNotifyIconA(std::uint32_t message, NotifyIconRecord* record) {
  if (record == nullptr) {
    note("Shell_NotifyIconA", message, nullptr);
    return false;
  }
  // The tip is read up to its terminator or the end of the array, whichever comes first, so a tip
  // that fills the array is still read within it.
  const std::string tip(record->szTip, strnlen(record->szTip, sizeof record->szTip));
  note("Shell_NotifyIconA", message, record->cbSize, record->hWnd, record->uID, record->uFlags,
       record->uCallbackMessage, record->hIcon, tip);
  // Every call with a record is kept in notifyCalls, including calls that then fail; a cbSize
  // other than kNotifyIconRecordSize fails.
  notifyCalls.emplace_back(message, *record);
  if (failNotify || record->cbSize != kNotifyIconRecordSize) {
    return false;
  }
  // An icon is identified by its window and identifier together.
  const auto it = std::find_if(trayIcons.begin(), trayIcons.end(), [&](const TrayIcon& icon) {
    return icon.window == record->hWnd && icon.id == record->uID;
  });
  // Only the fields named in uFlags change, so a modify with just NIF_TIP keeps the callback
  // message and the icon.
  auto apply = [&](TrayIcon& icon) {
    if ((record->uFlags & kNifMessage) != 0) {
      icon.callbackMessage = record->uCallbackMessage;
    }
    if ((record->uFlags & kNifIcon) != 0) {
      icon.icon = record->hIcon;
    }
    if ((record->uFlags & kNifTip) != 0) {
      icon.tip = tip;
    }
  };
  switch (message) {
    case kNimAdd: {
      // Adding an icon that exists fails, and modify and delete fail for a missing one; any other
      // message fails too.
      if (it != trayIcons.end()) {
        return false;
      }
      TrayIcon icon;
      icon.window = record->hWnd;
      icon.id = record->uID;
      apply(icon);
      trayIcons.push_back(std::move(icon));
      return true;
    }
    case kNimModify:
      if (it == trayIcons.end()) {
        return false;
      }
      apply(*it);
      return true;
    case kNimDelete:
      if (it == trayIcons.end()) {
        return false;
      }
      trayIcons.erase(it);
      return true;
    default:
      return false;
  }
}

// Simulates a mouse action on a tray icon: its window is posted the callback message, with the
// identifier as wParam and the mouse message as lParam. An unknown icon, no callback message or a
// dead window gives false.
bool SimWindows::clickTrayIcon(WindowHandle window, std::uint32_t id, std::intptr_t mouseMessage) {
  for (const TrayIcon& icon : trayIcons) {
    if (icon.window == window && icon.id == id) {
      return icon.callbackMessage != 0 && queueMessage(window, icon.callbackMessage, id, mouseMessage);
    }
  }
  return false;
}

}  // namespace vantorel::sim
