#include "heightconv/convert/source_bytes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "heightconv/convert/binary_stdio.h"
#include "heightconv/convert/narrow_path.h"

namespace heightconv {
namespace {

constexpr std::size_t kFirstPipeBlock = std::size_t{1} << 20;

bool ReadStandardInput(SourceBytes& source, std::string& error) {
    MakeStandardStreamsBinary();
    std::size_t capacity = kFirstPipeBlock;
    source.buffer = AllocateAlignedBuffer(capacity);
    source.size = 0;
    for (;;) {
        if (!source.buffer) {
            error = "not enough memory to hold it";
            return false;
        }
        source.size +=
            std::fread(source.buffer.get() + source.size, 1, capacity - source.size, stdin);
        if (source.size < capacity) break;
        if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
            source.buffer.reset();
            continue;
        }
        AlignedBuffer larger = AllocateAlignedBuffer(capacity * 2);
        if (larger) std::memcpy(larger.get(), source.buffer.get(), source.size);
        source.buffer = std::move(larger);
        capacity *= 2;
    }
    if (std::ferror(stdin)) {
        error = "could not be read";
        return false;
    }
    return true;
}

}  // namespace

bool ReadSourceBytes(const std::string& name, SourceBytes& source, std::string& error) {
    if (name == "-") return ReadStandardInput(source, error);
    // A FIFO would block for ever, and neither it nor a device nor a folder
    // is a heightmap.
    std::error_code status;
    const std::filesystem::file_type type =
        std::filesystem::status(PathFromNarrow(name), status).type();
    if (!status && type != std::filesystem::file_type::regular) {
        error = "is not a regular file";
        return false;
    }
    std::ifstream file(PathFromNarrow(name), std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        error = "could not be opened";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0 || static_cast<std::uint64_t>(end) > std::numeric_limits<std::size_t>::max() / 2) {
        error = "could not be measured";
        return false;
    }
    source.size = static_cast<std::size_t>(end);
    source.buffer = AllocateAlignedBuffer(source.size > 0 ? source.size : 1);
    if (!source.buffer) {
        error = "is too large for the memory there is (" + std::to_string(source.size) + " bytes)";
        return false;
    }
    file.read(source.buffer.get(), static_cast<std::streamsize>(source.size));
    if (static_cast<std::size_t>(file.gcount()) != source.size) {
        error = "could not be read";
        return false;
    }
    return true;
}

}  // namespace heightconv
