/*
 * Builds a Member from a result row through the shared field-order reader.
 */
#include "db/member.h"

#include "db/row_read.h"

Result<Member> member_from_row(const Stmt& st) {
  return fields_from_row<Member>(st);
}
