/*
 * Reads an update manifest served as JSON into an UpdateOffer, checks its version against the
 * running one by semantic-version precedence and rewrites its release date into one fixed form.
 * read_manifest parses the JSON (KeyOrder::SortedLastWins) and reads the version first. It
 * compares that version through compare_versions, which parses both sides with parse_version. Only
 * a strictly newer version goes on to the date, the target's platform entry and the base64
 * signature. The field readers give type errors the "invalid update manifest" prefix, naming the
 * key and its path.
 */
#include "main/update_manifest.h"

#include <vector>

#include "json/json_value.h"
#include "main/minisign.h"

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A numeric identifier: digits without a leading zero. Numbers too long for 64 bits compare as
// texts of equal length, which orders them correctly too.
bool numeric_id(std::string_view s) {
  return all_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Orders two digit strings as numbers: the longer one is larger, and equal lengths compare byte by
// byte. For example "10" against "9" gives 1 from the length alone. This is right only without
// leading zeros, which parse_version rejects for every all-digit identifier.
int compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Always yields at least one piece and keeps empty pieces. "1..2" gives "1", "", "2" and "" gives
// one empty piece, so the callers' count and emptiness checks catch stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return out;
    s.remove_prefix(p + 1);
  }
}

struct Version {
  std::vector<std::string_view> core, pre;
};

// The returned views point into the caller's string, so a Version must not outlive it. For example
// "1.2.3-rc.1+b5" gives core 1,2,3 and pre rc,1, while "1.2" and "01.2.3" give none.
std::optional<Version> parse_version(std::string_view s) {
  s = s.substr(0, s.find('+'));  // build metadata plays no part in precedence
  Version v;
  // Only the first dash separates core from pre-release; later dashes are legal inside
  // identifiers, so "1.0.0-a-b" has the single identifier "a-b".
  size_t dash = s.find('-');
  v.core = split(s.substr(0, dash), '.');
  if (v.core.size() != 3) return std::nullopt;
  for (auto p : v.core)
    if (!numeric_id(p)) return std::nullopt;
  if (dash != std::string_view::npos) {
    v.pre = split(s.substr(dash + 1), '.');
    for (auto p : v.pre) {
      // An identifier must be non-empty, and an all-digit one must not start with zero ("01"
      // fails, "0" passes). Every character must be an ASCII letter, digit or hyphen.
      if (p.empty() || (all_digits(p) && !numeric_id(p))) return std::nullopt;
      for (char c : p)
        if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-')
          return std::nullopt;
    }
  }
  return v;
}

// Reads the two ASCII digits at `at` as a number; callers check them with digits_at first.
int two(std::string_view s, size_t at) {
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool digits_at(std::string_view s, size_t at, size_t n) {
  return at + n <= s.size() && all_digits(s.substr(at, n));
}

// Writes a value from 0 to 99 as two digits, e.g. 5 gives "05".
std::string pad2(int v) {
  return {char('0' + v / 10), char('0' + v % 10)};
}

// Null both for a non-object and for a missing key, so a chained lookup needs one null check at
// the end.
const JVal* member(const JVal& obj, std::string_view key) {
  return obj.kind == JVal::Kind::Obj ? obj.find(key) : nullptr;
}

[[nodiscard]] Result<std::string> text_field(const JVal& obj, std::string_view key,
                                             std::string_view where) {
  const JVal* v = member(obj, key);
  if (!v || v->kind != JVal::Kind::Str)
    return std::unexpected("invalid update manifest: " + std::string(where) + "`" +
                           std::string(key) + "` must be a string");
  return std::string(v->str());
}

// An absent key and an explicit JSON null both count as missing; any other non-string is an error.
[[nodiscard]] Result<std::optional<std::string>> opt_text_field(const JVal& obj,
                                                                std::string_view key) {
  const JVal* v = member(obj, key);
  if (!v || v->kind == JVal::Kind::Null) return std::optional<std::string>{};
  if (v->kind != JVal::Kind::Str)
    return std::unexpected("invalid update manifest: `" + std::string(key) + "` must be a string");
  return std::string(v->str());
}

}  // namespace

// The core parts decide first, e.g. 2.1.0 against 2.0.9 returns 1 at the minor part. Build
// metadata was cut off in parsing, so 1.0.0+a and 1.0.0+b compare equal.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (int c = compare_numeric(va->core[i], vb->core[i])) return c;
  // A pre-release ranks below its release; otherwise identifiers compare one by one.
  if (va->pre.empty() || vb->pre.empty()) return int(va->pre.empty()) - int(vb->pre.empty());
  // A numeric identifier ranks below an alphanumeric one, and two alphanumeric ones compare as
  // byte strings. So "alpha" < "beta", and "rc.2" < "rc.10" because 2 < 10 as numbers.
  for (size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    std::string_view x = va->pre[i], y = vb->pre[i];
    bool nx = all_digits(x), ny = all_digits(y);
    int c = nx && ny ? compare_numeric(x, y) : nx ? -1 : ny ? 1 : (x < y ? -1 : (x == y ? 0 : 1));
    if (c) return c;
  }
  // When all shared identifiers tie, the longer list ranks higher: 1.0.0-alpha < 1.0.0-alpha.1.
  return va->pre.size() == vb->pre.size() ? 0 : (va->pre.size() < vb->pre.size() ? -1 : 1);
}

// The fixed 19-character prefix is checked position by position before any digit is read, so stoi
// and two() only ever see digits.
Result<std::string> release_date_text(std::string_view s) {
  auto bad = [&] { return std::unexpected("invalid release date: " + std::string(s)); };
  // yyyy-mm-ddThh:mm:ss
  if (!digits_at(s, 0, 4) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
      !digits_at(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits_at(s, 11, 2) || s[13] != ':' || !digits_at(s, 14, 2) || s[16] != ':' ||
      !digits_at(s, 17, 2))
    return bad();
  int year = std::stoi(std::string(s.substr(0, 4)));
  int month = two(s, 5), day = two(s, 8), hour = two(s, 11), minute = two(s, 14),
      second = two(s, 17);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February gets 29 days only in leap years: 2024-02-29 passes, while 2100-02-29 fails because
  // 2100 is divisible by 100 but not by 400.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59)
    return bad();
  size_t at = 19;
  std::string fraction;
  if (at < s.size() && s[at] == '.') {
    size_t end = at + 1;
    while (end < s.size() && is_digit(s[end])) ++end;
    if (end == at + 1) return bad();
    // All fraction digits are consumed but at most nine are kept, then trailing zeros are dropped.
    // ".500" becomes "5", and a missing fraction becomes "0".
    fraction = std::string(s.substr(at + 1, std::min<size_t>(end - at - 1, 9)));
    at = end;
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction = "0";
  std::string offset;
  std::string_view rest = s.substr(at);
  // The rest must be exactly Z, z or a ±hh:mm offset. Both zero forms, Z and -00:00, become
  // "+00:00:00"; other offsets keep their sign and gain ":00" seconds.
  if (rest == "Z" || rest == "z") {
    offset = "+00:00:00";
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && digits_at(rest, 1, 2) &&
             rest[3] == ':' && digits_at(rest, 4, 2) && two(rest, 1) <= 23 && two(rest, 4) <= 59) {
    bool zero = two(rest, 1) == 0 && two(rest, 4) == 0;
    offset = std::string(1, zero ? '+' : rest[0]) + std::string(rest.substr(1, 5)) + ":00";
  } else {
    return bad();
  }
  // For example "2025-03-14T09:05:00.120Z" becomes "2025-03-14 9:05:00.12 +00:00:00".
  return std::string(s.substr(0, 10)) + " " + std::to_string(hour) + ":" + pad2(minute) + ":" +
         pad2(second) + "." + fraction + " " + offset;
}

Result<std::optional<UpdateOffer>> read_manifest(std::string_view text, std::string_view current,
                                                 std::string_view target) {
  auto tree = parse_json(text, KeyOrder::SortedLastWins);
  if (!tree) return std::unexpected("invalid update manifest: " + tree.error());
  const JVal& root = tree->root();
  if (root.kind != JVal::Kind::Obj)
    return std::unexpected(std::string("invalid update manifest: not a JSON object"));
  UpdateOffer o;
  auto version = text_field(root, "version", "");
  if (!version) return std::unexpected(version.error());
  o.version = *version;
  auto newer = compare_versions(o.version, current);
  if (!newer)
    return std::unexpected("invalid update manifest: version " + o.version +
                           " is not a semantic version");
  // A manifest that is not newer still fails on a non-string notes or pub_date, but its date
  // format and its platforms entry go unchecked.
  auto notes = opt_text_field(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  auto date = opt_text_field(root, "pub_date");
  if (!date) return std::unexpected(date.error());
  if (*newer <= 0) return std::optional<UpdateOffer>{};

  o.notes = *notes;
  if (*date) {
    auto d = release_date_text(**date);
    if (!d) return std::unexpected("invalid update manifest: " + d.error());
    o.date = *d;
  }
  // A missing platforms member, a non-object one and a missing target all end in the same
  // no-package error.
  const JVal* entry = member(root, "platforms");
  entry = entry ? member(*entry, target) : nullptr;
  if (!entry)
    return std::unexpected("the update manifest offers no package for " + std::string(target));
  std::string where = "platforms." + std::string(target) + ".";
  auto url = text_field(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto sig = text_field(*entry, "signature", where);
  if (!sig) return std::unexpected(sig.error());
  // The field holds base64 of the whole .minisig file; the decoded text is what verify_update
  // later checks against the package.
  auto sig_file = base64_decode(*sig);
  if (!sig_file)
    return std::unexpected("invalid update manifest: " + where + "`signature` is not base64");
  o.url = *url;
  o.signature = *sig_file;
  return o;
}
