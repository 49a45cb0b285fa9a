// The named-command surface of the pages: argument taking with its exact error texts, the table
// of commands in their comparison order, and the reply as JSON text or an error text. A command
// body reads its arguments with Args, runs the store under the lock, and writes its reply:
//
// clang-format off
//   CmdResult cmd_set_store(App& app, const Args& a) {
//     auto name = a.str("name");  // "invalid args `name` for command `set_store`: ..."
//     if (!name) return std::unexpected(name.error());
//     auto r = with_db(app.db, [&](sqlite3* c) { return set_store(c, *name); });
//     if (!r) return std::unexpected(r.error());
//     return reply_null();
//   }
// clang-format on
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_read.h"
#include "json/result.h"
#include "main/app.h"

// ok: the reply's JSON text; otherwise the error text the page's call rejects with.
using CmdResult = Result<std::string>;
// Called exactly once per handled call, possibly later (tasks, printing, web data clearing).
using ReplyFn = std::function<void(CmdResult)>;

// The reply of a command that answers nothing.
inline std::string reply_null() {
  return "null";
}
// reply_null() when `r` succeeded, else its error text.
[[nodiscard]] inline CmdResult null_or(Status r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return reply_null();
}

// Takes arguments out of the call's argument object, naming key and command in each error.
struct Args {
  std::string_view cmd;
  const JVal& v;

  [[nodiscard]] Result<std::string> str(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> opt_str(std::string_view key) const;
  [[nodiscard]] Result<int64_t> i64(std::string_view key) const;
  [[nodiscard]] Result<double> f64(std::string_view key) const;
  [[nodiscard]] Result<bool> boolean(std::string_view key) const;
  // A record or list argument read with `read`.
  template <class T, class F>
  [[nodiscard]] Result<T> record(std::string_view key, F&& read) const {
    auto raw = present(key);
    if (!raw) return std::unexpected(raw.error());
    auto r = read(**raw);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return std::move(*r);
  }

  [[nodiscard]] Result<const JVal*> present(std::string_view key) const;
  std::string wrap(std::string_view key, std::string_view cause) const;
};

// Runs the named command when it is one of ours; false leaves the call untouched.
bool dispatch_invoke(App& app, std::string_view name, const JVal& args, ReplyFn reply);

// Runs `fn` on the event-loop thread; at once, on the caller's thread, without a platform.
void on_loop(App& app, std::function<void()> fn);

// What the shell does with a page's call: parse the argument text into a tree, dispatch, and
// reject unknown names with "Command {} not found".
void invoke_command(App& app, std::string_view name, std::string_view args_json, ReplyFn reply);
