#include "app/archiver_starter.h"

#include <vector>

#include "app/dos_archiver.h"
#include "app/read_ahead.h"
#include "base/path_parts.h"
#include "catalog/capture.h"
#include "catalog/run_end.h"
#include "host/dosbox.h"
#include "host/host.h"
#include "host/host_path.h"
#include "host/own_program.h"
#include "standins/standins.h"

namespace korvo {
namespace {

// The program's row: its file name without the suffix, as the stand-in itself
// reads it from the name it was started under.
const standins::StandIn* standInNamed(std::string_view program) {
  return standins::findStandIn(splitName(nameOfPath(program, PathForm::kDos)).stem);
}

}  // namespace

ArchiverStarter::ArchiverStarter(dos::Machine& machine, bool inProcess, unsigned readThreads)
    : machine_(machine), inProcess_(inProcess) {
  if (inProcess && readThreads > 1)
    readAhead_ = std::make_unique<ReadAhead>(machine, readThreads - 1);
}

// Defined here because the header only forward-declares ReadAhead, and unique_ptr needs the
// complete type to delete it.
ArchiverStarter::~ArchiverStarter() = default;

std::vector<std::string> ArchiverStarter::wordsOf(const std::string& hostPath,
                                                  std::string_view tail) {
  std::vector<std::string> words{hostPath};
  for (std::string& argument : host::argumentsOfTail(tail)) words.push_back(std::move(argument));
  return words;
}

namespace {

std::vector<const char*> argvOf(const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

const ArchiverStarter::Known& ArchiverStarter::knownOf(std::string_view program) {
  auto found = known_.find(program);
  if (found == known_.end()) {
    Known known;
    const standins::StandIn* standIn = standInNamed(program);
    if (host::hostPathOf(program, known.hostPath) == kOk) {
      if (standIn != nullptr && host::isKorvoStandIn(known.hostPath))
        known.standIn = standIn;
      else
        known.underDosbox = host::runsUnderDosbox(known.hostPath);
    }
    found = known_.emplace(std::string(program), std::move(known)).first;
  }
  return found->second;
}

Error ArchiverStarter::start(std::string_view program, std::string_view tail,
                             dos::ChildOutput output) {
  lastExitCode_ = -1;
  lastWasOwn_ = false;
  lastFormatted_.clear();
  if (program.empty()) return machine_.execProgram(program, tail, output);
  const Known& known = knownOf(program);
  lastWasOwn_ = known.standIn != nullptr;
  // A DOS program runs under DOSBox however the others are started.
  if (known.underDosbox) return startUnderDosbox(machine_, program, known.hostPath, tail);
  if (known.standIn == nullptr) return machine_.execProgram(program, tail, output, &lastExitCode_);
  // A start planned ahead: its tail checked and its archive read by a worker.
  if (readAhead_ != nullptr) {
    ReadAhead::Prepared& prepared = prepared_;
    if (readAhead_->takeStart(program, tail, prepared)) {
      standins::ReadFailure failure;
      failure.absence = prepared.absence;
      lastExitCode_ =
          standins::deliverDescription(prepared.directory, true, prepared.found,
                                       prepared.description, standins::Output::kHandOver, failure);
      if (failure.failed() && failure.dosError() != kOk)
        endRunWithError(machine_, failure.dosError());
      // Kept, not freed: the buffers go round between the read-ahead's slots,
      // the prepared start and these.
      lastDescription_.swap(prepared.description);
      lastFormatted_.swap(prepared.formatted);
      return kOk;
    }
  }
  if (!inProcess_) {
    // Korvo's own stand-in says by its exit code that the archive could not
    // be read at all (no descriptors, no memory, a failing disk): that ends
    // the run, which would otherwise list the archive as one without a
    // description. Any other exit code only tells the run's report why an
    // archive has none.
    int exitCode = 0;
    const Error error = machine_.execProgram(program, tail, output, &exitCode);
    lastExitCode_ = error == kOk ? exitCode : -1;
    Error failure = kOk;
    if (error == kOk && standins::failureOfExitCode(exitCode, failure) && failure != kOk)
      endRunWithError(machine_, failure);
    return error;
  }
  // The arguments exactly as the start would hand them over.
  const std::vector<std::string> words = wordsOf(known.hostPath, tail);
  // Its exit code tells the run's report why an archive has no description;
  // a read that failed is the run's failure, and a stop the run's break.
  standins::ReadFailure failure;
  lastExitCode_ =
      standins::runStandIn(*known.standIn, static_cast<int>(words.size()), argvOf(words).data(),
                           standins::Output::kHandOver, readAhead_.get(), &failure);
  if (failure.cause == standins::ReadFailure::Cause::kStopped) host::serviceBreak();
  if (failure.failed() && failure.dosError() != kOk) endRunWithError(machine_, failure.dosError());
  return kOk;
}

std::string_view ArchiverStarter::formattedDescription(std::string_view description) const {
  if (lastFormatted_.empty()) return {};
  // The capture reads at most kMaxDescriptionRead bytes of the file.
  const std::string_view made =
      std::string_view(lastDescription_).substr(0, static_cast<std::size_t>(kMaxDescriptionRead));
  return description == made ? std::string_view(lastFormatted_) : std::string_view();
}

std::size_t ArchiverStarter::room() const { return readAhead_ != nullptr ? readAhead_->room() : 0; }

void ArchiverStarter::expect(std::span<const Expected> starts) {
  if (readAhead_ == nullptr) return;
  // The worker checks that each tail names its archive (ReadAhead::planStart).
  // The vectors are kept from one batch to the next, with their strings' room.
  std::vector<ShortString>& archives = planArchives_;
  std::vector<const Expected*>& planned = planned_;
  std::vector<const standins::StandIn*>& standIns = planStandIns_;
  archives.clear();
  planned.clear();
  standIns.clear();
  for (const Expected& start : starts) {
    if (start.program.empty() || start.archive.empty()) continue;
    const Known& known = knownOf(start.program);
    if (known.standIn == nullptr) continue;
    archives.emplace_back(start.archive.view());
    planned.push_back(&start);
    standIns.push_back(known.standIn);
  }
  // The directory of a run of archives is resolved once for all of them.
  std::vector<std::string>& hostPaths = planHostPaths_;
  std::vector<FileStamp>& stamps = planStamps_;
  host::hostPathsOf(archives, hostPaths, &stamps);
  for (std::size_t i = 0; i < hostPaths.size(); ++i) {
    if (hostPaths[i].empty()) continue;
    readAhead_->planStart(hostPaths[i], stamps[i], *standIns[i], planned[i]->program,
                          planned[i]->tail, planned[i]->archive);
  }
}

}  // namespace korvo
