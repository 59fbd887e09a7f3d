// The shared half of the machine: keyboard queue and break rule, console,
// files with DOS error numbers, memory blocks, process exit.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crc32.h"
#include "driver_gate.h"
#include "host_file.h"
#include "host_path.h"
#include "machine.h"
#include "replay.h"

uint8_t Screen[ScreenBytes];
uint8_t TextScreen[TextScreenBytes];
uint8_t DacRegisters[256][3];

namespace {

Machine* active = nullptr;
VideoMode videoMode = VideoMode::Text;

std::deque<uint8_t> keyQueue;
bool breakPending = false;
uint64_t keysRead = 0;
uint8_t lastKeyRead = 0;

CursorPosition cursor;

// DOS gives a program about twenty handles, five of them taken by the
// standard devices.
constexpr int MaxOpenFiles = 15;
std::optional<host::ReadOnlyFile> openFiles[MaxOpenFiles];
std::string openNames[MaxOpenFiles];
int pendingIoError = 0;
// The pending error's file and what was wrong with it: a line for the
// person who reads the run-time error, which names neither.
std::string pendingIoDetail;

std::vector<uint8_t*> heapBlocks;

// The virtual retrace clock of a backend that paces on real time.
int64_t clockNs = 0;

// Replays: where the run is (present points, looks at the keyboard since the
// last), what of the queue a recorder has noted, and whether the code runs
// inside a backend's call (a look from there is the backend's own: a
// headless or page machine asking KeyWaiting while it waits).
ReplayRecorder* recorder = nullptr;
ReplayPlayer* player = nullptr;
uint32_t presentCount = 0;
uint32_t looksSincePresent = 0;
uint64_t valuesPushed = 0;
uint64_t valuesNoted = 0;
bool breakNoted = false;
int backendDepth = 0;
bool soundQuestionOpen = false;
std::optional<PresentKind> presentInProgress;

class InBackend {
  public:
    InBackend() { ++backendDepth; }
    ~InBackend() { --backendDepth; }
    InBackend(const InBackend&) = delete;
    InBackend& operator=(const InBackend&) = delete;
};

} // namespace

Machine& ActiveMachine() {
    return *active;
}
void InstallMachine(Machine* machine) {
    active = machine;
}

// ---- Video -------------------------------------------------------------------

void SetVideoMode(VideoMode mode) {
    videoMode = mode;
    if (mode == VideoMode::Graphics) {
        std::memset(Screen, 0, sizeof Screen);
        LoadDefaultPalette();
    } else {
        for (int i = 0; i < TextScreenBytes; i += 2) {
            TextScreen[i] = ' ';
            TextScreen[i + 1] = ConsoleAttribute;
        }
        cursor = {};
    }
    ActiveMachine().ModeChanged(mode);
}

VideoMode CurrentVideoMode() {
    return videoMode;
}

void LoadDefaultPalette() {
    // The 16 text colours, a grey ramp, then hue wheels at three intensities
    // and three saturations, as the VGA BIOS loads them.
    static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        std::memcpy(DacRegisters[i], ega[i], 3);
        DacRegisters[16 + i][0] = DacRegisters[16 + i][1] = DacRegisters[16 + i][2] = grey[i];
    }
    // Each wheel: 24 hues going blue, magenta, red, yellow, green, cyan.
    struct Level {
        uint8_t hi, lo;
    };
    static const Level levels[9] = {{63, 0},  {63, 31}, {63, 45}, {28, 0}, {28, 14},
                                    {28, 20}, {16, 0},  {16, 8},  {16, 11}};
    int index = 32;
    for (const Level& l : levels) {
        const uint8_t h = l.hi, o = l.lo;
        const uint8_t m1 = static_cast<uint8_t>(o + (h - o) / 4),
                      m2 = static_cast<uint8_t>(o + (h - o) / 2),
                      m3 = static_cast<uint8_t>(o + 3 * (h - o) / 4);
        const uint8_t wheel[24][3] = {{o, o, h},  {m1, o, h}, {m2, o, h}, {m3, o, h}, {h, o, h},
                                      {h, o, m3}, {h, o, m2}, {h, o, m1}, {h, o, o},  {h, m1, o},
                                      {h, m2, o}, {h, m3, o}, {h, h, o},  {m3, h, o}, {m2, h, o},
                                      {m1, h, o}, {o, h, o},  {o, h, m1}, {o, h, m2}, {o, h, m3},
                                      {o, h, h},  {o, m3, h}, {o, m2, h}, {o, m1, h}};
        for (auto& c : wheel) std::memcpy(DacRegisters[index++], c, 3);
    }
    for (; index < 256; ++index) std::memset(DacRegisters[index], 0, 3);
}

// ---- The retrace clock and replays ----------------------------------------------

// Exact nanoseconds at each tick of the 70.086 Hz clock: no drift over a run.
int64_t RetraceTickNs(int64_t k) {
    return static_cast<int64_t>(static_cast<__int128>(k) * 1'000'000'000'000 / 70086);
}

int64_t RetraceTickAtOrBefore(int64_t ns) {
    auto k = static_cast<int64_t>(static_cast<__int128>(ns) * 70086 / 1'000'000'000'000);
    while (RetraceTickNs(k + 1) <= ns) ++k;
    return k;
}

int64_t RetraceClockNs() {
    return clockNs;
}

void Machine::WaitForReplayKey(int64_t atNs) {
    const int64_t left = atNs - VirtualNs();
    if (left > 0)
        Delay(static_cast<unsigned>(std::min<int64_t>((left + 999'999) / 1'000'000, UINT_MAX)));
}

void InstallReplayRecorder(ReplayRecorder* r) {
    recorder = r;
}
void InstallReplayPlayer(ReplayPlayer* p) {
    player = p;
}
ReplayPlayer* ActiveReplayPlayer() {
    return player;
}

void NoteSoundQuestion(bool open) {
    soundQuestionOpen = open;
    if (recorder) recorder->SoundQuestion(open, keysRead);
}

namespace {

[[noreturn]] void EndByBreak();

ReplayPlace Place() {
    return {presentCount, looksSincePresent};
}

// A present point: into the trail of a recorder, against the trail of a
// player (which may end the run here, as the recorded run was).
void NotePresent(PresentKind kind) {
    ++presentCount;
    looksSincePresent = 0;
    if (!recorder && !player) return;
    // Between two presents a show changes a small part of the screen.
    static FrameCrc32 screenCrc(ScreenWidth, ScreenHeight);
    const ReplayPresent p{ActiveMachine().VirtualNs() / 1'000'000, kind, screenCrc.Of(Screen),
                          Crc32Bytes(&DacRegisters[0][0], sizeof DacRegisters)};
    if (recorder) recorder->Presented(p);
    if (!player) return;
    player->Presented(p);
    // A run cut short from outside ends where its trail does.
    if (player->Played().cut && player->Compared() == player->Presents())
        ExitProgram(player->Played().exitCode);
    if (const ReplayEvent* e = player->Due(Place(), false);
        e && e->kind == ReplayEvent::Kind::Close) {
        player->Taken();
        EndByBreak();
    }
}

// The replay's events due at this look go into the queue: the demo sees
// them exactly where the recorded run saw them.
void Deliver(ReplayPlace place, bool force) {
    while (const ReplayEvent* e = player->Due(place, force)) {
        force = false;
        player->Taken();
        switch (e->kind) {
        case ReplayEvent::Kind::Keys:
            for (uint8_t v : e->values) {
                // The key that answered the sound question named an output
                // of the recording machine; here it names this one's first.
                if (soundQuestionOpen && valuesPushed + 1 == player->Played().sound.answerKey &&
                    v >= '1' && v <= '9')
                    v = '1';
                PushKey(v);
            }
            break;
        case ReplayEvent::Kind::Break:
            PushBreak();
            break;
        case ReplayEvent::Kind::Close:
            EndByBreak();
        }
    }
}

// What the demo can see now that it could not at the last look.
void NoteSeen(ReplayPlace place) {
    const uint64_t fresh = std::min<uint64_t>(valuesPushed - valuesNoted, keyQueue.size());
    valuesNoted = valuesPushed;
    const int64_t now = ActiveMachine().VirtualNs();
    if (fresh) {
        ReplayEvent e{ReplayEvent::Kind::Keys, now, place, {}};
        e.values.assign(keyQueue.end() - static_cast<std::ptrdiff_t>(fresh), keyQueue.end());
        recorder->Took(std::move(e));
    }
    if (breakPending && !breakNoted) {
        breakNoted = true;
        recorder->Took({ReplayEvent::Kind::Break, now, place, {}});
    }
}

// A look at the keyboard: the only places the demo sees the queue.
void Look(bool poll, bool force = false) {
    if (poll) {
        InBackend in;
        ActiveMachine().PollInput();
    }
    if (backendDepth > 0) return;
    const ReplayPlace place{presentCount, looksSincePresent++};
    if (player) Deliver(place, force);
    if (recorder) NoteSeen(place);
}

// A wait for a key on a backend that paces on real time lasts on the
// virtual clock as long as it did, in whole milliseconds: at least one, so
// that the key comes after the look that found the queue empty.
int64_t WaitedNs(std::chrono::steady_clock::duration d) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return std::max<int64_t>(1, (ns + 500'000) / 1'000'000) * 1'000'000;
}

} // namespace

void PresentFrame(PresentKind kind) {
    clockNs = RetraceTickNs(RetraceTickAtOrBefore(clockNs) + 1);
    presentInProgress = kind;
    {
        InBackend in;
        ActiveMachine().Present(kind);
    }
    presentInProgress.reset();
    NotePresent(kind);
}

// ---- Keyboard ------------------------------------------------------------------

namespace {
void ConsolePut(char c);
} // namespace

void NoteEndOnBreak() {
    // The machine ends the run: a present point it was showing counts, and
    // a recorder notes the place, so that a replay ends at the same one.
    if (presentInProgress) {
        const PresentKind kind = *presentInProgress;
        presentInProgress.reset();
        NotePresent(kind);
    }
    if (recorder)
        recorder->Took({ReplayEvent::Kind::Close, ActiveMachine().VirtualNs(), Place(), {}});
}

void EndOnBreak() {
    NoteEndOnBreak();
    EndByBreak();
}

namespace {

void EndByBreak() {
    keyQueue.clear();
    breakPending = false;
    // Written to the console as any console output is: at the cursor, then
    // CR LF, scrolling on the bottom row.
    for (char c : {'^', 'C', '\r', '\n'}) ConsolePut(c);
    ActiveMachine().ConsoleWritten("^C\n");
    ExitProgram(255);
}

} // namespace

bool KeyWaiting() {
    Look(true);
    return breakPending || !keyQueue.empty();
}

uint8_t GetKey() {
    Look(true);
    while (!breakPending && keyQueue.empty()) {
        NotePresent(PresentKind::Wait);
        // Playing a replay, the wait lasts until its next key; otherwise
        // as long as it takes.
        if (const ReplayEvent* next = player && !backendDepth ? player->NextEvent() : nullptr) {
            {
                InBackend in;
                ActiveMachine().WaitForReplayKey(next->timeNs);
            }
            clockNs = std::max(clockNs, next->timeNs);
            Look(false, true);
        } else {
            const auto start = std::chrono::steady_clock::now();
            {
                InBackend in;
                ActiveMachine().WaitForKey();
            }
            clockNs += WaitedNs(std::chrono::steady_clock::now() - start);
            Look(false);
        }
    }
    if (breakPending) EndByBreak();
    const uint8_t value = keyQueue.front();
    keyQueue.pop_front();
    ++keysRead;
    lastKeyRead = value;
    return value;
}

void PushKey(uint8_t value) {
    keyQueue.push_back(value);
    ++valuesPushed;
}
void PushBreak() {
    breakPending = true;
}
void ClearKeyboard() {
    keyQueue.clear();
    breakPending = false;
}

uint64_t KeysRead() {
    return keysRead;
}
uint8_t LastKeyRead() {
    return lastKeyRead;
}

// ---- Timer ---------------------------------------------------------------------

void DelayMs(uint16_t ms) {
    NotePresent(PresentKind::Wait);
    {
        InBackend in;
        ActiveMachine().Delay(ms);
    }
    clockNs += int64_t{ms} * 1'000'000;
}

// ---- Console -------------------------------------------------------------------

namespace {

void ScrollConsoleUp() {
    std::memmove(TextScreen, TextScreen + TextColumns * 2, TextScreenBytes - TextColumns * 2);
    for (int i = TextScreenBytes - TextColumns * 2; i < TextScreenBytes; i += 2) {
        TextScreen[i] = ' ';
        TextScreen[i + 1] = ConsoleAttribute;
    }
}

void ConsolePut(char c) {
    switch (c) {
    case '\r':
        cursor.column = 0;
        return;
    case '\n':
        if (cursor.row == TextRows - 1)
            ScrollConsoleUp();
        else
            ++cursor.row;
        return;
    default:
        break;
    }
    const int at = (cursor.row * TextColumns + cursor.column) * 2;
    TextScreen[at] = static_cast<uint8_t>(c);
    TextScreen[at + 1] = ConsoleAttribute;
    if (++cursor.column == TextColumns) {
        cursor.column = 0;
        ConsolePut('\n');
    }
}

} // namespace

void ClearConsole() {
    for (int i = 0; i < TextScreenBytes; i += 2) {
        TextScreen[i] = ' ';
        TextScreen[i + 1] = ConsoleAttribute;
    }
    cursor = {};
    ActiveMachine().ConsoleCleared();
}

void WriteConsoleLine(std::string_view text) {
    Look(true);
    if (breakPending) EndByBreak();
    for (char c : text) ConsolePut(c);
    ConsolePut('\r');
    ConsolePut('\n');
    std::string line(text);
    line += '\n';
    ActiveMachine().ConsoleWritten(line);
}

CursorPosition ConsoleCursor() {
    return cursor;
}

// ---- Files ---------------------------------------------------------------------

namespace {

// The demo knows these of the host's errors; the rest are access denied.
int DemoError(int hostError) {
    return hostError >= 2 && hostError <= 5 ? hostError : 5;
}

void SetIoError(int number, std::string detail = {}) {
    if (pendingIoError != 0) return;
    pendingIoError = number;
    pendingIoDetail = std::move(detail);
}

std::string RunTimeErrorText(int number, const std::source_location& where);

// The folder the demo's names are relative to, as a person would look for it.
std::string WorkingFolderName() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string("the current folder") : host::Utf8Name(here);
}

// Why name could not be opened, after the DOS error's number.
std::string OpenFailure(const char* name, int error) {
    const std::string file = name;
    switch (error) {
    case 2:
        return file + ": not found in " + WorkingFolderName();
    case 3:
        return file + ": its folder was not found in " + WorkingFolderName();
    case 4:
        return file + ": too many files open";
    default: {
        std::error_code ec;
        const auto status = std::filesystem::status(host::Utf8Path(file), ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            return file + ": not a file (a folder, a device or a pipe)";
        return file + ": access denied";
    }
    }
}

// Why a read from the file at slot failed or came short.
std::string ReadFailure(int slot, bool shortRead) {
    const std::string& file = openNames[slot];
    if (!shortRead) return file + ": cannot be read";
    const int64_t size = openFiles[slot]->Size();
    if (size == 0) return file + ": empty";
    return file + ": too short (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
}

// The file behind a handle, or null (and error 6, invalid handle).
host::ReadOnlyFile* OpenedFile(FileHandle file) {
    if (file < 0 || file >= MaxOpenFiles || !openFiles[file]) {
        SetIoError(6);
        return nullptr;
    }
    return &*openFiles[file];
}

} // namespace

int32_t FileSizeByName(const char* name) {
    const int64_t size = host::FileSize(name);
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

FileHandle OpenFile(const char* name) {
    if (pendingIoError) return NoFile;
    int slot = 0;
    while (slot < MaxOpenFiles && openFiles[slot]) ++slot;
    if (slot == MaxOpenFiles) {
        SetIoError(4);
        return NoFile;
    }
    // Only a regular file is read, and nothing waits: a FIFO, socket, device
    // or directory is refused as access denied.
    openFiles[slot].emplace(name);
    if (!openFiles[slot]->IsOpen()) {
        const int error = DemoError(openFiles[slot]->OpenError());
        SetIoError(error, OpenFailure(name, error));
        openFiles[slot].reset();
        return NoFile;
    }
    openNames[slot] = name;
    return slot;
}

void SeekFile(FileHandle file, int32_t position) {
    if (pendingIoError) return;
    host::ReadOnlyFile* f = OpenedFile(file);
    if (!f) return;
    // DOS lets the position go before the start of the file without a word;
    // a read from there finds nothing, so it fails as a short read (100).
    if (const int error = position < 0 ? f->Seek(0, true) : f->Seek(position, false))
        SetIoError(DemoError(error), ReadFailure(file, false));
}

uint32_t ReadFileUpTo(FileHandle file, void* buffer, uint32_t n) {
    if (pendingIoError) return 0;
    host::ReadOnlyFile* f = OpenedFile(file);
    if (!f) return 0;
    const int64_t got = f->Read(buffer, n);
    if (got < 0) {
        SetIoError(DemoError(static_cast<int>(-got)), ReadFailure(file, false));
        return 0;
    }
    return static_cast<uint32_t>(got);
}

void ReadFileExact(FileHandle file, void* buffer, uint32_t n) {
    if (pendingIoError) return;
    if (ReadFileUpTo(file, buffer, n) < n) SetIoError(100, ReadFailure(file, true));
}

uint8_t ReadFileByte(FileHandle file) {
    uint8_t b = 0;
    ReadFileExact(file, &b, 1);
    return b;
}

void CloseFile(FileHandle file) {
    if (file < 0 || file >= MaxOpenFiles || !openFiles[file]) {
        SetIoError(6);
        return;
    }
    openFiles[file].reset();
}

int IoResult() {
    return pendingIoError;
}

void IoCheck(std::source_location where) {
    if (pendingIoError) {
        const int number = pendingIoError;
        pendingIoError = 0;
        // The demo's own line, and the file's after it.
        std::string text = RunTimeErrorText(number, where);
        if (!pendingIoDetail.empty()) text += std::exchange(pendingIoDetail, {}) + "\n";
        ExitProgram(number, std::move(text));
    }
}

// ---- Memory --------------------------------------------------------------------

uint8_t* GetMem(std::size_t size, std::source_location where) {
    auto* block = new (std::nothrow) uint8_t[size];
    if (!block) RunTimeError(203, where);
    heapBlocks.push_back(block);
    return block;
}

void FreeMem(uint8_t* block) {
    auto it = std::find(heapBlocks.begin(), heapBlocks.end(), block);
    if (it == heapBlocks.end()) return;
    heapBlocks.erase(it);
    delete[] block;
}

// ---- Exit ----------------------------------------------------------------------

void ExitProgram(int code, std::string message) {
    throw ProgramEnded{code, std::move(message)};
}

std::string RunTimeErrorLocation(const std::source_location& where) {
    // Segment: a hash of the source file's name; offset: its line. Both stay
    // the same from run to run and name the call site.
    const char* file = where.file_name();
    if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
    uint32_t h = 2166136261u;
    for (const char* p = file; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", (h ^ (h >> 16)) & 0xFFFF,
                  static_cast<unsigned>(where.line() & 0xFFFF));
    return text;
}

namespace {

std::string RunTimeErrorText(int number, const std::source_location& where) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %s.\n", number,
                  RunTimeErrorLocation(where).c_str());
    return text;
}

} // namespace

void RunTimeError(int number, std::source_location where) {
    ExitProgram(number, RunTimeErrorText(number, where));
}

// ---- Running -------------------------------------------------------------------

void ResetMachineState() {
    videoMode = VideoMode::Text;
    ClearKeyboard();
    keysRead = 0;
    lastKeyRead = 0;
    clockNs = 0;
    presentCount = looksSincePresent = 0;
    valuesPushed = valuesNoted = 0;
    breakNoted = false;
    backendDepth = 0;
    soundQuestionOpen = false;
    presentInProgress.reset();
    for (int i = 0; i < TextScreenBytes; i += 2) {
        TextScreen[i] = ' ';
        TextScreen[i + 1] = ConsoleAttribute;
    }
    cursor = {};
    std::memset(Screen, 0, sizeof Screen);
    std::memset(DacRegisters, 0, sizeof DacRegisters);
    for (auto& slot : openFiles) slot.reset();
    pendingIoError = 0;
    pendingIoDetail.clear();
    for (uint8_t* block : heapBlocks) delete[] block;
    heapBlocks.clear();
}

int RunOnMachine(Machine& machine, const std::function<void()>& program, std::string& message) {
    InstallMachine(&machine);
    ResetMachineState();
    int code = 0;
    try {
        program();
    } catch (const ProgramEnded& end) {
        code = end.code;
        message = end.message;
    }
    if (recorder) recorder->Ended(code);
    ShutDownSoundDriver();
    machine.Ending(code);
    machine.Shutdown();
    // The files the program left open are closed with it, as DOS closes a
    // program's handles when it ends: on Windows an open file could not be
    // replaced until the next run.
    for (auto& slot : openFiles) slot.reset();
    return code;
}

const char* PresentKindName(PresentKind kind) {
    switch (kind) {
    case PresentKind::Copy:
        return "copy";
    case PresentKind::Fade:
        return "fade";
    case PresentKind::Cycle:
        return "cycle";
    case PresentKind::Wait:
        return "wait";
    }
    return "?";
}
