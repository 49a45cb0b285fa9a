// Any text as a signature file and as a public key. A signature that reads has its parts in their
// sizes and reads the same once written back; it never verifies a message nobody signed, whatever
// its key id. A key that reads reads the same once written back.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "main/minisign.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string b64(const void* bin, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(bin), n,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A fixed key pair whose secret half nobody uses.
MinisignKey fixed_key() {
  static const MinisignKey k = [] {
    MinisignKey key;
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0 || crypto_sign_seed_keypair(key.pk.data(), sk, seed) != 0) std::abort();
    return key;
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto sig = read_minisign_sig(text)) {
    if (sig->trusted_comment.find('\n') != std::string::npos) finding("a line feed in the comment");
    std::string raw = sig->prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(sig->key_id.data()), sig->key_id.size());
    raw.append(reinterpret_cast<const char*>(sig->sig.data()), sig->sig.size());
    // CRLF lines: the reader drops one carriage return a line, so a comment may end in its own.
    std::string again = "untrusted comment: again\r\n" + b64(raw.data(), raw.size()) +
                        "\r\ntrusted comment: " + sig->trusted_comment + "\r\n" +
                        b64(sig->global_sig.data(), sig->global_sig.size()) + "\r\n";
    auto back = read_minisign_sig(again);
    if (!back || back->prehashed != sig->prehashed || back->key_id != sig->key_id ||
        back->sig != sig->sig || back->trusted_comment != sig->trusted_comment ||
        back->global_sig != sig->global_sig)
      finding("the signature written back reads differently");

    // The message is the input itself, which no signature inside it can have been made for.
    MinisignKey k = fixed_key();
    k.id = sig->key_id;
    if (minisign_verify(k, text, text)) finding("a forged signature verified");
  }
  if (minisign_verify(fixed_key(), text, text)) finding("a forged signature verified");

  if (auto key = read_minisign_key(text)) {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key->id.data()), key->id.size());
    raw.append(reinterpret_cast<const char*>(key->pk.data()), key->pk.size());
    std::string file = "untrusted comment: again\n" + b64(raw.data(), raw.size()) + "\n";
    auto back = read_minisign_key(b64(file.data(), file.size()));
    if (!back || back->id != key->id || back->pk != key->pk)
      finding("the key written back reads differently");
  }
  return 0;
}
