// Fuzzes the round trip of a pack's files through the threaded encoder: the
// stored forms that worker threads make, taken back in submission order,
// must be those of one thread, byte for byte, and decode to the content.
//
// Input: the first byte picks the archive flags and the thread count; the
// rest is split into files at every 0xFF byte, up to kMostFiles files.
//
// The encoders, one for each choice of flags and threads, live across
// inputs, as one encoder lives across all the files of a pack: starting
// threads for every input would make starting threads most of the work, and
// each input also checks that a drained encoder takes the next files as a
// fresh one would.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafile/archive_entry_encoder.h"
#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::uint8_t* Copy(const std::string& content) {
    if (content.empty()) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(datafile::AllocateBytes(content.size()));
    Check(bytes != nullptr);
    std::memcpy(bytes, content.data(), content.size());
    return bytes;
}

std::string Decode(const datafile::EncodedEntry& entry, std::uint32_t flags) {
    std::string stored(reinterpret_cast<const char*>(entry.bytes), entry.length);
    if (flags & DF_SCRAMBLED)
        ScrambleBlock(stored.data(), static_cast<std::int32_t>(stored.size()));
    if (!(flags & DF_COMPRESSED)) return stored;
    std::uint8_t* content = nullptr;
    std::uint32_t length = 0;
    Check(datafile::DecodeEnvelope(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                   static_cast<std::uint32_t>(stored.size()), &content, &length));
    std::string decoded(reinterpret_cast<const char*>(content), length);
    datafile::FreeBytes(content);
    return decoded;
}

constexpr unsigned kMostJobs = 4;
// One more file than the most entries an encoder lets wait (4 a thread), so
// that every limit is met; past it a 0xFF byte is content. More files would
// only repeat the work: each costs a compressor of its own.
constexpr std::size_t kMostFiles = 4 * kMostJobs + 1;

// The encoder for `flags` and `jobs`, made on first use and kept.
datafile::ArchiveEntryEncoder& PooledEncoder(std::uint32_t flags, unsigned jobs) {
    static std::array<std::unique_ptr<datafile::ArchiveEntryEncoder>, 4 * kMostJobs> pool;
    const std::size_t form = (flags & DF_SCRAMBLED ? 1 : 0) | (flags & DF_COMPRESSED ? 2 : 0);
    std::unique_ptr<datafile::ArchiveEntryEncoder>& encoder = pool[form * kMostJobs + jobs - 1];
    if (!encoder) encoder = std::make_unique<datafile::ArchiveEntryEncoder>(flags, jobs);
    return *encoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t flags = (data[0] & 1 ? DF_SCRAMBLED : 0) | (data[0] & 2 ? DF_COMPRESSED : 0);
    unsigned jobs = 1 + (data[0] >> 2) % kMostJobs;
    std::vector<std::string> files(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && files.size() < kMostFiles) {
            files.emplace_back();
        } else {
            files.back() += static_cast<char>(data[i]);
        }
    }
    // The stored form of each content on one thread, made once for contents
    // that come again (many inputs repeat empty files).
    std::map<std::string, std::string> stored;
    std::vector<const std::string*> alone;
    for (const std::string& content : files) {
        auto [at, added] = stored.try_emplace(content);
        if (added) {
            datafile::EncodedEntry entry = datafile::EncodeArchiveEntry(
                nullptr, Copy(content), static_cast<std::uint32_t>(content.size()), flags);
            Check(entry.ok);
            at->second.assign(reinterpret_cast<const char*>(entry.bytes), entry.length);
            Check(Decode(entry, flags) == content);
            datafile::FreeBytes(entry.bytes);
        }
        alone.push_back(&at->second);
    }
    datafile::ArchiveEntryEncoder& encoder = PooledEncoder(flags, jobs);
    Check(encoder.BytesInFlight() == 0);
    std::size_t next = 0;
    auto take = [&](bool wait) {
        datafile::EncodedEntry entry;
        while (encoder.Next(wait, &entry)) {
            Check(entry.ok && entry.tag == &files[next]);
            Check(std::string(reinterpret_cast<const char*>(entry.bytes), entry.length) ==
                  *alone[next]);
            Check(entry.contentLength == files[next].size());
            datafile::FreeBytes(entry.bytes);
            ++next;
        }
    };
    for (std::string& content : files) {
        while (encoder.Full(static_cast<std::uint32_t>(content.size()))) take(true);
        encoder.Submit(&content, Copy(content), static_cast<std::uint32_t>(content.size()));
        take(false);
    }
    take(true);
    Check(next == files.size());
    Check(encoder.BytesInFlight() == 0);
    return 0;
}
