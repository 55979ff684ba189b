// One owner per FFmpeg or SDL object: std::unique_ptr aliases whose deleters call the release
// function of the object's kind through the run-time function tables (and one for C files).
#pragma once

#include "FFmpegLoader/FFmpegApi.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vm {

struct TInputContextDeleter
{
    void operator()(AVFormatContext *c) const { CloseInputFile(&c); }
};
struct TOutputContextDeleter
{
    // The caller closes the output's I/O (CloseAvio) before the context goes.
    void operator()(AVFormatContext *c) const { ff::avformat_free_context(c); }
};
struct TCodecContextDeleter
{
    void operator()(AVCodecContext *c) const { ff::avcodec_free_context(&c); }
};
struct TFrameDeleter
{
    void operator()(AVFrame *f) const { ff::av_frame_free(&f); }
};
struct TPacketDeleter
{
    void operator()(AVPacket *p) const { ff::av_packet_free(&p); }
};
struct TFilterGraphDeleter
{
    void operator()(AVFilterGraph *g) const { ff::avfilter_graph_free(&g); }
};
struct TSwsDeleter
{
    void operator()(SwsContext *s) const { ff::sws_freeContext(s); }
};
struct TSwrDeleter
{
    void operator()(SwrContext *s) const { ff::swr_free(&s); }
};
struct TDictionaryDeleter
{
    void operator()(AVDictionary *d) const { ff::av_dict_free(&d); }
};
struct TAvioDeleter
{
    void operator()(AVIOContext *pb) const { CloseAvio(&pb); }
};
struct TAudioFifoDeleter
{
    void operator()(AVAudioFifo *f) const { ff::av_audio_fifo_free(f); }
};
struct TBsfDeleter
{
    void operator()(AVBSFContext *b) const { ff::av_bsf_free(&b); }
};
// Sample planes from av_samples_alloc_array_and_samples: one buffer behind the first plane
// pointer, and the array of plane pointers.
struct TSamplePlanesDeleter
{
    void operator()(std::uint8_t **planes) const
    {
        ff::av_freep(&planes[0]);
        ff::av_free(planes);
    }
};
// A chapter being built: its metadata and itself.
struct TChapterDeleter
{
    void operator()(AVChapter *c) const
    {
        ff::av_dict_free(&c->metadata);
        ff::av_free(c);
    }
};
struct TSdlWindowDeleter
{
    void operator()(SDL_Window *w) const { ff::SDL_DestroyWindow(w); }
};
struct TSdlRendererDeleter
{
    void operator()(SDL_Renderer *r) const { ff::SDL_DestroyRenderer(r); }
};
struct TSdlTextureDeleter
{
    void operator()(SDL_Texture *t) const { ff::SDL_DestroyTexture(t); }
};
struct TFileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

using TInputContextPtr = std::unique_ptr<AVFormatContext, TInputContextDeleter>;
using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextDeleter>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphDeleter>;
using TSwsPtr = std::unique_ptr<SwsContext, TSwsDeleter>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrDeleter>;
using TDictionaryPtr = std::unique_ptr<AVDictionary, TDictionaryDeleter>;
using TAvioPtr = std::unique_ptr<AVIOContext, TAvioDeleter>;
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAudioFifoDeleter>;
using TBsfPtr = std::unique_ptr<AVBSFContext, TBsfDeleter>;
using TSamplePlanesPtr = std::unique_ptr<std::uint8_t *[], TSamplePlanesDeleter>;
using TChapterPtr = std::unique_ptr<AVChapter, TChapterDeleter>;
using TSdlWindowPtr = std::unique_ptr<SDL_Window, TSdlWindowDeleter>;
using TSdlRendererPtr = std::unique_ptr<SDL_Renderer, TSdlRendererDeleter>;
using TSdlTexturePtr = std::unique_ptr<SDL_Texture, TSdlTextureDeleter>;
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

} // namespace vm
