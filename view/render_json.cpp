/*
 * Builds the JSON text by plain string concatenation, in one pass from the header's fields through
 * the entries in list order. Text still in code page 437 goes through jsonText, which converts and
 * then quotes it, while text taken as UTF-8 already goes straight to jsonString. Numbers and
 * booleans are written bare. Commas and brackets are placed by hand, so a new field must bring its
 * own separator.
 */
#include "view/render_json.h"

#include <cstdio>

#include "view/cp437.h"

namespace korvo::view {
namespace {

std::string jsonText(std::string_view cp437) { return jsonString(cp437ToUtf8(cp437)); }

// A date that isoDate can't convert becomes a bare null, without quotes, so a reader can tell it
// from a string.
std::string jsonDate(std::string_view shortDate) {
  const std::optional<std::string> iso = isoDate(shortDate);
  return iso ? jsonString(*iso) : "null";
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          (void)std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string renderJson(const ParsedList& list) {
  const ListHeader& header = list.header;
  std::string out = "{\n";
  out += "  \"header\": {\n";
  out += "    \"version\": " + jsonText(header.version) + ",\n";
  out += "    \"ansi\": " + std::string(list.ansi ? "true" : "false") + ",\n";
  out += "    \"pathLines\": " + std::string(list.pathLines ? "true" : "false") + ",\n";
  out += "    \"archiveCount\": " + std::to_string(header.archiveCount) + ",\n";
  out += "    \"totalBytes\": " + std::to_string(list.totalBytes) + ",\n";
  out += "    \"totalSize\": " + jsonString(header.sizeFigure + " MB") + ",\n";
  out += "    \"period\": {\"oldest\": " + jsonDate(header.oldest) +
         ", \"newest\": " + jsonDate(header.newest) + ", \"text\": " +
         jsonText(header.oldest + " - " + header.newest) + "},\n";
  out += "    \"searchSpec\": " + jsonText(header.searchSpec) + ",\n";
  // dd.mm.yyyy, hh:mm as yyyy-mm-ddThh:mm
  const std::string& d = header.createdDate;
  // 24.12.1995 and 18:30 give 1995-12-24T18:30. The date needs at least six characters, as substr
  // throws when it starts past the end.
  out += "    \"created\": " +
         jsonString(d.substr(6, 4) + "-" + d.substr(3, 2) + "-" + d.substr(0, 2) + "T" +
                    header.createdTime) +
         "\n";
  out += "  },\n";
  out += "  \"entries\": [";
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const ListEntry& entry = list.entries[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\n";
    out += "      \"path\": " + (entry.path ? jsonText(*entry.path) : std::string("null")) + ",\n";
    out += "      \"name\": " + jsonText(entry.name) + ",\n";
    out += "      \"size\": " + std::to_string(entry.size) + ",\n";
    out += "      \"date\": " + jsonDate(entry.date) + ",\n";
    out += "      \"time\": " + jsonString(entry.time) + ",\n";
    // Without a catalogue these four keys are absent, not null; with one, only an empty format or
    // cause is written as null.
    if (const auto& facts = entry.catalogue) {
      out += "      \"hostPath\": " + jsonString(facts->hostPath) + ",\n";
      out += "      \"format\": " + (facts->format.empty() ? std::string("null") : jsonString(facts->format)) + ",\n";
      out += "      \"status\": " + jsonString(facts->status) + ",\n";
      out += "      \"cause\": " + (facts->cause.empty() ? std::string("null") : jsonString(facts->cause)) + ",\n";
    }
    out += "      \"hasDescription\": " + std::string(entry.hasDescription ? "true" : "false") +
           ",\n";
    out += "      \"description\": [";
    const std::vector<std::string> lines = descriptionLines(shownDescription(entry.description));
    for (std::size_t l = 0; l < lines.size(); ++l) {
      out += l == 0 ? "\n" : ",\n";
      out += "        " + jsonText(lines[l]);
    }
    out += lines.empty() ? "]\n" : "\n      ]\n";
    out += "    }";
  }
  out += list.entries.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace korvo::view
