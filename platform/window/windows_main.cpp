// The entry of the Windows window program (tarnwick.exe has no console of
// its own; built with -municode, so that the C runtime starts it at wmain,
// the program's main being ours): main gets the arguments as UTF-8, from the
// wide ones the system gives.
//
// What the program says on standard output and error (--help, --version, a
// usage error) must reach the user. Redirected to a file or a pipe, it goes
// there. Started from a console (tarnwick.com, the console companion, starts
// it so and waits for it), the program joins that console and writes to it.
// Started from the desktop, no one would read it: it is gathered and shown
// when main returns, in a message box when it is an error, else (the help,
// the version) in a window of its own in a fixed-width font, sized to the
// text, so that the help's columns stay as the console shows them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

#include "windows_text.h"

int main(int argc, char** argv);

namespace {

bool Leads(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The test hook of the message box: its text is also written to the file
// TARNWICK_MESSAGE_BOX_LOG names, and the box is not shown, so that a test
// reads what a user would see without a window that waits for a click.
bool LoggedForTest(const std::string& title, const std::string& text) {
    wchar_t log[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_MESSAGE_BOX_LOG", log, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    if (std::FILE* f = _wfopen(log, L"ab")) {
        std::fprintf(f, "%s\n%s", title.c_str(), text.c_str());
        std::fclose(f);
    }
    return true;
}

LRESULT CALLBACK TextWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_SIZE:
        if (HWND edit = GetWindow(window, GW_CHILD))
            MoveWindow(edit, 0, 0, LOWORD(l), HIWORD(l), TRUE);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// The text in a read-only, fixed-width edit control, the window as wide as
// its longest line and as tall as its lines (up to most of the screen; it
// scrolls beyond). Esc, Enter or the close button end it.
void ShowTextWindow(const std::wstring& title, const std::string& utf8) {
    std::wstring text;
    int lines = 1, columns = 1, column = 0;
    for (wchar_t c : host::Wide(utf8)) {
        if (c == L'\n') {
            text += L"\r\n";
            ++lines;
            column = 0;
            continue;
        }
        text += c;
        columns = std::max(columns, ++column);
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW kind{};
    kind.lpfnWndProc = TextWindowProc;
    kind.hInstance = instance;
    kind.hCursor = LoadCursor(nullptr, IDC_ARROW);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    kind.lpszClassName = L"TarnwickText";
    RegisterClassW(&kind);
    const HFONT font = CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   FIXED_PITCH | FF_MODERN, L"Consolas");
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(screen, font);
    SIZE cell{8, 16};
    GetTextExtentPoint32W(screen, L"M", 1, &cell);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    const int width = static_cast<int>(cell.cx), height = static_cast<int>(cell.cy);
    const int margin = 2 * GetSystemMetrics(SM_CXEDGE) + 8;
    const int shown = std::min(lines + 1, GetSystemMetrics(SM_CYSCREEN) * 3 / 4 / height);
    RECT area{0, 0, (columns + 2) * width + GetSystemMetrics(SM_CXVSCROLL) + margin,
              shown * height + margin};
    const DWORD style = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX;
    AdjustWindowRect(&area, style, FALSE);
    const HWND window = CreateWindowExW(
        0, kind.lpszClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
        area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
    if (!window) {
        MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
        DeleteObject(font);
        return;
    }
    RECT inside;
    GetClientRect(window, &inside);
    const HWND edit = CreateWindowExW(
        0, L"EDIT", text.c_str(),
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0,
        inside.right, inside.bottom, window, nullptr, instance, nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(edit);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_KEYDOWN &&
            (message.wParam == VK_ESCAPE || message.wParam == VK_RETURN)) {
            DestroyWindow(window);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
}

void ShowBox(const std::string& text, bool error) {
    const std::string title = error ? "Tarnwick: error" : "Tarnwick";
    if (LoggedForTest(title, text)) return;
    if (!error) return ShowTextWindow(host::Wide(title), text);
    MessageBoxW(nullptr, host::Wide(text).c_str(), host::Wide(title).c_str(), MB_OK | MB_ICONERROR);
}

} // namespace

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(host::Utf8(wargv[i]));
    if (args.empty()) args.push_back("tarnwick");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const bool outLeads = Leads(STD_OUTPUT_HANDLE), errLeads = Leads(STD_ERROR_HANDLE);
    bool console = false;
    // Refused as denied: the process is in a console already (Wine gives a
    // window program started with a console's handles that console).
    if ((!outLeads || !errLeads) &&
        (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED)) {
        console = true;
        // The console shows UTF-8 as the program writes it.
        SetConsoleOutputCP(CP_UTF8);
        if (!outLeads) std::freopen("CONOUT$", "w", stdout);
        if (!errLeads) std::freopen("CONOUT$", "w", stderr);
    }
    std::ostringstream gathered;
    std::streambuf* const out = std::cout.rdbuf();
    std::streambuf* const err = std::cerr.rdbuf();
    if (!console) {
        if (!outLeads) std::cout.rdbuf(gathered.rdbuf());
        if (!errLeads) std::cerr.rdbuf(gathered.rdbuf());
    }
    const int code = main(static_cast<int>(args.size()), argv.data());
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    if (!console && !gathered.str().empty()) ShowBox(gathered.str(), code != 0);
    return code;
}
