// A shop member: the record, its field list and its result-row form.
#pragma once
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>

#include "db/sqlite.h"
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

// Every field in wire and column order, as f(name, member, required): the one list the JSON
// reader and writer and the row reader share.
template <class M, class F>
requires std::same_as<std::remove_const_t<M>, Member>
void for_each_field(M& m, F&& f) {
  f("id", m.id, true);
  f("name", m.name, false);
  f("phone", m.phone, false);
  f("balance", m.balance, false);
  f("points", m.points, false);
  f("level", m.level, false);
  f("pets", m.pets, false);
  f("updated_at", m.updated_at, false);
}

// Columns in for_each_field order (column_list<Member>()).
[[nodiscard]] Result<Member> member_from_row(const Stmt& st);
