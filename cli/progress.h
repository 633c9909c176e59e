// A progress line on a terminal, for work that takes more than a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace nibwell_cli {

class Progress {
  public:
    // Shown only when `enabled` and stderr is a terminal.
    Progress(bool enabled, int64_t files);
    ~Progress() { finish(); }

    // A length of -1 (not known) turns the percentage into a frame count.
    void add_total(int64_t frames) {
        if (frames < 0)
            ++unknown_;
        else
            total_ += frames;
    }
    void advance(int64_t frames);
    void file_done();
    void finish();  // clears the line if one was drawn

    // For nibwell_options.progress: user points at a Tracker.
    struct Tracker {
        Progress *progress;
        int64_t reported;
    };
    static void callback(void *user, int64_t done, int64_t total);

  private:
    void draw(bool force);
    bool enabled_;
    int64_t files_;
    std::atomic<int64_t> total_{0}, done_{0}, files_done_{0}, unknown_{0};
    std::chrono::steady_clock::time_point start_, last_;
    std::mutex mutex_;
    bool drawn_ = false;
};

}  // namespace nibwell_cli
