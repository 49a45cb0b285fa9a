// Default replies of the native double: every command of the dispatcher, with records shaped as
// the store writes them on a fresh guest database with its demonstration data.
export const DEVICE_NO = 'ZQV-100001';
export const VERSION = '2.0.15';
export const DB_DIR = '/home/shop/.local/share/com.quorlan.tillvane';

const STAMP = '2026-12-15 09:00:00';

export const GOODS = [
  {
    id: 'g01',
    name: '皇家幼犬粮 2kg',
    barcode: '6900000000011',
    price: 168.0,
    member_price: 158.0,
    cost: 100.8,
    stock: 32.0,
    unit: '袋',
    category: '宠物食品',
    spec: '2kg 幼犬',
    image: null,
    status: 1,
    updated_at: STAMP,
  },
  {
    id: 'g04',
    name: '冻干鸡肉粒 100g',
    barcode: '6900000000042',
    price: 39.9,
    member_price: 36.9,
    cost: 23.94,
    stock: 3.0,
    unit: '袋',
    category: '宠物食品',
    spec: '100g 原味',
    image: null,
    status: 1,
    updated_at: STAMP,
  },
  {
    id: 'g11',
    name: '体内驱虫（拜宠清）',
    barcode: '6900000000110',
    price: 88.0,
    member_price: 80.0,
    cost: 52.8,
    stock: 15.0,
    unit: '盒',
    category: '医疗保健',
    spec: '10kg 以下',
    image: null,
    status: 1,
    updated_at: STAMP,
  },
  {
    id: 's01',
    name: '小型犬洗护',
    barcode: null,
    price: 80.0,
    member_price: 68.0,
    cost: 0.0,
    stock: 999.0,
    unit: '次',
    category: '洗护美容',
    spec: null,
    image: null,
    status: 1,
    updated_at: STAMP,
  },
];

export const MEMBERS = [
  {
    id: 'm01',
    name: '甲某',
    phone: '13800001111',
    balance: 500.0,
    points: 120.0,
    level: '黄金会员',
    pets: '旺财(金毛/3岁)',
    updated_at: STAMP,
  },
  {
    id: 'm02',
    name: '乙某',
    phone: '13800002222',
    balance: 1280.0,
    points: 460.0,
    level: '白金会员',
    pets: '咪咪(英短/2岁)',
    updated_at: STAMP,
  },
];

export const PRINTER = {
  kind: 'port',
  target: '',
  width: 32,
  store_name: '琉泽',
  store_phone: '',
  footer: '谢谢惠顾，欢迎下次光临',
  copies: 1,
  auto_print: true,
};

const has = (v, kw) => typeof v === 'string' && v.includes(kw);
const text = (v) => (typeof v === 'string' ? v : '');
export const accInfo = (uid, name, switched) => {
  const key =
    uid.trim() === '' || uid.trim() === 'guest'
      ? 'guest'
      : uid
          .trim()
          .slice(0, 40)
          .replace(/[^A-Za-z0-9-]/g, '_');
  return {
    uid,
    name,
    db_path: `${DB_DIR}/data/${key}.db`,
    db_size: 65536,
    is_guest: key === 'guest',
    switched,
  };
};
const localDate = () => {
  const d = new Date(),
    p = (n) => String(n).padStart(2, '0');
  return {
    day: `${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}`,
    text: `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`,
  };
};

// Per context: what a few commands remember (the open account, the orders rung up).
export function defaultReplies() {
  const state = { uid: '', name: '', nextId: 1 };
  return {
    app_info: () => ({ device_no: DEVICE_NO, db_path: `${DB_DIR}/data/guest.db`, version: VERSION }),
    device_no: () => DEVICE_NO,
    clear_web_data: () => null,
    sync_goods: (a) => (Array.isArray(a.list) ? a.list.length : 0),
    sync_members: (a) => (Array.isArray(a.list) ? a.list.length : 0),
    checkout: (a) => {
      const req = a.req || {},
        items = Array.isArray(req.items) ? req.items : [];
      const total = items.reduce((s, i) => s + (Number(i.price) || 0) * (Number(i.qty) || 0), 0);
      const discount = Number(req.discount) || 0,
        id = state.nextId++,
        when = localDate();
      return {
        id,
        client_no: `${DEVICE_NO}-${String(id).padStart(6, '0')}-${when.day}`,
        items_json: JSON.stringify(
          items.map((i) => ({ id: i.id, name: i.name, price: i.price, qty: i.qty, unit: i.unit ?? null })),
        ),
        item_count: items.length,
        total,
        discount,
        payable: total - discount,
        paid: Number(req.paid) || 0,
        pay_method: text(req.pay_method),
        member_id: req.member_id ?? null,
        member_name: req.member_name ?? null,
        balance_after: null,
        created_at: when.text,
        synced: 0,
        sync_error: null,
      };
    },
    list_orders: () => [],
    day_stat: () => ({
      order_count: 0,
      total: 0.0,
      pending_sync: 0,
      goods_count: GOODS.length,
      member_count: MEMBERS.length,
    }),
    search_goods: (a) =>
      GOODS.filter((g) => has(g.name, text(a.kw)) || has(g.barcode, text(a.kw))).slice(
        0,
        Number(a.limit) || 0,
      ),
    find_member: (a) => MEMBERS.find((m) => has(m.phone, text(a.kw)) || has(m.name, text(a.kw))) ?? null,
    list_stock: (a) =>
      GOODS.filter(
        (g) => (has(g.name, text(a.kw)) || has(g.barcode, text(a.kw))) && (!a.lowOnly || g.stock <= 5),
      ),
    list_members: (a) =>
      MEMBERS.filter((m) => has(m.name, text(a.kw)) || has(m.phone, text(a.kw)) || has(m.pets, text(a.kw))),
    sync_state: () => ({
      goods_count: GOODS.length,
      member_count: MEMBERS.length,
      demo_goods: GOODS.length,
      pending: 0,
      failed: 0,
      last_goods_at: null,
      last_members_at: null,
      device_no: DEVICE_NO,
      store_name: '琉泽旗舰店',
    }),
    set_store: () => null,
    mark_sync_time: () => null,
    purge_demo_goods: () => GOODS.length,
    mark_synced: () => null,
    get_printer: () => ({ ...PRINTER }),
    set_printer: () => null,
    list_ports: () => ['\\\\.\\USB001'],
    print_test: () => null,
    open_drawer: () => null,
    print_receipt: () => null,
    quit_app: () => null,
    show_window: () => null,
    win_min: () => null,
    win_toggle_max: () => true,
    win_hide: () => null,
    is_autostart: () => false,
    set_autostart: () => null,
    account_info: () => accInfo(state.uid, state.name, false),
    switch_account: (a) => {
      const uid = text(a.uid),
        before = accInfo(state.uid, '', false).db_path;
      state.uid = uid;
      state.name = text(a.name);
      const info = accInfo(uid, state.name, false);
      info.switched = info.db_path !== before;
      return info;
    },
    backup_db: () => ({ file: 'backup-1797325200.db', size: 65536, time: 1797325200 }),
    list_backups: () => [],
    restore_backup: () => accInfo(state.uid, state.name, true),
    open_data_dir: () => DB_DIR,
    open_backup_dir: () => `${DB_DIR}/backups`,
    set_close_action: () => null,
    get_close_action: () => 'tray',
    set_zoom: () => null,
    check_update: () => ({ available: false, current: VERSION, version: VERSION, notes: '', date: '' }),
    install_update: () => ({ error: '已经是最新版本' }),
  };
}
