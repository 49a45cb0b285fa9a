// UTF-8 validation shared by the JSON writer, the readers and the row readers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one (overlong, surrogate,
// beyond U+10FFFF, truncated).
size_t utf8_seq_len(std::string_view s, size_t i);
bool utf8_valid(std::string_view s);
// Each ill-formed byte becomes U+FFFD.
std::string utf8_lossy(std::string_view s);
// `s` without Unicode white space (the White_Space property) at either end.
std::string_view trim_ws(std::string_view s);
