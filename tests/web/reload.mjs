// A page of an open context loaded again with new web storage: much cheaper than a new context.
// The returned native log starts where the old one ended.
export async function reloadWith(r, storage) {
  const base = r.native.calls().length;
  await r.page.evaluate((st) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(st)) localStorage.setItem(k, String(v));
  }, storage);
  await r.page.reload();
  const calls = (cmd) =>
    r.native
      .calls()
      .slice(base)
      .filter((c) => cmd === undefined || c.cmd === cmd);
  return { ...r, native: Object.assign(Object.create(r.native), { calls }) };
}
