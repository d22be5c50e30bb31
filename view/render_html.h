// The list as a web file area in the look of a VGA text screen: 80 columns,
// the 16 VGA colours for the ANSI ones. One standalone page of every entry, or
// a small site: an index of the directories and a page per directory. Each
// entry is a section anchored by its host path; a filter box and sorting by
// name, date or size work through a few lines of script, and the page reads
// the same without it. Nothing is loaded from elsewhere: it works offline and
// from file://.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/area.h"
#include "view/list_reader.h"

namespace korvo::view {

struct HtmlOptions {
  bool colour = true;                    // the list's ANSI colours (--color=never: grey)
  std::string title;                     // --title; empty: "Korvo list: " and the area's name
  std::optional<std::string> baseUrl;    // --base-url: each archive links to it + its host path
  std::optional<std::string> stripPrefix;  // --strip-prefix: shown paths lose this prefix
                                         // instead of the searched directory
};

// One page of every entry.
std::string renderHtml(const ParsedList& list, const Area& area, const HtmlOptions& options);

// The same for a list alone, its entries under their DOS names.
std::string renderHtml(const ParsedList& list, std::string_view bytes, bool colour);

struct SitePage {
  std::string file;  // "index.html", "files.html", "files~Sub.html"
  std::string html;
};

// index.html with the directories and their counts, then a page per directory.
std::vector<SitePage> renderSite(const ParsedList& list, const Area& area,
                                 const HtmlOptions& options);

// The anchors of the entries, in order: the host path relative to the searched
// directory, letters, digits, '.', '-' and '/' as they are and every other
// byte as "_" and two hex digits, so that two names never share one.
std::vector<std::string> entryAnchors(const Area& area);

// `path` (UTF-8, '/' between its parts) for a URL: every byte but the
// unreserved ones and '/' percent-encoded.
std::string urlPath(std::string_view path);

}  // namespace korvo::view
