"""The end-to-end cases that take the README's pictures on the demo desktop (see demo.py).

The pictures go to build/screenshots/demo/ and (in code page 1252) build/screenshots/demo-cp1252/;
`python3 tests/e2e/demo.py --copy-to-docs` copies those that changed to docs/.
"""

from __future__ import annotations

import shutil

from demo import (
    CASE_PICTURES,
    CASE_PICTURES_CP1252,
    GIF_LIMIT,
    MENU_EXIT,
    MENU_SUSPEND,
    DemoError,
    Session,
    shoot,
    check_desktop,
    check_glyphs,
    check_no_tray_icon,
    make_pictures,
    menu_picture,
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


@case("demo-menu-cp1252", timeout=120, codepages=(1252,))
def demo_menu_cp1252(ctx: Ctx) -> None:
    """On an English Windows (code page 1252) the demo desktop's tray menu reads "关闭自动隐藏" / "退出"
    and is drawn in Chinese characters, not boxes (the menu font draws each of them): the picture
    docs/demo-menu-cp1252.png. "退出" then ends the tool with 0."""
    shutil.rmtree(CASE_PICTURES_CP1252, ignore_errors=True)
    ctx.mark_dirty("the demo ended the tray holder")
    session = Session(ctx.desk, max(10.0, ctx.remaining() - 10.0), log=ctx.runner.log)
    path = CASE_PICTURES_CP1252 / "menu.png"
    try:
        check_glyphs(session, [MENU_SUSPEND, MENU_EXIT])
        session.remove_tray_holder()
        session.start_desktop()
        tool = ctx.start_tool()
        session.press_ok(tool)
        # Closing the box is input: the tool's start-up settles (hidden 3 s later) before the picture.
        session.wait_cleared()
        session.bring_back()
        menu = menu_picture(session, path)
        session.choose(menu, MENU_EXIT)
    except DemoError as error:
        raise CaseFailure(str(error)) from None
    finally:
        session.end_desktop()
    ctx.expect_exit(tool, 0, timeout=10)
    ctx.note(f"the menu {menu.texts} in {path}")
