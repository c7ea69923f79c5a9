// The table of external functions: Windows functions the logic calls by library and name, each bound
// at its first call and cached. Every call goes through the seam's checked call, which reports whether
// the stack pointer came back balanced.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/win32.h"

namespace vantorel {

// The longest fatal error text, with its NUL.
inline constexpr std::size_t kFatalTextChars = 160;

// Ends the process after a fatal error; never returns.
class FatalHandler {
 public:
  [[noreturn]] virtual void fatalError(const char* text) = 0;

 protected:
  ~FatalHandler() = default;
};

enum class ExternalId : std::uint8_t {
  kGetLastInputInfo = 0,
  kShowWindow = 1,
  kShowSystemCursor = 2,
  kWaitForSingleObject = 3,
  kOpenMutexA = 4,
  kCreateMutexA = 5,
  kGetDesktopWindow = 6,
  kFindWindowExA = 7,
  kFindWindowA = 8,
  kFindWindowAnyTitle = 9,  // FindWindowA with an integer title, bound on its own
  kGetAsyncKeyState = 10,
  kRegisterWindowMessageA = 11,
  kGetClassNameA = 12,
  kGetWindowThreadProcessId = 13,
  kGetWindowLongA = 14,
  // Optional: missing is not fatal, the call is skipped. Windows 7 and later, Vista and later.
  kChangeWindowMessageFilterEx = 15,
  kChangeWindowMessageFilter = 16,
};
inline constexpr std::size_t kExternalCount = 17;

struct ExternalDeclaration {
  const char* library;  // as declared; null binds in user32.dll
  const char* function;
};

// The declarations, in declaration order.
extern const ExternalDeclaration kExternalDeclarations[kExternalCount];

// How the system pointer is switched, found out when entry 2 is first bound.
enum class CursorRoute : std::uint8_t {
  kUnbound,
  kUser32,         // user32's own export
  kMagnification,  // the magnification library's export, after one MagInitialize
  kNone,           // neither exists: the pointer is left as it is
};

// How a declared library is taken from the system directory, found out at the first load.
enum class LoaderRoute : std::uint8_t {
  kUndecided,
  kSearchFlags,  // the bare name with LOAD_LIBRARY_SEARCH_SYSTEM32
  kFullPath,     // the system directory's full path, where the loader lacks those flags
};

class Externals {
 public:
  Externals(Win32& win, FatalHandler& fatal) : win_(win), fatal_(fatal) {}
  Externals(const Externals&) = delete;
  Externals& operator=(const Externals&) = delete;

  std::int32_t getLastInputInfo(LastInputInfo* info);
  std::int32_t showWindow(WindowHandle window, std::int32_t command);
  std::int32_t showSystemCursor(std::int32_t show);
  std::uint32_t waitForSingleObject(KernelHandle handle, std::uint32_t milliseconds);
  KernelHandle openMutexA(std::uint32_t access, std::int32_t inherit, const char* name);
  KernelHandle createMutexA(void* security, std::int32_t initialOwner, const char* name);
  WindowHandle getDesktopWindow();
  WindowHandle findWindowExA(WindowHandle parent, WindowHandle childAfter, const char* className, const char* title);
  WindowHandle findWindowA(const char* className, const char* title);
  WindowHandle findWindowAnyTitle(const char* className);
  std::uint32_t getAsyncKeyState(std::int32_t virtualKey);
  std::uint32_t registerWindowMessageA(const char* name);
  std::int32_t getClassNameA(WindowHandle window, char* buffer, std::int32_t size);
  // The thread that created the window, 0 when there is no such window.
  std::uint32_t getWindowThreadProcessId(WindowHandle window);
  std::uint32_t getWindowLongA(WindowHandle window, std::int32_t index);
  // The optional functions give no result (nullopt) where the system lacks them.
  std::optional<std::int32_t> changeWindowMessageFilterEx(WindowHandle window, std::uint32_t message,
                                                          std::uint32_t action);
  std::optional<std::int32_t> changeWindowMessageFilter(std::uint32_t message, std::uint32_t flag);

  // Frees every module loaded for the table; later calls bind again.
  void releaseModules();

  // For the ends that can no longer trust the program (a crash, a fatal error): what is already bound
  // and has not failed may still be called, without the stack check and so without a fatal error;
  // nothing is bound any more (binding would take the loader's lock, which the failing thread may
  // hold). The entry's address, or 0.
  ProcAddress boundAddress(ExternalId id) const;
  // ShowSystemCursor (or its magnification stand-in) on the same terms; nothing when unbound or failed.
  void showSystemCursorUnchecked(std::int32_t show);

  CursorRoute cursorRoute() const { return cursorRoute_; }
  LoaderRoute loaderRoute() const { return loaderRoute_.load(std::memory_order_acquire); }

 private:
  struct Binding {
    ModuleHandle module = 0;
    ProcAddress address = 0;
  };

  // The bound address of an entry; a function that cannot be found is fatal.
  ProcAddress bind(ExternalId id);
  // The bound address of an entry, 0 when its library or function cannot be found.
  ProcAddress lookUp(ExternalId id);
  // Loads a library from the system directory only, never from beside the executable; 0 when the
  // system directory has no such library.
  ModuleHandle loadSystemLibrary(const char* library);
  LoaderRoute decideLoaderRoute();
  std::uint32_t checked(ExternalId id, ExternResult result);
  std::uint32_t checkedMagnification(const char* function, ExternResult result);
  void bindCursorRoute();
  [[noreturn]] void fatalFor(const char* what, const char* library, const char* function);
  [[noreturn]] void fatalForEntry(const char* what, ExternalId id);

  Win32& win_;
  FatalHandler& fatal_;
  Binding bindings_[kExternalCount] = {};
  CursorRoute cursorRoute_ = CursorRoute::kUnbound;
  ModuleHandle magnificationModule_ = 0;
  ProcAddress magShowSystemCursor_ = 0;
  // The entry (or the pointer's route) whose failure was fatal: never called again.
  std::atomic<int> failedEntry_{-1};
  std::atomic<bool> cursorFailed_{false};
  // Both threads may make the first load at the same moment; both find the same answer.
  std::atomic<LoaderRoute> loaderRoute_{LoaderRoute::kUndecided};
};

}  // namespace vantorel
