// Text to GBK bytes as the WHATWG gbk encoder does it: ASCII as is, U+20AC as 0x80, other
// characters of the two-byte table as two bytes, and one '?' for each character without a GBK form.
#pragma once
#include <string>
#include <string_view>

std::string gbk_encode(std::string_view utf8);
