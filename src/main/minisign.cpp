/*
 * Parses minisign key and signature files and checks a message against them with libsodium.
 * minisign_verify parses through read_minisign_sig, compares key ids, checks the message signature
 * and then the global one, and returns the trusted comment only after both pass. init_sodium must
 * succeed before any check runs.
 */
#include "main/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty last line, so
// "a\r\nb\n" gives ["a", "b"] and an empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.push_back(l);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool init_sodium() {
  // sodium_init runs once and its outcome is cached, so a failed start is never retried.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  // Three bytes per four characters plus slack bounds the output: 8 characters get a 9-byte
  // buffer, and len trims it to what was decoded.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected("invalid base64");
  out.resize(len);
  return out;
}

Result<MinisignKey> read_minisign_key(std::string_view b64_file) {
  auto file = base64_decode(b64_file);
  if (!file) return std::unexpected("invalid update public key: " + file.error());
  auto ls = lines_of(*file);
  if (ls.size() < 2 || !ls[0].starts_with(kUntrusted))
    return std::unexpected("invalid update public key: not a minisign public-key file");
  auto raw = base64_decode(ls[1]);
  // 42 bytes: the two-byte "Ed" tag, the 8-byte key id at offset 2 and the 32-byte public key at
  // offset 10.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected("invalid update public key: not a minisign Ed25519 key");
  MinisignKey k;
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.pk.data(), raw->data() + 10, 32);
  return k;
}

Result<MinisignSig> read_minisign_sig(std::string_view sig_file) {
  auto ls = lines_of(sig_file);
  if (ls.size() < 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted))
    return std::unexpected("malformed signature: expected a minisign signature file");
  auto sig = base64_decode(ls[1]);
  auto global = base64_decode(ls[3]);
  // 74 = 2-byte algorithm tag + 8-byte key id + 64-byte signature; the global signature is 64
  // bytes with no header.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected("malformed signature: wrong size");
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected("unsupported signature algorithm");
  MinisignSig out;
  out.prehashed = alg == "ED";
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.sig.data(), sig->data() + 10, 64);
  out.trusted_comment = ls[2].substr(kTrusted.size());
  std::memcpy(out.global_sig.data(), global->data(), 64);
  return out;
}

Result<std::string> minisign_verify(const MinisignKey& key, std::string_view sig_file,
                                    std::string_view message) {
  if (!init_sodium()) return std::unexpected("the signature library cannot start");
  auto sig = read_minisign_sig(sig_file);
  if (!sig) return std::unexpected(sig.error());
  // The ids are compared before any cryptography, so a file signed by another key fails with its
  // own message.
  if (sig->key_id != key.id)
    return std::unexpected("the signature's key id does not match the update public key");

  const auto* m = reinterpret_cast<const unsigned char*>(message.data());
  unsigned long long mlen = message.size();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  // For "ED" the 64-byte BLAKE2b hash replaces the message as the signed input.
  if (sig->prehashed) {
    crypto_generichash(hash, sizeof hash, m, mlen, nullptr, 0);
    m = hash;
    mlen = sizeof hash;
  }
  if (crypto_sign_verify_detached(sig->sig.data(), m, mlen, key.pk.data()) != 0)
    return std::unexpected("signature verification failed");

  // The trusted comment is signed together with the signature itself.
  std::string signed_part(reinterpret_cast<const char*>(sig->sig.data()), sig->sig.size());
  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its "trusted comment: " prefix.
  signed_part.append(sig->trusted_comment);
  if (crypto_sign_verify_detached(sig->global_sig.data(),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.pk.data()) != 0)
    return std::unexpected("trusted comment verification failed");
  return std::move(sig->trusted_comment);
}
