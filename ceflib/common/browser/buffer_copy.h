// The bounded copy every text getter of PageCore uses: the value goes into the caller's
// buffer of |length| bytes, the rest of the buffer is filled with zero bytes, and a value of
// |length| bytes or more fills the buffer without a terminating zero (strncpy's rule).
#pragma once

#include <string>

namespace pagecore {

// False, and nothing written, for a null buffer or a length below 1.
bool CopyToBuffer(const std::string& value, char* buffer, int length);
// The same for getters that also refuse a length of 1.
bool CopyToCheckedBuffer(const std::string& value, char* buffer, int length);
// Zero-fills the buffer; false for a null buffer or a length below 1.
bool ClearBuffer(char* buffer, int length);

}  // namespace pagecore
