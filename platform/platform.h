// The machine as the demo sees it: video memory, the palette DAC, video
// modes, present points, keyboard, timer, console, files, memory, process
// exit and the way into the sound driver. Only what the demo calls is here;
// what backends, the driver and tools need is in machine.h and driver_gate.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

// ---- Video memory ----------------------------------------------------------

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr int ScreenBytes = ScreenWidth * ScreenHeight; // 64000
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;
inline constexpr int TextScreenBytes = TextColumns * TextRows * 2; // 4000

// The visible 320x200 frame: one palette index per pixel, row after row.
extern uint8_t Screen[ScreenBytes];
// The 80x25 text cells: character (code page 437), then attribute.
extern uint8_t TextScreen[TextScreenBytes];

// ---- Palette DAC -----------------------------------------------------------

// 256 entries of red, green, blue, each 0..63. Live: the backend shows Screen
// through whatever the DAC holds at the moment it presents.
extern uint8_t DacRegisters[256][3];

// ---- Video modes -----------------------------------------------------------

enum class VideoMode { Text, Graphics };

// Switches the display mode. Graphics: Screen cleared to 0 and the default
// palette loaded. Text: TextScreen blanked (space, light grey on black) and
// the cursor homed. The backend opens or closes its window.
void SetVideoMode(VideoMode mode);
VideoMode CurrentVideoMode();

// The standard default palette of the 256-colour mode (entry 0 black).
void LoadDefaultPalette();

// ---- Present points --------------------------------------------------------

enum class PresentKind { Copy, Fade, Cycle, Wait };

// A present point in a frame loop: waits for the next tick of the 70.086 Hz
// retrace clock and shows Screen through the palette. Waits (DelayMs, GetKey)
// present on their own.
void PresentFrame(PresentKind kind);

inline constexpr double RetraceHz = 70.086;

// ---- Keyboard --------------------------------------------------------------

// True when a key value (or a break) is waiting. Consumes nothing.
bool KeyWaiting();
// The next key value: a character code, or 0 and then the scan code for a key
// without one. Blocks while the queue is empty. A pending break ends the
// program here ("^C", exit code 255).
uint8_t GetKey();

// ---- Timer -----------------------------------------------------------------

void DelayMs(uint16_t ms);

// ---- Console ---------------------------------------------------------------

// The console attribute: light grey on black.
inline constexpr uint8_t ConsoleAttribute = 0x07;

// Blanks the text screen in the console attribute and homes the cursor.
void ClearConsole();
// Writes text at the cursor, then CR LF, scrolling on the bottom row.
// A pending break ends the program here.
void WriteConsoleLine(std::string_view text);

struct CursorPosition {
    int row = 0;
    int column = 0;
};
CursorPosition ConsoleCursor();

// ---- Files -----------------------------------------------------------------
//
// Failures are not returned: they leave a pending error number (DOS numbers:
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 100 short read). While an error is pending, further file operations do
// nothing. IoCheck ends the program with the run-time error exit if one is.

using FileHandle = int;
inline constexpr FileHandle NoFile = -1;

// Size in bytes from the file's directory entry; -1 when there is none.
int32_t FileSizeByName(const char* name);
FileHandle OpenFile(const char* name);
void SeekFile(FileHandle file, int32_t position);
// Reads exactly n bytes; fewer is error 100.
void ReadFileExact(FileHandle file, void* buffer, uint32_t n);
// Reads up to n bytes and returns the count read; fewer is not an error.
uint32_t ReadFileUpTo(FileHandle file, void* buffer, uint32_t n);
uint8_t ReadFileByte(FileHandle file);
// Always releases the handle; records its own failure only if none is pending.
void CloseFile(FileHandle file);

int IoResult(); // the pending error number, 0 if none (does not clear it)
void IoCheck(std::source_location where = std::source_location::current());

// ---- Memory ----------------------------------------------------------------

// A block that does not move while held. Failure ends the program with 203.
uint8_t* GetMem(std::size_t size, std::source_location where = std::source_location::current());
void FreeMem(uint8_t* block);

// ---- Process exit ----------------------------------------------------------

// Ends the program with an exit code. Everything the program took from the
// system (terminal mode, window, audio) is given back before the process ends;
// message, if any, is written to standard error afterwards.
[[noreturn]] void ExitProgram(int code, std::string message = {});

// "Runtime error NNN at XXXX:XXXX." on standard error, exit code = number.
// The location names the failing call site and is the same from run to run.
[[noreturn]] void RunTimeError(int number,
                               std::source_location where = std::source_location::current());

// ---- The way into the sound driver -----------------------------------------

// What entry k of the driver receives and hands back. Only entry 2 uses them.
struct DriverCall {
    const char* name = nullptr; // entry 2: the NUL-terminated module name
    bool failed = false;        // entry 2: failure flag
    uint16_t errorCode = 0;     // entry 2: error code when failed
};

// The loaded driver's memory block, as the host loaded it.
struct DriverImageView {
    uint8_t* block = nullptr; // start of the block
    uint32_t blockSize = 0;   // bytes in the block
    uint32_t imageLength = 0; // bytes of image actually loaded (at most blockSize)
    // The host's entry table: seven offsets, 0 to 5 the code entries, 6 the
    // data block (nullptr: none, and no entry checks out).
    const uint16_t* entries = nullptr;
};

// Runs the driver's entry k (0..5), which lies entryOffset bytes into the
// block. The entry must lie inside the loaded image and hold the record that
// marks entry k, naming the data block of the table's entry 6, and that
// block must check out; otherwise the call does nothing (entry 2 then
// reports failure). Offsets stay numbers until they are known to lie in the
// image.
void CallDriverEntry(int k, uint32_t entryOffset, const DriverImageView& image, DriverCall& call);
// The host is about to release the driver's block: nothing may read it after.
void DriverBlockReleased();
