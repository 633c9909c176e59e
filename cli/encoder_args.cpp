// Encoder options: parsing, and turning them into the toolkit's encoder.
#include "encoder_args.h"

#include <map>

namespace nibwell_cli {

void add_encoder_options(CLI::App *app, EncoderArgs *args) {
    const char *group = "Encoder";
    for (int level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
        const char *what = nibwell_preset_describe(level);
        std::string help = std::string("level ") + std::to_string(level) + ": " +
                           (what ? what : "?") + (level == kDefaultLevel ? " (default)" : "");
        app->add_flag_callback(
               "-" + std::to_string(level), [args, level] { args->level = level; }, help)
            ->group(group);
    }
    app->add_option("--encoder", args->encoder, "spell the encoder out instead of a level")
        ->check(CLI::IsMember({"greedy", "beam4", "wide", "mid"}))
        ->group(group);
    app->add_option("--chunk", args->chunk, "beam4: samples committed at a time (1024)")
        ->check(CLI::PositiveNumber)
        ->group(group);
    app->add_option("-K,--survivors", args->survivors, "wide: paths kept, 1 .. 64 (16)")
        ->check(CLI::Range(1, 64))
        ->group(group);
    app->add_option("--policy", args->policy,
                    "wide: survivor policy, e.g. cheapest, diverse:2, lookahead:2:2")
        ->group(group);
    app->add_flag("--fast", args->fast, "wide: fast mode, the K cheapest survivors")->group(group);
    app->add_flag("--unchecked", args->unchecked, "wide: skip the search mirror's checks")
        ->group(group);
}

bool resolve_encoder(const EncoderArgs &args, nibwell_encoder *out, std::string *cause) {
    nibwell_encoder e = {};
    if (!args.encoder.empty() && args.level < 0) {
        static const std::map<std::string, int32_t> kinds = {
            {"greedy", NIBWELL_GREEDY}, {"beam4", NIBWELL_BEAM4}, {"mid", NIBWELL_MID}};
        e.kind = args.encoder == "wide" ? (args.fast ? NIBWELL_WIDE_FAST : NIBWELL_WIDE)
                                        : kinds.at(args.encoder);
    } else {
        int level = args.level < 0 ? kDefaultLevel : args.level;
        if (nibwell_preset(level, &e) != IMA_OK) {
            *cause = "no such level";
            return false;
        }
        if (!args.encoder.empty()) {
            *cause = "give either a level or --encoder, not both";
            return false;
        }
        if (args.fast && e.kind == NIBWELL_WIDE) e.kind = NIBWELL_WIDE_FAST;
    }
    if (args.chunk) e.chunk = args.chunk;
    if (args.survivors) e.survivors = args.survivors;
    if (!args.policy.empty()) {
        if (nibwell_policy_check(args.policy.c_str()) != IMA_OK) {
            std::string names;
            for (int32_t i = 0; nibwell_policy_name(i); ++i)
                names += std::string(i ? ", " : "") + nibwell_policy_name(i);
            *cause =
                "unknown policy or bad parameters: " + args.policy + " (policies: " + names + ")";
            return false;
        }
        if (e.kind != NIBWELL_WIDE && e.kind != NIBWELL_MID) {
            *cause = "--policy applies to the wide search in plain mode";
            return false;
        }
        e.policy = args.policy.c_str();
    }
    if (args.unchecked) e.unchecked = 1;
    *out = e;
    return true;
}

std::string describe_encoder(const EncoderArgs &args) {
    if (!args.encoder.empty()) return args.encoder + (args.fast ? " fast" : "");
    int level = args.level < 0 ? kDefaultLevel : args.level;
    const char *what = nibwell_preset_describe(level);
    return "level " + std::to_string(level) + " (" + (what ? what : "?") + ")";
}

}  // namespace nibwell_cli
