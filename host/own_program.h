// Recognising Korvo's own stand-in program by its file: the program carries a
// section of its own with a fixed text (standins/main.cpp), which no other
// program has. A name alone never makes a program Korvo's own.
#pragma once

#include <string>
#include <string_view>

namespace korvo::host {

// The section and its text.
inline constexpr char kStandInSection[] = ".korvo_standin";
inline constexpr std::string_view kStandInMark = "Korvo stand-in, runs in process\n";

// True when the host file `hostPath` is an ELF program with that section and
// text. Reads the section headers only; false for anything else.
bool isKorvoStandIn(const std::string& hostPath);

}  // namespace korvo::host
