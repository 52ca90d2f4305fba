// Fuzzes the round trip of a pack's files through the threaded encoder: the
// stored forms that worker threads make, taken back in submission order,
// must be those of one thread, byte for byte, and decode to the content.
//
// Input: the first byte picks the archive flags; the rest is split into files
// at every 0xFF byte, up to kMostFiles files. One input in eight runs on 2 to
// kMostJobs threads, the others on the calling thread.
//
// The encoders, one for each choice of flags and threads, live across
// inputs, as one encoder lives across all the files of a pack: starting
// threads for every input would make starting threads most of the work, and
// each input also checks that a drained encoder takes the next files as a
// fresh one would. The compressors live across inputs too, as each thread's
// does across a pack; every so often a stored form is checked against that of
// a compressor made for it alone.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datafile/archive_entry_encoder.h"
#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"

namespace {

// The most content an input holds; a larger one would only make compression
// most of the work.
constexpr std::size_t kMostBytes = 4096;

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

// The content a stored form holds, taken back with zlib itself rather than
// the layer's decoder (which has a fuzzer of its own), through one stream
// reset for each form. With `fresh`, the envelope must also be the one that a
// compressor made for this content alone gives: the kept compressors must
// carry nothing from one file to the next.
std::string Decode(const std::string& storedForm, std::uint32_t flags, bool fresh) {
    std::string stored = storedForm;
    if (flags & DF_SCRAMBLED)
        ScrambleBlock(stored.data(), static_cast<std::int32_t>(stored.size()));
    if (!(flags & DF_COMPRESSED)) return stored;
    Check(stored.size() >= 4);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<std::uint8_t>(stored[i]);
    Check(length <= kMostBytes);
    static z_stream stream;
    static bool made = false;
    if (!made) {
        Check(inflateInit(&stream) == Z_OK);
        made = true;
    } else {
        Check(inflateReset(&stream) == Z_OK);
    }
    // One byte of room more than the length field says, to catch a stream
    // that holds more.
    std::string content(std::size_t{length} + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(stored.data() + 4);
    stream.avail_in = static_cast<uInt>(stored.size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(content.data());
    stream.avail_out = static_cast<uInt>(content.size());
    Check(inflate(&stream, Z_FINISH) == Z_STREAM_END);
    Check(stream.avail_in == 0 && stream.total_out == length);
    content.resize(length);
    if (fresh) {
        std::string alone(compressBound(length), '\0');
        uLongf aloneLength = static_cast<uLongf>(alone.size());
        Check(compress2(reinterpret_cast<Bytef*>(alone.data()), &aloneLength,
                        reinterpret_cast<const Bytef*>(content.data()), length, 9) == Z_OK);
        Check(stored.compare(4, std::string::npos, alone, 0, aloneLength) == 0);
    }
    return content;
}

constexpr unsigned kMostJobs = 4;
// How often (in inputs) the stored forms are checked against compressors made
// for each one alone, the first input included, so that an input run by itself
// is checked.
constexpr unsigned long kFreshCheckEvery = 64;
// One more file than the most entries an encoder lets wait (4 a thread), so
// that every limit is met; past it a 0xFF byte is content. More files would
// only repeat the work: each costs a compressor of its own.
constexpr std::size_t kMostFiles = 4 * kMostJobs + 1;

// Threads for one input in sixteen, picked by a hash of the whole input rather
// than by a byte of it: waking threads costs several times the rest of an
// input, and an input that found new paths through the threads (which timing
// alone can give) would otherwise pass its choice on to most of the inputs
// made from it.
unsigned Jobs(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    if (hash % 16 != 0) return 1;
    return 2 + (hash >> 4) % (kMostJobs - 1);
}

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
    if (size == 0 || size > kMostBytes + 1) return 0;
    static unsigned long inputs = 0;
    const bool fresh = inputs++ % kFreshCheckEvery == 0;
    std::uint32_t flags = (data[0] & 1 ? DF_SCRAMBLED : 0) | (data[0] & 2 ? DF_COMPRESSED : 0);
    const unsigned jobs = Jobs(data, size);
    std::vector<std::string> files;
    const auto* from = reinterpret_cast<const char*>(data) + 1;
    const auto* end = reinterpret_cast<const char*>(data) + size;
    while (files.size() + 1 < kMostFiles) {
        const auto* cut = static_cast<const char*>(std::memchr(from, 0xFF, end - from));
        if (!cut) break;
        files.emplace_back(from, cut);
        from = cut + 1;
    }
    files.emplace_back(from, end);
    // Each content's stored form is checked once to decode to it; every other
    // file with that content must then get the same bytes. With threads, the
    // forms are first made on this thread, with a compressor kept as one
    // thread of a pack keeps its own; with one, the encoder's are those.
    std::vector<std::size_t> first(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        first[i] = i;
        for (std::size_t j = 0; j < i && first[i] == i; ++j)
            if (files[j] == files[i]) first[i] = j;
    }
    std::vector<std::string> forms(files.size());
    std::vector<bool> formed(files.size());
    auto check = [&](std::size_t file, const datafile::EncodedEntry& entry) {
        Check(entry.ok);
        std::string form(reinterpret_cast<const char*>(entry.bytes), entry.length);
        datafile::FreeBytes(entry.bytes);
        const std::size_t seen = first[file];
        if (formed[seen]) {
            Check(form == forms[seen]);
            return;
        }
        Check(Decode(form, flags, fresh) == files[file]);
        forms[seen] = std::move(form);
        formed[seen] = true;
    };
    if (jobs > 1) {
        static datafile::EnvelopeEncoder compressor;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (first[i] != i) continue;
            check(i, datafile::EncodeArchiveEntry(nullptr, Copy(files[i]),
                                                  static_cast<std::uint32_t>(files[i].size()),
                                                  flags, compressor));
        }
    }
    datafile::ArchiveEntryEncoder& encoder = PooledEncoder(flags, jobs);
    Check(encoder.BytesInFlight() == 0);
    std::size_t next = 0;
    auto take = [&](bool wait) {
        datafile::EncodedEntry entry;
        while (encoder.Next(wait, &entry)) {
            Check(entry.tag == &files[next] && entry.contentLength == files[next].size());
            check(next, entry);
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
