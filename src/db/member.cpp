#include "db/member.h"

#include "db/row_read.h"
#include "json/json_write.h"

Result<Member> read_member(const JVal& v) {
  Member m;
  const FieldSpec fields[] = {
      {"id", true, field_string(m.id)},
      {"name", false, field_opt_string(m.name)},
      {"phone", false, field_opt_string(m.phone)},
      {"balance", false, field_f64(m.balance)},
      {"points", false, field_f64(m.points)},
      {"level", false, field_opt_string(m.level)},
      {"pets", false, field_opt_string(m.pets)},
      {"updated_at", false, field_opt_string(m.updated_at)},
  };
  if (auto r = read_record(v, "Member", fields); !r) return std::unexpected(std::move(r.error()));
  return m;
}

Result<std::vector<Member>> read_member_list(const JVal& v) {
  return read_list<Member>(v, read_member);
}

void write_member(std::string& out, const Member& m) {
  ObjWriter o(out);
  write_str(o.key("id"), m.id);
  write_opt_str(o.key("name"), m.name);
  write_opt_str(o.key("phone"), m.phone);
  write_f64(o.key("balance"), m.balance);
  write_f64(o.key("points"), m.points);
  write_opt_str(o.key("level"), m.level);
  write_opt_str(o.key("pets"), m.pets);
  write_opt_str(o.key("updated_at"), m.updated_at);
  o.close();
}

Result<Member> member_from_row(const Stmt& st) {
  Member m;
  std::string e;
  if (take(row_text(st, 0), m.id, e) && take(row_opt_text(st, 1), m.name, e) &&
      take(row_opt_text(st, 2), m.phone, e) && take(row_real(st, 3), m.balance, e) &&
      take(row_real(st, 4), m.points, e) && take(row_opt_text(st, 5), m.level, e) &&
      take(row_opt_text(st, 6), m.pets, e) && take(row_opt_text(st, 7), m.updated_at, e))
    return m;
  return std::unexpected(std::move(e));
}
