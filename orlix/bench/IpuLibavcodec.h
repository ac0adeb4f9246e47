#pragma once

// The IPU benchmarks' reference: libavcodec decoding an MPEG-2 stream, parser and all, on
// one thread. Present when the build found libavcodec (ORLIX_HAVE_LIBAVCODEC).

#ifdef ORLIX_HAVE_LIBAVCODEC

#include "Utilities/Dependencies.h"

#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Decodes the whole stream once; the number of frames it gave.
inline size_t LibavcodecDecodeFrames(const std::vector<u8>& bytes) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(codec->id);
    const u8* data = bytes.data();
    int left = static_cast<int>(bytes.size());
    size_t frames = 0;
    for (bool flushing = false;;) {
        if (!flushing) {
            const int used = av_parser_parse2(parser, ctx, &packet->data, &packet->size, data,
                                              left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            flushing = left == 0 && packet->size == 0;
        }
        avcodec_send_packet(ctx, flushing ? nullptr : (packet->size ? packet : nullptr));
        while (avcodec_receive_frame(ctx, frame) == 0)
            frames++;
        if (flushing) break;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return frames;
}

// The reference benchmark: macroblocks per second, `perFrame` to a frame; an error when
// there is no stream.
inline void LibavcodecBenchmark(benchmark::State& state, const std::vector<u8>& bytes,
                                size_t perFrame) {
    if (bytes.empty()) {
        state.SkipWithError("no stream (is ffmpeg installed?)");
        return;
    }
    size_t frames = 0;
    for (auto _ : state)
        frames += LibavcodecDecodeFrames(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(frames * perFrame));
}

#endif
