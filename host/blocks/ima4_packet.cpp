// The IMA4 packet codec: decoding by either header rule, and the per-packet
// header search of the encoder.
//
// Neither the header's predictor nor its step index is an output sample, so
// the encoder tries candidates: the multiples of 128 nearest the first
// sample, each with the step indices the block drivers' pre-pass ranks best.
// Greedy codes every candidate; another encoder confirms the few that greedy
// ranks best, and greedy's packet is kept where it costs less, so no encoder
// falls below level 0 on a packet. Level 0 tries the pre-pass's best index
// alone, from the two nearest predictors: on the corpus the other two
// indices add 0.2 to 0.3 dB for 1.6 to 1.8 times the CPU, which would put
// it behind FFmpeg's greedy coder (the IMA4 section of docs/performance.md).
#include "blocks/ima4_packet.h"

#include <string.h>

#include "blocks/index_search.h"
#include "ima_step.h"
#include "search/search_tables.h"

namespace nibwell_toolkit {
namespace {

constexpr int32_t kHeaderPredictorMin = -32768;
constexpr int32_t kHeaderPredictorMax = 32767 & (int32_t)kIma4PredictorMask;

// Candidates the full encoder confirms, best by greedy's error first.
constexpr int32_t kConfirmedHeaders = 3;

// Header predictors tried for greedy and for a stronger encoder, each with
// the ranked indices (greedy's best one only), and the replacements tried
// when the best free header is one a continuing decoder would not start from.
constexpr int32_t kGreedyPredictors = 2;
constexpr int32_t kGreedyIndices = 1;
constexpr int32_t kMaxPredictors = 4;
constexpr int32_t kFreeCandidates = kMaxPredictors * kConfirmedIndices;
constexpr int32_t kReplacements = 5;
constexpr int32_t kMaxCandidates = kFreeCandidates + kReplacements;

constexpr double kOnes[kIma4Frames] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

struct candidate {
    ima4_state header;
    int64_t error;  // greedy's, then the confirmed encoder's
    uint8_t codes[kIma4Frames];
    ima4_state end;
};

// The multiple of 128 at or below v, for |v| well inside 32 bits.
int32_t floor_to_quantum(int32_t v) {
    return v - ((v % kIma4PredictorQuantum) + kIma4PredictorQuantum) % kIma4PredictorQuantum;
}

int32_t clamp_header_predictor(int64_t p) {
    return p < kHeaderPredictorMin ? kHeaderPredictorMin
                                   : (p > kHeaderPredictorMax ? kHeaderPredictorMax : (int32_t)p);
}

// Squared error of the codes decoded from `header` against x, and the state
// after them; a table read a code, as the trials cost about this each.
int64_t packet_error(const int32_t *x, ima4_state header, const uint8_t *codes, ima4_state *end) {
    const code_tables &tab = tables();
    int32_t p = header.predictor, i = header.step_index;
    int64_t e = 0;
    for (int32_t t = 0; t < kIma4Frames; ++t) {
        p = clamp_sample((int64_t)p + tab.delta[i][codes[t]]);
        i = tab.next[i][codes[t]];
        const int64_t d = (int64_t)x[t] - p;
        e += d * d;
    }
    *end = ima4_state{p, i};
    return e;
}

bool contains(const candidate *c, int32_t n, ima4_state h) {
    for (int32_t k = 0; k < n; ++k) {
        if (c[k].header.predictor == h.predictor && c[k].header.step_index == h.step_index)
            return true;
    }
    return false;
}

// Adds a header not yet tried, when every decoder would start from it.
void add(candidate *c, int32_t *n, ima4_state h, const ima4_state *held) {
    if (h.step_index < 0 || h.step_index > kMaxStepIndex) return;
    if (held && !ima4_header_agrees(*held, h)) return;
    if (contains(c, *n, h)) return;
    c[(*n)++].header = h;
}

// Where a packet's candidates come from: the header predictors nearest x[0],
// the nearest first, and the step indices the pre-pass ranks best from it.
struct packet_search {
    int32_t predictors[kMaxPredictors];
    int32_t ranked[kConfirmedIndices];
};

void search_packet(const int32_t *x, packet_search *s) {
    const int32_t below = floor_to_quantum(x[0]);
    const bool up = x[0] - below >= kIma4PredictorQuantum / 2;
    const int32_t q = kIma4PredictorQuantum;
    s->predictors[0] = clamp_header_predictor(up ? below + q : below);
    s->predictors[1] = clamp_header_predictor(up ? below : below + q);
    s->predictors[2] = clamp_header_predictor(below - q);
    s->predictors[3] = clamp_header_predictor(below + 2 * q);
    int32_t y[kIma4Frames + 1];
    y[0] = s->predictors[0];
    for (int32_t t = 0; t < kIma4Frames; ++t) y[t + 1] = x[t];
    rank_start_indices(y, kIma4Frames + 1, s->ranked);
}

// The free candidates: two predictors with the best index for greedy; four,
// each with the three best indices, for a stronger encoder, which spends the
// time better there than on more confirmations. A stronger encoder's set
// includes greedy's, so its guard is at least level 0's packet.
int32_t free_candidates(const packet_search &s, bool greedy, const ima4_state *held, candidate *c) {
    const int32_t predictors = greedy ? kGreedyPredictors : kMaxPredictors;
    const int32_t indices = greedy ? kGreedyIndices : kConfirmedIndices;
    int32_t n = 0;
    for (int32_t p = 0; p < predictors; ++p) {
        for (int32_t r = 0; r < indices; ++r)
            add(c, &n, ima4_state{s.predictors[p], s.ranked[r]}, held);
    }
    return n;
}

// Under `agree`, when the best free header is one a continuing decoder
// holding *held would keep its own state for: the neighbouring step indices
// at that predictor, and at that index the nearest predictors such a decoder
// restarts from (or its own, when the header can hold it).
int32_t replacement_candidates(ima4_state best, const ima4_state &held, candidate *c, int32_t n) {
    add(c, &n, ima4_state{best.predictor, best.step_index - 1}, &held);
    add(c, &n, ima4_state{best.predictor, best.step_index + 1}, &held);
    const int32_t reach = kIma4ContinueReach + 1;
    const int32_t below = clamp_header_predictor(floor_to_quantum(held.predictor - reach));
    const int32_t above = clamp_header_predictor(
        floor_to_quantum(held.predictor + reach + kIma4PredictorQuantum - 1));
    add(c, &n, ima4_state{below, best.step_index}, &held);
    add(c, &n, ima4_state{above, best.step_index}, &held);
    if (held.predictor == floor_to_quantum(held.predictor) && held.predictor <= kHeaderPredictorMax)
        add(c, &n, ima4_state{held.predictor, best.step_index}, &held);
    return n;
}

// Greedy's codes of every candidate, through nibwell_encode so that a greedy
// encoder the caller passes is checked like any other.
int32_t greedy_trials(const nibwell_encoder &greedy, const int32_t *x, candidate *c, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        int32_t state[2];
        const int32_t r = nibwell_encode(&greedy, x, nullptr, kIma4Frames, c[k].header.predictor,
                                         c[k].header.step_index, c[k].codes, state, nullptr);
        if (r != NIBWELL_OK) return r;
        c[k].error = packet_error(x, c[k].header, c[k].codes, &c[k].end);
    }
    return NIBWELL_OK;
}

// Squared error of n codes decoded from (p, i) against x.
int64_t run_error(const int32_t *x, int32_t n, int32_t p, int32_t i, const uint8_t *codes) {
    int64_t e = 0;
    for (int32_t t = 0; t < n; ++t) {
        decode_code(p, i, codes[t]);
        const int64_t d = (int64_t)x[t] - p;
        e += d * d;
    }
    return e;
}

// Index of the lowest error; the earlier candidate on ties.
int32_t cheapest(const candidate *c, int32_t n) {
    int32_t best = 0;
    for (int32_t k = 1; k < n; ++k) {
        if (c[k].error < c[best].error) best = k;
    }
    return best;
}

// The encoder's packet from the candidates greedy ranks best, or greedy's
// own where that costs less (ties keep the encoder's); *out receives it.
int32_t choose(const nibwell_encoder &encoder, const int32_t *x, candidate *c, int32_t n,
               candidate *out, int32_t *kept_greedy) {
    const nibwell_encoder plain_greedy{};
    int32_t r = greedy_trials(encoder.kind == NIBWELL_GREEDY ? encoder : plain_greedy, x, c, n);
    if (r != NIBWELL_OK) return r;
    const candidate &greedy = c[cheapest(c, n)];
    *kept_greedy = 0;
    if (encoder.kind == NIBWELL_GREEDY) {
        *out = greedy;
        return NIBWELL_OK;
    }
    bool confirmed[kMaxCandidates] = {};
    candidate trial;
    for (int32_t k = 0; k < kConfirmedHeaders && k < n; ++k) {
        int32_t pick = -1;
        for (int32_t j = 0; j < n; ++j) {
            if (!confirmed[j] && (pick < 0 || c[j].error < c[pick].error)) pick = j;
        }
        confirmed[pick] = true;
        trial.header = c[pick].header;
        int32_t state[2];
        r = nibwell_encode(&encoder, x, kOnes, kIma4Frames, trial.header.predictor,
                           trial.header.step_index, trial.codes, state, nullptr);
        if (r != NIBWELL_OK) return r;
        trial.error = packet_error(x, trial.header, trial.codes, &trial.end);
        if (k == 0 || trial.error < out->error) *out = trial;
    }
    if (greedy.error < out->error) {
        *out = greedy;
        *kept_greedy = 1;
    }
    return NIBWELL_OK;
}

}  // namespace

ima4_state ima4_start_state(ima4_rule rule, ima4_state held, ima4_state header) {
    if (rule == ima4_rule::continuing && header.step_index == held.step_index) {
        const int32_t d = header.predictor - held.predictor;
        if (d >= -kIma4ContinueReach && d <= kIma4ContinueReach) return held;
    }
    if (header.step_index > kMaxStepIndex) header.step_index = kMaxStepIndex;
    return header;
}

bool ima4_header_agrees(ima4_state held, ima4_state header) {
    if (header.step_index != held.step_index || header.predictor == held.predictor) return true;
    const int32_t d = header.predictor - held.predictor;
    return d < -kIma4ContinueReach || d > kIma4ContinueReach;
}

int32_t ima4_decode_channel(const uint8_t *packet, ima4_rule rule, ima4_state *held, int16_t *out,
                            int64_t stride) {
    const ima4_state header = read_ima4_header(packet);
    const ima4_state s = ima4_start_state(rule, *held, header);
    int32_t p = s.predictor, i = s.step_index;
    const uint8_t *codes = packet + kIma4HeaderBytes;
    for (int32_t t = 0; t < kIma4Frames; t += 2) {
        const uint8_t b = codes[t / 2];
        decode_code(p, i, b & 15u);
        out[t * stride] = (int16_t)p;
        decode_code(p, i, b >> 4);
        out[(t + 1) * stride] = (int16_t)p;
    }
    *held = ima4_state{p, i};
    return header.step_index > kMaxStepIndex ? 1 : 0;
}

int64_t ima4_decode(const uint8_t *data, int64_t packets, int32_t channels, ima4_rule rule,
                    ima4_state *state, int16_t *out) {
    int64_t clamped = 0;
    for (int64_t k = 0; k < packets; ++k) {
        for (int32_t j = 0; j < channels; ++j) {
            clamped +=
                ima4_decode_channel(data + kIma4PacketBytes * (k * channels + j), rule, &state[j],
                                    out + k * kIma4Frames * channels + j, channels);
        }
    }
    return clamped;
}

int32_t ima4_encode_channel(const nibwell_encoder &encoder, const int16_t *samples,
                            ima4_headers headers, ima4_state *held, uint8_t *packet,
                            ima4_packet_report *report) {
    int32_t x[kIma4Frames];
    for (int32_t t = 0; t < kIma4Frames; ++t) x[t] = samples[t];
    candidate c[kMaxCandidates];
    candidate best;
    int32_t kept_greedy = 0, constrained = 0;
    const bool greedy = encoder.kind == NIBWELL_GREEDY;
    packet_search search;
    search_packet(x, &search);
    int32_t n = free_candidates(search, greedy, nullptr, c);
    int32_t r = choose(encoder, x, c, n, &best, &kept_greedy);
    if (r != NIBWELL_OK) return r;
    // The free choice stands whenever every decoder starts from it, so a
    // stream coded with free headers and then recoded where they disagree
    // equals one coded under `agree` throughout.
    if (headers == ima4_headers::agree && !ima4_header_agrees(*held, best.header)) {
        constrained = 1;
        n = free_candidates(search, greedy, held, c);
        n = replacement_candidates(best.header, *held, c, n);
        r = choose(encoder, x, c, n, &best, &kept_greedy);
        if (r != NIBWELL_OK) return r;
    }
    write_ima4_header(packet, best.header.predictor, best.header.step_index);
    for (int32_t t = 0; t < kIma4Frames; t += 2) {
        packet[kIma4HeaderBytes + t / 2] =
            (uint8_t)((best.codes[t] & 15u) | ((best.codes[t + 1] & 15u) << 4));
    }
    *held = best.end;
    if (report) *report = ima4_packet_report{best.error, kept_greedy, constrained};
    return NIBWELL_OK;
}

int32_t ima4_end_loop(const nibwell_encoder &encoder, const int16_t *samples, int32_t offset,
                      ima4_state loop_header, uint8_t *packet, ima4_state *end) {
    uint8_t codes[kIma4Frames];
    for (int32_t t = 0; t < kIma4Frames; ++t)
        codes[t] = (uint8_t)((packet[kIma4HeaderBytes + t / 2] >> (4 * (t & 1))) & 15u);
    const ima4_state header = read_ima4_header(packet);
    int32_t p = header.predictor, i = header.step_index;
    for (int32_t t = 0; t < offset; ++t) decode_code(p, i, codes[t]);
    int32_t q = p, k = i;
    decode_code(q, k, codes[offset]);
    if (!ima4_header_agrees(ima4_state{q, k}, loop_header)) {
        // The nearest code that leaves a state every decoder restarts from;
        // the smaller change on a tie.
        const code_tables &tab = tables();
        const int32_t x = samples[offset];
        int64_t best = INT64_MAX;
        for (int32_t pos = 0; pos < kCodes; ++pos) {
            const int32_t r = clamp_sample((int64_t)p + tab.sorted_delta[i][pos]);
            const ima4_state after{r, tab.sorted_next[i][pos]};
            const int64_t d = (int64_t)x - r;
            if (!ima4_header_agrees(after, loop_header) || d * d >= best) continue;
            best = d * d;
            codes[offset] = tab.sorted_code[i][pos];
        }
        decode_code(p, i, codes[offset]);
        const int32_t rest = kIma4Frames - 1 - offset;
        if (rest > 0) {
            int32_t x_rest[kIma4Frames];
            for (int32_t t = 0; t < rest; ++t) x_rest[t] = samples[offset + 1 + t];
            uint8_t mine[kIma4Frames], greedy[kIma4Frames];
            int32_t state[2];
            const nibwell_encoder plain_greedy{};
            int32_t r = nibwell_encode(&encoder, x_rest, kOnes, rest, p, i, mine, state, nullptr);
            if (r == NIBWELL_OK)
                r = nibwell_encode(&plain_greedy, x_rest, nullptr, rest, p, i, greedy, state,
                                   nullptr);
            if (r != NIBWELL_OK) return r;
            const bool keep_greedy =
                run_error(x_rest, rest, p, i, greedy) < run_error(x_rest, rest, p, i, mine);
            for (int32_t t = 0; t < rest; ++t)
                codes[offset + 1 + t] = keep_greedy ? greedy[t] : mine[t];
        }
        for (int32_t t = 0; t < kIma4Frames; t += 2)
            packet[kIma4HeaderBytes + t / 2] =
                (uint8_t)((codes[t] & 15u) | ((codes[t + 1] & 15u) << 4));
    }
    p = header.predictor;
    i = header.step_index;
    for (int32_t t = 0; t < kIma4Frames; ++t) decode_code(p, i, codes[t]);
    *end = ima4_state{p, i};
    return NIBWELL_OK;
}

int32_t ima4_encode_packet(const nibwell_encoder &encoder, const int16_t *pcm, int32_t frames,
                           int32_t channels, ima4_headers headers, ima4_state *held, uint8_t *out) {
    if (frames < 1 || frames > kIma4Frames || channels < 1 || channels > kIma4MaxChannels)
        return NIBWELL_ERR_ARG;
    // Committed only when every channel is coded: nothing written on failure.
    uint8_t packet[kIma4PacketBytes * kIma4MaxChannels];
    ima4_state after[kIma4MaxChannels];
    int16_t x[kIma4Frames];
    for (int32_t j = 0; j < channels; ++j) {
        for (int32_t t = 0; t < kIma4Frames; ++t)
            x[t] = pcm[(t < frames ? t : frames - 1) * channels + j];
        after[j] = held[j];
        const int32_t r = ima4_encode_channel(encoder, x, headers, &after[j],
                                              packet + kIma4PacketBytes * j, nullptr);
        if (r != NIBWELL_OK) return r;
    }
    memcpy(out, packet, (size_t)(kIma4PacketBytes * channels));
    for (int32_t j = 0; j < channels; ++j) held[j] = after[j];
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
