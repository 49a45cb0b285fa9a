/*
 * Tests the window commands and close handling through a fake platform that logs each window
 * operation, plus zoom clamping and browser-variable set-up. The fixture sends commands through
 * the shared command path and reads the fake's log back as a comma-joined string, so each check
 * sees only the operations since the previous read. Tests toggle the fake's failure list, the
 * database lock flag and whether a window or connection exists, to check how each command replies
 * when a step fails.
 */
#include <filesystem>

#include "main/browser_env.h"
#include "main/commands.h"
#include "main/window.h"
#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

namespace {

struct WindowTest : DbFixture {
  FakePlatform plat;
  // This reference is bound once at construction to the window owned by plat, so it is usable only
  // until a test resets plat.window.
  FakeWindow& win = *plat.window;
  // The base set-up runs first, then the app is pointed at the fake platform and a data directory
  // inside the test's temporary folder.
  void SetUp() override {
    DbFixture::SetUp();
    app.platform = &plat;
    app.data_dir = tmp.file("appdata");
  }
  // Joins and clears the log, so a log of hide then minimize reads back as "hide,minimize" and the
  // next call starts empty.
  std::string ops() {
    std::string s;
    for (auto& l : plat.log) s += (s.empty() ? "" : ",") + l;
    plat.log.clear();
    return s;
  }
};

}  // namespace

// Factors are held to the range 0.8 to 1.6: 0.5 and -3 rise to 0.8, 2 drops to 1.6, and in-range
// values pass through exactly.
TEST(Zoom, FactorHeldWithinBounds) {
  struct Case {
    double scale, factor;
  } cases[] = {{0.5, 0.8}, {2, 1.6}, {1.25, 1.25}, {1, 1}, {0.8, 0.8}, {1.6, 1.6}, {-3, 0.8}};
  for (const Case& c : cases) EXPECT_EQ(zoom_factor(c.scale), c.factor) << c.scale;
}

TEST_F(WindowTest, SetZoomAppliesTheHeldFactorAndRefusesText) {
  EXPECT_EQ(call("set_zoom", R"({"scale":0.5})"), "ok null");
  EXPECT_EQ(win.zoom, 0.8);
  EXPECT_EQ(call("set_zoom", R"({"scale":2})"), "ok null");
  EXPECT_EQ(win.zoom, 1.6);
  // A string scale and a missing key are both refused before the window is touched, so the zoom
  // stays at the 1.6 set just before.
  EXPECT_EQ(call("set_zoom", R"({"scale":"1.2"})"),
            "err invalid args `scale` for command `set_zoom`: invalid type: string \"1.2\", "
            "expected f64");
  EXPECT_EQ(call("set_zoom", "{}"),
            "err invalid args `scale` for command `set_zoom`: command set_zoom missing required "
            "key scale");
  EXPECT_EQ(win.zoom, 1.6);
  // A platform failure becomes an error reply naming the operation.
  win.failing = {"set_zoom"};
  EXPECT_EQ(call("set_zoom", R"({"scale":1})"), "err set_zoom failed");
}

TEST_F(WindowTest, CloseActionStoredAndRead) {
  // With no stored row the reply is the default "tray".
  EXPECT_EQ(call("get_close_action", "{}"), "ok \"tray\"");
  struct Case {
    const char* mode;
    const char* stored;
  } cases[] = {
      {"quit", "quit"}, {"Quit", "tray"}, {"", "tray"}, {"tray", "tray"}, {"quit ", "tray"}};
  for (const Case& c : cases) {
    std::string args = std::string(R"({"mode":")") + c.mode + "\"}";
    EXPECT_EQ(call("set_close_action", args), "ok null") << c.mode;
    EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='close_action'"), c.stored) << c.mode;
  }
  // Reading returns the stored text as it is, even a value that setting would never write.
  exec("UPDATE kv SET v='minimize' WHERE k='close_action'");
  EXPECT_EQ(call("get_close_action", "{}"), "ok \"minimize\"");
  EXPECT_EQ(call("set_close_action", R"({"mode":null})"),
            "err invalid args `mode` for command `set_close_action`: invalid type: null, expected "
            "a string");
  // With the lock flag set, both reading and writing reply with the lock error.
  db.poisoned = true;
  EXPECT_EQ(call("get_close_action", "{}"), std::string("err ") + kPoisonedLock);
  EXPECT_EQ(call("set_close_action", R"({"mode":"quit"})"), std::string("err ") + kPoisonedLock);
}

// A close request lets the window close only when the stored action is exactly "quit" and can be
// read; a missing row, other case, NULL or an unreadable lock all hide the window and keep it
// open.
TEST_F(WindowTest, CloseRequestHidesUnlessQuit) {
  struct Case {
    const char* sql;
    bool poisoned;
    bool closes;
  } cases[] = {
      {"DELETE FROM kv WHERE k='close_action'", false, false},
      {"INSERT OR REPLACE INTO kv(k,v) VALUES('close_action','tray')", false, false},
      {"INSERT OR REPLACE INTO kv(k,v) VALUES('close_action','Quit')", false, false},
      {"INSERT OR REPLACE INTO kv(k,v) VALUES('close_action',NULL)", false, false},
      {"INSERT OR REPLACE INTO kv(k,v) VALUES('close_action','quit')", true, false},
      {"INSERT OR REPLACE INTO kv(k,v) VALUES('close_action','quit')", false, true},
  };
  for (const Case& c : cases) {
    exec(c.sql);
    db.poisoned = c.poisoned;
    win.visible = true;
    win.failing = {"hide"};  // a failing hide still keeps the window
    EXPECT_EQ(handle_window_event(app, WindowEvent::CloseRequested), c.closes) << c.sql;
    EXPECT_EQ(ops(), c.closes ? "" : "hide") << c.sql;
  }
  // Any other event is let through with no window operation.
  EXPECT_TRUE(handle_window_event(app, WindowEvent::Other));
  EXPECT_EQ(ops(), "");
  db.poisoned = false;
  db.conn.reset();  // before start-up has opened the database
  // With no connection the request keeps the window open.
  EXPECT_FALSE(handle_window_event(app, WindowEvent::CloseRequested));
}

// Each toggle asks the window's state first, then maximizes or unmaximizes, and replies with the
// new maximized state.
TEST_F(WindowTest, ToggleMaximise) {
  EXPECT_EQ(call("win_toggle_max", "{}"), "ok true");
  EXPECT_EQ(ops(), "is_maximized,maximize");
  EXPECT_EQ(call("win_toggle_max", "{}"), "ok false");
  EXPECT_EQ(ops(), "is_maximized,unmaximize");
  // The state query fails while the window really is maximized, and the reply shows it is then
  // taken as not maximized, so the toggle maximizes.
  win.maximized = true;
  win.failing = {"is_maximized"};
  EXPECT_EQ(call("win_toggle_max", "{}"), "ok true");
  EXPECT_EQ(ops(), "is_maximized,maximize");
  win.failing = {"maximize"};
  win.maximized = false;
  EXPECT_EQ(call("win_toggle_max", "{}"), "err maximize failed");
  // With no window the toggle does nothing and replies false.
  plat.window.reset();
  EXPECT_EQ(call("win_toggle_max", "{}"), "ok false");
}

// Hiding from the command hides even when the stored close action is quit.
TEST_F(WindowTest, ShowMinimiseHideAndSecondLaunch) {
  db.poisoned = true;  // window commands never need the database
  exec("INSERT INTO kv(k,v) VALUES('close_action','quit')");
  EXPECT_EQ(call("win_hide", "{}"), "ok null");
  EXPECT_FALSE(win.visible);
  EXPECT_EQ(call("win_min", "{}"), "ok null");
  EXPECT_EQ(ops(), "hide,minimize");
  // A second launch brings the window back in the order unminimize, show, focus.
  handle_second_instance(app);
  EXPECT_EQ(ops(), "unminimize,show,focus");
  EXPECT_TRUE(win.visible && !win.minimized && win.focused);
  // Showing ignores failed show and unminimize steps and still focuses, while minimize and hide
  // report their failures.
  win.failing = {"show", "unminimize"};
  EXPECT_EQ(call("show_window", "{}"), "ok null");
  EXPECT_EQ(ops(), "show,unminimize,focus");
  win.failing = {"minimize", "hide"};
  EXPECT_EQ(call("win_min", "{}"), "err minimize failed");
  EXPECT_EQ(call("win_hide", "{}"), "err hide failed");
  EXPECT_EQ(ops(), "minimize,hide");
  // Without a window every window command replies ok and a second launch does nothing.
  plat.window.reset();
  for (const char* cmd : {"win_min", "win_hide", "show_window", "clear_web_data"})
    EXPECT_EQ(call(cmd, "{}"), "ok null") << cmd;
  handle_second_instance(app);
  EXPECT_EQ(ops(), "");
}

TEST_F(WindowTest, QuitAndClearWebData) {
  EXPECT_EQ(call("clear_web_data", "{}"), "ok null");
  win.failing = {"clear_web_data"};
  EXPECT_EQ(call("clear_web_data", "{}"), "err clear_web_data failed");
  EXPECT_EQ(call("quit_app", "{}"), "ok null");
  // Quitting asks the platform to exit with code 0.
  EXPECT_EQ(plat.exit_code, 0);
}

// Opening the backup folder creates it under the data directory before opening, and both commands
// reply with the path they opened.
TEST_F(WindowTest, OpenFoldersCreateThemAndReplyTheirPaths) {
  std::string backups = app.data_dir + "/backups";
  EXPECT_EQ(call("open_backup_dir", "{}"), "ok \"" + backups + "\"");
  EXPECT_TRUE(std::filesystem::is_directory(backups));
  EXPECT_EQ(call("open_data_dir", "{}"), "ok \"" + app.data_dir + "\"");
  EXPECT_EQ(ops(), "open " + backups + ",open " + app.data_dir);
  // A failed open replies with the system's error text.
  plat.open_fails = true;
  EXPECT_EQ(call("open_data_dir", "{}"), "err No such file or directory");
}

// The variable is set only when it is not defined at all; an empty value counts as defined and is
// left alone.
TEST(BrowserEnv, SetOnlyWhenNotDefinedAtAll) {
  const char* name = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
  struct Case {
    const char* before;  // null: not defined
    const char* after;
  } cases[] = {
      {nullptr, "--disable-gpu --disable-gpu-compositing --in-process-gpu"},
      {"", ""},
      {"--foo", "--foo"},
  };
  for (const Case& c : cases) {
    if (c.before)
      setenv(name, c.before, 1);
    else
      unsetenv(name);
    ASSERT_TRUE(prepare_browser_env().has_value());
    ASSERT_NE(std::getenv(name), nullptr);
    EXPECT_STREQ(std::getenv(name), c.after) << (c.before ? c.before : "(unset)");
  }
  unsetenv(name);
}
