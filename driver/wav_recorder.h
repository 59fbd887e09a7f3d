// Records the driver's music into a 48 kHz 16-bit stereo WAV file, in step
// with the headless machine's virtual clock: every advance of the clock
// renders exactly the frames between the two instants, so the file lasts as
// long as the run and is the same, byte for byte, run after run.
//
//     WavRecorder recorder("music.wav");      // installs itself as the driver's output
//     options.onAdvance = recorder.AdvanceHook();
//     RunHeadless(RunDemo, options);
//     recorder.Finish(error);                 // header sizes written, file closed
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "pull_output.h"

class WavRecorder {
  public:
    // Creates the file and installs the recorder as the driver's one output
    // ("WAV file NAME", or shownName when given: a scratch file's name means
    // nothing to the reader). ok() says whether the file could be created.
    // The music before startNs is rendered, to keep the driver in step, but
    // not written: the file begins at that instant.
    // With keep false nothing is created or written: the music is rendered
    // as for the file, and the output named as it would be.
    explicit WavRecorder(const std::string& path, int64_t startNs = 0,
                         const std::string& shownName = {}, bool keep = true);
    // Finishes the file if Finish was not called, and uninstalls the output.
    ~WavRecorder();
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    bool ok() const { return (file_ != nullptr || !keep_) && error_.empty(); }
    const std::string& error() const { return error_; }

    // Renders the frames from the last one written up to the frame at toNs.
    // While the driver's output is closed the frames are silence.
    void Advance(int64_t fromNs, int64_t toNs);
    // Advance, in the form HeadlessOptions::onAdvance takes.
    std::function<void(int64_t, int64_t)> AdvanceHook();

    // Writes the final sizes into the header and closes the file.
    bool Finish(std::string& error);

    uint64_t Frames() const { return frames_; } // written
    // The frame at a virtual instant: floor(ns * 48000 / 1e9).
    static int64_t FrameAt(int64_t ns);

  private:
    bool Write(const void* data, std::size_t size);

    PullOutput output_;
    bool keep_ = true;
    std::FILE* file_ = nullptr;
    std::string error_;
    uint64_t frames_ = 0;
    int64_t rendered_ = 0; // frames rendered, written or not
    int64_t firstWritten_ = 0;
};
