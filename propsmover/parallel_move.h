// Moving the props of a large image on several threads. The image is cut into
// pieces at keyword lines that surely begin a line of the whole-file pass
// (PieceStartAt); each piece is moved on a worker into a block of its own
// (line_pass.h tells why a piece comes out as the whole-file pass writes it),
// and the calling thread appends the pieces to the output in order, which is
// the one copy into the output's image that any pass makes, and moves the
// last piece itself. The output is the same bytes for any number of threads
// and any piece size; the pieces in flight are bounded, and none is left once
// the output is whole, so the memory stays a few pieces above the two images
// and ends at them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class DataFile;

namespace propsmover {

struct MoveAmounts;

struct MovePlan {
    unsigned workers = 0;  // 0: one pass on the calling thread
    std::uint32_t pieceBytes = std::uint32_t{256} << 10;
    std::uint32_t smallestSplit = std::uint32_t{4} << 20;  // smaller images take one pass
};

// One worker per usable core, up to kMostMoveWorkers (more only contend for
// the memory bus with the thread that copies); none on one core.
inline constexpr unsigned kMostMoveWorkers = 4;
MovePlan PlanForThisMachine();

// The first offset at or after `from` where a piece may begin, or `size`: a
// line "\tPROP" (letter case ignored) ending in CR LF, right after a CR LF
// whose line is shorter than a whole-file pass's longest. Any such line is a
// line of the whole-file pass, whatever came before, and it sets the rules'
// count.
std::uint32_t PieceStartAt(const std::uint8_t* data, std::uint32_t size, std::uint32_t from);

// The worker threads of the passes of one run: started by the first pass that
// needs them, ended and joined with the object. A thread that ends runs the C
// runtime's cleanup of its own state, whose code is then mapped for the rest
// of the run; kept until the images are freed, the threads end when that no
// longer adds to the run's largest memory.
class MoveWorkers {
  public:
    MoveWorkers() = default;
    ~MoveWorkers();
    MoveWorkers(const MoveWorkers&) = delete;
    MoveWorkers& operator=(const MoveWorkers&) = delete;

    // Runs task(context) on every thread, starting threads up to `count`
    // (at most kMostMoveWorkers) first; gives how many run it, 0 when none
    // could be started. Finish must follow before the next Run.
    unsigned Run(unsigned count, void (*task)(void*), void* context);
    // Waits until every thread has returned from the task.
    void Finish();

  private:
    void Serve();

    std::thread threads_[kMostMoveWorkers];
    unsigned started_ = 0;
    std::mutex mutex_;
    std::condition_variable assigned_;  // a task, or the end
    std::condition_variable returned_;  // every thread back from the task
    void (*task_)(void*) = nullptr;
    void* context_ = nullptr;
    std::uint64_t round_ = 0;  // tasks given so far
    unsigned busy_ = 0;
    bool ending_ = false;
};

// Moves data[begin, size) into `output` as one pass from `begin` would, on
// `plan.workers` threads of `workers`; when no thread can be started, or
// memory for the pieces is short, on the calling thread.
void MoveImageInPieces(const std::uint8_t* data, std::uint32_t begin, std::uint32_t size,
                       const MoveAmounts& amounts, DataFile& output, const MovePlan& plan,
                       MoveWorkers& workers);

}  // namespace propsmover
