"""The real program installs a signed newer build of itself and restarts as that build.

Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario update
The feed is tests/support/update_feed.py over HTTPS on 127.0.0.1; the CA, the certificate and
the minisign key pair are made here.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import time

from smoke import Fail, Program, Session, check, start_line, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_feed(tmp):
    """CA, server certificate and the feed server; returns (base URL, CA file, server process)."""
    ca, key, csr, crt = (os.path.join(tmp, n) for n in ("ca.pem", "srv.key", "srv.csr", "srv.pem"))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(
        "openssl",
        "req",
        "-x509",
        *ec,
        "-keyout",
        os.path.join(tmp, "ca.key"),
        "-out",
        ca,
        "-days",
        "2",
        "-subj",
        "/CN=tillvane test CA",
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=keyCertSign"
    )
    run("openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(os.path.join(tmp, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run(
        "openssl",
        "x509",
        "-req",
        "-in",
        csr,
        "-CA",
        ca,
        "-CAkey",
        os.path.join(tmp, "ca.key"),
        "-CAcreateserial",
        "-out",
        crt,
        "-days",
        "2",
        "-extfile",
        os.path.join(tmp, "san.ext"),
    )
    www = os.path.join(tmp, "www")
    os.makedirs(www, exist_ok=True)
    server = subprocess.Popen(
        [
            sys.executable,
            os.path.join(HERE, "..", "support", "update_feed.py"),
            "--dir",
            www,
            "--cert",
            crt,
            "--key",
            key,
        ],
        stdout=subprocess.PIPE,
        text=True,
    )
    port = server.stdout.readline().strip()
    check(port, "the HTTPS feed did not start")
    return "https://127.0.0.1:" + port, ca, www, server


def scenario_update(s, program):
    base, ca, www, server = make_feed(s.dir("feed"))
    s.procs.append(server)
    sec, pub = os.path.join(s.tmp, "release.key"), os.path.join(s.tmp, "release.pub")
    run("minisign", "-G", "-W", "-p", pub, "-s", sec)

    # The installed copy, and a newer build: the same program reporting 2.0.16.
    installed = os.path.join(s.dir("app"), "tillvane")
    shutil.copy(program, installed)
    with open(program, "rb") as f:
        old = f.read()
    check(b"2.0.15" in old, "the program carries no version text")
    new = old.replace(b"2.0.15", b"2.0.16")
    with open(os.path.join(www, "tillvane"), "wb") as f:
        f.write(new)
    run("minisign", "-S", "-s", sec, "-m", os.path.join(www, "tillvane"), "-t", "tillvane 2.0.16")
    with open(os.path.join(www, "tillvane.minisig"), "rb") as f:
        sig = base64.b64encode(f.read()).decode()
    manifest = {
        "version": "2.0.16",
        "notes": "更新",
        "pub_date": "2025-03-14T09:05:00Z",
        "platforms": {"linux-x86_64": {"url": base + "/f/tillvane", "signature": sig}},
    }
    with open(os.path.join(www, "latest.json"), "w") as f:
        json.dump(manifest, f)
    with open(pub, "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()

    pages = s.dir("pages")
    shutil.copy(os.path.join(HERE, "update", "start.html"), pages)
    prog = Program(
        s,
        installed,
        {
            "TILLVANE_TEST_DIR": pages,
            "TILLVANE_TEST_CA": ca,
            "TILLVANE_TEST_UPDATE_FEED": base + "/f/latest.json",
            "TILLVANE_TEST_UPDATE_PUBKEY": pubkey,
        },
    )
    start_line(prog)
    prog.wait_line(
        r'^\[tillvane-test\] check_update ok \{"available":true,"current":"2\.0\.15",'
        r'"version":"2\.0\.16","notes":"更新","date":"2025-03-14 9:05:00\.0 \+00:00:00"\}$',
        60,
    )
    prog.wait_line(r"^\[tillvane-test\] install_update ok null$", 120)
    # The same process goes on as the new build, which owns the single-instance name.
    prog.wait_line(r'^\[tillvane-test\] app_info ok .*"version":"2\.0\.16"', 60)
    out = prog.output()
    status = [i for i, l in enumerate(out) if l.startswith("[tillvane-test] saw_upd_status ")]
    done = [i for i, l in enumerate(out) if l == "[tillvane-test] install_update ok null"]
    check(len(status) == 1 and status[0] < done[0], "upd-status before the reply: %r" % out)
    check(prog.p.poll() is None, "the restarted program ended")
    with open(installed, "rb") as f:
        check(f.read() == new, "the installed file is not the signed build")
    check(os.listdir(os.path.dirname(installed)) == ["tillvane"], "leftovers beside the program")
    second = subprocess.run([installed], env=s.env, capture_output=True, timeout=30)
    check(second.returncode == 0, "a second launch did not hand over: %r" % (second,))
    time.sleep(0.5)
    check(prog.p.poll() is None, "the running program ended at the second launch")
