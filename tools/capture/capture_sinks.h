// What a capture writes, one sink per output. The run tells every sink what
// the headless machine does; each keeps only what its output needs and
// writes it under a temporary name (see staged_outputs.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "capture_options.h"
#include "headless.h"
#include "textscreen_png.h"

class CaptureSink {
  public:
    virtual ~CaptureSink() = default;
    // A present point, while Screen and the DAC hold what it shows.
    virtual void Presented(const PresentRecord&) {}
    // The virtual clock moved from fromNs to toNs.
    virtual void Advanced(int64_t /*fromNs*/, int64_t /*toNs*/) {}
    // The video mode switched (Screen or TextScreen were reset).
    virtual void ModeChanged(VideoMode) {}
    // The program has ended and its last screen stays, as the window holds
    // it, while the clock goes on (Advanced); the machine is gone: what it
    // showed is in the result.
    virtual void Holding(const HeadlessResult&) {}
    // The run is over: write what is left and close. Throws CaptureFailure.
    virtual void Finish(const HeadlessResult&) {}
};

// Each factory takes the temporary place to write and the final name, which
// messages name. Every write and close is checked (CaptureFailure).

// presents.tsv: a line for each present point, as it happens.
std::unique_ptr<CaptureSink> PresentsFile(const std::filesystem::path& temp,
                                          const std::filesystem::path& final);
// frame-NNNNNN.png for the present points in the list, into folder;
// written counts them.
std::unique_ptr<CaptureSink> Frames(const FrameList& frames, const std::filesystem::path& folder,
                                    const std::filesystem::path& finalFolder, int64_t* written);
// One picture of each part, and the closing text screen, into folder.
std::unique_ptr<CaptureSink> Gallery(const std::filesystem::path& folder,
                                     const std::filesystem::path& finalFolder);
// textscreen.bin and console.txt into folder; the text screen as a PNG if png is given.
std::unique_ptr<CaptureSink> TextScreenFiles(const std::filesystem::path& folder,
                                             const std::filesystem::path& finalFolder,
                                             const std::filesystem::path& pngTemp,
                                             const std::filesystem::path& pngFinal);

// The music as a WAV file from startNs on, refusing to pass limitBytes of
// samples. With a video's name it is the video's sound: the sound driver
// names it after the video. With keep false the music is rendered and the
// output named as for the file, and nothing is written (a run whose music
// was written by a run before it).
class WavSink;
std::unique_ptr<WavSink> Wav(const std::filesystem::path& temp, const std::filesystem::path& final,
                             uint64_t limitBytes, int64_t startNs = 0,
                             const std::filesystem::path& video = {}, bool keep = true);
// The video, through ffmpeg; with sound (a WAV file written whole before
// the run), its music as the video's sound, in the same ffmpeg run.
// ffmpeg's standard error goes into errorLog.
class VideoSink;
struct VideoSettings;
std::unique_ptr<VideoSink> Video(const std::filesystem::path& temp,
                                 const std::filesystem::path& final, const VideoSettings& settings,
                                 const std::filesystem::path& sound,
                                 const std::filesystem::path& errorLog);

// The progress line, on a terminal only: where the run is, the stage, the
// frames the video has or the pictures written (pictures, when not null),
// and with endMs known (>= 0) the share done, the speed against real time
// and the time left; it fits the terminal's width (ProgressText).
std::unique_ptr<CaptureSink> Progress(const VideoSink* video, const int64_t* pictures,
                                      int64_t endMs);

struct ProgressState {
    int64_t timeMs = 0;
    std::string stage;
    int64_t videoFrames = -1; // -1: no video
    int64_t pictures = -1;    // -1: no pictures asked for
    double speed = 0;         // virtual seconds a real second
    int percent = -1;         // -1: the end is not known
    int secondsLeft = 0;
};
// The line for a terminal of this many columns (0: unknown, taken as 80):
// at most columns - 1 characters, shorter forms on narrow terminals.
std::string ProgressText(const ProgressState& state, int columns);
// The default tour: chooses keys as the run goes.
std::unique_ptr<CaptureSink> Tour();

class WavSink : public CaptureSink {
  public:
    virtual const std::filesystem::path& Path() const = 0;
};

class VideoSink : public CaptureSink {
  public:
    virtual int64_t FramesWritten() const = 0;
};
