/*
 * Brings a site's directory in line with a new set of pages. The order matters: the other pages
 * first, then index.html, then the removal of recorded pages not in this set, and last the record
 * itself. The first failed write or removal ends the run.
 */
#include "view/site_files.h"

#include <set>

#include "view/output_files.h"

namespace korvo::view {

bool writeSite(const std::string& dir, const std::vector<SitePage>& pages, std::string& error) {
  const OutputDirectory root = openOutputDirectory(dir, error);
  if (!root.isOpen()) return false;
  const std::string base = dir.ends_with('/') ? dir : dir + "/";
  std::string bytes;
  FileRecord record;
  // With no readable record the map stays empty, so no older file is a candidate for removal.
  if (readFileAt(root, std::string(kSiteRecord), bytes)) record = parseRecord(bytes);
  std::vector<const SitePage*> order;
  for (const SitePage& page : pages) {
    if (page.file != "index.html") order.push_back(&page);
  }
  for (const SitePage& page : pages) {
    if (page.file == "index.html") order.push_back(&page);
  }
  const auto saveRecord = [&] {
    return replaceFileAt(root, std::string(kSiteRecord),
                         recordText("The pages korvo-view wrote here.", record),
                         base + std::string(kSiteRecord), error);
  };
  std::set<std::string> tonight;
  for (const SitePage* page : order) {
    if (!replaceFileAt(root, page->file, page->html, base + page->file, error)) return false;
    record[page->file] = digestOf(page->html);
    tonight.insert(page->file);
  }
  // Only now, with the new index in place, do last night's pages go: no page
  // links to them any more.
  for (auto at = record.begin(); at != record.end();) {
    if (tonight.contains(at->first)) {
      ++at;
      continue;
    }
    // A file changed since, or unreadable, stays in place, yet its entry is dropped all the same,
    // so later runs leave it alone unless they write that name again.
    if (readFileAt(root, at->first, bytes) && digestOf(bytes) == at->second &&
        !removeFileAt(root, at->first, base + at->first, error)) {
      return false;
    }
    at = record.erase(at);
  }
  return saveRecord();
}

}  // namespace korvo::view
