// The FFmpeg libraries, loaded at their first use instead of with the platform library.
//
// libavcodec, libavformat and libavdevice bring some two hundred further libraries with them
// (encoders, filters, sound servers, network protocols): loading and relocating them took about
// 300 ms, paid at the start of every program of the suite whether it ever played a clip or not.
// The media code calls FFmpeg through the table below instead; the first call loads the
// libraries. Where they cannot be loaded (not installed, another major version), every entry is
// a stand-in that fails: opens answer AVERROR(ENOSYS) or null, frees do nothing.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// X(library, function) for every FFmpeg function the media code calls.
#define KPL_AV_FUNCTIONS(X)                                                                              \
    X(avutil, av_channel_layout_compare)                                                                 \
    X(avutil, av_channel_layout_copy)                                                                    \
    X(avutil, av_channel_layout_default)                                                                 \
    X(avutil, av_channel_layout_uninit)                                                                  \
    X(avutil, av_dict_free)                                                                              \
    X(avutil, av_dict_set)                                                                               \
    X(avutil, av_frame_alloc)                                                                            \
    X(avutil, av_frame_free)                                                                             \
    X(avutil, av_frame_ref)                                                                              \
    X(avutil, av_frame_unref)                                                                            \
    X(avutil, av_free)                                                                                   \
    X(avutil, av_freep)                                                                                  \
    X(avutil, av_log_set_level)                                                                          \
    X(avutil, av_malloc)                                                                                 \
    X(avutil, av_mallocz)                                                                                \
    X(avutil, av_rescale_q)                                                                              \
    X(swresample, swr_alloc_set_opts2)                                                                   \
    X(swresample, swr_convert)                                                                           \
    X(swresample, swr_free)                                                                              \
    X(swresample, swr_get_out_samples)                                                                   \
    X(swresample, swr_init)                                                                              \
    X(swscale, sws_freeContext)                                                                          \
    X(swscale, sws_getCachedContext)                                                                     \
    X(swscale, sws_scale)                                                                                \
    X(avcodec, av_packet_alloc)                                                                          \
    X(avcodec, av_packet_free)                                                                           \
    X(avcodec, av_packet_unref)                                                                          \
    X(avcodec, avcodec_alloc_context3)                                                                   \
    X(avcodec, avcodec_flush_buffers)                                                                    \
    X(avcodec, avcodec_free_context)                                                                     \
    X(avcodec, avcodec_open2)                                                                            \
    X(avcodec, avcodec_parameters_to_context)                                                            \
    X(avcodec, avcodec_receive_frame)                                                                    \
    X(avcodec, avcodec_send_packet)                                                                      \
    X(avformat, av_find_best_stream)                                                                     \
    X(avformat, av_find_input_format)                                                                    \
    X(avformat, av_guess_frame_rate)                                                                     \
    X(avformat, av_read_frame)                                                                           \
    X(avformat, av_seek_frame)                                                                           \
    X(avformat, avformat_alloc_context)                                                                  \
    X(avformat, avformat_close_input)                                                                    \
    X(avformat, avformat_find_stream_info)                                                               \
    X(avformat, avformat_free_context)                                                                   \
    X(avformat, avformat_open_input)                                                                     \
    X(avformat, avio_alloc_context)                                                                      \
    X(avformat, avio_context_free)                                                                       \
    X(avdevice, avdevice_register_all)

namespace kpl::media_internal {

struct AvFunctions {
#define KPL_AV_MEMBER(library, name) decltype(&::name) name;
    KPL_AV_FUNCTIONS(KPL_AV_MEMBER)
#undef KPL_AV_MEMBER
};

// The table, filled at the first call (thread-safe). Every entry is callable.
const AvFunctions& Av();

// Whether the libraries were loaded; false when the entries are the failing stand-ins.
bool AvLoaded();

} // namespace kpl::media_internal
