// The program's version, shown on the usage screen and in the list's title.
#pragma once

namespace korvo {

inline constexpr char kVersion[] = KORVO_VERSION;  // the project's VERSION (CMake)

}  // namespace korvo
