/*
 * Drives the tray code against a fake platform that records each call it receives as a line in a
 * log. The tests check the menu built, what each menu id and icon event does, and the tooltip's
 * daily figures. The fixture extends a database fixture, points the app at the fake platform and
 * moves the config home into a temporary folder, so autostart entries stay inside the test. Menu
 * actions can hand work to the printing worker, so standard error is read only after that worker
 * has drained. The last tests also run the tooltip thread beside commands that replace the
 * database connection.
 */
#include "main/tray.h"

#include <gtest/gtest.h>

#include <fstream>

#include "main/autostart.h"
#include "platform/fake/fake_platform.h"
#include "support/fake_printer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

struct Tray : DbFixture {
  FakePlatform fp;
  // Moves the config folder into the temporary directory for the fixture's lifetime. Autostart
  // reads and writes then land there, and a test can swap the folder for a plain file.
  ScopedEnv config{"XDG_CONFIG_HOME", tmp.file("config")};
  void SetUp() override {
    DbFixture::SetUp();
    app.platform = &fp;
  }
  // Shuts the printing worker down at the end of each test, so no queued print job outlives the
  // test.
  void TearDown() override { app.printing.shutdown(); }
  // Builds the tray, then clears the log so each test sees only the calls its own actions cause.
  void built() {
    ASSERT_TRUE(build_tray(app).has_value());
    fp.log.clear();
  }
  // Reads the check state straight from the fake check item kept as the autostart entry. It is
  // only valid after build_tray has filled tray_handles.
  bool mark() { return static_cast<FakeCheckItem*>(app.tray_handles->autostart_item)->checked; }
  // The menu handler's standard-error lines, the printing worker's included.
  std::string menu_errors(std::string_view id) {
    ::testing::internal::CaptureStderr();
    // Waits for the printing worker before reading the capture, so anything a queued print job
    // writes counts toward this menu action.
    handle_tray_menu(app, id);
    wait_for_printing(app);
    return ::testing::internal::GetCapturedStderr();
  }
  // Fixes the clock at ms, then checks out one cash sale of a single item, so the sale's time
  // decides which day it counts toward. std::to_string writes 12.5 as 12.500000, a valid JSON
  // number.
  void sale_at(int64_t ms, double price) {
    app.clock = fixed_clock(ms);
    std::string req = R"({"req":{"items":[{"id":"x","name":"X","price":)" + std::to_string(price) +
                      R"(,"qty":1}],"pay_method":"cash"}})";
    ASSERT_TRUE(call("checkout", req).starts_with("ok ")) << req;
  }
};

TEST_F(Tray, BuildsTheMenuAndIconInOrder) {
  ASSERT_TRUE(build_tray(app).has_value());
  // The menu is made before the icon, whose id main-tray shows in the log.
  EXPECT_EQ(fp.log, (Log{"tray menu", "tray icon main-tray"}));
  std::string menu;
  // Flattens the entries into one string: a separator as -, other entries as id:text, check
  // entries with [x] or [ ], and each entry followed by |.
  for (const TrayEntry& e : fp.tray_fake.menu->entries)
    menu += (e.kind == TrayEntryKind::Separator
                 ? std::string("-")
                 : e.id + ":" + e.text +
                       (e.kind == TrayEntryKind::Check ? (e.checked ? "[x]" : "[ ]") : "")) +
            "|";
  EXPECT_EQ(menu,
            "show:打开汀芜老板|-|nav:cash:快速收银|nav:work:今日概览|print_test:打印测试页|-|"
            "autostart:开机自启动[ ]|quit:退出|");
  EXPECT_EQ(fp.tray_fake.tooltip(), "汀芜老板");
  ASSERT_TRUE(app.tray_handles.has_value());
  EXPECT_EQ(app.tray_handles->autostart_item, fp.tray_fake.menu->check_item("autostart"));
}

TEST_F(Tray, CheckMarkStartsFromTheEntry) {
  // The mark is taken from the stored autostart entry when the tray is built, so it starts on
  // here.
  ASSERT_TRUE(write_autostart(true).has_value());
  ASSERT_TRUE(build_tray(app).has_value());
  EXPECT_TRUE(mark());
}

TEST_F(Tray, WithoutAWindowIconSetupFails) {
  // With no window icon, setup fails after the menu was already made. A failing menu is reported
  // with its own message before any icon step.
  fp.tray_fake.icon = false;
  EXPECT_EQ(build_tray(app).error(), "缺少图标");
  EXPECT_EQ(fp.log, Log{"tray menu"});
  fp.tray_fake.menu_fails = true;
  EXPECT_EQ(build_tray(app).error(), "menu failed");
}

TEST_F(Tray, MenuEntries) {
  built();
  const Log kShow{"show", "unminimize", "focus"};
  const struct {
    const char* id;
    Log log;
  } cases[] = {
      {"show", kShow},
      {"nav:cash", {"show", "unminimize", "focus", R"(emit tray-nav "cash")"}},
      {"nav:work", {"show", "unminimize", "focus", R"(emit tray-nav "work")"}},
      {"nav:", {"show", "unminimize", "focus", R"(emit tray-nav "")"}},
      {"quit", {"exit 0"}},
      {"Show", {}},
      {"nav", {}},
      {"", {}},
      {"main-tray", {}},
  };
  for (const auto& c : cases) {
    fp.log.clear();
    EXPECT_EQ(menu_errors(c.id), "") << c.id;
    EXPECT_EQ(fp.log, c.log) << c.id;
  }
}

TEST_F(Tray, QuitIgnoresTheCloseAction) {
  built();
  // quit exits with code 0 even when closing is set to send the window to the tray.
  ASSERT_EQ(call("set_close_action", R"({"mode":"tray"})"), "ok null");
  handle_tray_menu(app, "quit");
  EXPECT_EQ(fp.exit_code, 0);
}

TEST_F(Tray, AutostartToggleSetsTheMarkOnlyOnSuccess) {
  built();
  // The folder cannot be made: one line, and the mark stays off.
  std::ofstream(tmp.file("plain")) << "x";
  // Pointing the config home at an ordinary file makes creating the autostart folder fail. The
  // expected line is the one the autostart toggle prints on that failure, and no check call
  // reaches the platform.
  setenv("XDG_CONFIG_HOME", tmp.file("plain").c_str(), 1);
  EXPECT_EQ(menu_errors("autostart"),
            "[tillvane] 开机自启动设置失败：打开注册表失败（错误码 20）\n");
  EXPECT_FALSE(mark());
  EXPECT_TRUE(fp.log.empty());

  setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
  // Each successful toggle flips the stored entry first and the mark second, and logs one check
  // call, on then off.
  EXPECT_EQ(menu_errors("autostart"), "");
  EXPECT_TRUE(read_autostart());
  EXPECT_TRUE(mark());
  EXPECT_EQ(menu_errors("autostart"), "");
  EXPECT_FALSE(read_autostart());
  EXPECT_FALSE(mark());
  EXPECT_EQ(fp.log, (Log{"check autostart on", "check autostart off"}));
}

TEST_F(Tray, PrintTestOnThePrintingWorker) {
  // A network printer receives the test page. A port printer on a missing file fails with a
  // system-dependent detail. A poisoned database lock fails the job before anything prints, so the
  // printer ends with one page.
  built();
  FakePrinter printer;
  ASSERT_EQ(
      call("set_printer", R"({"cfg":{"kind":"network","target":")" + printer.target() + R"("}})"),
      "ok null");
  EXPECT_EQ(menu_errors("print_test"), "");
  EXPECT_EQ(printer.wait_for(1).size(), 1u);

  ASSERT_EQ(
      call("set_printer", R"({"cfg":{"kind":"port","target":")" + tmp.file("none") + R"("}})"),
      "ok null");
  std::string err = menu_errors("print_test");
  EXPECT_TRUE(err.starts_with("[tillvane] 打印测试失败：") && err.ends_with("\n")) << err;

  db.poisoned = true;
  EXPECT_EQ(menu_errors("print_test"),
            "[tillvane] 打印测试失败：poisoned lock: another task failed inside\n");
  EXPECT_EQ(printer.docs().size(), 1u);
}

TEST_F(Tray, PrintTestWaitsBehindEarlierPrintoutsWithoutHoldingDb) {
  built();
  FakePrinter printer;
  ASSERT_EQ(
      call("set_printer", R"({"cfg":{"kind":"network","target":")" + printer.target() + R"("}})"),
      "ok null");
  // A printout of a page that has not finished.
  auto gate = std::make_shared<PendingReply>();
  // Posts a job that blocks until the gate is released, so the test page must queue behind it.
  app.printing.post([gate](const std::atomic<bool>&) { gate->wait(); });
  handle_tray_menu(app, "print_test");
  // Another command can still read the printer settings here. That call would block if the queued
  // test page had taken the database lock while waiting.
  EXPECT_TRUE(call("get_printer", "{}").starts_with("ok {")) << "Db is held";
  EXPECT_TRUE(printer.docs().empty());
  {
    // Setting the text and notifying under the gate's mutex lets the blocked job return; only then
    // does the test page print.
    std::lock_guard lk(gate->mu);
    gate->text = "go";
    gate->cv.notify_all();
  }
  EXPECT_EQ(printer.wait_for(1).size(), 1u);
}

TEST_F(Tray, OnlyALeftReleaseShowsTheWindow) {
  using K = TrayIconEvent::Kind;
  const Log kShow{"show", "unminimize", "focus"};
  const struct {
    TrayIconEvent e;
    bool shows;
  } cases[] = {
      {{K::Click, MouseButton::Left, ButtonState::Up}, true},
      {{K::Click, MouseButton::Left, ButtonState::Down}, false},
      {{K::Click, MouseButton::Right, ButtonState::Up}, false},
      {{K::Click, MouseButton::Right, ButtonState::Down}, false},
      {{K::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{K::DoubleClick, MouseButton::Left, ButtonState::Down}, false},
      {{K::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    fp.log.clear();
    handle_tray_icon(app, c.e);
    EXPECT_EQ(fp.log, c.shows ? kShow : Log{})
        << static_cast<int>(c.e.kind) << static_cast<int>(c.e.button);
  }
}

TEST_F(Tray, TooltipFigures) {
  EXPECT_EQ(tray_tooltip_text(app), "汀芜老板 · 今日 ¥0.00 · 0 单 · 待传 0");
  sale_at(kNoonMay1 - 24 * 3600 * 1000, 7);  // yesterday, still waiting for upload
  sale_at(kNoonMay1, 12.5);
  sale_at(kNoonMay1 + 60000, 30);
  app.clock = fixed_clock(kNoonMay1 + 120000);
  // The tooltip counts today's orders and their total, but pending uploads from every day. The
  // three sales give 12.5 + 30 = 42.50 in 2 orders today, with 3 waiting.
  EXPECT_EQ(tray_tooltip_text(app), "汀芜老板 · 今日 ¥42.50 · 2 单 · 待传 3");
  // The amount is shown to two places: 0.005 is shown as 0.01, and 1234567.125 as 1234567.12.
  EXPECT_EQ(tray_figures_text(DayStat{1, 0.005, 0}), "汀芜老板 · 今日 ¥0.01 · 1 单 · 待传 0");
  EXPECT_EQ(tray_figures_text(DayStat{1, 1234567.125, 0}),
            "汀芜老板 · 今日 ¥1234567.12 · 1 单 · 待传 0");
}

TEST_F(Tray, TooltipFallsBackToTheTitle) {
  // Any failure reading the figures leaves just the title: a missing table, a poisoned lock or no
  // connection at all.
  exec("DROP TABLE local_orders");
  EXPECT_EQ(tray_tooltip_text(app), "汀芜老板");
  db.poisoned = true;
  EXPECT_EQ(tray_tooltip_text(app), "汀芜老板");
  db.poisoned = false;
  db.conn.reset();
  EXPECT_EQ(tray_tooltip_text(app), "汀芜老板");
}

TEST_F(Tray, RefreshSetsTheIconsTooltip) {
  refresh_tray_tooltip(app);  // no icon yet: the pass is skipped
  EXPECT_FALSE(fp.tray_fake.shown.has_value());
  built();
  refresh_tray_tooltip(app);
  EXPECT_EQ(fp.tray_fake.tooltip(), "汀芜老板 · 今日 ¥0.00 · 0 单 · 待传 0");
}

TEST_F(Tray, TooltipThreadRunsAtOnceAndStopsFromItsSleep) {
  built();
  TooltipThread t;
  // An hour-long interval shows that the first pass runs at once on start, and that stop wakes the
  // sleep instead of waiting it out. A second stop is allowed.
  t.start(app, std::chrono::hours(1));
  // Polls up to 500 times at 10 ms, about five seconds, for the first pass to replace the bare
  // title.
  for (int i = 0; i < 500 && fp.tray_fake.tooltip() == "汀芜老板"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fp.tray_fake.tooltip(), "汀芜老板 · 今日 ¥0.00 · 0 单 · 待传 0");
  // Db is free between passes.
  EXPECT_TRUE(lock_db(db).has_value());
  t.stop();  // returns at once, not after the hour
  t.stop();
}

// The tooltip thread reads through Db while the loop's commands replace the connection under it;
// the thread checker (make test-tsan) watches every pass.
TEST_F(Tray, TooltipThreadBesideSalesSwitchesAndRestores) {
  built();
  app.data_dir = tmp.path.string();
  const std::string sale =
      R"({"req":{"items":[{"id":"x","name":"X","price":1,"qty":1}],"pay_method":"cash"}})";
  TooltipThread t;
  // A 1 ms interval keeps the thread reading as often as it can while account switches, backup and
  // restore replace the connection.
  t.start(app, std::chrono::milliseconds(1));
  ASSERT_TRUE(call("switch_account", R"({"uid":"u1"})").starts_with("ok "));
  // Sales alternate between u1 and u2, ending on u1 with 10 sales. The backup taken there is
  // restored and one more sale makes the 11 that the tooltip shows.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(call("checkout", sale).starts_with("ok "));
    std::string to = i % 2 ? R"({"uid":"u1"})" : R"({"uid":"u2"})";
    ASSERT_TRUE(call("switch_account", to).starts_with("ok "));
  }
  ASSERT_TRUE(call("backup_db", R"({"tag":"t"})").starts_with("ok "));
  ASSERT_TRUE(call("restore_backup", R"({"file":"t.db"})").starts_with("ok "));
  ASSERT_TRUE(call("checkout", sale).starts_with("ok "));
  t.stop();
  refresh_tray_tooltip(app);
  EXPECT_EQ(fp.tray_fake.tooltip(), "汀芜老板 · 今日 ¥11.00 · 11 单 · 待传 11");
  EXPECT_FALSE(db.poisoned);
}

}  // namespace
