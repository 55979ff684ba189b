// TDecodeThread: one stream's decoder on a thread of its own, so that the run's thread filters,
// encodes and writes the pictures decoded so far while the next ones decode.
//
// Threads: Send and Receive are called by the run's thread only; the decode thread is the only
// one that calls the decoder from the first Send until the destructor returns (the run's thread
// must not touch the decoder context in that time). Both queues are bounded, so memory stays
// bounded however far one side runs ahead: Send never waits, and Receive waits while the
// packets not yet decoded are at their bound and no picture is ready.
#pragma once

#include "AvPtr.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vm {

class TDecodeThread
{
public:
    explicit TDecodeThread(AVCodecContext *decoder);
    ~TDecodeThread(); // ends the thread; what it still held is dropped
    TDecodeThread(const TDecodeThread &) = delete;
    TDecodeThread &operator=(const TDecodeThread &) = delete;

    // Queues a packet for decoding (a reference is taken); nullptr ends the stream.
    void Send(const AVPacket *packet);
    // The next result in decoding order: 0 with the picture moved into `frame`, a negative
    // decoder error for a packet that failed, AVERROR_EOF once the ended stream is drained, or
    // AVERROR(EAGAIN) when nothing is ready and the thread may go on by itself. With
    // `untilEnd` (after Send(nullptr)) it waits for the next result instead.
    int Receive(AVFrame *frame, bool untilEnd);

    static constexpr std::size_t kMaxPackets = 8; // sent, not yet decoded
    static constexpr std::size_t kMaxFrames = 4; // decoded, not yet received

private:
    struct TResult
    {
        int Status = 0; // 0: Frame holds a picture
        TFramePtr Frame;
    };

    void Run();
    void DecodeOne(const AVPacket *packet);
    bool Deliver(TResult result);

    AVCodecContext *const decoder_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TPacketPtr> packets_; // guarded by lock_; a null entry ends the stream
    std::deque<TResult> results_; // guarded by lock_
    bool quit_ = false; // guarded by lock_
    bool ended_ = false; // the run's thread's own: the end was sent
    bool drained_ = false; // the run's thread's own: AVERROR_EOF was received
    std::thread thread_;
};

} // namespace vm
