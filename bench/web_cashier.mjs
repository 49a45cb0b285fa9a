// The cashier screen's two paths that a shop owner feels, printed, never asserted:
//  - scan: from the scanner's Enter to the cart line painted, with 500 goods loaded;
//  - sale: from the pay click to the sale's reply painted, on the real store (tillvane-cmdhost),
//    beside the same `checkout` sent straight to the command host.
// Run: node bench/web_cashier.mjs [--smoke]   (tools/bench.sh runs it with BENCH_SMOKE=1 as --smoke)
import { startEnv } from '../tests/web/lib/harness.mjs';

const smoke = process.argv.includes('--smoke') || process.env.BENCH_SMOKE === '1';
const SCANS = smoke ? 20 : 200;
const SALES = smoke ? 5 : 50;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (ms) => ms.toFixed(3) + ' ms';

function goods500() {
  return Array.from({ length: 500 }, (_, i) => ({
    id: 'b' + i, name: '商品 ' + i, barcode: String(6900000100000 + i), price: 10 + (i % 50), member_price: 9,
    cost: 5, stock: 20, unit: '件', category: '分类 ' + (i % 12), spec: null, image: null, status: 1, updated_at: null,
  }));
}

// In the page: Enter in the search box, then the frame after the line shows.
async function scanTimes(page, codes) {
  return page.evaluate(async (list) => {
    const kw = document.getElementById('kw');
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const out = [];
    for (const code of list) {
      kw.value = code;
      kw.dispatchEvent(new Event('input'));
      await frame();
      const t0 = performance.now();
      kw.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      const js = performance.now() - t0;
      document.body.offsetHeight;  // style and layout, as the frame would do them
      const layout = performance.now() - t0;
      await frame();
      out.push({ ms: performance.now() - t0, js, layout, lines: document.querySelectorAll('#cart .line').length });
    }
    return out;
  }, codes);
}

// In the page: pay, then until the success toast is in the document.
async function saleTime(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const toast = document.getElementById('toast');
    const t0 = performance.now();
    const seen = new MutationObserver(() => {
      if (!toast.textContent.startsWith('收款成功')) return;
      seen.disconnect();
      requestAnimationFrame(() => resolve(performance.now() - t0));
    });
    seen.observe(toast, { childList: true, characterData: true, subtree: true });
    document.getElementById('btnPay').click();
  }));
}

const env = await startEnv();
try {
  {
    const { page, native } = await env.open('cash.html', { replies: { search_goods: goods500() } });
    await native.waitFor('search_goods');
    await page.waitForSelector('.gcard');
    const codes = Array.from({ length: SCANS }, (_, i) => String(6900000100000 + ((i * 37) % 500)));
    const times = await scanTimes(page, codes);
    const frame = await page.evaluate(() => new Promise((r) => {
      requestAnimationFrame((a) => requestAnimationFrame((b) => r(b - a)));
    }));
    console.log(`scan to paint (500 goods, ${SCANS} scans): median ${fmt(median(times.map((t) => t.ms)))}, ` +
      `max ${fmt(Math.max(...times.map((t) => t.ms)))} (script ${fmt(median(times.map((t) => t.js)))}, ` +
      `with layout ${fmt(median(times.map((t) => t.layout)))}), one frame ${fmt(frame)}, cart lines ${times.at(-1).lines}`);
    await page.context().close();
  }
  {
    const { page, native } = await env.open('cash.html', { native: 'real' });
    await page.waitForSelector('.gcard');
    await native.host('set_printer', { cfg: { kind: 'port', target: '/nonexistent/printer', auto_print: false } });
    const page_ = [];
    for (let i = 0; i < SALES; i++) {
      await page.evaluate(() => {
        const kw = document.getElementById('kw');
        kw.value = '6900000000097';
        kw.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
      page_.push(await saleTime(page));
      await native.waitFor('open_drawer', { count: i + 1 });
    }
    const req = { items: [{ id: 'g09', name: '剪指甲', price: 20, qty: 1, unit: '次' }], pay_method: 'cash',
      member_id: null, member_name: null, discount: 0, paid: 20, store_id: 6 };
    const bare = [];
    for (let i = 0; i < SALES; i++) {
      const t0 = performance.now();
      await native.host('checkout', { req });
      bare.push(performance.now() - t0);
    }
    const bridge = await page.evaluate(async ([r, n]) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        await window.tillvane.invoke('checkout', { req: r });
        out.push(performance.now() - t0);
      }
      return out;
    }, [req, SALES]);
    const p = median(page_), b = median(bare);
    console.log(`pay to reply painted (real store, ${SALES} sales): median ${fmt(p)}`);
    console.log(`the same checkout from the page's bridge, no screen: median ${fmt(median(bridge))}`);
    console.log(`bare checkout through the command host: median ${fmt(b)}`);
    console.log(`ratio page/bare ${(p / b).toFixed(2)} (the page adds ${fmt(p - b)})`);
    await page.context().close();
  }
} finally {
  await env.close();
}
