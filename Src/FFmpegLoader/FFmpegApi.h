// Process-wide function tables for the run-time loaded FFmpeg and SDL libraries.
//
// The program never links FFmpeg or SDL. Every function it calls is listed below, one list per
// library, and resolved by TFFmpegLoader when that library is loaded. Each entry is a function
// pointer typed after the real declaration in the library's header and named after it, in the
// namespace `ff`: code calls `ff::av_log(...)`, never `::av_log(...)` (which would not link).
//
// Every entry is required: a library whose table cannot be filled completely is not loaded.
// When new code needs another function, add its name to the list of its library.
// The pointers are empty while their library is not loaded.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#define SDL_MAIN_HANDLED
#include <SDL.h>
}

// clang-format off
#define VM_AVUTIL_FUNCTIONS(X) \
    X(avutil_version) \
    X(av_log) \
    X(av_log_set_callback) \
    X(av_log_set_level) \
    X(av_log_get_level) \
    X(av_malloc) \
    X(av_mallocz) \
    X(av_free) \
    X(av_freep) \
    X(av_strdup) \
    X(av_dict_set) \
    X(av_dict_get) \
    X(av_dict_free) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_ref) \
    X(av_get_sample_fmt_name) \
    X(av_frame_get_buffer) \
    X(av_parse_time) \
    X(av_parse_video_size) \
    X(av_parse_video_rate) \
    X(av_get_pix_fmt) \
    X(av_get_pix_fmt_name) \
    X(av_get_pix_fmt_string) \
    X(av_pix_fmt_desc_get) \
    X(av_get_sample_fmt) \
    X(av_get_sample_fmt_string) \
    X(av_opt_find) \
    X(av_opt_set) \
    X(av_opt_set_int) \
    X(av_opt_set_dict) \
    X(av_opt_get) \
    X(av_opt_get_int) \
    X(av_d2q) \
    X(av_find_nearest_q_idx) \
    X(av_channel_layout_default) \
    X(av_channel_layout_from_mask) \
    X(av_channel_layout_uninit) \
    X(av_channel_layout_copy) \
    X(av_channel_layout_compare) \
    X(av_channel_layout_describe) \
    X(av_audio_fifo_alloc) \
    X(av_audio_fifo_free) \
    X(av_audio_fifo_write) \
    X(av_audio_fifo_read) \
    X(av_audio_fifo_size) \
    X(av_samples_alloc_array_and_samples) \
    X(av_samples_set_silence) \
    X(av_sample_fmt_is_planar) \
    X(av_get_packed_sample_fmt) \
    X(av_get_bytes_per_sample) \
    X(av_frame_unref) \
    X(av_frame_move_ref) \
    X(av_frame_make_writable) \
    X(av_dict_copy) \
    X(av_opt_set_bin) \
    X(av_set_options_string) \
    X(av_rescale_q) \
    X(av_rescale) \
    X(av_compare_ts) \
    X(av_realloc_array) \
    X(av_dict_count) \
    X(av_gcd) \
    X(av_reduce)

// Each list is an X-macro: the caller passes a one-argument macro X, which is applied to every
// name in list order. The same list expands into the extern declarations below and, in
// TFFmpegLoader.cpp, into the pointer definitions and the name/store table the loader walks with
// dlsym. A name added here therefore needs no other edit. Because the lookup string comes from
// #name, the name must match the exported symbol exactly.
#define VM_SWRESAMPLE_FUNCTIONS(X) \
    X(swresample_version) \
    X(swr_alloc) \
    X(swr_init) \
    X(swr_free) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_get_out_samples) \
    X(swr_set_compensation)

// A name belongs to the list of the library that must resolve it, because the loader looks it up
// through that library's handle. One name it cannot find keeps the whole library, swscale here,
// from loading.
#define VM_SWSCALE_FUNCTIONS(X) \
    X(swscale_version) \
    X(sws_getContext) \
    X(sws_freeContext) \
    X(sws_scale) \
    X(sws_getCachedContext)

// The av_packet_* and av_bsf_* entries sit here with libavcodec, which exports them, not with
// avutil in spite of their prefix. Their lookup therefore happens when libavcodec loads. Both the
// converter's set and the player's set include libavcodec.
#define VM_AVCODEC_FUNCTIONS(X) \
    X(avcodec_version) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder) \
    X(avcodec_find_decoder_by_name) \
    X(avcodec_find_encoder_by_name) \
    X(avcodec_get_name) \
    X(avcodec_descriptor_get) \
    X(avcodec_alloc_context3) \
    X(avcodec_free_context) \
    X(avcodec_parameters_copy) \
    X(avcodec_parameters_to_context) \
    X(avcodec_parameters_from_context) \
    X(avcodec_open2) \
    X(avcodec_send_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_packet) \
    X(avcodec_receive_frame) \
    X(avcodec_close) \
    X(avcodec_flush_buffers) \
    X(avcodec_is_open) \
    X(avcodec_decode_subtitle2) \
    X(avcodec_encode_subtitle) \
    X(avsubtitle_free) \
    X(avcodec_string) \
    X(av_new_packet) \
    X(av_packet_ref) \
    X(av_packet_move_ref) \
    X(av_packet_get_side_data) \
    X(av_bsf_alloc) \
    X(av_bsf_init) \
    X(av_bsf_free) \
    X(av_bsf_send_packet) \
    X(av_bsf_receive_packet) \
    X(av_bsf_get_by_name) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(av_packet_rescale_ts)

// The avio_* entries belong to libavformat in the same way. Once this table is complete, the
// loader also registers the program's Unicode protocol with the library, on every successful load.
#define VM_AVFORMAT_FUNCTIONS(X) \
    X(avformat_version) \
    X(avformat_alloc_context) \
    X(avformat_free_context) \
    X(avformat_open_input) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_alloc_output_context2) \
    X(avformat_new_stream) \
    X(avformat_write_header) \
    X(avformat_query_codec) \
    X(av_write_trailer) \
    X(av_read_frame) \
    X(av_interleaved_write_frame) \
    X(av_find_input_format) \
    X(av_seek_frame) \
    X(avformat_seek_file) \
    X(av_read_pause) \
    X(av_read_play) \
    X(av_dump_format) \
    X(av_stream_get_codec_timebase) \
    X(av_filename_number_test) \
    X(av_guess_codec) \
    X(av_codec_get_id) \
    X(av_codec_get_tag) \
    X(av_sdp_create) \
    X(av_pkt_dump_log2) \
    X(av_guess_format) \
    X(avio_open) \
    X(avio_closep) \
    X(avio_flush) \
    X(avio_read) \
    X(avio_write) \
    X(avio_seek) \
    X(avio_size) \
    X(avio_feof) \
    X(avio_alloc_context) \
    X(avio_context_free)

// The buffer source and sink calls (av_buffersrc_*, av_buffersink_*) are resolved from libavfilter
// together with the graph functions.
#define VM_AVFILTER_FUNCTIONS(X) \
    X(avfilter_version) \
    X(avfilter_get_by_name) \
    X(avfilter_graph_alloc) \
    X(avfilter_graph_free) \
    X(avfilter_graph_create_filter) \
    X(avfilter_graph_parse_ptr) \
    X(avfilter_graph_config) \
    X(avfilter_link) \
    X(avfilter_inout_alloc) \
    X(avfilter_inout_free) \
    X(av_buffersrc_add_frame) \
    X(av_buffersrc_add_frame_flags) \
    X(av_buffersink_get_frame) \
    X(av_buffersink_get_w) \
    X(av_buffersink_get_h) \
    X(av_buffersink_get_time_base) \
    X(av_buffersink_get_sample_aspect_ratio)

// avdevice is in neither predefined set, so these two pointers stay null until something loads
// liAvDevice explicitly. As soon as its table is complete, the loader calls avdevice_register_all,
// once per load.
#define VM_AVDEVICE_FUNCTIONS(X) \
    X(avdevice_version) \
    X(avdevice_register_all)

// SDL is resolved from libSDL2-2.0.so.0, and only the player's set includes it. SDL_MAIN_HANDLED,
// defined before SDL.h above, keeps that header from renaming main; a program that never links SDL
// needs this.
#define VM_SDL_FUNCTIONS(X) \
    X(SDL_Init) \
    X(SDL_Quit) \
    X(SDL_GetError) \
    X(SDL_CreateMutex) \
    X(SDL_DestroyMutex) \
    X(SDL_LockMutex) \
    X(SDL_UnlockMutex) \
    X(SDL_SetHint) \
    X(SDL_InitSubSystem) \
    X(SDL_QuitSubSystem) \
    X(SDL_GetCurrentAudioDriver) \
    X(SDL_GetCurrentVideoDriver) \
    X(SDL_EventState) \
    X(SDL_PushEvent) \
    X(SDL_WaitEventTimeout) \
    X(SDL_OpenAudioDevice) \
    X(SDL_CloseAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_MixAudioFormat) \
    X(SDL_CreateWindowFrom) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyWindow) \
    X(SDL_SetWindowSize) \
    X(SDL_GetWindowSize) \
    X(SDL_CreateRenderer) \
    X(SDL_DestroyRenderer) \
    X(SDL_SetRenderDrawColor) \
    X(SDL_RenderClear) \
    X(SDL_RenderPresent) \
    X(SDL_RenderCopy) \
    X(SDL_RenderDrawLine) \
    X(SDL_CreateTexture) \
    X(SDL_DestroyTexture) \
    X(SDL_UpdateYUVTexture) \
    X(SDL_RWFromFile) \
    X(SDL_LoadWAV_RW) \
    X(SDL_FreeWAV) \
    X(SDL_QueueAudio) \
    X(SDL_GetQueuedAudioSize)
// clang-format on

#define VM_FF_DECLARE_ENTRY(name) extern decltype(&::name) name;

namespace ff {
// Each entry becomes extern decltype(&::name) name, so the pointer type is taken from the C
// declaration in the headers and follows its signature without being written out. The storage is
// defined once, as nullptr, in TFFmpegLoader.cpp. Callers must know the library is loaded, or test
// the pointer as TFFLogger does, before calling.
VM_AVUTIL_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_SWRESAMPLE_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_SWSCALE_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_AVCODEC_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_AVFORMAT_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_AVFILTER_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_AVDEVICE_FUNCTIONS(VM_FF_DECLARE_ENTRY)
VM_SDL_FUNCTIONS(VM_FF_DECLARE_ENTRY)
} // namespace ff

#undef VM_FF_DECLARE_ENTRY
