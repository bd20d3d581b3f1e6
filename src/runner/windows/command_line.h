#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::win {

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view text);

// The arguments of a command line, split the Windows way (CommandLineToArgvW: quotes group,
// backslashes escape a quote only when they stand before one), without the program name, each
// in UTF-8. An empty or blank command line has no arguments.
std::vector<std::string> commandLineArguments(const wchar_t* commandLine);

} // namespace quillbox::win
