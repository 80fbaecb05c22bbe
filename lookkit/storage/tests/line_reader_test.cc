// StrictLineReader over real files, and the editor's output streams.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/io/strict_line_reader.h"
#include "lookkit/storage/edit_streams.h"
#include "tests/support/temp_dir.h"

namespace {

using lookhub::cache::disklrucache::EmptyFileOutputStream;
using lookhub::cache::disklrucache::FaultHidingOutputStream;
using lookhub::cache::disklrucache::StrictLineReader;
using tessel::foundation::AssertionError;
using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::ContentEncoding;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::io::file::FileOutputStream;
using tessel::foundation::io::file::IOException;
using testsupport::ReadFile;
using testsupport::TempDir;

// What one pass over a file gives: the finished lines and the reader's end mark once it has
// stopped.
struct ReadResult {
  std::vector<std::string> lines;
  // -1 when the input stopped inside a line without a line feed; 0 for an empty input.
  int32_t end;
};

ReadResult ReadAll(const TempDir& dir, const std::string& content) {
  const std::string path = dir.WriteFile("journal", content);
  StrictLineReader reader(FileManager::getInstance().openFileInputStream(path),
                          ContentEncoding::Ascii);
  ReadResult result;
  // The loop tests whether a line is present, not whether it has text, so an empty line is
  // collected and only the end of input stops it.
  while (auto line = reader.readLine())
    result.lines.push_back(*line);
  // The mark is taken while the reader is still open, before close can touch its state.
  result.end = reader.get_end();
  reader.close();
  return result;
}

TEST(StrictLineReaderTest, SplitsLinesAndDropsOneCrBeforeLf) {
  TempDir dir;
  // Longer than the 8192-byte buffer, so the line has to be put together from more than one fill.
  const std::string longLine(10000, 'x');
  std::string crAtEdge(8191, 'c');  // its CR is the last byte of the first fill
  // 8191 bytes plus the CR make 8192, so the LF arrives with the second fill. The reader must
  // still drop the CR that it took in with the first.
  crAtEdge += "\r\nnext\n";
  // Here the buffer fills up with no line end in it, and the LF is the first byte of the next
  // fill.
  const std::string exactBuffer(8192, 'e');
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
    bool unterminated;
  } cases[] = {
      {"crlf", "abc\r\ndef\n", {"abc", "def"}, false},
      {"empty line", "abc\n\n", {"abc", ""}, false},
      {"lone cr stays", "a\rb\n", {"a\rb"}, false},
      {"unterminated", "abc", {}, true},
      {"unterminated last line", "one\ntwo", {"one"}, true},
      {"10,000-byte line", longLine + "\n", {longLine}, false},
      {"cr at a buffer edge", crAtEdge, {std::string(8191, 'c'), "next"}, false},
      {"line of exactly one buffer", exactBuffer + "\n", {exactBuffer}, false},
      {"cr then lf of a long line", longLine + "\r\n", {longLine}, false},
  };
  for (const Case& c : cases) {
    const ReadResult got = ReadAll(dir, c.content);
    EXPECT_EQ(got.lines, c.lines) << c.name;
    // The unfinished rest is reported only through the mark: "one\ntwo" gives the line "one" and
    // end -1, and "two" is not returned.
    EXPECT_EQ(got.end == -1, c.unterminated) << c.name;
  }
}

TEST(StrictLineReaderTest, EmptyInputClosedReaderAndEncoding) {
  TempDir dir;
  // Whatever the read of the empty file prints is kept out of the test output and dropped.
  testing::internal::CaptureStdout();
  const ReadResult empty = ReadAll(dir, "");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.end, 0);

  const std::string path = dir.WriteFile("j", "a\nb\n");
  StrictLineReader reader(FileManager::getInstance().openFileInputStream(path),
                          ContentEncoding::Ascii);
  EXPECT_EQ(reader.readLine(), std::optional<std::string>("a"));
  reader.close();
  // "b" is still unread at this point, but a closed reader answers with no line instead of
  // throwing.
  EXPECT_FALSE(reader.readLine().has_value());
  // A second close must do no harm.
  reader.close();

  // A try block is used because the message is checked as well as the type.
  try {
    StrictLineReader utf8(FileManager::getInstance().openFileInputStream(path),
                          ContentEncoding::Utf8);
    FAIL() << "a UTF-8 reader was made";
  } catch (const IllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Unsupported encoding!");
  }
}

// An output stream whose writes fail the way a full disk does.
class FailingStream : public FileOutputStream {
 public:
  void write(const Bytes&, int32_t, int32_t) override {
    ++writes;
    throw IOException("disk full");
  }
  void flush() override { ++flushes; }
  // Unlike the IOException from write, this stands for a fatal error, which the wrapper must not
  // swallow.
  void close() override { throw AssertionError("fatal"); }
  int writes = 0;
  int flushes = 0;
};

TEST(FaultHidingOutputStreamTest, FailuresCallTheCallbackFatalOnesPassThrough) {
  // The test shares ownership of the stream, so it can read the counters while the wrapper uses
  // it.
  auto failing = std::make_shared<FailingStream>();
  int failures = 0;
  FaultHidingOutputStream stream(failing, [&] { ++failures; });
  stream.write(Bytes{1, 2}, 0, 2);
  EXPECT_EQ(failures, 1);
  stream.flush();  // still forwarded
  EXPECT_EQ(failing->flushes, 1);
  // One failure does not silence the wrapper: the next failing write calls the callback again,
  // taking the count from 1 to 2.
  stream.write(Bytes{1}, 0, 1);
  EXPECT_EQ(failures, 2);
  EXPECT_THROW(stream.close(), AssertionError);
}

TEST(FaultHidingOutputStreamTest, ForwardsToARealFileAndSharesItsHandle) {
  TempDir dir;
  auto file = FileManager::getInstance().openFileOutputStream(dir.Path("value"), false);
  int failures = 0;
  FaultHidingOutputStream stream(file, [&] { ++failures; });
  // Callers that need the file handle get that of the wrapped stream, not a second one.
  EXPECT_EQ(stream.get_filePointer(), file->get_filePointer());
  stream.write(Bytes{'o', 'k'}, 0, 2);
  stream.write(Bytes{'x'}, 1, 1);  // a range outside the buffer counts as a failure
  stream.flush();
  stream.close();
  // Only the middle write fails: offset 1 plus count 1 goes past a buffer of one byte. Nothing of
  // it reaches the file, and the "ok" written before it stays.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(ReadFile(dir.Path("value")), "ok");
}

TEST(EmptyFileOutputStreamTest, AcceptsAndDropsEverything) {
  EmptyFileOutputStream sink;
  sink.write(Bytes{1, 2, 3}, 0, 3);
  sink.flush();
  sink.close();
  // There is no file behind this stream, so there is no handle to give.
  EXPECT_EQ(sink.get_filePointer(), nullptr);
}

}  // namespace
