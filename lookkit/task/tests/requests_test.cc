// The request records: a request's defaults, the body stream read in pieces, and the
// conversions between bytes and text.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/exec/byte_conversions.h"
#include "lookkit/exec/net_request.h"
#include "lookkit/exec/writable_byte_read_stream.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/task/native_utils.h"
#include "tests/support/temp_dir.h"

namespace lookhub {
namespace {

using bridge::network::HTTPMethod;
using bridge::network::NetRequest;
using tessel::foundation::IndexOutOfBoundsException;
using tessel::foundation::io::file::ByteArrayOutputStream;
using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::ContentEncoding;

// The buffer receives the whole array from offset 0, so the stream holds exactly as many bytes as
// the text has. The shared pointer keeps the buffer alive after this function returns.
std::shared_ptr<WritableByteReadStream> Body(const std::string& text) {
  auto buffer = std::make_shared<ByteArrayOutputStream>();
  const Bytes bytes = extension::toByteArrayExt(text);
  buffer->write(bytes, 0, static_cast<int32_t>(bytes.size()));
  return std::make_shared<WritableByteReadStream>(buffer);
}

TEST(NetRequest, DefaultsWithOnlyAUrl) {
  NetRequest request("https://h/effect/api/v3/effects?a=1");
  EXPECT_EQ(request.get_method(), HTTPMethod::GET);
  EXPECT_FALSE(request.get_headers());
  EXPECT_FALSE(request.get_params());
  EXPECT_EQ(request.get_contentType(), "application/x-www-form-urlencoded");
  // The list of methods is indexed by the enumerator's own number, so entry 1 has to carry the
  // value 1.
  EXPECT_EQ(static_cast<int>(bridge::network::HTTPMethodValues()[1]), 1);
}

TEST(WritableByteReadStream, ReadsInPiecesThenMinusOne) {
  auto body = Body("0123456789abcde");
  Bytes destination(10);
  // The 15 bytes come out as 10, then 5, then -1. A short read is no error, and its return value
  // tells how much of the destination is new.
  EXPECT_EQ(body->read(destination, 0, 10), 10);
  EXPECT_EQ(std::string(destination.begin(), destination.end()), "0123456789");
  EXPECT_EQ(body->read(destination, 0, 10), 5);
  EXPECT_EQ(std::string(destination.begin(), destination.begin() + 5), "abcde");
  EXPECT_EQ(body->read(destination, 0, 10), -1);
  // The stream still reports itself available after the -1, so a reading loop has to stop on -1
  // and not on this flag.
  EXPECT_TRUE(body->available());

  // Length 0 gives -1 although bytes remain.
  auto zero = Body("xyz");
  EXPECT_EQ(zero->read(destination, 0, 0), -1);
  // Offset 8 plus length 2 ends exactly at the array's 10 bytes, which is still in range.
  EXPECT_EQ(zero->read(destination, 8, 2), 2);
  EXPECT_THROW(zero->read(destination, -1, 1), IndexOutOfBoundsException);
  EXPECT_THROW(zero->read(destination, 11, 1), IndexOutOfBoundsException);
  EXPECT_THROW(zero->read(destination, 0, -1), IndexOutOfBoundsException);
  // A fresh body supplies all three requested bytes, so only the destination can be at fault: 9 +
  // 3 = 12 passes its 10 bytes.
  EXPECT_THROW(Body("abc")->read(destination, 9, 3), IndexOutOfBoundsException);
}

TEST(ByteConversions, BodyToTextAndBack) {
  const std::string json = R"({"status_code":0,"message":"caf\u00e9 ✓"})";
  auto body = Body(json);
  EXPECT_EQ(extension::convertToString(*body), json);
  // Converting consumes the body: the buffer's count falls to 0 and the stream turns unavailable,
  // unlike after plain reads. A second conversion therefore gives the empty text.
  EXPECT_EQ(body->get_byteArrayOutputStream()->get_count(), 0);
  EXPECT_FALSE(body->available());
  EXPECT_EQ(extension::convertToString(*body), "");
  // A body larger than one 1,024-byte chunk.
  const std::string large(3000, 'z');
  // 3,000 bytes make two full chunks and a last one of 952, so both the joining and the short tail
  // are covered.
  EXPECT_EQ(extension::convertToString(*Body(large)), large);

  const Bytes bytes = extension::toByteArrayExt("hello");
  // The numbers are start and length. Base64 leaves the result as plain text here, with no
  // encoding applied.
  EXPECT_EQ(extension::toString(bytes, 1, 3, ContentEncoding::Base64), "ell");
  // A start equal to the size is accepted with length 0, whereas 4 + 2 = 6 exceeds the five bytes
  // and throws.
  EXPECT_EQ(extension::toString(bytes, 5, 0, ContentEncoding::Utf8), "");
  EXPECT_THROW(extension::toString(bytes, 4, 2, ContentEncoding::Utf8), IndexOutOfBoundsException);
  EXPECT_THROW(extension::toString(bytes, -1, 1, ContentEncoding::Utf8), IndexOutOfBoundsException);
}

TEST(NativeUtils, DownloadFileDoesNothing) {
  testsupport::TempDir dir;
  // The returned 0 is no sign of a stored file, as the next check shows.
  EXPECT_EQ(NativeNetworkUtil::downloadFile("https://h/x.zip", dir.Path("x.zip")), 0);
  EXPECT_FALSE(tessel::foundation::io::file::FileManager::getInstance().exists(dir.Path("x.zip")));
  EXPECT_TRUE(NativePlatformUtil::constructDefaultJsonConverter());
}

}  // namespace
}  // namespace lookhub
