// minisign signatures: the public key, the signature file, and the check of a message against both
// (the legacy "Ed" form over the message, the prehashed "ED" form over its BLAKE2b-512 hash, the
// key id, and the global signature over the trusted comment).
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/result.h"

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> pk{};
};

// `b64_file` is the base64 of a minisign public-key file (the form the build setting holds).
[[nodiscard]] Result<MinisignKey> read_minisign_key(std::string_view b64_file);

struct MinisignSig {
  bool prehashed = false;  // "ED": the signature covers the message's BLAKE2b-512 hash
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> sig{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_sig{};  // over sig followed by the trusted comment
};

// `sig_file` is the text of a .minisig file: its four lines read, nothing checked yet.
[[nodiscard]] Result<MinisignSig> read_minisign_sig(std::string_view sig_file);

// Succeeds only when every check passes, with the trusted comment that was verified.
[[nodiscard]] Result<std::string> minisign_verify(const MinisignKey& key, std::string_view sig_file,
                                                  std::string_view message);

// Standard base64; blanks and line breaks are ignored.
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);
