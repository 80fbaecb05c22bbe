// Packing of one engine video frame into the contiguous I420 buffer the vision library
// reads (the Y rows, then the U rows, then the V rows, each row without padding), and back.
// Each plane is walked row by row by its own stride, so frames whose rows are padded pack
// to the same bytes as unpadded ones. Used by the page's AI object in pagehost and by the
// AI extension of the extension program.
//
// Only frames the vision library can take are packed: type 0, even positive width and
// height, every stride at least its row's width and every plane present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velartc/vela_records.h"

// The packed size of a |width| x |height| frame: width x height x 1.5 bytes (0 for a frame
// that cannot be packed).
size_t PackedI420Size(int32_t width, int32_t height);
// Whether |frame| can be packed (see above).
bool CanPackI420(const velartc::VideoFrame& frame);
// Copies the frame's three planes into |out| (PackedI420Size bytes). False, |out|
// untouched, when the frame cannot be packed.
bool PackI420(const velartc::VideoFrame& frame, uint8_t* out);
// Copies a packed buffer back into the frame's planes, row by row by their strides (the
// padding stays as it was). False, the frame untouched, when it cannot be packed.
bool UnpackI420(const uint8_t* packed, velartc::VideoFrame* frame);
