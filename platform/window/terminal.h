// The terminal the program was started from (termios and the controlling
// terminal; on Windows, terminal_windows.cpp: the window program has none):
// keys read from it in raw mode, text written to it. Whatever mode the
// terminal was in is given back, exactly, when the object goes (or on
// Restore), and while the program is stopped (Suspend, Resume).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// The controlling terminal (/dev/tty), opened for reading and writing, or -1
// when the process has none (started from a menu). Standard input and output
// may be redirected; the terminal is still the user's.
int OpenControllingTerminal();
// Whether the process has a controlling terminal someone reads.
bool HasControllingTerminal();

class Terminal {
  public:
    // inFd/outFd: the terminal's input and output (-1: none). Input goes raw
    // only when it is a terminal whose foreground this process holds.
    Terminal(int inFd = 0, int outFd = 1);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Keys come from the terminal.
    bool HasInput() const { return raw_; }
    bool OutputIsTerminal() const { return outputTerminal_; }
    int InputFd() const { return raw_ ? inFd_ : -1; }
    // Columns of the output terminal, 80 when unknown.
    int Columns() const;
    // Rows of the output terminal, 0 when unknown.
    int Rows() const;

    // What has arrived, without waiting (0: nothing).
    std::size_t Read(unsigned char* buffer, std::size_t size);
    void Write(std::string_view text);

    // The mode the terminal was found in, back again; keys not yet read are
    // discarded so that they do not reach the shell. Safe to call twice.
    void Restore();

    // The program is about to stop (job control): the terminal's mode goes
    // back as it was found, keys typed stay for whoever reads next.
    void Suspend();
    // The program continues: raw again if it was raw before and this process
    // holds the terminal's foreground now (a job continued in the background
    // leaves the terminal alone and tries again at its next continue). The
    // mode found now is the one given back later. True when raw again.
    bool Resume();

    // The terminal is gone (hung up): no more keys are read from it.
    void DropInput();
    // Whether the input terminal has hung up (it was closed).
    bool HungUp() const;

    // Sent to the output when the program dies by a fatal signal, after the
    // mode is given back (the colours reset); nullptr: nothing.
    void SetResetSequence(const char* sequence);

    // For a fatal signal's handler: the mode given back and the reset
    // sequence written, with async-signal-safe calls only.
    static void RestoreFromSignal();

  private:
    bool EnterRaw();

    int inFd_, outFd_;
    bool raw_ = false;
    bool wanted_ = false; // raw was taken once: a continue takes it again
    bool outputTerminal_ = false;
    struct SavedMode; // the system's record of the terminal's mode
    std::unique_ptr<SavedMode> saved_;
};
