"""The real program against the cloud and the administration site on loopback: a fetch from the
app origin reaches the cloud double through CORS with the anonymous key, the shell page's
frame, showing the site double's hostile page, reaches no command with its forged messages, and
the site's frames get the clipboard and the location while a frame of another origin gets neither.

The program is the test build (CMake target tillvane_test) whose settings are the shipped ones with
tests/desktop/settings.test.json laid over; the doubles (tests/web/doubles/serve.mjs) listen on the
ports written there. Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane_test --scenario sites
"""
import fcntl
import json
import os
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

from smoke import Fail, Program, check, start_line, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "web", "doubles", "serve.mjs")
SHOP = "sites42"

# An anonymous read of the cloud from the app origin, reported through the name of a call, then
# the shell page as the window opens it.
START = """<!doctype html><meta charset="utf-8"><title>汀芜老板</title>
<script src="/cloud.js"></script>
<script>
var api = window.tillvane;
Cloud.api('/tenant?select=merchant_name&id=eq.1').then(function (rows) {
  return api.invoke('cloud_read_' + rows.map(function (r) { return r.merchant_name; }).join('_'), {});
}, function (e) {
  return api.invoke('cloud_failed_' + String(e && e.message || e).replace(/\\W+/g, '_'), {});
}).catch(function () {}).then(function () { location.replace('/index.html'); });
</script>"""


# The site's probe framed, then a probe of another origin (the same double under another host
# name) in its place, then the shell page, which frames the site's probe as its start page.
PERM_START = """<!doctype html><meta charset="utf-8"><title>permissions</title>
<iframe id="f" allow="clipboard-read *; clipboard-write *; geolocation *" src="%(site)s/probe.html"
  style="position:fixed;left:0;top:0;width:400px;height:300px;border:0"></iframe>
<script>
var seen = 0;
addEventListener('message', function (e) {
  if (!e.data || e.data.clicked === undefined) return;
  if (++seen === 1) document.getElementById('f').src = '%(foreign)s/probe.html';
  else location.replace('/index.html');
});
</script>"""


def http(url, body=None):
    data = None if body is None else json.dumps(body).encode()
    with urllib.request.urlopen(urllib.request.Request(url, data=data), timeout=10) as r:
        return json.loads(r.read() or b"null")


def hold_ports(ports):
    """The ports are fixed in the build: runs of other builds on this machine wait their turn."""
    path = os.path.join(tempfile.gettempdir(), "tillvane-desktop-%s.lock" % "-".join(ports))
    f = open(path, "w")
    end = time.time() + 90
    while True:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return f
        except BlockingIOError:
            if time.time() > end:
                f.close()
                raise Fail("ports %s stay held by another run" % ", ".join(ports))
            time.sleep(0.5)


def scenario_sites(s, program):
    with open(os.path.join(HERE, "settings.test.json")) as f:
        over = json.load(f)
    key = over["CLOUD_KEY"]
    cloud_port = str(urllib.parse.urlsplit(over["CLOUD_BASE"]).port)
    admin_port = str(urllib.parse.urlsplit(over["WEB_ADMIN_ORIGIN"]).port)
    lock = hold_ports([cloud_port, admin_port])
    try:
        doubles = subprocess.Popen(
            ["node", SERVE, "--cloud-port", cloud_port, "--admin-port", admin_port, "--key", key],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        s.procs.append(doubles)
        line = doubles.stdout.readline()
        check(line, "the doubles did not start (ports %s, %s)" % (cloud_port, admin_port))
        urls = json.loads(line)
        cloud, admin = urls["cloud"], "http://127.0.0.1:%s" % admin_port
        http(
            cloud + "/__control",
            {"op": "seed", "table": "tenant", "rows": [{"id": 1, "merchant_name": SHOP}]},
        )
        # Every page of the site is the hostile one; the sign-on frame never answers, so the
        # shell listens for it while the forged sign-on arrives.
        http(admin + "/__control", {"page": "hostile", "sso": "hang"})

        pages = s.dir("pages")
        with open(os.path.join(pages, "start.html"), "w") as f:
            f.write(START)
        prog = Program(s, program, {"TILLVANE_TEST_DIR": pages})
        start_line(prog)
        got = prog.wait_line(r"^\[tillvane-test\] cloud_", 30)
        check(got.startswith("[tillvane-test] cloud_read_%s err " % SHOP), got)

        asked = http(cloud + "/__control/requests")
        pre = [r for r in asked if r["method"] == "OPTIONS" and r["path"] == "/rest/v1/tenant"]
        read = [r for r in asked if r["method"] == "GET" and r["path"] == "/rest/v1/tenant"]
        check(
            len(pre) == 1 and len(read) == 1, "the cloud saw %r" % [(r["method"], r["path"]) for r in asked]
        )
        wanted = set(pre[0]["headers"].get("access-control-request-headers", "").split(","))
        check(
            pre[0]["headers"].get("origin") == "tillvane://localhost"
            and {"apikey", "authorization"} <= wanted,
            "the preflight: %r" % pre[0]["headers"],
        )
        h = read[0]["headers"]
        check(
            h.get("origin") == "tillvane://localhost"
            and h.get("apikey") == key
            and h.get("authorization") == "Bearer " + key,
            "the read: %r" % h,
        )

        def reach():
            return [r["reach"] for r in http(admin + "/__control/reports") if "reach" in r]

        seen = wait_for(reach, 40, "the hostile page in the shell's frame")
        check(
            seen[0]
            == {
                "parent": "blocked",
                "parentInvoke": "blocked",
                "top": "blocked",
                "topInvoke": "blocked",
                "self": "undefined",
            },
            "the framed site reached the shell: %r" % seen[0],
        )
        time.sleep(3)  # the page forges its messages for two seconds

        site = http(admin + "/__control/requests")
        paths = [r["path"] for r in site]
        check("/admin" in paths, "the shell did not frame the site: %r" % paths)
        check("/sso-callback.html" in paths, "the shell did not ask the site to sign on: %r" % paths)
        check("/admin/boss/3" not in paths, "a forged __open moved the frame: %r" % paths)
        calls = [l[len("[tillvane-test] ") :] for l in prog.output() if l.startswith("[tillvane-test] ")]
        names = [c.split(" ")[0] for c in calls]
        check("day_stat" in names and "switch_account" in names, "the shell's calls: %r" % names)
        check("clear_web_data" not in names, "a forged __logout signed out: %r" % names)
        check(
            not any("site-user-1" in c for c in calls), "a forged sign-on took the site's session: %r" % calls
        )
        check(prog.p.poll() is None, "the program ended")

        prog.p.terminate()
        prog.p.wait(15)
        http(admin + "/__control", {"page": "probe", "sso": "none"})
        site = over["WEB_ADMIN_ORIGIN"]
        perm = s.dir("permissions")
        with open(os.path.join(perm, "start.html"), "w") as f:
            f.write(PERM_START % {"site": site, "foreign": admin})
        prog = Program(s, program, {"TILLVANE_TEST_DIR": perm, "TILLVANE_TEST_FRAME_ORIGIN": admin})

        def reports(key, n):
            got = [r[key] for r in http(admin + "/__control/reports") if key in r]
            return got if len(got) >= n else None

        def click(n, at):
            wait_for(lambda: reports("probe", n), 40, "probe %d" % n)
            wid = s.main_window()
            for _ in range(4):  # a click that lands before the frame is painted is lost
                s.x("xdotool", "windowactivate", "--sync", wid)
                x, y, _, _ = s.geometry(wid)
                s.x("xdotool", "mousemove", str(x + at[0]), str(y + at[1]), "click", "1")
                end = time.time() + 5
                while time.time() < end and not reports("clicked", n):
                    time.sleep(0.2)
                if reports("clicked", n):
                    return reports("clicked", n)[n - 1]
            s.screenshot("desktop-sites-probe-%d.png" % n)
            raise Fail("the click on probe %d was not seen: %r" % (n, http(admin + "/__control/reports")))

        # a click reads the clipboard, as the site does when the user pastes
        read = [click(1, (100, 100)), click(2, (100, 100)), click(3, (700, 450))]
        framed, foreign, shell = reports("probe", 3)[:3]
        for who, p, r in (
            ("the framed site", framed, read[0]),
            ("the site in the shell's frame", shell, read[2]),
        ):
            check(
                p["origin"] == site
                and r["read"] == "ok"
                and p["geolocation"] == "granted"
                and p["geo"] != "error 1",
                "%s was refused: %r %r" % (who, p, r),
            )
        check(
            foreign["origin"] == admin
            and read[1]["read"] != "ok"
            and foreign["geolocation"] == "denied"
            and foreign["geo"] == "error 1",
            "the foreign frame was granted: %r %r" % (foreign, read[1]),
        )
    finally:
        lock.close()
