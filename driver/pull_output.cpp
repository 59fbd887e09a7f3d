/*
 * Open stores the renderer under the mutex, and Pull renders under the same mutex. When the output
 * is closed, Pull writes silence instead.
 */
#include "pull_output.h"

#include <algorithm>

bool PullOutput::Open(int index, Renderer render, std::string& error) {
    // failure_ is checked before the index and is not cleared here.
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (index < 0 || index >= static_cast<int>(devices_.size())) {
        error = "no such device";
        return false;
    }
    std::lock_guard lock(mutex_);
    render_ = std::move(render);
    opened_ = index;
    open_ = true;
    return true;
}

void PullOutput::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    render_ = nullptr;
}

void PullOutput::Pull(int16_t* samples, int frames) {
    std::lock_guard lock(mutex_);
    while (frames > 0) {
        // Rendering goes in pieces of at most one driver buffer: 2500 frames become 1024, 1024 and
        // 452.
        const int n = std::min(frames, DriverBufferFrames);
        if (open_ && render_)
            render_(samples, n);
        else
            std::fill(samples, samples + n * DriverChannels, int16_t{0});
        samples += n * DriverChannels;
        frames -= n;
    }
}
