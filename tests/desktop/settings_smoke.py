"""The settings and printer pages of the real program, opened from the shell page's rail and
driven with xdotool: the start-at-login switch writes and removes the autostart entry, and a
printer setting saved on the printer page is used by the next sale's receipt.

Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario autostart
"""
import os
import subprocess
import time

from cashier_smoke import BARCODE, drain
from pages_smoke import MIN_H, MIN_W, RAIL_X, START, TABS, calls
from smoke import Program, check, wait_for

RAIL_Y = {tab: y for tab, y, _, _ in TABS}
SWITCH_OFF = bytes.fromhex("E4DACE")  # an unset switch of the light theme
PAY_OFF = bytes.fromhex("E4D9CE")  # the cashier's pay button while the cart is empty
# ASCII: xdotool types other characters through a remapped key, which a busy machine garbles.
FOOTER = "Thanks T80 see you"


def open_shell(s, program):
    """The shell page in the light theme at the minimum size; returns the program and window."""
    pages = s.dir("pages")
    with open(os.path.join(pages, "start.html"), "w") as f:
        f.write(START.replace("@THEME@", "light"))
    prog = Program(s, program, {"TILLVANE_TEST_DIR": pages})
    wait_for(lambda: calls(prog, "day_stat") >= 1, 30, "the shell page's figures")
    wid = s.main_window()
    s.x("xdotool", "windowsize", wid, str(MIN_W), str(MIN_H))
    wait_for(lambda: s.geometry(wid)[2:] == (MIN_W, MIN_H), 5, "the minimum size")
    s.x("xdotool", "windowactivate", "--sync", wid)
    return prog, wid


def click(s, wid, x, y):
    x0, y0, _, _ = s.geometry(wid)
    s.x("xdotool", "mousemove", str(x0 + x), str(y0 + y), "click", "1")


def open_tab(s, prog, wid, tab, first_call):
    before = calls(prog, first_call)
    click(s, wid, RAIL_X, RAIL_Y[tab])
    # Off the window, so the button's tooltip covers nothing.
    x0, y0, _, _ = s.geometry(wid)
    s.x("xdotool", "mousemove", str(x0 + MIN_W + 200), str(y0 + MIN_H + 200))
    wait_for(lambda: calls(prog, first_call) > before, 20, "the %s page's %s" % (tab, first_call))
    time.sleep(1.5)  # paint, and the loading overlay's fade


def window_rgb(s, wid):
    return subprocess.run(
        ["import", "-window", wid, "-depth", "8", "rgb:-"], env=s.env, capture_output=True, timeout=20
    ).stdout


def off_switch(s, wid):
    """The box (x, y, w, h) holding every pixel of an unset switch's colour, or None."""
    rgb = window_rgb(s, wid)
    width = s.geometry(wid)[2]
    xs, ys = [], []
    at = rgb.find(SWITCH_OFF)
    while at != -1:
        if at % 3 == 0:
            xs.append(at // 3 % width)
            ys.append(at // 3 // width)
        at = rgb.find(SWITCH_OFF, at + 1)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def scenario_autostart(s, program):
    prog, wid = open_shell(s, program)
    open_tab(s, prog, wid, "set", "is_autostart")
    line = prog.wait_line(r"^\[tillvane-test\] is_autostart ")
    check(line == "[tillvane-test] is_autostart ok false", "a new machine: " + line)
    # Of the page's switches only start at login is off on a new machine.
    box = wait_for(lambda: off_switch(s, wid), 10, "the start-at-login switch")
    check(box[2] <= 42 and box[3] <= 24, "more than one switch is off: %r" % (box,))
    sx, sy = box[0] + box[2] // 2, box[1] + box[3] // 2
    entry = os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "com.quorlan.tillvane.desktop")

    def toggle(n):
        click(s, wid, sx, sy)
        wait_for(lambda: calls(prog, "set_autostart") >= n, 10, "set_autostart #%d" % n)
        line = [l for l in prog.output() if l.startswith("[tillvane-test] set_autostart ")][-1]
        check(line == "[tillvane-test] set_autostart ok null", line)

    toggle(1)
    with open(entry) as f:
        check('\nExec="%s"\n' % program in f.read(), "autostart entry for %s" % program)
    wait_for(lambda: off_switch(s, wid) is None, 5, "the switch to show on")
    toggle(2)
    check(not os.path.exists(entry), "the autostart entry is still there")
    wait_for(lambda: off_switch(s, wid) == box, 5, "the switch to show off")


def scenario_printer(s, program):
    fifo = os.path.join(s.tmp, "printer.fifo")
    os.mkfifo(fifo)
    # Held open for reading and writing, so every print job finds a reader.
    fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        prog, wid = open_shell(s, program)
        open_tab(s, prog, wid, "print", "get_printer")
        # Into the page's heading, then by its tab order: the address, 80mm, the footer, save.
        click(s, wid, 600, 85)
        time.sleep(0.3)
        for step in (
            ["key", *["Tab"] * 6, "ctrl+a"],
            ["type", "--delay", "12", fifo],
            ["key", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "ctrl+a"],
            ["type", "--delay", "30", FOOTER],
            ["key", *["shift+Tab"] * 10, "space"],
        ):
            s.x("xdotool", *step)
            time.sleep(0.5)  # a loaded machine's web process lags behind the keys
        prog.wait_line(r"^\[tillvane-test\] set_printer ok null$", 10)
        prog.wait_line(r"^\[tillvane-test\] set_store ok ", 10)
        s.screenshot("desktop-printer-saved.png")

        # The next sale, without a restart: the scanner into the cashier screen, then cash.
        open_tab(s, prog, wid, "cash", "search_goods")
        # 现金收款 spans the foot of the cart; a point left of its text shows whether it is enabled.
        px, py = MIN_W - 330, MIN_H - 70
        at = 3 * (py * MIN_W + px)
        wait_for(lambda: window_rgb(s, wid)[at : at + 3] == PAY_OFF, 10, "the empty cart")
        s.x("xdotool", "type", "--delay", "12", BARCODE)
        s.x("xdotool", "key", "Return")
        wait_for(
            lambda: window_rgb(s, wid)[at : at + 3] not in (b"", PAY_OFF),
            10,
            "the scanned line to enable the pay button",
        )
        click(s, wid, px, py)
        prog.wait_line(r"^\[tillvane-test\] checkout ok ", 20)
        prog.wait_line(r"^\[tillvane-test\] print_receipt ok null$", 30)
        data = wait_for(lambda: (lambda b: b if len(b) > 64 else None)(drain(fd)), 10, "the printer's bytes")
        text = data.decode("gbk", errors="replace")
        check(FOOTER in text and "谢谢惠顾" not in text, "the footer on the receipt: %r" % text)
        check("-" * 48 in text and "-" * 49 not in text, "not 80 mm wide: %r" % text)
    finally:
        os.close(fd)
