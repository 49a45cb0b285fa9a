#!/usr/bin/env python3
"""Smoke tests of the real desktop program on an Xvfb screen with openbox.

Run inside dbus-run-session (the single-instance hand-over needs a session bus):
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario bridge
Every scenario, those of the *_smoke.py modules too, runs through this file; SCENARIOS lists them.
A missing or failing X server is a failure, never a skip.
"""
import argparse
import http.server
import importlib
import json
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "汀芜老板"


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


def wait_for(fn, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        v = fn()
        if v:
            return v
        time.sleep(0.1)
    raise Fail("timed out waiting for " + what)


class Session:
    """One X screen, a window manager and temporary XDG folders."""

    def __init__(self, artifacts):
        self.tmp = tempfile.mkdtemp(prefix="tillvane-desktop-")
        self.artifacts = artifacts
        self.procs = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        num = self.start_x()
        self.env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "TILLVANE_TEST_DIR", "TILLVANE_TEST_FRAME_ORIGIN"):
            self.env.pop(k, None)
        home = self.dir("home")
        run = self.dir("run")
        os.chmod(run, 0o700)
        bin_dir = self.dir("bin")
        self.opened = os.path.join(self.tmp, "opened.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env.update(
            {
                "DISPLAY": ":" + num,
                "GDK_BACKEND": "x11",
                "HOME": home,
                "NO_AT_BRIDGE": "1",
                "XDG_DATA_HOME": self.dir("data"),
                "XDG_CONFIG_HOME": self.dir("config"),
                "XDG_CACHE_HOME": self.dir("cache"),
                "XDG_RUNTIME_DIR": run,
                "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            }
        )
        self.data_dir = os.path.join(self.env["XDG_DATA_HOME"], "com.quorlan.tillvane")
        wm_log = open(os.path.join(self.tmp, "openbox.txt"), "w+")
        wm = subprocess.Popen(["openbox"], env=self.env, stdout=wm_log, stderr=wm_log)
        self.procs.append(wm)
        time.sleep(0.5)
        if wm.poll() is not None:
            wm_log.seek(0)
            raise Fail("openbox did not start: " + wm_log.read()[-2000:])

    def start_x(self):
        """Starts Xvfb on a free display; parallel runs may race for one, so retry a few times."""
        last = ""
        for _ in range(5):
            r, w = os.pipe()
            try:
                xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                    pass_fds=(w,),
                    stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE,
                )
            except OSError as e:
                raise Fail("Xvfb cannot start: %s" % e)
            os.close(w)
            ready, _, _ = select.select([r], [], [], 15)
            num = os.read(r, 32).decode().strip() if ready else ""
            os.close(r)
            if num:
                env = dict(os.environ, DISPLAY=":" + num)
                ok = (
                    subprocess.run(["xwininfo", "-root"], env=env, capture_output=True, timeout=10).returncode
                    == 0
                )
                if ok and xvfb.poll() is None:
                    self.procs.append(xvfb)
                    return num
            xvfb.kill()
            last = xvfb.communicate()[1].decode(errors="replace")[-1000:]
            time.sleep(0.3)
        raise Fail("Xvfb cannot start an X server: " + last)

    def dir(self, name):
        p = os.path.join(self.tmp, name)
        os.makedirs(p, exist_ok=True)
        return p

    def x(self, *args):
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20)
        return r.stdout

    def windows(self):
        out = self.x("xdotool", "search", "--name", "^%s$" % TITLE)
        return [w for w in out.split()]

    def main_window(self):
        return wait_for(lambda: (self.windows() or [None])[0], 20, "the main window")

    def viewable(self, wid):
        return "IsViewable" in self.x("xwininfo", "-id", wid)

    def geometry(self, wid):
        out = self.x("xdotool", "getwindowgeometry", "--shell", wid)
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def screenshot(self, name):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name)
        self.x("import", "-window", "root", path)
        return path

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Program:
    """The program under test, its standard output collected line by line."""

    def __init__(self, session, program, extra_env=None):
        env = dict(session.env)
        env.update(extra_env or {})
        self.err_path = os.path.join(session.tmp, "stderr-%d.txt" % len(session.procs))
        self.err = open(self.err_path, "w")
        self.p = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=self.err, text=True)
        session.procs.append(self.p)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def output(self):
        with self.lock:
            return list(self.lines)

    def wait_line(self, pattern, timeout=30):
        rx = re.compile(pattern)
        return wait_for(
            lambda: next((l for l in self.output() if rx.search(l)), None),
            timeout,
            "a line matching %r" % pattern,
        )

    def stderr(self):
        self.err.flush()
        with open(self.err_path) as f:
            return f.read()[-4000:]


def kv(session, key):
    db = sqlite3.connect(os.path.join(session.data_dir, "data", "guest.db"), timeout=5)
    try:
        row = db.execute("SELECT v FROM kv WHERE k=?", (key,)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def set_kv(session, key, value):
    db = sqlite3.connect(os.path.join(session.data_dir, "data", "guest.db"), timeout=5)
    try:
        db.execute("INSERT INTO kv(k,v) VALUES(?,?) ON CONFLICT(k) DO UPDATE SET v=excluded.v", (key, value))
        db.commit()
    finally:
        db.close()


def start_line(prog):
    return prog.wait_line(r"^\[tillvane\] 本地库 .*/data/guest\.db 账号 未登录 设备号 ZQV-\d{6}$")


class ForeignSite:
    """Another origin on 127.0.0.1, framed by the test page; records what its page reports."""

    def __init__(self):
        reports = self.reports = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=HERE, **kw)

            def do_GET(self):
                if self.path.startswith("/report?"):
                    reports.append(json.loads(urllib.parse.unquote(self.path[len("/report?") :])))
                    self.send_response(204)
                    self.end_headers()
                    return
                super().do_GET()

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def scenario_bridge(s, program):
    site = ForeignSite()
    try:
        pages = s.dir("pages")
        with open(os.path.join(HERE, "start.html")) as f:
            start = f.read().replace("@FOREIGN@", site.origin)
        with open(os.path.join(pages, "start.html"), "w") as f:
            f.write(start)
        shutil.copy(os.path.join(HERE, "child.html"), pages)
        prog = Program(
            s,
            program,
            {
                "TILLVANE_TEST_DIR": pages,
                "TILLVANE_TEST_FRAME_ORIGIN": site.origin,
                "TILLVANE_TEST_EMIT": 'test-event {"x":"cash"}',
            },
        )
        start_line(prog)
        wait_for(
            lambda: len([l for l in prog.output() if " device_no " in l]) >= 2,
            30,
            "the top page and its own frame to finish",
        )
        wait_for(lambda: any("own" in r for r in site.reports), 20, "the foreign frame's report")
        wait_for(lambda: any("no_leak" in l for l in prog.output()), 20, "the top page's calls")
        # Zoom keys and Ctrl with the wheel leave the zoom set by the page (1.25) as it is.
        wid = s.main_window()
        s.x("xdotool", "windowactivate", "--sync", wid)
        x, y, w, h = s.geometry(wid)
        s.x(
            "xdotool",
            "mousemove",
            str(x + w // 2),
            str(y + h // 2),
            "key",
            "ctrl+plus",
            "ctrl+equal",
            "ctrl+minus",
            "keydown",
            "ctrl",
            "click",
            "4",
            "click",
            "5",
            "keyup",
            "ctrl",
        )
        time.sleep(0.5)
        # A native event reaches the top page and its own frame, not the foreign one.
        os.kill(prog.p.pid, signal.SIGUSR2)
        top = prog.wait_line(r"^\[tillvane-test\] got_cash_\d+ err", 10)
        prog.wait_line(r"^\[tillvane-test\] child_got_cash err", 10)
        css_width = int(re.search(r"got_cash_(\d+)", top).group(1))
        check(abs(css_width - s.geometry(wid)[2] / 1.25) <= 1, "zoom changed: %s" % top)
        check(s.viewable(s.main_window()), "window shown again after the calls")
        try:
            code = prog.p.wait(15)
        except subprocess.TimeoutExpired:
            raise Fail("quit_app did not end the program")
        check(code == 0, "quit_app exit code %d" % code)
        calls = [
            l[len("[tillvane-test] ") :]
            for l in prog.output()
            if l.startswith("[tillvane-test] ") and "got_cash" not in l
        ]
        devices = [c for c in calls if c.startswith("device_no ")]
        check(all(re.fullmatch(r'device_no ok "ZQV-\d{6}"', c) for c in devices), devices)
        dd = s.data_dir
        want = [
            r'app_info ok \{"device_no":"ZQV-\d{6}","db_path":"%s","version":"2\.0\.15"\}'
            % re.escape(dd + "/data/guest.db"),
            'get_close_action ok "tray"',
            "set_zoom ok null",
            re.escape(
                'set_zoom err "invalid args `scale` for command `set_zoom`: invalid type: '
                'string \\"1.2\\", expected f64"'
            ),
            "set_zoom ok null",
            "win_toggle_max ok true",
            "win_toggle_max ok false",
            "win_min ok null",
            "show_window ok null",
            "win_hide ok null",
            "show_window ok null",
            'open_data_dir ok "%s"' % re.escape(dd),
            'open_backup_dir ok "%s"' % re.escape(dd + "/backups"),
            "clear_web_data ok null",
            'ls_null err "Command ls_null not found"',
            "set_close_action ok null",
            'get_close_action ok "tray"',
            'Win_min err "Command Win_min not found"',
            "set_close_action ok null",
            'no_leak err "Command no_leak not found"',
            "quit_app ok null",
        ]
        got = [c for c in calls if not c.startswith("device_no ")]
        check(len(got) == len(want), "calls from the pages:\n" + "\n".join(got))
        for g, w in zip(got, want):
            check(re.fullmatch(w, g), "call %r does not match %r" % (g, w))
        with open(s.opened) as f:
            check(f.read().split("\n")[:2] == [dd, dd + "/backups"], "folders opened")
        check(os.path.isdir(dd + "/backups"), "backups folder created")
        report = next(r for r in site.reports if "own" in r)
        geo = wait_for(
            lambda: [r["geo"] for r in site.reports if "geo" in r], 10, "the foreign frame's location request"
        )
        check(geo == [1], "the foreign frame's location request was not refused: %r" % geo)
        check(not any(r.get("leaked") for r in site.reports), "the foreign frame got the event")
        check(
            report["own"] == "undefined"
            and report["parent"] == "threw"
            and report["top"] == "threw"
            and report["post"] == "threw",
            "the foreign frame reached the bridge: %r" % report,
        )
        time.sleep(0.5)
        check(kv(s, "close_action") == "tray", "a foreign call changed the close action")
    finally:
        site.close()


NAVIGATE_PAGE = """<!doctype html><html><body><script>
var n = Number(localStorage.getItem('n') || 0);
localStorage.setItem('n', n + 1);
window.tillvane.invoke('visit_' + n, {}).catch(function () {});
if (n === 0) setTimeout(function () { location.href = '@FOREIGN@/foreign.html'; }, 300);
if (n === 1) {
  setTimeout(function () { location.href = 'data:text/html,<p>x'; }, 300);
  setTimeout(function () { window.tillvane.invoke('done', {}); }, 900);
}
</script></body></html>"""


def scenario_navigate(s, program):
    """The top page stays on the app origin: a frame origin is replaced, any other refused."""
    site = ForeignSite()
    try:
        pages = s.dir("pages")
        with open(os.path.join(pages, "start.html"), "w") as f:
            f.write(NAVIGATE_PAGE.replace("@FOREIGN@", site.origin))
        prog = Program(s, program, {"TILLVANE_TEST_DIR": pages, "TILLVANE_TEST_FRAME_ORIGIN": site.origin})
        start_line(prog)
        prog.wait_line(r"^\[tillvane-test\] done ", 20)
        calls = [l.split()[1] for l in prog.output() if l.startswith("[tillvane-test] ")]
        check(calls == ["visit_0", "visit_1", "done"], "top page visits: %r" % calls)
        # While it lasted, the foreign top page had no bridge.
        check(
            all(
                r.get("own") == "undefined" and r.get("post") == "threw"
                for r in site.reports
                if "geo" not in r
            ),
            "the foreign top page reached the bridge: %r" % site.reports,
        )
    finally:
        site.close()


NO_FILE_MANAGER_PAGE = """<!doctype html><html><body><script>
window.tillvane.invoke('open_backup_dir', {}).catch(function () {}).then(function () {
  window.tillvane.invoke('quit_app', {});
});
</script></body></html>"""


def scenario_no_file_manager(s, program):
    """Without a file manager to start, the folder is still made and the system's text comes back."""
    pages = s.dir("pages")
    with open(os.path.join(pages, "start.html"), "w") as f:
        f.write(NO_FILE_MANAGER_PAGE)
    os.remove(os.path.join(s.dir("bin"), "xdg-open"))
    prog = Program(s, program, {"TILLVANE_TEST_DIR": pages, "PATH": s.dir("bin")})
    start_line(prog)
    line = prog.wait_line(r"^\[tillvane-test\] open_backup_dir ", 20)
    check(line == '[tillvane-test] open_backup_dir err "No such file or directory"', line)
    check(os.path.isdir(os.path.join(s.data_dir, "backups")), "backups folder not created")
    check(prog.p.wait(15) == 0, "quit_app exit code")


def scenario_window(s, program):
    prog = Program(s, program)
    start_line(prog)
    wid = s.main_window()
    wait_for(lambda: s.viewable(wid), 10, "the window to show")
    time.sleep(1.5)  # first paint of the page
    x, y, w, h = s.geometry(wid)
    check((w, h) == (1300, 800), "start size %dx%d" % (w, h))
    check(abs(x - 310) <= 40 and abs(y - 140) <= 40, "not centred: %d,%d" % (x, y))
    s.screenshot("desktop-window.png")

    # A press on the bar's empty area moves the window; a press on its title text does not.
    def drag(dx, dy, from_x, from_y):
        s.x(
            "xdotool",
            "mousemove",
            str(from_x),
            str(from_y),
            "mousedown",
            "1",
            "sleep",
            "0.2",
            "mousemove",
            str(from_x + dx // 2),
            str(from_y + dy // 2),
            "sleep",
            "0.1",
            "mousemove",
            str(from_x + dx),
            str(from_y + dy),
            "sleep",
            "0.2",
            "mouseup",
            "1",
        )
        time.sleep(0.5)

    drag(100, 60, x + 650, y + 18)
    nx, ny, _, _ = s.geometry(wid)
    check(
        (nx, ny) == (x + 100, y + 60), "drag region did not move the window: %d,%d -> %d,%d" % (x, y, nx, ny)
    )
    drag(100, 60, nx + 24, ny + 18)
    check(s.geometry(wid)[:2] == (nx, ny), "a press on a child of the bar moved the window")
    s.x("xdotool", "mousemove", str(nx + 650), str(ny + 18), "click", "--repeat", "2", "--delay", "80", "1")
    wait_for(lambda: s.geometry(wid)[2:] == (1920, 1080), 5, "a double press to maximise")
    s.x("xdotool", "mousemove", "1000", "18", "click", "--repeat", "2", "--delay", "80", "1")
    wait_for(lambda: s.geometry(wid)[2:] == (1300, 800), 5, "a double press to restore")

    # The frameless window's bottom-right edge resizes it.
    x, y, w, h = s.geometry(wid)
    drag(60, 40, x + w - 2, y + h - 2)
    check(s.geometry(wid) == (x, y, w + 60, h + 40), "edge resize: %r" % (s.geometry(wid),))

    # The minimum size holds against a smaller request.
    s.x("xdotool", "windowsize", wid, "600", "400")
    time.sleep(0.8)
    _, _, w, h = s.geometry(wid)
    check(w >= 1180 and h >= 680, "shrunk below the minimum: %dx%d" % (w, h))
    s.x("xdotool", "windowsize", wid, "1400", "900")
    wait_for(lambda: s.geometry(wid)[2:] == (1400, 900), 5, "a larger size")


def close_request(s, wid):
    s.x("xdotool", "windowactivate", "--sync", wid)
    time.sleep(0.3)
    s.x("xdotool", "key", "--clearmodifiers", "alt+F4")


def scenario_close(s, program):
    prog = Program(s, program)
    start_line(prog)
    wid = s.main_window()
    wait_for(lambda: s.viewable(wid), 10, "the window to show")
    # No close action stored: a close request hides the window and the program keeps running.
    close_request(s, wid)
    wait_for(lambda: not s.viewable(wid), 5, "the window to hide")
    time.sleep(0.5)
    check(prog.p.poll() is None, "the program ended on a close request with action tray")

    # A second launch hands over to the running one, ends with 0 and brings the window back.
    # Its own data folder shows it touches no database: it must stay uncreated.
    other_data = s.dir("data-second")
    second = Program(s, program, {"XDG_DATA_HOME": other_data})
    try:
        code = second.p.wait(20)
    except subprocess.TimeoutExpired:
        raise Fail("the second launch did not end")
    check(code == 0, "second launch exit code %d: %s" % (code, second.stderr()))
    check(not any("本地库" in l for l in second.output()), "the second launch opened the database")
    check(os.listdir(other_data) == [], "the second launch created %r" % os.listdir(other_data))
    wait_for(lambda: s.viewable(wid), 5, "the window to come back")
    check(s.windows() == [wid], "a second window appeared")

    # With the close action "quit" the close request ends the program with 0.
    set_kv(s, "close_action", "quit")
    close_request(s, wid)
    try:
        code = prog.p.wait(10)
    except subprocess.TimeoutExpired:
        raise Fail("the program did not end on a close request with action quit")
    check(code == 0, "exit code %d" % code)


def scenario_fatal(s, program):
    def run(env, what):
        r = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30)
        check(r.returncode != 0, what + ": exit code 0")
        return r.stderr.strip().splitlines()

    env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    err = run(env, "no display")
    check("应用启动失败: cannot open display" in err, "no display: %r" % err)
    check(not os.path.exists(s.data_dir), "no display: the data folder was created")

    env = {k: v for k, v in s.env.items() if k not in ("HOME", "XDG_DATA_HOME")}
    err = run(env, "no data folder")
    check(any(l.startswith("无法获取应用数据目录: ") for l in err), "no data folder: %r" % err)

    # Without a window icon the tray cannot be built (test aid: the program drops its icons).
    pages = s.dir("pages")
    err = run(dict(s.env, TILLVANE_TEST_DIR=pages, TILLVANE_TEST_NO_ICON="1"), "no icon")
    check("应用启动失败: 缺少图标" in err, "no icon: %r" % err)
    shutil.rmtree(s.data_dir)

    os.makedirs(os.path.dirname(s.data_dir), exist_ok=True)
    with open(s.data_dir, "w") as f:
        f.write("not a folder")
    err = run(s.env, "unusable data folder")
    check(any(l.startswith("本地库初始化失败: ") for l in err), "unusable data folder: %r" % err)


def scenario_hostile_active(s, program):
    """Whatever stands where active.json belongs, the program starts on the guest."""
    active = os.path.join(s.data_dir, "active.json")
    for what, make in [
        ("folder", lambda: os.makedirs(active)),
        ("FIFO", lambda: os.mkfifo(active)),
        ("symlink to /dev/zero", lambda: os.symlink("/dev/zero", active)),
    ]:
        os.makedirs(s.data_dir, exist_ok=True)
        make()
        prog = Program(s, program)
        start_line(prog)
        prog.p.terminate()
        prog.p.wait(15)
        check(os.path.lexists(active), what + ": active.json was removed")
        if os.path.isdir(active) and not os.path.islink(active):
            os.rmdir(active)
        else:
            os.remove(active)


TRAY_PAGE = """<!doctype html><html><body><script>
var api = window.tillvane;
// The tray's "快速收银" makes a sale of 2 x 12.5, then the window goes back into hiding.
api.listen('tray-nav', function (e) {
  api.invoke('got_tray_nav_' + e.payload, {}).catch(function () {}).then(function () {
    return api.invoke('checkout', { req: { items: [{ id: 'g04', name: 'x', price: 12.5,
                                                      qty: 2 }], pay_method: 'cash' } });
  }).catch(function () {}).then(function () { return api.invoke('win_hide', {}); });
});
api.invoke('ready', {}).catch(function () {});
</script></body></html>"""

TRAY_MENU = "show:打开汀芜老板|-|nav:cash:快速收银|nav:work:今日概览|print_test:打印测试页|-|" "autostart:开机自启动[ ]|quit:退出"


def scenario_tray(s, program):
    """The status icon in a tray host: menu, tooltip, clicks, and the figures after a sale."""
    host_log = open(os.path.join(s.tmp, "trayer.txt"), "w+")
    host = subprocess.Popen(
        ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32"],
        env=s.env,
        stdout=host_log,
        stderr=host_log,
    )
    s.procs.append(host)
    time.sleep(1)
    check(host.poll() is None, "the tray host did not start")
    pages = s.dir("pages")
    with open(os.path.join(pages, "start.html"), "w") as f:
        f.write(TRAY_PAGE)
    prog = Program(s, program, {"TILLVANE_TEST_DIR": pages, "TILLVANE_TEST_TOOLTIP_MS": "300"})
    line = prog.wait_line(r"^\[tillvane-tray\] icon ")
    check(line == "[tillvane-tray] icon main-tray menu %s tooltip %s" % (TRAY_MENU, TITLE), line)
    prog.wait_line(r"^\[tillvane-tray\] tooltip 汀芜老板 · 今日 ¥0\.00 · 0 单 · 待传 0$")

    def placed():
        spots = [
            tuple(map(int, l.split()[2:])) for l in prog.output() if l.startswith("[tillvane-tray] embedded ")
        ]
        return spots and spots[-1][2] > 4 and spots[-1]

    x, y, w, h = wait_for(placed, 20, "the tray host to hold the icon")
    prog.wait_line(r"^\[tillvane-test\] ready ")
    wid = s.main_window()

    def menu(downs):
        """Opens the menu with a right click and picks the entry `downs` steps down."""
        n = len([l for l in prog.output() if l == "[tillvane-tray] popup"])
        s.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "3")
        wait_for(
            lambda: len([l for l in prog.output() if l == "[tillvane-tray] popup"]) > n,
            10,
            "the tray menu to open",
        )
        time.sleep(0.4)
        s.x("xdotool", "key", *(["Down"] * downs), "Return")

    # "快速收银": the page gets tray-nav "cash", sells, hides the window; the tooltip follows.
    menu(2)
    prog.wait_line(r"^\[tillvane-test\] got_tray_nav_cash err ", 10)
    prog.wait_line(r"^\[tillvane-test\] checkout ok ", 10)
    prog.wait_line(r"^\[tillvane-tray\] tooltip 汀芜老板 · 今日 ¥25\.00 · 1 单 · 待传 1$", 10)
    wait_for(lambda: not s.viewable(wid), 10, "the window to hide")
    # A left click on the icon brings the window back.
    s.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    wait_for(lambda: s.viewable(wid), 10, "a left click to show the window")

    # "开机自启动": the entry is written and the mark follows.
    menu(5)
    prog.wait_line(r"^\[tillvane-tray\] menu .*autostart:开机自启动\[x\]", 10)
    entry = os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "com.quorlan.tillvane.desktop")
    with open(entry) as f:
        check('\nExec="%s"\n' % program in f.read(), "autostart entry for %s" % program)

    # "退出" ends the program with 0 although the close action is "tray".
    menu(6)
    try:
        code = prog.p.wait(15)
    except subprocess.TimeoutExpired:
        raise Fail("the tray's quit did not end the program")
    check(code == 0, "exit code %d" % code)


# Every desktop scenario, listed once: name, the module holding scenario_NAME, the CMake target of
# the program it runs, and its ctest time-out in seconds. CMake reads this list (--list) and adds
# the test desktop_NAME for each row.
SCENARIOS = [
    ("bridge", "smoke", "tillvane", 120),
    ("window", "smoke", "tillvane", 120),
    ("close", "smoke", "tillvane", 120),
    ("fatal", "smoke", "tillvane", 120),
    ("hostile_active", "smoke", "tillvane", 120),
    ("navigate", "smoke", "tillvane", 120),
    ("no_file_manager", "smoke", "tillvane", 120),
    ("tray", "smoke", "tillvane", 120),
    ("cashier", "cashier_smoke", "tillvane", 120),
    ("dead_printer", "dead_printer_smoke", "tillvane", 120),
    ("scanner", "cashier_smoke", "tillvane", 180),
    ("pages", "pages_smoke", "tillvane", 240),
    ("autostart", "settings_smoke", "tillvane", 120),
    ("printer", "settings_smoke", "tillvane", 120),
    ("update", "update_smoke", "tillvane", 240),
    ("sites", "sites_smoke", "tillvane_test", 120),
]


def scenario(name):
    module = next(m for n, m, _, _ in SCENARIOS if n == name)
    return getattr(importlib.import_module(module), "scenario_" + name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", action="store_true", help="print NAME TARGET TIMEOUT a line")
    ap.add_argument("--program")
    ap.add_argument("--scenario", choices=sorted(n for n, _, _, _ in SCENARIOS))
    ap.add_argument("--artifacts", default="artifacts")
    a = ap.parse_args()
    if a.list:
        for name, _, target, timeout in SCENARIOS:
            print(name, target, timeout)
        return 0
    if not a.program or not a.scenario:
        ap.error("--program and --scenario are required")
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("FAIL: run inside dbus-run-session", file=sys.stderr)
        return 1
    s = None
    try:
        s = Session(a.artifacts)
        scenario(a.scenario)(s, os.path.abspath(a.program))
        print("PASS desktop %s" % a.scenario)
        return 0
    except Fail as e:
        print("FAIL desktop %s: %s" % (a.scenario, e), file=sys.stderr)
        if s:
            try:
                s.screenshot("desktop-%s-failure.png" % a.scenario)
            except Exception:
                pass
            for name in sorted(os.listdir(s.tmp)):
                if name.startswith("stderr-"):
                    with open(os.path.join(s.tmp, name)) as f:
                        print("--- %s\n%s" % (name, f.read()[-3000:]), file=sys.stderr)
        return 1
    finally:
        if s:
            s.close()


if __name__ == "__main__":
    # The scenario modules import this file as `smoke`: let them share this run's copy.
    sys.modules["smoke"] = sys.modules[__name__]
    sys.exit(main())
