// The table of external functions: binding by name, fatal ends, and the pointer's fallback route.
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ExternalsTest : public ProgramTest {
 protected:
  // The program's table of external functions, the object under test.
  Externals& externals = program.externals;

  // Calls each entry except the pointer's once, with throwaway arguments, so that each one binds.
  // findWindowA and findWindowAnyTitle both reach FindWindowA, the second with a null title.
  void callEveryEntryButThePointer() {
    // The first field is the struct's size, 8, and the time starts at 0.
    LastInputInfo info{8, 0};
    externals.getLastInputInfo(&info);
    externals.showWindow(0, kSwHide);
    externals.waitForSingleObject(0, 0);
    externals.openMutexA(kMutexAllAccess, 1, "x");
    externals.createMutexA(nullptr, 0, "x");
    externals.getDesktopWindow();
    externals.findWindowExA(0, 0, "a", "");
    externals.findWindowA("a", "b");
    externals.findWindowAnyTitle("a");
    externals.getAsyncKeyState(kVkLButton);
  }
};

TEST_F(ExternalsTest, EachEntryIsBoundOnceFromTheSystemDirectoryByItsDeclaredLibrary) {
  callEveryEntryButThePointer();
  // The second round must add no loader calls: each entry binds on first use and keeps its
  // function afterwards.
  callEveryEntryButThePointer();
  // LoadLibraryExA receives each library name as it was declared, such as User32.dll or Kernel32,
  // with flag 2048. GetProcAddress logs the loaded module under its lowercase name.
  EXPECT_THAT(
      sim.calls({"GetModuleHandleA", "LoadLibraryExA", "GetProcAddress"}),
      ElementsAre(
          // Once, before the first load: does this loader know LOAD_LIBRARY_SEARCH_SYSTEM32?
          call("GetModuleHandleA", "kernel32.dll"), call("GetProcAddress", "kernel32.dll", "AddDllDirectory"),
          call("LoadLibraryExA", "User32.dll", 2048), call("GetProcAddress", "user32.dll", "GetLastInputInfo"),
          call("LoadLibraryExA", "user32.dll", 2048), call("GetProcAddress", "user32.dll", "ShowWindow"),
          call("LoadLibraryExA", "kernel32.dll", 2048), call("GetProcAddress", "kernel32.dll", "WaitForSingleObject"),
          call("LoadLibraryExA", "Kernel32", 2048), call("GetProcAddress", "kernel32.dll", "OpenMutexA"),
          call("LoadLibraryExA", "kernel32.dll", 2048), call("GetProcAddress", "kernel32.dll", "CreateMutexA"),
          call("LoadLibraryExA", "user32.dll", 2048), call("GetProcAddress", "user32.dll", "GetDesktopWindow"),
          // The entries declared without a library bind in user32.dll; the two
          // FindWindowA entries each bind on their own.
          call("LoadLibraryExA", "user32.dll", 2048), call("GetProcAddress", "user32.dll", "FindWindowExA"),
          call("LoadLibraryExA", "user32.dll", 2048), call("GetProcAddress", "user32.dll", "FindWindowA"),
          call("LoadLibraryExA", "user32.dll", 2048), call("GetProcAddress", "user32.dll", "FindWindowA"),
          call("LoadLibraryExA", "user32.dll", 2048), call("GetProcAddress", "user32.dll", "GetAsyncKeyState")));
  // Both rounds reached the system's FindWindowA: twice with the given title and twice with a null
  // one.
  EXPECT_EQ(sim.calls({"FindWindowA"}),
            (std::vector<std::string>{call("FindWindowA", "a", "b"), call("FindWindowA", "a", nullptr),
                                      call("FindWindowA", "a", "b"), call("FindWindowA", "a", nullptr)}));
  // Because the loader knows the flag, the search-flags route is chosen.
  EXPECT_EQ(externals.loaderRoute(), LoaderRoute::kSearchFlags);
  // Releasing drops each reference the bindings took, leaving both modules at 0.
  externals.releaseModules();
  EXPECT_EQ(sim.moduleReferences("user32.dll"), 0);
  EXPECT_EQ(sim.moduleReferences("kernel32.dll"), 0);
}

struct LoaderCase {
  const char* name;
  bool searchFlags;  // the loader knows LOAD_LIBRARY_SEARCH_SYSTEM32
  LoaderRoute route;
  std::vector<std::string> loads;  // LoadLibraryExA of every entry, then of the pointer's two libraries
};

// Builds the loads expected without the search flag. Each name comes in the table's order,
// prefixed with the system directory and a backslash, with the altered-search-path flag. The
// magnification library for the pointer comes last.
std::vector<std::string> fullPathLoads() {
  // The directory is read from a default-constructed simulator.
  const std::string system = sim::SimWindows().systemDirectory + "\\";
  std::vector<std::string> out;
  for (const char* name : {"User32.dll", "user32.dll", "kernel32.dll", "Kernel32", "kernel32.dll", "user32.dll",
                           "user32.dll", "user32.dll", "user32.dll", "user32.dll", "user32.dll", "Magnification.dll"}) {
    out.push_back(call("LoadLibraryExA", system + name, kLoadWithAlteredSearchPath));
  }
  return out;
}

class LoaderRouteTest : public ExternalsTest, public ::testing::WithParamInterface<LoaderCase> {
 protected:
  void SetUp() override {
    // Set before anything binds, because the flag is probed once, ahead of the first load.
    sim.loaderSearchFlags = GetParam().searchFlags;
    // Someone put copies of every library the table names beside the executable.
    for (const char* name : {"user32.dll", "kernel32.dll", "Magnification.dll"}) {
      sim.plantBesideExecutable(name);
    }
    sim.removeExport("user32.dll", "ShowSystemCursor");  // so the pointer takes the magnification library
  }
};

TEST_P(LoaderRouteTest, EveryEntryBindsFromTheSystemDirectoryAndNeverBesideTheExe) {
  const LoaderCase& c = GetParam();
  // nullopt means the run never reached an exit.
  EXPECT_EQ(sim.runToExit([&] {
    callEveryEntryButThePointer();
    externals.showSystemCursor(0);
  }),
            std::nullopt);
  EXPECT_EQ(externals.loaderRoute(), c.route);
  // Every load names the system directory, either through the flag or through a full path, in the
  // order the case lists.
  EXPECT_EQ(sim.calls({"LoadLibraryExA"}), c.loads);
  // No load resolved to one of the copies beside the executable.
  EXPECT_EQ(sim.plantedLoads, 0);
  EXPECT_THAT(sim.messageBoxes, IsEmpty());
  // Every entry reached the system's function, the pointer through the magnification library.
  EXPECT_EQ(sim.calls({"GetLastInputInfo", "ShowWindow", "WaitForSingleObject", "OpenMutexA", "CreateMutexA",
                       "GetDesktopWindow", "FindWindowExA", "FindWindowA", "GetAsyncKeyState", "MagShowSystemCursor"})
                .size(),
            11u);
  EXPECT_EQ(externals.cursorRoute(), CursorRoute::kMagnification);
  // showSystemCursor(0) hid the pointer through the magnification route.
  EXPECT_FALSE(sim.cursorVisible());
  externals.releaseModules();
  EXPECT_EQ(sim.moduleReferences("user32.dll"), 0);
  EXPECT_EQ(sim.moduleReferences("magnification.dll"), 0);
}

// Where the library itself is missing from the system directory, the copy beside the executable
// does not stand in for it: the end is fatal, as for any function that cannot be found.
TEST_P(LoaderRouteTest, AMissingLibraryOrFunctionStaysFatal) {
  sim.removeLibrary("user32.dll");
  // The exit code is 0xFFFFFFFF, as with any fatal end.
  EXPECT_EQ(sim.runToExit([&] { externals.getDesktopWindow(); }), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  // The box names the library as declared and the function, joined by an exclamation mark.
  EXPECT_THAT(sim::utf8(sim.messageBoxes[0].text), HasSubstr("user32.dll!GetDesktopWindow"));

  // A second simulator and program check the missing-function case from a fresh start, with only
  // kernel32.dll planted beside the executable.
  sim::SimWindows other;
  other.loaderSearchFlags = GetParam().searchFlags;
  other.plantBesideExecutable("kernel32.dll");
  other.removeExport("kernel32.dll", "OpenMutexA");
  Program program2{other};
  EXPECT_EQ(other.runToExit([&] { program2.externals.openMutexA(kMutexAllAccess, 1, "x"); }), 0xFFFFFFFFu);
  ASSERT_EQ(other.messageBoxes.size(), 1u);
  // The box uses the declared name Kernel32, not the loaded module's name.
  EXPECT_THAT(sim::utf8(other.messageBoxes[0].text), HasSubstr("Kernel32!OpenMutexA"));
  // Neither run loaded a planted copy.
  EXPECT_EQ(sim.plantedLoads + other.plantedLoads, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, LoaderRouteTest,
    ::testing::Values(
        LoaderCase{"searchFlags",
                   true,
                   LoaderRoute::kSearchFlags,
                   {call("LoadLibraryExA", "User32.dll", 2048), call("LoadLibraryExA", "user32.dll", 2048),
                    call("LoadLibraryExA", "kernel32.dll", 2048), call("LoadLibraryExA", "Kernel32", 2048),
                    call("LoadLibraryExA", "kernel32.dll", 2048), call("LoadLibraryExA", "user32.dll", 2048),
                    call("LoadLibraryExA", "user32.dll", 2048), call("LoadLibraryExA", "user32.dll", 2048),
                    call("LoadLibraryExA", "user32.dll", 2048), call("LoadLibraryExA", "user32.dll", 2048),
                    call("LoadLibraryExA", "user32.dll", 2048), call("LoadLibraryExA", "Magnification.dll", 2048)}},
        // Vista and 7 without their loader update: the full path, never the bare name.
        LoaderCase{"fullPath", false, LoaderRoute::kFullPath, fullPathLoads()}),
    [](const auto& info) { return std::string(info.param.name); });

struct CursorCase {
  const char* name;
  // Whether user32.dll exports ShowSystemCursor.
  bool user32Export;
  // Whether the magnification library exists at all.
  bool magnification;
  CursorRoute route;
  // Expected loader and pointer calls, in order.
  std::vector<std::string> calls;
  bool pointerHidden;
};

class CursorRouteTest : public ExternalsTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorRouteTest, ThePointerTakesTheRouteThatExistsAndNeverEndsTheProgram) {
  const CursorCase& c = GetParam();
  if (!c.user32Export) sim.removeExport("user32.dll", "ShowSystemCursor");
  if (!c.magnification) sim.removeLibrary("magnification.dll");
  EXPECT_EQ(sim.runToExit([&] {
    // A show and then a hide: a working route leaves the pointer hidden, and no route leaves it
    // visible.
    externals.showSystemCursor(1);
    externals.showSystemCursor(0);
  }),
            std::nullopt);
  EXPECT_EQ(externals.cursorRoute(), c.route);
  EXPECT_EQ(sim.calls({"LoadLibraryExA", "GetProcAddress", "ShowSystemCursor", "MagInitialize", "MagShowSystemCursor"}),
            c.calls);
  EXPECT_EQ(sim.cursorVisible(), !c.pointerHidden);
  // Even with no route at all, the program opens no box and does not exit.
  EXPECT_THAT(sim.messageBoxes, IsEmpty());
  externals.releaseModules();
  EXPECT_EQ(sim.moduleReferences("user32.dll"), 0);
  EXPECT_EQ(sim.moduleReferences("magnification.dll"), 0);
}

// Each route starts with the AddDllDirectory probe. The magnification route binds both of its
// functions, calls MagInitialize once and then passes on each request. With no magnification
// library, nothing after its failed load runs.
INSTANTIATE_TEST_SUITE_P(Routes, CursorRouteTest,
                         ::testing::Values(CursorCase{"user32",
                                                      true,
                                                      true,
                                                      CursorRoute::kUser32,
                                                      {call("GetProcAddress", "kernel32.dll", "AddDllDirectory"),
                                                       call("LoadLibraryExA", "user32.dll", 2048),
                                                       call("GetProcAddress", "user32.dll", "ShowSystemCursor"),
                                                       call("ShowSystemCursor", 1), call("ShowSystemCursor", 0)},
                                                      true},
                                           CursorCase{
                                               "magnification",
                                               false,
                                               true,
                                               CursorRoute::kMagnification,
                                               {call("GetProcAddress", "kernel32.dll", "AddDllDirectory"),
                                                call("LoadLibraryExA", "user32.dll", 2048),
                                                call("GetProcAddress", "user32.dll", "ShowSystemCursor"),
                                                call("LoadLibraryExA", "Magnification.dll", 2048),
                                                call("GetProcAddress", "magnification.dll", "MagInitialize"),
                                                call("GetProcAddress", "magnification.dll", "MagShowSystemCursor"),
                                                call("MagInitialize"), call("MagShowSystemCursor", 1),
                                                call("MagShowSystemCursor", 0)},
                                               true},
                                           CursorCase{"none",
                                                      false,
                                                      false,
                                                      CursorRoute::kNone,
                                                      {call("GetProcAddress", "kernel32.dll", "AddDllDirectory"),
                                                       call("LoadLibraryExA", "user32.dll", 2048),
                                                       call("GetProcAddress", "user32.dll", "ShowSystemCursor"),
                                                       call("LoadLibraryExA", "Magnification.dll", 2048)},
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole run whose click watcher meets a function the system lacks.
TEST_F(ExternalsTest, AMissingFunctionEndsWithAnErrorBoxThatNamesItAndMinusOne) {
  addProgmanDesktop();
  // GetAsyncKeyState is the click watcher's query, so the first click tick fails to bind it.
  sim.removeExport("user32.dll", "GetAsyncKeyState");
  std::size_t idleTicksBeforeBox = 0;
  std::size_t idleTicksAfterBox = 0;
  sim.onMessageBox = [&](const sim::MessageBoxRecord& box) {
    if ((box.flags & kMbIconError) != 0) {
      // Idle queries are counted before and after 2 s of pumping inside the error box; equal
      // counts show no watcher ran meanwhile.
      idleTicksBeforeBox = sim.calls({"GetLastInputInfo"}).size();
      sim.pumpFor(2000);  // ticks fall due while the box is open; none may reach a watcher
      idleTicksAfterBox = sim.calls({"GetLastInputInfo"}).size();
    }
    return 1;
  };
  // 0xFFFFFFFF is the minus one of the test's name.
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  ASSERT_EQ(sim.messageBoxes.size(), 2u);  // "Success!" from discovery, then the error
  const sim::MessageBoxRecord& box = sim.messageBoxes[1];
  EXPECT_THAT(sim::utf8(box.text), HasSubstr("user32.dll"));
  EXPECT_THAT(sim::utf8(box.text), HasSubstr("GetAsyncKeyState"));
  EXPECT_EQ(box.title, text::kMessageTitle);
  // The error box adds the error icon to the task-modal flag and appears on the GUI thread, where
  // the click watcher runs.
  EXPECT_EQ(box.flags, kMbIconError | kMbTaskModal);
  EXPECT_EQ(box.threadId, sim.guiThreadId());
  EXPECT_EQ(idleTicksAfterBox, idleTicksBeforeBox);
  // The clean-up list is dropped unrun; the window still goes, with its tray icon.
  EXPECT_THAT(sim.calls({"HeapFree"}), IsEmpty());
  EXPECT_THAT(sim.trayIcons, IsEmpty());
  // No icon handle is left alive after the run.
  EXPECT_EQ(sim.liveIcons(), 0u);
}

TEST_F(ExternalsTest, AMissingLibraryOnTheWorkerEndsAtOnceThere) {
  addProgmanDesktop();
  // Without kernel32.dll, the failure surfaces at OpenMutexA, on a thread other than the GUI
  // thread.
  sim.removeLibrary("kernel32.dll");
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  // The error is the only box; no success box from discovery comes before it.
  ASSERT_EQ(sim.messageBoxes.size(), 1u);
  EXPECT_THAT(sim::utf8(sim.messageBoxes[0].text), HasSubstr("Kernel32"));
  EXPECT_THAT(sim::utf8(sim.messageBoxes[0].text), HasSubstr("OpenMutexA"));
  EXPECT_NE(sim.messageBoxes[0].threadId, sim.guiThreadId());
  // Nothing else runs on that end: the window is not destroyed, nothing is freed or hidden.
  EXPECT_THAT(sim.calls({"DestroyWindow", "HeapFree", "ShowWindow", "FreeLibrary"}), IsEmpty());
}

TEST_F(ExternalsTest, AnUnbalancedCallIsFatal) {
  const Desktop d = addProgmanDesktop();
  // The simulator reports every ShowWindow call as unbalanced.
  sim.unbalance("ShowWindow");
  EXPECT_EQ(runProgram(), 0xFFFFFFFFu);
  // The first box comes from discovery and the second is the error naming ShowWindow.
  ASSERT_EQ(sim.messageBoxes.size(), 2u);
  EXPECT_THAT(sim::utf8(sim.messageBoxes[1].text), HasSubstr("ShowWindow"));
  // The start-up hide's first call was made and found unbalanced; nothing after it.
  EXPECT_THAT(sim.calls({"ShowWindow"}), ElementsAre(call("ShowWindow", d.listView, 0)));
  // As with a missing function, the clean-up list is not run.
  EXPECT_THAT(sim.calls({"HeapFree"}), IsEmpty());
}

}  // namespace
}  // namespace vantorel::test
