"""A keyboard-wedge scan typed into the cashier screen of the real program, then a cash sale:
the drawer pulse and then the receipt reach a FIFO standing for the printer, and the order is in
the database.

Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario cashier
"""
import errno
import os
import re
import sqlite3
import time

from smoke import Program, check, start_line, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

BARCODE = "6900000000042"  # 冻干鸡肉粒 100g of the demonstration goods, 3 in stock
PULSE = b"\x1bp\x00\x19\xfa"


def drain(fd):
    out = bytearray()
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            return bytes(out)
        except OSError as e:
            if e.errno == errno.EAGAIN:
                return bytes(out)
            raise
        if not chunk:
            return bytes(out)
        out += chunk


def scenario_cashier(s, program):
    fifo = os.path.join(s.tmp, "printer.fifo")
    os.mkfifo(fifo)
    # Held open for reading and writing, so every print job finds a reader.
    fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        pages = s.dir("pages")
        with open(os.path.join(HERE, "cashier", "start.html")) as f:
            page = f.read().replace("@FIFO@", fifo)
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
        # The scanner: the digits as fast key presses, then Enter.
        s.x("xdotool", "type", "--delay", "12", BARCODE)
        s.x("xdotool", "key", "Return")
        prog.wait_line(r"^\[tillvane-test\] cart_冻干鸡肉粒 100g_1_box_ err", 20)
        prog.wait_line(r"^\[tillvane-test\] print_receipt ok null$", 30)
        s.screenshot("desktop-cashier-sale.png")

        out = [l[len("[tillvane-test] "):] for l in prog.output() if l.startswith("[tillvane-test] ")]
        sale = next(i for i, l in enumerate(out) if l.startswith("checkout "))
        names = [l.split(" ")[0] for l in out[sale:]]
        check(names[:4] == ["checkout", "get_printer", "open_drawer", "print_receipt"],
              "calls after the sale: %r" % out[sale:])
        check(all(" ok " in l for l in out[sale:sale + 4]), "a call of the sale failed: %r" % out[sale:])
        no = re.search(r'"client_no":"(ZQV-\d{6}-000001-\d{8})"', out[sale])
        check(no, "the sale's reply: %s" % out[sale])

        data = wait_for(lambda: (lambda b: b if len(b) > 64 else None)(drain(fd)), 10, "the printer's bytes")
        check(data.startswith(PULSE), "the drawer pulse does not come first: %r" % data[:16])
        check(data[len(PULSE):len(PULSE) + 2] == b"\x1b@", "the receipt does not follow the pulse")
        text = data.decode("gbk", errors="replace")
        check("冻干鸡肉粒" in text and no.group(1) in text, "the receipt text: %r" % text[:400])

        db = sqlite3.connect(os.path.join(s.data_dir, "data", "guest.db"), timeout=5)
        try:
            rows = db.execute("SELECT client_no, pay_method, items_json, paid FROM local_orders").fetchall()
            stock = db.execute("SELECT stock FROM goods WHERE barcode=?", (BARCODE,)).fetchone()[0]
        finally:
            db.close()
        check(len(rows) == 1 and rows[0][0] == no.group(1) and rows[0][1] == "cash", "orders: %r" % rows)
        check('"id":"g04"' in rows[0][2] and abs(rows[0][3] - 39.9) < 1e-9, "the order: %r" % (rows[0],))
        check(stock == 2, "stock after the sale: %r" % stock)
    finally:
        os.close(fd)

