/*
 * Builds a Goods from a result row through the shared field-order reader.
 */
#include "db/goods.h"

#include "db/row_read.h"

Result<Goods> goods_from_row(const Stmt& st) {
  return fields_from_row<Goods>(st);
}
