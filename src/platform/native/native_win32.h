// The Windows seam on Windows itself: every method is the real call.
//
// <windows.h> stays inside native_win32.cpp; this header and the rest of the program see only the
// seam's own types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace vantorel {

// Implements every method of the Win32 seam for the real system, and keeps the two pieces of state
// that single calls can't carry: the record a new thread starts from and the extra fields of the
// last message fetched.
class NativeWin32 final : public Win32 {
 public:
  // Copying is deleted because the object holds threadStart_ and fetched_, which a started thread
  // and later message calls rely on; a copy would carry state of its own, apart from theirs.
  NativeWin32() = default;
  NativeWin32(const NativeWin32&) = delete;
  NativeWin32& operator=(const NativeWin32&) = delete;

  // What a thread started by createThread receives as its real parameter.
  struct ThreadStart {
    // The body whose threadMain the new thread runs; it stays null until createThread fills it.
    ThreadBody* body = nullptr;
    // Handed unchanged to threadMain as its parameter.
    void* parameter = nullptr;
  };

  // The four binding calls return handles and addresses as plain integers, with 0 for none, as the
  // seam's handle types define.
  ModuleHandle loadLibraryExA(const char* fileName, std::uint32_t flags) override;
  ProcAddress getProcAddress(ModuleHandle module, const char* name) override;
  bool freeLibrary(ModuleHandle module) override;
  std::uint32_t getSystemDirectoryA(char* buffer, std::uint32_t size) override;

  // Each of these calls goes through `fn`, an address bound earlier through getProcAddress, and
  // its ExternResult carries the function's 32-bit result together with the stack check.
  ExternResult getLastInputInfo(ProcAddress fn, LastInputInfo* info) override;
  ExternResult showWindow(ProcAddress fn, WindowHandle window, std::int32_t command) override;
  ExternResult showSystemCursor(ProcAddress fn, std::int32_t show) override;
  ExternResult magInitialize(ProcAddress fn) override;
  ExternResult magShowSystemCursor(ProcAddress fn, std::int32_t show) override;
  ExternResult waitForSingleObject(ProcAddress fn, KernelHandle handle, std::uint32_t milliseconds) override;
  ExternResult openMutexA(ProcAddress fn, std::uint32_t access, std::int32_t inherit, const char* name) override;
  ExternResult createMutexA(ProcAddress fn, void* security, std::int32_t initialOwner, const char* name) override;
  ExternResult getDesktopWindow(ProcAddress fn) override;
  ExternResult findWindowExA(ProcAddress fn, WindowHandle parent, WindowHandle childAfter, const char* className,
                             const char* title) override;
  ExternResult findWindowA(ProcAddress fn, const char* className, const char* title) override;
  ExternResult getAsyncKeyState(ProcAddress fn, std::int32_t virtualKey) override;
  ExternResult registerWindowMessageA(ProcAddress fn, const char* name) override;
  ExternResult getWindowLongA(ProcAddress fn, WindowHandle window, std::int32_t index) override;
  ExternResult getClassNameA(ProcAddress fn, WindowHandle window, char* buffer, std::int32_t size) override;
  ExternResult getWindowThreadProcessId(ProcAddress fn, WindowHandle window, std::uint32_t* processId) override;
  ExternResult changeWindowMessageFilterEx(ProcAddress fn, WindowHandle window, std::uint32_t message,
                                           std::uint32_t action, void* changeFilter) override;
  ExternResult changeWindowMessageFilter(ProcAddress fn, std::uint32_t message, std::uint32_t flag) override;

  std::uint32_t getCurrentThreadId() override;
  // The body and parameter travel through the single threadStart_ slot, so the new thread must
  // have read them before createThread is called again.
  KernelHandle createThread(void* security, std::size_t stackSize, ThreadBody* body, void* parameter,
                            std::uint32_t flags, std::uint32_t* threadId) override;
  bool closeHandle(KernelHandle handle) override;
  HeapHandle getProcessHeap() override;
  void* heapAlloc(HeapHandle heap, std::uint32_t flags, std::size_t bytes) override;
  bool heapFree(HeapHandle heap, std::uint32_t flags, void* memory) override;
  // Both ends are marked [[noreturn]], so no caller code after them runs.
  [[noreturn]] void exitProcess(std::uint32_t exitCode) override;
  [[noreturn]] void terminateProcess(std::uint32_t exitCode) override;
  // The handler is handed the code of an exception that no one caught; once it returns, the system
  // ends the process.
  void setUnhandledExceptionFilter(CrashHandler* handler) override;
  // An INFINITE wait never returns to the calling thread.
  void sleep(std::uint32_t milliseconds) override;
  std::uint32_t getTickCount() override;
  std::uintptr_t processEnvironmentBlock() override;
  std::uint32_t readMemory32(std::uintptr_t address) override;
  InstanceHandle getModuleHandleA(const char* name) override;

  bool registerClassExA(const WindowClass& windowClass) override;
  WindowHandle createWindowExA(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
                               std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               WindowHandle parent, MenuHandle menu, InstanceHandle instance,
                               WindowProcedure* procedure) override;
  bool destroyWindow(WindowHandle window) override;
  bool showWindowAsync(WindowHandle window, std::int32_t command) override;
  bool isWindow(WindowHandle window) override;
  bool getWindowRect(WindowHandle window, Rect* rect) override;
  bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  bool repaint) override;
  std::int32_t getSystemMetrics(std::int32_t index) override;
  std::intptr_t sendMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
  bool postMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void postQuitMessage(std::int32_t exitCode) override;
  // Besides filling `message`, the fetch keeps the time and pointer position in fetched_, for the
  // translate and dispatch calls on that same message.
  std::int32_t getMessageA(Message* message, WindowHandle window, std::uint32_t filterMin,
                           std::uint32_t filterMax) override;
  // For the message just fetched, the time and point in fetched_ complete the record that Windows
  // receives.
  bool translateMessage(const Message& message) override;
  std::intptr_t dispatchMessageA(const Message& message) override;
  std::intptr_t defWindowProcA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam) override;
  std::uintptr_t setTimer(WindowHandle window, std::uintptr_t id, std::uint32_t elapseMs) override;
  bool killTimer(WindowHandle window, std::uintptr_t id) override;
  bool setForegroundWindow(WindowHandle window) override;
  bool getCursorPos(Point* point) override;
  // The texts are UTF-16, so what the user reads does not depend on the ANSI code page.
  std::int32_t messageBoxW(WindowHandle owner, const char16_t* text, const char16_t* title,
                           std::uint32_t flags) override;

  IconHandle loadIconA(InstanceHandle instance, std::uintptr_t resource) override;
  IconHandle createIconFromResourceEx(const std::uint8_t* bytes, std::uint32_t size, bool icon, std::uint32_t version,
                                      std::int32_t cx, std::int32_t cy, std::uint32_t flags) override;
  IconHandle createIconFromResource(const std::uint8_t* bytes, std::uint32_t size, bool icon,
                                    std::uint32_t version) override;
  bool destroyIcon(IconHandle icon) override;
  FontHandle getStockObject(std::int32_t object) override;

  MenuHandle createMenu() override;
  MenuHandle createPopupMenu() override;
  bool appendMenuW(MenuHandle menu, std::uint32_t flags, std::uintptr_t item, const char16_t* caption) override;
  bool setMenu(WindowHandle window, MenuHandle menu) override;
  bool destroyMenu(MenuHandle menu) override;
  bool trackPopupMenu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y, std::int32_t reserved,
                      WindowHandle window, const Rect* rect) override;
  // The record is copied field by field into the SDK's own record, because on a 64-bit host its
  // handle fields may be wider than the 32-bit layout.
  bool shellNotifyIconA(std::uint32_t message, NotifyIconRecord* record) override;

 private:
  // The seam's Message has no time or pointer position; the last message fetched keeps them, so
  // that translating and dispatching that same message hands Windows the whole record.
  struct FetchedMessage {
    // The seam's part of the record: window, message and both parameters.
    Message message;
    // The time and point stay at zero until the first message has been fetched.
    std::uint32_t time = 0;
    Point point;
    // Starts false, so before any getMessageA there is no stored time or point to use.
    bool valid = false;
  };

  // Read by the new thread before it runs its body; the program starts one thread and waits for it.
  ThreadStart threadStart_;
  // There is only one slot, and each getMessageA overwrites it, so only the latest message keeps
  // its time and point.
  FetchedMessage fetched_;
};

}  // namespace vantorel
