#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

namespace quillbox::win {

std::string toUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::vector<std::string> commandLineArguments(const wchar_t* commandLine) {
    // For an empty line CommandLineToArgvW answers with this program's own path, which is not
    // an argument either; a blank one would be split into nothing but the program name.
    if (commandLine == nullptr || commandLine[0] == L'\0')
        return {};
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(commandLine, &count);
    if (words == nullptr)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(words[i]));
    ::LocalFree(words);
    return arguments;
}

} // namespace quillbox::win
