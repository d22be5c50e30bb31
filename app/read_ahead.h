// Descriptions read on worker threads ahead of the run. The run plans the
// archives it is going to extract, in the order it will come to them; the
// workers read them in that order, never more than kWindow planned archives
// ahead of the run (so at most kWindow descriptions of 64 KiB in memory). The
// stand-in run inside korvo takes an archive's result when it comes to it, if
// it was read from the file the directory search listed (its FileStamp), so
// that an entry's description is of the file whose size and date it shows,
// or else if the file is still the one that was read; an archive not
// planned, not started yet or changed since is read then, as without
// read-ahead. Everything else the run does (the work directory's FILE_ID.DIZ,
// the search, the list) stays on the run's thread, in its order.
//
// Only the run's thread changes the plan (slots_) and the spare slots; the
// workers only read the plan, under the lock, and write the results of the
// slot they read.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_stamp.h"
#include "base/short_string.h"
#include "dos/dos.h"
#include "standins/standins.h"

namespace korvo {

class ReadAhead final : public standins::EarlyReads {
 public:
  static constexpr std::size_t kWindow = 64;
  // An idle worker is woken once this many archives wait in the window, not
  // for each (a wake-up costs more than a read from the page cache), or when
  // the run is about to come to an archive not begun and no worker reads; a
  // worker that still finds a batch waiting, or the run close behind, wakes
  // the next. One wake-up is in flight at a time.
  static constexpr std::size_t kBatch = 24;
  // A worker that begins an archive the run comes to within this many wakes
  // another: the run is about to catch up with the workers awake.
  static constexpr std::size_t kCloseBehind = 8;
  // Room made for a description when an archive is planned: most are smaller.
  static constexpr std::size_t kUsualDescription = 2048;

  // `workers` threads (fewer when the host has no more), none of them taking
  // a signal (the run's thread does). While it lives, the machine's
  // exitProgram stops them first.
  ReadAhead(dos::Machine& machine, unsigned workers);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Archives planned ahead of the run at most: the window and a batch beyond
  // it, so that the memory in flight does not grow with the directory.
  static constexpr std::size_t kPlanAhead = kWindow + kBatch;

  // The archive at `hostPath` comes next after those planned before, read with `reader`.
  void plan(std::string hostPath, standins::ArchiveReader reader);
  // The same for the start of `standIn` as `program` with `tail`, which is to
  // name the archive `dosArchive`: the worker checks that it does (the tail
  // split and parsed as the stand-in would) besides reading it, so that the
  // run's start needs neither (takeStart). `listed` is the archive's stamp as
  // the directory search that gave the run its entry saw it (unknown: none).
  void planStart(std::string_view hostPath, const FileStamp& listed,
                 const standins::StandIn& standIn, std::string_view program,
                 const ShortString& tail, const PathString& dosArchive);
  // What a worker made ready for a start.
  struct Prepared {
    bool found = false;
    standins::ReadFailure::Absence absence = standins::ReadFailure::Absence::kNone;
    std::string description;
    std::string directory;  // the tail's destination word
    std::string formatted;  // the list entry's description lines; empty: not made
  };
  // The run starts `program` with `tail`. True when that start was planned
  // with planStart, its tail names the planned archive, and the archive was
  // read from the file its directory search listed (the entry's size and
  // date are that file's: the description is too), or else from the file
  // that is at its host path now (its stat taken here);
  // `prepared` then holds the read (its strings exchanged with the slot's,
  // whose buffers serve a later archive). A read that failed is never taken.
  // Every archive planned before it is dropped.
  bool takeStart(std::string_view program, std::string_view tail, Prepared& prepared);
  // How many more archives plan should be given now: 0 until a batch of them
  // has room below kPlanAhead.
  std::size_t room();
  // True when every archive planned in the window has been read by a worker;
  // false wakes idle workers for those still waiting, however few (a run
  // wakes them a batch at a time).
  bool windowRead();
  // The run has come to the archive at `hostPath`, read with `reader`, whose
  // stat is `info`. True
  // when it was read ahead from that very file: `found` and `description` are
  // then what readDescription gave. Every archive planned before it is
  // dropped: the run has passed it.
  bool take(const std::string& hostPath, standins::ArchiveReader reader, const struct stat& info,
            bool& found, std::string& description) override;
  // The same, with why an archive read ahead had no description (never a
  // failed read: the run reads such an archive itself).
  bool takeRead(const std::string& hostPath, standins::ArchiveReader reader, const struct stat& info,
                bool& found, std::string& description, standins::ReadFailure& failure) override;

 private:
  enum class State { kPlanned, kReading, kDone };
  // What a slot holds besides its strings: set anew for each archive planned.
  struct SlotFields {
    standins::ArchiveReader reader;
    State state = State::kPlanned;
    struct stat info {};
    bool regular = false;
    bool found = false;
    standins::ReadFailure::Absence absence = standins::ReadFailure::Absence::kNone;
    // Planned as a start (planStart): what the worker checks it by.
    const standins::StandIn* standIn = nullptr;
    std::string_view program;
    ShortString tail;
    PathString dosArchive;
    FileStamp listed;       // the archive as its directory search saw it
    bool asListed = false;  // read from that very file
    bool asks = false;      // the tail names that archive
  };
  // The strings keep their room from one archive to the next (freshSlot).
  struct Slot : SlotFields {
    std::string hostPath;
    std::string description;
    std::string directory;  // the tail's destination
    std::string formatted;  // the entry's description lines of what was found
  };
  // Erases the slots up to the one at `index`, which is taken; true when a
  // worker has begun it. Under the lock.
  bool pass(std::size_t index);
  // The first slot of the window that `matches`, passed and, once its worker
  // is done, returned; nullptr when there is none or no worker has begun it
  // (the run reads that archive itself).
  template <class Matches>
  std::shared_ptr<Slot> takeDone(const Matches& matches);
  // A slot to plan: a spare one reset (its buffers kept), else a new one.
  std::shared_ptr<Slot> freshSlot();
  // `slot`, filled, planned after the others; workers woken if due.
  void enqueue(std::shared_ptr<Slot> slot);
  // `slot`, passed by the run, kept for a later plan when no worker holds
  // it. On the run's thread; under the lock while a worker may hold it.
  void keepSpare(std::shared_ptr<Slot> slot);
  void work();
  // The workers told to end and joined (each finishes the archive it reads).
  void stop();
  // The planned slots within the window; the first of them in `first`.
  std::size_t waitingInWindow(std::shared_ptr<Slot>* first);
  void wakeWorkersIfDue();
  // Wakes an idle worker unless one woken has not begun to run. Under the lock.
  void wakeOne();
  // Wakes every idle worker. Under the lock.
  void wakeAll();

  dos::Machine& machine_;  // told to stop the workers when the program ends
  std::mutex mutex_;
  std::condition_variable read_;             // a slot read
  std::deque<std::shared_ptr<Slot>> slots_;  // front: the next archive of the run
  // Slots passed, for the next plans: only the run's thread touches them.
  std::vector<std::shared_ptr<Slot>> spare_;
  bool stopping_ = false;
  std::size_t started_ = 0;  // slots begun by a worker: the first ones of slots_
  // A worker waiting for a slot, woken by its own condition.
  struct Idle {
    std::condition_variable wake;
    bool woken = false;  // told to look again (a slot, or the end)
  };
  std::vector<Idle*> idle_;  // the workers waiting, the last to begin waiting last
  unsigned reading_ = 0;     // workers reading a slot
  bool waking_ = false;      // a worker woken has not begun to run yet
  bool runWaiting_ = false;  // the run's thread waits for a slot being read
  std::vector<std::thread> threads_;
};

// The threads a run reads archives with, its own included: KORVO_THREADS when
// it is a number from 1 to 64, else kDefaultThreads, however many processors
// there are (a cold disk answers faster with more reads in flight). 1: no
// read-ahead.
inline constexpr unsigned kDefaultThreads = 16;
unsigned readThreads(const char* setting);

}  // namespace korvo
