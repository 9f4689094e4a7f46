#include "KSAVideoEncoder.h"

#include "screencap.h"

namespace {

AVPixelFormat EncoderFormat(const AVCodec* codec)
{
    if (codec->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_BGR0) return *f;
    return codec->pix_fmts[0];
}

} // namespace

AVCodecContext* KSAMakeVideoEncoder(uint32_t codec, int width, int height, int rate)
{
    const bool lossless = codec == CAM_CODEC_LOSSLESS;
    const AVCodec* videoCodec = avcodec_find_encoder(lossless ? AV_CODEC_ID_ZMBV : AV_CODEC_ID_MPEG4);
    AVCodecContext* encoder = videoCodec != nullptr ? avcodec_alloc_context3(videoCodec) : nullptr;
    if (encoder == nullptr) return nullptr;
    encoder->width = width;
    encoder->height = height;
    encoder->time_base = AVRational{1, rate};
    encoder->framerate = AVRational{rate, 1};
    encoder->pix_fmt = EncoderFormat(videoCodec);
    encoder->thread_count = 1;
    encoder->gop_size = rate * 10;
    if (lossless) {
        // ZMBV has no options of its own: it reads the context's motion range.
        encoder->me_range = 1;
    } else {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = FF_QP2LAMBDA * 3;
    }
    return encoder;
}
