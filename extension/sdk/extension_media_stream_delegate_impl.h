// Sends the video frames of the built-in extensions to the channel's client as kind-1
// frames, newest first: a frame not yet sent is replaced by a newer one. A frame whose
// chroma rows the packet would cut short (an odd height with chroma strides under twice the
// chroma width) is sent with its chroma planes copied at that stride. Called on the
// real-time engine's video thread.
#pragma once

#include "extension/sdk/extension_interfaces.h"

namespace sdk_extension {

class ExtensionMediaStreamDelegateImpl : public sdk::extension::IExtensionMediaStreamDelegate {
 public:
  void PushVideoFrame(const char* user_id, const velartc::VideoFrame& frame) override;
};

}  // namespace sdk_extension
