// Fuzzes the round trip of a pack's files through the threaded encoder: the
// stored forms that worker threads make, taken back in submission order,
// must be those of one thread, byte for byte, and decode to the content.
//
// Input: the first byte picks the archive flags and the thread count; the
// rest is split into files at every 0xFF byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t flags = (data[0] & 1 ? DF_SCRAMBLED : 0) | (data[0] & 2 ? DF_COMPRESSED : 0);
    unsigned jobs = 1 + (data[0] >> 2) % 4;
    std::vector<std::string> files(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF) {
            files.emplace_back();
        } else {
            files.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<std::string> alone;
    for (const std::string& content : files) {
        datafile::EncodedEntry entry = datafile::EncodeArchiveEntry(
            nullptr, Copy(content), static_cast<std::uint32_t>(content.size()), flags);
        Check(entry.ok);
        alone.emplace_back(reinterpret_cast<const char*>(entry.bytes), entry.length);
        Check(Decode(entry, flags) == content);
        datafile::FreeBytes(entry.bytes);
    }
    datafile::ArchiveEntryEncoder encoder(flags, jobs);
    std::size_t next = 0;
    auto take = [&](bool wait) {
        datafile::EncodedEntry entry;
        while (encoder.Next(wait, &entry)) {
            Check(entry.ok && entry.tag == &files[next]);
            Check(std::string(reinterpret_cast<const char*>(entry.bytes), entry.length) ==
                  alone[next]);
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
    return 0;
}
