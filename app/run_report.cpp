/*
 * Turns an archiver's exit code into a cause, then feeds that outcome to two consumers: counters
 * behind the closing notes, and records in an optional catalogue. The walk's results enter through
 * RunReport::archive and CatalogueRun::add; writeNotes and CatalogueRun::commit read the totals
 * afterwards, so both belong after the last archive. A directory is announced with entering before
 * its archives are added, because host paths are looked up from that list. Text has two encodings
 * here: code page 437 for lines sent through the machine, UTF-8 for host lines and the catalogue.
 * Catalogue failures end the run instead of being returned.
 */
#include "app/run_report.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "app/options.h"
#include "base/path_parts.h"
#include "base/text.h"
#include "base/version.h"
#include "catalog/run_end.h"
#include "dos/codepage.h"
#include "host/host.h"
#include "host/host_path.h"
#include "standins/standins.h"

namespace korvo {
namespace {

// A host line: the note's words (code page 437) as UTF-8, then host text.
void writeNoteWithHostText(std::string_view cp437, std::string_view hostText) {
  std::string line;
  // Only the note's own words are converted. The host text is appended byte for byte, since
  // running it through the code page table would garble its non-ASCII characters.
  dos::appendUtf8OfCp437(cp437, line);
  line.append(hostText);
  host::writeHostErrorLine(line);
}

std::string countText(std::int64_t count, std::string_view one, std::string_view many) {
  std::string text(intText(count).view());
  text += ' ';
  // Zero takes the plural: 0 gives "0 Archive", 1 gives "1 Archiv".
  text += count == 1 ? one : many;
  return text;
}

// How long a run waits for another run's write to the catalogue.
constexpr int kCatalogueWaitMillis = 10000;

int catalogueWait(dos::Machine& machine) {
  const ShortString value = machine.environmentValue("KORVO_CATALOG_WAIT");
  if (value.empty()) return kCatalogueWaitMillis;
  const std::string text(value.view());
  const long seconds = std::strtol(text.c_str(), nullptr, 10);
  // The variable is in seconds, the result in milliseconds: "5" gives 5000, while "-1" and "3601"
  // fall back to 10000. The upper bound also keeps the product, at most 3600000, within an int.
  // Text that does not start with a number parses as 0 and gives 0, not the default.
  return seconds >= 0 && seconds <= 3600 ? static_cast<int>(seconds * 1000)
                                         : kCatalogueWaitMillis;
}

}  // namespace

ArchiveOutcome outcomeOf(int exitCode, bool ownArchiver) {
  ArchiveOutcome outcome;
  outcome.code = exitCode;
  // Zero and negative codes keep the cause kNone, so they never count as unreadable.
  if (exitCode <= 0) return outcome;
  // Another archiver's numbers have meanings of their own, so its 3 must not reach the switch
  // below, where 3 means not found.
  if (!ownArchiver) {
    outcome.cause = ArchiveCause::kExitCode;
    return outcome;
  }
  Error readError = kOk;
  switch (exitCode) {
    // The cause stays kNone: an archive without a description is not an unreadable one.
    case standins::kExitNoDescription: break;
    case 3: outcome.cause = ArchiveCause::kNotFound; break;
    case standins::kExitDamaged: outcome.cause = ArchiveCause::kDamaged; break;
    case standins::kExitUnsupportedMethod: outcome.cause = ArchiveCause::kUnsupportedMethod; break;
    case standins::kExitEncrypted: outcome.cause = ArchiveCause::kEncrypted; break;
    case standins::kExitNotThisFormat: outcome.cause = ArchiveCause::kNotThisFormat; break;
    case standins::kExitNoPermission: outcome.cause = ArchiveCause::kNoPermission; break;
    default:
      if (standins::failureOfExitCode(exitCode, readError)) {
        outcome.cause = ArchiveCause::kReadFailed;
        // The exit code is replaced by the DOS error it stands for, which is the number causeText
        // and causeKey then print.
        outcome.code = readError;
      } else {
        outcome.cause = ArchiveCause::kExitCode;
      }
      break;
  }
  return outcome;
}

std::string causeText(const ArchiveOutcome& outcome) {
  switch (outcome.cause) {
    case ArchiveCause::kNone: return "gelesen";
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "d" would become part of \x84. "\x81tzt" below needs no split, as "t" is no hex digit.
    case ArchiveCause::kDamaged: return "besch\x84" "digt oder abgeschnitten";
    case ArchiveCause::kUnsupportedMethod: return "Packmethode nicht unterst\x81tzt";
    case ArchiveCause::kEncrypted: return "verschl\x81sselt";
    case ArchiveCause::kNoPermission: return "keine Leseberechtigung";
    case ArchiveCause::kNotThisFormat: return "kein Archiv dieses Formats";
    case ArchiveCause::kNotFound: return "nicht gefunden";
    case ArchiveCause::kReadFailed:
      return "Lesefehler, DOS-Fehler " + std::to_string(outcome.code);
    case ArchiveCause::kExitCode:
      return "Packer endete mit Code " + std::to_string(outcome.code);
  }
  return {};
}

std::string causeKey(const ArchiveOutcome& outcome) {
  switch (outcome.cause) {
    // CatalogueRun::add relies on this empty key to tell an archive without a description from an
    // unreadable one.
    case ArchiveCause::kNone: return "";
    case ArchiveCause::kDamaged: return "damaged";
    case ArchiveCause::kUnsupportedMethod: return "unsupported-method";
    case ArchiveCause::kEncrypted: return "encrypted";
    case ArchiveCause::kNoPermission: return "no-permission";
    case ArchiveCause::kNotThisFormat: return "not-this-format";
    case ArchiveCause::kNotFound: return "not-found";
    case ArchiveCause::kReadFailed: return "read-error-" + std::to_string(outcome.code);
    case ArchiveCause::kExitCode: return "exit-code-" + std::to_string(outcome.code);
  }
  return {};
}

void RunReport::noteUnknownSwitches(dos::Machine& machine,
                                    std::span<const ShortString> switches) {
  for (const ShortString& typed : switches) {
    if (isSwitch(typed.view())) continue;
    ShortString line("Hinweis: Unbekannter Schalter ignoriert: ");
    line.append(typed.view());
    machine.writeErrorLine(line.view());
  }
}

void RunReport::archive(std::string_view dosPath, bool listed, bool described,
                        const ArchiveOutcome& outcome) {
  // A description counts only for a listed archive, so described_ never exceeds listed_ and their
  // difference in the summary cannot go negative.
  if (listed) {
    ++listed_;
    if (described) ++described_;
  }
  // A description outweighs a bad exit code: an archive that gave one is not unreadable, whatever
  // its archiver returned. Unlisted archives do go on to be counted below.
  if (described || outcome.cause == ArchiveCause::kNone) return;
  ++unreadable_;
  ++byCause_[static_cast<std::size_t>(outcome.cause)];
  // The counters are raised before this limit applies, so archives past the twentieth still appear
  // in the totals.
  if (named_.size() >= kNamedMost) return;
  std::string hostPath;
  if (host::hostPathOf(dosPath, hostPath) != kOk) hostPath = dosPath;
  named_.push_back({std::move(hostPath), outcome});
}

void RunReport::writeNotes(dos::Machine& machine, std::size_t directoriesLeftOut) const {
  for (const Named& archive : named_) {
    writeNoteWithHostText("Hinweis: Archiv nicht lesbar (" + causeText(archive.outcome) + "): ",
                          archive.hostPath);
  }
  // With 23 unreadable archives, 20 were named above and this line reports the other 3.
  if (unreadable_ > static_cast<std::int64_t>(named_.size())) {
    const std::int64_t more = unreadable_ - static_cast<std::int64_t>(named_.size());
    machine.writeErrorLine("Hinweis: " + countText(more, "weiteres Archiv", "weitere Archive") +
                        " nicht lesbar.");
  }
  std::string line = "Hinweis: " + countText(listed_, "Archiv", "Archive") + " gelistet, " +
                     std::to_string(described_) + " mit Beschreibung, " +
                     std::to_string(listed_ - described_) + " ohne; nicht lesbar: ";
  if (unreadable_ == 0) line += "keines";
  bool first = true;
  // The causes in a fixed order; each archiver exit code counts as one cause.
  for (std::size_t i = 1; i < kCauseCount; ++i) {
    if (byCause_[i] == 0) continue;
    if (!first) line += ", ";
    first = false;
    line += std::to_string(byCause_[i]) + ' ';
    // byCause_ adds up different codes under one cause, so no single number could be printed for
    // the last two causes; they get words without one. The others go through causeText, which
    // ignores the 0 passed as their code.
    const auto cause = static_cast<ArchiveCause>(i);
    if (cause == ArchiveCause::kReadFailed)
      line += "Lesefehler";
    else if (cause == ArchiveCause::kExitCode)
      line += "mit anderem Code des Packers";
    else
      line += causeText({cause, 0});
  }
  line += "; " + countText(static_cast<std::int64_t>(directoriesLeftOut), "Verzeichnis",
                           "Verzeichnisse") +
          " nicht durchsucht.";
  machine.writeErrorLine(line);
}

std::string isoNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  // Broken down in UTC, not local time, so that the literal Z in the format is true in any host
  // time zone.
  gmtime_r(&now.tv_sec, &parts);
  char text[32];
  // A four-digit year fits; a longer one gives an empty time, never a cut one.
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) text[0] = '\0';
  return text;
}

std::unique_ptr<CatalogueRun> CatalogueRun::openIfAsked(dos::Machine& machine,
                                                        std::string_view searchSpec,
                                                        std::string_view searchDirectory,
                                                        std::span<const ShortString> switches) {
  // A host path, taken as it is (not in DOS form as TEMP is).
  const char* setting = std::getenv("KORVO_CATALOG");
  // A variable set to nothing counts as not set.
  if (setting == nullptr || *setting == '\0') return nullptr;
  const std::string path(setting);
  store::RunRecord run;
  run.started = isoNow();
  dos::appendUtf8OfCp437(searchSpec, run.searchSpec);
  if (host::hostPathOf(searchDirectory, run.searchRoot) != kOk) run.searchRoot.clear();
  // The final slash makes the prefix test in add stop at a directory boundary: "/a/b/" does not
  // match "/a/bc/x". An unresolved root stays empty, which matches every path and leaves it whole.
  if (!run.searchRoot.empty() && run.searchRoot.back() != '/') run.searchRoot += '/';
  for (const ShortString& typed : switches) {
    if (!run.switches.empty()) run.switches += ' ';
    dos::appendUtf8OfCp437(typed.view(), run.switches);
  }
  run.version = kVersion;

  store::OpenFailure failure = store::OpenFailure::kNone;
  std::string message;
  auto writer = store::CatalogueWriter::open(path, run, catalogueWait(machine), failure, message);
  // A new catalogue built beside its path goes at any end before the commit;
  // one the cleanup could not name is not built (the writer removes it).
  if (writer != nullptr && !writer->temporaryPath().empty() &&
      !host::removeFileOnExit(writer->temporaryPath())) {
    // Dropping the writer sends control past the success return and into the failure report below,
    // with kOther choosing its words.
    writer.reset();
    failure = store::OpenFailure::kOther;
  }
  if (writer != nullptr) {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<CatalogueRun>(
        new CatalogueRun(machine, std::move(writer), run.searchRoot));
  }
  std::string_view what;
  // Stands for the cases below that set no error of their own.
  Error error = standins::kGeneralFailure;
  switch (failure) {
    case store::OpenFailure::kNotACatalogue:
      what = "ist kein Korvo-Katalog";
      error = kFileExists;
      break;
    case store::OpenFailure::kBusy:
      what = "wird von einem anderen Lauf geschrieben";
      error = kSharingViolation;
      break;
    case store::OpenFailure::kReadOnly:
      what = "kann nicht geschrieben werden";
      error = kAccessDenied;
      break;
    case store::OpenFailure::kNone:
    case store::OpenFailure::kOther:
      what = "kann nicht ge\x94" "ffnet werden";
      break;
  }
  // The parenthesis opened here is closed on the next line, after the store's message.
  writeNoteWithHostText("Hinweis: Der Katalog " + std::string(what) + " (", path);
  host::writeHostErrorLine("  " + message + ")");
  // Does not return. A nullptr result would tell the caller that no catalogue was asked for.
  endRunWithError(machine, error);
}

void CatalogueRun::entering(std::string_view directory, std::span<const dos::DirEntry> files) {
  // Names are later appended directly to this text, so it must already end in its separator. The
  // file list is kept as a span, not copied, and must stay alive until the next call. The old
  // chunk is cleared because the same name in another directory would otherwise yield the wrong
  // path.
  directory_ = directory;
  files_ = files;
  nextFile_ = 0;
  chunkNames_.clear();
  chunkPaths_.clear();
  chunkAt_ = 0;
}

const std::string& CatalogueRun::hostPathOf(std::string_view dosPath, std::string_view name) {
  // The first pass looks in the chunk at hand, the second in the one loaded after a miss. chunkAt_
  // and nextFile_ only move forward, which suits a walk in the announced order. If the first
  // archive asked for is file 10 of 600, the chunk covers files 10 to 265 and nextFile_ becomes
  // 266. The returned reference lasts only until the next call, so callers copy it.
  for (int pass = 0; pass < 2; ++pass) {
    for (; chunkAt_ < chunkNames_.size(); ++chunkAt_) {
      if (chunkNames_[chunkAt_].view() != name) continue;
      if (chunkPaths_[chunkAt_].empty()) break;
      return chunkPaths_[chunkAt_];
    }
    if (pass == 1 || nextFile_ >= files_.size()) break;
    // The next chunk, from this archive on.
    while (nextFile_ < files_.size() && files_[nextFile_].name.view() != name) ++nextFile_;
    std::vector<ShortString> paths;
    chunkNames_.clear();
    for (; nextFile_ < files_.size() && paths.size() < kChunk; ++nextFile_) {
      ShortString path = directory_;
      path.append(files_[nextFile_].name.view());
      paths.push_back(path);
      chunkNames_.push_back(files_[nextFile_].name);
    }
    // Names and paths are matched by index through chunkAt_, so both vectors must keep the same
    // order.
    host::hostPathsOf(paths, chunkPaths_);
    chunkAt_ = 0;
  }
  // Not among the files announced (or not told by the chunk): resolved alone.
  hostPath_.clear();
  // If even this fails, the DOS path itself, as UTF-8, stands in, so a record is not left without
  // a path.
  if (host::hostPathOf(dosPath, hostPath_) != kOk) dos::appendUtf8OfCp437(dosPath, hostPath_);
  return hostPath_;
}

void CatalogueRun::add(std::string_view dosPath, const dos::DirEntry& entry,
                       const Extraction& extraction, const CaptureResult& capture,
                       const ArchiveOutcome& outcome) {
  store::ArchiveRecord record;
  const PathParts dosParts = splitPath(dosPath, PathForm::kDos);
  record.hostPath = hostPathOf(dosPath, dosParts.name);
  const std::string& hostPath = record.hostPath;
  // With the root "/a/b/", "/a/b/c/x.zip" becomes "c/x.zip"; a path outside the root is kept
  // whole.
  record.relativePath = hostPath.starts_with(root_) ? hostPath.substr(root_.size()) : hostPath;
  record.dosDirectory = dosParts.directory;
  record.dosName = dosParts.name;
  record.size = entry.size;
  // hostModified counts nanoseconds: 1500000000 is stored as 1 second and 500000000 nanoseconds.
  record.modifiedSeconds = entry.hostModified / 1000000000;
  record.modifiedNanos = entry.hostModified % 1000000000;
  record.archiver = extraction.archiver != nullptr
                        ? nameOfPath(extraction.archiver->view(), PathForm::kDos)
                        : std::string_view{};
  // As in the report, a description read outweighs the exit code and clears the cause. Without
  // one, an empty key gives "empty", and a key such as "exit-code-3" gives "unreadable".
  const std::string cause = capture.fileRead ? std::string() : causeKey(outcome);
  record.status = capture.fileRead ? "described" : cause.empty() ? "empty" : "unreadable";
  record.cause = cause;
  record.description = capture.description;
  if (!writer_->add(record)) failWith(writer_->message());
}

void CatalogueRun::commit(const RunReport& report, std::size_t directoriesLeftOut) {
  store::RunCounts counts;
  counts.listed = report.listed();
  counts.described = report.described();
  counts.empty = report.listed() - report.described();
  counts.unreadable = report.unreadable();
  counts.leftOut = static_cast<std::int64_t>(directoriesLeftOut);
  // failWith does not return, so keepPrivateFile runs only after a successful commit. Called
  // earlier, it would come while the commit could still fail and the new file should still go.
  if (!writer_->commit(counts, isoNow())) failWith(writer_->message());
  host::keepPrivateFile();
}

void CatalogueRun::failWith(std::string_view message) {
  // These words are plain ASCII and need no conversion from code page 437, unlike the notes in
  // openIfAsked.
  host::writeHostErrorLine("Hinweis: Der Katalog kann nicht geschrieben werden (" +
                          std::string(message) + ")");
  endRunWithError(machine_, standins::kGeneralFailure);
}

}  // namespace korvo
