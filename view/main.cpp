// korvo-view: shows a list file Korvo wrote, on the terminal, as an HTML page
// or as JSON.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "view/area.h"
#include "view/catalogue_input.h"
#include "view/catalogue_list.h"
#include "view/files_bbs.h"
#include "view/list_input.h"
#include "view/list_reader.h"
#include "view/output_files.h"
#include "view/render_html.h"
#include "view/render_json.h"
#include "view/render_terminal.h"
#include "view/site_files.h"

namespace {

using namespace korvo::view;
namespace fs = std::filesystem;

// Also covers a list that was shown only in part of its forms: every successful path, including
// --help and --version, ends with this value.
constexpr int kExitOk = 0;
// Shared by unreadable input, a refused or broken list or catalogue, and output that cannot be
// written; the message on standard error tells them apart.
constexpr int kExitBadList = 1;
// Returned through usageError alone, so a caller can tell a wrong command line from a bad list.
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: korvo-view [OPTION]... [FILE]\n"
    "Show a list file written by Korvo, or the catalogue database korvo keeps\n"
    "(KORVO_CATALOG: the archives of its newest run that are still there): on the\n"
    "terminal (the default), as a web file area, as FILES.BBS, as JSON or as a\n"
    "Korvo list. With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "      --html            write a web file area in the look of a VGA text screen:\n"
    "                          one standalone page, or with -o DIR (an existing\n"
    "                          directory, or a name ending in /) DIR/index.html\n"
    "                          of the directories and a page per directory; a\n"
    "                          filter box and sorting by name, date or size\n"
    "      --files-bbs       write a FILES.BBS per directory into the -o DIR,\n"
    "                          mirroring the area's directories\n"
    "      --title=TEXT      (--html) the title of the pages\n"
    "      --base-url=URL    (--html) link each archive: URL, then its host path\n"
    "                          relative to the searched directory\n"
    "      --strip-prefix=PREFIX  (--html) show paths without PREFIX (a DOS path\n"
    "                          such as C:\\SRV\\BBS\\) instead of relative to the\n"
    "                          searched directory; an empty PREFIX shows them whole\n"
    "      --area=DIR        the searched directory on this host, where the host\n"
    "                          names behind the list's DOS names are looked up\n"
    "                          (default: the list's own search path, when it is\n"
    "                          there, read beside the list file)\n"
    "      --json            write the header's totals and one record per entry\n"
    "      --list            (a catalogue) write a Korvo list of the archives, as\n"
    "                          korvo writes it, with its own totals\n"
    "      --since=WHEN      (a catalogue) only the archives first seen at or after\n"
    "                          WHEN: a date (2026-12-24) or date and time\n"
    "                          (2026-12-24T18:00, seconds optional) in local time,\n"
    "                          or Nd for the last N days\n"
    "      --color[=WHEN]    show the colours of an /ANSI list: WHEN is auto (the\n"
    "                          default: only on a terminal, and not when NO_COLOR\n"
    "                          is set), always (also without WHEN) or never;\n"
    "                          --html pages are in colour unless WHEN is never\n"
    "  -o, --output=FILE     write to FILE instead of standard output\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the list was shown\n"
    "  1  FILE cannot be read, is not a Korvo list or catalogue or is broken (the\n"
    "     message names the file and what is wrong), the output cannot be written, or\n"
    "     a FILES.BBS that korvo-view did not write is in the way\n"
    "  2  wrong usage: an unknown option or argument, more than one of --html,\n"
    "     --json, --files-bbs and --list, more than one FILE, --files-bbs without\n"
    "     -o, --since or --list without a catalogue, a WHEN that is none\n"
    "\n"
    "Examples:\n"
    "  korvo-view --color=always FILES.LST | less -R\n"
    "  korvo-view --html --base-url=https://bbs.example.org/files/ -o /var/www/files/ FILES.LST\n"
    "  korvo-view --files-bbs -o /srv/bbs/filelists FILES.LST\n"
    "  korvo-view --json -o files.json FILES.LST\n"
    "  korvo-view --since 7d --list -o NEWFILES.LST catalog.db\n";

// kTerminal has no option of its own and holds when no format option is given. kList is answered
// inside showCatalogue and refused by run for other input, so showList never receives it.
enum class Format { kTerminal, kHtml, kJson, kFilesBbs, kList };
// kAuto is resolved differently per format: the terminal form tests its surroundings in showList,
// while run treats it as colour for HTML.
enum class When { kAuto, kAlways, kNever };

// Numbering starts at 256 so that no long option can collide with the character codes getopt_long
// also returns, such as 'o', ':' and '?'. The unrecognized-option message relies on the same
// boundary.
enum Option { kHtml = 256, kJson, kFilesBbsOption, kColor, kTitle, kBaseUrl, kStripPrefix, kArea, kList, kSince, kHelp, kVersion };

// Prints the message and hands back the exit status, so that a caller can report and leave in one
// return statement.
int usageError(const std::string& message) {
  (void)std::fprintf(stderr, "korvo-view: %s\nTry 'korvo-view --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

// Reads the list through `input`, which stops at the first bytes that cannot
// be a list: an endless stream or a large file of something else is refused
// without being read to its end. Gives the errno of a failed read, -1 for a
// refusal, 0 at the end of a list's bytes.
int readList(int fd, ListInput& input) {
  // Chunks are cut by size alone, so a line of the list may be split over two calls of input.add.
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read of zero bytes is the end of the input; an empty input therefore gives 0 here, and
    // whether it is a list is left to parseList.
    if (got == 0) return 0;
    if (got < 0) {
      // A signal that interrupts the read before any bytes arrive is no failure, so the same read
      // is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // Only the `got` bytes just read are passed on, since a pipe or terminal may fill less than
    // the buffer. The -1 cannot be mistaken for a read failure because errno values are positive.
    if (!input.add(std::string_view(buffer, static_cast<std::size_t>(got)))) return -1;
  }
}

// The host names behind the list's DOS names, from the searched directory on
// this host: --area, else the list's own search path read from beside the list
// file and from the current directory. Without either the DOS names stay.
void lookUpHostNames(Area& area, const std::string& areaDirectory, const fs::path& listDirectory) {
  // Passing an error_code selects the form of is_directory that does not throw; a failed check
  // simply counts as no directory.
  std::error_code ignored;
  // A given --area is final: when it is no directory, the function returns without trying the
  // list's own search path, and the DOS names stay.
  if (!areaDirectory.empty()) {
    if (fs::is_directory(areaDirectory, ignored)) findHostNames(area, areaDirectory);
    return;
  }
  // The first base that yields a directory wins. For lists/FILES.LST the bases are "lists" and
  // then "."; for a bare FILES.LST or standard input the list directory is empty, so both are ".".
  for (const fs::path& base : {listDirectory.empty() ? fs::path(".") : listDirectory, fs::path(".")}) {
    if (const auto root = searchedHostDirectory(area, base)) {
      findHostNames(area, *root);
      return;
    }
  }
}

// Writes `bytes` to `output` (standard output when empty or -): a file is
// replaced whole through a fresh temporary beside it, never through a link.
int writeOutput(const std::string& output, std::string_view bytes) {
  if (output.empty() || output == "-") {
    // A short count from fwrite means that some bytes were not accepted, which is treated as a
    // failure.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    // The flush is needed because stdio may still hold the bytes in its buffer: a full disk or
    // closed pipe may show only here. When fwrite has already failed, the flush is skipped and
    // errno is kept for the message.
    if (!written || std::fflush(stdout) != 0) {
      (void)std::fprintf(stderr, "korvo-view: standard output: write error: %s\n", std::strerror(errno));
      return kExitBadList;
    }
    return kExitOk;
  }
  const fs::path path(output);
  // Empty when the path ends in a slash: "out/" has the parent "out" and no file name, which the
  // test below refuses.
  const std::string name = path.filename().string();
  std::string error;
  // One file is written where its directory is: a mistyped path makes none.
  const std::string parent = path.parent_path().empty() ? "." : path.parent_path().string();
  // O_DIRECTORY makes the open fail when the parent is something other than a directory. The
  // descriptor is handed to OutputDirectory, and the file is then replaced relative to it.
  const OutputDirectory directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // errno still belongs to the open above, so it has to be turned into text before any further
  // call can change it.
  if (!directory.isOpen()) error = output + ": " + std::strerror(errno);
  // The order of the tests matters: replaceFileAt runs only with an open directory and a non-empty
  // name. An empty name leaves `error` empty, which is how the message below comes to say "not a
  // file name".
  if (!directory.isOpen() || name.empty() || !replaceFileAt(directory, name, bytes, output, error)) {
    (void)std::fprintf(stderr, "korvo-view: %s\n", error.empty() ? (output + ": not a file name").c_str()
                                                                 : error.c_str());
    return kExitBadList;
  }
  return kExitOk;
}

// The list shown as `format` where `output` says: a FILES.BBS per directory or
// a site (-o naming a directory), else one text through writeOutput. `areaOf`
// gives the entries with their host names, asked only by the forms that
// show them.
int showList(const ParsedList& list, const std::string& bytes,
             const std::function<Area()>& areaOfList, Format format, When when,
             const std::string& output, const HtmlOptions& html) {
  std::error_code ignored;
  // "-" counts as standard output here just as in writeOutput; the two tests have to agree.
  const bool toFile = !output.empty() && output != "-";
  // A trailing slash asks for a site even if the directory does not exist yet, while a name
  // without one needs an existing directory. So "files/" gives a site, and "files.html" gives one
  // page unless a directory has that name.
  const bool site =
      format == Format::kHtml && toFile && (output.ends_with('/') || fs::is_directory(output, ignored));
  if (format == Format::kFilesBbs || site) {
    // Building the area may search the host's directories, so it is asked for once and only in the
    // branches that use it.
    const Area area = areaOfList();
    std::string error;
    // Both writers take the directory itself and report through `error`; neither passes through
    // writeOutput, which handles a single file.
    const bool done = format == Format::kFilesBbs
                          ? writeFilesBbs(output, filesBbsOf(area), error)
                          : writeSite(output, renderSite(list, area, html), error);
    if (!done) {
      (void)std::fprintf(stderr, "korvo-view: %s\n", error.c_str());
      return kExitBadList;
    }
    return kExitOk;
  }
  std::string text;
  switch (format) {
    // Only the single-page form arrives here, since a site has already returned above.
    case Format::kHtml:
      text = renderHtml(list, areaOfList(), html);
      break;
    // JSON is rendered from the list alone, so the area function is not called and no host names
    // are looked up.
    case Format::kJson:
      text = renderJson(list);
      break;
    default: {
      const char* noColor = std::getenv("NO_COLOR");
      const char* term = std::getenv("TERM");
      // Automatic colour needs all of these: output to standard output, a terminal behind it,
      // NO_COLOR unset or empty, and a TERM other than "dumb". An unset TERM does not prevent
      // colour.
      const bool autoColour = !toFile && isatty(STDOUT_FILENO) && !(noColor && *noColor) &&
                              !(term && std::strcmp(term, "dumb") == 0);
      // kAlways skips those tests, so it colours even a file or a pipe and overrides NO_COLOR;
      // kNever makes both halves false.
      text = renderTerminal(list, bytes, when == When::kAlways || (when == When::kAuto && autoColour));
    }
  }
  return writeOutput(output, text);
}

// FILE as a catalogue: its newest run written as a list by korvo's writers,
// then read back as any list, each entry with what the catalogue knows of it.
int showCatalogue(const std::string& input, const std::optional<std::string>& since, Format format,
                  When when, const std::string& output, const HtmlOptions& html) {
  CatalogueRun run;
  std::string error;
  // The --since limit is applied while reading, so `run` already holds the selected archives and
  // everything below works on those alone.
  if (!readCatalogue(input, since, run, error)) {
    (void)std::fprintf(stderr, "korvo-view: %s: %s\n", input.c_str(), error.c_str());
    return kExitBadList;
  }
  const std::string bytes = catalogueListBytes(run);
  // For --list the written bytes are the result itself, so they go out before any parsing.
  if (format == Format::kList) return writeOutput(output, bytes);
  ParseResult parsed = parseList(bytes);
  // The loop below pairs entries and archives by index, so their counts must be equal: with 10
  // archives and 9 entries, entries[9] would lie outside the vector.
  if (!parsed.ok() || parsed.list.entries.size() != run.archives.size()) {
    (void)std::fprintf(stderr, "korvo-view: %s: the catalogue's archives make no list: %s\n",
                       input.c_str(), parsed.error.c_str());
    return kExitBadList;
  }
  for (std::size_t i = 0; i < run.archives.size(); ++i) {
    const CatalogueArchive& archive = run.archives[i];
    // These facts are attached before showList runs, because both the renderers and the area are
    // given the list from then on.
    parsed.list.entries[i].catalogue =
        CatalogueFacts{archive.relativePath, archive.archiver, archive.status, archive.cause};
  }
  // The lambda refers to `parsed` without copying it. That holds because showList calls it before
  // returning, while `parsed` is still alive. Unlike for a list file, no host names are looked up.
  return showList(parsed.list, bytes, [&parsed] { return areaOf(parsed.list); }, format, when,
                  output, html);
}

int run(int argc, char** argv) {
  // The null third member makes getopt_long return the fourth as its result, so --output arrives
  // as 'o' like the short form and both spellings of colour share one case. The all-zero last row
  // marks the end of the table and must stay last.
  static const option kOptions[] = {
      {"html", no_argument, nullptr, kHtml},
      {"json", no_argument, nullptr, kJson},
      {"files-bbs", no_argument, nullptr, kFilesBbsOption},
      {"title", required_argument, nullptr, kTitle},
      {"base-url", required_argument, nullptr, kBaseUrl},
      {"strip-prefix", required_argument, nullptr, kStripPrefix},
      {"area", required_argument, nullptr, kArea},
      {"list", no_argument, nullptr, kList},
      {"since", required_argument, nullptr, kSince},
      {"color", optional_argument, nullptr, kColor},
      {"colour", optional_argument, nullptr, kColor},
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  Format format = Format::kTerminal;
  bool formatGiven = false;
  When when = When::kAuto;
  std::string output;
  HtmlOptions html;
  std::string areaDirectory;
  // Empty means that --since was not given, which is different from any time it could name.
  std::optional<std::string> since;
  // Silences getopt's own messages, so that each usage error has the form usageError gives it.
  opterr = 0;
  for (;;) {
    // Remembers where scanning stood before the call, because getopt_long moves optind on and the
    // messages below quote the argument from argv.
    const int previous = optind;
    // The leading colon in ":o:" makes a missing argument come back as ':' instead of '?', so the
    // two errors get separate messages.
    const int c = getopt_long(argc, argv, ":o:", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kHtml:
      case kJson:
      case kFilesBbsOption:
      case kList: {
        const Format wanted = c == kHtml   ? Format::kHtml
                              : c == kJson ? Format::kJson
                              : c == kList ? Format::kList
                                           : Format::kFilesBbs;
        // Repeating the same format is accepted; only a different second one is refused. "--html
        // --html" passes, while "--html --json" ends here.
        if (formatGiven && format != wanted) {
          return usageError(format == Format::kList || wanted == Format::kList
                                ? "--list excludes --html, --json and --files-bbs"
                                : "--html, --json and --files-bbs exclude each other");
        }
        format = wanted;
        formatGiven = true;
        break;
      }
      case kColor: {
        // The argument is optional, so optarg is null for a bare --color. A value counts only when
        // joined with '=': in "--color never" the word "never" is left as an operand.
        const std::string value = optarg ? optarg : "always";
        if (value == "auto") {
          when = When::kAuto;
        } else if (value == "always") {
          when = When::kAlways;
        } else if (value == "never") {
          when = When::kNever;
        } else {
          return usageError("invalid argument '" + value +
                            "' for '--color' (valid arguments: auto, always, never)");
        }
        break;
      }
      case 'o':
        output = optarg;
        break;
      case kTitle:
        html.title = optarg;
        break;
      case kBaseUrl:
        html.baseUrl = optarg;
        break;
      case kStripPrefix:
        html.stripPrefix = optarg;
        break;
      case kArea:
        areaDirectory = optarg;
        break;
      case kSince: {
        // getopt gives a required argument always; the analyzer cannot know.
        const char* sinceText = optarg != nullptr ? optarg : "";
        // A relative time such as 7d is fixed against the clock at this moment. An empty result
        // means the text was not understood and ends the run, so a bad WHEN never acts as no
        // limit.
        since = sinceTime(sinceText, std::time(nullptr));
        if (!since) {
          return usageError(std::string("invalid time '") + sinceText +
                            "' for '--since' (a date 2026-12-24, 2026-12-24T18:00 or Nd)");
        }
        break;
      }
      case kHelp:
        (void)std::fputs(kUsage, stdout);
        // Help is answered as soon as it is met, without looking at later arguments. The flush
        // makes a failed write show in the exit status.
        return std::fflush(stdout) == 0 ? kExitOk : kExitBadList;
      case kVersion:
        std::printf("korvo-view %s\n", KORVO_VERSION);
        return std::fflush(stdout) == 0 ? kExitOk : kExitBadList;
      case ':':
        return usageError(std::string("option '") + argv[previous] + "' requires an argument");
      default:
        // An unknown short option leaves its character in optopt, so -x is quoted as "-x" even
        // inside a group such as -xy. For an unknown long option optopt is 0, and for a long
        // option given an argument it does not take it is 256 or more; both quote the whole
        // argument.
        return usageError(std::string("unrecognized option '") +
                          (optopt && optopt < 256 ? std::string("-") + char(optopt)
                                                  : std::string(argv[previous])) +
                          "'");
    }
  }
  // By now getopt_long has moved the operands behind the options, so argc - optind is their
  // number. One FILE is allowed, and the message names the second.
  if (argc - optind > 1) return usageError(std::string("extra operand '") + argv[optind + 1] + "'");
  if (format == Format::kFilesBbs && (output.empty() || output == "-")) {
    return usageError("--files-bbs writes into a directory: -o DIR is needed");
  }
  const std::string input = optind < argc ? argv[optind] : "-";
  const bool fromStdin = input == "-";
  const std::string shownName = fromStdin ? "(standard input)" : input;
  // The check works on a path, so standard input is always read as a list.
  const bool catalogue = !fromStdin && isSqliteFile(input);
  // Checked once the input is known, since these two options depend on what FILE is and not on the
  // command line alone. With both given, the message names --since.
  if (!catalogue && (since || format == Format::kList)) {
    return usageError(std::string(since ? "--since" : "--list") +
                      " needs a catalogue database (KORVO_CATALOG), not a list");
  }
  // Automatic counts as colour here: an HTML page does not depend on the terminal, so only an
  // explicit "never" turns it off.
  html.colour = when != When::kNever;
  if (catalogue) return showCatalogue(input, since, format, when, output, html);

  // An open failure leaves -1, which the next test catches before the descriptor is used.
  const int in = fromStdin ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    (void)std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), std::strerror(errno));
    return kExitBadList;
  }
  ListInput listInput;
  const int readError = readList(in, listInput);
  // Only a descriptor opened here is closed; standard input belongs to the process.
  if (!fromStdin) ::close(in);
  // A positive value is the errno saved by readList, used instead of errno itself because the
  // close in between may have changed that.
  if (readError > 0) {
    (void)std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), std::strerror(readError));
    return kExitBadList;
  }
  if (readError < 0) {
    // A line number of 0 means that the refusal belongs to no particular line, so the message
    // leaves it out.
    if (listInput.errorLine() > 0) {
      (void)std::fprintf(stderr, "korvo-view: %s:%zu: %s\n", shownName.c_str(), listInput.errorLine(),
                   listInput.error().c_str());
    } else {
      (void)std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), listInput.error().c_str());
    }
    return kExitBadList;
  }
  // Kept in a local because the bytes are needed twice: for parsing and, beside the parsed list,
  // for the terminal form.
  const std::string bytes = listInput.takeBytes();

  // Input that passed the early check while being read can still fail here, where the list is
  // parsed as a whole.
  const ParseResult parsed = parseList(bytes);
  if (!parsed.ok()) {
    if (parsed.errorLine > 0) {
      (void)std::fprintf(stderr, "korvo-view: %s:%zu: %s\n", shownName.c_str(), parsed.errorLine,
                   parsed.error.c_str());
    } else {
      (void)std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), parsed.error.c_str());
    }
    return kExitBadList;
  }

  // The output is opened only once the list has been read: a broken list never
  // empties the file -o names.
  const fs::path listDirectory = fromStdin ? fs::path() : fs::path(input).parent_path();
  return showList(parsed.list, bytes,
                  [&] {
                    // Runs only if showList asks for it, so the terminal and JSON forms never
                    // search the host's directories. The captured references stay valid because
                    // the call happens before run returns.
                    Area area = areaOf(parsed.list);
                    lookUpHostNames(area, areaDirectory, listDirectory);
                    return area;
                  },
                  format, when, output, html);
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
