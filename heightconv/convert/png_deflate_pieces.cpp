#include "heightconv/convert/png_deflate_pieces.h"

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "heightconv/convert/png_row_filters.h"

namespace heightconv {
namespace {

// Large enough that the sync flush and the restart at each piece cost
// nothing measurable, small enough that a 16-bit 8192 x 8192 map makes 128
// pieces to share among the cores.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
// On 16-bit terrains level 4 packs smaller than levels 3 and 5, as fast as
// 3; the filtered-data strategy packs larger there. Memory level 8 deflates
// the bench's rough map a tenth faster than 9 (its hash table is half the
// size) and 0.1% smaller; the smooth map's file is 0.5% larger, as fast.
// bench/raw2tga_16bit_bench.sh measures it.
constexpr int kCompressionLevel = 4;
constexpr int kMemoryLevel = 8;

struct Piece {
    // In this order: a piece's dictionary is ready from kFiltered on.
    enum State { kEmpty, kReady, kTaken, kFiltered, kDone, kWritten };
    State state = kEmpty;
    bool failed = false;
    std::int64_t index = -1;
    std::size_t rowCount = 0;
    std::unique_ptr<unsigned char[]> rows;  // the row above, then rowCount rows
    std::unique_ptr<unsigned char[]> filtered;
    std::size_t filteredSize = 0;
    std::unique_ptr<unsigned char[]> deflated;
    std::size_t deflatedSize = 0;
    uLong adler = 0;
};

// What one thread needs to filter and deflate a piece.
class PieceCoder {
  public:
    PieceCoder() = default;
    ~PieceCoder() {
        if (started_) deflateEnd(&stream_);
    }
    PieceCoder(const PieceCoder&) = delete;
    PieceCoder& operator=(const PieceCoder&) = delete;

    bool Start(std::size_t count, std::size_t pixelBytes) {
        if (!filter_.Start(count, pixelBytes)) return false;
        started_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, -15, kMemoryLevel,
                                Z_DEFAULT_STRATEGY) == Z_OK;
        return started_;
    }

    bool Filter(Piece& piece) {
        return filter_.Filter(piece.rows.get(), piece.rowCount, piece.filtered.get());
    }

    // `previous` is the piece before, already filtered, or null for the first.
    bool Deflate(Piece& piece, const Piece* previous, bool last, std::size_t capacity) {
        if (deflateReset(&stream_) != Z_OK) return false;
        if (previous != nullptr) {
            const std::size_t size =
                previous->filteredSize < kWindowBytes ? previous->filteredSize : kWindowBytes;
            const unsigned char* tail = previous->filtered.get() + previous->filteredSize - size;
            if (deflateSetDictionary(&stream_, tail, static_cast<uInt>(size)) != Z_OK) return false;
        }
        stream_.next_in = piece.filtered.get();
        stream_.avail_in = static_cast<uInt>(piece.filteredSize);
        stream_.next_out = piece.deflated.get();
        stream_.avail_out = static_cast<uInt>(capacity);
        const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (last ? result != Z_STREAM_END : (result != Z_OK || stream_.avail_out == 0))
            return false;
        piece.deflatedSize = capacity - stream_.avail_out;
        piece.adler = adler32(1, piece.filtered.get(), static_cast<uInt>(piece.filteredSize));
        return true;
    }

  private:
    PngBlockFilter filter_;
    z_stream stream_{};
    bool started_ = false;
};

class PiecePipeline {
  public:
    PiecePipeline(const GrayRows& rows, ImageSink& out) : rows_(rows), out_(out) {}
    ~PiecePipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    PiecePipeline(const PiecePipeline&) = delete;
    PiecePipeline& operator=(const PiecePipeline&) = delete;

    bool Run(unsigned threads);

  private:
    bool Allocate(std::size_t slots);
    void StartWorkers(unsigned threads);
    void Work(PieceCoder& coder);
    // Filters and deflates `piece`; the lock is held on entry and on return.
    void Code(PieceCoder& coder, Piece& piece, std::unique_lock<std::mutex>& lock);
    Piece& Slot(std::int64_t index) {
        return pieces_[static_cast<std::size_t>(index) % pieces_.size()];
    }
    void Fill(std::int64_t index);
    bool WriteNext();

    const GrayRows& rows_;
    ImageSink& out_;
    std::size_t count_ = 0;
    std::size_t rowsPerPiece_ = 0;
    std::int64_t pieceCount_ = 0;
    std::size_t deflatedCapacity_ = 0;
    std::vector<Piece> pieces_;
    std::vector<std::unique_ptr<PieceCoder>> coders_;  // the last one is the calling thread's
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    std::int64_t written_ = 0;
    uLong adler_ = 1;
};

bool PiecePipeline::Allocate(std::size_t slots) {
    pieces_.resize(slots);
    for (Piece& piece : pieces_) {
        piece.rows.reset(new (std::nothrow) unsigned char[(rowsPerPiece_ + 1) * count_]);
        piece.filtered.reset(new (std::nothrow) unsigned char[rowsPerPiece_ * (count_ + 1)]);
        piece.deflated.reset(new (std::nothrow) unsigned char[deflatedCapacity_]);
        if (!piece.rows || !piece.filtered || !piece.deflated) return false;
    }
    return true;
}

void PiecePipeline::StartWorkers(unsigned threads) {
    // The calling thread's coder is last; the workers take theirs in order.
    for (unsigned i = 0; i < threads; ++i) {
        PieceCoder& coder = *coders_[i];
        try {
            workers_.emplace_back([this, &coder] { Work(coder); });
        } catch (const std::system_error&) {
            break;  // the threads started so far do the work
        }
    }
}

void PiecePipeline::Code(PieceCoder& coder, Piece& piece, std::unique_lock<std::mutex>& lock) {
    piece.state = Piece::kTaken;
    lock.unlock();
    bool ok = coder.Filter(piece);
    lock.lock();
    piece.state = Piece::kFiltered;
    changed_.notify_all();
    const Piece* previous = nullptr;
    if (piece.index > 0) {
        // The previous piece stays in its slot until this one is written.
        Piece& before = Slot(piece.index - 1);
        changed_.wait(lock, [&] { return before.state >= Piece::kFiltered; });
        previous = &before;
    }
    lock.unlock();
    ok = ok && coder.Deflate(piece, previous, piece.index + 1 == pieceCount_, deflatedCapacity_);
    lock.lock();
    piece.failed = !ok;
    piece.state = Piece::kDone;
    changed_.notify_all();
}

void PiecePipeline::Work(PieceCoder& coder) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (ending_) return;
        Piece* next = nullptr;
        for (Piece& piece : pieces_) {
            if (piece.state == Piece::kReady && (next == nullptr || piece.index < next->index))
                next = &piece;
        }
        if (next == nullptr) {
            changed_.wait(lock);
            continue;
        }
        Code(coder, *next, lock);
    }
}

void PiecePipeline::Fill(std::int64_t index) {
    Piece& piece = Slot(index);
    const std::int64_t first = index * static_cast<std::int64_t>(rowsPerPiece_);
    const std::int64_t left = rows_.Height() - first;
    piece.index = index;
    piece.rowCount = left < static_cast<std::int64_t>(rowsPerPiece_)
                         ? static_cast<std::size_t>(left)
                         : rowsPerPiece_;
    piece.filteredSize = piece.rowCount * (count_ + 1);
    unsigned char* above = piece.rows.get();
    if (index == 0) {
        std::memset(above, 0, count_);
    } else {
        const Piece& before = Slot(index - 1);
        std::memcpy(above, before.rows.get() + before.rowCount * count_, count_);
    }
    for (std::size_t y = 0; y < piece.rowCount; ++y)
        rows_.Row(static_cast<std::int32_t>(first + static_cast<std::int64_t>(y)),
                  above + (y + 1) * count_);
}

bool PiecePipeline::WriteNext() {
    Piece& piece = Slot(written_);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return piece.state == Piece::kDone; });
    }
    if (piece.failed) return false;
    out_.Write(piece.deflated.get(), piece.deflatedSize);
    adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.filteredSize));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        piece.state = Piece::kWritten;
    }
    ++written_;
    return true;
}

bool PiecePipeline::Run(unsigned threads) {
    count_ = rows_.RowBytes();
    const std::size_t pixelBytes = static_cast<std::size_t>(rows_.Depth() / 8);
    rowsPerPiece_ = kPieceBytes / (count_ + 1);
    if (rowsPerPiece_ == 0) rowsPerPiece_ = 1;
    // A map smaller than one piece is one piece of its own rows: the same
    // bytes, without buffers sized for a megabyte it does not have.
    if (static_cast<std::int64_t>(rowsPerPiece_) > rows_.Height())
        rowsPerPiece_ = static_cast<std::size_t>(rows_.Height() > 0 ? rows_.Height() : 1);
    pieceCount_ = (rows_.Height() + static_cast<std::int64_t>(rowsPerPiece_) - 1) /
                  static_cast<std::int64_t>(rowsPerPiece_);
    if (pieceCount_ < threads) threads = static_cast<unsigned>(pieceCount_);
    if (threads <= 1) threads = 0;  // the calling thread does it all
    // Room for a sync flush's few bytes beyond what deflate may grow a piece to.
    deflatedCapacity_ = compressBound(static_cast<uLong>(rowsPerPiece_ * (count_ + 1))) + 64;

    for (unsigned i = 0; i <= threads; ++i) {
        std::unique_ptr<PieceCoder> coder(new (std::nothrow) PieceCoder);
        if (!coder || !coder->Start(count_, pixelBytes)) return false;
        coders_.push_back(std::move(coder));
    }
    // Two slots a worker keep each busy while the calling thread reads and
    // writes; a slot is reused only after the piece after it is written.
    if (!Allocate(threads == 0 ? 2 : 2 * std::size_t{threads} + 2)) return false;
    StartWorkers(threads);

    const std::size_t slots = pieces_.size();
    const unsigned char header[2] = {0x78, 0x5E};  // deflate, 32 KiB window, level 2 to 5
    out_.Write(header, sizeof header);
    for (std::int64_t index = 0; index < pieceCount_; ++index) {
        while (written_ + static_cast<std::int64_t>(slots) < index + 2) {
            if (!WriteNext()) return false;
        }
        Fill(index);
        std::unique_lock<std::mutex> lock(mutex_);
        Slot(index).state = Piece::kReady;
        if (workers_.empty()) {
            Code(*coders_.back(), Slot(index), lock);
        } else {
            changed_.notify_all();
        }
    }
    while (written_ < pieceCount_) {
        if (!WriteNext()) return false;
    }
    const unsigned char trailer[4] = {
        static_cast<unsigned char>(adler_ >> 24), static_cast<unsigned char>(adler_ >> 16),
        static_cast<unsigned char>(adler_ >> 8), static_cast<unsigned char>(adler_)};
    out_.Write(trailer, sizeof trailer);
    return true;
}

}  // namespace

bool DeflatePngRows(const GrayRows& rows, unsigned threads, ImageSink& out) {
    PiecePipeline pipeline(rows, out);
    return pipeline.Run(threads);
}

}  // namespace heightconv
