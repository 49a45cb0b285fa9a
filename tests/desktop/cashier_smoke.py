"""A keyboard-wedge scan typed into the cashier screen of the real program, then a cash sale:
the drawer pulse and then the receipt reach a FIFO standing for the printer, and the order is in
the database (scenario cashier); twenty codes typed back to back at scanner speed into the shell's
cashier tab with 500 goods, then a sale that holds every one of them; a press on the pay button sent
right behind a scan's keys, with the cart empty and with a line in it (scenario scanner).

Run through smoke.py, whose session and program helpers it uses:
  dbus-run-session -- python3 smoke.py --program build/tillvane --scenario cashier
"""
import errno
import json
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

        out = [l[len("[tillvane-test] ") :] for l in prog.output() if l.startswith("[tillvane-test] ")]
        sale = next(i for i, l in enumerate(out) if l.startswith("checkout "))
        names = [l.split(" ")[0] for l in out[sale:]]
        check(
            names[:4] == ["checkout", "get_printer", "open_drawer", "print_receipt"],
            "calls after the sale: %r" % out[sale:],
        )
        check(all(" ok " in l for l in out[sale : sale + 4]), "a call of the sale failed: %r" % out[sale:])
        no = re.search(r'"client_no":"(ZQV-\d{6}-000001-\d{8})"', out[sale])
        check(no, "the sale's reply: %s" % out[sale])

        data = wait_for(lambda: (lambda b: b if len(b) > 64 else None)(drain(fd)), 10, "the printer's bytes")
        check(data.startswith(PULSE), "the drawer pulse does not come first: %r" % data[:16])
        check(data[len(PULSE) : len(PULSE) + 2] == b"\x1b@", "the receipt does not follow the pulse")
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


# Seeds 500 goods through the command bridge, then opens the shell page as the window would.
SEED_PAGE = """<!doctype html><meta charset="utf-8"><title>汀芜老板</title><script>
var list = [];
for (var i = 0; i < 500; i++) list.push({ id: 'b' + i, name: '商品 ' + i, barcode: String(6900000100000 + i),
  price: 10 + i % 50, member_price: 9, cost: 5, stock: 20, unit: '件', category: '分类 ' + i % 12, spec: null,
  image: null, status: 1, updated_at: null });
var api = window.tillvane;
localStorage.removeItem('railMini2');
api.invoke('purge_demo_goods', {}).then(function () { return api.invoke('sync_goods', { list: list }); })
  .then(function () { return api.invoke('set_printer', { cfg: { kind: 'port', target: '/nonexistent/printer',
    width: 32, store_name: '', store_phone: '', footer: '', copies: 1, auto_print: false } }); })
  .then(function () { location.replace('/index.html'); });
</script>"""
SCANS = [i * 23 % 500 for i in range(20)]
# Window points at the minimum size: the cash rail button, the search box and the pay button.
CASH_RAIL, SEARCH_BOX, PAY_BUTTON = (31, 183), (300, 83), (989, 610)


def settled(s, wid):
    """Waits until two pictures of the screen below the search box (whose caret blinks), 0.5 s
    apart, are alike: every queued key has been painted."""
    last = None
    path = os.path.join(s.tmp, "settle.png")

    def same():
        nonlocal last
        s.x("import", "-window", wid, "-crop", "1116x560+64+120", path)
        with open(path, "rb") as f:
            now = f.read()
        alike, last = now == last, now
        time.sleep(0.5)
        return alike

    wait_for(same, 60, "the screen to settle")


def scenario_scanner(s, program):
    """Twenty scans typed at scanner speed into the shell's cashier tab with 500 goods, back to back,
    then a cash sale: every key taken, nothing merged or dropped."""
    pages = s.dir("pages")
    with open(os.path.join(pages, "start.html"), "w") as f:
        f.write(SEED_PAGE)
    prog = Program(s, program, {"TILLVANE_TEST_DIR": pages})
    prog.wait_line(r"^\[tillvane-test\] sync_goods ok 500$", 60)
    prog.wait_line(r"^\[tillvane-test\] day_stat ok ", 60)
    wid = s.main_window()
    s.x("xdotool", "windowsize", wid, "1180", "680")
    wait_for(lambda: s.geometry(wid)[2:] == (1180, 680), 5, "the minimum size")
    s.x("xdotool", "windowactivate", "--sync", wid)
    x, y, _, _ = s.geometry(wid)
    s.x("xdotool", "mousemove", str(x + CASH_RAIL[0]), str(y + CASH_RAIL[1]), "click", "1")
    prog.wait_line(r"^\[tillvane-serve\] /cash\.html$", 20)
    prog.wait_line(r"^\[tillvane-test\] search_goods ok \[", 20)
    settled(s, wid)
    s.x("xdotool", "mousemove", str(x + SEARCH_BOX[0]), str(y + SEARCH_BOX[1]), "click", "1")
    settled(s, wid)
    # One stream of keys, 2 ms apart, from one xdotool: each code, then Return.
    keys = []
    for i in SCANS:
        keys += scan_keys(i)
    s.x("xdotool", *keys)
    settled(s, wid)  # the success toast has come and gone
    pay = ["mousemove", str(x + PAY_BUTTON[0]), str(y + PAY_BUTTON[1]), "click", "1"]
    s.x("xdotool", *pay)
    check_sale(s, prog, 1, SCANS)

    # WebKit hands a press to the page ahead of the keys it still holds. With the cart empty the
    # press meets a disabled button; the scan's keys must still reach the search box.
    s.x("xdotool", *scan_keys(7), *pay)
    settled(s, wid)
    check(len(checkouts(prog)) == 1, "a sale from an empty cart: %r" % checkouts(prog)[1:])
    s.x("xdotool", *pay)
    check_sale(s, prog, 2, [7])
    # With a line in the cart the sale waits for the scan that came before the press.
    settled(s, wid)
    s.x("xdotool", *scan_keys(8))
    settled(s, wid)
    s.x("xdotool", *scan_keys(9), *pay)
    check_sale(s, prog, 3, [8, 9])


def scan_keys(i):
    """xdotool's arguments for one code typed at 2 ms a key, then Return."""
    return ["type", "--args", "1", "--delay", "2", str(6900000100000 + i), "key", "--delay", "2", "Return"]


def checkouts(prog):
    return [l for l in prog.output() if l.startswith("[tillvane-test] checkout ")]


def check_sale(s, prog, n, scans):
    """The n-th sale holds the goods of `scans` in order, in its reply and in the database."""
    line = wait_for(lambda: (checkouts(prog) + [None] * n)[n - 1], 20, "sale %d" % n)
    check(len(checkouts(prog)) == n, "sales: %r" % checkouts(prog))
    check(" ok " in line, "the sale failed: " + line)
    order = json.loads(line.split(" ok ", 1)[1])
    want = [
        {"id": "b%d" % i, "name": "商品 %d" % i, "price": 10 + i % 50, "qty": 1, "unit": "件"} for i in scans
    ]
    check(json.loads(order["items_json"]) == want, "the cart at sale %d: %s" % (n, order["items_json"]))
    db = sqlite3.connect(os.path.join(s.data_dir, "data", "guest.db"), timeout=5)
    try:
        rows = db.execute("SELECT client_no, items_json FROM local_orders ORDER BY id").fetchall()
    finally:
        db.close()
    check(
        len(rows) == n and rows[-1][0] == order["client_no"] and json.loads(rows[-1][1]) == want,
        "the orders in the database: %r" % rows,
    )
