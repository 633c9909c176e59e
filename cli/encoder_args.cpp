// Encoder options: parsing, and turning them into the toolkit's encoder.
#include "encoder_args.h"

namespace nibwell_cli {

void add_encoder_options(CLI::App *app, EncoderArgs *args) {
    const char *group = "Encoder";
    for (int level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
        const char *text = nibwell_preset_text(level);
        std::string help = std::string("level ") + std::to_string(level) + ": " +
                           (text ? text : "?") + (level == kDefaultLevel ? " (default)" : "");
        app->add_flag_callback(
               "-" + std::to_string(level), [args, level] { args->level = level; }, help)
            ->group(group);
    }
    app->add_option("--encoder", args->encoder,
                    "an encoder's text instead of a level, as the levels above show "
                    "(greedy, classic, beam4, wide-fast, wide, mid; docs/usage.md has every field)")
        ->type_name("TEXT")
        ->group(group);
    app->add_option("-K,--survivors", args->survivors,
                    "replace the chosen level's or encoder's survivors (wide-fast, wide, mid)")
        ->check(CLI::Range(1, 64))
        ->group(group);
}

bool resolve_encoder(const EncoderArgs &args, nibwell_encoder *out, std::string *cause) {
    nibwell_encoder e = {};
    const char *reason = nullptr;
    if (!args.encoder.empty()) {
        if (args.level >= 0) {
            *cause = "give either a level or --encoder, not both";
            return false;
        }
        if (nibwell_encoder_parse(args.encoder.c_str(), &e, &reason) != NIBWELL_OK) {
            *cause = "--encoder " + args.encoder + ": " + reason;
            return false;
        }
    } else if (nibwell_preset(args.level < 0 ? kDefaultLevel : args.level, &e) != NIBWELL_OK) {
        *cause = "no such level";
        return false;
    }
    if (args.survivors) {
        e.survivors = args.survivors;
        if (nibwell_encoder_check(&e, &reason) != NIBWELL_OK) {
            *cause = "-K " + std::to_string(args.survivors) + ": " + reason;
            return false;
        }
    }
    *out = e;
    return true;
}

std::string describe_encoder(const EncoderArgs &args, const nibwell_encoder &encoder) {
    char text[NIBWELL_ENCODER_TEXT_MAX];
    std::string s = nibwell_encoder_format(&encoder, text, sizeof text) > 0 ? text : "?";
    if (args.encoder.empty() && !args.survivors)
        s += " (level " + std::to_string(args.level < 0 ? kDefaultLevel : args.level) + ")";
    return s;
}

}  // namespace nibwell_cli
