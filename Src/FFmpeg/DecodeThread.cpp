/*
 * Packets from the run's thread go into a bounded queue that a worker thread, started in the
 * constructor, takes one at a time; it feeds each to the decoder and queues every picture, error
 * or end mark as a result that Receive hands back. A single mutex and condition variable cover
 * both queues and the quit flag. Every change wakes all waiters, because both sides wait on the
 * same variable for different conditions. The destructor sets quit, which frees Run and any
 * Deliver blocked on full results, then joins.
 */
#include "FFmpeg/DecodeThread.h"

namespace vm {

TDecodeThread::TDecodeThread(AVCodecContext *decoder) : decoder_(decoder)
{
    thread_ = std::thread([this] { Run(); });
}

TDecodeThread::~TDecodeThread()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so that the waiting predicates in Run and Deliver see it once
        // notified.
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TDecodeThread::Send(const AVPacket *packet)
{
    // Once the end has been sent, later packets are ignored, so the decoder gets a single null
    // packet.
    if (ended_) {
        return;
    }
    ended_ = packet == nullptr;
    TPacketPtr copy;
    if (packet) {
        copy.reset(ff::av_packet_alloc());
        // A failed reference is queued as an ENOMEM result, in order with the others, and the
        // packet is dropped. Send never waits even with kMaxPackets queued; Receive's wait keeps
        // that queue bounded.
        if (!copy || ff::av_packet_ref(copy.get(), packet) < 0) {
            std::lock_guard<std::mutex> guard(lock_);
            results_.push_back(TResult {AVERROR(ENOMEM), nullptr});
            changed_.notify_all();
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        packets_.push_back(std::move(copy));
    }
    changed_.notify_all();
}

int TDecodeThread::Receive(AVFrame *frame, bool untilEnd)
{
    if (drained_) {
        return AVERROR_EOF;
    }
    TResult result;
    {
        std::unique_lock<std::mutex> held(lock_);
        // Without untilEnd this returns as soon as the packet queue has room: with 8 packets
        // queued and no picture it blocks until the decode thread takes one, then returns EAGAIN
        // so the caller can send more.
        changed_.wait(held,
            [&] { return !results_.empty() || (!untilEnd && packets_.size() < kMaxPackets); });
        if (results_.empty()) {
            return AVERROR(EAGAIN);
        }
        result = std::move(results_.front());
        results_.pop_front();
    }
    // Frees a Deliver that was waiting on a full result queue.
    changed_.notify_all();
    // After AVERROR_EOF, later calls return it at once without taking the lock.
    drained_ = result.Status == AVERROR_EOF;
    if (result.Status == 0) {
        ff::av_frame_move_ref(frame, result.Frame.get());
    }
    return result.Status;
}

void TDecodeThread::Run()
{
    while (true) {
        TPacketPtr packet;
        {
            std::unique_lock<std::mutex> held(lock_);
            changed_.wait(held, [this] { return quit_ || !packets_.empty(); });
            if (quit_) {
                return;
            }
            packet = std::move(packets_.front());
            packets_.pop_front();
        }
        // Frees a Receive that was waiting for room in the packet queue.
        changed_.notify_all();
        DecodeOne(packet.get());
    }
}

// Sends one packet (or the end) and hands on every picture the decoder gives for it. At the
// end the decoder is drained and AVERROR_EOF closes the results, whatever failed on the way.
void TDecodeThread::DecodeOne(const AVPacket *packet)
{
    const bool ending = packet == nullptr;
    const int sent = ff::avcodec_send_packet(decoder_, packet);
    if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN)
        && !Deliver(TResult {sent, nullptr})) {
        return;
    }
    while (true) {
        TFramePtr frame(ff::av_frame_alloc());
        const int received
            = frame ? ff::avcodec_receive_frame(decoder_, frame.get()) : AVERROR(ENOMEM);
        if (received == 0) {
            if (!Deliver(TResult {0, std::move(frame)})) {
                return;
            }
            continue;
        }
        // EAGAIN means the decoder needs the next packet and EOF that it is drained; neither is
        // reported as an error.
        const bool failed = received != AVERROR(EAGAIN) && received != AVERROR_EOF;
        if (failed && !Deliver(TResult {received, nullptr})) {
            return;
        }
        if (ending) {
            Deliver(TResult {AVERROR_EOF, nullptr});
        }
        return;
    }
}

// Queues a result, waiting while the results are at their bound; false when the thread ends.
bool TDecodeThread::Deliver(TResult result)
{
    {
        std::unique_lock<std::mutex> held(lock_);
        // With 4 results waiting, the decode thread stalls here, so packets pile up and Receive
        // starts waiting in turn.
        changed_.wait(held, [this] { return quit_ || results_.size() < kMaxFrames; });
        if (quit_) {
            return false;
        }
        results_.push_back(std::move(result));
    }
    changed_.notify_all();
    return true;
}

} // namespace vm
