"""A cash sale in the real program with a network printer that never answers, followed at once by a
scan: the window keeps serving while the drawer's and the receipt's connects wait for their time-out.
The page's own steps (the cleared cart painted, the scanned line in the cart) are printed before the
drawer's error, which arrives with the same text as ever, and so does the receipt's.

Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario dead_printer
"""
import os
import re
import socket
import time

from smoke import Program, check, start_line

HERE = os.path.dirname(os.path.abspath(__file__))

FIRST = ("6900000000042", "冻干鸡肉粒 100g")
NEXT = ("6900000000059", "猫条 金枪鱼味 15支")


class SilentPrinter:
    """A listener on 127.0.0.1 that never accepts, its queue filled so that a connect hangs."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.fillers = []
        for _ in range(8):
            c = socket.socket()
            c.setblocking(False)
            c.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(c)
            if not self.connects(c, 0.3):
                break
        probe = socket.socket()
        probe.settimeout(1.0)
        try:
            probe.connect(("127.0.0.1", self.port))
            hangs = False
        except socket.timeout:
            hangs = True
        except OSError:
            hangs = False
        finally:
            probe.close()
        check(hangs, "a connect to the silent printer does not hang")

    @staticmethod
    def connects(c, timeout):
        import select

        _, w, _ = select.select([], [c], [], timeout)
        return bool(w)

    def close(self):
        for c in self.fillers:
            c.close()
        self.listener.close()


def scenario_dead_printer(s, program):
    printer = SilentPrinter()
    try:
        target = "127.0.0.1:%d" % printer.port
        pages = s.dir("pages")
        with open(os.path.join(HERE, "dead_printer", "start.html")) as f:
            page = f.read().replace("@TARGET@", target).replace("@FIRST@", FIRST[1])
        with open(os.path.join(pages, "start.html"), "w") as f:
            f.write(page)
        prog = Program(s, program, {"TILLVANE_TEST_DIR": pages})
        start_line(prog)
        at = prog.wait_line(r"^\[tillvane-test\] kw_at_\d+_\d+ err", 60)
        kx, ky = map(int, re.search(r"kw_at_(\d+)_(\d+)", at).groups())
        wid = s.main_window()
        s.x("xdotool", "windowactivate", "--sync", wid)
        x, y, _, _ = s.geometry(wid)
        s.x("xdotool", "mousemove", str(x + kx), str(y + ky), "click", "1")
        time.sleep(0.3)
        s.x("xdotool", "type", "--delay", "12", FIRST[0])
        s.x("xdotool", "key", "Return")
        # The page pays once the line is in the cart; the next customer's scan follows at once.
        prog.wait_line(r"^\[tillvane-test\] checkout ok ", 20)
        s.x("xdotool", "type", "--delay", "5", NEXT[0])
        s.x("xdotool", "key", "Return")
        fail = '"连接打印机 %s 失败：Connection timed out (os error 110)"' % target
        prog.wait_line(r"^\[tillvane-test\] print_receipt err ", 30)
        s.screenshot("desktop-dead-printer.png")

        out = [l[len("[tillvane-test] ") :] for l in prog.output() if l.startswith("[tillvane-test] ")]
        sale = next(i for i, l in enumerate(out) if l.startswith("checkout "))

        def first(prefix):
            return next((i for i, l in enumerate(out) if i > sale and l.startswith(prefix)), None)

        drawer, receipt = first("open_drawer "), first("print_receipt ")
        cleared, scanned = first("cleared_painted "), first("next_")
        check(
            drawer is not None and out[drawer] == "open_drawer err " + fail,
            "the drawer's reply: %r" % out[sale:],
        )
        check(out[receipt] == "print_receipt err " + fail, "the receipt's reply: %r" % out[receipt])
        check(
            cleared is not None and cleared < drawer,
            "the cleared cart was not painted before the drawer's time-out: %r" % out[sale:],
        )
        check(
            scanned is not None and scanned < drawer,
            "the scan did not reach the cart before the drawer's time-out: %r" % out[sale:],
        )
        check(out[scanned].startswith("next_%s_box_ err" % NEXT[1]), "the scanned line: %r" % out[scanned])
        check(drawer < receipt, "the receipt before the drawer: %r" % out[sale:])
    finally:
        printer.close()
