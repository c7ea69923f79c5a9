"""End-to-end cases of a tool that keeps everything hidden while nobody works: another program shows a
shell window again, or a further monitor's taskbar comes, and the tool hides it again by itself, with
no input; input then shows everything, and while the user works nothing is hidden again.

On Windows the shell shows its windows again by itself while the user is away (for a notification, a
flashing taskbar button, a change of scaling or theme), and a monitor that wakes gets a new visible
"Shell_SecondaryTrayWnd". Here the probe is that other program: it shows the taskbar (Wine's own), the
fixture's desktop list view or a secondary taskbar with ShowWindow(SW_SHOWNA) from its own process,
which is no input. Wine has one screen, so the further monitors' taskbars are the fixture's top-level
"Shell_SecondaryTrayWnd" windows, as Windows presents them; the fixture making one more stands for a
monitor that wakes.

Every show and hide is read from recorded events, each with its tick and the last input time at that
moment: the fixture logs what its windows' procedures get, and the taskbar is traced by a hook in the
shell's thread (`probe shows`), whose record also holds every change of the last input time. The
re-hide delay is measured from the show, as the shown window's procedure got it, to its hide.
"""

from __future__ import annotations

import statistics
import time
from dataclasses import dataclass

from casekit import HOST, LISTVIEW, LISTVIEW_TITLE, SECONDARY_TASKBAR, SUCCESS, CaseFailure, Ctx
from casekit import HarnessPrecondition, WindowEvent, add_secondary, describe_events, dismiss_and_wait_hidden
from casekit import fixture_handles, fresh_buttons, longest_pause, measured, now_tick, record_inputs, record_taskbar
from casekit import start_and_read_box, tick_diff, wait_event, window_events, working
from run_e2e import case
from winedesk import TASKBAR, Background, Program

TASKBAR_AT = f"{TASKBAR}@{TASKBAR}"
LIST_AT_PROGMAN = f"{LISTVIEW}@Progman"
SECONDARY_AT = f"{SECONDARY_TASKBAR}@{SECONDARY_TASKBAR}"

SW_SHOWNA = 8  # shown without activating it, as the shell shows its own windows again

# While everything is hidden the tool looks again at every idle tick (300 ms); with Wine's lateness
# on a busy machine a window shown by someone else is hidden again within a second.
REHIDE_BUDGET_MS = 1000
# How long a case waits for that hide before it reports what it saw.
REHIDE_WAIT_MS = 3000
# Shows of each window, one after the other (a median needs a few).
ROUNDS = 3
# The idle watcher: it shows everything below 1 s of idle and hides it above 3 s, at its next tick.
SHOW_BELOW_IDLE_MS = 1000
HIDE_AFTER_IDLE_MIN_MS = 3000
HIDE_AFTER_IDLE_MAX_MS = 3400
# How long the user works (a move every WORK_PERIOD_MS), and the longest pause of the input that still
# counts as work.
WORK_MS = 4000
WORK_PAUSE_LIMIT_MS = 1000


@dataclass
class Watched:
    """A window the tool hides, and the record that holds its shows and hides."""

    name: str
    record: Background
    window: str   # <class>@<class of its top-level ancestor>
    handle: int


def events_from(watched: Watched, after_tick: int) -> list[WindowEvent]:
    return window_events(watched.record.output(), watched.window, after_tick, watched.handle)


def wait_rehidden(ctx: Ctx, watched: Watched, before: int, what: str) -> tuple[WindowEvent, WindowEvent]:
    """Waits until the window has been shown (from `before` on) and hidden after that; returns both
    events. Fails when it is not hidden again within REHIDE_WAIT_MS of its show."""
    shown = wait_event(ctx, watched.record, watched.window, watched.handle, "1", before, 2000, what)
    end = time.monotonic() + min(REHIDE_WAIT_MS / 1000.0, ctx.remaining())
    while True:
        events = events_from(watched, before)
        at = next(i for i, e in enumerate(events) if e.state == "1")
        hidden = next((e for e in events[at + 1:] if e.state == "0"), None)
        if hidden is not None:
            break
        if time.monotonic() >= end:
            raise CaseFailure(f"{what} was not hidden again within {REHIDE_WAIT_MS} ms of its show, with no input "
                              f"(recorded: {describe_events(events, before)})")
        time.sleep(0.02)
    if tick_diff(shown.input_tick, before) >= 0 or hidden.input_tick != shown.input_tick:
        raise HarnessPrecondition(f"input arrived while {what} was visible: the observation is void "
                                  f"({describe_events(events, before)})")
    return shown, hidden


def show_again(ctx: Ctx, watched: Watched) -> int:
    """Another program shows the hidden window again; returns the delay from its show to its hide."""
    before = now_tick(ctx)
    result = ctx.probe("showwindow", f"{watched.handle:X}", str(SW_SHOWNA))
    ctx.check(result.get("was_visible") == "0", f"{watched.name} was not hidden when shown again: {result}")
    shown, hidden = wait_rehidden(ctx, watched, before, f"{watched.name} shown by another program")
    delay = tick_diff(hidden.tick, shown.tick)
    ctx.check(delay <= REHIDE_BUDGET_MS, f"{watched.name} shown by another program was hidden again only after "
                                         f"{delay} ms (budget {REHIDE_BUDGET_MS} ms)")
    return delay


def figures(delays: list[int]) -> str:
    return f"{'/'.join(map(str, delays))} ms (median {statistics.median(delays):.0f}, max {max(delays)})"


def hidden_stays_hidden(ctx: Ctx, tool: Program, fixture: Background, taskbar: Background,
                        watched: list[Watched]) -> None:
    """Everything is hidden and no input comes. Each window is shown again by another program in turn,
    and a secondary taskbar is made: each is hidden again within the budget. Then the user comes back
    and works (a move every WORK_PERIOD_MS for WORK_MS): the first move shows everything, nothing is
    hidden while the user works, and 3 s after the last input everything is hidden again."""
    begun = now_tick(ctx)
    delays: dict[str, list[int]] = {w.name: [] for w in watched}
    for _ in range(ROUNDS):
        for w in watched:
            delays[w.name].append(show_again(ctx, w))

    # A further monitor wakes: a new secondary taskbar, visible from birth.
    before = now_tick(ctx)
    made = Watched("the secondary taskbar made while everything is hidden", fixture, SECONDARY_AT,
                   add_secondary(ctx, fixture))
    shown, hidden = wait_rehidden(ctx, made, before, made.name)
    made_delay = tick_diff(hidden.tick, shown.tick)
    ctx.check(made_delay <= REHIDE_BUDGET_MS, f"{made.name} was hidden only {made_delay} ms after it was made "
                                              f"(budget {REHIDE_BUDGET_MS} ms)")
    measured(ctx, "hidden again after another program's show: " +
             "; ".join(f"{name} {figures(d)}" for name, d in delays.items()) +
             f"; a secondary taskbar made while hidden: {made_delay} ms")
    everything = watched + [made]
    for w, times in [(w, ROUNDS) for w in watched] + [(made, 1)]:
        seen = events_from(w, begun)
        ctx.check([e.state for e in seen] == ["1", "0"] * times,
                  f"{w.name}: {describe_events(seen, begun)}; expected {times} shows, each hidden again")

    # The user comes back and works: the first move shows everything the tool hid, the new secondary
    # taskbar too; nothing is hidden again until 3 s after the last input.
    back = now_tick(ctx)
    with working(ctx):
        for w in everything:
            up = wait_event(ctx, w.record, w.window, w.handle, "1", back, 2000, f"{w.name} after a mouse move")
            ctx.check(tick_diff(up.input_tick, back) > 0 and up.idle < SHOW_BELOW_IDLE_MS,
                      f"{w.name} was shown {up.idle} ms after the last input")
        end = time.monotonic() + WORK_MS / 1000.0
        while time.monotonic() < end:
            time.sleep(0.05)  # the user's working time, not a wait for a state
            ctx.remaining()
    worked = now_tick(ctx)
    inputs = record_inputs(taskbar.output(), back, worked)
    pause = longest_pause(inputs, worked)
    if pause >= WORK_PAUSE_LIMIT_MS:
        raise HarnessPrecondition(f"the input paused for {pause} ms while the user worked")
    for w in everything:
        early = [e for e in events_from(w, back) if e.state == "0" and tick_diff(e.tick, worked) <= 0]
        ctx.check(not early, f"{w.name} was hidden while the user worked (input at most {pause} ms apart): "
                             f"{describe_events(events_from(w, back), back)}")
    for w in everything:
        again = wait_event(ctx, w.record, w.window, w.handle, "0", back, HIDE_AFTER_IDLE_MAX_MS + 3000,
                           f"{w.name} 3 s after the user stopped")
        ctx.check(tick_diff(again.input_tick, inputs[-1]) >= 0 and
                  HIDE_AFTER_IDLE_MIN_MS <= again.idle <= HIDE_AFTER_IDLE_MAX_MS,
                  f"{w.name} was hidden {again.idle} ms after the last input, "
                  f"{tick_diff(again.tick, inputs[-1])} ms after the user stopped")
    measured(ctx, f"shown on the first move, then nothing hidden through {tick_diff(worked, inputs[0])} ms of work "
                  f"(input at most {pause} ms apart), everything hidden again 3 s after the last input")
    ctx.probe("--top", "close", HOST)
    ctx.expect_exit(tool, 0, timeout=10)


def first_hides(ctx: Ctx, taskbar: Background, fixture: Background, secondary: int, begun: int) -> int:
    """Waits for the tool's first hide of the taskbar and of the secondary taskbar; returns the taskbar's
    handle (from its hide)."""
    bar = wait_event(ctx, taskbar, TASKBAR_AT, None, "0", begun, 5000, "the taskbar (start-up hide)")
    wait_event(ctx, fixture, SECONDARY_AT, secondary, "0", begun, 2000, "the secondary taskbar (start-up hide)")
    return bar.handle


@case("rehide-after-startup-hide", timeout=90)
def rehide_after_startup_hide(ctx: Ctx) -> None:
    """Right after the start-up hide, with no input since (no desktop tree, so no message; one secondary
    taskbar): the taskbar and the secondary taskbar, each shown again by another program, and a
    secondary taskbar made then, are hidden again within 1 s with no input. A mouse move shows them all,
    nothing is hidden while the user works, and 3 s after the last input everything is hidden again."""
    fresh_buttons(ctx)
    fixture = ctx.fixture("none", "--secondary", "1")
    secondary = fixture_handles(fixture, "secondary")[0]
    begun = now_tick(ctx)
    taskbar = record_taskbar(ctx, 80000)
    tool = ctx.start_tool()
    ctx.wait_host_window(tool)
    watched = [Watched("the taskbar", taskbar, TASKBAR_AT, first_hides(ctx, taskbar, fixture, secondary, begun)),
               Watched("the secondary taskbar", fixture, SECONDARY_AT, secondary)]
    ctx.no_msgbox(300)
    for w in watched:
        ctx.check([e.state for e in events_from(w, begun)] == ["0"],
                  f"{w.name} since the start: {describe_events(events_from(w, begun), begun)}; expected one hide")
    hidden_stays_hidden(ctx, tool, fixture, taskbar, watched)


@case("rehide-after-idle-hide", timeout=100)
def rehide_after_idle_hide(ctx: Ctx) -> None:
    """After an idle hide (the desktop tree under Progman and one secondary taskbar; the start-up hide
    after OK, the show for the input that closing the box was, the hide 3 s later): the taskbar, the
    list view and the secondary taskbar, each shown again by another program, and a secondary taskbar
    made then, are hidden again within 1 s with no input. A mouse move shows them all, nothing is hidden
    while the user works, and 3 s after the last input everything is hidden again."""
    fresh_buttons(ctx)
    fixture = ctx.fixture("progman", "--secondary", "1")
    ctx.wait(LISTVIEW, "1", 5000, title=LISTVIEW_TITLE, what="the fixture's list view")
    secondary = fixture_handles(fixture, "secondary")[0]
    begun = now_tick(ctx)
    taskbar = record_taskbar(ctx, 90000)
    tool, _ = start_and_read_box(ctx, SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    watched = [Watched("the taskbar", taskbar, TASKBAR_AT, first_hides(ctx, taskbar, fixture, secondary, begun)),
               Watched("the list view", fixture, LIST_AT_PROGMAN, fixture_handles(fixture, "tree")[0]),
               Watched("the secondary taskbar", fixture, SECONDARY_AT, secondary)]
    for w in watched:
        ctx.check([e.state for e in events_from(w, begun)] == ["0", "1", "0"],
                  f"{w.name} since the start: {describe_events(events_from(w, begun), begun)}; expected the "
                  "start-up hide, the show for closing the box, the idle hide")
    hidden_stays_hidden(ctx, tool, fixture, taskbar, watched)
