// A shop member: the record, its JSON forms and its result-row form.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/json_read.h"
#include "json/result.h"

struct Member {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> phone;
  double balance = 0;
  double points = 0;
  std::optional<std::string> level;
  std::optional<std::string> pets;
  std::optional<std::string> updated_at;
};

// Object or positional form; only `id` is required.
[[nodiscard]] Result<Member> read_member(const JVal& v);
[[nodiscard]] Result<std::vector<Member>> read_member_list(const JVal& v);

void write_member(std::string& out, const Member& m);

[[nodiscard]] Result<Member> member_from_row(const Stmt& st);
