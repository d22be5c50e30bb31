// korvo-view: shows a list file Korvo wrote, on the terminal, as an HTML page
// or as JSON.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "view/list_input.h"
#include "view/list_reader.h"
#include "view/render_html.h"
#include "view/render_json.h"
#include "view/render_terminal.h"

namespace {

using namespace korvo::view;

constexpr int kExitOk = 0;
constexpr int kExitBadList = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: korvo-view [OPTION]... [FILE]\n"
    "Show a list file written by Korvo: on the terminal (the default), as a\n"
    "standalone HTML page or as JSON. With no FILE, or when FILE is -, read\n"
    "standard input.\n"
    "\n"
    "      --html            write one HTML page that shows the list as a VGA text\n"
    "                          screen does, an anchor for each entry's file name\n"
    "      --json            write the header's totals and one record per entry\n"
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
    "  1  FILE cannot be read, is not a Korvo list or is broken (the message\n"
    "     names the file and what is wrong), or the output cannot be written\n"
    "  2  wrong usage: an unknown option or argument, --html with --json, more\n"
    "     than one FILE\n"
    "\n"
    "Examples:\n"
    "  korvo-view FILES.LST | less -R\n"
    "  korvo-view --html FILES.LST > /var/www/files/index.html\n"
    "  korvo-view --json -o files.json FILES.LST\n";

enum class Format { kTerminal, kHtml, kJson };
enum class When { kAuto, kAlways, kNever };

enum Option { kHtml = 256, kJson, kColor, kHelp, kVersion };

int usageError(const std::string& message) {
  std::fprintf(stderr, "korvo-view: %s\nTry 'korvo-view --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

// Reads the list through `input`, which stops at the first bytes that cannot
// be a list: an endless stream or a large file of something else is refused
// without being read to its end. Gives the errno of a failed read, -1 for a
// refusal, 0 at the end of a list's bytes.
int readList(int fd, ListInput& input) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (!input.add(std::string_view(buffer, static_cast<std::size_t>(got)))) return -1;
  }
}

int run(int argc, char** argv) {
  static const option kOptions[] = {
      {"html", no_argument, nullptr, kHtml},
      {"json", no_argument, nullptr, kJson},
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
  opterr = 0;
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":o:", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kHtml:
      case kJson: {
        const Format wanted = c == kHtml ? Format::kHtml : Format::kJson;
        if (formatGiven && format != wanted) return usageError("--html and --json exclude each other");
        format = wanted;
        formatGiven = true;
        break;
      }
      case kColor: {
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
      case kHelp:
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitBadList;
      case kVersion:
        std::printf("korvo-view %s\n", KORVO_VERSION);
        return std::fflush(stdout) == 0 ? kExitOk : kExitBadList;
      case ':':
        return usageError(std::string("option '") + argv[previous] + "' requires an argument");
      default:
        return usageError(std::string("unrecognized option '") +
                          (optopt && optopt < 256 ? std::string("-") + char(optopt)
                                                  : std::string(argv[previous])) +
                          "'");
    }
  }
  if (argc - optind > 1) return usageError(std::string("extra operand '") + argv[optind + 1] + "'");
  const std::string input = optind < argc ? argv[optind] : "-";
  const bool fromStdin = input == "-";
  const std::string shownName = fromStdin ? "(standard input)" : input;

  const int in = fromStdin ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), std::strerror(errno));
    return kExitBadList;
  }
  ListInput listInput;
  const int readError = readList(in, listInput);
  if (!fromStdin) ::close(in);
  if (readError > 0) {
    std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), std::strerror(readError));
    return kExitBadList;
  }
  if (readError < 0) {
    if (listInput.errorLine() > 0) {
      std::fprintf(stderr, "korvo-view: %s:%zu: %s\n", shownName.c_str(), listInput.errorLine(),
                   listInput.error().c_str());
    } else {
      std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), listInput.error().c_str());
    }
    return kExitBadList;
  }
  const std::string bytes = listInput.takeBytes();

  const ParseResult parsed = parseList(bytes);
  if (!parsed.ok()) {
    if (parsed.errorLine > 0) {
      std::fprintf(stderr, "korvo-view: %s:%zu: %s\n", shownName.c_str(), parsed.errorLine,
                   parsed.error.c_str());
    } else {
      std::fprintf(stderr, "korvo-view: %s: %s\n", shownName.c_str(), parsed.error.c_str());
    }
    return kExitBadList;
  }

  // The output is opened only once the list has been read: a broken list never
  // empties the file -o names.
  std::FILE* out = output.empty() || output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  const std::string outName = out == stdout ? "standard output" : output;
  if (!out) {
    std::fprintf(stderr, "korvo-view: %s: %s\n", output.c_str(), std::strerror(errno));
    return kExitBadList;
  }
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  const bool autoColour = isatty(fileno(out)) && !(noColor && *noColor) &&
                          !(term && std::strcmp(term, "dumb") == 0);
  std::string text;
  switch (format) {
    case Format::kTerminal:
      text = renderTerminal(parsed.list, bytes,
                            when == When::kAlways || (when == When::kAuto && autoColour));
      break;
    case Format::kHtml:
      text = renderHtml(parsed.list, bytes, when != When::kNever);
      break;
    case Format::kJson:
      text = renderJson(parsed.list);
      break;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const bool flushed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!written || !flushed) {
    std::fprintf(stderr, "korvo-view: %s: write error: %s\n", outName.c_str(), std::strerror(errno));
    return kExitBadList;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
