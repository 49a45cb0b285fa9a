// The WHATWG index gb18030: two-byte pointer to code point (every pointer is mapped).
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t kGb18030IndexSize = 23940;
extern const uint16_t kGb18030Index[kGb18030IndexSize];
