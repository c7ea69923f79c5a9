#!/usr/bin/env python3
"""The demo desktop: what `scripts/run` shows, and the pictures in the README.

`fixture.exe demo` builds a desktop to look at (a full-screen icon view with a dozen labelled icons,
below the taskbar). On it the tool is started, its discovery message answered, and the pictures taken:

    before.png           the desktop before start-up: icons and taskbar
    hidden.png           after start-up, 3 s without input: nothing but the background
    back.png             back after a mouse move, with the tool's icon in the notification area
    menu.png             the tray menu open ("关闭自动隐藏" / "退出")
    suspended-menu.png   the menu once auto-hiding is suspended ("开启自动隐藏" / "退出")
    clearing.gif         timed screenshots: the desktop clearing after 3 s idle, back on a mouse move

and, on an English Windows (code page 1252), the menu once more:

    menu.png             the tray menu in Chinese on a Western desktop (docs/demo-menu-cp1252.png)

Every picture is checked against what it must show before it is kept (see make_pictures). The
end-to-end cases demo-pictures and demo-menu-cp1252 (cases_demo.py) save them under
build/screenshots/demo/ and build/screenshots/demo-cp1252/; scripts/run under build/run/.
`python3 tests/e2e/demo.py --copy-to-docs` copies those of the cases to docs/ where their pixels
changed (scripts/pictures does both); `--check-docs` only says which differ (scripts/test does that
after the end-to-end tests).
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

from winedesk import BUILD, COLD_START_S, ROOT, SCREEN_H, SCREEN_W, TASKBAR, Background, Bounded, Desktop  # noqa: E402
from winedesk import DesktopError, Program  # noqa: E402

# As in fixture.cpp.
BACKGROUND = "1C5D99"
ICON_COUNT = 12

HOST = "VantorelHostWindow"
LISTVIEW = "SysListView32"
LISTVIEW_TITLE = "FolderView"
POPUP_MENU = "#32768"
TOOLTIP = "tooltips_class32"
MENU_SUSPEND = "关闭自动隐藏"
MENU_RESUME = "开启自动隐藏"
MENU_EXIT = "退出"
TEXT_FOUND = "Success!"

# The notification area with the tool's icon alone in it: the last slot, 20 px wide.
TRAY_ICON_X, TRAY_ICON_Y = SCREEN_W - 10, SCREEN_H - 10
TRAY_HOLDER = "VantorelE2ETrayHolder"

# Where the pointer goes to be input without covering anything: the empty middle of the desktop.
AWAY_X, AWAY_Y = 560, 380

CASE_PICTURES = BUILD / "screenshots" / "demo"
CASE_PICTURES_CP1252 = BUILD / "screenshots" / "demo-cp1252"
RUN_PICTURES = BUILD / "run"
DOCS = ROOT / "docs"
DOC_NAMES = {
    "before.png": "demo-before.png",
    "hidden.png": "demo-hidden.png",
    "back.png": "demo-back.png",
    "menu.png": "demo-menu.png",
    "suspended-menu.png": "demo-suspended-menu.png",
    "clearing.gif": "demo-clearing.gif",
}
# The pictures of each case, by the folder the case saves them to.
DOC_SETS = {CASE_PICTURES: DOC_NAMES, CASE_PICTURES_CP1252: {"menu.png": "demo-menu-cp1252.png"}}
GIF_LIMIT = 500 * 1024
CAPTION_FONT = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
HINT = "move the mouse or click to bring everything back; right-click the tray icon for the menu"


class DemoError(Exception):
    """The demo did not go as it must, or a picture does not show what it should."""


@dataclass
class Item:
    index: int
    rect: tuple[int, int, int, int]  # the icon on the screen: left, top, right, bottom
    label: str


@dataclass
class MenuSeen:
    texts: list[str]
    rect: tuple[int, int, int, int]


class Session(Bounded):
    """The demo on a running Desktop; every wait is bounded by the session's deadline."""

    def __init__(self, desk: Desktop, seconds: float, log: Callable[[str], None] = print):
        self.desk = desk
        self.deadline = time.monotonic() + seconds
        self.log = log
        self.items: list[Item] = []
        self.fixture: Background | None = None
        self.jobs: list[Background] = []

    # --- Basics ---------------------------------------------------------------------------------

    def out_of_time(self) -> Exception:
        return DemoError("the demo ran out of time")

    def wait(self, cls: str, state: str, timeout_ms: float, title: str = "-", what: str | None = None,
             top: bool = True) -> None:
        ms, timeout = self._ms_budget(timeout_ms)
        result = self.probe(*(["--top"] if top else []), "wait", cls, title, state, ms, timeout=timeout)
        if not result.ok:
            raise DemoError(f"{what or cls} did not become {state} within {int(timeout_ms)} ms")

    def state(self, cls: str, title: str = "-", top: bool = True) -> str:
        result = self.probe(*(["--top"] if top else []), "visible", cls, title)
        return result.lines[0] if result.lines else "?"

    def idle(self) -> float:
        return self.probe("idle").number("idle")

    def wait_idle(self, min_ms: float, timeout_ms: float) -> float:
        end = time.monotonic() + timeout_ms / 1000.0
        while True:
            idle = self.idle()
            if idle >= min_ms:
                return idle
            if time.monotonic() >= end:
                raise DemoError(f"the desktop was never idle for {min_ms:.0f} ms")
            time.sleep(min(0.2, max(0.01, (min_ms - idle) / 1000.0)))

    def move(self, x: int, y: int) -> None:
        """Moves the pointer to (x, y), through a neighbouring spot so that it moves even when it is
        there already: input for the tool."""
        self.xdotool("mousemove", str(x + 1), str(y))
        self.xdotool("mousemove", str(x), str(y))

    def click(self, button: str) -> None:
        self.xdotool("click", button)

    # --- The desktop ----------------------------------------------------------------------------

    def remove_tray_holder(self) -> None:
        """Ends the test session's tray holder, so that the tool's icon is the only one in the
        notification area (its WM_CLOSE takes the icon away)."""
        holder = self.desk.trayholder
        if holder is None or not holder.running():
            return
        self.probe("--top", "close", TRAY_HOLDER)
        if holder.wait(min(10.0, self.remaining())) is None:
            holder.kill()
        end = time.monotonic() + 5.0
        while self.tray_icon_drawn():
            if time.monotonic() >= end:
                raise DemoError("the tray holder's icon stays in the notification area")
            time.sleep(0.05)

    def start_desktop(self) -> None:
        """Builds the demo desktop and waits until its icons are on the screen."""
        job = self.desk.start_wine(self.desk.helper("fixture.exe"), "demo", name="fixture-demo")
        self.fixture = job
        if not job.wait_line(r"^ready \d+", min(30.0, self.remaining())):
            raise DemoError(f"the demo desktop did not come up: {job.output().strip()!r}")
        self.items = []
        for match in re.finditer(r"^item (\d+) (-?\d+) (-?\d+) (-?\d+) (-?\d+) (.*?)\r?$", job.output(), re.MULTILINE):
            rect = (int(match.group(2)), int(match.group(3)), int(match.group(4)), int(match.group(5)))
            self.items.append(Item(int(match.group(1)), rect, match.group(6)))
        loaded = re.search(r"^icons (\d+) (\d+)", job.output(), re.MULTILINE)
        if loaded is None or int(loaded.group(1)) != ICON_COUNT or len(self.items) != ICON_COUNT:
            raise DemoError(f"the demo desktop has not all its {ICON_COUNT} icons: {job.output().strip()!r}")
        self.wait(LISTVIEW, "1", 5000, title=LISTVIEW_TITLE, what="the demo's icon view", top=False)
        self.wait(TASKBAR, "1", 5000, what="the taskbar")

    def end_desktop(self) -> None:
        """Ends the demo desktop and what the session started (whatever time is left)."""
        if self.fixture is not None and self.fixture.running():
            try:
                self.desk.probe("--top", "close", "Progman", "Program Manager", timeout=COLD_START_S)
            except DesktopError:
                pass
            if self.fixture.wait(5.0) is None:
                self.fixture.kill()
        for job in self.jobs:
            if job.running():
                job.kill()

    # --- The tool -------------------------------------------------------------------------------

    def press_ok(self, tool: Program) -> str:
        """Presses OK on the tool's discovery message; returns its text."""
        box = self.probe("--pid", str(tool.win_pid), "dismiss", self._ms_budget(COLD_START_S * 1000)[0],
                         timeout=COLD_START_S + 10)
        if not box.ok:
            raise DemoError(f"the tool showed no discovery message: {box}")
        text = box.get("text") or ""
        if text != TEXT_FOUND:
            raise DemoError(f"the discovery message says {text!r}, not {TEXT_FOUND!r}")
        return text

    def wait_cleared(self) -> None:
        """Waits for the hide after 3 s without input (the OK press before it counts as input)."""
        self.wait_idle(3500, 12000)
        self.wait(LISTVIEW, "0", 1500, title=LISTVIEW_TITLE, what="the icon view (3.5 s idle)", top=False)
        self.wait(TASKBAR, "0", 1500, what="the taskbar (3.5 s idle)")

    def bring_back(self) -> None:
        """A mouse move, and the wait until the icons, the taskbar and the tool's icon are there."""
        self.move(AWAY_X, AWAY_Y)
        self.wait(LISTVIEW, "1", 2000, title=LISTVIEW_TITLE, what="the icon view after a mouse move", top=False)
        self.wait(TASKBAR, "1", 2000, what="the taskbar after a mouse move")
        end = time.monotonic() + 3.0
        while not self.tray_icon_drawn():
            if time.monotonic() >= end:
                raise DemoError("the tool's icon is not in the notification area")
            time.sleep(0.05)

    def tray_icon_drawn(self) -> bool:
        background = self.probe("pixel", str(SCREEN_W // 2), str(TRAY_ICON_Y)).get("pixel", "")
        region = self.probe("region", str(TRAY_ICON_X - 8), str(TRAY_ICON_Y - 8), "16", "16", background)
        return region.ok and region.number("differ") > 0

    def open_menu(self, picture: Path) -> MenuSeen:
        """Right-clicks the tool's icon, takes a picture as soon as the popup menu is on the screen, and
        reads the menu (menuhook.dll)."""
        job = self.desk.probe_background("--top", "menu", HOST, "8000", "popup")
        self.jobs.append(job)
        if not job.wait_line(r"^hooked", min(10.0, self.remaining())):
            raise DemoError(f"could not hook the tool's GUI thread: {job.output().strip()!r}")
        if self.state(TASKBAR) != "1":
            self.bring_back()
        # Onto the icon and the click at once: the icon's tooltip has no time to come up.
        self.desk.xdotool("mousemove", str(TRAY_ICON_X + 1), str(TRAY_ICON_Y), "mousemove", str(TRAY_ICON_X),
                          str(TRAY_ICON_Y), "click", "3", timeout=min(10.0, self.remaining()))
        if job.wait(min(15.0, self.remaining())) is None or job.popen.returncode != 0:
            raise DemoError(f"no popup menu was opened: {job.output().strip()!r}")
        self.wait(POPUP_MENU, "1", 3000, what="the popup menu")
        # Should the tooltip be up all the same, it would cover the menu: it goes by itself.
        self.wait(TOOLTIP, "hidden", 8000, what="the icon's tooltip")
        shoot(self, picture)
        rect = [int(v) for v in (self.probe("--top", "rect", POPUP_MENU).get("rect") or "").split()]
        if len(rect) != 4:
            raise DemoError("the popup menu has no rectangle")
        texts = []
        for line in job.output().splitlines():
            parts = line.rstrip("\r").split(" ", 5)
            if parts[0] == "item" and len(parts) >= 5:
                texts.append(parts[5] if len(parts) > 5 else "")
        return MenuSeen(texts, (rect[0], rect[1], rect[2], rect[3]))

    def choose(self, menu: MenuSeen, text: str) -> None:
        """Clicks an item of the open menu (Wine's menus take no keys from xdotool)."""
        index = menu.texts.index(text)
        left, top, right, bottom = menu.rect
        step = (bottom - top - 6) / max(1, len(menu.texts))
        self.move((left + right) // 2, int(top + 3 + step * (index + 0.5)))
        self.click("1")
        self.wait(POPUP_MENU, "hidden", 3000, what="the popup menu after a click on an item")


# --- Pictures ---------------------------------------------------------------------------------------


def _magick(*args: str, timeout: float = 60.0) -> str:
    done = subprocess.run(["convert", *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                          check=False)
    if done.returncode != 0:
        raise DemoError(f"convert {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode(errors="replace").strip()


def colours(path: Path, rect: tuple[int, int, int, int] | None = None) -> set[str]:
    """The distinct colours (RRGGBB) of a picture, or of a rectangle (left, top, right, bottom) of it."""
    crop = [] if rect is None else ["-crop", f"{rect[2] - rect[0]}x{rect[3] - rect[1]}+{rect[0]}+{rect[1]}", "+repage"]
    text = _magick(str(path) + "[0]", *crop, "-depth", "8", "-unique-colors", "txt:-")
    return {m.group(1).upper() for m in re.finditer(r"#([0-9A-Fa-f]{6})", text)}


def check_desktop(path: Path, items: list[Item], tray_icon: bool) -> None:
    """Every icon, the taskbar (and the tool's icon in it) is in the picture."""
    for item in items:
        if colours(path, item.rect) <= {BACKGROUND}:
            raise DemoError(f"{path.name}: the icon {item.label!r} is missing")
    taskbar = colours(path, (0, SCREEN_H - 20, SCREEN_W, SCREEN_H))
    if BACKGROUND in taskbar:
        raise DemoError(f"{path.name}: the taskbar is missing")
    if tray_icon:
        taskbar_colour = colours(path, (SCREEN_W // 2, TRAY_ICON_Y, SCREEN_W // 2 + 1, TRAY_ICON_Y + 1))
        spot = colours(path, (TRAY_ICON_X - 8, TRAY_ICON_Y - 8, TRAY_ICON_X + 8, TRAY_ICON_Y + 8))
        if spot <= taskbar_colour:
            raise DemoError(f"{path.name}: the tool's icon is not in the notification area")


def check_no_tray_icon(path: Path) -> None:
    """The notification area's last slot is empty (the tool's icon goes there)."""
    taskbar_colour = colours(path, (SCREEN_W // 2, TRAY_ICON_Y, SCREEN_W // 2 + 1, TRAY_ICON_Y + 1))
    if not colours(path, (TRAY_ICON_X - 8, TRAY_ICON_Y - 8, TRAY_ICON_X + 8, TRAY_ICON_Y + 8)) <= taskbar_colour:
        raise DemoError(f"{path.name}: an icon is in the notification area already")


def check_cleared(path: Path) -> None:
    """Nothing but the background colour, over the whole screen."""
    seen = colours(path)
    if seen != {BACKGROUND}:
        raise DemoError(f"{path.name}: expected the plain background {BACKGROUND}, found {len(seen)} colours")


def check_menu(path: Path, menu: MenuSeen, expected: list[str]) -> None:
    """The menu holds the expected items and is in the picture."""
    if menu.texts != expected:
        raise DemoError(f"{path.name}: the menu holds {menu.texts}, expected {expected}")
    inside = colours(path, menu.rect)
    if len(inside) < 2:
        raise DemoError(f"{path.name}: the menu is not in the picture")


def shoot(session: Session, path: Path) -> Path:
    """A picture of the desktop."""
    path.parent.mkdir(parents=True, exist_ok=True)
    return session.desk.screenshot(path)


def shot_shown(session: Session, path: Path, attempts: int = 3) -> None:
    """Brings everything back and takes a picture of it; on a slow machine the tool may have cleared the
    desktop again by the time the picture is taken: then once more, a bounded number of times."""
    for attempt in range(attempts):
        session.bring_back()
        shoot(session, path)
        try:
            check_desktop(path, session.items, tray_icon=True)
            return
        except DemoError:
            if attempt == attempts - 1:
                raise


def make_gif(session: Session, path: Path, work: Path, attempts: int = 2) -> int:
    """Timed screenshots from a mouse move to the clearing 3 s later and back on the next move, made
    into a looping GIF with the idle time in a corner of each frame. Returns its size in bytes."""
    for attempt in range(attempts):
        frames: list[tuple[Path, int, str]] = []  # (picture, hundredths of a second shown, caption)
        session.bring_back()
        first = work / "frame-0.png"
        shoot(session, first)
        frames.append((first, 100, "idle 0 s"))
        for second in (1, 2):
            idle = session.wait_idle(second * 1000, 4000)
            frame = work / f"frame-{second}.png"
            shoot(session, frame)
            frames.append((frame, 100, f"idle {int(idle // 1000)} s"))
        session.wait(LISTVIEW, "0", 5000, title=LISTVIEW_TITLE, what="the icon view (3 s idle)", top=False)
        session.wait(TASKBAR, "0", 2000, what="the taskbar (3 s idle)")
        cleared = work / "frame-3.png"
        shoot(session, cleared)
        frames.append((cleared, 220, "idle 3 s: cleared"))
        session.bring_back()
        back = work / "frame-4.png"
        shoot(session, back)
        frames.append((back, 250, "mouse moved: back"))
        try:
            for frame, _, _ in frames[:3]:
                check_desktop(frame, session.items, tray_icon=False)
            check_cleared(cleared)
            check_desktop(back, session.items, tray_icon=True)
        except DemoError:
            if attempt == attempts - 1:
                raise
            continue
        args: list[str] = []
        for frame, delay, caption in frames:
            args += ["(", str(frame)]
            if CAPTION_FONT.is_file():
                args += ["-gravity", "northeast", "-font", str(CAPTION_FONT), "-pointsize", "20",
                         "-fill", "white", "-undercolor", "#00000070", "-annotate", "+14+12", f" {caption} "]
            args += ["-set", "delay", str(delay), ")"]
        _magick(*args, "-loop", "0", "+dither", "-colors", "64", "-layers", "Optimize", str(path), timeout=120)
        return path.stat().st_size
    raise DemoError("unreachable")


def menu_picture(session: Session, path: Path) -> MenuSeen:
    """The menu open over the desktop with everything shown, checked; the menu stays open."""
    # The menu opens on a right click, which is input: the picture has 3 s to catch the desktop with
    # it. Should the tool clear the desktop first (a slow machine), the menu is closed and opened again.
    for attempt in range(3):
        menu = session.open_menu(path)
        try:
            check_menu(path, menu, [MENU_SUSPEND, MENU_EXIT])
            check_desktop(path, session.items, tray_icon=True)
            return menu
        except DemoError:
            if attempt == 2:
                raise
            session.move(AWAY_X - 40 * attempt, AWAY_Y + 60)
            session.click("1")
            session.wait(POPUP_MENU, "hidden", 3000, what="the popup menu after a click beside it")
    raise DemoError("unreachable")


def check_glyphs(session: Session, texts: list[str]) -> None:
    """The desktop's menu font draws every character of the texts as a glyph of its own, not as the
    box (or nothing) of a character no font has: the picture shows Chinese, not boxes."""
    chars = sorted({c for text in texts for c in text})
    result = session.probe("glyphs", *[f"{ord(c):04X}" for c in chars])
    if not result.ok or result.get("missing") != "0":
        raise DemoError(f"the menu font ({result.get('font')}) lacks {result.get('missing')} of the {len(chars)} "
                        f"characters of {texts}: {result}")


def make_pictures(session: Session, tool: Program, out: Path, gif: bool = True) -> list[Path]:
    """From a running tool whose discovery message was answered: the pictures after before.png, each
    checked. Ends the tool with "退出" and checks its exit code."""
    saved = []
    session.wait_cleared()
    hidden = shoot(session, out / "hidden.png")
    check_cleared(hidden)
    saved.append(hidden)

    back = out / "back.png"
    shot_shown(session, back)
    saved.append(back)

    if gif:
        work = Path(tempfile.mkdtemp(prefix="gif-", dir=out))
        try:
            size = make_gif(session, out / "clearing.gif", work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if size >= GIF_LIMIT:
            raise DemoError(f"clearing.gif has {size} bytes, more than {GIF_LIMIT}")
        saved.append(out / "clearing.gif")
        session.log(f"  clearing.gif: {size // 1024} KB")

    path = out / "menu.png"
    menu = menu_picture(session, path)
    saved.append(path)
    session.choose(menu, MENU_SUSPEND)

    # Suspended: everything stays shown however long nobody works.
    path = out / "suspended-menu.png"
    menu = session.open_menu(path)
    check_menu(path, menu, [MENU_RESUME, MENU_EXIT])
    check_desktop(path, session.items, tray_icon=True)
    saved.append(path)
    session.choose(menu, MENU_EXIT)
    code = tool.wait_exit(min(10.0, session.remaining()))
    if code != 0:
        raise DemoError(f"the tool did not end with 0 after {MENU_EXIT} (exit code {code})")
    return saved


# --- scripts/run ------------------------------------------------------------------------------------


def run(exe: Path, helpers: Path, use_user_display: bool, verbose: bool = False) -> int:
    """scripts/run: the demo desktop, then the tool. On a hidden display OK is pressed for the user and
    the pictures are saved under build/run/; on the user's display everything stays until 退出."""
    desk = Desktop(helpers=helpers, prefix_dir=(BUILD / "wine-run").resolve(), use_user_display=use_user_display,
                   verbose=verbose, log=lambda text: print(text, flush=True))
    code = 1
    session = Session(desk, 600.0)
    try:
        desk.start()
        where = f"your display {desk.display}" if use_user_display else f"a hidden display {desk.display}"
        print(f"run: Wine desktop on {where}", flush=True)
        session.remove_tray_holder()
        session.start_desktop()
        RUN_PICTURES.mkdir(parents=True, exist_ok=True)
        before = shoot(session, RUN_PICTURES / "before.png")
        print(f"run: the demo desktop is up; picture before start-up: {before}", flush=True)
        tool = desk.start_program(exe)
        print(f"run: {exe.name} started (Windows PID {tool.win_pid})", flush=True)
        print(f"run: {HINT}", flush=True)
        if use_user_display:
            print(f"run: press OK on its \"{TEXT_FOUND}\" message; choose {MENU_EXIT} in its tray menu to end it "
                  "(Ctrl-C ends everything)", flush=True)
            while not tool.ended():
                tool.wait_exit(3600)
        else:
            session.press_ok(tool)
            print(f"run: pressed OK on \"{TEXT_FOUND}\"", flush=True)
            for path in [before, *make_pictures(session, tool, RUN_PICTURES)]:
                print(f"run: picture {path}", flush=True)
        if tool.ended():
            print(f"run: {exe.name} ended with exit code {tool.wait_exit(1)}", flush=True)
        code = 0
    except (DesktopError, DemoError) as error:
        print(f"run: {error}", file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        print("run: interrupted", flush=True)
    finally:
        session.end_desktop()
        desk.stop()
    return code


# --- docs/ ------------------------------------------------------------------------------------------


def same_pixels(a: Path, b: Path) -> bool:
    if a.suffix == ".gif":
        return a.read_bytes() == b.read_bytes()
    done = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, check=False)
    return done.returncode == 0 and done.stderr.decode(errors="replace").strip() in ("0", "0 (0)")


def copy_to_docs(sets: dict[Path, dict[str, str]] = DOC_SETS, docs: Path = DOCS) -> int:
    """Copies the pictures whose pixels differ from those in docs/ (PNGs without their time stamps)."""
    for source, names in sets.items():
        missing = [name for name in names if not (source / name).is_file()]
        if missing:
            print(f"demo: {', '.join(missing)} missing in {source} (run the cases demo-pictures and "
                  "demo-menu-cp1252 first)", file=sys.stderr)
            return 1
    for source, names in sets.items():
        for name, doc_name in names.items():
            target = docs / doc_name
            if target.is_file() and same_pixels(source / name, target):
                print(f"demo: {target} unchanged")
                continue
            if name.endswith(".png"):
                _magick(str(source / name), "-strip", str(target))
            else:
                shutil.copyfile(source / name, target)
            print(f"demo: {target} updated")
    return 0


def check_docs(sets: dict[Path, dict[str, str]] = DOC_SETS, docs: Path = DOCS) -> int:
    """Says which pictures of docs/ differ from those just taken (a note, not a test)."""
    for source, names in sets.items():
        if not all((source / name).is_file() for name in names):
            print(f"demo: no complete set of pictures in {source}")
            continue
        changed = [doc for name, doc in names.items()
                   if not (docs / doc).is_file() or not same_pixels(source / name, docs / doc)]
        if changed:
            print(f"demo: pictures in docs/ differ from the new ones: {', '.join(changed)} "
                  "(scripts/pictures renews them)")
        else:
            print(f"demo: the pictures in docs/ from {source} are up to date")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--copy-to-docs", action="store_true", help="copy the case's pictures to docs/ if changed")
    parser.add_argument("--check-docs", action="store_true", help="say which pictures of docs/ differ")
    parser.add_argument("--source", default=str(CASE_PICTURES),
                        help="where the pictures of demo-pictures are (default %(default)s)")
    args = parser.parse_args()
    sets = {Path(args.source): DOC_NAMES, CASE_PICTURES_CP1252: DOC_SETS[CASE_PICTURES_CP1252]}
    if args.copy_to_docs:
        return copy_to_docs(sets)
    if args.check_docs:
        return check_docs(sets)
    parser.print_help()
    return 0


if __name__ == "__main__":
    sys.exit(main())
