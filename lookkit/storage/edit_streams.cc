/*
 * Each override runs through one guard, which turns an ordinary failure of the wrapped stream into
 * a call of the error callback.
 */
#include "lookkit/storage/edit_streams.h"

#include "lookkit/foundation/errors.h"

namespace lookhub::cache::disklrucache {

FaultHidingOutputStream::FaultHidingOutputStream(std::shared_ptr<FileOutputStream> wrapped,
                                                 std::function<void()> errorCallback)
    : FileOutputStream(wrapped ? wrapped->get_filePointer() : nullptr),
      wrapped_(std::move(wrapped)),
      errorCallback_(std::move(errorCallback)) {}

template <typename Fn>
void FaultHidingOutputStream::guarded(Fn&& fn) {
  try {
    // Checked inside the try, so a missing wrapped stream reaches the callback just as a failed
    // write does.
    if (!wrapped_)
      throw tessel::foundation::NullPointerException("no wrapped stream");
    fn();
  } catch (const tessel::foundation::Exception&) {
    // An empty std::function would throw when called, so without a callback the failure is dropped
    // silently.
    if (errorCallback_)
      errorCallback_();
  }
}

void FaultHidingOutputStream::flush() {
  guarded([&] { wrapped_->flush(); });
}

void FaultHidingOutputStream::write(const Bytes& buffer, int32_t offset, int32_t length) {
  guarded([&] { wrapped_->write(buffer, offset, length); });
}

void FaultHidingOutputStream::close() {
  guarded([&] { wrapped_->close(); });
}

}  // namespace lookhub::cache::disklrucache
