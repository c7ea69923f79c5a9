// Finding the desktop icon view, the taskbar and the Windows 7 start button on each desktop layout.
#include "fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What discovery should find on one layout; the handles are filled in by the layout builder.
struct Found {
  // Expected handle of the desktop icon view; 0 means discovery must find none, even where a list
  // view exists elsewhere in the layout.
  WindowHandle listView = 0;
  WindowHandle taskbar = 0;
  WindowHandle startButton = 0;
};

// One parameterised layout: the version is set before the layout is built, and the message-box
// texts must match in order, so an empty list means no box at all.
struct DiscoveryCase {
  const char* name;
  std::uint32_t major;
  std::uint32_t minor;
  // Builds the layout's windows in the simulator and returns the handles discovery should end up
  // with.
  Found (*layout)(sim::SimWindows&);
  std::vector<std::u16string> messages;
};

// Two top-level WorkerW windows, and only the second holds the DefView, so the search must go past
// an empty WorkerW. The two-value brace init leaves startButton at 0.
Found workerWLayout(sim::SimWindows& s) {
  s.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
  s.addWindow(0, text::kWorkerWClass, "");
  const WindowHandle worker = s.addWindow(0, text::kWorkerWClass, "");
  const WindowHandle defView = s.addWindow(worker, text::kDefViewClass, "");
  return {s.addWindow(defView, text::kListViewClass, text::kListViewTitle), s.addWindow(0, text::kTaskbarClass, "")};
}

Found workerWDefViewWithAnotherListViewFirst(sim::SimWindows& s) {
  // Only the title tells the icon view from another list view under the same DefView.
  s.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
  const WindowHandle worker = s.addWindow(0, text::kWorkerWClass, "");
  const WindowHandle defView = s.addWindow(worker, text::kDefViewClass, "");
  // Two list views of the right class but the wrong title are created first, so a match on class
  // alone would return the first one.
  s.addWindow(defView, text::kListViewClass, "");
  s.addWindow(defView, text::kListViewClass, "Other");
  return {s.addWindow(defView, text::kListViewClass, text::kListViewTitle), s.addWindow(0, text::kTaskbarClass, "")};
}

// On 10.0 this layout yields "Success!" rather than "WIN10 Success!", because neither WorkerW
// holds a DefView and the icon view is found under Program Manager.
Found progmanLayout(sim::SimWindows& s) {
  const WindowHandle progman = s.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
  const WindowHandle defView = s.addWindow(progman, text::kDefViewClass, "");
  const WindowHandle listView = s.addWindow(defView, text::kListViewClass, text::kListViewTitle);
  // Exactly two empty WorkerW windows; the call-order test below asserts that count and traces the
  // walk through both.
  s.addWindow(0, text::kWorkerWClass, "");
  s.addWindow(0, text::kWorkerWClass, "");
  return {listView, s.addWindow(0, text::kTaskbarClass, "")};
}

Found windows7Layout(sim::SimWindows& s) {
  Found f = progmanLayout(s);
  // A top-level Button created on the same thread as the taskbar, which is the start button
  // discovery looks for on 6.1.
  f.startButton = s.addWindow(0, text::kButtonClass, kChineseStartTitle);
  return f;
}

// Program Manager's DefView has no list view, so on 6.1 no message box appears at all, though the
// taskbar and start button are still found.
Found windows7WithoutListView(sim::SimWindows& s) {
  const WindowHandle progman = s.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
  s.addWindow(progman, text::kDefViewClass, "");
  return {0, s.addWindow(0, text::kTaskbarClass, ""), s.addWindow(0, text::kButtonClass, kChineseStartTitle)};
}

// Windows 11 24H2: the WorkerW is a child of Program Manager beside the DefView, and no top-level
// WorkerW holds a DefView.
Found windows11Version24H2(sim::SimWindows& s) {
  // The WorkerW under Program Manager holds no DefView, so the WorkerW walk finds nothing and the
  // icon view comes from Program Manager, giving "Success!".
  const WindowHandle progman = s.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
  const WindowHandle defView = s.addWindow(progman, text::kDefViewClass, "");
  const WindowHandle listView = s.addWindow(defView, text::kListViewClass, text::kListViewTitle);
  s.addWindow(progman, text::kWorkerWClass, "");
  return {listView, s.addWindow(0, text::kTaskbarClass, "")};
}

// Program Manager does hold a proper icon view, yet the expected list view is 0 and the message is
// still "WIN10 Success!": the first DefView found under a WorkerW decides the outcome.
Found workerWDefViewWithoutListView(sim::SimWindows& s) {
  // A list view under Program Manager too: it must not be looked for once a WorkerW held a DefView.
  const WindowHandle progman = s.addWindow(0, text::kProgmanClass, text::kProgmanTitle);
  const WindowHandle defView = s.addWindow(progman, text::kDefViewClass, "");
  s.addWindow(defView, text::kListViewClass, text::kListViewTitle);
  const WindowHandle worker = s.addWindow(0, text::kWorkerWClass, "");
  s.addWindow(worker, text::kDefViewClass, "");
  return {0, s.addWindow(0, text::kTaskbarClass, "")};
}

// There is no Program Manager and the only WorkerW is empty; the DefView is found by the top-level
// search, and on 6.2 this already takes the later-version path.
Found topLevelDefView(sim::SimWindows& s) {
  // The search with a cursor of 0 after the last WorkerW looks at the top-level windows.
  s.addWindow(0, text::kWorkerWClass, "");
  const WindowHandle defView = s.addWindow(0, text::kDefViewClass, "");
  return {s.addWindow(defView, text::kListViewClass, text::kListViewTitle), s.addWindow(0, text::kTaskbarClass, "")};
}

// Removing the taskbar changes only its expected handle; the message still reports success for the
// icon view.
Found noTaskbar(sim::SimWindows& s) {
  Found f = workerWLayout(s);
  s.removeWindow(f.taskbar);
  f.taskbar = 0;
  return f;
}

Found startButtonOnLaterVersion(sim::SimWindows& s) {
  Found f = workerWLayout(s);
  // The window's class and title match those of the 6.1 start button, but on 6.3 discovery never
  // looks, so startButton stays 0.
  s.addWindow(0, text::kButtonClass, kChineseStartTitle);  // only looked for on Vista and 7
  return f;
}

Found nothing(sim::SimWindows&) { return {}; }

// Serves both the parameterised test and the plain TEST_F cases below; those never call GetParam.
class DiscoveryTest : public ProgramTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, FindsTheTargetsAndSaysWhatItFound) {
  const DiscoveryCase& c = GetParam();
  // Set before the layout is built, since the version decides which search path discovery takes.
  sim.setWindowsVersion(c.major, c.minor);
  const Found expected = c.layout(sim);
  program.discoverShellWindows();
  EXPECT_EQ(program.shellTargets.desktopListView.handle, expected.listView);
  EXPECT_EQ(program.shellTargets.taskbarWindow.handle, expected.taskbar);
  EXPECT_EQ(program.shellTargets.startButtonWindow.handle, expected.startButton);
  std::vector<std::u16string> messages;
  // Every box must be task-modal, carry the program's title and have no owner window; only the
  // texts are collected for the ordered comparison.
  for (const auto& box : sim.messageBoxes) {
    EXPECT_EQ(box.title, text::kMessageTitle);
    EXPECT_EQ(box.flags, kMbTaskModal);
    EXPECT_EQ(box.owner, 0u);
    messages.push_back(box.text);
  }
  EXPECT_EQ(messages, c.messages);
  // The taskbar is asked for by class alone.
  EXPECT_EQ(sim.calls({"FindWindowA"}).back(), call("FindWindowA", text::kTaskbarClass, nullptr));
}

// Each case's name becomes the test's name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DiscoveryTest,
    ::testing::Values(DiscoveryCase{"defViewUnderWorkerW", 10, 0, workerWLayout, {u"WIN10 Success!"}},
                      DiscoveryCase{"anotherListViewFirstUnderTheWorkerWsDefView",
                                    10,
                                    0,
                                    workerWDefViewWithAnotherListViewFirst,
                                    {u"WIN10 Success!"}},
                      DiscoveryCase{"defViewUnderProgmanOnALaterVersion", 10, 0, progmanLayout, {u"Success!"}},
                      DiscoveryCase{"windows11Version24H2", 10, 0, windows11Version24H2, {u"Success!"}},
                      DiscoveryCase{"windows7", 6, 1, windows7Layout, {u"Success!"}},
                      DiscoveryCase{"windows7WithoutListView", 6, 1, windows7WithoutListView, {}},
                      DiscoveryCase{
                          "workerWDefViewWithoutListView", 10, 0, workerWDefViewWithoutListView, {u"WIN10 Success!"}},
                      DiscoveryCase{"topLevelDefView", 6, 2, topLevelDefView, {u"WIN10 Success!"}},
                      DiscoveryCase{"noTaskbar", 10, 0, noTaskbar, {u"WIN10 Success!"}},
                      DiscoveryCase{"startButtonOnLaterVersion", 6, 3, startButtonOnLaterVersion, {u"WIN10 Success!"}},
                      DiscoveryCase{"nothingAtAll", 10, 0, nothing, {}},
                      DiscoveryCase{"nothingAtAllOnWindows7", 6, 1, nothing, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, OnALaterVersionEveryWorkerWIsSearchedThenTheTopLevelThenProgramManager) {
  const Found f = progmanLayout(sim);
  const auto workers = sim.windowsOfClass(text::kWorkerWClass);
  ASSERT_EQ(workers.size(), 2u);
  const WindowHandle desk = sim.desktop();
  program.discoverShellWindows();
  const auto progman = sim.windowsOfClass(text::kProgmanClass).at(0);
  const auto defView = sim.windowsOfClass(text::kDefViewClass).at(0);
  // Traced: after GetDesktopWindow, each WorkerW found under the desktop is searched for a
  // DefView, and the next WorkerW lookup uses it as the cursor. When the lookup after workers[1]
  // returns 0, the search runs with parent 0 over the top level. Then Program Manager's DefView
  // and list view are found, and the taskbar is looked up last.
  EXPECT_THAT(sim.calls({"GetDesktopWindow", "FindWindowExA", "FindWindowA"}),
              ElementsAre(call("GetDesktopWindow"),  //
                          call("FindWindowExA", desk, 0, "WorkerW", ""),
                          call("FindWindowExA", workers[0], 0, "SHELLDLL_DefView", ""),
                          call("FindWindowExA", desk, workers[0], "WorkerW", ""),
                          call("FindWindowExA", workers[1], 0, "SHELLDLL_DefView", ""),
                          call("FindWindowExA", desk, workers[1], "WorkerW", ""),
                          call("FindWindowExA", 0, 0, "SHELLDLL_DefView", ""),  // cursor 0: the top level
                          call("FindWindowA", "Progman", "Program Manager"),
                          call("FindWindowExA", progman, 0, "SHELLDLL_DefView", ""),
                          call("FindWindowExA", defView, 0, "SysListView32", "FolderView"),
                          call("FindWindowA", "Shell_TrayWnd", nullptr)));
  EXPECT_EQ(program.shellTargets.desktopListView.handle, f.listView);
}

// On 6.1 there is no WorkerW walk, so no GetDesktopWindow call. Program Manager is looked up twice
// before the taskbar, yet only one success box is shown.
TEST_F(DiscoveryTest, OnWindows7ProgramManagerIsLookedUpTwiceAndSuccessShownOnce) {
  sim.setWindowsVersion(6, 1);
  const Found f = windows7Layout(sim);
  program.discoverShellWindows();
  EXPECT_EQ(sim.calls({"FindWindowA"}), (std::vector<std::string>{call("FindWindowA", "Progman", "Program Manager"),
                                                                  call("FindWindowA", "Progman", "Program Manager"),
                                                                  call("FindWindowA", "Shell_TrayWnd", nullptr)}));
  // Then the start button: the top-level "Button" windows, any title, by the taskbar's thread.
  EXPECT_THAT(sim.calls({"FindWindowExA", "GetWindowThreadProcessId"}),
              ::testing::IsSupersetOf({call("GetWindowThreadProcessId", f.taskbar, nullptr),
                                       call("FindWindowExA", 0, 0, "Button", nullptr),
                                       call("GetWindowThreadProcessId", f.startButton, nullptr)}));
  EXPECT_THAT(sim.calls({"GetDesktopWindow"}), IsEmpty());
  EXPECT_EQ(sim.messageBoxes.size(), 1u);
}

// ---- the start button of Vista and 7, whatever its title ----

struct StartButtonCase {
  // The version decides whether Vista's or 7's search runs; the layout returns the one button that
  // should be found.
  const char* name;
  std::uint32_t major;
  std::uint32_t minor;
  // Adds the taskbar (or not) and the buttons; returns the one that should be found (0: none).
  WindowHandle (*layout)(sim::SimWindows&);
};

// Thread id given to other programs' buttons so that they differ from the taskbar's thread.
constexpr std::uint32_t kOtherProgramThread = 4242;

WindowHandle chineseStart(sim::SimWindows& s) {
  s.addWindow(0, text::kTaskbarClass, "");
  return s.addWindow(0, text::kButtonClass, kChineseStartTitle);
}

WindowHandle englishStart(sim::SimWindows& s) {
  s.addWindow(0, text::kTaskbarClass, "");
  return s.addWindow(0, text::kButtonClass, "Start");
}

// Two other-thread buttons come before the real one, one with the Chinese start title, so a match
// by order or by title would pick the wrong window.
WindowHandle frenchStartAfterOtherProgramsButtons(sim::SimWindows& s) {
  // Other programs' top-level buttons come first, one of them even titled as a Chinese start button.
  s.addWindow(0, text::kButtonClass, kChineseStartTitle, true, kOtherProgramThread);
  s.addWindow(0, text::kButtonClass, "OK", true, kOtherProgramThread + 1);
  s.addWindow(0, text::kTaskbarClass, "");
  return s.addWindow(0, text::kButtonClass, "D\xE9marrer");  // Démarrer, in code page 1252
}

// The only Button with a start title belongs to another thread, so nothing may be found.
WindowHandle onlyOtherProgramsButtons(sim::SimWindows& s) {
  s.addWindow(0, text::kTaskbarClass, "");
  s.addWindow(0, text::kButtonClass, kChineseStartTitle, true, kOtherProgramThread);
  return 0;
}

// Only windows with parent 0 are searched, so a Button that is the taskbar's child is not found.
WindowHandle buttonInsideTheTaskbar(sim::SimWindows& s) {
  // A child of the taskbar (as in shells that draw the button into the taskbar) is not the window.
  const WindowHandle taskbar = s.addWindow(0, text::kTaskbarClass, "");
  s.addWindow(taskbar, text::kButtonClass, "Start");
  return 0;
}

// With no taskbar there is no thread to match against, so even a plain "Start" button is ignored.
WindowHandle noTaskbarNoStartButton(sim::SimWindows& s) {
  s.addWindow(0, text::kButtonClass, "Start");  // the shell's thread, but there is no taskbar
  return 0;
}

class StartButtonTest : public ProgramTest, public ::testing::WithParamInterface<StartButtonCase> {};

TEST_P(StartButtonTest, IsTheTopLevelButtonOfTheTaskbarsThread) {
  const StartButtonCase& c = GetParam();
  sim.setWindowsVersion(c.major, c.minor);
  // Supplies the icon view and Program Manager for every case; the taskbar is removed so that each
  // layout places its own taskbar in its own order.
  progmanLayout(sim);  // the desktop's windows; its taskbar is removed so that each case brings its own
  sim.removeWindow(sim.windowsOfClass(text::kTaskbarClass).at(0));
  const WindowHandle expected = c.layout(sim);
  program.discoverShellWindows();
  EXPECT_EQ(program.shellTargets.startButtonWindow.handle, expected);
  // Vista takes the path of the later versions everywhere else.
  EXPECT_EQ(sim.calls({"GetDesktopWindow"}).size(), c.minor == 0 ? 1u : 0u);
  if (expected != 0) {
    // Handlers are prepared for the discovered handles, so the found button is hidden by hideAll
    // and shown again by showAll.
    prepareHandlers(Desktop{0, 0, program.shellTargets.desktopListView.handle,
                            program.shellTargets.taskbarWindow.handle, expected});
    program.hideAll(false);
    EXPECT_FALSE(sim.visible(expected));
    program.showAll();
    EXPECT_TRUE(sim.visible(expected));
  }
  // Every other Button, including decoys and the taskbar's child, must stay visible throughout.
  for (const WindowHandle button : sim.windowsOfClass(text::kButtonClass)) {
    if (button != expected) {
      EXPECT_TRUE(sim.visible(button)) << "button " << button << " was hidden";
    }
  }
}

// Covers 6.1 and 6.0, titles in three languages, and the three layouts where no button may be
// found.
INSTANTIATE_TEST_SUITE_P(Shells, StartButtonTest,
                         ::testing::Values(StartButtonCase{"chineseWindows7", 6, 1, chineseStart},
                                           StartButtonCase{"englishWindows7", 6, 1, englishStart},
                                           StartButtonCase{"frenchWindows7AfterOtherProgramsButtons", 6, 1,
                                                           frenchStartAfterOtherProgramsButtons},
                                           StartButtonCase{"englishVista", 6, 0, englishStart},
                                           StartButtonCase{"frenchVistaAfterOtherProgramsButtons", 6, 0,
                                                           frenchStartAfterOtherProgramsButtons},
                                           StartButtonCase{"onlyOtherProgramsButtons", 6, 1, onlyOtherProgramsButtons},
                                           StartButtonCase{"buttonInsideTheTaskbar", 6, 1, buttonInsideTheTaskbar},
                                           StartButtonCase{"noTaskbar", 6, 1, noTaskbarNoStartButton}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::test
