// The archivers: their discovery on the PATH at start-up.
#pragma once

#include <string_view>

#include "catalog/run_state.h"

namespace korvo {

// Replaces every entry of the table by the full path of its program, found in
// the current directory or on the PATH (a program the host can run), or by the
// empty text.
void resolvePackers(PackerTable& packers);

// The full form of a DOS path: drive letter, absolute directory (the drive's
// current directory put in front of a relative path), a to z in upper case,
// "." and ".." folded. A bare drive gives its root.
ShortString fullPathForm(std::string_view path);

}  // namespace korvo
