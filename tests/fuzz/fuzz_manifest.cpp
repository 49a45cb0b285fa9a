// Any text as an update manifest. An offer is newer than the program (and not newer than itself),
// its date is in the shown form, and the offer written back as a manifest reads as the same offer.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/json_write.h"
#include "main/update_manifest.h"

namespace {

// The version and platform key passed to every read; the round trip also writes its entry under
// kTarget, so the reread finds it.
constexpr std::string_view kCurrent = "2.0.15", kTarget = "linux-x86_64";

// Prints the broken property to stderr and aborts, which the fuzzer records as a crash for this
// input.
[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// sodium_base64_encoded_len counts a terminating NUL, which the encoder writes and resize then
// drops from the string.
std::string b64(std::string_view bin) {
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()),
                    bin.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// "2025-03-14 9:05:00.0 +00:00:00"
bool date_form(std::string_view d) {
  // Checks only the shape: separators at 4, 7 and 10, a space before a nine-character offset of
  // sign, colon, colon, a dot somewhere, and at least 28 characters in all.
  if (d.size() < 28 || d[4] != '-' || d[7] != '-' || d[10] != ' ') return false;
  std::string_view off = d.substr(d.size() - 9);
  return (off[0] == '+' || off[0] == '-') && off[3] == ':' && off[6] == ':' &&
         d[d.size() - 10] == ' ' && d.find('.') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A refusal must carry a text, and an empty optional (no offer) is a valid answer; only a real
  // offer goes on to the checks below.
  auto r = read_manifest(text, kCurrent, kTarget);
  if (!r) {
    if (r.error().empty()) finding("a refusal without a text");
    return 0;
  }
  if (!*r) return 0;
  const UpdateOffer& o = **r;
  // value_or(0) treats an uncomparable pair as equal, so an offer whose version cannot be compared
  // counts as a finding too.
  if (compare_versions(o.version, kCurrent).value_or(0) <= 0 ||
      compare_versions(kCurrent, o.version).value_or(0) >= 0)
    finding("an offer not newer than the program");
  if (o.date && !date_form(*o.date)) finding("a date not in the shown form");

  // Rebuilds a manifest with only version, notes and this platform's url and signature. No date is
  // written, so the reread offer must have none.
  std::string again;
  {
    ObjWriter m(again);
    write_str(m.key("version"), o.version);
    if (o.notes) write_str(m.key("notes"), *o.notes);
    ObjWriter platforms(m.key("platforms"));
    ObjWriter entry(platforms.key(kTarget));
    write_str(entry.key("url"), o.url);
    write_str(entry.key("signature"), b64(o.signature));
    // The writers close innermost first, so each object is finished before its parent.
    entry.close();
    platforms.close();
    m.close();
  }
  auto back = read_manifest(again, kCurrent, kTarget);
  if (!back || !*back) finding("the offer written back does not read");
  const UpdateOffer& b = **back;
  if (b.version != o.version || b.notes != o.notes || b.url != o.url ||
      b.signature != o.signature || b.date)
    finding("the offer written back reads differently");
  // Read against its own version as the current one, the same manifest must give no offer and no
  // refusal either.
  auto self = read_manifest(again, o.version, kTarget);
  if (!self || *self) finding("an offer of the program's own version");
  return 0;
}
