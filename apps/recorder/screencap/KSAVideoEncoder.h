// The capture's video encoder: MPEG-4 part 2 at a fixed quantiser for the compact codec, ZMBV
// searching motion one pixel around each block for the lossless one (a wider search costs
// several times the CPU on a full screen and gains little on a desktop's still pictures).
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// A new encoder context for `codec` (CAM_CODEC_COMPACT or CAM_CODEC_LOSSLESS), frames of
// `width` x `height` at `rate` frames a second, set up but not opened; null when the encoder is
// missing. The caller frees it with avcodec_free_context.
AVCodecContext* KSAMakeVideoEncoder(uint32_t codec, int width, int height, int rate);
