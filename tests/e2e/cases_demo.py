"""The end-to-end case that takes the README's pictures on the demo desktop (see demo.py).

The pictures go to build/screenshots/demo/; `python3 tests/e2e/demo.py --copy-to-docs` copies those
that changed to docs/.
"""

from __future__ import annotations

import shutil

from demo import (
    CASE_PICTURES,
    GIF_LIMIT,
    DemoError,
    Session,
    shoot,
    check_desktop,
    check_no_tray_icon,
    make_pictures,
)
from run_e2e import CaseFailure, Ctx, case


@case("demo-pictures", timeout=180)
def demo_pictures(ctx: Ctx) -> None:
    """On the demo desktop (a dozen icons, the taskbar, no other notification icon) the pictures: before
    start-up; cleared after "Success!" and 3 s idle (one plain colour); back after a mouse move with the
    tool's icon; a GIF of the clearing and return under 500 KB; the menu; the suspended menu
    ("开启自动隐藏"); then "退出" ends the tool with 0."""
    shutil.rmtree(CASE_PICTURES, ignore_errors=True)
    # The shell is started again after the case: its tray holder is gone.
    ctx.mark_dirty("the demo ended the tray holder")
    session = Session(ctx.desk, max(10.0, ctx.remaining() - 10.0), log=ctx.runner.log)
    try:
        session.remove_tray_holder()
        session.start_desktop()
        before = shoot(session, CASE_PICTURES / "before.png")
        check_desktop(before, session.items, tray_icon=False)
        check_no_tray_icon(before)
        tool = ctx.start_tool()
        session.press_ok(tool)
        saved = make_pictures(session, tool, CASE_PICTURES)
    except DemoError as error:
        raise CaseFailure(str(error)) from None
    finally:
        session.end_desktop()
    gif = CASE_PICTURES / "clearing.gif"
    ctx.check(gif in saved and gif.stat().st_size < GIF_LIMIT, f"{gif} is missing or too big")
    ctx.note(f"{len(saved) + 1} pictures in {CASE_PICTURES}, the GIF {gif.stat().st_size // 1024} KB")
