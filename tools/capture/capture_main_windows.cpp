// The entry of tarnwick-capture.exe on Windows (built with -municode): main
// gets the arguments as UTF-8, as on Linux, from the wide ones the system
// gives. The console shows what the tool writes as UTF-8.
#include <string>
#include <vector>
#include <windows.h>

#include "windows_text.h"

int main(int argc, char** argv);

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(host::Utf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SetConsoleOutputCP(CP_UTF8);
    return main(argc, argv.data());
}
