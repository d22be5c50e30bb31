// How korvo starts its archivers: a program that is Korvo's own stand-in (known
// by its file, once per program and run) has its extraction run inside korvo,
// with the same tail and the same result as its start would have had; any
// other program (a user's own, a wrapper, a real archiver) is started as a
// process, and a genuine DOS program under DOSBox (app/dos_archiver.h).
// KORVO_IN_PROCESS=0 starts every program. With more than one read
// thread, the archives of the starts announced ahead (expect) are read on
// worker threads ahead of the run.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/read_ahead.h"
#include "catalog/program_starter.h"
#include "dos/dos.h"

namespace korvo::standins {
struct StandIn;
}  // namespace korvo::standins

namespace korvo {


class ArchiverStarter final : public ProgramStarter {
 public:
  ArchiverStarter(dos::Machine& machine, bool inProcess, unsigned readThreads);
  ~ArchiverStarter() override;
  Error start(std::string_view program, std::string_view tail, dos::ChildOutput output) override;
  void expect(std::span<const Expected> starts) override;
  bool prepares() const override { return readAhead_ != nullptr; }
  std::size_t room() const override;
  int lastExitCode() const override { return lastExitCode_; }
  bool lastWasOwn() const override { return lastWasOwn_; }
  std::string_view formattedDescription(std::string_view description) const override;

 private:
  // What is known of a program, found out at its first start in the run.
  struct Known {
    const standins::StandIn* standIn = nullptr;  // Korvo's own: its row; else nullptr
    bool underDosbox = false;                   // a DOS program, DOSBox installed
    std::string hostPath;
  };
  const Known& knownOf(std::string_view program);
  // The arguments a start with `tail` hands the program at `hostPath`.
  static std::vector<std::string> wordsOf(const std::string& hostPath, std::string_view tail);

  dos::Machine& machine_;
  bool inProcess_;
  int lastExitCode_ = -1;
  bool lastWasOwn_ = false;
  std::unique_ptr<ReadAhead> readAhead_;             // nullptr: one read thread
  ReadAhead::Prepared prepared_;                     // what takeStart fills, reused
  std::map<std::string, Known, std::less<>> known_;  // by DOS program path
  // What the last start took from a worker (the description, its entry lines);
  // empty when it did not.
  std::string lastDescription_, lastFormatted_;
  // What expect plans a batch with, kept for the next.
  std::vector<ShortString> planArchives_;
  std::vector<const Expected*> planned_;
  std::vector<const standins::StandIn*> planStandIns_;
  std::vector<std::string> planHostPaths_;
  std::vector<FileStamp> planStamps_;
};

}  // namespace korvo
