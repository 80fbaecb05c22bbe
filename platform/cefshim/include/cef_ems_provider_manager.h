// The engine's extra entry for video frames that arrive from outside the browser (the
// extension process): each I420 picture of the stream (owner, name) reaches the pages that
// show that stream. It may be called on any thread; the planes need to stay valid only
// during the call.
#pragma once

#include <cstdint>

extern "C" {

// Answers 0 when the frame was taken (handed to the pages showing the stream, or none
// shows it), -1 when it was refused: a missing owner, name or plane, a size below 1x1 or
// above 8192 either way, a stride shorter than its plane's row, or a name length below 1.
__attribute__((visibility("default"))) int cef_ems_provider_manager_onincomingcapturedi420data(
    const char* owner,
    int owner_length,
    const char* name,
    int name_length,
    const uint8_t* y_plane,
    const uint8_t* u_plane,
    const uint8_t* v_plane,
    int y_stride,
    int u_stride,
    int v_stride,
    int width,
    int height,
    float frame_rate,
    int rotation,
    int64_t render_time_ms,
    int reserved);
}
