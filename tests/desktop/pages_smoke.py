"""Every rail tab of the real program's shell page at the minimum window size, in the light and the
dark theme: each tab's local page is served into the frame and answers its first command, and a
screenshot of the window is kept as page-TAB-THEME.png in the artifacts folder, so anyone can look
at what a shop owner sees.

Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario pages
"""
import os
import time

from smoke import Program, check, wait_for

MIN_W, MIN_H = 1180, 680
# Centres of the collapsed rail's buttons at the minimum size, top to bottom, the file each tab
# loads into the frame (None: the member tab reuses the lookup page, the work tab shows the web
# administration site) and the command that page calls first (None: it calls none, or only the
# cloud).
TABS = [
    ("cash", 183, "/cash.html", "search_goods"),
    ("order", 227, "/orders.html", "list_orders"),
    ("stock", 271, "/lookup.html", "list_stock"),
    ("member", 315, None, "list_members"),
    ("remind", 378, "/reminders.html", None),
    ("sync", 422, "/sync.html", "sync_state"),
    ("print", 466, "/print.html", "get_printer"),
    ("set", 646, "/settings.html", "account_info"),
    ("work", 120, None, None),
]
RAIL_X = 31

# Puts the theme into the app origin's storage with the rail as it starts on a new machine, then opens the shell page as the window would.
START = """<!doctype html><meta charset="utf-8"><title>汀芜老板</title><script>
localStorage.setItem('zqv_theme', '@THEME@');
localStorage.removeItem('railMini2');
location.replace('/index.html');
</script>"""


def calls(prog, cmd):
    return sum(1 for l in prog.output() if l.startswith("[tillvane-test] %s " % cmd))


def served(prog, path):
    return sum(1 for l in prog.output() if l == "[tillvane-serve] " + path)


def shoot(s, wid, name):
    os.makedirs(s.artifacts, exist_ok=True)
    path = os.path.join(s.artifacts, name)
    s.x("import", "-window", wid, path)
    check(os.path.getsize(path) > 0, "no screenshot " + name)


def one_theme(s, program, theme):
    pages = s.dir("pages-" + theme)
    with open(os.path.join(pages, "start.html"), "w") as f:
        f.write(START.replace("@THEME@", theme))
    prog = Program(s, program, {"TILLVANE_TEST_DIR": pages})
    try:
        # The shell page stores the guest as the active account, so a second start names it.
        prog.wait_line(r"^\[tillvane\] 本地库 .*/data/guest\.db 账号 ")
        wait_for(lambda: calls(prog, "day_stat") >= 1, 30, "the shell page's figures")
        wid = s.main_window()
        s.x("xdotool", "windowsize", wid, str(MIN_W), str(MIN_H))
        wait_for(lambda: s.geometry(wid)[2:] == (MIN_W, MIN_H), 5, "the minimum size")
        s.x("xdotool", "windowactivate", "--sync", wid)
        time.sleep(1)
        for tab, y, page, cmd in TABS:
            before = calls(prog, cmd) if cmd else 0
            loads = served(prog, page) if page else 0
            x0, y0, _, _ = s.geometry(wid)
            s.x("xdotool", "mousemove", str(x0 + RAIL_X), str(y0 + y), "click", "1")
            # Off the window, so the button's tooltip neither shows in the picture nor covers
            # the next button.
            s.x("xdotool", "mousemove", str(x0 + MIN_W + 200), str(y0 + MIN_H + 200))
            if page:
                wait_for(lambda: served(prog, page) > loads, 20, "the %s tab's %s" % (tab, page))
            if cmd:
                wait_for(lambda: calls(prog, cmd) > before, 20, "the %s page's %s" % (tab, cmd))
            time.sleep(2.5)  # paint, and the loading overlay's fade
            shoot(s, wid, "page-%s-%s.png" % (tab, theme))
        # The rail expanded takes 126 px more from the cashier screen, the widest page.
        x0, y0, _, _ = s.geometry(wid)
        for y in (75, 183):
            s.x("xdotool", "mousemove", str(x0 + RAIL_X), str(y0 + y), "click", "1")
            s.x("xdotool", "mousemove", str(x0 + MIN_W + 200), str(y0 + MIN_H + 200))
            time.sleep(1.5)
        shoot(s, wid, "page-cash-rail-open-%s.png" % theme)
        err = [l for l in prog.output() if " err " in l and "check_update" not in l]
        check(not err, "%s: failed calls: %s" % (theme, err[:5]))
    finally:
        prog.p.terminate()
        prog.p.wait(10)


def scenario_pages(s, program):
    for theme in ("light", "dark"):
        one_theme(s, program, theme)
