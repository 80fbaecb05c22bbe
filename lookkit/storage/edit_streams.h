// Output streams the journal disk cache hands to an editor: FaultHidingOutputStream turns
// the wrapped stream's failures into a callback (the editor marks its edit as failed), and
// EmptyFileOutputStream drops everything (handed out when a value file cannot be made).
#pragma once

#include <functional>
#include <memory>

#include "lookkit/foundation/io/streams.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileOutputStream;

class FaultHidingOutputStream : public FileOutputStream {
 public:
  FaultHidingOutputStream(std::shared_ptr<FileOutputStream> wrapped,
                          std::function<void()> errorCallback);
  // Each forwards to the wrapped stream; an ordinary failure there calls the callback once
  // and the call returns normally. Fatal errors pass through.
  void flush() override;
  void write(const Bytes& buffer, int32_t offset, int32_t length) override;
  void close() override;

 private:
  template <typename Fn>
  void guarded(Fn&& fn);

  std::shared_ptr<FileOutputStream> wrapped_;
  std::function<void()> errorCallback_;
};

class EmptyFileOutputStream : public FileOutputStream {
 public:
  void flush() override {}
  void write(const Bytes&, int32_t, int32_t) override {}
  void close() override {}
};

}  // namespace lookhub::cache::disklrucache
