// The progress line: percent, files and elapsed time, redrawn ten times a second.
#include "progress.h"

#include <cstdio>

#include "platform.h"

namespace nibwell_cli {

Progress::Progress(bool enabled, int64_t files)
    : enabled_(enabled && stderr_is_terminal()),
      files_(files),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::advance(int64_t frames) {
    done_ += frames;
    draw(false);
}

void Progress::file_done() {
    ++files_done_;
    draw(false);
}

void Progress::callback(void *user, int64_t done, int64_t) {
    Tracker *t = static_cast<Tracker *>(user);
    // done is cumulative, so just the growth is added: reports of 100 and then 250 add 100 and
    // 150. Jobs running at once need a Tracker each.
    t->progress->advance(done - t->reported);
    t->reported = done;
}

void Progress::draw(bool force) {
    if (!enabled_) return;
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // another thread is drawing
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - start_).count();
    if (!force && (elapsed < 1.0 || now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    int64_t total = total_, done = done_;
    if (total <= 0 || unknown_ > 0) {
        // A pipe's length is not known until its end.
        std::fprintf(stderr, "\r%lld frames", (long long)done);
        if (files_ > 1)
            std::fprintf(stderr, "  %lld/%lld files", (long long)files_done_, (long long)files_);
        std::fprintf(stderr, "  %.1f s ", elapsed);
        std::fflush(stderr);
        drawn_ = true;
        return;
    }
    double percent = total > 0 ? 100.0 * double(done) / double(total) : 0.0;
    const int width = 30;
    int fill = int(percent / 100.0 * width + 0.5);
    if (fill > width) fill = width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < fill ? '#' : '.';
    bar[width] = 0;
    if (files_ > 1)
        std::fprintf(stderr, "\r[%s] %5.1f%%  %lld/%lld files  %.1f s ", bar, percent,
                     (long long)files_done_, (long long)files_, elapsed);
    else
        std::fprintf(stderr, "\r[%s] %5.1f%%  %.1f s ", bar, percent, elapsed);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    // Waits for a draw in progress, so the line is blanked after it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", 60, "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace nibwell_cli
