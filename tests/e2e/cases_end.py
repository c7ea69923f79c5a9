"""End-to-end cases of the tool's ends while everything is hidden: a quit message from another program,
WM_CLOSE (what `taskkill` without /f sends), the end of the session, and a crash. Each shows the
desktop list view, the taskbar and the secondary taskbars (and the pointer, which cannot be observed
under Wine), and the tool's notification icon leaves. An orderly end shows them before the process
ends; a crash shows them asynchronously, so its shows may arrive just after the end.

Everything is hidden first as a user leaves it: the fixture's desktop tree with one secondary taskbar,
the start-up hide after OK, the idle watcher's show (closing the box is input) and its hide 3 s later,
which hides the pointer too. Then, without input, the end comes from outside. What the tool shows is
read from recorded events: the fixture logs the shows and hides its windows' procedures get, a hook in
the shell's thread those of the taskbar, each with its tick and the last input time then. The probe
that causes the end prints the tick just before it, and the tool's watcher the tick at which it saw
the end.

That the tool takes its icon away is read from the same hook. Wine's shell takes away the icons of a
top-level window whose end its desktop window is told of, so an ended program's icon goes anyway, and
looking at the notification area afterwards says nothing. The hook asks instead, when the shell is told
that the tool's host window has ended and before it acts on that, whether the notification area still
holds the tool's icon: it must not.

A crash from outside: `probe crash` makes a thread in the tool's process (CreateRemoteThread) that
starts at address 1, where no code is, and faults at once. The 32-bit probe makes it in either prefix:
under WoW64 (the 64-bit prefix) only a 32-bit program can make a thread that runs the tool's 32-bit
code, so the shell's 64-bit probe is not the one. The prefix has ShowCrashDialog=0 (winedesk.py): a
crash left to Wine's debugger opens no dialog that could hold the case up.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Callable

from casekit import HOST, LISTVIEW, LISTVIEW_TITLE, SECONDARY_TASKBAR, SUCCESS, TRAY_ICON_ID, CaseFailure, Ctx
from casekit import WindowEvent, build_layout, describe_events, destroyed, dismiss_and_wait_hidden
from casekit import fixture_handles, fresh_buttons, measured, record_taskbar, start_and_read_box, tick_diff
from casekit import wait_event, window_events
from run_e2e import case
from winedesk import TASKBAR, Background, Program

LIST_AT = f"{LISTVIEW}@Progman"
TASKBAR_AT = f"{TASKBAR}@{TASKBAR}"
SECONDARY_AT = f"{SECONDARY_TASKBAR}@{SECONDARY_TASKBAR}"

WM_CLOSE = 0x0010
WM_QUERYENDSESSION = 0x0011
WM_ENDSESSION = 0x0016
ENDSESSION_CLOSEAPP = 0x1
EXCEPTION_ACCESS_VIOLATION = 0xC0000005

# How long the taskbar's thread is recorded: the whole case after everything was hidden.
RECORD_MS = 60000
# How soon after its cause an end must have shown everything: the tool does at once (a crash within its
# filter's first steps); the rest is Wine on a busy machine.
SHOWN_WITHIN_MS = 5000
# How long a message that must change nothing is watched: more than three of the idle watcher's ticks.
UNCHANGED_MS = 1000
# How long the shown windows are watched after the end: nothing may hide them again.
STAYS_SHOWN_MS = 500


@dataclass
class Hidden:
    """A running tool that has hidden everything, and the records of what it shows and hides."""

    tool: Program
    fixture: Background   # logs the list view's and the secondary taskbar's shows and hides
    taskbar: Background   # the hook's record of the taskbar
    list_view: int
    secondary: int
    host: int             # the host window's handle, to ask for its icon once it is gone
    hidden_tick: int      # the idle watcher's hide of the list view


def hide_everything(ctx: Ctx) -> Hidden:
    """The fixture's tree with a secondary taskbar, the tool started on it, OK, and the idle watcher's
    hide 3 s after that input; the taskbar recorded from then on; the tool's icon in the notification
    area."""
    fresh_buttons(ctx)
    fixture = build_layout(ctx, "progman", "--secondary", "1")
    list_view = fixture_handles(fixture, "tree")[0]
    secondary = fixture_handles(fixture, "secondary")[0]
    tool, _ = start_and_read_box(ctx, SUCCESS)
    dismiss_and_wait_hidden(ctx, tool)
    hides = [e for e in window_events(fixture.output(), LIST_AT, handle=list_view) if e.state == "0"]
    ctx.check(bool(hides), "the fixture recorded no hide of its list view")
    ctx.check(ctx.state(SECONDARY_TASKBAR) == "0", "the secondary taskbar is not hidden with the rest")
    taskbar = record_taskbar(ctx, RECORD_MS, TRAY_ICON_ID)
    icon = ctx.probe("--top", "hasicon", HOST, str(TRAY_ICON_ID))
    ctx.check(icon.get("has") == "1", f"the tool has no notification icon while it runs: {icon}")
    return Hidden(tool, fixture, taskbar, list_view, secondary, int(icon.get("window") or "0", 16), hides[-1].tick)


def shows_since(hidden: Hidden, after_tick: int) -> list[tuple[str, WindowEvent]]:
    """Every show of the list view, the taskbar or the secondary taskbar recorded from after_tick on."""
    events = [("the list view", e) for e in window_events(hidden.fixture.output(), LIST_AT, after_tick,
                                                           hidden.list_view)]
    events += [("the secondary taskbar", e) for e in window_events(hidden.fixture.output(), SECONDARY_AT, after_tick,
                                                                   hidden.secondary)]
    events += [("the taskbar", e) for e in window_events(hidden.taskbar.output(), TASKBAR_AT, after_tick)]
    return [(name, e) for name, e in events if e.state == "1"]


def no_input_since(ctx: Ctx, event: WindowEvent, since: int, name: str) -> None:
    """A show the end caused: no input since before the end's cause (input would show everything too)."""
    ctx.check(tick_diff(event.input_tick, since) < 0,
              f"{name} was shown {tick_diff(event.tick, since)} ms after the end's cause, but input came "
              f"{tick_diff(event.input_tick, since)} ms after it: the observation is void")


def send(ctx: Ctx, message: int, wparam: int, lparam: int) -> tuple[int, str | None]:
    """Sends a message to the host window and waits for its answer; returns the tick just before the
    sending and the answer (None when there was none, e.g. the tool ended while handling it)."""
    result = ctx.probe("--top", "send", HOST, "-", str(message), str(wparam), str(lparam), "5000")
    ctx.check(result.ok and result.get("tick") is not None, f"could not send message 0x{message:04X}: {result}")
    return int(result.number("tick")), result.get("result")


# --- The ends ------------------------------------------------------------------------------------


def quit_7(ctx: Ctx, hidden: Hidden) -> int:
    result = ctx.probe("--top", "quit", HOST, "7")
    ctx.check(result.ok, f"could not post WM_QUIT: {result}")
    return int(result.number("tick"))


def close(ctx: Ctx, hidden: Hidden) -> int:
    result = ctx.probe("--top", "close", HOST)
    ctx.check(result.ok, f"could not post WM_CLOSE: {result}")
    return int(result.number("tick"))


def session_end(ctx: Ctx, hidden: Hidden) -> int:
    """A shutdown that is cancelled, then one that goes through, as the restart manager of an installer
    does it: WM_QUERYENDSESSION, answered TRUE and nothing else; WM_ENDSESSION(FALSE), which changes
    nothing; WM_QUERYENDSESSION again, then WM_ENDSESSION(TRUE), each with ENDSESSION_CLOSEAPP."""
    asked, answer = send(ctx, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP)
    ctx.check(answer == "1", f"WM_QUERYENDSESSION was answered {answer}, not TRUE (1)")
    cancelled, _ = send(ctx, WM_ENDSESSION, 0, ENDSESSION_CLOSEAPP)
    ctx.steady(TASKBAR, "0", UNCHANGED_MS, what="the taskbar after WM_ENDSESSION(FALSE)")
    ctx.check(not hidden.tool.ended(), "the tool ended on WM_QUERYENDSESSION or on WM_ENDSESSION(FALSE)")
    ctx.check(ctx.state(LISTVIEW, LISTVIEW_TITLE) == "0", "the list view is not hidden after WM_ENDSESSION(FALSE)")
    shows = shows_since(hidden, asked)
    ctx.check(not shows, "shown on WM_QUERYENDSESSION or WM_ENDSESSION(FALSE): " +
              "; ".join(f"{name} {describe_events([e], asked)}" for name, e in shows))
    measured(ctx, f"WM_QUERYENDSESSION answered TRUE; after WM_ENDSESSION(FALSE) nothing shown for "
                  f"{UNCHANGED_MS} ms, the tool runs on")
    _, answer = send(ctx, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP)
    ctx.check(answer == "1", f"the second WM_QUERYENDSESSION was answered {answer}, not TRUE (1)")
    ending, _ = send(ctx, WM_ENDSESSION, 1, ENDSESSION_CLOSEAPP)
    return ending


def crash(ctx: Ctx, hidden: Hidden) -> int:
    result = ctx.probe("crash", str(hidden.tool.win_pid), "1")  # the 32-bit probe, in either prefix
    ctx.check(result.ok, f"could not make the crashing thread: {result}")
    return int(result.number("tick"))


@dataclass(frozen=True)
class End:
    what: str
    cause: Callable[[Ctx, Hidden], int]  # returns the tick just before the end's cause
    code: int
    orderly: bool = True  # shows before the process ends (a crash's shows may arrive after)


QUIT = End("the quit message with code 7", quit_7, 7)
CLOSE = End("WM_CLOSE", close, 0)
SESSION = End("WM_ENDSESSION(TRUE)", session_end, 0)
CRASH = End("the crash", crash, EXCEPTION_ACCESS_VIOLATION, orderly=False)


def wait_shown(ctx: Ctx, hidden: Hidden, end: End, cause: int) -> dict[str, WindowEvent]:
    """The first show of each window after the cause; a failure says whether the tool ended meanwhile."""
    shown = {}
    try:
        for name, job, window, handle in (("the list view", hidden.fixture, LIST_AT, hidden.list_view),
                                          ("the taskbar", hidden.taskbar, TASKBAR_AT, None),
                                          ("the secondary taskbar", hidden.fixture, SECONDARY_AT, hidden.secondary)):
            shown[name] = wait_event(ctx, job, window, handle, "1", cause, SHOWN_WITHIN_MS, f"{name} after {end.what}")
    except CaseFailure as failure:
        code = hidden.tool.wait_exit(0) if hidden.tool.ended() else None
        state = "still runs" if code is None else f"ended with exit code {code} (0x{code:08X})"
        raise CaseFailure(f"{failure}; the tool {state}") from None
    return shown


def ends_while_hidden(ctx: Ctx, end: End) -> None:
    hidden = hide_everything(ctx)
    cause = end.cause(ctx, hidden)
    early = [(name, e) for name, e in shows_since(hidden, hidden.hidden_tick) if tick_diff(e.tick, cause) < 0]
    ctx.check(not early, "shown before the end's cause: " + "; ".join(f"{name} at {e.tick}" for name, e in early))
    shown = wait_shown(ctx, hidden, end, cause)
    ctx.expect_exit(hidden.tool, end.code, timeout=10)
    ended = hidden.tool.end_tick()
    for name, event in shown.items():
        no_input_since(ctx, event, cause, name)
        if end.orderly:
            ctx.check(tick_diff(event.tick, ended) <= 0,
                      f"{name} was shown {tick_diff(event.tick, ended)} ms after the tool's end, not before it")
    if not end.orderly:
        lines = hidden.tool.runner.output()
        ctx.check(re.search(r"^wine: .*starting debugger", lines, re.MULTILINE) is None,
                  "the crash went to Wine's debugger, not to the tool's own filter: "
                  + " | ".join(hidden.tool.wine_lines(3)))

    # Shown for good: nothing hides them again (the crash's filter may show twice, after a hide that
    # was under way on the GUI thread, but its last word is a show).
    ctx.steady(TASKBAR, "1", STAYS_SHOWN_MS, what=f"the taskbar after {end.what}")
    ctx.check(ctx.state(LISTVIEW, LISTVIEW_TITLE) == "1", f"the list view is not visible after {end.what}")
    ctx.check(ctx.state(SECONDARY_TASKBAR) == "1", f"the secondary taskbar is not visible after {end.what}")
    for name, job, window, handle in (("the list view", hidden.fixture, LIST_AT, hidden.list_view),
                                      ("the taskbar", hidden.taskbar, TASKBAR_AT, None),
                                      ("the secondary taskbar", hidden.fixture, SECONDARY_AT, hidden.secondary)):
        events = window_events(job.output(), window, cause, handle)
        if end.orderly:
            ctx.check([e.state for e in events] == ["1"],
                      f"{name} after {end.what}: {describe_events(events, cause)}; expected one show")
        else:
            ctx.check(events[-1].state == "1",
                      f"{name} after {end.what}: {describe_events(events, cause)}; the last is not a show")

    # The host window is gone, and the tool itself had taken its icon away by then.
    ctx.check(ctx.state(HOST) == "none", "the host window outlived the tool")
    notices = destroyed(hidden.taskbar.output(), hidden.host)
    ctx.check(bool(notices), "the shell was not told of the host window's end")
    gone, icon_left = notices[0]  # the first, before the shell acted on it (Wine may pass it on more than once)
    ctx.check(icon_left == 0, f"the tool's icon was still in the notification area when its host window ended "
                              f"after {end.what} (the tool did not delete it)")

    after = {name: tick_diff(event.tick, cause) for name, event in shown.items()}
    measured(ctx, f"{end.what}: the taskbar shown {after['the taskbar']} ms after it, the list view "
                  f"{after['the list view']} ms, the secondary taskbar {after['the secondary taskbar']} ms; "
                  f"the host window's end told to the shell {tick_diff(gone, cause)} ms (the icon gone by then), "
                  f"the end seen {tick_diff(ended, cause)} ms after it; exit 0x{end.code:X}")


@case("end-quit-while-hidden", timeout=60)
def end_quit_while_hidden(ctx: Ctx) -> None:
    """Everything hidden (start-up, then the idle hide): a WM_QUIT with code 7 posted to the tool's
    thread shows the list view, the taskbar and the secondary taskbar and deletes the icon before the
    end; exit code 7."""
    ends_while_hidden(ctx, QUIT)


@case("end-close-while-hidden", timeout=60)
def end_close_while_hidden(ctx: Ctx) -> None:
    """Everything hidden: WM_CLOSE to the host window (taskkill without /f) shows everything and deletes
    the icon before the end; exit code 0."""
    ends_while_hidden(ctx, CLOSE)


@case("end-session-while-hidden", timeout=70)
def end_session_while_hidden(ctx: Ctx) -> None:
    """Everything hidden: WM_QUERYENDSESSION is answered TRUE and changes nothing, WM_ENDSESSION(FALSE)
    changes nothing (the tool runs on, all stays hidden); after a second WM_QUERYENDSESSION,
    WM_ENDSESSION(TRUE, ENDSESSION_CLOSEAPP) shows everything and deletes the icon before the end; exit
    code 0."""
    ends_while_hidden(ctx, SESSION)


@case("end-crash-while-hidden", timeout=60)
def end_crash_while_hidden(ctx: Ctx) -> None:
    """Everything hidden: a thread made in the tool's process from outside faults at once (an access
    violation). The tool's exception filter, not Wine's debugger, takes it: the list view, the taskbar
    and the secondary taskbar are shown and stay so, the icon is deleted before the end, and the exit
    code is the exception's, 0xC0000005."""
    ends_while_hidden(ctx, CRASH)
