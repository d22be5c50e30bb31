#include "app/read_ahead.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <system_error>

#include "base/signals_blocked.h"
#include "catalog/capture.h"
#include "catalog/list_entry.h"
#include "dos/dos.h"
#include "standins/archive_reading.h"

namespace korvo {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return FileStamp::of(a) == FileStamp::of(b);
}

// The lock taken as the threads take it, many times per archive for a few
// hundred nanoseconds each: a few tries first, so that a thread that finds it
// held neither sleeps nor makes its holder wake it (each a system call).
void lockSoon(std::unique_lock<std::mutex>& lock) {
  for (int tries = 0; tries < 64; ++tries) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

// The one read-ahead of the run, for the stop at the program's end.
ReadAhead* running = nullptr;

}  // namespace

ReadAhead::ReadAhead(dos::Machine& machine, unsigned workers) : machine_(machine) {
  {
    // The threads start with every signal blocked, so that a break or a
    // child's end always reaches the run's thread (its handlers, its wait for
    // an archiver).
    const AllSignalsBlocked blocked;
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had (a process limit): read with fewer
      }
    }
  }
  // An end of the program from within the run (an error, a usage) stops the
  // workers before the statics their readers use are torn down.
  running = this;
  machine_.onProgramEnd([] {
    if (running != nullptr) running->stop();
  });
}

ReadAhead::~ReadAhead() {
  stop();
  if (running == this) {
    running = nullptr;
    machine_.onProgramEnd(nullptr);
  }
}

void ReadAhead::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    wakeAll();
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

std::size_t ReadAhead::waitingInWindow(std::shared_ptr<Slot>* first) {
  // Workers begin slots in order and the run drops a prefix: the slots not
  // begun are always the last ones, from index started_ on.
  const std::size_t window = std::min(slots_.size(), kWindow);
  if (started_ >= window) return 0;
  if (first != nullptr) *first = slots_[started_];
  return window - started_;
}

void ReadAhead::wakeOne() {
  // One wake-up in flight at a time: a worker woken and not yet running is
  // not woken again (each is a system call); once running it wakes the next
  // itself if still due. The worker idle the shortest time goes: its buffers
  // are the likeliest still in the cache.
  if (idle_.empty() || waking_) return;
  Idle* worker = idle_.back();
  idle_.pop_back();
  worker->woken = true;
  waking_ = true;
  worker->wake.notify_one();
}

void ReadAhead::wakeAll() {
  for (Idle* worker : idle_) {
    worker->woken = true;
    worker->wake.notify_one();
  }
  idle_.clear();
}

void ReadAhead::wakeWorkersIfDue() {
  if (idle_.empty() || slots_.empty()) return;
  const std::size_t waiting = waitingInWindow(nullptr);
  // A batch, or the very next archive of the run not begun while no worker
  // reads: the run is about to catch up with the workers. A worker still
  // reading goes on to what waits and wakes another itself when the run comes
  // close (work), so that the run's thread, for which every wake-up is a
  // system call on its own path, wakes few.
  if (waiting >= kBatch ||
      (waiting > 0 && reading_ == 0 && slots_.front()->state == State::kPlanned))
    wakeOne();
}

std::shared_ptr<ReadAhead::Slot> ReadAhead::freshSlot() {
  // No lock: the spare slots are the run's thread's alone.
  if (spare_.empty()) return std::make_shared<Slot>();
  std::shared_ptr<Slot> slot = std::move(spare_.back());
  spare_.pop_back();
  // A slot of an archive passed: every field as made, its buffers kept.
  static_cast<SlotFields&>(*slot) = SlotFields{};
  slot->hostPath.clear();
  slot->description.clear();
  slot->directory.clear();
  slot->formatted.clear();
  return slot;
}

void ReadAhead::keepSpare(std::shared_ptr<Slot> slot) {
  // Only a slot no worker holds; a worker's share goes before it unlocks, so
  // that a slot seen done under the lock is held by none from then on.
  if (slot.use_count() == 1 && spare_.size() < kPlanAhead) spare_.push_back(std::move(slot));
}

void ReadAhead::enqueue(std::shared_ptr<Slot> slot) {
  std::unique_lock lock(mutex_, std::defer_lock);
  lockSoon(lock);
  slots_.push_back(std::move(slot));
  if (slots_.size() <= kWindow) wakeWorkersIfDue();
}

void ReadAhead::plan(std::string hostPath, standins::ArchiveReader reader) {
  std::shared_ptr<Slot> slot = freshSlot();
  slot->hostPath = std::move(hostPath);
  slot->reader = reader;
  // Allocated here, on the run's thread, which frees it: a buffer freed by
  // another thread than the one that took it costs an arena lock.
  slot->description.reserve(kUsualDescription);
  enqueue(std::move(slot));
}

void ReadAhead::planStart(std::string_view hostPath, const FileStamp& listed,
                          const standins::StandIn& standIn, std::string_view program,
                          const ShortString& tail, const PathString& dosArchive) {
  std::shared_ptr<Slot> slot = freshSlot();
  slot->hostPath.assign(hostPath);
  slot->listed = listed;
  slot->reader = standIn.reader;
  slot->standIn = &standIn;
  slot->program = program;
  slot->tail = tail;
  slot->dosArchive = dosArchive;
  slot->description.reserve(kUsualDescription);
  slot->formatted.reserve(2 * kUsualDescription);
  enqueue(std::move(slot));
}

bool ReadAhead::windowRead() {
  const std::lock_guard lock(mutex_);
  const std::size_t window = std::min(slots_.size(), kWindow);
  for (std::size_t i = 0; i < window; ++i) {
    if (slots_[i]->state == State::kDone) continue;
    // Fewer than a batch may wait with no run coming to them: the workers
    // are woken for them, so that asking again finds them read.
    if (waitingInWindow(nullptr) > 0) wakeAll();
    return false;
  }
  return true;
}

std::size_t ReadAhead::room() {
  // No lock: only the run's thread, which asks, changes slots_.
  const std::size_t free = kPlanAhead - std::min(slots_.size(), kPlanAhead);
  return free >= kBatch ? free : 0;
}

void ReadAhead::work() {
  Idle self;
  std::unique_lock lock(mutex_);
  for (;;) {
    std::shared_ptr<Slot> slot;
    while (!stopping_ && waitingInWindow(&slot) == 0) {
      // Idle, after those waiting longer (a spurious wake-up keeps its place).
      if (std::find(idle_.begin(), idle_.end(), &self) == idle_.end()) idle_.push_back(&self);
      self.woken = false;
      self.wake.wait(lock);
      // A wake-up taken, whether this worker finds work or not.
      if (self.woken) waking_ = false;
    }
    std::erase(idle_, &self);  // no longer idle, however it woke
    if (stopping_) return;
    slot->state = State::kReading;
    // How many archives the run takes before this one.
    const std::size_t ahead = started_++;
    ++reading_;
    // A batch still waiting, or the run close behind: another worker joins
    // in. Archives that read fast (in the page cache) keep few workers busy;
    // slow ones wake more.
    if (!idle_.empty()) {
      const std::size_t waiting = waitingInWindow(nullptr);
      if (waiting >= kBatch || (waiting > 0 && ahead < kCloseBehind)) wakeOne();
    }
    lock.unlock();

    struct stat info {};
    bool found = false;
    std::string description = std::move(slot->description);
    // A start's tail is checked here, off the run's thread: the slot's fields
    // stay as planned while a worker reads it.
    // Without the memory for it the run checks the start itself.
    std::string directory;
    bool asks = false;
    try {
      asks = slot->standIn != nullptr && standins::tailAsksFor(*slot->standIn, slot->tail.view(),
                                                              slot->dosArchive.view(), directory);
    } catch (const std::bad_alloc&) {
      asks = false;
    }
    // A read that failed on a worker (no descriptors or memory to spare
    // beside the run's own, a stop) says nothing of the archive: the slot is
    // not taken, and the run reads the archive itself, where a failure is the
    // run's.
    standins::ReadFailure failure;
    bool regular =
        standins::readArchiveAt(slot->reader, slot->hostPath, info, found, description, failure);
    if (failure.failed()) regular = false;
    // The list entry's lines of what the capture will read (its first
    // kMaxDescriptionRead bytes); without the memory the entry writer makes them.
    std::string formatted = std::move(slot->formatted);
    if (asks && regular && found) {
      try {
        formatDescription(
            std::string_view(description).substr(0, static_cast<std::size_t>(kMaxDescriptionRead)),
            formatted);
      } catch (const std::bad_alloc&) {
        formatted.clear();
      }
    }

    // The stat of the descriptor read: the file the listing saw, or not.
    const bool asListed = regular && slot->listed.known() && slot->listed == FileStamp::of(info);

    lockSoon(lock);
    slot->info = info;
    slot->asListed = asListed;
    slot->regular = regular;
    slot->found = found;
    slot->absence = failure.absence;
    slot->description = std::move(description);
    slot->asks = asks;
    slot->directory = std::move(directory);
    slot->formatted = std::move(formatted);
    slot->state = State::kDone;
    --reading_;
    if (runWaiting_) read_.notify_all();
  }
}

template <class Matches>
std::shared_ptr<ReadAhead::Slot> ReadAhead::takeDone(const Matches& matches) {
  // Looked for without the lock: only the run's thread changes slots_, and
  // the fields a slot was planned with stay as planned while a worker reads it.
  const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(std::min(slots_.size(), kWindow));
  const auto at = std::find_if(slots_.begin(), end, [&](const auto& slot) { return matches(*slot); });
  if (at == end) return nullptr;
  std::shared_ptr<Slot> slot = *at;
  std::unique_lock lock(mutex_, std::defer_lock);
  lockSoon(lock);
  // Not begun: the run reads it itself rather than wait for a worker.
  if (!pass(static_cast<std::size_t>(at - slots_.begin()))) return nullptr;
  runWaiting_ = true;
  read_.wait(lock, [&] { return slot->state == State::kDone; });
  runWaiting_ = false;
  return slot;  // done: the run's alone from now on
}

bool ReadAhead::take(const std::string& hostPath, standins::ArchiveReader reader,
                     const struct stat& info, bool& found, std::string& description) {
  standins::ReadFailure failure;
  return takeRead(hostPath, reader, info, found, description, failure);
}

bool ReadAhead::takeRead(const std::string& hostPath, standins::ArchiveReader reader,
                         const struct stat& info, bool& found, std::string& description,
                         standins::ReadFailure& failure) {
  failure = standins::ReadFailure{};
  // The run comes to the archives in the order planned: one of them is at the
  // front, and an archive not planned (an EXE probed) is not looked for in
  // all of a large directory's plan.
  const std::shared_ptr<Slot> slot = takeDone(
      [&](const Slot& planned) { return planned.hostPath == hostPath && planned.reader == reader; });
  if (slot == nullptr) return false;
  if (!slot->regular || !sameFile(slot->info, info)) return false;
  found = slot->found;
  failure.absence = slot->absence;
  description = std::move(slot->description);
  return true;
}

bool ReadAhead::pass(std::size_t index) {
  const bool begun = slots_[index]->state != State::kPlanned;
  // A worker still reading a dropped slot keeps it alive through its own share.
  const std::size_t passed = index + 1;
  for (std::size_t i = 0; i < passed; ++i) keepSpare(std::move(slots_[i]));
  slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(passed));
  started_ = started_ > passed ? started_ - passed : 0;
  wakeWorkersIfDue();  // the window has moved on
  return begun;
}

bool ReadAhead::takeStart(std::string_view program, std::string_view tail, Prepared& prepared) {
  std::shared_ptr<Slot> slot = takeDone([&](const Slot& planned) {
    return planned.standIn != nullptr && planned.program == program && planned.tail.view() == tail;
  });
  if (slot == nullptr) return false;
  // Done, the slot is the run's alone.
  bool taken = false;
  struct stat info;
  if (slot->regular && slot->asks &&
      (slot->asListed ||
       (stat(slot->hostPath.c_str(), &info) == 0 && sameFile(slot->info, info)))) {
    prepared.found = slot->found;
    prepared.absence = slot->absence;
    // Exchanged, not moved: the slot keeps the caller's buffers for the next
    // archive planned, so that none is allocated per archive.
    prepared.description.swap(slot->description);
    prepared.directory.swap(slot->directory);
    prepared.formatted.swap(slot->formatted);
    taken = true;
  }
  keepSpare(std::move(slot));
  return taken;
}

unsigned readThreads(const char* setting) {
  if (setting != nullptr && *setting != '\0') {
    unsigned value = 0;
    const char* end = setting + std::strlen(setting);
    const auto [last, error] = std::from_chars(setting, end, value);
    if (error == std::errc() && last == end && value >= 1 && value <= 64) return value;
  }
  // Measured over 20,000 ZIPs of 1 to 50 KB dropped from the page cache:
  // reads in flight, not processors, set the pace. On 2 processors 8 and 16
  // threads took 0.45 to 0.5 of the time of 1 (2 threads gained nothing, 4
  // took 0.55 to 0.7); on 15, 16 threads took 0.9 of the time of 8. From the
  // page cache a worker is woken only when the ones awake fall behind, and
  // 4, 8 or 16 threads took the same time on 2 processors as on 15.
  return kDefaultThreads;
}

}  // namespace korvo
