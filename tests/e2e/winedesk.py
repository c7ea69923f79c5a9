"""A Wine virtual desktop with a taskbar and a notification area, for running vantorel.exe.

Used by run_e2e.py (the end-to-end tests) and by scripts/run (through run_e2e.py --run-tool).

What a session sets up, in order:
  1. an X display: its own Xvfb (display number chosen by Xvfb through -displayfd), or the user's;
  2. an isolated Wine prefix (created once with wineboot and kept, with the registry keys that put
     every program on one virtual desktop named "shell"), in the locale that gives the ANSI code page
     asked for (936 by default; see CODEPAGES), which is checked once the shell is up;
  3. a persistent wineserver, then `explorer /desktop=shell,1024x768` (the desktop, its taskbar and
     notification area);
  4. trayholder.exe, which keeps one notification icon for the whole session.

Everything the session starts is ended by its PID; `wineserver -k` ends what is left in the prefix.

One cold-start allowance, COLD_START_S, for every wait that includes the start of a Windows program:
  - the first line of a program started in the background: its Windows PID (`probe start`), a
    helper's "ready" (the fixture, the tray holder, timeline.exe), the mutex holder's "created";
  - a window or a message box that a program just started makes (the tool's host window and its
    discovery message, the desktop's window and taskbar, the demo desktop's box);
  - a helper run to its end (buttons.exe, table_test.exe gets more), and every probe.exe run, which is
    a Wine process of its own whatever it waits for;
  - the warm-up's starts and ends, and Wine coming to rest after them.
Waits for what a running program does (a hide, a show, an exit after WM_CLOSE, a menu) keep their own
short limits. A case's budget (run_e2e.py `case`) is its own time plus COLD_START_S, since every wait
of a case is capped by the time it has left.
Windows programs are started and watched through probe.exe (see probe.cpp for its commands).
"""

from __future__ import annotations

import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build"
DESKTOP_NAME = "shell"
SCREEN_W, SCREEN_H = 1024, 768
TASKBAR = "Shell_TrayWnd"
HOST_CLASS = "VantorelHostWindow"
# Wine prefixes: "win32" (32-bit only) and "win64" (a 64-bit shell; 32-bit programs run under WoW64).
ARCHES = ("win32", "win64")

# The ANSI code pages a desktop can have, and the locale that gives each under Wine: a Chinese Windows
# (936), a Traditional Chinese one (950), an English one (1252) and one with "Use Unicode UTF-8 for
# worldwide language support" on (65001, which Wine gives to locales that have no other code page).
# Wine takes the code page from the locale's name alone, so the locale need not be installed.
CODEPAGES = {936: "zh_CN.UTF-8", 950: "zh_TW.UTF-8", 1252: "en_US.UTF-8", 65001: "hi_IN.UTF-8"}
DEFAULT_CODEPAGE = 936
# Where a prefix of a Western code page draws Chinese from: Wine's default font links send the
# characters its UI fonts lack to these font names, which fonts-wqy-microhei (scripts/setup) stands in
# for. A Chinese locale finds that font by itself.
CJK_FONT = "WenQuanYi Micro Hei"
CJK_LINKED_FONTS = ("SimSun", "MS UI Gothic", "PMingLiU")
CHINESE_CODEPAGES = (936, 950)

# How long a new prefix or a new desktop session may take for its first programs: Wine sets up its
# services, fonts and DLLs on first use, and on a loaded machine that can take many seconds.
COLD_START_S = 60.0
# The server and every process of the prefix are taken to be at rest once, over QUIET_WINDOW_S,
# they used less than QUIET_CPU_MS of CPU time together.
QUIET_WINDOW_S = 1.0
QUIET_CPU_MS = 20.0
# Written into a prefix as the very last step of making it: a prefix without it (its making was cut
# off, e.g. the machine stopped during wineboot) counts as absent and is made anew.
PREFIX_MARKER = "vantorel-prefix-complete"
# Wine's messages: none for the session's helpers; errors only (a missing DLL, a crash) for a program
# started through `probe start`, to name what went wrong with it. A caller that sets other channels in
# the session's environment (a relay trace) keeps them.
SESSION_WINEDEBUG = "-all"
PROGRAM_WINEDEBUG = "-all,err+all"


class DesktopError(Exception):
    """The desktop could not be set up or a helper misbehaved."""


class BusyPrefix(DesktopError):
    """Wine did not come to rest after the warm-up: the processes that used the CPU, with figures."""

def host_ms() -> float:
    """This machine's clock that Wine's GetTickCount follows (CLOCK_MONOTONIC_RAW), in ms. The cases
    use it only to place an input at a chosen tick; the figures they check come from the helpers' own
    records. The benchmarks read both sides of their time lines on it."""
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1000.0


def winpath(path: Path | str) -> str:
    """The Windows path of a Unix path through Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def cpu_ticks(pid: int) -> int:
    """utime + stime of a process (all its threads), in clock ticks."""
    text = Path(f"/proc/{pid}/stat").read_text()
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of the whole line


def thread_run_ns(pid: int) -> dict[str, int]:
    """The scheduler's nanoseconds on the CPU of each live thread of a process (finer than the ticks)."""
    result = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            result[task.name] = int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return result


def run_time_ms(pid: int) -> float:
    """The scheduler's run time of a process, all its threads, in ms (nanosecond counts)."""
    return sum(thread_run_ns(pid).values()) / 1e6


def process_name(pid: int) -> str:
    """What a process of the prefix runs: the Windows program for a Wine process, else its name."""
    try:
        argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        comm = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"
    for arg in argv:
        text = arg.decode(errors="replace")
        if text.lower().endswith(".exe"):
            return re.split(r"[\\/]", text)[-1]
    return comm


def prefix_pids(prefix: Path) -> list[int]:
    """The Linux processes of a Wine prefix (the wineserver and every Wine process): those whose
    environment names it as WINEPREFIX."""
    wanted = f"WINEPREFIX={prefix}".encode()
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if wanted in (entry / "environ").read_bytes().split(b"\0"):
                pids.append(int(entry.name))
        except OSError:
            pass
    return pids


class ProbeResult:
    """What one probe.exe run printed: its lines, and the first value of each key."""

    def __init__(self, args: list[str], rc: int, text: str, seconds: float):
        self.args = args
        self.rc = rc
        self.text = text
        self.seconds = seconds
        self.lines = [line.rstrip("\r") for line in text.splitlines() if line.strip()]
        self.values: dict[str, str] = {}
        for line in self.lines:
            key, _, value = line.partition(" ")
            self.values.setdefault(key, value)

    @property
    def ok(self) -> bool:
        return self.rc == 0

    def get(self, key: str, default: str | None = None) -> str | None:
        return self.values.get(key, default)

    def all(self, key: str) -> list[str]:
        return [line.partition(" ")[2] for line in self.lines if line.partition(" ")[0] == key]

    def number(self, key: str) -> float:
        value = self.values.get(key)
        if value is None:
            raise DesktopError(f"probe {' '.join(self.args)}: no '{key}' in output: {self.text.strip()!r}")
        return float(value.split()[0])

    def __str__(self) -> str:
        return f"probe {' '.join(self.args)} -> rc {self.rc}: {' | '.join(self.lines)}"


class Background:
    """A Wine program running in the background, its stdout going to a file."""

    def __init__(self, desk: "Desktop", name: str, popen: subprocess.Popen, out_path: Path):
        self.desk = desk
        self.name = name
        self.popen = popen
        self.out_path = out_path

    @property
    def pid(self) -> int:
        return self.popen.pid

    def output(self) -> str:
        try:
            return self.out_path.read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def result(self) -> ProbeResult:
        rc = self.popen.poll()
        return ProbeResult([self.name], -1 if rc is None else rc, self.output(), 0.0)

    def running(self) -> bool:
        return self.popen.poll() is None

    def wait_line(self, pattern: str, timeout: float) -> re.Match | None:
        """Waits until a line of its output matches the regular expression."""
        regex = re.compile(pattern, re.MULTILINE)
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.output())
            if match or time.monotonic() >= deadline:
                return match
            if not self.running():
                return regex.search(self.output())
            time.sleep(0.01)

    def wait(self, timeout: float) -> int | None:
        try:
            return self.popen.wait(timeout=max(0.0, timeout))
        except subprocess.TimeoutExpired:
            return None

    def kill(self) -> None:
        self.desk.end_process(self.popen)


class Bounded:
    """Work on a Desktop within a deadline: every probe and xdotool call is cut to the time left.
    Subclasses say what running out of time raises."""

    desk: "Desktop"
    deadline: float

    def out_of_time(self) -> Exception:
        return DesktopError("out of time")

    def remaining(self) -> float:
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise self.out_of_time()
        return left

    def probe(self, *args: str, timeout: float = COLD_START_S) -> ProbeResult:
        return self.desk.probe(*args, timeout=min(timeout, self.remaining() + 1.0))

    def _ms_budget(self, timeout_ms: float) -> tuple[str, float]:
        """A probe timeout that fits in the deadline, and the matching process timeout."""
        ms = max(0.0, min(timeout_ms, (self.remaining() - 1.0) * 1000.0))
        return str(int(ms)), ms / 1000.0 + 10.0

    def xdotool(self, *args: str) -> str:
        return self.desk.xdotool(*args, timeout=min(10.0, self.remaining()))


class Program:
    """A Windows program started through `probe start`, which keeps a handle on it and prints its
    Windows PID at once and its full 32-bit exit code when it ends."""

    def __init__(self, desk: "Desktop", exe: Path, runner: Background):
        self.desk = desk
        self.exe = exe
        self.runner = runner
        self.win_pid: int | None = None
        self.started_at = time.monotonic()

    def wait_started(self, timeout: float) -> int:
        match = self.runner.wait_line(r"^pid (\d+)", timeout)
        if not match:
            raise DesktopError(f"{self.exe.name} did not start within {timeout:.0f} s: "
                               f"{self.runner.output().strip()[-600:]!r}")
        self.win_pid = int(match.group(1))
        return self.win_pid

    def ended(self) -> bool:
        return re.search(r"^exit \d+", self.runner.output(), re.MULTILINE) is not None

    def wait_exit(self, timeout: float) -> int | None:
        """The full exit code once the program has ended, None if it still runs after the timeout."""
        match = self.runner.wait_line(r"^exit (\d+)", timeout)
        if match:
            self.runner.wait(5.0)
            return int(match.group(1))
        if not self.runner.running():
            raise DesktopError(f"the probe watching {self.exe.name} ended early: {self.runner.output().strip()!r}")
        return None

    def end_tick(self) -> int:
        """The tick (GetTickCount) at which its watcher saw it end: at or after the end."""
        match = re.search(r"^ended (\d+)", self.runner.output(), re.MULTILINE)
        if match is None:
            raise DesktopError(f"the watcher of {self.exe.name} reported no end: {self.runner.output().strip()!r}")
        return int(match.group(1))

    def wine_lines(self, count: int = 6) -> list[str]:
        """The last lines that Wine wrote to stderr for the program: its own messages ("wine: Unhandled
        page fault ...", "0024:err:module:..."), or where there are none the last lines of whatever it
        wrote (a crash's report from the debugger). Read from the watcher's log, without the watcher's
        own lines."""
        lines = [line.rstrip() for line in self.runner.output().splitlines()
                 if line.strip() and not re.match(r"^(pid|ended|exit|exit_hex|exit_signed|ran) \S+$", line.strip())]
        messages = [line for line in lines if re.match(r"^(wine: |[0-9a-f]{4}:([0-9a-f]{4}:)?(err|fixme|warn):)", line)]
        return (messages or lines)[-count:]

    def failure(self, what: str) -> str:
        """What went wrong, with the full exit code (if it ended) and Wine's last lines for it."""
        code = self.wait_exit(0) if self.ended() else None
        text = what
        if code is not None:
            text += f"; exit code {code} (0x{code:08X})"
        lines = self.wine_lines()
        text += "; Wine's last lines for it: " + (" | ".join(lines) if lines else "none")
        return text

    def kill(self) -> None:
        """Ends the program by its Windows PID (TerminateProcess), then its watcher by its Unix PID."""
        if self.win_pid is not None and not self.ended():
            self.desk.probe("kill", str(self.win_pid), timeout=COLD_START_S)
        self.runner.wait(3.0)
        self.runner.kill()


class Desktop:
    def __init__(
        self,
        helpers: Path,
        prefix_dir: Path,
        use_user_display: bool = False,
        verbose: bool = False,
        log=print,
        arch: str = "win32",
        codepage: int = DEFAULT_CODEPAGE,
    ):
        if arch not in ARCHES:
            raise DesktopError(f"unknown Wine architecture {arch!r} (one of {', '.join(ARCHES)})")
        if codepage not in CODEPAGES:
            raise DesktopError(f"no locale for the code page {codepage} (one of {', '.join(map(str, CODEPAGES))})")
        self.helpers = helpers
        self.arch = arch
        self.codepage = codepage
        self.prefix_dir = prefix_dir
        self.prefix = prefix_dir / "prefix"
        self.logs = prefix_dir / "logs"
        self.use_user_display = use_user_display
        self.verbose = verbose
        self.log = log
        self.display: str | None = None
        self.xvfb: subprocess.Popen | None = None
        self.explorer: subprocess.Popen | None = None
        self.trayholder: Background | None = None
        self.lock_file = None
        self.procs: list[subprocess.Popen] = []
        self.procs_lock = threading.Lock()
        self.counter = 0
        self.env: dict[str, str] = {}
        # What warm_up starts once in every new desktop session (set by the runner).
        self.warm_tool: Path | None = None
        self.warm_extra: list[tuple[Path, list[str]]] = []
        # Why the tool failed in the latest warm-up (it did not start, crashed or did not end as asked),
        # None when it did not: the cases that need it fail with that cause.
        self.tool_failure: str | None = None
        # Faults of the set-up that do not stop the run (a prefix that did not come to rest), for the
        # runner to report.
        self.setup_faults: list[str] = []

    # --- Processes --------------------------------------------------------------------------------

    def _track(self, popen: subprocess.Popen) -> subprocess.Popen:
        with self.procs_lock:
            self.procs = [p for p in self.procs if p.poll() is None]
            self.procs.append(popen)
        return popen

    def end_process(self, popen: subprocess.Popen | None, grace: float = 2.0) -> None:
        """Ends one process that this session started, by its PID: SIGTERM, then SIGKILL."""
        if popen is None or popen.poll() is not None:
            return
        try:
            os.kill(popen.pid, signal.SIGTERM)
            popen.wait(timeout=grace)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.kill(popen.pid, signal.SIGKILL)
                popen.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass

    def end_all(self) -> None:
        with self.procs_lock:
            procs = list(self.procs)
        for popen in procs:
            self.end_process(popen, grace=0.5)

    def _log_path(self, name: str) -> Path:
        self.counter += 1
        self.logs.mkdir(parents=True, exist_ok=True)
        safe = re.sub(r"[^A-Za-z0-9_.-]+", "_", name)[:60]
        return self.logs / f"{self.counter:04d}-{safe}.log"

    def _spawn(self, argv: list[str], name: str, session: bool = True,
               env: dict[str, str] | None = None) -> tuple[subprocess.Popen, Path]:
        out_path = self._log_path(name)
        with open(out_path, "wb") as out:
            popen = subprocess.Popen(
                argv,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                env=env or self.env,
                start_new_session=session,
            )
        return self._track(popen), out_path

    def _run_quiet(self, argv: list[str], name: str, timeout: float) -> int:
        """Runs a command with its output to a log file (never to a pipe: the first Wine process of a
        prefix hands its streams to the services it starts, and a pipe would never close)."""
        popen, out_path = self._spawn(argv, name)
        try:
            return popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.end_process(popen)
            raise DesktopError(f"{' '.join(argv)} took more than {timeout:.0f} s (log {out_path})")

    # --- Wine programs --------------------------------------------------------------------------

    def helper(self, name: str) -> Path:
        path = self.helpers / name
        if not path.is_file():
            raise DesktopError(f"helper {path} is missing (build the win32 preset)")
        return path

    def probe(self, *args: str, timeout: float = COLD_START_S) -> ProbeResult:
        """Runs probe.exe with the arguments and waits for it (at most timeout seconds)."""
        argv = ["wine", str(self.helper("probe.exe")), *args]
        start = time.monotonic()
        popen = self._track(
            subprocess.Popen(
                argv,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                env=self.env,
                start_new_session=True,
            )
        )
        try:
            out, _ = popen.communicate(timeout=timeout)
            rc = popen.returncode
        except subprocess.TimeoutExpired:
            self.end_process(popen)
            out, rc = b"", -9
            raise DesktopError(f"probe {' '.join(args)} did not answer within {timeout:.1f} s")
        result = ProbeResult(list(args), rc, out.decode("utf-8", errors="replace"), time.monotonic() - start)
        if self.verbose:
            self.log(f"    {result} ({result.seconds:.2f} s)")
        return result

    def shell_helper(self, name: str) -> Path:
        """A helper built for the shell's architecture: one that hooks a thread of the shell must be
        64-bit in a win64 prefix (built into x64/), and is the 32-bit one in a win32 prefix."""
        if self.arch == "win64" and not (self.helpers / "x64" / name).is_file():
            raise DesktopError(f"helper {self.helpers / 'x64' / name} is missing (the win32 preset builds it with "
                               "x86_64-w64-mingw32-g++; scripts/setup installs it)")
        return self.helper(f"x64/{name}" if self.arch == "win64" else name)

    def probe_background(self, *args: str, shell: bool = False) -> Background:
        """Starts probe.exe in the background (for traces and long waits), output to a file; with
        shell=True the one of the shell's architecture (for hooking the shell's threads)."""
        probe = self.shell_helper("probe.exe") if shell else self.helper("probe.exe")
        popen, out_path = self._spawn(["wine", str(probe), *args], "probe-" + "-".join(args[:2]))
        return Background(self, "probe " + " ".join(args), popen, out_path)

    def start_program(self, exe: Path, *args: str) -> Program:
        """Starts a Windows program through `probe start` and returns once its PID is known. The
        program inherits the watcher's output, where Wine writes its errors (see Program.wine_lines)."""
        popen, out_path = self._spawn(
            ["wine", str(self.helper("probe.exe")), "start", winpath(exe), *args], "start-" + exe.name,
            env=dict(self.env, WINEDEBUG=PROGRAM_WINEDEBUG) if self.env.get("WINEDEBUG") == SESSION_WINEDEBUG else None,
        )
        program = Program(self, exe, Background(self, "start " + exe.name, popen, out_path))
        program.wait_started(COLD_START_S)
        if self.verbose:
            self.log(f"    started {exe.name}: Windows PID {program.win_pid}, Unix PID of its watcher {popen.pid}")
        return program

    def start_wine(self, exe: Path, *args: str, name: str | None = None) -> Background:
        """Starts `wine exe args` in the background, output to a file."""
        popen, out_path = self._spawn(["wine", str(exe), *args], name or exe.name)
        return Background(self, exe.name, popen, out_path)

    def run_wine(self, exe: Path, *args: str, timeout: float = 60.0) -> tuple[int | None, str]:
        """Runs `wine exe args` to its end; returns (exit code modulo 256 or None on timeout, output)."""
        job = self.start_wine(exe, *args)
        rc = job.wait(timeout)
        if rc is None:
            job.kill()
        return rc, job.output()

    def xdotool(self, *args: str, timeout: float = 10.0) -> str:
        done = subprocess.run(
            ["xdotool", *args],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            env=self.env,
            timeout=timeout,
            check=False,
        )
        if done.returncode != 0:
            raise DesktopError(f"xdotool {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def desktop_window(self) -> str | None:
        """The X window id of the Wine virtual desktop, None while there is none."""
        try:
            done = subprocess.run(["xdotool", "search", "--name", f"^{DESKTOP_NAME} - Wine desktop$"],
                                  stdin=subprocess.DEVNULL, capture_output=True, env=self.env, timeout=10,
                                  check=False)
        except subprocess.TimeoutExpired:
            return None
        found = done.stdout.decode(errors="replace").split()
        return found[0] if found else None

    def screenshot(self, path: Path) -> Path:
        """Saves a PNG of the virtual desktop (the whole screen on its own Xvfb)."""
        path.parent.mkdir(parents=True, exist_ok=True)
        window = (self.desktop_window() or "root") if self.use_user_display else "root"
        done = subprocess.run(
            ["import", "-window", window, str(path)],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            env=self.env,
            timeout=30,
            check=False,
        )
        if done.returncode != 0 or not path.is_file():
            raise DesktopError(f"screenshot {path}: {done.stderr.decode(errors='replace').strip()}")
        return path

    # --- Set-up and tear-down -------------------------------------------------------------------

    def _base_env(self) -> dict[str, str]:
        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        env.update(
            WINEPREFIX=str(self.prefix),
            WINEARCH=self.arch,
            WINEDEBUG=SESSION_WINEDEBUG,
            # No Mono or Gecko: their install prompts would be message boxes of their own.
            WINEDLLOVERRIDES="mscoree,mshtml=",
            # The locale gives the prefix its ANSI code page (936 as on a Chinese Windows by default).
            LC_ALL=CODEPAGES[self.codepage],
            LANG=CODEPAGES[self.codepage],
        )
        return env

    def _lock(self) -> None:
        self.prefix_dir.mkdir(parents=True, exist_ok=True)
        self.lock_file = open(self.prefix_dir / "lock", "w")
        try:
            fcntl.flock(self.lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise DesktopError(f"{self.prefix_dir} is in use by another run (lock {self.prefix_dir / 'lock'})")

    def _start_xvfb(self) -> None:
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = self._track(
                subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                     "-nolisten", "tcp", "-noreset"],
                    stdin=subprocess.DEVNULL,
                    stdout=open(self._log_path("xvfb"), "wb"),
                    stderr=subprocess.STDOUT,
                    pass_fds=(write_fd,),
                    start_new_session=True,
                )
            )
            os.close(write_fd)
            write_fd = -1
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.xvfb.poll() is not None:
                    raise DesktopError("Xvfb did not start")
                ready, _, _ = select.select([read_fd], [], [], remaining)
                if ready:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        raise DesktopError("Xvfb did not report its display")
                    number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

    def _settings(self) -> list[tuple[str, str, str]]:
        """The prefix's registry settings (HKEY_CURRENT_USER key, value name, value as a .reg file
        writes it): every program on one virtual desktop; a crash reported on stderr, not in a dialog
        that would stay on the desktop; outside a Chinese code page, Chinese drawn with the CJK font."""
        settings = [
            (r"Software\Wine\Explorer", "Desktop", f'"{DESKTOP_NAME}"'),
            (r"Software\Wine\Explorer\Desktops", DESKTOP_NAME, f'"{SCREEN_W}x{SCREEN_H}"'),
            (r"Software\Wine\WineDbg", "ShowCrashDialog", "dword:00000000"),
        ]
        if self.codepage not in CHINESE_CODEPAGES:
            # Without these the tool's Chinese menu and box texts are drawn as empty boxes.
            settings += [(r"Software\Wine\Fonts\Replacements", name, f'"{CJK_FONT}"') for name in CJK_LINKED_FONTS]
        return settings

    def _registry_ready(self) -> bool:
        try:
            text = (self.prefix / "user.reg").read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return False
        return all(f'"{name}"={value}' in text for _, name, value in self._settings())

    def _prepare_prefix(self) -> None:
        marker = self.prefix / PREFIX_MARKER
        fresh = not marker.is_file()
        if fresh:
            self.log(f"  creating the Wine prefix {self.prefix} (once, about 15 s)")
            shutil.rmtree(self.prefix, ignore_errors=True)
            self._run_quiet(["wineboot", "-i"], "wineboot", timeout=300)
        if fresh or not self._registry_ready():
            lines = ["REGEDIT4", ""]
            for key in dict.fromkeys(key for key, _, _ in self._settings()):
                lines.append(f"[HKEY_CURRENT_USER\\{key}]")
                lines += [f'"{name}"={value}' for k, name, value in self._settings() if k == key]
                lines.append("")
            reg_file = self.prefix_dir / "settings.reg"
            reg_file.write_text("\r\n".join(lines) + "\r\n", encoding="ascii")
            if self._run_quiet(["wine", "regedit", "/S", winpath(reg_file)], "regedit", timeout=120) != 0:
                raise DesktopError(f"wine regedit /S {reg_file} failed")
            # A clean start: no process of the set-up stays on a desktop of its own. The server writes
            # the registry to user.reg as it ends.
            self.wineserver_kill()
            if not self._registry_ready():
                raise DesktopError(f"the prefix's settings from {reg_file} are not in its registry")
        if fresh:
            # The last step: wineboot, the settings and the server's end (-k, then -w) are behind it.
            marker.write_text(f"made {time.strftime('%Y-%m-%d %H:%M:%S')}, code page {self.codepage}, {self.arch}\n")

    def wineserver_kill(self) -> None:
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=False)

    def _start_shell(self) -> None:
        """wineserver -p, the explorer desktop with its taskbar, and the tray holder."""
        # wineserver -p puts itself in the background and stays until `wineserver -k`.
        self._run_quiet(["wineserver", "-p"], "wineserver", timeout=30)
        # The explorer started here hands the desktop to a process of its own and ends; the desktop's
        # X window tells when it is there (a Wine program started before that would start a second one).
        self.explorer, _ = self._spawn(["wine", "explorer", f"/desktop={DESKTOP_NAME},{SCREEN_W}x{SCREEN_H}"],
                                       "explorer")
        deadline = time.monotonic() + COLD_START_S
        while not self.desktop_window():
            if time.monotonic() >= deadline:
                raise DesktopError("the Wine desktop window did not appear")
            time.sleep(0.1)
        shown = self.probe("--top", "wait", TASKBAR, "-", "1", str(int(COLD_START_S * 1000)), timeout=COLD_START_S + 10)
        if not shown.ok:
            raise DesktopError(f"the desktop's taskbar did not appear: {shown}")
        acp = self.probe("acp")
        if acp.get("acp") != str(self.codepage):
            raise DesktopError(f"the ANSI code page is {acp.get('acp')}, not {self.codepage} "
                               f"(is LC_ALL={CODEPAGES[self.codepage]} honoured?)")
        self.trayholder = self.start_wine(self.helper("trayholder.exe"), name="trayholder")
        if not self.trayholder.wait_line(r"^ready \d+", COLD_START_S):
            raise DesktopError(f"trayholder.exe did not add its icon: {self.trayholder.output().strip()!r}")

    # --- Steady state ------------------------------------------------------------------------------

    def unix_pids(self, image: str) -> list[int]:
        """The Linux processes of the prefix that run a program of that name (e.g. "vantorel.exe")."""
        found = []
        for pid in prefix_pids(self.prefix):
            try:
                if Path(f"/proc/{pid}/comm").read_text().strip() == image[:15]:
                    found.append(pid)
            except OSError:
                pass
        return found

    def prefix_run_times(self) -> dict[int, float]:
        """The scheduler's run time so far of each process of the prefix that still runs, in ms."""
        times = {}
        for pid in prefix_pids(self.prefix):
            try:
                times[pid] = run_time_ms(pid)
            except OSError:
                pass
        return times

    def wait_quiet(self, limit: float = COLD_START_S) -> float:
        """Waits until the prefix's processes are at rest (what `wineserver -w` does for a server
        that ends, for this one that stays): less than QUIET_CPU_MS of CPU over QUIET_WINDOW_S.
        Returns the seconds it took; raises BusyPrefix, naming the processes that used the CPU in the
        last window and their figures, after the limit."""
        begun = time.monotonic()
        before = self.prefix_run_times()
        while True:
            time.sleep(QUIET_WINDOW_S)  # one measuring window, not a wait for a state
            after = self.prefix_run_times()
            used = {pid: ms - before.get(pid, 0.0) for pid, ms in after.items()}
            total = sum(used.values())
            if total < QUIET_CPU_MS:
                return time.monotonic() - begun
            if time.monotonic() - begun >= limit:
                busiest = sorted(((ms, pid) for pid, ms in used.items() if ms >= 1.0), reverse=True)[:6]
                names = ", ".join(f"{process_name(pid)} (PID {pid}) {ms:.0f} ms" for ms, pid in busiest)
                raise BusyPrefix(f"Wine was still busy {limit:.0f} s after the warm-up: {total:.0f} ms of CPU "
                                 f"in the last {QUIET_WINDOW_S:.1f} s (at rest: below {QUIET_CPU_MS:.0f} ms), "
                                 f"by {names or 'processes that ended meanwhile'}")
            before = after

    def warm_up(self, tool: Path | None = None, extra: list[tuple[Path, list[str]]] | None = None) -> None:
        """Brings a new desktop session to its steady state before anything is timed: starts and ends
        each helper program and the tool once (a new prefix loads and sets up their DLLs, fonts and
        services on first use, which makes the first start of each much slower than the next), then
        waits until Wine is at rest. Prints how long that took."""
        begun = time.monotonic()
        started = 0
        event = f"VantorelWarmUp_{os.getpid()}"
        fixture = self.start_wine(self.helper("fixture.exe"), "progman", "--stop", event, name="warm-fixture")
        if not fixture.wait_line(r"^ready \d+", COLD_START_S):
            raise DesktopError(f"warm-up: the fixture did not come up: {fixture.output().strip()!r}")
        self.probe("setevent", event, timeout=COLD_START_S)
        if fixture.wait(COLD_START_S) is None:
            raise DesktopError("warm-up: the fixture did not end")
        started += 2
        runs = [(self.helper("timeline.exe"), ["100", TASKBAR, "-"]), (self.helper("buttons.exe"), []),
                (self.shell_helper("probe.exe"), ["--top", "shows", TASKBAR, "100"])]
        for exe, args in runs + list(extra or []):
            rc, _ = self.run_wine(exe, *args, timeout=COLD_START_S)
            if rc is None:
                raise DesktopError(f"warm-up: {exe.name} did not end within {COLD_START_S:.0f} s")
            started += 1
        self.tool_failure = None
        if tool is not None and tool.is_file():
            self.tool_failure = self._warm_tool(tool)
            self.probe("--top", "show", TASKBAR)
            started += 1
            if self.tool_failure is not None:
                self.log(f"  warm-up: {self.tool_failure}")
        busy = time.monotonic() - begun
        try:
            quiet = self.wait_quiet()
        except BusyPrefix as busy_prefix:
            # The cases may still pass on a busy machine: the runner reports the fault once and goes on.
            self.setup_faults.append(str(busy_prefix))
            self.log(f"  warm-up: {busy_prefix}")
            return
        self.log(f"  steady state in {busy + quiet:.1f} s: {started} programs started and ended once in "
                 f"{busy:.1f} s, then Wine at rest after {quiet:.1f} s more")

    def _warm_tool(self, tool: Path) -> str | None:
        """Starts the tool, waits for its window, closes it and waits for its end with exit code 0; what
        went wrong instead, with its exit code and Wine's last lines for it, or None."""
        try:
            program = self.start_program(tool)
        except DesktopError as error:
            return f"{tool.name} did not start in the warm-up: {error}"
        try:
            # Its window, looked for a second at a time so that an early end is seen at once.
            deadline = time.monotonic() + COLD_START_S
            while not self.probe("--top", "--pid", str(program.win_pid), "wait", HOST_CLASS, "-", "exists", "1000",
                                 timeout=COLD_START_S).ok:
                if program.ended():
                    return program.failure(f"{tool.name} ended in the warm-up before its window existed")
                if time.monotonic() >= deadline:
                    return program.failure(f"{tool.name}'s window did not appear within {COLD_START_S:.0f} s of "
                                           "its start in the warm-up")
            self.probe("--top", "close", HOST_CLASS)
            code = program.wait_exit(COLD_START_S)
            if code is None:
                return program.failure(f"{tool.name} did not end within {COLD_START_S:.0f} s of WM_CLOSE in "
                                       "the warm-up")
            if code != 0:
                return program.failure(f"{tool.name} ended in the warm-up on WM_CLOSE, not with exit code 0")
            return None
        finally:
            if not program.ended():
                program.kill()
            program.runner.kill()

    def start(self) -> None:
        self._lock()
        shutil.rmtree(self.logs, ignore_errors=True)
        self.env = self._base_env()
        if self.use_user_display:
            self.display = os.environ.get("DISPLAY")
            if not self.display:
                raise DesktopError("DISPLAY is not set")
        else:
            self._start_xvfb()
        self.env["DISPLAY"] = self.display
        # A wineserver left over from an earlier run that was cut short.
        self.wineserver_kill()
        self._prepare_prefix()
        self._start_shell()
        self.warm_up(self.warm_tool, self.warm_extra)

    def restart_shell(self) -> None:
        """After an abnormal end: everything in the prefix ended, a new desktop and tray holder, brought
        to its steady state again."""
        self.end_all_wine()
        self._start_shell()
        self.warm_up(self.warm_tool, self.warm_extra)

    def end_all_wine(self) -> None:
        """Ends every Wine process this session started (by PID), then the rest with wineserver -k."""
        keep = self.xvfb
        with self.procs_lock:
            procs = [p for p in self.procs if p is not keep]
        for popen in procs:
            self.end_process(popen, grace=0.5)
        self.wineserver_kill()
        self.explorer = None
        self.trayholder = None

    def stop(self) -> None:
        try:
            if self.env:
                self.end_all_wine()
        finally:
            self.end_process(self.xvfb)
            self.xvfb = None
            if self.lock_file is not None:
                self.lock_file.close()
                self.lock_file = None
