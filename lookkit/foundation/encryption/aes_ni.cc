#include "lookkit/foundation/encryption/aes_ni.h"

#include <immintrin.h>

#include <atomic>

namespace tessel::foundation::encryption::aesni {

namespace {

constexpr int kMaxRounds = 14;

__attribute__((target("aes,sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("aes,sse2"))) inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

std::atomic<bool> g_tables_only{false};

bool Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  }();
  return available && !g_tables_only.load(std::memory_order_relaxed);
}

void UseTablesOnly(bool tables_only) {
  g_tables_only = tables_only;
}

__attribute__((target("aes,sse2"))) void EncryptCbc(uint8_t* data,
                                                    size_t blocks,
                                                    const uint8_t* round_keys,
                                                    int rounds,
                                                    uint8_t chain[16]) {
  __m128i k[kMaxRounds + 1];
  for (int r = 0; r <= rounds; ++r)
    k[r] = Load(round_keys + 16 * r);
  __m128i state = Load(chain);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = data + 16 * b;
    state = _mm_xor_si128(_mm_xor_si128(Load(block), state), k[0]);
    for (int r = 1; r < rounds; ++r)
      state = _mm_aesenc_si128(state, k[r]);
    state = _mm_aesenclast_si128(state, k[rounds]);
    Store(block, state);
  }
  Store(chain, state);
}

// CBC decryption has no chain between the block cipher calls, so four blocks go through
// the rounds together and the instructions' latency overlaps.
__attribute__((target("aes,sse2"))) void DecryptCbc(uint8_t* data,
                                                    size_t blocks,
                                                    const uint8_t* round_keys,
                                                    int rounds,
                                                    uint8_t chain[16]) {
  // The equivalent inverse cipher: encryption keys in reverse, InvMixColumns on the middle.
  __m128i k[kMaxRounds + 1];
  k[0] = Load(round_keys + 16 * rounds);
  for (int r = 1; r < rounds; ++r)
    k[r] = _mm_aesimc_si128(Load(round_keys + 16 * (rounds - r)));
  k[rounds] = Load(round_keys);

  __m128i previous = Load(chain);
  size_t b = 0;
  for (; b + 4 <= blocks; b += 4) {
    uint8_t* block = data + 16 * b;
    const __m128i c0 = Load(block), c1 = Load(block + 16), c2 = Load(block + 32),
                  c3 = Load(block + 48);
    __m128i s0 = _mm_xor_si128(c0, k[0]), s1 = _mm_xor_si128(c1, k[0]),
            s2 = _mm_xor_si128(c2, k[0]), s3 = _mm_xor_si128(c3, k[0]);
    for (int r = 1; r < rounds; ++r) {
      s0 = _mm_aesdec_si128(s0, k[r]);
      s1 = _mm_aesdec_si128(s1, k[r]);
      s2 = _mm_aesdec_si128(s2, k[r]);
      s3 = _mm_aesdec_si128(s3, k[r]);
    }
    s0 = _mm_aesdeclast_si128(s0, k[rounds]);
    s1 = _mm_aesdeclast_si128(s1, k[rounds]);
    s2 = _mm_aesdeclast_si128(s2, k[rounds]);
    s3 = _mm_aesdeclast_si128(s3, k[rounds]);
    Store(block, _mm_xor_si128(s0, previous));
    Store(block + 16, _mm_xor_si128(s1, c0));
    Store(block + 32, _mm_xor_si128(s2, c1));
    Store(block + 48, _mm_xor_si128(s3, c2));
    previous = c3;
  }
  for (; b < blocks; ++b) {
    uint8_t* block = data + 16 * b;
    const __m128i cipher = Load(block);
    __m128i s = _mm_xor_si128(cipher, k[0]);
    for (int r = 1; r < rounds; ++r)
      s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[rounds]);
    Store(block, _mm_xor_si128(s, previous));
    previous = cipher;
  }
  Store(chain, previous);
}

}  // namespace tessel::foundation::encryption::aesni
