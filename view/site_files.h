// Writing a site's pages into its directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "view/render_html.h"

namespace korvo::view {

// The record korvo-view keeps in a site's directory of the pages it wrote.
inline constexpr std::string_view kSiteRecord = ".korvo-site";

// Writes `pages` into `dir` (made when missing), each through a temporary
// file and a rename, never through a link; the index last, so that it never
// links to a page not yet written. A page of an earlier run that tonight's
// site lacks is removed when it is still as korvo-view wrote it. False with
// `error` on a failure.
bool writeSite(const std::string& dir, const std::vector<SitePage>& pages, std::string& error);

}  // namespace korvo::view
