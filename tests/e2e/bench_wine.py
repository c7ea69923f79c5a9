#!/usr/bin/env python3
"""Wine benchmarks of the real vantorel.exe, on the end-to-end tests' virtual desktop.

    python3 tests/e2e/bench_wine.py --table     every figure at full size (what scripts/bench reads)
    python3 tests/e2e/bench_wine.py --smoke     every figure once at its smallest size (scripts/test)
        [--only start-up clicks CPU hidden-CPU re-hide hidden-calls]
                                                only these measurements ("clicks": the click rows
                                                and idle to hidden; "CPU": CPU and Windows calls
                                                while shown; the others: while hidden)
    python3 tests/e2e/bench_wine.py --click-floor N [--period MS...]
                                                where click latency comes from: N clicks seen by the
                                                click watcher's calls alone (keywatch.exe, no tool)
    python3 tests/e2e/bench_wine.py --table --only start-up --startup-aa [--startup-pairs N]
                                                the start-up series with startup_floor.exe on both
                                                sides: how far the ratio strays from 1 on this
                                                machine under its present load
    python3 tests/e2e/bench_wine.py --startup-calls
                                                whether startup_floor.exe still makes the tool's
                                                start-up calls: both lists from a relay trace, and
                                                their differences

--table prints one line per figure on stdout, TAB-separated:
    figure <TAB> value <TAB> budget <TAB> within|over|—
("—": a figure shown for what it is, judged through a ratio row) and nothing else there; progress
and every sample go to stderr. --smoke prints the same lines from the smallest samples (one start
of each program, two clicks of each, one pair of 3 s CPU windows of each kind, 3 s traces, three
shows to re-hide), checks only that each measurement produced a number, and ends with "N passed, N
failed".

The figures (a warm wineserver: the desktop of winedesk.py stays up for the whole run):
  start-up to hidden taskbar   no desktop tree; from just before CreateProcess to Shell_TrayWnd
                               hidden, as stopwatch.exe sees it polling every millisecond; the
                               median of 40 starts (after one warm-up start), and of the floor's
  start-up ÷ floor             the same for startup_floor.exe (bench/startup_floor.cpp: the tool's
                               start-up calls alone, built as the tool is), started alternately
                               with the tool by stopwatch.exe in 40 pairs (--startup-pairs N), the
                               order within a pair alternating; the median of the pair ratios and
                               their spread (min-max), and the fastest start of each. Each program
                               is ended by WM_CLOSE (which takes its notification icon away; by its
                               PID when that fails) and the taskbar shown again before the next
                               start
  click to visible             the tool running, the taskbar hidden (by the watcher, 50 ms after it
                               was seen visible), then `xdotool click 1` where the pointer rests (a
                               new spot each time, far from the ones before); from the press as the
                               server took it to the taskbar visible; p50 and p95 of 320 clicks
  click p95 ÷ floor p95        the same clicks with keywatch.exe instead of the tool (the click
                               watcher's calls alone, showing the taskbar on a press), in 8
                               alternating blocks of 40 clicks each (tool, keywatch, tool, ...),
                               timed by the same watcher; the p95 of all 320 clicks of each; the
                               blocks' own ratios are given for their spread
  idle to hidden               from an `xdotool mousemove` (timed here) to the taskbar hidden again;
                               10 samples, each within 3,000-3,400 ms
  CPU per minute while shown   the scheduler's run time (nanoseconds, all threads) of the Linux
                               process running vantorel.exe, then of the one running reference.exe
                               (bench/reference.cpp: the same timers and the calls of a tick while
                               shown, no logic), each alone for 12 s while the user works (a mouse
                               move every 1.5 s: the tool shows what it hid at start-up and keeps it
                               shown), in 9 alternating pairs (A B A B ...); the median of the 9 pair
                               ratios and their spread (min-max). utime+stime (10 ms ticks) and the
                               wineserver's run time are logged per window
  Windows calls per minute while shown
                               both programs side by side for 15 s under Wine's relay trace
                               (WINEDEBUG=+pid,+relay, RelayInclude user32.* and kernel32.*) while the
                               user works as above: calls per minute, and per tick of each timer (the
                               whole message cycle that delivered the tick); the tool must make no
                               more per tick than the reference
  CPU per idle minute while hidden ÷ floor
                               as the CPU while shown, but without input and with everything hidden
                               (by the tool, which looks at what it hid at each idle tick, in its
                               windows; by the benchmark in the reference's), on the fixture's desktop
                               tree with one secondary taskbar; 9 pairs of 12 s windows
  re-hide after another program's show
                               with everything hidden on that desktop and no input, stopwatch.exe
                               shows the taskbar (ShowWindow) 60 times, each 50-349 ms after it saw it
                               hidden, and polls it every millisecond until it is hidden again: from
                               the show's call to the hide, median and p95
  Windows calls per idle tick while hidden under Wine, 1 / 3 secondary taskbars
                               the tool alone on that desktop under the relay trace, everything hidden
                               and no input, 15 s with one secondary taskbar, then 15 s with three
                               (two more made by the fixture and hidden by the tool's re-check): the
                               calls of each tick's message cycle; each tick must make as many as the
                               others, and no more than the message cycle and what a re-check needs
                               (hidden_tick_budget)

The helpers are probe.exe and fixture.exe (tests/e2e), stopwatch.exe, reference.exe, startup_floor.exe and
keywatch.exe (bench/). The time line is the host's CLOCK_MONOTONIC_RAW, which is what Wine's
QueryPerformanceCounter reads; the run checks that at its start. The desktop runs in its own prefix
(build/wine-bench) on its own Xvfb. How busy the machine was during each series and the whole run
(/proc/stat, /proc/pressure/cpu) is logged: --log FILE keeps a copy of everything logged.
"""

from __future__ import annotations

import argparse
import dataclasses
import difflib
import os
import random
import re
import signal
import statistics
import struct
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

from run_e2e import (  # noqa: E402
    DEFAULT_EXE,
    DEFAULT_HELPERS,
    DEFAULT_NATIVE,
    HOST,
    LISTVIEW,
    LISTVIEW_TITLE,
    MUTEX,
    Case,
    CaseFailure,
    Ctx,
    Runner,
)
import winedesk  # noqa: E402
from casekit import SECONDARY_TASKBAR, add_secondary, build_layout, fixture_handles  # noqa: E402
from winedesk import BUILD, TASKBAR, Background, DesktopError, Program, host_ms, winpath  # noqa: E402

DEFAULT_BENCH = BUILD / "win32" / "bench"
DEFAULT_PREFIX = BUILD / "wine-bench"
REFERENCE_CLASS = "VantorelBenchReference"
FLOOR_CLASS = "VantorelStartupFloor"  # startup_floor.exe's window class and mutex
FLOOR_MUTEX = "VantorelStartupFloorMutex"

STARTUP = "start-up to hidden taskbar"
STARTUP_RATIO = "start-up ÷ floor"
CLICK_P50 = "click to visible p50"
CLICK_P95 = "click to visible p95"
CLICK_RATIO = "click p95 ÷ floor p95"
NO_BUDGET = "— (see the ratio)"

# The click blocks: the watcher hides the taskbar again this long after it saw it visible, and the
# tool is brought back to its click state when its last input could be this old (it hides
# everything after 3 s without input).
REHIDE_MS = 50
IDLE_SAFE_MS = 2500.0
# Between the starts of a series: after the taskbar is visible again and the program before has ended,
# this long for Wine to finish with them (the icon taken away, the taskbar drawn).
STARTUP_SETTLE_MS = 250
IDLE = "idle to hidden"
CPU = "CPU per minute while shown"
CALLS = "Windows calls per minute while shown"
CPU_HIDDEN = "CPU per idle minute while hidden ÷ floor"
REHIDE = "re-hide after another program's show"

# While shown: the user at work, a small move every WORK_PERIOD_S between two points of the empty
# desktop, so that the tool shows what it hid at start-up and hides nothing again (it hides after
# 3 s without input: SHOW_KEPT_MS).
WORK_PERIOD_S = 1.5
WORK_SPOTS = ((480, 400), (520, 420))
SHOW_KEPT_MS = 3000.0
# How long a show of the taskbar by another program may stay before the re-hide series gives up.
REHIDE_TIMEOUT_MS = 5000
# The calls of a message cycle around a tick's own: GetMessageA, TranslateMessage, DispatchMessageA.
MESSAGE_CYCLE_CALLS = 3


def hidden_tick_budget(secondaries: int) -> int:
    """The Windows calls of an idle tick while everything is hidden that a correct re-check needs,
    without the message cycle: the idle time (GetLastInputInfo, GetTickCount); for each of the two
    stored windows (the list view, the taskbar) its check (GetWindowThreadProcessId, GetClassNameA)
    and its visibility (GetWindowLongA); for the secondary taskbars the walk (FindWindowExA once for
    each and once more at its end) and, for each found, its visibility and the thread of one it
    remembers (GetWindowLongA, GetWindowThreadProcessId). Nothing to hide while nobody shows anything:
    no ShowWindow (a window already hidden gets no call)."""
    return 2 + 2 * 3 + (secondaries + 1) + 2 * secondaries


def calls_hidden_budget(secondaries: int) -> str:
    budget = hidden_tick_budget(secondaries)
    return f"every tick the same, ≤ {MESSAGE_CYCLE_CALLS + budget} ({MESSAGE_CYCLE_CALLS} + {budget}), no ShowWindow"


def calls_hidden_name(secondaries: int) -> str:
    return (f"Windows calls per idle tick while hidden under Wine, {secondaries} secondary "
            f"taskbar{'' if secondaries == 1 else 's'}")

# Clicks and moves stay on the empty desktop: away from the taskbar (the bottom 30 px, where it
# reappears) and the screen's edges.
AREA_LEFT, AREA_TOP, AREA_RIGHT, AREA_BOTTOM = 100, 90, 920, 640


LOG_FILE = None  # --log: a copy of everything logged


def log(text: str) -> None:
    print(text, file=sys.stderr, flush=True)
    if LOG_FILE is not None:
        print(text, file=LOG_FILE, flush=True)


def percentile(values: list[float], p: float) -> float:
    """The p-th percentile (0-100), linear between the two nearest ranks."""
    ordered = sorted(values)
    if len(ordered) == 1:
        return ordered[0]
    rank = (len(ordered) - 1) * p / 100.0
    low = int(rank)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (rank - low)


def complete_lines(text: str) -> list[str]:
    """The lines of a helper's output that it has finished writing."""
    return text[:text.rfind("\n") + 1].splitlines()


def spread(values: list[float]) -> str:
    return (f"min {min(values):.1f}, p50 {percentile(values, 50):.1f}, p95 {percentile(values, 95):.1f}, "
            f"max {max(values):.1f}")


def machine_jiffies() -> tuple[int, int, float, int]:
    """The whole machine's CPU time so far, busy and in all, in clock ticks (/proc/stat); the time in
    µs during which some runnable task waited for a CPU (/proc/pressure/cpu, -1 without it); now."""
    fields = [int(v) for v in Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:]]
    idle = fields[3] + fields[4]  # idle and iowait
    try:
        waited = int(re.search(r"^some .*total=(\d+)", Path("/proc/pressure/cpu").read_text(), re.M).group(1))
    except (OSError, AttributeError):
        waited = -1
    return sum(fields) - idle, sum(fields), time.monotonic(), waited


def machine_load(since: tuple[int, int, float, int]) -> str:
    """How busy the machine's cores were since an earlier machine_jiffies() (this run's own Wine
    programs included), how much of that time tasks waited for a CPU, and the load average."""
    busy, total, now, waited = machine_jiffies()
    share = (busy - since[0]) / max(1, total - since[1])
    pressure = "" if waited < 0 or since[3] < 0 else (
        f", some task waiting for a CPU {(waited - since[3]) / 1e6 / max(1e-6, now - since[2]):.0%} of the time")
    return (f"the machine's {os.cpu_count()} cores were {share:.0%} busy (this benchmark included){pressure}, "
            f"load average {Path('/proc/loadavg').read_text().split()[0]}")


def spots(count: int, seed: int) -> list[tuple[int, int]]:
    """Points of a grid over the empty desktop, in an order where each is far from the one before
    (a stride through the grid), shifted by the seed so that two series do not reuse points."""
    columns, rows = 10, 5
    cells = columns * rows
    dx = (AREA_RIGHT - AREA_LEFT) // (columns - 1)
    dy = (AREA_BOTTOM - AREA_TOP) // (rows - 1)
    shift = (seed * 37) % max(1, min(dx, dy) // 2)
    points = []
    for k in range(count):
        cell = (k * 17 + seed) % cells  # 17 is prime to 50: every cell once per round
        column, row = cell % columns, cell // columns
        lap = k // cells  # a later round sits a little off the earlier one
        points.append((AREA_LEFT + column * dx + shift + 7 * lap, AREA_TOP + row * dy + shift + 5 * lap))
    return points


# ================================================================================================
# Figures
# ================================================================================================


@dataclass
class Figure:
    name: str
    value: str
    budget: str
    within: bool | None  # None: a figure without a verdict of its own

    def line(self) -> str:
        verdict = "—" if self.within is None else "within" if self.within else "over"
        return "\t".join((self.name, self.value, self.budget, verdict))


@dataclass
class Sizes:
    startup: int  # pairs of starts: the tool, then the floor
    click_blocks: int  # pairs of blocks: the tool, then keywatch.exe
    block_clicks: int  # clicks in each block
    idles: int
    cpu_pairs: int  # windows of the tool and of the reference, alternating (while shown, and while hidden)
    cpu_seconds: float  # each window
    trace_seconds: float  # each relay trace
    rehides: int  # shows of the taskbar by another program while everything is hidden


TABLE = Sizes(startup=40, click_blocks=8, block_clicks=40, idles=10, cpu_pairs=9, cpu_seconds=12.0,
              trace_seconds=15.0, rehides=60)
SMOKE = Sizes(startup=1, click_blocks=1, block_clicks=2, idles=1, cpu_pairs=1, cpu_seconds=3.0, trace_seconds=3.0,
              rehides=3)


# ================================================================================================
# Wine's relay trace: the calls of one process, by the timer tick they served
# ================================================================================================

# With WINEDEBUG=+pid,+relay every line starts with the Windows process and thread (hex).
RELAY_CALL = re.compile(r"^([0-9a-f]+):([0-9a-f]+):Call ([A-Za-z0-9_]+)\.(\w+)\(")
RELAY_WINPROC = re.compile(r"^([0-9a-f]+):([0-9a-f]+):Call window proc \S+ \(hwnd=\S+,msg=(\w+),wp=([0-9a-f]+)")


@dataclass
class RelayCounts:
    total: int = 0  # every relayed call of the process
    ticks: dict[int, int] = field(default_factory=lambda: {1: 0, 2: 0})  # by timer id
    per_tick: dict[int, dict[str, int]] = field(default_factory=lambda: {1: {}, 2: {}})
    sizes: dict[int, list[int]] = field(default_factory=lambda: {1: [], 2: []})  # the calls of each tick
    other: dict[str, int] = field(default_factory=dict)  # whole message cycles that were no tick

    def calls_per_tick(self, timer: int) -> float:
        return sum(self.per_tick[timer].values()) / self.ticks[timer] if self.ticks[timer] else float("nan")


def relay_counts(text: str, win_pid: int) -> RelayCounts:
    """Counts one process's calls in a stretch of relay trace. A message cycle runs from one
    GetMessageA to the next on the same thread; a cycle whose window procedure got WM_TIMER is a tick
    of that timer (ids 1 and 2 in both programs), and all its calls count for that tick. The cut
    cycles at both ends of the stretch count only in the total."""
    found = RelayCounts()
    cycles: dict[str, tuple[int | None, dict[str, int]]] = {}  # thread -> (timer, calls so far)

    def close(thread: str) -> None:
        timer, calls = cycles.pop(thread, (None, None))
        if calls is None:
            return
        target = found.other if timer not in found.ticks else found.per_tick[timer]
        if timer in found.ticks:
            found.ticks[timer] += 1
            found.sizes[timer].append(sum(calls.values()))
        for function, n in calls.items():
            target[function] = target.get(function, 0) + n

    for line in text.splitlines():
        call = RELAY_CALL.match(line)
        if call:
            if int(call.group(1), 16) != win_pid:
                continue
            thread, function = call.group(2), f"{call.group(3)}.{call.group(4)}"
            found.total += 1
            if function == "user32.GetMessageA":
                close(thread)
                cycles[thread] = (None, {})
            if thread in cycles:
                calls = cycles[thread][1]
                calls[function] = calls.get(function, 0) + 1
            continue
        proc = RELAY_WINPROC.match(line)
        if proc and int(proc.group(1), 16) == win_pid and proc.group(3) == "WM_TIMER":
            thread = proc.group(2)
            if thread in cycles:
                cycles[thread] = (int(proc.group(4), 16), cycles[thread][1])
    return found


RELAY_FROM = re.compile(r"^([0-9a-f]+):([0-9a-f]+):Call ([A-Za-z0-9_]+\.\w+)\((.*)\) ret=([0-9a-f]+)$")


def image_range(exe: Path) -> tuple[int, int]:
    """Where a 32-bit PE image asks to be loaded: ImageBase and ImageBase + SizeOfImage."""
    data = exe.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    base, = struct.unpack_from("<I", data, header + 24 + 28)
    size, = struct.unpack_from("<I", data, header + 24 + 56)
    return base, base + size


def startup_call_list(text: str, win_pid: int, exe: Path) -> list[str]:
    """The calls that a relay trace shows the program's own image making (its return address lies in
    the image), thread by thread in the order made, up to its first GetMessageA, without
    DefWindowProcA. Numbers (handles, addresses, flags) are left out; the names of its own window
    class and mutex become <class> and <mutex>."""
    low, high = image_range(exe)
    threads: dict[str, str] = {}
    calls = []
    for line in text.splitlines():
        call = RELAY_FROM.match(line)
        if not call or int(call.group(1), 16) != win_pid or not low <= int(call.group(5), 16) < high:
            continue
        thread = threads.setdefault(call.group(2), "GUI" if not threads else f"thread {len(threads) + 1}")
        function = call.group(3).split(".", 1)
        if function[1] == "GetMessageA":
            break
        if function[1] == "DefWindowProcA":
            continue  # whether a trace sees it from the image depends on the compiler's tail calls
        arguments = re.sub(r"\b[0-9a-f]{8}\b ?", "", call.group(4))
        for own, word in ((HOST, "<class>"), (FLOOR_CLASS, "<class>"), (FLOOR_MUTEX, "<mutex>"), (MUTEX, "<mutex>")):
            arguments = arguments.replace(f'"{own}"', word)
        calls.append(f"{thread}: {function[0].lower()}.{function[1]}({arguments})")
    if not calls:
        raise CaseFailure(f"no call from {exe.name}'s image in the trace (was it loaded at its preferred base?)")
    return calls


# ================================================================================================
# The watcher: stopwatch.exe watch, read as it writes
# ================================================================================================


@dataclass
class Change:
    at: float  # the poll that saw the change
    before: float  # the poll before it, which had not
    state: str

    @property
    def mid(self) -> float:
        return (self.at + self.before) / 2.0


@dataclass
class Watch:
    """Everything a watcher printed so far: the taskbar's changes and the inputs the server took."""

    changes: list[Change] = field(default_factory=list)
    inputs: list[Change] = field(default_factory=list)
    end: str | None = None


class Watcher:
    """stopwatch.exe watch on the taskbar, running in the background for a whole series; with
    rehide_ms it hides the taskbar again that long after it saw it visible."""

    def __init__(self, bench: "Bench", ctx: Ctx, rehide_ms: int | None = None):
        self.bench = bench
        self.ctx = ctx
        self.event = f"VantorelBenchStop{os.getpid()}_{bench.watchers}"
        bench.watchers += 1
        duration = int(max(1000.0, (ctx.remaining() - 2.0) * 1000.0))
        rehide = [] if rehide_ms is None else [str(rehide_ms)]
        self.job: Background = bench.desk.start_wine(bench.stopwatch, "watch", TASKBAR, str(duration), self.event,
                                                    *rehide, name="stopwatch-watch")
        ctx.backgrounds.append(self.job)
        if not self.job.wait_line(r"^at ", ctx.remaining()):
            raise CaseFailure(f"the watcher did not start: {self.job.output().strip()!r}")

    def read(self) -> Watch:
        watch = Watch()
        offset = self.bench.offset
        for line in complete_lines(self.job.output()):
            parts = line.split()
            if len(parts) == 4 and parts[0] == "at":
                watch.changes.append(Change(float(parts[1]) + offset, float(parts[3]) + offset, parts[2]))
            elif len(parts) == 4 and parts[0] == "input":
                watch.inputs.append(Change(float(parts[1]) + offset, float(parts[3]) + offset, parts[2]))
            elif parts and parts[0] == "end":
                watch.end = line
        return watch

    def state(self) -> str:
        changes = self.read().changes
        return changes[-1].state if changes else "?"

    def wait_state(self, state: str, timeout_ms: float, what: str) -> None:
        """Waits until the taskbar is in the state (as the watcher last saw it)."""
        end = time.monotonic() + min(timeout_ms / 1000.0, self.ctx.remaining())
        while self.state() != state:
            if not self.job.running():
                raise CaseFailure(f"the watcher ended early: {self.job.output()[-300:]!r}")
            if time.monotonic() >= end:
                raise CaseFailure(f"{what}: the taskbar was not {'visible' if state == '1' else 'hidden'} "
                                  f"within {timeout_ms:.0f} ms")
            time.sleep(0.005)

    def wait_change(self, state: str, after: float, timeout_ms: float, what: str) -> Change:
        """The first change to the state seen after the host time `after` (waits for it)."""
        end = time.monotonic() + min(timeout_ms / 1000.0, self.ctx.remaining())
        while True:
            for change in self.read().changes:
                if change.at > after and change.state == state:
                    return change
            if not self.job.running():
                raise CaseFailure(f"the watcher ended early: {self.job.output()[-300:]!r}")
            if time.monotonic() >= end:
                raise CaseFailure(f"{what}: the taskbar did not become {'visible' if state == '1' else 'hidden'} "
                                  f"within {timeout_ms:.0f} ms (now {self.state()})")
            time.sleep(0.005)

    def first_input(self, after: float, until: float) -> Change | None:
        for change in self.read().inputs:
            if after < change.at <= until:
                return change
        return None

    def stop(self) -> str | None:
        if self.job.running():
            self.bench.desk.probe("setevent", self.event, timeout=10)
            if self.job.wait(5.0) is None:
                self.job.kill()
        return self.read().end


# ================================================================================================
# The run
# ================================================================================================


class QuietRunner(Runner):
    """The end-to-end runner (its desktop, its reset between cases), talking to stderr only."""

    def log(self, text: str) -> None:
        log(text)


class Bench:
    def __init__(self, args: argparse.Namespace, sizes: Sizes):
        self.args = args
        self.sizes = sizes
        runner_args = argparse.Namespace(exe=args.exe, native=str(DEFAULT_NATIVE), screenshots=None,
                                         helpers=args.helpers, prefix=args.prefix, verbose=args.verbose)
        self.runner = QuietRunner(runner_args)
        self.desk = self.runner.desk
        self.exe = Path(args.exe).resolve()
        self.stopwatch = Path(args.bench).resolve() / "stopwatch.exe"
        self.reference = Path(args.bench).resolve() / "reference.exe"
        self.floor = Path(args.bench).resolve() / "startup_floor.exe"
        self.keywatch = Path(args.bench).resolve() / "keywatch.exe"
        self.desk.warm_extra = [(self.stopwatch, ["clock", "3", "1"]),
                                (self.keywatch, ["100", "50", f"VantorelWarmKeys_{os.getpid()}"])]
        self.offset = 0.0  # host time minus stopwatch time, ms
        self.watchers = 0
        self.work_moves = 0
        self.rng = random.Random(20240611)

    def ctx(self, name: str, timeout: float) -> Ctx:
        return Ctx(self.runner, Case(name, lambda _ctx: None, timeout, True))

    def finish(self, ctx: Ctx) -> None:
        """Ends what a measurement started and puts the desktop back as the end-to-end cases do."""
        self.runner.clean_up(ctx)
        self.runner.reset_after(ctx)

    # --- Set-up ---------------------------------------------------------------------------------

    def start(self) -> None:
        for path in (self.exe, self.stopwatch, self.reference, self.floor, self.keywatch):
            if not path.is_file():
                raise DesktopError(f"{path} is missing (build the win32 preset)")
        begun = time.monotonic()
        self.desk.start()
        log(f"desktop ready on display {self.desk.display} in {time.monotonic() - begun:.1f} s "
            f"(prefix {self.desk.prefix})")
        self.calibrate()
        self.timer_periods()

    def calibrate(self) -> None:
        """Reads stopwatch.exe's clock as its lines arrive: the smallest (arrival - stamp) is the
        offset between the two clocks plus the shortest delivery. Wine's performance counter is the
        host's CLOCK_MONOTONIC_RAW, so that comes out as a fraction of a millisecond and the offset is
        taken as 0; anything else is used as measured (and said)."""
        job = self.desk.start_wine(self.stopwatch, "clock", "40", "5", name="stopwatch-clock")
        seen: list[float] = []
        done = 0
        end = time.monotonic() + 20
        while time.monotonic() < end:
            lines = [line for line in complete_lines(job.output()) if line.startswith("t ")]
            now = host_ms()
            for line in lines[done:]:
                seen.append(now - float(line.split()[1]))
            done = len(lines)
            if done >= 40 or (not job.running() and done == len(lines)):
                break
            time.sleep(0.0005)
        job.wait(5.0)
        job.kill()
        if len(seen) < 10:
            raise DesktopError(f"stopwatch clock printed {len(seen)} stamps: {job.output()[-200:]!r}")
        best = min(seen)
        if abs(best) < 2.0:
            self.offset = 0.0
            log(f"clock: stopwatch.exe's counter is the host's CLOCK_MONOTONIC_RAW (arrival - stamp: "
                f"min {best:.3f} ms, median {statistics.median(seen):.3f} ms over {len(seen)} stamps)")
        else:
            self.offset = best
            log(f"clock: stopwatch.exe's counter is {best:.3f} ms behind the host's; every stamp is moved by that")

    def timer_periods(self) -> None:
        """The real periods of a 300 ms and a 50 ms timer on this desktop, and how GetTickCount steps:
        what the tool's two watchers can count on."""
        rc, text = self.desk.run_wine(self.stopwatch, "timers", "3000", timeout=30)
        if rc != 0:
            log(f"timers: stopwatch.exe timers failed ({rc}): {text.strip()!r}")
            return
        for line in text.splitlines():
            if line.strip():
                log(f"timers: {line.strip()}")

    # --- Start-up -------------------------------------------------------------------------------

    def startup(self) -> list[Figure]:
        """The tool and startup_floor.exe started alternately by stopwatch.exe (a series: each start
        with the taskbar visible, timed to the taskbar hidden, the program then ended by WM_CLOSE):
        the tool's start-up as a ratio to the start-up calls alone, measured under the same load.
        The first pair warms up and is not counted; the order within a pair alternates."""
        pairs = self.sizes.startup
        ctx = self.ctx("startup", 60.0 + 2 * (pairs + 1) * 15.0)
        try:
            ctx.settle_input()
            for mutex, exe in ((MUTEX, self.exe), (FLOOR_MUTEX, self.floor)):
                if ctx.probe("hasmutex", mutex).lines[:1] != ["0"]:
                    raise CaseFailure(f"a copy of {exe.name} still holds its mutex")
            begun = machine_jiffies()
            # --startup-aa: the floor on both sides, so the ratio shows only the method's noise.
            aa = getattr(self.args, "startup_aa", False)
            first_class, first = (FLOOR_CLASS, self.floor) if aa else (HOST, self.exe)
            job = self.desk.start_wine(self.stopwatch, "series", str(pairs + 1), "5000", str(STARTUP_SETTLE_MS),
                                       TASKBAR, first_class, winpath(first), FLOOR_CLASS, winpath(self.floor),
                                       name="stopwatch-series")
            ctx.backgrounds.append(job)
            done = job.wait_line(r"^(end|run \d+ \w (error|timeout).*)$", ctx.remaining() - 5.0)
            runs: dict[tuple[int, str], dict[str, float]] = {}
            for line in complete_lines(job.output()):
                run = re.match(r"^run (\d+) (a|b) pid \d+ created (\S+) seen (\S+) hidden (\S+) polls \d+ ended (\w+)",
                               line)
                if run:
                    pair, which = int(run.group(1)), run.group(2)
                    runs[(pair, which)] = {"created": float(run.group(3)), "seen": float(run.group(4)),
                                           "hidden": float(run.group(5))}
                    name = ("floor (a)" if aa else "vantorel") if which == "a" else "floor"
                    log(f"  start-up {pair - 1}/{pairs}, {name}{' (warm-up, not counted)' if pair == 1 else ''}: "
                        f"hidden after {run.group(5)} ms (CreateProcess {run.group(3)} ms, own window at "
                        f"{run.group(4)} ms){'' if run.group(6) == 'close' else '; it did not end on WM_CLOSE'}")
            if not done or done.group(1) != "end":
                raise CaseFailure(f"the series stopped: {(done.group(1) if done else job.output()[-300:])!r}")
            tools = [runs[(pair, "a")]["hidden"] for pair in range(2, pairs + 2)]
            floors = [runs[(pair, "b")]["hidden"] for pair in range(2, pairs + 2)]
            windows = [runs[(pair, "a")]["seen"] for pair in range(2, pairs + 2)]
            floor_windows = [runs[(pair, "b")]["seen"] for pair in range(2, pairs + 2)]
            ratios = [tool / floor for tool, floor in zip(tools, floors)]
            median, floor_median, ratio = (statistics.median(v) for v in (tools, floors, ratios))
            log(f"start-up to hidden taskbar, vantorel, {pairs} starts (ms): {spread(tools)}")
            log(f"start-up to hidden taskbar, floor, {pairs} starts (ms): {spread(floors)}")
            log(f"start-up to the own window's creation (Wine's process start and the first steps) (ms): "
                f"vantorel {spread(windows)}; floor {spread(floor_windows)}")
            log(f"start-up ÷ floor: pair ratios {', '.join(f'{r:.3f}' for r in ratios)}; median {ratio:.3f}")
            log(f"during the series {machine_load(begun)}")
            return [Figure(STARTUP, f"{median:.0f} ms (median of {pairs}; floor {floor_median:.0f} ms)", NO_BUDGET,
                           None),
                    Figure(STARTUP_RATIO, f"{ratio:.2f} median of {pairs} pairs, spread {min(ratios):.2f}–"
                           f"{max(ratios):.2f} (medians {median:.0f} ÷ {floor_median:.0f} ms, fastest "
                           f"{min(tools):.0f} ÷ {min(floors):.0f} ms{'; the floor on both sides' if aa else ''})",
                           "≤ 1.10", ratio <= 1.10)]
        finally:
            self.finish(ctx)

    # --- Click and idle -------------------------------------------------------------------------

    def move(self, ctx: Ctx, x: int, y: int) -> tuple[float, float]:
        """Moves the pointer; returns the host times when xdotool started and of the move (the middle
        of xdotool's run). What answers the move may come before that middle, not before the start."""
        before = host_ms()
        ctx.xdotool("mousemove", str(x), str(y))
        return before, (before + host_ms()) / 2.0

    def close(self, ctx: Ctx, program: Program, cls: str) -> None:
        """Ends a program the ordinary way (WM_CLOSE to its window), which also takes its notification
        icon away; what does not end in time is ended by its PID when the measurement finishes."""
        result = ctx.probe("--top", "--pid", str(program.win_pid), "close", cls)
        if not result.ok or program.wait_exit(min(10.0, ctx.remaining())) is None:
            log(f"  {program.exe.name} did not end on WM_CLOSE ({result}); it is ended by its PID")

    def start_hidden_tool(self, ctx: Ctx) -> Program:
        tool = ctx.start_tool(self.exe)
        ctx.wait_host_window(tool)
        ctx.wait(TASKBAR, "0", 3000, what="the taskbar (hidden at start-up)")
        return tool

    def clicks_and_idle(self) -> list[Figure]:
        blocks, block_clicks, idles = self.sizes.click_blocks, self.sizes.block_clicks, self.sizes.idles
        ctx = self.ctx("click-and-idle", 90.0 + 2 * blocks * (30.0 + 2.0 * block_clicks) + 6.0 * idles)
        try:
            ctx.settle_input()
            figures = self.clicks(ctx, blocks, block_clicks)
            self.show_desktop(ctx)
            # The tool shows everything at its first idle tick when the last input (a click) is less than
            # 1 s old: it starts after a pause.
            ctx.settle_input()
            tool = self.start_hidden_tool(ctx)
            watcher = Watcher(self, ctx)
            figures += self.idle(ctx, watcher, idles)
            end = watcher.stop()
            log(f"watcher: {end}")
            self.close(ctx, tool, HOST)
            return figures
        finally:
            self.finish(ctx)

    def clicks(self, ctx: Ctx, blocks: int, block_clicks: int) -> list[Figure]:
        """Blocks of clicks, alternately with the tool running and with keywatch.exe running instead
        (never both: they read the same "pressed since the last query" bits), timed by one watcher
        that hides the taskbar again after each show. The tool shows the taskbar on any press, whoever
        hid it; so both programs meet the same desktop and the same clicks."""
        begun = machine_jiffies()
        watcher = Watcher(self, ctx, rehide_ms=REHIDE_MS)
        tools: list[list[float]] = []
        floors: list[list[float]] = []
        for block in range(1, blocks + 1):
            ctx.settle_input()  # the tool then keeps its start-up hide until the first move
            tool = ctx.start_tool(self.exe)
            ctx.wait_host_window(tool)
            what = f"block {block}/{blocks}, vantorel"
            tools.append(self.click_series(ctx, watcher, block_clicks, block, what, tool=True))
            self.close(ctx, tool, HOST)
            ctx.check(tool.ended(), f"{what}: the tool did not end on WM_CLOSE")
            what = f"block {block}/{blocks}, keywatch"
            event = f"VantorelBenchKeys{os.getpid()}_{block}"
            keys = self.desk.start_wine(self.keywatch, str(int((ctx.remaining() - 5.0) * 1000)), "50", event,
                                        name="keywatch")
            ctx.backgrounds.append(keys)
            ready = keys.wait_line(r"^ready \S+ taskbar (\S+)", 30)
            if not ready or not keys.wait_line(r"^tick ", 10):
                raise CaseFailure(f"{what}: keywatch.exe did not tick: {keys.output().strip()!r}")
            if int(ready.group(1), 16) == 0:
                raise CaseFailure(f"{what}: keywatch.exe found no taskbar")
            floors.append(self.click_series(ctx, watcher, block_clicks, block, what, tool=False))
            self.desk.probe("setevent", event)
            if keys.wait(5.0) is None:
                keys.kill()
            tool_p95, floor_p95 = percentile(tools[-1], 95), percentile(floors[-1], 95)
            log(f"  block {block}/{blocks}: p95 vantorel {tool_p95:.1f} ms, keywatch {floor_p95:.1f} ms: "
                f"ratio {tool_p95 / floor_p95:.3f}")
        log(f"watcher: {watcher.stop()}")
        tool_all = [v for block in tools for v in block]
        floor_all = [v for block in floors for v in block]
        block_ratios = [percentile(t, 95) / percentile(f, 95) for t, f in zip(tools, floors)]
        p50, p95 = percentile(tool_all, 50), percentile(tool_all, 95)
        floor_p50, floor_p95 = percentile(floor_all, 50), percentile(floor_all, 95)
        ratio = p95 / floor_p95
        log(f"click to visible, vantorel, {len(tool_all)} clicks, from the press (ms): {spread(tool_all)}")
        log(f"click to visible, keywatch, {len(floor_all)} clicks, from the press (ms): {spread(floor_all)}")
        log(f"click p95 ÷ floor p95: {ratio:.3f}; block ratios {', '.join(f'{r:.3f}' for r in block_ratios)}")
        log(f"during the click blocks {machine_load(begun)}")
        count = len(tool_all)
        return [
            Figure(CLICK_P50, f"{p50:.0f} ms ({count} clicks; floor {floor_p50:.0f} ms, ratio {p50 / floor_p50:.2f})",
                   NO_BUDGET, None),
            Figure(CLICK_P95, f"{p95:.0f} ms ({count} clicks; floor {floor_p95:.0f} ms)", NO_BUDGET, None),
            Figure(CLICK_RATIO, f"{ratio:.2f} ({p95:.0f} ms ÷ {floor_p95:.0f} ms, {count} clicks each in {blocks} "
                   f"alternating blocks; block ratios median {statistics.median(block_ratios):.2f}, spread "
                   f"{min(block_ratios):.2f}–{max(block_ratios):.2f})", "≤ 1.10", ratio <= 1.10),
        ]

    def arm_tool(self, ctx: Ctx, watcher: Watcher, x: int, y: int, what: str) -> float:
        """Brings the tool to the state of the clicks: a move (input) that its next idle tick answers
        by showing everything, when it had hidden it (at start-up, or after 3 s without input), so that
        nothing is hidden as far as it knows and its idle watcher keeps still while input comes less
        than 3 s apart. Returns the host time of the move."""
        for _ in range(3):
            started, moved = self.move(ctx, x, y)
            try:
                watcher.wait_change("1", started, 1500, what)
                return moved
            except CaseFailure:
                continue  # the tool was not in its message loop yet: once more
        raise CaseFailure(f"{what}: the tool did not show the taskbar on input")

    def click_series(self, ctx: Ctx, watcher: Watcher, count: int, seed: int, what: str, tool: bool) -> list[float]:
        """Each click: the pointer moves to a new spot, the taskbar is hidden (by the watcher), a pause
        of random length (so that the clicks fall on every phase of the 50 ms timer), then the click
        where the pointer is. Returns the milliseconds from each press to the taskbar visible."""
        latencies = []
        last_input = None
        for index, (x, y) in enumerate(spots(count, seed=seed), start=1):
            label = f"{what}, click {index}/{count}"
            if tool and (last_input is None or host_ms() - last_input > IDLE_SAFE_MS):
                moved = self.arm_tool(ctx, watcher, x, y, label)
            else:
                _, moved = self.move(ctx, x, y)
            watcher.wait_state("0", 3000, label)
            time.sleep(self.rng.uniform(0.1, 0.25))
            if watcher.state() != "0":
                raise CaseFailure(f"{label}: the taskbar showed again without a click")
            before = host_ms()
            ctx.xdotool("click", "1")
            after = last_input = host_ms()
            shown = watcher.wait_change("1", before, 3000, label)
            press = watcher.first_input(before, shown.at)
            if press is None:
                raise CaseFailure(f"{label}: the server took no input between the click and the taskbar "
                                  f"showing ({shown.at - before:.1f} ms after xdotool started)")
            latency = shown.mid - press.mid
            latencies.append(latency)
            log(f"  {label} at {x},{y}: visible {latency:.1f} ms after the press "
                f"(±{(shown.at - shown.before + press.at - press.before) / 2:.1f}; press {press.mid - before:.1f} ms "
                f"into xdotool's {after - before:.0f} ms; {before - moved:.0f} ms after the move)")
        return latencies

    def idle(self, ctx: Ctx, watcher: Watcher, count: int) -> list[Figure]:
        """Each sample: with everything hidden, one mouse move (the last input); the tool shows
        everything at its next idle tick, then hides it again after 3 s without input (at the first
        idle tick past 3,000 ms, so 3,000-3,300 ms after the move)."""
        values = []
        for index, (x, y) in enumerate(spots(count, seed=23), start=1):
            watcher.wait_state("0", 6000, f"idle {index} (before the move)")
            # The hide came on an idle tick: a pause of random length puts the move on any phase of
            # the 300 ms timer.
            time.sleep(self.rng.uniform(0.05, 0.35))
            started, moved = self.move(ctx, x, y)
            shown = watcher.wait_change("1", started, 2000, f"idle {index} (shown after the move)")
            hidden = watcher.wait_change("0", shown.at, 6000, f"idle {index}")
            server = watcher.first_input(moved - 50.0, shown.at)
            value = hidden.mid - moved
            values.append(value)
            log(f"  idle {index}/{count}: hidden {value:.1f} ms after the move (±{(hidden.at - hidden.before) / 2:.1f}; "
                f"shown {shown.mid - moved:.0f} ms after it"
                + (f"; the server took the move {server.mid - moved:+.1f} ms from xdotool's middle)" if server else ")"))
        median = statistics.median(values)
        log(f"idle to hidden, {count} samples (ms): {spread(values)}")
        within = all(3000.0 <= v <= 3400.0 for v in values)
        return [Figure(IDLE, f"{median:.0f} ms median, min {min(values):.0f}, max {max(values):.0f} ({count} samples)",
                       "3,000–3,400 ms", within)]

    # --- CPU and calls while shown --------------------------------------------------------------

    def unix_pid(self, image: str) -> int:
        """The Linux process that runs a Windows program of this prefix (one of that name)."""
        found = self.desk.unix_pids(image)
        if len(found) != 1:
            raise CaseFailure(f"{len(found)} Linux processes run {image} in {self.desk.prefix}")
        return found[0]

    cpu_ticks = staticmethod(winedesk.cpu_ticks)

    run_ns = staticmethod(winedesk.thread_run_ns)

    def work(self, ctx: Ctx, seconds: float) -> None:
        """The user at work for `seconds`: a small mouse move at once and then every WORK_PERIOD_S,
        back and forth between two points of the empty desktop. The tool shows what it hid at its
        first tick after such a move and hides nothing while they come less than 3 s apart."""
        end = time.monotonic() + seconds
        while True:
            self.work_moves += 1
            x, y = WORK_SPOTS[self.work_moves % 2]
            ctx.xdotool("mousemove", str(x), str(y))
            rest = end - time.monotonic()
            if rest <= 0:
                return
            time.sleep(min(WORK_PERIOD_S, rest))

    def cpu_window(self, ctx: Ctx, program: Program, name: str, seconds: float,
                   working: bool = False) -> dict[str, float]:
        """One program's CPU over `seconds`, without input or (working) with the user's moves: run time
        (the scheduler's nanoseconds, all threads), utime+stime (10 ms ticks) and the wineserver's run
        time, each per minute."""
        pid = self.unix_pid(program.exe.name)
        server = self.wineserver_pid()
        hz = os.sysconf("SC_CLK_TCK")
        ticks0, ns0 = self.cpu_ticks(pid), self.run_ns(pid)
        server0 = self.run_ns(server) if server else {}
        begun = time.monotonic()
        if working:
            self.work(ctx, seconds)
        else:
            time.sleep(seconds)  # the measurement window: nothing happens on the desktop
        elapsed = time.monotonic() - begun
        ticks1, ns1 = self.cpu_ticks(pid), self.run_ns(pid)
        server1 = self.run_ns(server) if server else {}
        idle = ctx.probe("idle").number("idle")
        if working:
            ctx.check(idle < SHOW_KEPT_MS, f"the user's input stopped during the window (idle {idle:.0f} ms)")
        else:
            ctx.check(idle >= elapsed * 1000.0, f"there was input during the window (idle {idle:.0f} ms)")
        ctx.check(not program.ended(), f"{program.exe.name} ended during the window")
        scale = 60.0 / elapsed
        result = {
            "run": sum(ns1[t] - ns0[t] for t in ns1 if t in ns0) / 1e6 * scale,
            "ticks": (ticks1 - ticks0) * 1000.0 / hz * scale,
            "server": sum(server1[t] - server0[t] for t in server1 if t in server0) / 1e6 * scale,
        }
        log(f"  {name}: {result['run']:.1f} ms CPU per minute by run time, {result['ticks']:.0f} by utime+stime "
            f"({ticks1 - ticks0} ticks of {1000 / hz:.0f} ms in {elapsed:.1f} s); the wineserver meanwhile "
            f"{result['server']:.1f} ms per minute by run time (Linux PID {pid}, {len(ns1)} threads)")
        return result

    def steady(self, ctx: Ctx, program: Program, started: float) -> None:
        """Waits until a program has run for 2 s and the desktop has had no input for 3.5 s: the tool
        has hidden everything and only ticks, and so does the reference."""
        ctx.wait_idle(3500, 8000)
        rest = 2.0 - (time.monotonic() - started)
        if rest > 0:
            time.sleep(rest)
        ctx.check(not program.ended(), f"{program.exe.name} ended before the window")

    def steady_working(self, ctx: Ctx, program: Program, started: float) -> None:
        """The user works until the program has run for 2 s (at least one more move)."""
        self.work(ctx, max(WORK_PERIOD_S, 2.0 - (time.monotonic() - started)))
        ctx.check(not program.ended(), f"{program.exe.name} ended before the window")

    def shown_by_work(self, ctx: Ctx, what: str, timeout_ms: float = 1500) -> None:
        """Moves until the tool has shown the taskbar that it hid at start-up (its first ticks may come
        after the first move has grown older than 1 s on a slow start)."""
        for _ in range(3):
            self.work(ctx, 0)
            try:
                ctx.wait(TASKBAR, "1", timeout_ms, what=what)
                return
            except CaseFailure:
                continue
        raise CaseFailure(f"{what}: the tool did not show the taskbar on input")

    def cpu_pairs(self, name: str, tool_window: Callable[[str], dict[str, float]],
                  reference_window: Callable[[str], dict[str, float]]
                  ) -> tuple[float, list[float], list[float], list[float], list[tuple[float, float]]]:
        """The pairs of a CPU figure: in each, one window of the tool, then one of the reference (each
        function starts its program, measures it with cpu_window and closes it), and the ratio of their
        run times. Returns the median ratio, the ratios, both sides' run times and the wineserver's."""
        pairs = self.sizes.cpu_pairs
        ratios, tool_runs, reference_runs, servers = [], [], [], []
        for index in range(1, pairs + 1):
            label = f"pair {index}/{pairs}"
            tool_cpu = tool_window(label)
            reference_cpu = reference_window(label)
            if reference_cpu["run"] <= 0:
                raise CaseFailure(f"reference.exe did not run at all in {self.sizes.cpu_seconds:.0f} s")
            ratios.append(tool_cpu["run"] / reference_cpu["run"])
            tool_runs.append(tool_cpu["run"])
            reference_runs.append(reference_cpu["run"])
            servers.append((tool_cpu["server"], reference_cpu["server"]))
            log(f"  {label}: ratio {ratios[-1]:.3f} by run time "
                f"(utime+stime {tool_cpu['ticks']:.0f} / {reference_cpu['ticks']:.0f} ms per minute; the "
                f"wineserver {tool_cpu['server']:.0f} / {reference_cpu['server']:.0f} ms per minute)")
        ratio = statistics.median(ratios)
        log(f"{name}: pair ratios {', '.join(f'{r:.3f}' for r in ratios)}; median {ratio:.3f}")
        return ratio, ratios, tool_runs, reference_runs, servers

    def cpu(self) -> list[Figure]:
        """Calls per tick from a relay trace of both programs, then CPU in alternating windows: the tool
        alone, the reference alone, and again, so that a change in the machine's load hits both sides
        of every pair alike. Both while shown: the user moves the mouse every 1.5 s, so the tool shows
        what it hid at start-up and keeps it shown, and each of its ticks has its plain calls."""
        pairs, seconds = self.sizes.cpu_pairs, self.sizes.cpu_seconds
        ctx = self.ctx("cpu", 90.0 + self.sizes.trace_seconds + pairs * 2 * (seconds + 20.0))
        try:
            ctx.settle_input()
            figures = [self.calls(ctx)]

            def tool_window(label: str) -> dict[str, float]:
                self.show_desktop(ctx)
                started = time.monotonic()
                tool = self.start_hidden_tool(ctx)
                self.shown_by_work(ctx, label)
                self.steady_working(ctx, tool, started)
                cpu = self.cpu_window(ctx, tool, f"{label}, vantorel", seconds, working=True)
                ctx.check(ctx.state(TASKBAR) == "1", "the taskbar was hidden while the user worked")
                self.close(ctx, tool, HOST)
                return cpu

            def reference_window(label: str) -> dict[str, float]:
                # The desktop as the tool left it in its window: the taskbar visible.
                self.show_desktop(ctx)
                started = time.monotonic()
                reference = ctx.start_tool(self.reference)
                self.steady_working(ctx, reference, started)
                cpu = self.cpu_window(ctx, reference, f"{label}, reference", seconds, working=True)
                self.close(ctx, reference, REFERENCE_CLASS)
                return cpu

            ratio, ratios, tool_runs, reference_runs, _ = self.cpu_pairs(CPU, tool_window, reference_window)
            figures.insert(0, Figure(
                CPU, f"{statistics.median(tool_runs):.0f} ms/min, reference {statistics.median(reference_runs):.0f} "
                f"ms/min: ratio {ratio:.2f} median of {pairs} pairs, spread {min(ratios):.2f}–{max(ratios):.2f} "
                f"(run time; {seconds:.0f} s windows, a move every {WORK_PERIOD_S:g} s)", "ratio ≤ 1.15",
                ratio <= 1.15))
            return figures
        finally:
            self.finish(ctx)

    def relay_include(self, functions: str) -> None:
        """Which DLLs' calls Wine's relay trace shows in the benchmark prefix."""
        rc, text = self.desk.run_wine(Path("reg"), "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                                      "/t", "REG_SZ", "/d", functions, "/f", timeout=30)
        if rc != 0:
            raise CaseFailure(f"could not set RelayInclude: {text.strip()!r}")

    def start_traced(self, ctx: Ctx, exe: Path) -> Program:
        saved = self.desk.env
        self.desk.env = dict(saved, WINEDEBUG="-all,+pid,+relay")
        try:
            return ctx.start_tool(exe)
        finally:
            self.desk.env = saved

    def trace_window(self, ctx: Ctx, programs: dict[str, Program], seconds: float,
                     working: bool = False) -> tuple[dict[str, RelayCounts], float]:
        """The relay trace of traced programs over `seconds` (without input, or with the user's moves),
        counted per program; logged per tick of each timer."""
        begin = {name: p.runner.out_path.stat().st_size for name, p in programs.items()}
        begun = time.monotonic()
        if working:
            self.work(ctx, seconds)
        else:
            time.sleep(seconds)  # the trace window: nothing happens on the desktop
        end = {name: p.runner.out_path.stat().st_size for name, p in programs.items()}
        elapsed = time.monotonic() - begun
        idle = ctx.probe("idle").number("idle")
        if working:
            ctx.check(idle < SHOW_KEPT_MS, f"the user's input stopped during the trace (idle {idle:.0f} ms)")
        else:
            ctx.check(idle >= elapsed * 1000.0, f"there was input during the trace (idle {idle:.0f} ms)")
        counts = {}
        for name, program in programs.items():
            with open(program.runner.out_path, "rb") as trace:
                trace.seek(begin[name])
                window = trace.read(end[name] - begin[name]).decode("utf-8", errors="replace")
            counts[name] = relay_counts(window, program.win_pid)
            found = counts[name]
            ctx.check(found.ticks[1] > 0 and found.ticks[2] > 0, f"{name}: no tick of both timers in the trace "
                      f"({found.ticks})")
            log(f"  {name}: {found.total} calls in {elapsed:.1f} s ({found.total * 60.0 / elapsed:.0f} per minute), "
                f"{found.ticks[1]} ticks of the 300 ms timer, {found.ticks[2]} of the 50 ms timer")
            for timer, period in ((1, 300), (2, 50)):
                per = {f: n / found.ticks[timer] for f, n in sorted(found.per_tick[timer].items())}
                log(f"    per {period} ms tick: {sum(per.values()):.2f} calls (each tick {min(found.sizes[timer])}–"
                    f"{max(found.sizes[timer])}): " + ", ".join(f"{f} {n:.2f}" for f, n in per.items()))
            if found.other:
                log("    outside the ticks: " + ", ".join(f"{f} {n}" for f, n in sorted(found.other.items())))
        return counts, elapsed

    def calls(self, ctx: Ctx) -> Figure:
        """Both programs side by side under Wine's relay trace of user32 and kernel32, while the user
        works (the tool keeps everything shown): the Windows calls each makes per minute, and per tick
        of each timer (every call of the message cycle that delivered the tick: GetMessageA,
        TranslateMessage, DispatchMessageA and what the window procedure calls)."""
        self.relay_include("user32.*;kernel32.*")
        self.show_desktop(ctx)
        started = time.monotonic()
        tool = self.start_traced(ctx, self.exe)
        reference = self.start_traced(ctx, self.reference)
        # Writing the trace makes the start slower than usual.
        ctx.wait_host_window(tool, 30000)
        ctx.wait(TASKBAR, "0", 15000, what="the taskbar (hidden at start-up, traced)")
        self.shown_by_work(ctx, "traced", 3000)
        self.steady_working(ctx, reference, started)
        ctx.check(not tool.ended(), "the tool ended before the trace")
        counts, elapsed = self.trace_window(ctx, {"vantorel": tool, "reference": reference},
                                            self.sizes.trace_seconds, working=True)
        ctx.check(ctx.state(TASKBAR) == "1", "the taskbar was hidden while the user worked")
        self.close(ctx, reference, REFERENCE_CLASS)
        self.close(ctx, tool, HOST)
        tool_c, ref_c = counts["vantorel"], counts["reference"]
        fair = all(tool_c.calls_per_tick(t) <= ref_c.calls_per_tick(t) + 1e-9 for t in (1, 2))

        def rate(found: RelayCounts) -> str:
            return f"{found.total * 60.0 / elapsed:,.0f}/min"

        return Figure(CALLS, f"{rate(tool_c)} ({tool_c.calls_per_tick(1):.2f} per 300 ms tick, "
                             f"{tool_c.calls_per_tick(2):.2f} per 50 ms tick), reference {rate(ref_c)} "
                             f"({ref_c.calls_per_tick(1):.2f}, {ref_c.calls_per_tick(2):.2f}) "
                             f"(relay trace of user32 and kernel32, {elapsed:.0f} s, a move every "
                             f"{WORK_PERIOD_S:g} s)", "per tick ≤ reference", fair)

    # --- While hidden: the re-check -------------------------------------------------------------

    def hidden_desktop(self, ctx: Ctx, secondaries: int = 1) -> Background:
        """The fixture's desktop tree and secondary taskbars, all visible, so that the tool's re-check
        of what it hid has its real work: a list view, the taskbar and further monitors' taskbars."""
        return build_layout(ctx, "progman", "--secondary", str(secondaries))

    def show_desktop(self, ctx: Ctx) -> None:
        """Shows what a program hid, once no copy of the tool runs (one that keeps things hidden would
        hide them again at its next tick): the taskbar, and the fixture's list view and secondary
        taskbars when there are any."""
        ctx.check(ctx.state(HOST) == "none", "a copy of the tool still runs")
        ctx.show(TASKBAR)
        ctx.wait(TASKBAR, "1", 3000, what="the taskbar (shown again)")
        if ctx.fixtures:
            ctx.show(LISTVIEW, LISTVIEW_TITLE)
            ctx.show(SECONDARY_TASKBAR)

    def hide_desktop(self, ctx: Ctx) -> None:
        """Hides what the tool hides, for a program that does not (the reference)."""
        ctx.check(ctx.state(HOST) == "none", "a copy of the tool still runs")
        for cls, title in ((TASKBAR, None), (LISTVIEW, LISTVIEW_TITLE), (SECONDARY_TASKBAR, None)):
            ctx.hide(cls, title)
        self.all_hidden(ctx, "hidden by the benchmark", 3000)

    def all_hidden(self, ctx: Ctx, what: str, timeout_ms: float = 1000) -> None:
        ctx.wait(TASKBAR, "0", timeout_ms, what=f"the taskbar ({what})")
        ctx.wait(LISTVIEW, "0", timeout_ms, title=LISTVIEW_TITLE, what=f"the list view ({what})")
        ctx.wait(SECONDARY_TASKBAR, "0", timeout_ms, what=f"the secondary taskbars ({what})")

    def start_on_desktop(self, ctx: Ctx, traced: bool = False) -> Program:
        """Starts the tool on the fixture's desktop, presses OK on its discovery's message and waits
        until it has hidden everything and no input has come for 3.5 s. (Wine records the box's closing
        as input: the tool shows everything again at its next tick and hides it 3 s later.)"""
        tool = self.start_traced(ctx, self.exe) if traced else ctx.start_tool(self.exe)
        slow = 4.0 if traced else 1.0  # writing the trace makes everything slower
        ctx.msgbox(pid=tool.win_pid)
        ctx.dismiss(5000 * slow, pid=tool.win_pid)
        ctx.wait_idle(3500, 8000 * slow)
        self.all_hidden(ctx, "3.5 s after OK", 1000 * slow)
        return tool

    def cpu_hidden(self) -> list[Figure]:
        """CPU while everything is hidden: the tool, which looks at what it hid at each idle tick, in
        alternating windows with the reference (the two calls of an idle tick and the two of a click
        tick, on the same timers), on the fixture's desktop with one secondary taskbar, everything
        hidden in both (by the tool in its windows, by the benchmark in the reference's)."""
        pairs, seconds = self.sizes.cpu_pairs, self.sizes.cpu_seconds
        ctx = self.ctx("cpu-hidden", 90.0 + pairs * 2 * (seconds + 30.0))
        try:
            ctx.settle_input()
            self.hidden_desktop(ctx)

            def tool_window(label: str) -> dict[str, float]:
                self.show_desktop(ctx)
                started = time.monotonic()
                tool = self.start_on_desktop(ctx)
                self.steady(ctx, tool, started)
                self.all_hidden(ctx, "before the window")
                cpu = self.cpu_window(ctx, tool, f"{label}, vantorel (hidden)", seconds)
                self.all_hidden(ctx, "after the window")
                self.close(ctx, tool, HOST)
                return cpu

            def reference_window(label: str) -> dict[str, float]:
                self.hide_desktop(ctx)
                started = time.monotonic()
                reference = ctx.start_tool(self.reference)
                self.steady(ctx, reference, started)
                self.all_hidden(ctx, "in the reference's window")
                cpu = self.cpu_window(ctx, reference, f"{label}, reference", seconds)
                self.close(ctx, reference, REFERENCE_CLASS)
                return cpu

            ratio, ratios, tool_runs, reference_runs, servers = self.cpu_pairs(CPU_HIDDEN, tool_window,
                                                                               reference_window)
            self.show_desktop(ctx)
            return [Figure(
                CPU_HIDDEN, f"{ratio:.2f} median of {pairs} pairs, spread {min(ratios):.2f}–{max(ratios):.2f} "
                f"({statistics.median(tool_runs):.0f} ÷ {statistics.median(reference_runs):.0f} ms/min by run time, "
                f"{seconds:.0f} s windows; desktop tree and 1 secondary taskbar; the wineserver meanwhile "
                f"{statistics.median(s[0] for s in servers):.0f} and {statistics.median(s[1] for s in servers):.0f}"
                f" ms/min)", "≤ 2.0", ratio <= 2.0)]
        finally:
            self.finish(ctx)

    def rehide(self) -> list[Figure]:
        """While everything is hidden, stopwatch.exe shows the taskbar (ShowWindow), each time 50-349 ms
        after it saw it hidden, and times it until it is hidden again: the tool's re-check at its next
        idle tick. On the fixture's desktop with one secondary taskbar, without input."""
        count = self.sizes.rehides
        ctx = self.ctx("re-hide", 120.0 + count * 2.0)
        try:
            ctx.settle_input()
            self.hidden_desktop(ctx)
            tool = self.start_on_desktop(ctx)
            begun, since = machine_jiffies(), host_ms()
            job = self.desk.start_wine(self.stopwatch, "reshow", TASKBAR, str(count), str(REHIDE_TIMEOUT_MS),
                                       str(self.rng.randrange(1, 1 << 30)), name="stopwatch-reshow")
            ctx.backgrounds.append(job)
            done = job.wait_line(r"^(end|show \d+ timeout.*)$", ctx.remaining() - 10.0)
            latencies, calls = [], []
            for line in complete_lines(job.output()):
                show = re.match(r"^show (\d+) called (\S+) returned (\S+) hidden (\S+) (\S+) polls \d+$", line)
                if show:
                    called, returned, hidden, before = (float(show.group(i)) for i in range(2, 6))
                    latencies.append((hidden + before) / 2.0 - called)
                    calls.append(returned - called)
                    log(f"  show {show.group(1)}/{count}: hidden again {latencies[-1]:.1f} ms after the show "
                        f"(±{(hidden - before) / 2:.1f}; ShowWindow took {calls[-1]:.1f} ms)")
            if not done or done.group(1) != "end":
                raise CaseFailure(f"the shows stopped: {(done.group(1) if done else job.output()[-300:])!r}")
            idle = ctx.probe("idle").number("idle")
            ctx.check(idle >= host_ms() - since, f"there was input during the shows (idle {idle:.0f} ms)")
            self.all_hidden(ctx, "after the shows")
            self.close(ctx, tool, HOST)
            self.show_desktop(ctx)
            p50, p95 = percentile(latencies, 50), percentile(latencies, 95)
            log(f"{REHIDE}, {count} shows (ms): {spread(latencies)}; ShowWindow took {spread(calls)}")
            log(f"during the shows {machine_load(begun)}")
            return [Figure(REHIDE, f"{p50:.0f} ms median, p95 {p95:.0f} ms, max {max(latencies):.0f} ms ({count} "
                           f"shows of the taskbar by another program; the idle timer's period is 300 ms)",
                           "p95 ≤ 1,000 ms", p95 <= 1000.0)]
        finally:
            self.finish(ctx)

    def calls_hidden(self) -> list[Figure]:
        """The tool alone under the relay trace while everything is hidden, on the fixture's desktop:
        with one secondary taskbar, then with three (two more made by the fixture, which the tool's
        re-check hides): the calls of each tick of both timers."""
        seconds = self.sizes.trace_seconds
        ctx = self.ctx("calls-hidden", 150.0 + 2 * seconds)
        try:
            self.relay_include("user32.*;kernel32.*")
            ctx.settle_input()
            fixture = self.hidden_desktop(ctx)
            tool = self.start_on_desktop(ctx, traced=True)
            figures = []
            for secondaries in (1, 3):
                while len(fixture_handles(fixture, "secondary")) < secondaries:
                    add_secondary(ctx, fixture)
                self.all_hidden(ctx, f"with {secondaries} secondary taskbars, traced", 3000)
                counts, elapsed = self.trace_window(ctx, {f"vantorel, {secondaries} secondary": tool}, seconds)
                self.all_hidden(ctx, f"after the trace with {secondaries}")
                found = next(iter(counts.values()))
                figures.append(self.hidden_calls_figure(found, secondaries, elapsed))
            self.close(ctx, tool, HOST)
            self.show_desktop(ctx)
            return figures
        finally:
            self.finish(ctx)

    @staticmethod
    def hidden_calls_figure(found: RelayCounts, secondaries: int, elapsed: float) -> Figure:
        sizes = found.sizes[1]
        budget = MESSAGE_CYCLE_CALLS + hidden_tick_budget(secondaries)
        per = {f.split(".", 1)[1]: n / found.ticks[1] for f, n in sorted(found.per_tick[1].items())}
        same = min(sizes) == max(sizes)
        each = (f"{sizes[0]} at each of {len(sizes)} ticks" if same
                else f"{min(sizes)}–{max(sizes)} over {len(sizes)} ticks")
        return Figure(calls_hidden_name(secondaries),
                      f"{found.calls_per_tick(1):.2f} per 300 ms tick under Wine ({each}, the message cycle's "
                      f"{MESSAGE_CYCLE_CALLS} included: " + ", ".join(f"{f} {n:g}" for f, n in per.items())
                      + f"), {found.calls_per_tick(2):.2f} per 50 ms tick (relay trace, {elapsed:.0f} s)",
                      calls_hidden_budget(secondaries),
                      same and max(sizes) <= budget and "ShowWindow" not in per)

    # --- Where click latency comes from -------------------------------------------------------

    def click_floor(self, period: int, count: int) -> list[Figure]:
        """The click watcher's calls alone (keywatch.exe, without the tool): how long a press waits
        for the first tick that reports it. Each tick's GetTickCount is logged too, to hold the
        detections against Wine's rule for GetAsyncKeyState: a thread that asked the server less
        than 50 ms ago (by GetTickCount) is answered 0 from its own copy of the key states, without
        asking, unless that copy shows the key down or pressed."""
        keywatch = self.keywatch
        ctx = self.ctx(f"click-floor-{period}", 60.0 + 1.5 * count)
        try:
            ctx.settle_input()
            ctx.check(ctx.probe("--top", "visible", HOST).lines[:1] == ["none"], "the tool is running")
            watcher = Watcher(self, ctx)
            event = f"VantorelBenchKeys{os.getpid()}_{period}"
            keys = self.desk.start_wine(keywatch, str(int((ctx.remaining() - 5.0) * 1000)), str(period), event,
                                        name="keywatch")
            ctx.backgrounds.append(keys)
            if not keys.wait_line(r"^tick ", 10):
                raise CaseFailure(f"keywatch.exe did not tick: {keys.output().strip()!r}")
            presses = []
            for index, (x, y) in enumerate(spots(count, seed=11), start=1):
                ctx.xdotool("mousemove", str(x), str(y))
                time.sleep(self.rng.uniform(0.3, 0.6))  # a new spot, more than a double-click time apart
                before = host_ms()
                ctx.xdotool("click", "1")
                press = None
                end = time.monotonic() + 2.0
                while press is None and time.monotonic() < end:
                    press = watcher.first_input(before, host_ms())
                    time.sleep(0.005)
                if press is None:
                    raise CaseFailure(f"click {index}: the server took no input")
                presses.append(press)
            time.sleep(0.3)  # two more ticks of the watcher after the last press
            self.desk.probe("setevent", event)
            keys.wait(5.0)
            watcher.stop()
            ticks = []
            for line in keys.output().splitlines():
                parts = line.split()
                if len(parts) == 5 and parts[0] == "tick":
                    ticks.append((float(parts[1]) + self.offset, int(parts[2]), int(parts[3], 16), int(parts[4], 16)))
            # Wine's rule, replayed: which ticks asked the server.
            asked = []
            last_asked = None
            cached_down = False
            for at, tick, left, right in ticks:
                ask = last_asked is None or cached_down or (tick - last_asked) >= 50
                asked.append(ask)
                if ask:
                    last_asked = tick
                cached_down = (left | right) != 0
            steps = [b[1] - a[1] for a, b in zip(ticks, ticks[1:])]
            gaps = [b[0] - a[0] for a, b in zip(ticks, ticks[1:])]
            latencies, explained = [], 0
            for index, press in enumerate(presses, start=1):
                seen = next((i for i, t in enumerate(ticks) if t[0] > press.mid and (t[2] | t[3]) != 0), None)
                if seen is None:
                    raise CaseFailure(f"click {index}: keywatch.exe never saw the press")
                latency = ticks[seen][0] - press.mid
                latencies.append(latency)
                first_tick = next(i for i, t in enumerate(ticks) if t[0] > press.mid)
                predicted = next((i for i in range(first_tick, len(ticks)) if asked[i]), None)
                explained += 1 if predicted == seen else 0
                log(f"  floor {period} ms, click {index}/{count}: seen {latency:.1f} ms after the press, "
                    f"{seen - first_tick} tick(s) after the first one that followed it "
                    f"(GetTickCount since the last ask at that tick: "
                    f"{ticks[first_tick][1] - max(t[1] for t, a in zip(ticks[:first_tick], asked) if a)} ms)")
            log(f"  floor {period} ms: {len(ticks)} ticks, period {spread(gaps)} ms; GetTickCount steps between "
                f"ticks: {sorted(set(steps))}; the rule has {asked.count(False)} of them answered without asking "
                f"the server; it predicts {explained} of {count} detections")
            p50, p95 = percentile(latencies, 50), percentile(latencies, 95)
            log(f"click detection floor, {period} ms timer, {count} clicks (ms): {spread(latencies)}")
            return [Figure(f"click detection floor, {period} ms timer p50", f"{p50:.0f} ms ({count} clicks)",
                           "(none: a diagnosis)", True),
                    Figure(f"click detection floor, {period} ms timer p95", f"{p95:.0f} ms ({count} clicks)",
                           "(none: a diagnosis)", True)]
        finally:
            self.finish(ctx)

    # --- What the start-up floor mirrors ------------------------------------------------------------

    def startup_calls(self) -> list[Figure]:
        """Each program's start-up under Wine's relay trace (user32, kernel32, shell32, gdi32): the
        calls made from its own image, on each of its threads, up to its first GetMessageA, with
        handles and addresses left out and its own names (class, mutex, tooltip) made alike. The floor
        must make the tool's calls: the two lists are printed and compared."""
        ctx = self.ctx("startup-calls", 240.0)
        self.relay_include("user32.*;kernel32.*;shell32.*;gdi32.*")
        try:
            ctx.settle_input()
            lists = {}
            for exe, own_class in ((self.exe, HOST), (self.floor, FLOOR_CLASS)):
                self.show_desktop(ctx)
                program = self.start_traced(ctx, exe)
                ctx.wait(TASKBAR, "0", 30000, what=f"the taskbar (hidden by {exe.name}, traced)")
                self.close(ctx, program, own_class)
                program.wait_exit(10.0)
                lists[exe.name] = startup_call_list(program.runner.output(), program.win_pid, exe)
            tool, floor = lists[self.exe.name], lists[self.floor.name]
            for name, calls in lists.items():
                log(f"{name}: {len(calls)} calls up to its first GetMessageA")
                for call in calls:
                    log(f"  {call}")
            diff = list(difflib.unified_diff(tool, floor, self.exe.name, self.floor.name, lineterm="", n=1))
            if diff:
                log("the differences:\n" + "\n".join(diff))
            changed = sum(1 for line in diff[2:] if line[:1] in "+-")
            return [Figure("start-up calls of the floor", f"{len(floor)} calls, the tool {len(tool)}; "
                           f"{changed} lines differ", "the tool's calls", changed == 0)]
        finally:
            self.finish(ctx)

    def wineserver_pid(self) -> int | None:
        """The prefix's wineserver (wineserver32 or wineserver64, depending on what is installed)."""
        found = [pid for name in ("wineserver", "wineserver32", "wineserver64") for pid in self.desk.unix_pids(name)]
        return found[0] if len(found) == 1 else None


# ================================================================================================
# Main
# ================================================================================================

MEASUREMENTS: list[tuple[str, list[tuple[str, str]], Callable[[Bench], list[Figure]]]] = [
    ("start-up", [(STARTUP, NO_BUDGET), (STARTUP_RATIO, "≤ 1.10")], Bench.startup),
    ("clicks", [(CLICK_P50, NO_BUDGET), (CLICK_P95, NO_BUDGET), (CLICK_RATIO, "≤ 1.10"),
                        (IDLE, "3,000–3,400 ms")], Bench.clicks_and_idle),
    ("CPU", [(CPU, "ratio ≤ 1.15"), (CALLS, "per tick ≤ reference")], Bench.cpu),
    ("hidden-CPU", [(CPU_HIDDEN, "≤ 2.0")], Bench.cpu_hidden),
    ("re-hide", [(REHIDE, "p95 ≤ 1,000 ms")], Bench.rehide),
    ("hidden-calls", [(calls_hidden_name(n), calls_hidden_budget(n)) for n in (1, 3)], Bench.calls_hidden),
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--table", action="store_true", help="every figure at full size")
    mode.add_argument("--smoke", action="store_true", help="every figure once at its smallest size")
    mode.add_argument("--click-floor", type=int, metavar="N",
                      help="diagnosis: N clicks seen by keywatch.exe (the click watcher's calls alone, no tool)")
    mode.add_argument("--startup-calls", action="store_true",
                      help="check: the start-up calls of the tool and of startup_floor.exe, from a relay trace")
    parser.add_argument("--only", nargs="+", metavar="NAME", choices=[title for title, _, _ in MEASUREMENTS],
                        help="--table or --smoke: only these measurements")
    parser.add_argument("--startup-pairs", type=int, metavar="N",
                        help=f"--table: pairs of starts for the start-up ratio (default {TABLE.startup})")
    parser.add_argument("--startup-aa", action="store_true",
                        help="--table: startup_floor.exe on both sides of the start-up pairs (the ratio's noise)")
    parser.add_argument("--period", type=int, nargs="+", default=[50], metavar="MS",
                        help="--click-floor: the timer periods to try (default 50)")
    parser.add_argument("--exe", default=str(DEFAULT_EXE), help="the tool (default %(default)s)")
    parser.add_argument("--helpers", default=str(DEFAULT_HELPERS), help="probe.exe and the rest (default %(default)s)")
    parser.add_argument("--bench", default=str(DEFAULT_BENCH),
                        help="stopwatch.exe and the other benchmark programs (default %(default)s)")
    parser.add_argument("--prefix", default=str(DEFAULT_PREFIX), help="Wine prefix folder (default %(default)s)")
    parser.add_argument("--log", metavar="FILE", help="a copy of the progress and samples (stderr) in FILE")
    parser.add_argument("-v", "--verbose", action="store_true", help="log every probe call")
    args = parser.parse_args()
    if args.log:
        global LOG_FILE
        LOG_FILE = open(args.log, "w", encoding="utf-8")  # noqa: SIM115 - open for the whole run

    def on_sigterm(_signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_sigterm)
    sizes = SMOKE if args.smoke else TABLE
    if args.startup_pairs:
        sizes = dataclasses.replace(sizes, startup=args.startup_pairs)
    bench = Bench(args, sizes)
    measurements = [m for m in MEASUREMENTS if not args.only or m[0] in args.only]
    if args.startup_calls:
        measurements = [("start-up calls", [("start-up calls of the floor", "the tool's calls")],
                         Bench.startup_calls)]
    if args.click_floor:
        measurements = [(f"click floor, {period} ms timer", [(f"click detection floor, {period} ms timer", "")],
                         lambda b, period=period: b.click_floor(period, args.click_floor)) for period in args.period]
    passed = failed = 0
    begun = machine_jiffies()
    try:
        try:
            bench.start()
        except DesktopError as error:
            log(f"setup failed: {error}")
            for _, lines, _ in measurements:
                for name, budget in lines:
                    print(f"{name}\tnot measured (set-up failed)\t{budget}\tover", flush=True)
            failed = sum(len(lines) for _, lines, _ in measurements)
            return 1
        for title, lines, measure in measurements:
            log(f"== {title}")
            try:
                figures = measure(bench)
            except (CaseFailure, DesktopError) as error:
                log(f"{title}: failed: {error}")
                reason = re.sub(r"\s+", " ", str(error))[:200]
                for name, budget in lines:
                    print(f"{name}\tnot measured ({reason})\t{budget}\tover", flush=True)
                failed += len(lines)
                continue
            for figure in figures:
                print(figure.line(), flush=True)
            # What the smoke run checks: each figure came out as a number.
            produced = [bool(re.match(r"\d", figure.value)) for figure in figures]
            passed += produced.count(True)
            failed += produced.count(False)
    except KeyboardInterrupt:
        log("interrupted")
        failed += 1
    finally:
        bench.desk.stop()
        log(f"during the run {machine_load(begun)}")
        if args.smoke:
            print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
