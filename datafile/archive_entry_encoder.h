// The stored forms of an archive's files, made on worker threads and handed
// back in the order the files were given. Each file's stored bytes depend on
// its content and the archive's flags alone, so any number of threads gives
// the same archive as one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "datafile/envelope.h"

namespace datafile {

struct EncodedEntry {
    void* tag = nullptr;            // the caller's, handed back as given
    std::uint8_t* bytes = nullptr;  // the stored bytes (datafile::AllocateBytes), or null
    std::uint32_t length = 0;       // stored length
    std::uint32_t contentLength = 0;
    bool ok = false;  // false: memory ran out or the stored form passes 4 GiB
    // With !ok: a scrambled stored form of 2 GiB or more, which the
    // scrambler's signed count would leave as it is.
    bool tooLargeToScramble = false;
};

// Turns `length` bytes of content (taken over; null for empty content) into
// the stored form under `archiveFlags`: an envelope with DF_COMPRESSED,
// scrambled as one unit with DF_SCRAMBLED. The content is freed.
EncodedEntry EncodeArchiveEntry(void* tag, std::uint8_t* content, std::uint32_t length,
                                std::uint32_t archiveFlags);
// The same through a compressor the caller keeps for many entries.
EncodedEntry EncodeArchiveEntry(void* tag, std::uint8_t* content, std::uint32_t length,
                                std::uint32_t archiveFlags, EnvelopeEncoder& compressor);

// What the encoder lets wait in memory at once, content and stored bytes
// together, unless a single entry needs more.
inline constexpr std::uint64_t kArchiveEncoderBytesInFlight = 256ull << 20;

// The memory that an entry of `length` bytes of content takes at most in the
// encoder: its content, and with DF_COMPRESSED the compressor's room beside
// it. Once encoded it takes its stored length.
std::uint64_t ArchiveEntryCharge(std::uint32_t length, std::uint32_t archiveFlags);

class ArchiveEntryEncoder {
  public:
    // With `jobs` of 1 (or a flags word with nothing to do) every entry is
    // encoded on the calling thread as it is submitted. Fewer threads than
    // asked may be started when the system refuses more.
    ArchiveEntryEncoder(std::uint32_t archiveFlags, unsigned jobs);
    ~ArchiveEntryEncoder();  // waits for the workers; unclaimed results are freed
    ArchiveEntryEncoder(const ArchiveEntryEncoder&) = delete;
    ArchiveEntryEncoder& operator=(const ArchiveEntryEncoder&) = delete;

    // Whether entries must be taken with Next before content of `length`
    // bytes is read and submitted: the entries in flight are bounded, and so
    // is the memory they take (ArchiveEntryCharge of each entry not yet
    // encoded, the stored length of each encoded one not yet taken). A
    // caller that frees each entry it takes before it reads the next content
    // so holds no more than kArchiveEncoderBytesInFlight, but for one entry
    // that alone takes more.
    bool Full(std::uint32_t length);
    // The memory the entries not yet taken are charged with now.
    std::uint64_t BytesInFlight();
    // Queues a file's content (taken over).
    void Submit(void* tag, std::uint8_t* content, std::uint32_t length);
    // The oldest entry not yet taken, once it is encoded; with `wait` false
    // only when it is ready already. False when there is none to give.
    bool Next(bool wait, EncodedEntry* out);

  private:
    struct Slot {
        EncodedEntry result;
        std::uint8_t* content = nullptr;
        std::uint32_t length = 0;
        std::uint64_t charge = 0;  // in bytesInFlight_
        bool done = false;
        bool taken = false;  // by a worker
    };

    void Work();
    // Encodes `slot`, not yet taken, with `lock` released meanwhile.
    void Encode(Slot& slot, EnvelopeEncoder& compressor, std::unique_lock<std::mutex>& lock);

    std::uint32_t flags_;
    EnvelopeEncoder callerCompressor_;  // the caller's; each worker keeps its own
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_;   // a slot to encode, or the end
    std::condition_variable ready_;  // a slot encoded
    std::deque<Slot> slots_;         // in submission order
    std::uint64_t bytesInFlight_ = 0;
    bool ending_ = false;
};

}  // namespace datafile
