/*
 * A locked FIFO of packets and flush markers between one producer and the decoder threads that
 * take from it. Put and PutFlush append under lock_ and wake one waiter. Get takes from the front,
 * or waits on filled_ when asked to block. Abort makes every Get return −1 until Start clears the
 * mark. Count and Size track the entries and their bytes under the same lock.
 */
#include "FFPlay/PacketQueue.h"

#include "FFmpegLoader/FFmpegApi.h"

namespace vm {

int TPacketQueue::Put(TPacketPtr packet)
{
    if (!packet) {
        return -1;
    }
    if (!packet->buf && packet->size > 0) {
        // Data the demuxer still owns: copy it into a reference-counted buffer.
        TPacketPtr owned(ff::av_packet_alloc());
        if (!owned || ff::av_packet_ref(owned.get(), packet.get()) < 0) {
            return -1;
        }
        packet = std::move(owned);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Get subtracts exactly this amount, so Size returns to 0 once the queue is empty; a
        // 1000-byte packet adds 1072.
        size_ += packet->size + kEntryOverhead;
        ++count_;
        entries_.push_back(TQueuedPacket {std::move(packet), false});
    }
    // Notified after the lock is released, so the woken consumer does not block at once on lock_.
    filled_.notify_one();
    return 0;
}

void TPacketQueue::PutFlush()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A flush marker carries no payload, so it adds only the overhead.
        size_ += kEntryOverhead;
        ++count_;
        entries_.push_back(TQueuedPacket {nullptr, true});
    }
    filled_.notify_one();
}

int TPacketQueue::Get(TQueuedPacket &entry, bool block)
{
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        // Abort is checked before the entries, so an aborted queue returns −1 even while it still
        // holds packets.
        if (abort_) {
            return -1;
        }
        if (!entries_.empty()) {
            entry = std::move(entries_.front());
            entries_.pop_front();
            --count_;
            size_ -= (entry.Packet ? entry.Packet->size : 0) + kEntryOverhead;
            return 1;
        }
        if (!block) {
            return 0;
        }
        // After each wakeup the loop checks abort and the entries again, which also covers
        // spurious wakeups.
        filled_.wait(held);
    }
}

void TPacketQueue::Abort()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        abort_ = true;
    }
    // Wakes every blocked Get so each one sees the abort mark and returns −1.
    filled_.notify_all();
}

bool TPacketQueue::Aborted() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return abort_;
}

void TPacketQueue::Flush()
{
    std::deque<TQueuedPacket> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The entries are swapped into a local deque, so the packets are freed when it goes out of
        // scope, after the lock is released.
        dropped.swap(entries_);
        count_ = 0;
        size_ = 0;
    }
}

void TPacketQueue::Start()
{
    // Entries are dropped before the abort mark is cleared, so no consumer can take a packet left
    // over from the previous stream.
    Flush();
    std::lock_guard<std::mutex> guard(lock_);
    abort_ = false;
}

int TPacketQueue::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

std::int64_t TPacketQueue::Size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return size_;
}

} // namespace vm
