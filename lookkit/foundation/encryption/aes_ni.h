// AES-CBC on the processor's AES instructions (AES-NI), used by AES when the processor
// has them; the table code serves every other processor. Round keys are the FIPS-197
// schedule as bytes, (rounds + 1) × 16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::foundation::encryption::aesni {

// True when this processor runs the AES instructions (checked once) and they are not
// switched off.
bool Available();
// Switches the instructions off (true) or back on, so tests reach the table code on any
// processor.
void UseTablesOnly(bool tables_only);

// CBC over whole blocks from `in` to `out` (which may be the same buffer). `chain` is the
// IV on entry and the last cipher block on return.
void EncryptCbc(const uint8_t* in,
                uint8_t* out,
                size_t blocks,
                const uint8_t* round_keys,
                int rounds,
                uint8_t chain[16]);
void DecryptCbc(const uint8_t* in,
                uint8_t* out,
                size_t blocks,
                const uint8_t* round_keys,
                int rounds,
                uint8_t chain[16]);

}  // namespace tessel::foundation::encryption::aesni
