/*
 * Encrypts and decrypts short texts with a key built once from the platform version. Both
 * directions fetch the key through get_key inside their try block, so a missing version ends like
 * any other failure: a log line and an absent result. Decryption undoes the steps of encryption in
 * reverse, checks the padding itself and also reports failures to the monitor. The version and the
 * key share one lock, which is not held during the cipher work.
 */
#include "lookkit/storage/util/look_hub_aes.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/encryption/aes.h"
#include "lookkit/foundation/encryption/encoding.h"
#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"

namespace lookhub::util {

namespace {

using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::encryption::AES;
using tessel::foundation::encryption::MD5;
using tessel::foundation::encryption::Padding;
using tessel::foundation::encryption::encoding::Base64;
using tessel::foundation::encryption::encoding::Hex;
using tessel::foundation::logger::Logger;

constexpr const char* kTag = "LookHubAES";
// Joined to the platform version before hashing; eight characters of this platform's own.
constexpr const char* kKeySalt = "tK7wQ2lm";

bool IsBlank(const std::string& text) {
  // The unsigned char parameter matters: isspace is undefined for negative values, which bytes of
  // non-ASCII text can be. An empty text counts as blank.
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string OrNull(const std::optional<std::string>& text) {
  return text.value_or("null");
}

// Drops the PKCS#7 padding, refusing a count outside 1..16 or padding bytes that differ: a
// wrong key must not pass garbage off as a text.
void RemovePadding(std::vector<uint8_t>& plain) {
  // Needs a non-empty vector; decrypt guarantees at least one block. A last byte of 3 requires the
  // last three bytes to be 3; a 16-byte text carries a whole extra block of sixteen 16s, so 32
  // bytes shrink to 16.
  const size_t n = plain.back();
  if (n < 1 || n > static_cast<size_t>(AES::kBlockSize) || n > plain.size())
    throw IllegalArgumentException("bad padding count " + std::to_string(n));
  if (!std::all_of(plain.end() - static_cast<std::ptrdiff_t>(n), plain.end(),
                   [n](uint8_t b) { return b == n; }))
    throw IllegalArgumentException("bad padding bytes");
  plain.resize(plain.size() - n);
}

}  // namespace

LookHubAES& LookHubAES::getInstance() {
  // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
  static LookHubAES* instance = new LookHubAES();
  return *instance;
}

LookHubAES::LookHubAES() : monitor_(nullptr) {}

std::optional<std::string> LookHubAES::get_platformVersion() const {
  std::lock_guard<std::mutex> guard(lock_);
  return platformVersion_;
}

void LookHubAES::set_platformVersion(const std::optional<std::string>& version) {
  std::lock_guard<std::mutex> guard(lock_);
  // Has no effect on a key that is already built; get_key reads the version just while key_ is
  // empty.
  platformVersion_ = version;
}

std::vector<uint8_t> LookHubAES::get_key() {
  std::lock_guard<std::mutex> guard(lock_);
  if (key_)
    return *key_;
  // Reads the member directly: get_platformVersion would lock the same non-recursive mutex again
  // and deadlock.
  Logger::d(kTag, "initialize-->platformVersion=" + OrNull(platformVersion_));
  if (!platformVersion_)
    throw Exception();
  const std::string digest =
      Hex::toUpperHex(MD5().update(*platformVersion_ + kKeySalt).digest().get_bytes());
  // substr(8, 16) needs 24 characters; on a shorter text it would silently return fewer and give a
  // key of the wrong length.
  if (digest.size() < 24)
    throw tessel::foundation::IndexOutOfBoundsException("digest text too short");
  const std::string keyText = digest.substr(8, 16);
  // The key itself is never written to the log.
  Logger::d(kTag, "md5: platformVersion=" + *platformVersion_ + ", key built");
  // The sixteen hex characters themselves are the key bytes, not the eight bytes they spell, which
  // gives the 16 bytes of AES-128. Stored last, so a throw above leaves key_ empty and the next
  // call builds again.
  key_ = std::vector<uint8_t>(keyText.begin(), keyText.end());
  return *key_;
}

std::optional<std::string> LookHubAES::encrypt(const std::optional<std::string>& text) {
  if (!text)
    return std::nullopt;
  try {
    const std::vector<uint8_t> key = get_key();
    const std::vector<uint8_t> cipher = AES::encryptCbc(
        std::vector<uint8_t>(text->begin(), text->end()), key, key, Padding::PKCS7Padding);
    return Base64::encode(cipher);
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& e) {
    Logger::e(kTag, "encrypt failed!", &e);
    return std::nullopt;
  }
}

std::optional<std::string> LookHubAES::decrypt(const std::optional<std::string>& text) {
  if (!text)
    return std::nullopt;
  if (IsBlank(*text))
    return std::string();
  try {
    const std::vector<uint8_t> key = get_key();
    std::vector<uint8_t> data = Base64::decode(*text);
    // Read as whole 32-bit words: one to three trailing bytes are ignored.
    data.resize(data.size() - data.size() % 4);
    if (data.empty() || data.size() % AES::kBlockSize != 0)
      throw IllegalArgumentException("cipher text is not a positive number of blocks");
    // NoPadding leaves the padding bytes in place for RemovePadding to check.
    std::vector<uint8_t> plain = AES::decryptCbc(data, key, key, Padding::NoPadding);
    RemovePadding(plain);
    return std::string(plain.begin(), plain.end());
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& e) {
    // get_key's lock was released when the exception left it, so the version can be read here.
    Logger::e(kTag,
              "decrypt failed!, content: " + *text +
                  ", platformVersion: " + OrNull(get_platformVersion()),
              &e);
    reportDecryptFailure(*text, tessel::foundation::ErrorMessage(e));
    return std::nullopt;
  }
}

void LookHubAES::reportDecryptFailure(const std::string& content,
                                      const std::optional<std::string>& error) {
  // The local shared_ptr keeps the monitor alive for the report even if another thread replaces it
  // meanwhile.
  const std::shared_ptr<monitor::IMonitorReport> monitor = monitor_.get();
  if (!monitor)
    return;
  // Read once, so that the type code and the version in one report agree.
  const std::optional<std::string> version = get_platformVersion();
  monitor::mobDecryptError(*monitor, content, error, "",
                           version ? 0 : monitor::MonitorConstants::PLATFORM_TYPE_ZV, version);
}

}  // namespace lookhub::util
