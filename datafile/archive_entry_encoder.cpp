#include "datafile/archive_entry_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"

namespace datafile {

namespace {

// What may wait in memory at once: a few entries per worker, and no more
// bytes than this unless a single entry is larger.
constexpr std::size_t kEntriesPerWorker = 4;
constexpr std::uint64_t kBytesInFlight = kArchiveEncoderBytesInFlight;
// How long the caller looks again for the oldest entry before it sleeps.
constexpr std::chrono::microseconds kCallerSpin{100};

}  // namespace

std::uint64_t ArchiveEntryCharge(std::uint32_t length, std::uint32_t archiveFlags) {
    std::uint64_t charge = length;
    // The envelope's room is taken while the content is still held.
    if (archiveFlags & DF_COMPRESSED) charge += EnvelopeBound(length) + 4;
    return charge;
}

EncodedEntry EncodeArchiveEntry(void* tag, std::uint8_t* content, std::uint32_t length,
                                std::uint32_t archiveFlags) {
    EnvelopeEncoder once;
    return EncodeArchiveEntry(tag, content, length, archiveFlags, once);
}

EncodedEntry EncodeArchiveEntry(void* tag, std::uint8_t* content, std::uint32_t length,
                                std::uint32_t archiveFlags, EnvelopeEncoder& compressor) {
    EncodedEntry entry;
    entry.tag = tag;
    entry.contentLength = length;
    std::uint8_t* bytes = content;
    if (archiveFlags & DF_COMPRESSED) {
        std::uint8_t empty = 0;
        std::uint8_t* envelope = nullptr;
        bool encoded = compressor.Encode(bytes ? bytes : &empty, length, 0, &envelope, &length);
        FreeBytes(bytes);
        if (!encoded) return entry;
        // The room the compressor was given, the content's size and more, is
        // given back: only the envelope waits to be written. Refused, the
        // block stays as it is.
        if (void* fitted = ResizeBytes(envelope, length))
            envelope = static_cast<std::uint8_t*>(fitted);
        bytes = envelope;
    }
    if ((archiveFlags & DF_SCRAMBLED) && length > INT32_MAX) {
        FreeBytes(bytes);
        entry.tooLargeToScramble = true;
        return entry;
    }
    if (archiveFlags & DF_SCRAMBLED) ScrambleBlock(bytes, static_cast<std::int32_t>(length));
    entry.bytes = bytes;
    entry.length = length;
    entry.ok = true;
    return entry;
}

ArchiveEntryEncoder::ArchiveEntryEncoder(std::uint32_t archiveFlags, unsigned jobs)
    : flags_(archiveFlags) {
    if ((archiveFlags & (DF_COMPRESSED | DF_SCRAMBLED)) == 0) jobs = 1;
    for (unsigned i = 0; jobs > 1 && i < jobs; ++i) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // the threads started so far do the work
        }
    }
}

ArchiveEntryEncoder::~ArchiveEntryEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    for (Slot& slot : slots_) {
        FreeBytes(slot.content);
        FreeBytes(slot.result.bytes);
    }
}

bool ArchiveEntryEncoder::Full(std::uint32_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty()) return false;
    if (workers_.empty()) return true;
    return slots_.size() >= kEntriesPerWorker * workers_.size() ||
           bytesInFlight_ + ArchiveEntryCharge(length, flags_) > kBytesInFlight;
}

std::uint64_t ArchiveEntryEncoder::BytesInFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesInFlight_;
}

void ArchiveEntryEncoder::Submit(void* tag, std::uint8_t* content, std::uint32_t length) {
    if (workers_.empty()) {
        Slot slot;
        slot.result = EncodeArchiveEntry(tag, content, length, flags_, callerCompressor_);
        slot.done = true;
        slots_.push_back(slot);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Slot slot;
    slot.result.tag = tag;
    slot.content = content;
    slot.length = length;
    slot.charge = ArchiveEntryCharge(length, flags_);
    slots_.push_back(slot);
    bytesInFlight_ += slot.charge;
    lock.unlock();
    work_.notify_one();
}

bool ArchiveEntryEncoder::Next(bool wait, EncodedEntry* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty()) return false;
    if (!slots_.front().done) {
        if (!wait) return false;
        // Rather than wait for a worker to come to it, the caller encodes the
        // oldest entry itself: it has nothing else to do until that one is
        // done, and small files are encoded sooner than a sleeping worker
        // wakes.
        if (!slots_.front().taken) Encode(slots_.front(), callerCompressor_, lock);
        // A worker has it: a small file is done sooner than a sleeping
        // caller would be woken, so the caller looks again for a moment
        // before it sleeps.
        const auto until = std::chrono::steady_clock::now() + kCallerSpin;
        while (!slots_.front().done && std::chrono::steady_clock::now() < until) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        ready_.wait(lock, [&] { return slots_.front().done; });
    }
    *out = slots_.front().result;
    bytesInFlight_ -= slots_.front().charge;
    slots_.pop_front();
    return true;
}

void ArchiveEntryEncoder::Encode(Slot& slot, EnvelopeEncoder& compressor,
                                 std::unique_lock<std::mutex>& lock) {
    slot.taken = true;
    std::uint8_t* content = slot.content;
    slot.content = nullptr;
    void* tag = slot.result.tag;
    std::uint32_t length = slot.length;
    lock.unlock();
    EncodedEntry result = EncodeArchiveEntry(tag, content, length, flags_, compressor);
    lock.lock();
    slot.result = result;
    // The content is gone; the stored bytes wait to be written.
    bytesInFlight_ -= slot.charge;
    slot.charge = result.length;
    bytesInFlight_ += slot.charge;
    slot.done = true;
}

void ArchiveEntryEncoder::Work() {
    EnvelopeEncoder compressor;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto open = std::find_if(slots_.begin(), slots_.end(),
                                 [](const Slot& slot) { return !slot.taken; });
        if (open == slots_.end()) {
            if (ending_) return;
            work_.wait(lock);
            continue;
        }
        // Deque elements stay where they are while others are added at the
        // end or the front ones taken off, and this one cannot be taken off
        // before it is done.
        Slot& slot = *open;
        Encode(slot, compressor, lock);
        // Only the caller waits, and only for the oldest entry.
        if (&slot == &slots_.front()) ready_.notify_one();
    }
}

}  // namespace datafile
