// The capture's video encoders: the lossless one looks for moved blocks one pixel around only,
// so a picture moved by a few pixels is coded afresh instead of found (the wide search costs
// several times the CPU on a full screen).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KSAVideoEncoder.h"
#include "screencap.h"

namespace {

constexpr int kSize = 64;

// The coded size of the second of two frames: a noise pattern, then the same moved `shift`
// pixels to the right.
size_t SecondFrameSize(AVCodecContext* encoder, int shift)
{
    if (avcodec_open2(encoder, encoder->codec, nullptr) < 0) return 0;
    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = kSize;
    frame->height = kSize;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    size_t size = 0;
    for (int index = 0; index < 2; ++index) {
        av_frame_make_writable(frame);
        uint32_t seed = 12345;
        for (int y = 0; y < kSize; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(frame->data[0] + y * frame->linesize[0]);
            std::vector<uint32_t> pattern(kSize);
            for (uint32_t& pixel : pattern) pixel = (seed = seed * 1103515245u + 12345u) >> 8;
            for (int x = 0; x < kSize; ++x) row[x] = pattern[(x + kSize - (index == 1 ? shift : 0)) % kSize];
        }
        frame->pts = index;
        if (avcodec_send_frame(encoder, frame) < 0) break;
        while (avcodec_receive_packet(encoder, packet) == 0) {
            if (index == 1) size = static_cast<size_t>(packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return size;
}

} // namespace

TEST(VideoEncoder, TheLosslessCodecSearchesMotionOnePixelAround)
{
    AVCodecContext* narrow = KSAMakeVideoEncoder(CAM_CODEC_LOSSLESS, kSize, kSize, 15);
    ASSERT_NE(narrow, nullptr);
    ASSERT_EQ(narrow->pix_fmt, AV_PIX_FMT_BGR0);
    AVCodecContext* wide = KSAMakeVideoEncoder(CAM_CODEC_LOSSLESS, kSize, kSize, 15);
    wide->me_range = 8;

    // Moved by one pixel, both find the blocks; moved by four, only the wide search does.
    AVCodecContext* narrowOne = KSAMakeVideoEncoder(CAM_CODEC_LOSSLESS, kSize, kSize, 15);
    const size_t one = SecondFrameSize(narrowOne, 1), four = SecondFrameSize(narrow, 4), wideFour = SecondFrameSize(wide, 4);
    ASSERT_GT(one, 0u);
    EXPECT_LT(one * 4, four) << "a one-pixel move is found";
    EXPECT_LT(wideFour * 4, four) << "a four-pixel move is not looked for";
    avcodec_free_context(&narrowOne);
    avcodec_free_context(&narrow);
    avcodec_free_context(&wide);
}

TEST(VideoEncoder, TheCompactCodecOpensAtAFixedQuantiser)
{
    AVCodecContext* encoder = KSAMakeVideoEncoder(CAM_CODEC_COMPACT, 640, 480, 5);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->codec_id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(encoder->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(encoder->global_quality, FF_QP2LAMBDA * 3);
    EXPECT_EQ(encoder->gop_size, 50);
    EXPECT_EQ(avcodec_open2(encoder, encoder->codec, nullptr), 0);
    avcodec_free_context(&encoder);
}
