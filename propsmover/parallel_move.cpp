#include "propsmover/parallel_move.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "datafile/data_file.h"
#include "platform/usable_cores.h"
#include "propsmover/line_pass.h"
#include "propsmover/piece_output.h"
#include "propsmover/props_mover.h"

namespace propsmover {
namespace {

bool IsPairEnd(const std::uint8_t* data, std::uint32_t at) {
    return data[at] == '\n' && data[at - 1] == '\r';
}

// "\tPROP\r\n" at `at`, the letters in any case.
bool IsKeywordLineAt(const std::uint8_t* data, std::uint32_t size, std::uint32_t at) {
    return size - at >= 7 && data[at] == '\t' &&
           IsKeywordLine(reinterpret_cast<const char*>(data + at), 5) && data[at + 5] == '\r' &&
           data[at + 6] == '\n';
}

struct Slot {
    PieceOutput output;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint64_t piece = 0;  // the piece it holds
    bool done = false;
};

class PiecePass {
  public:
    PiecePass(const std::uint8_t* data, std::uint32_t begin, std::uint32_t size,
              const MoveAmounts& amounts, std::uint32_t pieceBytes, Slot* slots, unsigned count)
        : data_(data),
          size_(size),
          amounts_(amounts),
          pieceBytes_(pieceBytes),
          slots_(slots),
          slotCount_(count),
          nextBegin_(begin) {}

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            claimable_.wait(lock, [this] {
                return ending_ || AllClaimed() || claimed_ < consumed_ + slotCount_;
            });
            if (ending_ || AllClaimed()) return;
            std::uint64_t piece = claimed_++;
            Slot& slot = slots_[piece % slotCount_];
            slot.begin = nextBegin_;
            slot.end = PieceStartAt(data_, size_, nextBegin_ + pieceBytes_);
            slot.piece = piece;
            slot.done = false;
            nextBegin_ = slot.end;
            lock.unlock();
            slot.output.Reset();
            MoveLineRange(data_, slot.begin, slot.end, amounts_, slot.output);
            lock.lock();
            slot.done = true;
            finished_.notify_all();
        }
    }

    // On the calling thread: the pieces appended in order, each once it is
    // moved, then the last piece moved here straight into the output, so
    // that no block is held beside the whole output. A piece whose block ran
    // out of memory is moved again here too.
    void AppendInOrder(DataFile& output) {
        for (std::uint64_t piece = 0; !output.writeFailed; ++piece) {
            std::unique_lock<std::mutex> lock(mutex_);
            Slot& slot = slots_[piece % slotCount_];
            finished_.wait(lock, [&] {
                return (slot.piece == piece && slot.done) || (AllClaimed() && claimed_ == piece);
            });
            if (slot.piece != piece || !slot.done) {
                std::uint32_t last = nextBegin_;
                lock.unlock();
                if (last < size_) MoveLineRange(data_, last, size_, amounts_, output);
                return;
            }
            // Once every piece is claimed, no other piece comes to this slot:
            // its block goes as soon as it is appended, and so do at once
            // those of the slots that are already appended.
            bool release = AllClaimed();
            if (release && !idleReleased_) {
                for (unsigned i = 0; i < slotCount_; ++i) {
                    if (slots_[i].piece < piece) slots_[i].output.Release();
                }
                idleReleased_ = true;
            }
            lock.unlock();
            if (slot.output.Failed()) {
                MoveLineRange(data_, slot.begin, slot.end, amounts_, output);
            } else {
                output.Write(slot.output.Bytes(), slot.output.Length());
            }
            if (release) slot.output.Release();
            lock.lock();
            consumed_ = piece + 1;
            claimable_.notify_all();
        }
    }

    void End() {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        claimable_.notify_all();
    }

  private:
    // What is left is the last piece, the calling thread's.
    bool AllClaimed() const { return size_ - nextBegin_ <= pieceBytes_; }

    const std::uint8_t* const data_;
    const std::uint32_t size_;
    const MoveAmounts& amounts_;
    const std::uint32_t pieceBytes_;
    Slot* const slots_;
    const unsigned slotCount_;
    std::mutex mutex_;
    std::condition_variable claimable_;  // a slot to fill, or the end
    std::condition_variable finished_;   // a piece moved
    std::uint32_t nextBegin_;            // where the next piece to claim begins
    std::uint64_t claimed_ = 0;
    std::uint64_t consumed_ = 0;
    bool ending_ = false;
    bool idleReleased_ = false;  // on the calling thread only
};

}  // namespace

MovePlan PlanForThisMachine() {
    MovePlan plan;
    unsigned cores = platform::UsableCores();
    plan.workers = cores <= 1 ? 0 : std::min(cores, kMostMoveWorkers);
    return plan;
}

std::uint32_t PieceStartAt(const std::uint8_t* data, std::uint32_t size, std::uint32_t from) {
    // The line before must end in a pair whose previous pair lies at most
    // this far back: then that line is whole in any pass, and so is the
    // keyword line after it.
    constexpr std::uint32_t kLongestLine = kLineBufferSize - 2;
    for (std::uint32_t at = std::max<std::uint32_t>(from, 3); at < size;) {
        const void* tab = std::memchr(data + at, '\t', size - at);
        if (!tab) break;
        at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(tab) - data);
        if (IsKeywordLineAt(data, size, at) && IsPairEnd(data, at - 1)) {
            std::uint32_t lowest = at - 1 > kLongestLine + 1 ? at - 1 - kLongestLine : 1;
            for (std::uint32_t before = at - 3; before >= lowest; --before) {
                if (IsPairEnd(data, before)) return at;
            }
        }
        ++at;
    }
    return size;
}

void MoveImageInPieces(const std::uint8_t* data, std::uint32_t begin, std::uint32_t size,
                       const MoveAmounts& amounts, DataFile& output, const MovePlan& plan,
                       MoveWorkers& workers) {
    unsigned workerCount = std::min(plan.workers, kMostMoveWorkers);
    // A slot for each worker, one being appended and one ready after it.
    unsigned slotCount = workerCount + 2;
    std::unique_ptr<Slot[]> slots(
        workerCount == 0 || plan.pieceBytes == 0 ? nullptr : new (std::nothrow) Slot[slotCount]);
    // Room for a piece's output: the piece runs on to the next place to cut,
    // and its moved lines are a little longer than they were.
    std::uint64_t room = std::uint64_t{plan.pieceBytes} + plan.pieceBytes / 8 + 4096;
    for (unsigned i = 0; slots && i < slotCount; ++i) {
        if (!slots[i].output.Prepare(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(room, UINT32_MAX)))) {
            slots.reset();
        }
    }
    if (!slots) {
        MoveLineRange(data, begin, size, amounts, output);
        return;
    }
    PiecePass pass(data, begin, size, amounts, plan.pieceBytes, slots.get(), slotCount);
    auto work = [](void* context) { static_cast<PiecePass*>(context)->Work(); };
    if (workers.Run(workerCount, work, &pass) == 0) {
        MoveLineRange(data, begin, size, amounts, output);
        return;
    }
    pass.AppendInOrder(output);
    pass.End();
    workers.Finish();
}

MoveWorkers::~MoveWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        assigned_.notify_all();
    }
    for (unsigned i = 0; i < started_; ++i) threads_[i].join();
}

unsigned MoveWorkers::Run(unsigned count, void (*task)(void*), void* context) {
    for (count = std::min(count, kMostMoveWorkers); started_ < count; ++started_) {
        try {
            threads_[started_] = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
            break;  // the threads started so far do the work
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
    context_ = context;
    busy_ = started_;
    ++round_;
    assigned_.notify_all();
    return started_;
}

void MoveWorkers::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [this] { return busy_ == 0; });
}

void MoveWorkers::Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread started for a task that is already given takes it too.
    std::uint64_t done = round_ - (busy_ != 0 ? 1 : 0);
    for (;;) {
        assigned_.wait(lock, [&] { return ending_ || round_ != done; });
        if (ending_) return;
        done = round_;
        lock.unlock();
        task_(context_);
        lock.lock();
        if (--busy_ == 0) returned_.notify_all();
    }
}

}  // namespace propsmover
