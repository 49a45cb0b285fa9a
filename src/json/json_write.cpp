/*
 * Appends compact JSON to a caller's string. Scalar writers cover null, booleans, integers,
 * doubles and strings. ObjWriter and ArrWriter put the braces and commas around values that
 * callers write themselves. Numbers come from std::to_chars, so the text does not depend on the
 * process locale. f64_text is also how reader errors name a found double.
 */
#include "json/json_write.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/utf8.h"

void write_null(std::string& out) {
  out += "null";
}
void write_bool(std::string& out, bool v) {
  out += v ? "true" : "false";
}

void write_i64(std::string& out, int64_t v) {
  // 24 bytes is more than the 20 characters of the longest 64-bit value with its sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_u64(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string f64_text(double v) {
  if (!std::isfinite(v)) return "null";
  // Zero is handled before formatting so that negative zero keeps its sign.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // Shortest digits in scientific form, e.g. "1.5e-07"; to_chars is locale independent.
  char buf[40];
  // Worked cases. 1234.5 gives "1.2345e+03", digits "12345", exp 3, and the point goes after four
  // digits: "1234.5". 100 gives digits "1", exp 2: "100.0". 0.00012 gives exp -4: "0.00012".
  // 1.5e-7 is outside [-5, 16) and gives "1.5e-7".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  // to_chars writes the exponent with a sign and at least two digits, which atoi reads as a signed
  // value.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string s = neg ? "-" : "";
  if (exp >= -5 && exp < 16) {
    if (exp < 0) {
      s += "0.";
      s.append(static_cast<size_t>(-exp - 1), '0');
      s += digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      s += digits;
      s.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
      s += ".0";
    } else {
      s += digits.substr(0, static_cast<size_t>(exp) + 1);
      s += '.';
      s += digits.substr(static_cast<size_t>(exp) + 1);
    }
  } else {
    s += digits[0];
    if (digits.size() > 1) {
      s += '.';
      s += digits.substr(1);
    }
    s += exp < 0 ? "e-" : "e+";
    s += std::to_string(exp < 0 ? -exp : exp);
  }
  return s;
}

void write_f64(std::string& out, double v) {
  out += f64_text(v);
}

std::string fixed_text(double v, int prec) {
  // Unlike f64_text, non-finite values are spelled out here rather than written as null.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
  return std::string(buf, r.ptr);
}

void write_str(std::string& out, std::string_view v) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < v.size()) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    // Bytes from 0x80 are copied only as whole well-formed sequences. Any other such byte becomes
    // U+FFFD and the scan moves on one byte, so "\xC3(" gives U+FFFD followed by "(".
    if (c >= 0x80) {
      size_t n = utf8_seq_len(v, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(v.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void write_opt_str(std::string& out, const std::optional<std::string>& v) {
  if (v)
    write_str(out, *v);
  else
    write_null(out);
}

void write_opt_f64(std::string& out, const std::optional<double>& v) {
  if (v)
    write_f64(out, *v);
  else
    write_null(out);
}

// The first call writes no comma. Returning out lets the value writer append right after the
// colon.
std::string& ObjWriter::key(std::string_view k) {
  if (!first) out.push_back(',');
  first = false;
  write_str(out, k);
  out.push_back(':');
  return out;
}

std::string& ArrWriter::item() {
  if (!first) out.push_back(',');
  first = false;
  return out;
}
