// The process entry point on Windows: the arguments come as UTF-16 (wmain, linked with
// -municode) and go on as UTF-8; the console is told that the output is UTF-8.
//
// A lone surrogate in an argument becomes its three-byte form, which the tool reads as three
// bytes that are not UTF-8 (see argument()); every other argument arrives unchanged.
#include "Command.h"

#include "Text.h"

#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        texts.push_back(vxfs::text::toUtf8(argv[i]));
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return vxfs::runTool(argc, pointers.data());
}
