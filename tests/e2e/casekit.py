"""Helpers shared by cases_autohide.py and cases_tray.py.

- Timelines: timeline.exe records the desktop's last input time and the visibility of some windows on
  one clock (GetTickCount, the clock the tool measures idle time with), so a case can say how long
  the tool took from an input, or from the last one, to a change.
- Start-up on a desktop window tree: the fixture, the discovery message and its dismissal.
- What a shell does while the tool runs: the fixture replaces its desktop tree or adds a secondary
  taskbar; the tool's notification icon is lost; "TaskbarCreated" is broadcast.
- Screenshot crops, for comparing a spot of the screen before and after something.
"""

from __future__ import annotations

import os
import re
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

import run_e2e
from run_e2e import (  # noqa: F401  (re-exported for the case modules)
    HOST,
    LISTVIEW,
    LISTVIEW_TITLE,
    MSGBOX,
    NEUTRAL_X,
    NEUTRAL_Y,
    TITLE_INFO,
    TITLE_INFO_GBK,
    TRAY_Y,
    CaseFailure,
    Ctx,
    HarnessPrecondition,
)
from winedesk import BUILD, COLD_START_S, TASKBAR, Background, Program, ProbeResult, host_ms

SHOTS = BUILD / "screenshots"

# The two windows the tool hides and shows (the pointer cannot be observed under Wine).
SHELL = [(LISTVIEW, LISTVIEW_TITLE), (TASKBAR, "-")]
SHELL_NAMES = ["the list view", "the taskbar"]

SUCCESS = "Success!"
WIN10_SUCCESS = "WIN10 Success!"

# The tool's menu command identifiers and its notification callback (WM_APP + 100, icon id 100).
ID_TOGGLE = 20001
ID_EXIT = 20002
WM_COMMAND = 0x0111
TRAY_CALLBACK = 0x8064
TRAY_ICON_ID = 100
WM_LBUTTONUP = 0x0202
WM_LBUTTONDBLCLK = 0x0203
WM_RBUTTONUP = 0x0205


def measured(ctx: Ctx, text: str) -> None:
    """A measured figure: kept with the case's notes and printed in the run's output at once."""
    ctx.note(text)
    ctx.runner.log(f"  {ctx.case.name}: {text}")


# --- Timelines --------------------------------------------------------------------------------------


@dataclass
class Timeline:
    """What timeline.exe saw, in milliseconds from its start (negative: before it)."""

    names: list[str]
    start_tick: int = 0
    inputs: list[int] = field(default_factory=list)  # inputs[0]: the last input before the start
    changes: list[list[tuple[int, str]]] = field(default_factory=list)  # per window, the first at 0
    end: int = 0
    samples: int = 0
    stopped: bool = False  # ended by its stop event rather than by its duration

    @staticmethod
    def parse(text: str, names: list[str]) -> "Timeline":
        start = None
        timeline = Timeline(names, changes=[[] for _ in names])

        def rel(tick: str) -> int:
            # Ticks are 32-bit and may wrap: the difference is read as signed.
            return ((int(tick) - start + 2**31) % 2**32) - 2**31

        ended = False
        for line in text.splitlines():
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "start":
                start = int(parts[1])
                timeline.start_tick = start
            elif start is None:
                continue
            elif parts[0] == "input":
                timeline.inputs.append(rel(parts[1]))
            elif parts[0] == "at" and len(parts) == 4:
                timeline.changes[int(parts[2])].append((rel(parts[1]), parts[3]))
            elif parts[0] == "end":
                timeline.end = rel(parts[1])
                timeline.samples = int(parts[2])
                timeline.stopped = len(parts) > 3 and parts[3] == "stopped"
                ended = True
        if start is None or not ended or not timeline.inputs or any(not c for c in timeline.changes):
            raise CaseFailure(f"timeline.exe gave an incomplete record: {text.strip()[-300:]!r}")
        return timeline

    def tick(self, at: int) -> int:
        """The GetTickCount value of a time of this timeline (to compare with other timelines)."""
        return (self.start_tick + at) % 2**32

    def at_tick(self, tick: int) -> int:
        return tick_diff(tick, self.start_tick)

    def initial(self, index: int) -> str:
        return self.changes[index][0][1]

    def state_at(self, index: int, at: float) -> str:
        state = self.changes[index][0][1]
        for when, s in self.changes[index]:
            if when > at:
                break
            state = s
        return state

    def first(self, index: int, state: str, after: float = -1e9) -> int | None:
        for when, s in self.changes[index]:
            if when >= after and s == state:
                return when
        return None

    def first_not(self, index: int, state: str, after: float = -1e9) -> int | None:
        for when, s in self.changes[index]:
            if when >= after and s != state:
                return when
        return None

    def inputs_after(self, after: float) -> list[int]:
        return [t for t in self.inputs[1:] if t > after]

    def first_input_after(self, after: float) -> int | None:
        later = self.inputs_after(after)
        return later[0] if later else None

    def last_input_before(self, before: float) -> int:
        last = self.inputs[0]
        for t in self.inputs:
            if t <= before:
                last = t
        return last

    def idle_at_end(self) -> int:
        return self.end - self.inputs[-1]

    def __str__(self) -> str:
        parts = [f"inputs {self.inputs}"]
        for name, changes in zip(self.names, self.changes):
            parts.append(f"{name}: " + " ".join(f"{t}:{s}" for t, s in changes))
        parts.append(f"end {self.end} ({self.samples} samples)")
        return "; ".join(parts)


def tick_diff(a: int, b: int) -> int:
    """a − b for two GetTickCount values (32 bits, wrapping), read as signed."""
    return ((a - b + 2**31) % 2**32) - 2**31


@dataclass
class Started:
    job: Background
    names: list[str]
    start_tick: int
    offset: float  # host_ms() − tick, as seen when the start line arrived (a few ms late at most)
    stop_event: str | None = None

    def tick_now(self) -> int:
        return int(host_ms() - self.offset)


def start_timeline(ctx: Ctx, duration_ms: float, windows: list[tuple[str, str]],
                   names: list[str] | None = None, stoppable: bool = False) -> Started:
    """Starts timeline.exe in the background and returns once it samples. A stoppable one ends at
    stop_timeline, or after duration_ms at the latest."""
    if ctx.remaining() < duration_ms / 1000.0 + 5.0:
        raise CaseFailure(f"no time left in the case for a {duration_ms:.0f} ms timeline")
    argv = [str(int(duration_ms))]
    for cls, title in windows:
        argv += [cls, title]
    stop_event = None
    if stoppable:
        stop_event = f"VantorelTimelineStop{len(ctx.backgrounds)}_{os.getpid()}"
        argv += ["--stop", stop_event]
    job = ctx.desk.start_wine(ctx.desk.helper("timeline.exe"), *argv, name="timeline")
    ctx.backgrounds.append(job)
    # The start line is watched closely: when it arrives is what ties the tick count to host_ms().
    deadline = time.monotonic() + ctx.remaining()
    start = None
    while start is None:
        start = re.search(r"^start (\d+)$", job.output(), re.MULTILINE)
        if start is None:
            if time.monotonic() >= deadline or not job.running():
                raise CaseFailure(f"timeline.exe did not start: {job.output().strip()!r}")
            time.sleep(0.001)
    offset = host_ms() - int(start.group(1))
    if not job.wait_line(r"^end |^at \d+ %d " % (len(windows) - 1), ctx.remaining()):
        raise CaseFailure(f"timeline.exe did not start sampling: {job.output().strip()!r}")
    return Started(job, names or [f"{cls} {title}" for cls, title in windows], int(start.group(1)), offset,
                   stop_event)


def stop_timeline(ctx: Ctx, started: Started) -> None:
    """Ends a stoppable timeline now (its stop event set)."""
    result = ctx.probe("setevent", started.stop_event or "")
    ctx.check(result.ok, f"could not stop the timeline: {result}")


def timeline_result(ctx: Ctx, started: Started) -> Timeline:
    if started.job.wait(ctx.remaining()) is None:
        raise run_e2e.CaseTimeout("the timeline did not end")
    return Timeline.parse(started.job.output(), started.names)


def shell_timeline(ctx: Ctx, duration_ms: float, extra: list[tuple[str, str]] | None = None,
                   extra_names: list[str] | None = None) -> Started:
    """A timeline of the list view (index 0), the taskbar (1) and any further windows (2, ...)."""
    return start_timeline(ctx, duration_ms, SHELL + (extra or []), SHELL_NAMES + (extra_names or []))


def require_no_input(ctx: Ctx, tl: Timeline, what: str) -> None:
    """The case relies on no input arriving; one that did voids the observation."""
    if tl.inputs_after(0):
        raise CaseFailure(f"input arrived at {tl.inputs_after(0)} ms during {what}: the observation is void")


# --- Recorded shows and hides -------------------------------------------------------------------------


@dataclass
class WindowEvent:
    """A show or hide as the window's own procedure got it (a "window" line of a helper)."""

    tick: int
    state: str        # "1" shown, "0" hidden
    window: str       # <class>@<class of its top-level ancestor>
    input_tick: int   # the last input time at that moment
    handle: int = 0   # the window's handle

    @property
    def idle(self) -> int:
        return tick_diff(self.tick, self.input_tick)


def window_events(text: str, window: str, after_tick: int | None = None,
                  handle: int | None = None) -> list[WindowEvent]:
    """The shows and hides of a window in a helper's output, in order, from after_tick on: of every
    window of that <class>@<root class>, or of the one with that handle."""
    events = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 6 and parts[0] == "window" and parts[3] == window:
            event = WindowEvent(int(parts[1]), parts[2], parts[3], int(parts[4]), int(parts[5], 16))
            if handle is not None and event.handle != handle:
                continue
            if after_tick is None or tick_diff(event.tick, after_tick) >= 0:
                events.append(event)
    return events


def record_taskbar(ctx: Ctx, duration_ms: float, icon_id: int | None = None) -> Background:
    """Starts recording the taskbar's shows and hides from inside the shell's thread (`probe shows`),
    and the ends of top-level windows that the shell is told of; with icon_id, whether each such
    window still had a notification icon of that id just then. The recording ends after duration_ms,
    or by its stop event when the case ends (a killed one would leave its hook in the shell)."""
    stop = f"VantorelShowsStop{len(ctx.stopped_by_event)}_{os.getpid()}"
    extra = ["--stop", stop] + ([] if icon_id is None else ["--icon", str(icon_id)])
    job = ctx.desk.probe_background("--top", "shows", TASKBAR, str(int(duration_ms)), *extra, shell=True)
    ctx.stopped_by_event.append((job, stop))
    if not job.wait_line(r"^hooked|^error", ctx.remaining()) or not job.wait_line(r"^hooked", 0):
        raise CaseFailure(f"could not hook the taskbar's thread: {job.output().strip()!r}")
    return job


def destroyed(text: str, window: int) -> list[tuple[int, int | None]]:
    """The shell's notices of the end of a top-level window in a recording of the taskbar (`probe
    shows`), in order: (tick, whether it still had the notification icon asked about, None if not
    asked)."""
    found = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] == "destroyed" and int(parts[2], 16) == window:
            found.append((int(parts[1]), int(parts[4]) if len(parts) == 5 and parts[3] == "icon" else None))
    return found


def recorded(ctx: Ctx, job: Background) -> str:
    """The whole output of a recording once it has ended."""
    if job.wait(ctx.remaining()) is None:
        raise run_e2e.CaseTimeout(f"the recording ({job.name}) did not end")
    return job.output()


# --- Mouse buttons ----------------------------------------------------------------------------------


def read_buttons(ctx: Ctx) -> dict[str, int]:
    """The desktop's asynchronous state of the mouse buttons (see buttons.cpp); reading it clears the
    "pressed since the last query" bits, so only while the tool is not running."""
    rc, output = ctx.desk.run_wine(ctx.desk.helper("buttons.exe"), timeout=min(COLD_START_S, ctx.remaining()))
    match = re.search(r"left ([0-9A-F]{4}) right ([0-9A-F]{4})", output)
    if rc != 0 or match is None:
        raise CaseFailure(f"buttons.exe failed: rc {rc}, {output.strip()!r}")
    return {"1": int(match.group(1), 16), "3": int(match.group(2), 16)}


def fresh_buttons(ctx: Ctx) -> None:
    """Both mouse buttons up and no press pending, before the tool starts. Under Wine a click that
    closes a popup menu leaves the left button down in the desktop's asynchronous state until the
    next click: the click watcher of every later copy would see a press at each tick. A click where
    the pointer rests (the empty desktop) puts such a button up again."""
    state = read_buttons(ctx)
    stuck = [button for button, bits in state.items() if bits & 0x8000]
    if not stuck:
        return
    for button in stuck:
        ctx.xdotool("click", button)
    read_buttons(ctx)  # the presses just made
    after = read_buttons(ctx)
    ctx.check(all(bits == 0 for bits in after.values()), f"the mouse buttons stay pressed: {after}")
    measured(ctx, f"button(s) {stuck} were left down by an earlier case; released with a click")
    ctx.wait_idle(1500)


# --- Start-up on a desktop tree ---------------------------------------------------------------------


def check_discovery_box(ctx: Ctx, box: ProbeResult, text: str) -> None:
    """The discovery message: title "信息：" as shown (and, on a Chinese Windows, as the same GBK bytes
    as ever), the text, one OK button."""
    ctx.check(box.get("title") == TITLE_INFO, f"message box title {box.get('title')!r}, expected {TITLE_INFO!r}")
    if ctx.chinese_windows:
        ctx.check(box.get("title_ansi") == TITLE_INFO_GBK,
                  f"message box title bytes {box.get('title_ansi')}, expected {TITLE_INFO_GBK} (GBK)")
    ctx.check(box.get("text") == text, f"message box text {box.get('text')!r}, expected {text!r}")
    ctx.check(box.get("text_ansi") == text.encode("ascii").hex().upper(),
              f"message box text bytes {box.get('text_ansi')}")
    buttons = box.all("button")
    ctx.check(len(buttons) == 1 and buttons[0].split(" ")[0] == "1",
              f"message box buttons {buttons}, expected only OK (id 1)")


def build_layout(ctx: Ctx, layout: str, *options: str) -> Background:
    """A desktop tree from the fixture, its list view up, the taskbar visible; returns the fixture."""
    job = ctx.fixture(layout, *options)
    ctx.wait(LISTVIEW, "1", 5000, title=LISTVIEW_TITLE, what="the fixture's list view")
    ctx.check(ctx.state(TASKBAR) == "1", "the taskbar is not visible before the start")
    return job


def start_and_read_box(ctx: Ctx, text: str) -> tuple[Program, ProbeResult]:
    """Starts the tool and waits for its discovery message (left open)."""
    tool = ctx.start_tool()
    box = ctx.msgbox(pid=tool.win_pid)
    check_discovery_box(ctx, box, text)
    return tool, box


def start_on_layout(ctx: Ctx, layout: str, text: str) -> tuple[Program, ProbeResult]:
    """Builds the desktop tree, starts the tool and waits for its discovery message (left open)."""
    build_layout(ctx, layout)
    return start_and_read_box(ctx, text)


def dismiss_and_wait_hidden(ctx: Ctx, tool: Program) -> None:
    """Presses OK and waits until the list view and the taskbar are hidden for good. (Wine records the
    box's closing as input, so the idle watcher shows them again at once and hides them 3 s later.)"""
    ctx.dismiss(5000, pid=tool.win_pid)
    ctx.wait_idle(3500, timeout_ms=8000)
    ctx.wait(LISTVIEW, "0", 1000, title=LISTVIEW_TITLE, what="the list view (3.5 s after OK)")
    ctx.wait(TASKBAR, "0", 1000, what="the taskbar (3.5 s after OK)")


# --- What a shell does while the tool runs ---------------------------------------------------------

FIXTURE_CONTROL = "VantorelE2EFixture"
FIXTURE_REPLACE_TREE = 0x8001  # WM_APP + 1
FIXTURE_ADD_SECONDARY = 0x8002  # WM_APP + 2
FIXTURE_DESTROY_TREE = 0x8003  # WM_APP + 3
SECONDARY_TASKBAR = "Shell_SecondaryTrayWnd"
TASKBAR_CREATED = "TaskbarCreated"


def fixture_handles(job: Background, word: str) -> list[int]:
    """The handles the fixture reported so far in its "tree <n> <list-view>" or "secondary <n> <handle>"
    lines, in order (0: a tree without a list view)."""
    return [int(m.group(1), 16) for m in re.finditer(rf"^{word} \d+ ([0-9A-Fa-f]+)\b", job.output(), re.MULTILINE)]


def _fixture_command(ctx: Ctx, job: Background, message: int, word: str) -> int:
    before = len(fixture_handles(job, word))
    result = ctx.probe("--top", "post", FIXTURE_CONTROL, "-", str(message), "0", "0")
    ctx.check(result.ok, f"could not reach the fixture: {result}")
    if not job.wait_line(rf"^{word} {before + 1} ", min(10.0, ctx.remaining())):
        raise CaseFailure(f"the fixture did not report '{word} {before + 1}': {job.output().strip()[-300:]!r}")
    return fixture_handles(job, word)[before]


def replace_tree(ctx: Ctx, job: Background) -> int:
    """The fixture's desktop tree destroyed and built anew (see fixture.cpp), as after an Explorer
    restart; returns the new list view's handle."""
    return _fixture_command(ctx, job, FIXTURE_REPLACE_TREE, "tree")


def tree_built_tick(job: Background, n: int) -> int:
    """The tick at which the fixture began to build its n-th tree (none of its windows is older)."""
    match = re.search(rf"^tree {n} [0-9A-Fa-f]+ (\d+)", job.output(), re.MULTILINE)
    if match is None:
        raise CaseFailure(f"the fixture reported no tree {n}")
    return int(match.group(1))


def destroy_tree(ctx: Ctx, job: Background) -> int:
    """The fixture's desktop tree destroyed and none built (an Explorer that has ended); returns the tick."""
    before = len(re.findall(r"^gone ", job.output(), re.MULTILINE))
    result = ctx.probe("--top", "post", FIXTURE_CONTROL, "-", str(FIXTURE_DESTROY_TREE), "0", "0")
    ctx.check(result.ok, f"could not reach the fixture: {result}")
    end = time.monotonic() + min(10.0, ctx.remaining())
    while True:
        gone = re.findall(r"^gone (\d+)", job.output(), re.MULTILINE)
        if len(gone) > before:
            return int(gone[before])
        if time.monotonic() >= end:
            raise CaseFailure(f"the fixture did not destroy its tree: {job.output().strip()[-300:]!r}")
        time.sleep(0.02)


def add_secondary(ctx: Ctx, job: Background) -> int:
    """One more secondary taskbar from the fixture (a monitor plugged in); returns its handle."""
    return _fixture_command(ctx, job, FIXTURE_ADD_SECONDARY, "secondary")


def delete_tool_icon(ctx: Ctx) -> None:
    """Deletes the tool's notification icon (its host window, id 100), as a notification area that was
    built anew has lost it."""
    result = ctx.probe("--top", "notifydel", HOST, str(TRAY_ICON_ID))
    ctx.check(result.get("deleted") == "1", f"the tool's notification icon could not be deleted: {result}")


def broadcast_taskbar_created(ctx: Ctx) -> int:
    """Sends "TaskbarCreated" to every top-level window, as a shell that (re)starts does, from inside the
    desktop; returns the tick just before it was sent."""
    result = ctx.probe("broadcast", TASKBAR_CREATED)
    ctx.check(result.ok, f"could not broadcast {TASKBAR_CREATED}: {result}")
    return int(result.number("tick"))


def wait_event(ctx: Ctx, job: Background, window: str, handle: int | None, state: str, after_tick: int,
               timeout_ms: float, what: str) -> WindowEvent:
    """Waits until a helper's record holds a show ("1") or hide ("0") of the window (<class>@<root
    class>; with that handle, unless None) from after_tick on; returns that event."""
    end = time.monotonic() + min(timeout_ms / 1000.0, ctx.remaining())
    while True:
        events = [e for e in window_events(job.output(), window, after_tick, handle) if e.state == state]
        if events:
            return events[0]
        if time.monotonic() >= end:
            seen = window_events(job.output(), window, after_tick, handle)
            raise CaseFailure(f"{what} was not {'shown' if state == '1' else 'hidden'} within {timeout_ms:.0f} ms "
                              f"(recorded: {describe_events(seen, after_tick)})")
        time.sleep(0.02)


def describe_events(events: list[WindowEvent], origin: int) -> str:
    return " ".join(f"+{tick_diff(e.tick, origin)}ms:{e.state}(idle {e.idle})" for e in events) or "nothing"


def slot_empty(ctx: Ctx, slot: int) -> bool:
    """Whether a notification slot shows only the taskbar's background (the taskbar must be visible)."""
    background = ctx.tray_background()
    x = ctx.tray_slot_x(slot) - 8
    region = ctx.probe("region", str(x), str(TRAY_Y - 8), "16", "16", background)
    return region.ok and region.number("differ") == 0


def post_command(ctx: Ctx, identifier: int) -> None:
    result = ctx.probe("--top", "post", HOST, "-", str(WM_COMMAND), str(identifier), "0")
    ctx.check(result.ok, f"could not post WM_COMMAND {identifier}: {result}")


def post_tray(ctx: Ctx, mouse_message: int) -> None:
    """Posts the tool's notification callback as the shell does for a mouse event over its icon."""
    result = ctx.probe("--top", "post", HOST, "-", str(TRAY_CALLBACK), str(TRAY_ICON_ID), str(mouse_message))
    ctx.check(result.ok, f"could not post the notification callback: {result}")


# --- Screenshots ------------------------------------------------------------------------------------


def shot(ctx: Ctx, name: str) -> Path:
    """A screenshot under build/screenshots/ (always taken, unlike ctx.screenshot)."""
    return ctx.desk.screenshot(SHOTS / f"{name}.png")


def crop(path: Path, x: int, y: int, w: int, h: int) -> bytes:
    """The RGB bytes of a rectangle of a screenshot."""
    done = subprocess.run(["convert", str(path), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=False)
    if done.returncode != 0 or len(done.stdout) != w * h * 3:
        raise CaseFailure(f"could not crop {path}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def differing_pixels(a: bytes, b: bytes) -> int:
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def tray_slot_crop(ctx: Ctx, path: Path, slot: int) -> bytes:
    """The 16 x 16 square of a notification slot (0: the tray holder, 1: next to its left, ...)."""
    return crop(path, ctx.tray_slot_x(slot) - 8, TRAY_Y - 8, 16, 16)


def pointer_away(ctx: Ctx) -> None:
    """The pointer off the notification area, and no icon's tooltip left over it."""
    ctx.xdotool("mousemove", str(NEUTRAL_X), str(NEUTRAL_Y))
    ctx.wait("tooltips_class32", "hidden", 5000, what="the notification area's tooltip")
