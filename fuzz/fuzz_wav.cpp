// Fuzz target for the WAV parser and the block decoders: arbitrary files.
// Oracle: a refusal names a reason and leaves the info as it was; a file read
// (with a warning or without) has its data inside the buffer, decodes to
// exactly its frames (guards around them) with every block's first sample
// equal to its header, and a file the toolkit writes from those samples is
// read back with the same geometry and length.
#include <cstdint>
#include <cstring>
#include <vector>

#include "nibwell_host.h"

namespace {

constexpr int16_t kGuard = 0x5A5A;
constexpr int64_t kPad = 8;
constexpr int64_t kMaxSamples = int64_t(1) << 20;

#define CHECK(x)                    \
    do {                            \
        if (!(x)) __builtin_trap(); \
    } while (0)

void check_rewrite(const nibwell_wav_info &info, const std::vector<int16_t> &pcm) {
    nibwell_layout l{};
    l.form = info.form;
    l.channels = info.channels;
    l.rate = info.rate;
    l.block_align = info.form == NIBWELL_FORM_IMA_WAV ? info.block_align : 0;
    nibwell_options o{};
    o.threads = 1;
    const int64_t size = nibwell_file_size(&l, info.frames);
    if (size < 0) {  // only a block whose sample count the fmt field cannot hold
        CHECK(info.samples_per_block > 65535);
        return;
    }
    std::vector<uint8_t> file(static_cast<size_t>(size));
    int64_t written = 0;
    CHECK(nibwell_encode_file(&l, &o, pcm.data() + kPad, info.frames, file.data(), size,
                              &written) == IMA_OK);
    CHECK(written == size);
    nibwell_wav_info again;
    CHECK(nibwell_wav_parse(file.data(), size, &again, nullptr) == IMA_OK);
    CHECK(again.form == info.form && again.channels == info.channels && again.rate == info.rate &&
          again.block_align == info.block_align && again.frames == info.frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nibwell_wav_info info;
    std::memset(&info, 0x77, sizeof info);
    const nibwell_wav_info before = info;
    const char *why = nullptr;
    if (nibwell_wav_parse(data, int64_t(size), &info, &why) != IMA_OK) {
        CHECK(why != nullptr && why[0] != '\0');
        CHECK(std::memcmp(&info, &before, sizeof info) == 0);
        return 0;
    }
    CHECK(why == nullptr || why[0] != '\0');  // a warning, if any
    CHECK(info.data_offset >= 12 && info.data_length >= 0 &&
          info.data_offset + info.data_length <= int64_t(size));
    CHECK(info.channels >= 1 && info.frames >= 0 && info.blocks >= 0);
    if (info.form == 0 || info.frames * info.channels > kMaxSamples) return 0;

    const int64_t n = info.frames * info.channels;
    std::vector<int16_t> pcm(static_cast<size_t>(n + 2 * kPad), kGuard);
    CHECK(nibwell_decode_file(data, int64_t(size), &info, pcm.data() + kPad, info.frames) ==
          IMA_OK);
    for (int64_t g = 0; g < kPad; ++g) CHECK(pcm[g] == kGuard && pcm[n + kPad + g] == kGuard);
    const uint8_t *blocks = data + info.data_offset;
    for (int64_t f = 0; f < info.frames; f += info.samples_per_block) {
        const uint8_t *h = blocks + (f / info.samples_per_block) * info.block_align;
        for (int32_t j = 0; j < info.channels; ++j) {
            const int16_t first = int16_t(uint16_t(h[4 * j] | h[4 * j + 1] << 8));
            CHECK(pcm[kPad + f * info.channels + j] == first);
        }
    }
    if (info.frames <= 4096) check_rewrite(info, pcm);
    return 0;
}
