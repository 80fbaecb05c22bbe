/*
 * Runs CBC over whole 16-byte blocks on the processor's AES instructions, using a key schedule the
 * caller has already expanded. Encryption goes block by block, because each plaintext block is
 * mixed with the cipher block before it; decryption takes eight at a time and finishes the rest
 * singly. Both write the last cipher block back to `chain`, so a long message can continue over
 * several calls. Neither looks for processor support itself, so Available() must have answered
 * true before either is called.
 */
#include "lookkit/foundation/encryption/aes_ni.h"

#include <immintrin.h>

#include <atomic>

namespace tessel::foundation::encryption::aesni {

namespace {

// AES-256 has 14 rounds, the most of the AES key sizes. The key arrays hold one more entry for the
// XOR before the first round, and a larger `rounds` would run past them.
constexpr int kMaxRounds = 14;

// The unaligned load spares callers from aligning their buffers.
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
  // Relaxed order is enough, since the flag publishes no other data.
  return available && !g_tables_only.load(std::memory_order_relaxed);
}

void UseTablesOnly(bool tables_only) {
  g_tables_only = tables_only;
}

__attribute__((target("aes,sse2"))) void EncryptCbc(const uint8_t* in,
                                                    uint8_t* out,
                                                    size_t blocks,
                                                    const uint8_t* round_keys,
                                                    int rounds,
                                                    uint8_t chain[16]) {
  __m128i k[kMaxRounds + 1];
  for (int r = 0; r <= rounds; ++r)
    k[r] = Load(round_keys + 16 * r);
  // `state` doubles as the previous cipher block, and zero blocks leave the chain as it was.
  __m128i state = Load(chain);
  for (size_t b = 0; b < blocks; ++b) {
    state = _mm_xor_si128(_mm_xor_si128(Load(in + 16 * b), state), k[0]);
    for (int r = 1; r < rounds; ++r)
      state = _mm_aesenc_si128(state, k[r]);
    state = _mm_aesenclast_si128(state, k[rounds]);
    Store(out + 16 * b, state);
  }
  Store(chain, state);
}

// CBC decryption has no chain between the block cipher calls, so eight blocks go through
// the rounds together and the instructions' latency overlaps.
__attribute__((target("aes,sse2"))) void DecryptCbc(const uint8_t* in,
                                                    uint8_t* out,
                                                    size_t blocks,
                                                    const uint8_t* round_keys,
                                                    int rounds,
                                                    uint8_t chain[16]) {
  constexpr int kLanes = 8;
  // The equivalent inverse cipher: encryption keys in reverse, InvMixColumns on the middle.
  __m128i k[kMaxRounds + 1];
  // With 10 rounds, k[0] is schedule key 10, k[1] to k[9] are keys 9 to 1 passed through aesimc,
  // and k[10] is key 0.
  k[0] = Load(round_keys + 16 * rounds);
  for (int r = 1; r < rounds; ++r)
    k[r] = _mm_aesimc_si128(Load(round_keys + 16 * (rounds - r)));
  k[rounds] = Load(round_keys);

  __m128i previous = Load(chain);
  size_t b = 0;
  for (; b + kLanes <= blocks; b += kLanes) {
    const uint8_t* from = in + 16 * b;
    uint8_t* to = out + 16 * b;
    __m128i c[kLanes], s[kLanes];
    // The cipher blocks stay in `c` because each is needed again to unmask the block after it, by
    // which time an in-place call has overwritten it.
    for (int i = 0; i < kLanes; ++i) {
      c[i] = Load(from + 16 * i);
      s[i] = _mm_xor_si128(c[i], k[0]);
    }
    for (int r = 1; r < rounds; ++r) {
      for (int i = 0; i < kLanes; ++i)
        s[i] = _mm_aesdec_si128(s[i], k[r]);
    }
    for (int i = 0; i < kLanes; ++i)
      s[i] = _mm_aesdeclast_si128(s[i], k[rounds]);
    Store(to, _mm_xor_si128(s[0], previous));
    for (int i = 1; i < kLanes; ++i)
      Store(to + 16 * i, _mm_xor_si128(s[i], c[i - 1]));
    previous = c[kLanes - 1];
  }
  // At most seven blocks remain: 19 blocks make two batches and leave three.
  for (; b < blocks; ++b) {
    const __m128i cipher = Load(in + 16 * b);
    __m128i s = _mm_xor_si128(cipher, k[0]);
    for (int r = 1; r < rounds; ++r)
      s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[rounds]);
    Store(out + 16 * b, _mm_xor_si128(s, previous));
    previous = cipher;
  }
  Store(chain, previous);
}

}  // namespace tessel::foundation::encryption::aesni
