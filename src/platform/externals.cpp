/*
 * Binds the Windows functions the program calls, one entry per ExternalId: lookUp loads the
 * entry's library from the system directory and finds the function's address the first time it is
 * needed, then caches both in bindings_. Each wrapper calls bind, which ends the program when the
 * address is missing, and then passes the result through checked, which ends it when the call came
 * back unbalanced. The pointer has its own route, chosen at the first showSystemCursor: user32's
 * ShowSystemCursor, else the magnification library, else nothing. Before any fatal box the failing
 * entry is recorded, so boundAddress and showSystemCursorUnchecked, used by restoreNow on another
 * thread, skip it. releaseModules frees every library and returns all to the unbound state.
 */
#include "platform/externals.h"

#include "platform/constants.h"

namespace vantorel {

namespace {

// kUser32 is the library taken by a declaration whose library is null.
constexpr char kUser32[] = "user32.dll";
constexpr char kKernel32[] = "kernel32.dll";
constexpr char kAddDllDirectory[] = "AddDllDirectory";
constexpr char kMagnificationLibrary[] = "Magnification.dll";
constexpr char kMagInitialize[] = "MagInitialize";
constexpr char kMagShowSystemCursor[] = "MagShowSystemCursor";

// Appends `text` to `out` (of `capacity` bytes, always NUL-terminated) and returns the new end.
std::size_t append(char* out, std::size_t capacity, std::size_t at, const char* text) {
  // The loop stops one byte short of capacity to leave room for the NUL, so `at` must be below
  // capacity. With capacity 4, at 0 and text "abcdef", it copies "abc", writes the NUL at 3 and
  // returns 3.
  while (*text != '\0' && at + 1 < capacity) {
    out[at++] = *text++;
  }
  out[at] = '\0';
  return at;
}

}  // namespace

// Indexed by the numeric value of ExternalId, so the order here must match that enum. A function
// may appear under two ids; each id still has its own Binding and its own failure record.
const ExternalDeclaration kExternalDeclarations[kExternalCount] = {
    {"User32.dll", "GetLastInputInfo"},
    {"user32.dll", "ShowWindow"},
    {"user32.dll", "ShowSystemCursor"},
    {"kernel32.dll", "WaitForSingleObject"},
    {"Kernel32", "OpenMutexA"},
    {"kernel32.dll", "CreateMutexA"},
    {"user32.dll", "GetDesktopWindow"},
    {nullptr, "FindWindowExA"},
    {nullptr, "FindWindowA"},
    {nullptr, "FindWindowA"},
    {"user32.dll", "GetAsyncKeyState"},
    {"user32.dll", "RegisterWindowMessageA"},
    {"user32.dll", "GetClassNameA"},
    {"user32.dll", "GetWindowThreadProcessId"},
    {"user32.dll", "GetWindowLongA"},
    {"user32.dll", "ChangeWindowMessageFilterEx"},
    {"user32.dll", "ChangeWindowMessageFilter"},
};

namespace {

const char* libraryOf(const ExternalDeclaration& declaration) {
  return declaration.library != nullptr ? declaration.library : kUser32;
}

}  // namespace

void Externals::fatalFor(const char* what, const char* library, const char* function) {
  // On this thread's own stack: the other thread may be failing at the same moment, and this frame
  // lives as long as the box it is shown in, since fatalError never returns.
  char text[kFatalTextChars];
  // The text reads what, library, "!", function, cut to fit kFatalTextChars. For example: "Windows
  // function not found: user32.dll!ShowWindow".
  std::size_t at = append(text, sizeof text, 0, what);
  at = append(text, sizeof text, at, library);
  at = append(text, sizeof text, at, "!");
  append(text, sizeof text, at, function);
  fatal_.fatalError(text);
  __builtin_unreachable();  // fatalError never returns, which the virtual call does not show
}

// The search flags came with the same loader update as AddDllDirectory (built into Windows 8 and
// later, an update on Vista and 7): kernel32 exporting it is the documented sign that they work.
// Without them LoadLibraryExA refuses the flags with ERROR_INVALID_PARAMETER.
LoaderRoute Externals::decideLoaderRoute() {
  const ModuleHandle kernel32 = win_.getModuleHandleA(kKernel32);
  const LoaderRoute route = kernel32 != 0 && win_.getProcAddress(kernel32, kAddDllDirectory) != 0
                                ? LoaderRoute::kSearchFlags
                                : LoaderRoute::kFullPath;
  // Two threads may both decide the route; both store the same value. Release pairs with the
  // acquire in loadSystemLibrary.
  loaderRoute_.store(route, std::memory_order_release);
  return route;
}

ModuleHandle Externals::loadSystemLibrary(const char* library) {
  LoaderRoute route = loaderRoute_.load(std::memory_order_acquire);
  // Only the first load decides the route; later loads reuse the stored one.
  if (route == LoaderRoute::kUndecided) {
    route = decideLoaderRoute();
  }
  if (route == LoaderRoute::kSearchFlags) {
    return win_.loadLibraryExA(library, kLoadLibrarySearchSystem32);
  }
  // A bare name would take the default search order, which begins beside the executable; the full
  // path names the system's own file. Its dependencies are then looked for in its directory first.
  char path[kMaxPath];
  // GetSystemDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
  // so either value gives up rather than loading from a partial path.
  const std::uint32_t length = win_.getSystemDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    return 0;
  }
  // With a 19-character system directory, the backslash goes at 19, nameAt is 20, and the library
  // name is copied from 20 on.
  const std::size_t nameAt = append(path, sizeof path, length, "\\");
  const std::size_t end = append(path, sizeof path, nameAt, library);
  // end - nameAt is how many characters of the name were copied. For "user32.dll" that is 10, and
  // library[10] is the NUL; any other character there means the copy was cut.
  if (library[end - nameAt] != '\0') {
    return 0;  // cut short: longer than any path the loader takes
  }
  return win_.loadLibraryExA(path, kLoadWithAlteredSearchPath);
}

ProcAddress Externals::lookUp(ExternalId id) {
  const auto index = static_cast<std::size_t>(id);
  Binding& binding = bindings_[index];
  // Only a nonzero address is cached, so a function that was not found is looked up again on every
  // call.
  if (binding.address != 0) {
    return binding.address;
  }
  const ExternalDeclaration& declaration = kExternalDeclarations[index];
  // Only the system directory is searched, so a same-named DLL beside the executable is never loaded.
  if (binding.module == 0) {
    binding.module = loadSystemLibrary(libraryOf(declaration));
  }
  if (binding.module != 0) {
    binding.address = win_.getProcAddress(binding.module, declaration.function);
  }
  return binding.address;
}

void Externals::fatalForEntry(const char* what, ExternalId id) {
  // Recorded before the box opens, because fatalFor never returns. From then on boundAddress gives
  // 0 for this entry, and cursorFailed_ stops showSystemCursorUnchecked from calling a cursor
  // function that failed.
  failedEntry_.store(static_cast<int>(id), std::memory_order_release);
  if (id == ExternalId::kShowSystemCursor) {
    cursorFailed_.store(true, std::memory_order_release);
  }
  const ExternalDeclaration& declaration = kExternalDeclarations[static_cast<std::size_t>(id)];
  fatalFor(what, libraryOf(declaration), declaration.function);
}

// bind either returns a nonzero address or never returns.
ProcAddress Externals::bind(ExternalId id) {
  const ProcAddress address = lookUp(id);
  if (address == 0) {
    fatalForEntry("Windows function not found: ", id);
  }
  return address;
}

std::uint32_t Externals::checked(ExternalId id, ExternResult result) {
  // An unbalanced result is fatal and names the entry it came from.
  if (!result.balanced) {
    fatalForEntry("Unbalanced call of ", id);
  }
  return result.value;
}

std::uint32_t Externals::checkedMagnification(const char* function, ExternResult result) {
  if (!result.balanced) {
    // Magnification functions have no ExternalId, so only the cursor flag is set.
    cursorFailed_.store(true, std::memory_order_release);
    fatalFor("Unbalanced call of ", kMagnificationLibrary, function);
  }
  return result.value;
}

ProcAddress Externals::boundAddress(ExternalId id) const {
  // Only the most recently failed id is held here; that entry reads as unbound.
  if (failedEntry_.load(std::memory_order_acquire) == static_cast<int>(id)) {
    return 0;
  }
  return bindings_[static_cast<std::size_t>(id)].address;
}

// Called from restoreNow, possibly while the GUI thread is failing. It therefore binds nothing,
// checks nothing and never ends the program; an unchosen route does nothing.
void Externals::showSystemCursorUnchecked(std::int32_t show) {
  if (cursorFailed_.load(std::memory_order_acquire)) {
    return;
  }
  switch (cursorRoute_) {
    case CursorRoute::kUser32:
      static_cast<void>(win_.showSystemCursor(boundAddress(ExternalId::kShowSystemCursor), show));
      break;
    case CursorRoute::kMagnification:
      static_cast<void>(win_.magShowSystemCursor(magShowSystemCursor_, show));
      break;
    case CursorRoute::kUnbound:  // never switched, so not hidden
    case CursorRoute::kNone:
      break;
  }
}

std::int32_t Externals::getLastInputInfo(LastInputInfo* info) {
  const ProcAddress fn = bind(ExternalId::kGetLastInputInfo);
  return static_cast<std::int32_t>(checked(ExternalId::kGetLastInputInfo, win_.getLastInputInfo(fn, info)));
}

std::int32_t Externals::showWindow(WindowHandle window, std::int32_t command) {
  const ProcAddress fn = bind(ExternalId::kShowWindow);
  return static_cast<std::int32_t>(checked(ExternalId::kShowWindow, win_.showWindow(fn, window, command)));
}

// Some user32 builds lack ShowSystemCursor. Then the magnification library's MagShowSystemCursor
// does the same after one MagInitialize; where that is missing too the pointer is left alone.
void Externals::bindCursorRoute() {
  // lookUp rather than bind: a missing ShowSystemCursor is not fatal here, it only moves on to the
  // next route.
  if (lookUp(ExternalId::kShowSystemCursor) != 0) {
    cursorRoute_ = CursorRoute::kUser32;
    return;
  }
  cursorRoute_ = CursorRoute::kNone;
  // The magnification library is loaded by the same system-directory route as every other library.
  magnificationModule_ = loadSystemLibrary(kMagnificationLibrary);
  if (magnificationModule_ == 0) {
    return;
  }
  const ProcAddress initialize = win_.getProcAddress(magnificationModule_, kMagInitialize);
  magShowSystemCursor_ = win_.getProcAddress(magnificationModule_, kMagShowSystemCursor);
  if (initialize == 0 || magShowSystemCursor_ == 0) {
    // Both functions are needed. The cursor address is cleared so the route stays kNone.
    magShowSystemCursor_ = 0;
    return;
  }
  // MagInitialize runs once, here; an unbalanced result ends the program.
  checkedMagnification(kMagInitialize, win_.magInitialize(initialize));
  cursorRoute_ = CursorRoute::kMagnification;
}

std::int32_t Externals::showSystemCursor(std::int32_t show) {
  // The route is chosen once and is kept until releaseModules puts it back to kUnbound.
  if (cursorRoute_ == CursorRoute::kUnbound) {
    bindCursorRoute();
  }
  switch (cursorRoute_) {
    case CursorRoute::kUser32: {
      // bindCursorRoute chose kUser32 only after lookUp stored a nonzero address, so the cached
      // address is read directly.
      const ProcAddress fn = bindings_[static_cast<std::size_t>(ExternalId::kShowSystemCursor)].address;
      return static_cast<std::int32_t>(checked(ExternalId::kShowSystemCursor, win_.showSystemCursor(fn, show)));
    }
    case CursorRoute::kMagnification:
      return static_cast<std::int32_t>(
          checkedMagnification(kMagShowSystemCursor, win_.magShowSystemCursor(magShowSystemCursor_, show)));
    case CursorRoute::kUnbound:
    case CursorRoute::kNone:
      break;
  }
  // With no route the pointer is left alone and 0 is returned.
  return 0;
}

std::uint32_t Externals::waitForSingleObject(KernelHandle handle, std::uint32_t milliseconds) {
  const ProcAddress fn = bind(ExternalId::kWaitForSingleObject);
  return checked(ExternalId::kWaitForSingleObject, win_.waitForSingleObject(fn, handle, milliseconds));
}

KernelHandle Externals::openMutexA(std::uint32_t access, std::int32_t inherit, const char* name) {
  const ProcAddress fn = bind(ExternalId::kOpenMutexA);
  return checked(ExternalId::kOpenMutexA, win_.openMutexA(fn, access, inherit, name));
}

KernelHandle Externals::createMutexA(void* security, std::int32_t initialOwner, const char* name) {
  const ProcAddress fn = bind(ExternalId::kCreateMutexA);
  return checked(ExternalId::kCreateMutexA, win_.createMutexA(fn, security, initialOwner, name));
}

WindowHandle Externals::getDesktopWindow() {
  const ProcAddress fn = bind(ExternalId::kGetDesktopWindow);
  return checked(ExternalId::kGetDesktopWindow, win_.getDesktopWindow(fn));
}

WindowHandle Externals::findWindowExA(WindowHandle parent, WindowHandle childAfter, const char* className,
                                      const char* title) {
  const ProcAddress fn = bind(ExternalId::kFindWindowExA);
  return checked(ExternalId::kFindWindowExA, win_.findWindowExA(fn, parent, childAfter, className, title));
}

WindowHandle Externals::findWindowA(const char* className, const char* title) {
  const ProcAddress fn = bind(ExternalId::kFindWindowA);
  return checked(ExternalId::kFindWindowA, win_.findWindowA(fn, className, title));
}

WindowHandle Externals::findWindowAnyTitle(const char* className) {
  const ProcAddress fn = bind(ExternalId::kFindWindowAnyTitle);
  // A null title matches a window of this class whatever its title, which is what finding the
  // taskbar needs.
  return checked(ExternalId::kFindWindowAnyTitle, win_.findWindowA(fn, className, nullptr));
}

std::uint32_t Externals::getAsyncKeyState(std::int32_t virtualKey) {
  const ProcAddress fn = bind(ExternalId::kGetAsyncKeyState);
  return checked(ExternalId::kGetAsyncKeyState, win_.getAsyncKeyState(fn, virtualKey));
}

std::uint32_t Externals::registerWindowMessageA(const char* name) {
  const ProcAddress fn = bind(ExternalId::kRegisterWindowMessageA);
  return checked(ExternalId::kRegisterWindowMessageA, win_.registerWindowMessageA(fn, name));
}

std::int32_t Externals::getClassNameA(WindowHandle window, char* buffer, std::int32_t size) {
  const ProcAddress fn = bind(ExternalId::kGetClassNameA);
  return static_cast<std::int32_t>(checked(ExternalId::kGetClassNameA, win_.getClassNameA(fn, window, buffer, size)));
}

std::uint32_t Externals::getWindowThreadProcessId(WindowHandle window) {
  const ProcAddress fn = bind(ExternalId::kGetWindowThreadProcessId);
  return checked(ExternalId::kGetWindowThreadProcessId, win_.getWindowThreadProcessId(fn, window, nullptr));
}

std::uint32_t Externals::getWindowLongA(WindowHandle window, std::int32_t index) {
  const ProcAddress fn = bind(ExternalId::kGetWindowLongA);
  return checked(ExternalId::kGetWindowLongA, win_.getWindowLongA(fn, window, index));
}

std::optional<std::int32_t> Externals::changeWindowMessageFilterEx(WindowHandle window, std::uint32_t message,
                                                                   std::uint32_t action) {
  // lookUp rather than bind: when the function is absent the caller gets nullopt and decides what
  // to do, instead of a fatal box.
  const ProcAddress fn = lookUp(ExternalId::kChangeWindowMessageFilterEx);
  if (fn == 0) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(checked(ExternalId::kChangeWindowMessageFilterEx,
                                           win_.changeWindowMessageFilterEx(fn, window, message, action, nullptr)));
}

std::optional<std::int32_t> Externals::changeWindowMessageFilter(std::uint32_t message, std::uint32_t flag) {
  const ProcAddress fn = lookUp(ExternalId::kChangeWindowMessageFilter);
  if (fn == 0) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(
      checked(ExternalId::kChangeWindowMessageFilter, win_.changeWindowMessageFilter(fn, message, flag)));
}

void Externals::releaseModules() {
  // Each binding is reset to zero after its module is freed, so a later lookUp loads the library
  // again instead of using a freed handle.
  for (Binding& binding : bindings_) {
    if (binding.module != 0) {
      win_.freeLibrary(binding.module);
    }
    binding = Binding{};
  }
  if (magnificationModule_ != 0) {
    win_.freeLibrary(magnificationModule_);
  }
  magnificationModule_ = 0;
  magShowSystemCursor_ = 0;
  // Back to kUnbound, so the next showSystemCursor chooses its route anew.
  cursorRoute_ = CursorRoute::kUnbound;
}

}  // namespace vantorel
