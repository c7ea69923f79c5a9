"""End-to-end cases of the desktops the tool meets besides one steady shell: a shell that restarts
while the tool runs, a tool started before the shell, the taskbars of further monitors, and the
desktop tree of Windows 11 24H2.

An Explorer restart is played by the fixture and the probe: the fixture destroys its desktop tree and
builds a new one (new handles), the probe deletes the tool's notification icon (a notification area
built anew has lost it) and broadcasts "TaskbarCreated" from inside the desktop, as the new shell
does. Wine's own taskbar stays one window throughout; where the new shell's taskbar would be visible,
it is shown from outside (which is no input). While the tool keeps everything hidden it hides such a
taskbar again by itself at its next idle tick, so the notification area is looked at only on a taskbar
that input has shown (the tool keeps it shown until 3 s pass without input). What the tool does is
read from recorded events: the shows and hides that the fixture's windows and the taskbar (through the
hook in the shell's thread) get, each with its tick and the last input time at that moment.

The start button of Vista and 7 has no case here. The tool reads the Windows version from its process
environment block only where Windows puts that block (0x70000000-0x7FFFFFFF). Wine 8 puts it at
0x3FFF1000 in a 32-bit process, in either prefix, so under Wine the tool's version is 0 whatever
version Wine is told to report (Wine's per-program "Version" does write 6.1 or 6.0 into the block,
where the tool does not look), and a start button made on the taskbar's thread would never be looked
for.
"""

from __future__ import annotations

import time
from dataclasses import dataclass

from casekit import HOST, ID_EXIT, ID_TOGGLE, LISTVIEW, LISTVIEW_TITLE, NEUTRAL_X, NEUTRAL_Y, SUCCESS
from casekit import SECONDARY_TASKBAR, CaseFailure, Ctx, HarnessPrecondition, WindowEvent, add_secondary
from casekit import broadcast_taskbar_created, build_layout, delete_tool_icon, describe_events, destroy_tree
from casekit import dismiss_and_wait_hidden, fixture_handles, fresh_buttons, measured, now_tick, post_command
from casekit import record_taskbar, replace_tree, slot_empty, start_and_read_box, start_on_layout, tick_diff
from casekit import tree_built_tick
from casekit import wait_event, window_events
from run_e2e import ALL_CODEPAGES, case
from winedesk import TASKBAR, Background

LIST_AT_PROGMAN = f"{LISTVIEW}@Progman"
TASKBAR_AT = f"{TASKBAR}@{TASKBAR}"
SECONDARY_AT = f"{SECONDARY_TASKBAR}@{SECONDARY_TASKBAR}"

# How soon the tool must have acted on "TaskbarCreated" (it does at once; the rest is Wine on a busy
# machine), and the idle watcher's timing (as in cases_autohide.py).
REACT_MS = 3000
HIDE_AFTER_IDLE_MIN_MS = 3000
HIDE_AFTER_IDLE_MAX_MS = 3400
SHOW_BELOW_IDLE_MS = 1000
IDLE_PERIOD_MS = 300
FIRST_TICK_SLACK_MS = 150
# How long after "TaskbarCreated" the tool looks again for a desktop list view not there yet.
LATE_LIST_WINDOW_MS = 10000
# A secondary taskbar is switched right after the taskbar, in the same tick of the tool.
AFTER_TASKBAR_MS = 100

# Where the pointer goes for a mouse move: the empty desktop, clear of the fixture's windows.
MOVE_X, MOVE_Y = NEUTRAL_X + 40, NEUTRAL_Y


def wait_slot_empty(ctx: Ctx, slot: int, keep_shown: bool, timeout_s: float = 3.0) -> None:
    """Waits until the slot is empty (the taskbar must be visible; with keep_shown each look comes right
    after input, so that a taskbar the tool shows stays so)."""
    end = time.monotonic() + timeout_s
    while True:
        if keep_shown:
            ctx.give_input()
        if slot_empty(ctx, slot):
            return
        if time.monotonic() >= end:
            raise CaseFailure(f"notification slot {slot} is not empty {timeout_s:.0f} s after the icon was deleted")
        time.sleep(0.05)


def lose_icon(ctx: Ctx, keep_shown: bool = False) -> None:
    """The tool's notification icon lost, as a notification area built anew has lost it: deleted, and its
    slot seen empty on the visible taskbar."""
    delete_tool_icon(ctx)
    wait_slot_empty(ctx, 1, keep_shown)


def lose_icon_while_hidden(ctx: Ctx) -> None:
    """The icon lost while the tool keeps everything hidden. Its slot is seen only on a visible taskbar,
    and the tool hides a taskbar shown from outside again at its next idle tick: input shows everything,
    the icon is lost, and 3 s without input hide everything again."""
    ctx.show_by_input()
    lose_icon(ctx, keep_shown=True)
    ctx.wait_idle(3500, timeout_ms=8000)
    ctx.wait(TASKBAR, "0", 1000, what="the taskbar (3.5 s after the input)")


def shell_taskbar_shown(ctx: Ctx, taskbar: Background) -> WindowEvent:
    """The new shell's taskbar visible: shown from outside, which is no input. Returns its show as the
    taskbar's own procedure got it (the tool may hide it again at once)."""
    before = now_tick(ctx)
    ctx.show(TASKBAR)
    return wait_event(ctx, taskbar, TASKBAR_AT, None, "1", before, 2000, "the taskbar shown from outside")


@dataclass
class Restart:
    new_list: int      # the new tree's list view
    built: int         # the tick at which the new tree's building began (its windows are visible from birth)
    bar: WindowEvent   # the new shell's taskbar shown
    sent: int          # the tick just before "TaskbarCreated"


def restart_shell(ctx: Ctx, fixture: Background, taskbar: Background) -> Restart:
    """Explorer ends and starts again while the tool runs (its icon lost before, see lose_icon_while_hidden):
    a new desktop tree, the new shell's taskbar visible, then "TaskbarCreated"."""
    new_list = replace_tree(ctx, fixture)
    built = tree_built_tick(fixture, len(fixture_handles(fixture, "tree")))
    bar = shell_taskbar_shown(ctx, taskbar)
    return Restart(new_list, built, bar, broadcast_taskbar_created(ctx))


def hidden_by_restart(ctx: Ctx, record: Background, window: str, handle: int | None, since: int, sent: int,
                      name: str) -> WindowEvent:
    """Waits for the hide of a window the new shell made visible at `since`: without input since then,
    and within REACT_MS of the later of that and "TaskbarCreated" (the tool's re-check while everything
    is hidden may hide it before the broadcast). Returns the hide."""
    hidden = wait_event(ctx, record, window, handle, "0", since, REACT_MS, name)
    ctx.check(tick_diff(hidden.input_tick, since) < 0,
              f"{name} was hidden {tick_diff(hidden.tick, since)} ms after it was made visible, but after input "
              f"({tick_diff(hidden.input_tick, since)} ms after it): the observation is void")
    latest = since if tick_diff(since, sent) > 0 else sent
    ctx.check(tick_diff(hidden.tick, latest) <= REACT_MS,
              f"{name} was hidden {tick_diff(hidden.tick, since)} ms after it was made visible, "
              f"{tick_diff(hidden.tick, sent)} ms after TaskbarCreated")
    return hidden


def hidden_after_restart(ctx: Ctx, fixture: Background, taskbar: Background, restart: Restart,
                         list_name: str) -> None:
    """After the restart, without any input: the new list view and the taskbar hidden (from the recorded
    events), and no message box."""
    hidden = hidden_by_restart(ctx, fixture, LIST_AT_PROGMAN, restart.new_list, restart.built, restart.sent,
                               list_name)
    bar = hidden_by_restart(ctx, taskbar, TASKBAR_AT, None, restart.bar.tick, restart.sent, "the shell's taskbar")
    measured(ctx, f"{list_name} hidden {tick_diff(hidden.tick, restart.built)} ms after its tree was built, the "
                  f"taskbar {tick_diff(bar.tick, restart.bar.tick)} ms after it was shown "
                  f"({tick_diff(hidden.tick, restart.sent):+d}/{tick_diff(bar.tick, restart.sent):+d} ms from "
                  "TaskbarCreated), without input")
    ctx.no_msgbox(1000)


def icon_back(ctx: Ctx) -> None:
    """The tool's icon is in its slot again; input shows the taskbar to see it."""
    ctx.show_by_input()
    took = ctx.wait_tray_icon(1, timeout_ms=REACT_MS, keep_shown=True)
    measured(ctx, f"the icon was in its slot {took:.0f} ms after the taskbar was shown")


def close_tool(ctx: Ctx, tool) -> None:
    ctx.probe("--top", "close", HOST)
    ctx.expect_exit(tool, 0, timeout=10)


# --- Explorer restarts ----------------------------------------------------------------------------


@case("restart-while-hidden", timeout=100, codepages=ALL_CODEPAGES)
def restart_while_hidden(ctx: Ctx) -> None:
    """Explorer restarts while everything is hidden (the icon lost, a new desktop tree with new handles,
    the new taskbar shown, "TaskbarCreated"): without any input the tool hides the new list view and the
    taskbar and shows no message box. Input then shows the new list view (and the taskbar, where the
    icon is back), and 3 s without input hide it again."""
    fresh_buttons(ctx)
    fixture = build_layout(ctx, "progman")
    tool, _ = start_and_read_box(ctx, SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    old_list = fixture_handles(fixture, "tree")[0]
    lose_icon_while_hidden(ctx)
    taskbar = record_taskbar(ctx, 40000)
    restart = restart_shell(ctx, fixture, taskbar)
    new_list = restart.new_list
    ctx.check(new_list not in (0, old_list), f"the fixture's new list view {new_list:X} is not a new window")

    hidden_after_restart(ctx, fixture, taskbar, restart, "the new list view")

    move = now_tick(ctx)
    icon_back(ctx)
    shown = wait_event(ctx, fixture, LIST_AT_PROGMAN, new_list, "1", move, 2000, "the new list view after input")
    ctx.check(tick_diff(shown.input_tick, move) > 0 and shown.idle < SHOW_BELOW_IDLE_MS,
              f"the new list view was shown {shown.idle} ms after the last input")
    again = wait_event(ctx, fixture, LIST_AT_PROGMAN, new_list, "0", shown.tick, 6000,
                       "the new list view 3 s after the input")
    ctx.check(HIDE_AFTER_IDLE_MIN_MS <= again.idle <= HIDE_AFTER_IDLE_MAX_MS,
              f"the new list view was hidden again {again.idle} ms after the last input")
    events = window_events(fixture.output(), LIST_AT_PROGMAN, restart.built, new_list)
    ctx.check([e.state for e in events] == ["0", "1", "0"],
              f"the new list view after it was built: {describe_events(events, restart.built)}; expected hidden, "
              "shown, hidden")
    measured(ctx, f"the new list view: shown {shown.idle} ms after the input, hidden again {again.idle} ms after the "
                  "last input")
    close_tool(ctx, tool)


@case("restart-while-shown", timeout=90)
def restart_while_shown(ctx: Ctx) -> None:
    """Explorer restarts while everything is shown (input less than 3 s before): "TaskbarCreated" hides
    nothing; the new list view and the taskbar are hidden only by the idle watcher, 3 s after the input,
    which shows that the new list view was found. The icon is back."""
    fresh_buttons(ctx)
    fixture = build_layout(ctx, "progman")
    tool, _ = start_and_read_box(ctx, SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    taskbar = record_taskbar(ctx, 40000)
    new_list = replace_tree(ctx, fixture)
    delete_tool_icon(ctx)
    # Input: the tool shows everything; the taskbar's show is what tells it has.
    built = tree_built_tick(fixture, 2)
    ctx.xdotool("mousemove", str(MOVE_X), str(MOVE_Y))
    shown = wait_event(ctx, taskbar, TASKBAR_AT, None, "1", built, 2000, "the taskbar after a mouse move")
    sent = broadcast_taskbar_created(ctx)
    if tick_diff(sent, shown.input_tick) > HIDE_AFTER_IDLE_MIN_MS - 500:
        raise HarnessPrecondition(f"TaskbarCreated went out {tick_diff(sent, shown.input_tick)} ms after the input, "
                                  "too close to the idle hide to tell the two apart")

    hidden = wait_event(ctx, fixture, LIST_AT_PROGMAN, new_list, "0", sent, 6000, "the new list view")
    bar = wait_event(ctx, taskbar, TASKBAR_AT, None, "0", sent, 6000, "the taskbar")
    for name, event in (("the new list view", hidden), ("the taskbar", bar)):
        ctx.check(HIDE_AFTER_IDLE_MIN_MS <= event.idle <= HIDE_AFTER_IDLE_MAX_MS,
                  f"{name} was hidden {tick_diff(event.tick, sent)} ms after TaskbarCreated, {event.idle} ms after "
                  f"the last input: not by the idle watcher")
    measured(ctx, f"TaskbarCreated {tick_diff(sent, shown.input_tick)} ms after the input; hidden "
                  f"{hidden.idle}/{bar.idle} ms after the input (new list view/taskbar)")
    ctx.no_msgbox(500)
    icon_back(ctx)
    close_tool(ctx, tool)


@case("restart-while-suspended", timeout=90)
def restart_while_suspended(ctx: Ctx) -> None:
    """Explorer restarts while auto-hiding is suspended: nothing is hidden, also through 4 s without
    input, and the icon is back. After resuming, a mouse move and 3 s without input hide the new list
    view, which shows that it was found."""
    fresh_buttons(ctx)
    fixture = build_layout(ctx, "progman")
    tool, _ = start_and_read_box(ctx, SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    post_command(ctx, ID_TOGGLE)  # suspends, and shows everything without input
    ctx.wait(TASKBAR, "1", 2000, what="the taskbar after suspending")
    taskbar = record_taskbar(ctx, 40000)
    new_list = replace_tree(ctx, fixture)
    lose_icon(ctx)  # on the taskbar shown while suspended
    sent = broadcast_taskbar_created(ctx)
    ctx.steady(LISTVIEW, "1", 4000, title=LISTVIEW_TITLE, what="the new list view while suspended")
    hides = [e for e in window_events(fixture.output(), LIST_AT_PROGMAN, sent, new_list)
             + window_events(taskbar.output(), TASKBAR_AT, sent) if e.state == "0"]
    ctx.check(not hides, f"hidden while suspended: {describe_events(hides, sent)}")
    ctx.check(ctx.state(TASKBAR) == "1", "the taskbar is hidden while suspended")
    idle = ctx.probe("idle").number("idle")
    ctx.check(idle >= 4000, f"only {idle:.0f} ms without input while suspended")
    ctx.no_msgbox(300)
    icon_back(ctx)

    resumed = now_tick(ctx)
    post_command(ctx, ID_TOGGLE)
    ctx.xdotool("mousemove", str(MOVE_X), str(MOVE_Y))
    hidden = wait_event(ctx, fixture, LIST_AT_PROGMAN, new_list, "0", resumed, 6000,
                        "the new list view 3 s after resuming and a mouse move")
    ctx.check(tick_diff(hidden.input_tick, resumed) > 0 and
              HIDE_AFTER_IDLE_MIN_MS <= hidden.idle <= HIDE_AFTER_IDLE_MAX_MS,
              f"the new list view was hidden {hidden.idle} ms after the last input")
    measured(ctx, f"while suspended nothing hidden in {idle:.0f} ms without input; after resuming the new list view "
                  f"hidden {hidden.idle} ms after a mouse move")
    close_tool(ctx, tool)


@case("restart-list-view-late", timeout=90)
def restart_list_view_late(ctx: Ctx) -> None:
    """Explorer restarts while everything is hidden, and its desktop list view comes only 1.5 s after
    "TaskbarCreated": the taskbar is hidden at once, the list view at the idle watcher's first tick
    after it exists, without any input."""
    fresh_buttons(ctx)
    fixture = build_layout(ctx, "progman")
    tool, _ = start_and_read_box(ctx, SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    lose_icon_while_hidden(ctx)
    taskbar = record_taskbar(ctx, 40000)
    destroy_tree(ctx, fixture)
    bar_shown = shell_taskbar_shown(ctx, taskbar)
    sent = broadcast_taskbar_created(ctx)
    hidden_by_restart(ctx, taskbar, TASKBAR_AT, None, bar_shown.tick, sent, "the new shell's taskbar")
    time.sleep(1.5)  # placing the desktop's arrival after the broadcast, not waiting for a state
    new_list = replace_tree(ctx, fixture)
    built = tree_built_tick(fixture, 2)
    if tick_diff(built, sent) > LATE_LIST_WINDOW_MS - 2000:
        raise HarnessPrecondition(f"the list view came {tick_diff(built, sent)} ms after TaskbarCreated, too late "
                                  f"in the tool's {LATE_LIST_WINDOW_MS} ms of looking for it")
    hidden = hidden_by_restart(ctx, fixture, LIST_AT_PROGMAN, new_list, built, sent,
                               "the list view created after TaskbarCreated")
    took = tick_diff(hidden.tick, built)
    ctx.check(0 <= took <= IDLE_PERIOD_MS + FIRST_TICK_SLACK_MS,
              f"the late list view was hidden {took} ms after it was made, not at the idle watcher's next tick")
    measured(ctx, f"the list view made {tick_diff(built, sent)} ms after TaskbarCreated, hidden {took} ms later")
    ctx.no_msgbox(300)
    icon_back(ctx)
    close_tool(ctx, tool)


# --- A start before the shell -----------------------------------------------------------------------


@case("start-before-shell", timeout=90)
def start_before_shell(ctx: Ctx) -> None:
    """The tool starts before the shell (as from the Startup folder before Explorer): no desktop tree
    yet, and its icon lost, standing for a notification area not there yet (seen gone on the taskbar
    that input shows; 3 s without input hide it again). Then the shell's tree appears, its taskbar is
    shown and "TaskbarCreated" is broadcast: without any input the list view is found and hidden, the
    taskbar hidden again, no message box; and the icon is back. Wine's taskbar is present from the
    start (it is the virtual desktop's own, and the tool hides it at its start-up), so the start before
    the shell is played by the fixture, whose tree comes only later, and by the broadcast."""
    fresh_buttons(ctx)
    fixture = ctx.fixture("none", "--then", "progman")
    ctx.check(ctx.state(TASKBAR) == "1", "the taskbar is not visible before the start")
    ctx.check(slot_empty(ctx, 1), "notification slot 1 is taken before the start")
    tool = ctx.start_tool()
    ctx.wait_host_window(tool)
    ctx.wait(TASKBAR, "0", 3000, what="the taskbar (start-up hide)")
    ctx.no_msgbox(500)
    lose_icon_while_hidden(ctx)
    taskbar = record_taskbar(ctx, 40000)
    restart = restart_shell(ctx, fixture, taskbar)
    hidden_after_restart(ctx, fixture, taskbar, restart, "the shell's list view")
    icon_back(ctx)
    close_tool(ctx, tool)


# --- Further monitors -------------------------------------------------------------------------------


def secondary_events(fixture: Background, handle: int, after: int) -> list[WindowEvent]:
    return window_events(fixture.output(), SECONDARY_AT, after, handle)


def follows_taskbar(ctx: Ctx, name: str, event: WindowEvent | None, bar: WindowEvent, what: str) -> None:
    """The secondary taskbar's show or hide came right after the taskbar's."""
    ctx.check(event is not None, f"{name} was not {what} with the taskbar")
    after = tick_diff(event.tick, bar.tick)
    ctx.check(0 <= after <= AFTER_TASKBAR_MS, f"{name} was {what} {after} ms after the taskbar, not right after it")


@case("secondary-taskbars", timeout=90)
def secondary_taskbars(ctx: Ctx) -> None:
    """The taskbars of further monitors (top-level "Shell_SecondaryTrayWnd" windows of the fixture; Wine
    has one screen) follow the taskbar: hidden right after it at the start-up hide and at the idle hide,
    also one that came after the tool started; shown right after it on input and by "退出". One that
    another program hid before the tool's first hide stays hidden throughout."""
    fresh_buttons(ctx)
    fixture = build_layout(ctx, "progman", "--secondary", "2")
    first, other = fixture_handles(fixture, "secondary")
    begun = now_tick(ctx)
    ctx.check(ctx.probe("showwindow", f"{other:X}", "0").ok, "could not hide the second secondary taskbar")
    wait_event(ctx, fixture, SECONDARY_AT, other, "0", begun, 2000, "the secondary taskbar hidden by another program")
    taskbar = record_taskbar(ctx, 60000)
    tool, _ = start_and_read_box(ctx, SUCCESS)
    before_ok = now_tick(ctx)
    ctx.dismiss(5000, pid=tool.win_pid)
    # The start-up hide, then the idle watcher's show at its first tick (closing the box was input).
    up = wait_event(ctx, fixture, SECONDARY_AT, first, "1", before_ok, 3000, "the first secondary taskbar after OK")
    startup_bar = wait_event(ctx, taskbar, TASKBAR_AT, None, "0", before_ok, 1000, "the taskbar (start-up hide)")
    startup = secondary_events(fixture, first, before_ok)[0]
    ctx.check(startup.state == "0", f"the first secondary taskbar was not hidden at start-up: "
                                    f"{describe_events(secondary_events(fixture, first, before_ok), before_ok)}")
    follows_taskbar(ctx, "the first secondary taskbar", startup, startup_bar, "hidden at start-up")
    # A monitor is plugged in while the tool runs.
    third = add_secondary(ctx, fixture)

    ctx.wait_idle(3500, timeout_ms=8000)
    bar = wait_event(ctx, taskbar, TASKBAR_AT, None, "0", up.tick, 1000, "the taskbar (3 s without input)")
    ctx.check(HIDE_AFTER_IDLE_MIN_MS <= bar.idle <= HIDE_AFTER_IDLE_MAX_MS,
              f"the taskbar was hidden {bar.idle} ms after the last input")
    for name, handle in (("the first secondary taskbar", first), ("the new secondary taskbar", third)):
        hide = next((e for e in secondary_events(fixture, handle, bar.tick) if e.state == "0"), None)
        follows_taskbar(ctx, name, hide, bar, "hidden at the idle hide")

    move = now_tick(ctx)
    ctx.xdotool("mousemove", str(MOVE_X), str(MOVE_Y))
    shown = wait_event(ctx, taskbar, TASKBAR_AT, None, "1", move, 2000, "the taskbar after a mouse move")
    for name, handle in (("the first secondary taskbar", first), ("the new secondary taskbar", third)):
        show = wait_event(ctx, fixture, SECONDARY_AT, handle, "1", move, 2000, f"{name} after a mouse move")
        follows_taskbar(ctx, name, show, shown, "shown on input")

    # Hidden again after 3 s; then "退出", given while everything is hidden, shows what the tool hid.
    ctx.wait_idle(3500, timeout_ms=8000)
    again = wait_event(ctx, taskbar, TASKBAR_AT, None, "0", shown.tick, 1000, "the taskbar (3 s after the move)")
    for name, handle in (("the first secondary taskbar", first), ("the new secondary taskbar", third)):
        hide = next((e for e in secondary_events(fixture, handle, again.tick) if e.state == "0"), None)
        follows_taskbar(ctx, name, hide, again, "hidden again")
    quit_tick = now_tick(ctx)
    post_command(ctx, ID_EXIT)
    ctx.expect_exit(tool, 0, timeout=10)
    final = wait_event(ctx, taskbar, TASKBAR_AT, None, "1", quit_tick, 2000, "the taskbar after 退出")
    for name, handle in (("the first secondary taskbar", first), ("the new secondary taskbar", third)):
        show = next((e for e in secondary_events(fixture, handle, quit_tick) if e.state == "1"), None)
        follows_taskbar(ctx, name, show, final, "shown by 退出")
    untouched = secondary_events(fixture, other, begun)
    ctx.check([e.state for e in untouched] == ["0"],
              f"the secondary taskbar hidden by another program was touched: {describe_events(untouched, begun)}")
    counts = {name: len(secondary_events(fixture, handle, before_ok))
              for name, handle in (("first", first), ("new", third))}
    measured(ctx, f"secondary taskbars followed the taskbar: {counts['first']} shows and hides of the first, "
                  f"{counts['new']} of the new one; the one hidden by another program untouched")


# --- Windows 11 24H2 ----------------------------------------------------------------------------------


@case("win11-24h2-tree", timeout=60, codepages=ALL_CODEPAGES)
def win11_24h2_tree(ctx: Ctx) -> None:
    """Windows 11 24H2's desktop tree (the list view under Program Manager's DefView, a WorkerW beside
    the DefView as Progman's child, no top-level WorkerW): "Success!" under "信息：", and after OK and
    3 s without input the list view and the taskbar are hidden; the WorkerW is left alone."""
    fresh_buttons(ctx)
    tool, _ = start_on_layout(ctx, "win11-24h2", SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    worker = window_events(ctx.fixtures[-1][0].output(), "WorkerW@Progman")
    ctx.check([e.state for e in worker] == ["1"], f"the WorkerW under Progman was touched: {worker}")
    ctx.check(ctx.probe("visible", "WorkerW").lines[:1] == ["1"], "the WorkerW under Progman is not visible")
    close_tool(ctx, tool)
