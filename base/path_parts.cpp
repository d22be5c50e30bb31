/*
 * Each split finds one position and returns the views on either side of it, so the two parts
 * joined give the input back.
 */
#include "base/path_parts.h"

namespace korvo {

PathParts splitPath(std::string_view path, PathForm form) {
  const std::size_t last = form == PathForm::kDos ? lastSeparator(path, "\\:") : path.rfind('/');
  if (last == std::string_view::npos) return {{}, path};
  return {path.substr(0, last + 1), path.substr(last + 1)};
}

NameParts splitName(std::string_view name) {
  // A dot at position 0 leaves the stem empty.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace korvo
