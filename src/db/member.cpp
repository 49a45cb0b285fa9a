#include "db/member.h"

#include "db/row_read.h"
#include "json/json_write.h"

Result<Member> read_member(const JVal& v) {
  return read_fields(v, "Member", Member{});
}

Result<std::vector<Member>> read_member_list(const JVal& v) {
  return read_list<Member>(v, read_member);
}

void write_member(std::string& out, const Member& m) {
  write_fields(out, m);
}

Result<Member> member_from_row(const Stmt& st) {
  return fields_from_row<Member>(st);
}
