// The tray icon: the picture, the notification record, the callback and the popup menu.
#include <cstring>

#include "fixture.h"
#include "tray/tray_icon_image.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the embedded picture into a vector, so each test can change or pass its own buffer
// without touching kTrayIconImage.
std::vector<std::uint8_t> realIcon() {
  return std::vector<std::uint8_t>(kTrayIconImage, kTrayIconImage + kTrayIconImage_size);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads a little-endian 32-bit value. The top byte is widened to unsigned before the shift by 24,
// since a byte of 0x80 or more shifted as int would reach the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Every tray test starts from a default Desktop, with the host window a simulated window titled
// "Host". The notification records and popup calls are expected to carry that handle.
class TrayTest : public ProgramTest {
 protected:
  void SetUp() override {
    prepareHandlers(Desktop{});
    program.host.handle = sim.addWindow(0, "Host", "");
  }

  // Installs the shipped picture with the given tooltip. Tests call it again to replace the icon
  // already shown.
  void setRealIcon(const char* tooltip = text::kTooltip) {
    const auto bytes = realIcon();
    program.setTrayIcon(bytes.data(), bytes.size(), tooltip);
  }
};

// Checks the embedded picture field by field: the 6-byte header (reserved 0, type 1, one image),
// the 16-byte directory entry at 6 (64 by 64, 32 bits), then the 40-byte bitmap header at 22.
TEST(TrayIconImage, IsAOneImage64By64IcoWithAlpha) {
  ASSERT_EQ(kTrayIconImage_size, kTrayIconImageBytes);
  const std::uint8_t* b = kTrayIconImage;
  EXPECT_EQ(b[0] | (b[1] << 8), 0);
  EXPECT_EQ(b[2] | (b[3] << 8), 1);
  EXPECT_EQ(b[4] | (b[5] << 8), 1);
  EXPECT_EQ(b[6], 64);
  EXPECT_EQ(b[7], 64);
  EXPECT_EQ(b[12] | (b[13] << 8), 32);
  // 16936 is the image's byte count: 40 header bytes, 64 * 64 * 4 = 16384 colour bytes, and a mask
  // of (64 + 31) / 32 * 4 * 64 = 512 bytes.
  EXPECT_EQ(get32(b + 14), 16936u);
  EXPECT_EQ(get32(b + 18), 22u);
  EXPECT_EQ(get32(b + 22), 40u);
  EXPECT_EQ(get32(b + 26), 64u);
  // The header height is 128, twice 64, because it counts both the colour rows and the mask rows.
  EXPECT_EQ(get32(b + 30), 128u);
  EXPECT_EQ(get32(b + 22 + 20), 16384u);
  bool partlyTransparent = false;
  // Colour pixels start at 22 + 40 = 62, four bytes each with alpha last. At least one alpha must
  // lie strictly between 0 and 255.
  for (std::size_t p = 0; p < 64 * 64; ++p) {
    const std::uint8_t alpha = b[62 + 4 * p + 3];
    partlyTransparent = partlyTransparent || (alpha > 0 && alpha < 255);
  }
  EXPECT_TRUE(partlyTransparent);
}

// A one-image 32-bit .ico whose directory entry says dirWidth x dirHeight (0 for 256) while the
// image's own header says width x height (biHeight 2 x height: colour rows and mask rows).
std::vector<std::uint8_t> icoFile(std::uint8_t dirWidth, std::uint8_t dirHeight, std::uint32_t width,
                                  std::uint32_t height) {
  // For icoFile(32, 32, 16, 16) the colour bytes are 16 * 16 * 4 = 1024. The mask is one 4-byte
  // word per row times 16 rows = 64, so the image is 1128 bytes and the file 1150.
  const std::uint32_t colourBytes = width * height * 4;
  // Each mask row holds one bit per pixel, rounded up to a whole 32-bit word.
  const std::uint32_t maskBytes = (width + 31) / 32 * 4 * height;
  const std::uint32_t imageSize = 40 + colourBytes + maskBytes;
  // The 22 bytes are the 6 header bytes plus one 16-byte entry. The image follows directly,
  // matching the offset written at 18.
  std::vector<std::uint8_t> b(22 + imageSize, 0);
  b[2] = 1;  // icon
  b[4] = 1;  // one image
  b[6] = dirWidth;
  b[7] = dirHeight;
  b[10] = 1;   // planes
  b[12] = 32;  // bits per pixel
  put32(b, 14, imageSize);
  put32(b, 18, 22);
  put32(b, 22, 40);
  put32(b, 26, width);
  put32(b, 30, 2 * height);
  // Planes and bit count of the bitmap header, at offsets 34 and 36.
  b[22 + 12] = 1;
  b[22 + 14] = 32;
  put32(b, 22 + 20, colourBytes);
  return b;
}

struct IconSizeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::int32_t width;
  std::int32_t height;
};

class IconSizeTest : public TrayTest, public ::testing::WithParamInterface<IconSizeCase> {};

// The creation call must get the image's byte count and the header's width, with half of biHeight
// as the height. Exactly one icon may be live afterwards.
TEST_P(IconSizeTest, TheIconIsMadeAtThePicturesOwnSize) {
  const IconSizeCase& c = GetParam();
  program.setTrayIcon(c.bytes.data(), c.bytes.size(), text::kTooltip);
  // The file size less its 22 header bytes, since every case holds one image placed straight after
  // the directory.
  const auto imageSize = static_cast<std::uint32_t>(c.bytes.size() - 22);
  EXPECT_THAT(sim.calls({"CreateIconFromResourceEx", "CreateIconFromResource"}),
              ElementsAre(call("CreateIconFromResourceEx", imageSize, 1, 0x30000, c.width, c.height, 0)));
  EXPECT_EQ(sim.liveIcons(), 1u);
  const sim::IconRecord* icon = sim.icon(program.host.trayIcon);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, c.width);
  EXPECT_EQ(icon->height, c.height);
}

// The directory's width and height bytes are not what the icon is made from: only the header counts.
INSTANTIATE_TEST_SUITE_P(Pictures, IconSizeTest,
                         ::testing::Values(IconSizeCase{"shipped", realIcon(), 64, 64},
                                           IconSizeCase{"directorySaysLarger", icoFile(32, 32, 16, 16), 16, 16},
                                           IconSizeCase{"directorySays256", icoFile(0, 0, 48, 48), 48, 48},
                                           IconSizeCase{"directorySwapsTheSides", icoFile(16, 24, 24, 16), 24, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Installing uses the embedded picture and the fixed tooltip. The shell holds one 64 by 64 icon
// whose handle the host keeps.
TEST_F(TrayTest, InstallingAddsTheShippedPictureWithTheTooltipVantorel) {
  program.installTrayIcon();
  const IconHandle icon = program.host.trayIcon;
  EXPECT_THAT(sim.calls({"Shell_NotifyIconA"}), ElementsAre(call("Shell_NotifyIconA", kNimAdd, 88, program.host.handle,
                                                                 100, 7, 32868, icon, "Vantorel")));
  ASSERT_EQ(sim.trayIcons.size(), 1u);
  EXPECT_EQ(sim.trayIcons[0].tip, "Vantorel");
  EXPECT_EQ(sim.trayIcons[0].icon, icon);
  ASSERT_NE(sim.icon(icon), nullptr);
  EXPECT_EQ(sim.icon(icon)->width, 64);
  EXPECT_EQ(sim.icon(icon)->height, 64);
}

// When the shell refuses the add, the handle is kept, not destroyed: no second add and no
// DestroyIcon follow. The later removal must still release it.
TEST_F(TrayTest, AFailedAddIsNotRetriedAndTheHandleIsKept) {
  sim.failNotify = true;
  setRealIcon();
  const IconHandle kept = program.host.trayIcon;
  EXPECT_NE(kept, 0u);
  EXPECT_THAT(sim.calls({"Shell_NotifyIconA", "DestroyIcon"}),
              ElementsAre(::testing::StartsWith("Shell_NotifyIconA(0, 88, ")));
  EXPECT_THAT(sim.trayIcons, IsEmpty());
  EXPECT_EQ(sim.liveIcons(), 1u);
  // The window still owns the handle: removing the icon deletes it and destroys the handle.
  sim.failNotify = false;
  sim.clearLog();
  program.applyTrayIcon(0, nullptr);
  EXPECT_EQ(sim.notifyCalls.back().first, kNimDelete);
  EXPECT_THAT(sim.calls({"DestroyIcon"}), ElementsAre(call("DestroyIcon", kept)));
  EXPECT_EQ(sim.liveIcons(), 0u);
}

// Two installs, then two removals. The second install is a modify that repeats every field of the
// add with the new handle, and only the first removal reaches the shell.
TEST_F(TrayTest, AddModifyAndDeleteFillTheRecordAsTheShellExpects) {
  setRealIcon();
  const IconHandle first = program.host.trayIcon;
  setRealIcon();
  const IconHandle second = program.host.trayIcon;
  // The shell still reports clicks on the replaced icon with the callback message.
  ASSERT_EQ(sim.trayIcons.size(), 1u);
  EXPECT_EQ(sim.trayIcons[0].callbackMessage, 32868u);
  EXPECT_EQ(sim.trayIcons[0].icon, second);
  program.applyTrayIcon(0, nullptr);
  program.applyTrayIcon(0, nullptr);  // nothing left to delete: no call

  // Add, modify and delete give three records. The second removal adds none, because no icon is
  // left.
  ASSERT_EQ(sim.notifyCalls.size(), 3u);
  const auto& [addMessage, add] = sim.notifyCalls[0];
  EXPECT_EQ(addMessage, kNimAdd);
  EXPECT_EQ(add.cbSize, 88u);
  EXPECT_EQ(add.hWnd, program.host.handle);
  EXPECT_EQ(add.uID, 100u);
  EXPECT_EQ(add.uFlags, 7u);
  EXPECT_EQ(add.uCallbackMessage, 32868u);
  EXPECT_EQ(add.hIcon, first);
  EXPECT_STREQ(add.szTip, "Vantorel");
  const auto& [modifyMessage, modify] = sim.notifyCalls[1];
  EXPECT_EQ(modifyMessage, kNimModify);
  EXPECT_EQ(modify.hIcon, second);
  EXPECT_EQ(modify.uFlags, 7u);
  EXPECT_EQ(modify.uCallbackMessage, 32868u);
  EXPECT_EQ(modify.cbSize, 88u);
  EXPECT_EQ(modify.hWnd, program.host.handle);
  EXPECT_EQ(modify.uID, 100u);
  EXPECT_STREQ(modify.szTip, "Vantorel");
  const auto& [deleteMessage, remove] = sim.notifyCalls[2];
  EXPECT_EQ(deleteMessage, kNimDelete);
  // The delete record carries only the window and the identifier; flags, icon and callback are
  // zero.
  EXPECT_EQ(remove.uFlags, 0u);
  EXPECT_EQ(remove.hIcon, 0u);
  EXPECT_EQ(remove.uCallbackMessage, 0u);
  EXPECT_EQ(remove.hWnd, program.host.handle);
  EXPECT_EQ(remove.uID, 100u);
  // The replaced and the removed handle were both destroyed.
  EXPECT_THAT(sim.calls({"DestroyIcon"}), ElementsAre(call("DestroyIcon", first), call("DestroyIcon", second)));
  EXPECT_EQ(program.host.trayIcon, 0u);
  EXPECT_THAT(sim.trayIcons, IsEmpty());
}

// A 70-byte tooltip keeps its first 62 bytes, and slots 62 and 63 stay zero, so the text ends
// there. The delete record's tip is empty.
TEST_F(TrayTest, ATooltipIsCutToItsFirst62Bytes) {
  const std::string longTip(70, 'x');
  setRealIcon(longTip.c_str());
  const NotifyIconRecord& r = sim.notifyCalls.at(0).second;
  EXPECT_EQ(std::string(r.szTip), std::string(62, 'x'));
  EXPECT_EQ(r.szTip[62], '\0');
  EXPECT_EQ(r.szTip[63], '\0');
  program.applyTrayIcon(0, nullptr);
  EXPECT_EQ(sim.notifyCalls.at(1).second.szTip[0], '\0');
}

// Every third round (i = 0, 3, 6, ...) removes the icon before the next install. Whether the icon
// is replaced or added again, at most one handle may be live.
TEST_F(TrayTest, ManyReplacementsAndDeletionsLeakNoIconHandle) {
  for (int i = 0; i < 500; ++i) {
    setRealIcon();
    if (i % 3 == 0) program.applyTrayIcon(0, nullptr);
    ASSERT_LE(sim.liveIcons(), 1u);
  }
  program.applyTrayIcon(0, nullptr);
  EXPECT_EQ(sim.liveIcons(), 0u);
  EXPECT_THAT(sim.trayIcons, IsEmpty());
}

struct IcoCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

// Returns the embedded picture with one change applied, for the malformed cases.
std::vector<std::uint8_t> mutated(void (*change)(std::vector<std::uint8_t>&)) {
  auto b = realIcon();
  change(b);
  return b;
}

class MalformedIcoTest : public TrayTest, public ::testing::WithParamInterface<IcoCase> {};

// A rejected picture must stop before any icon is created or the shell is called, and leave the
// host with no handle.
TEST_P(MalformedIcoTest, GivesNoIconAndAddsNothing) {
  const auto& bytes = GetParam().bytes;
  // An empty vector's data() need not be null, so the empty case passes null itself.
  program.setTrayIcon(bytes.empty() ? nullptr : bytes.data(), bytes.size(), text::kTooltip);
  EXPECT_EQ(program.host.trayIcon, 0u);
  EXPECT_THAT(sim.calls({"CreateIconFromResourceEx", "CreateIconFromResource", "Shell_NotifyIconA"}), IsEmpty());
}

// The image ends at 22 + 16936 = 16958, so an offset of 17000 or a size of 16937 reaches past the
// end. 0xFFFFFFFF and 0xFFFFFFF0 overflow 32 bits once offset and size are added, and 39 is
// smaller than the 40-byte bitmap header.
INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedIcoTest,
    ::testing::Values(IcoCase{"empty", {}}, IcoCase{"headerOnly", {0, 0, 1, 0, 1, 0}},
                      IcoCase{"reservedNotZero", mutated([](auto& b) { b[0] = 1; })},
                      IcoCase{"typeCursor", mutated([](auto& b) { b[2] = 2; })},
                      IcoCase{"zeroImages", mutated([](auto& b) { b[4] = 0; })},
                      IcoCase{"shortDirectory", mutated([](auto& b) { b.resize(21); })},
                      IcoCase{"truncatedImage", mutated([](auto& b) { b.resize(b.size() - 1); })},
                      IcoCase{"offsetPastTheEnd", mutated([](auto& b) { put32(b, 18, 17000); })},
                      IcoCase{"sizePastTheEnd", mutated([](auto& b) { put32(b, 14, 16937); })},
                      IcoCase{"sizeWrapsAround", mutated([](auto& b) { put32(b, 14, 0xFFFFFFFF); })},
                      IcoCase{"offsetWrapsAround", mutated([](auto& b) { put32(b, 18, 0xFFFFFFF0); })},
                      IcoCase{"imageTooSmallForItsHeader", mutated([](auto& b) { put32(b, 14, 39); })}),
    [](const auto& info) { return std::string(info.param.name); });

// Thirty bytes starting 1, 2, 3 have a nonzero reserved field. The icon already shown is then
// deleted and its handle destroyed.
TEST_F(TrayTest, AnUnusablePictureRemovesAShownIcon) {
  setRealIcon();
  const std::uint8_t junk[30] = {1, 2, 3};
  program.setTrayIcon(junk, sizeof junk, text::kTooltip);
  EXPECT_EQ(sim.notifyCalls.back().first, kNimDelete);
  EXPECT_EQ(sim.liveIcons(), 0u);
}

// When the extended creation call fails, the plain call is tried with the same byte count. A
// picture whose bit count at 22 + 14 is 16 gets no second try and ends with no icon.
TEST_F(TrayTest, TheSecondCreationCallIsTriedUnlessThePictureHas16Bits) {
  sim.failIconFromResourceEx = true;
  setRealIcon();
  EXPECT_THAT(sim.calls({"CreateIconFromResource"}), ElementsAre(call("CreateIconFromResource", 16936, 1, 0x30000)));
  EXPECT_NE(program.host.trayIcon, 0u);

  sim.clearLog();
  auto sixteen = realIcon();
  sixteen[22 + 14] = 16;
  program.setTrayIcon(sixteen.data(), sixteen.size(), text::kTooltip);
  EXPECT_THAT(sim.calls({"CreateIconFromResource"}), IsEmpty());
  EXPECT_EQ(program.host.trayIcon, 0u);  // and the shown icon went
}

// ---- the callback and the popup ----

struct CallbackCase {
  // The mouse message the shell reports for the icon, passed in lParam.
  std::intptr_t lParam;
  bool popsUp;
};

class TrayCallbackTest : public TrayTest, public ::testing::WithParamInterface<CallbackCase> {};

// Only a right-button release or a context-menu request opens the popup. Every other message, zero
// included, opens nothing.
TEST_P(TrayCallbackTest, OnlyARightButtonReleaseOrContextMenuPopsUp) {
  program.onTrayCallback(kTrayIconId, GetParam().lParam);
  EXPECT_EQ(sim.popups.size(), GetParam().popsUp ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Messages, TrayCallbackTest,
                         ::testing::Values(CallbackCase{kWmRButtonUp, true}, CallbackCase{kWmContextMenu, true},
                                           CallbackCase{kWmLButtonUp, false}, CallbackCase{kWmLButtonDblClk, false},
                                           CallbackCase{kWmRButtonDown, false}, CallbackCase{kWmRButtonDblClk, false},
                                           CallbackCase{kWmLButtonDown, false}, CallbackCase{kWmMouseMove, false},
                                           CallbackCase{kWmMButtonDown, false}, CallbackCase{kWmMButtonUp, false},
                                           CallbackCase{0, false}));

// A cursor at 1014, 758 gives a tracking position of 1009, 753, five less on each axis. The host
// is made foreground before tracking; afterwards a zero message is posted to it and the menu is
// destroyed, so no menu stays live.
TEST_F(TrayTest, ThePopupOpensAtThePointerWithItsTopRightCornerFivePixelsOff) {
  sim.cursor = {1014, 758};
  program.onTrayCallback(kTrayIconId, kWmRButtonUp);
  ASSERT_EQ(sim.popups.size(), 1u);
  const sim::PopupRecord& popup = sim.popups[0];
  EXPECT_THAT(sim.calls({"GetCursorPos", "SetForegroundWindow", "TrackPopupMenu", "PostMessageA", "DestroyMenu"}),
              ElementsAre(::testing::StartsWith("GetCursorPos("), call("SetForegroundWindow", program.host.handle),
                          call("TrackPopupMenu", popup.menu, 8, 1009, 753, 0, program.host.handle, nullptr),
                          call("PostMessageA", program.host.handle, 0, 0, 0), call("DestroyMenu", popup.menu)));
  EXPECT_EQ(popup.foreground, program.host.handle);
  ASSERT_EQ(popup.items.size(), 2u);
  EXPECT_EQ(popup.items[0].item, 20001u);
  EXPECT_EQ(popup.items[0].caption, text::kSuspendAutoHide);
  EXPECT_EQ(popup.items[0].flags, kMfString);
  EXPECT_EQ(popup.items[1].item, 20002u);
  EXPECT_EQ(popup.items[1].caption, text::kExit);
  EXPECT_EQ(sim.liveMenus(), 0u);
}

// The entries, the index popped, and the identifier and flags expected for each item; opens is
// false where no popup may appear.
struct EntriesCase {
  const char* name;
  std::array<MenuEntry, kMenuEntryCount> entries;
  std::size_t popped;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // identifier, flags
  bool opens;
};

// Builds a test entry at a given depth with the given hidden, disabled and checked flags; the
// other fields stay fixed.
constexpr MenuEntry entry(std::int32_t level, bool hidden = false, bool disabled = false, bool checked = false) {
  return MenuEntry{level, u"e", 0, hidden, disabled, checked, nullptr};
}

class PopupEntriesTest : public TrayTest, public ::testing::WithParamInterface<EntriesCase> {};

// Items come from the entries after the popped one, for as long as they are deeper than it. An
// item's identifier is 20000 plus its entry's index, so a hidden entry leaves a gap.
TEST_P(PopupEntriesTest, BuildsItsItemsFromTheEntriesUnderThePoppedOne) {
  const EntriesCase& c = GetParam();
  program.host.menu = c.entries;
  program.popUpTrayMenu(c.popped);
  ASSERT_EQ(sim.popups.size(), c.opens ? 1u : 0u);
  if (!c.opens) {
    EXPECT_THAT(sim.calls({"CreatePopupMenu", "TrackPopupMenu"}), IsEmpty());
    return;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
  for (const auto& item : sim.popups[0].items) got.emplace_back(static_cast<std::uint32_t>(item.item), item.flags);
  EXPECT_EQ(got, c.items);
}

// With depths 0, 1, 2 popped at 0, the depth-2 entry still comes out as a flat item 20002; popped
// at 1, only index 2 qualifies. Popping the last entry, an entry followed by one of equal depth,
// or index 7 shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, PopupEntriesTest,
    ::testing::Values(
        EntriesCase{"hiddenUsesUpItsIdentifier", {entry(0), entry(1, true), entry(1)}, 0, {{20002, 0}}, true},
        EntriesCase{"disabledAndChecked",
                    {entry(0), entry(1, false, true), entry(1, false, false, true)},
                    0,
                    {{20001, kMfGrayed}, {20002, kMfChecked}},
                    true},
        EntriesCase{
            "bothFlags", {entry(0), entry(1, false, true, true), entry(0)}, 0, {{20001, kMfGrayed | kMfChecked}}, true},
        EntriesCase{"deeperEntriesComeFlat", {entry(0), entry(1), entry(2)}, 0, {{20001, 0}, {20002, 0}}, true},
        EntriesCase{"nestedPopupCountsFromItsOwnPosition", {entry(0), entry(1), entry(2)}, 1, {{20002, 0}}, true},
        EntriesCase{"lastEntryHasNothingUnderIt", {entry(0), entry(1), entry(1)}, 2, {}, false},
        EntriesCase{"nextEntryNotDeeper", {entry(0), entry(1), entry(1)}, 1, {}, false},
        EntriesCase{"notAnEntry", {entry(0), entry(1), entry(1)}, 7, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The menu is made before the cursor is read, so a failed creation skips the cursor query, the
// foreground switch and the tracking.
TEST_F(TrayTest, APopupWhoseMenuCannotBeMadeShowsNothing) {
  sim.failMenuCreation = true;
  program.onTrayCallback(kTrayIconId, kWmRButtonUp);
  EXPECT_THAT(sim.calls({"TrackPopupMenu", "SetForegroundWindow", "GetCursorPos"}), IsEmpty());
}

// 20000 names the root entry and 20003 lies past the entries. With itemsHidden at 1, neither makes
// a show call nor changes the flag; 20001 then sets it.
TEST_F(TrayTest, CommandsBeyondTheEntriesAndTheRootDoNothing) {
  program.itemsHidden = 1;
  for (const std::uintptr_t id : {20000u, 20003u, 65535u}) {
    program.windowProc(program.host.handle, kWmCommand, id, 0);
  }
  EXPECT_THAT(showCalls(), IsEmpty());
  EXPECT_EQ(program.autoHideSuspended, 0);
  program.windowProc(program.host.handle, kWmCommand, 20001, 0);
  EXPECT_EQ(program.autoHideSuspended, 1);
}

// 20001 toggles the suspension flag whatever the high word holds, while 20003 changes nothing.
// Across the three commands, exactly one ShowSystemCursor call is expected.
TEST_F(TrayTest, OnlyTheLowWordOfWParamNamesTheCommand) {
  // An accelerator sends its command with 1 in the high word, a control its notification code.
  program.windowProc(program.host.handle, kWmCommand, (1u << 16) | 20001u, 0);
  EXPECT_EQ(program.autoHideSuspended, 1);
  program.windowProc(program.host.handle, kWmCommand, (0x300u << 16) | 20001u, 0);
  EXPECT_EQ(program.autoHideSuspended, 0);
  program.windowProc(program.host.handle, kWmCommand, (1u << 16) | 20003u, 0);  // beyond the entries
  EXPECT_EQ(program.autoHideSuspended, 0);
  EXPECT_EQ(sim.calls({"ShowSystemCursor"}).size(), 1u);
}

}  // namespace
}  // namespace vantorel::test
