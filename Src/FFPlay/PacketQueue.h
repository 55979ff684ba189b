// TPacketQueue: the packets the player's read thread hands to one decoder. Besides packets it
// carries two markers: a flush marker (after a seek and when a stream opens: the decoder
// forgets what it holds) and an empty end marker (the video decoder gives out its delayed
// pictures at the end of the file).
#pragma once

#include "AvPtr.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vm {

struct TQueuedPacket
{
    TPacketPtr Packet; // null for the flush marker
    bool Flush = false;
};

class TPacketQueue
{
public:
    // Each packet counts its payload plus this much in Size().
    static constexpr std::int64_t kEntryOverhead = 72;

    TPacketQueue() = default;
    TPacketQueue(const TPacketQueue &) = delete;
    TPacketQueue &operator=(const TPacketQueue &) = delete;
    ~TPacketQueue() { Flush(); }

    // Takes the packet over (its data made owned first): 0, or −1 when that fails.
    int Put(TPacketPtr packet);
    void PutFlush();
    // 1 with an entry, 0 when empty and not blocking, −1 once aborted.
    int Get(TQueuedPacket &entry, bool block);
    void Abort();
    bool Aborted() const;
    // Drops every entry; an aborted queue stays aborted.
    void Flush();
    // Clears the abort mark too: a queue ready for a newly opened stream.
    void Start();

    int Count() const;
    std::int64_t Size() const;

private:
    mutable std::mutex lock_; // guards everything below
    std::condition_variable filled_;
    std::deque<TQueuedPacket> entries_;
    int count_ = 0;
    std::int64_t size_ = 0;
    bool abort_ = false;
};

} // namespace vm
