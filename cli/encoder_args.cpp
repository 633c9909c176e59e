// Encoder options: parsing, and turning them into the toolkit's encoder.
#include "encoder_args.h"

namespace nibwell_cli {
namespace {

// Turns command-line options into an encoder through one shared EncoderArgs. add_encoder_options
// registers the options and keeps their pointers, settle_encoder_choice then uses those pointers
// to read the order they were given in, and resolve_encoder builds and checks the encoder.
// Settling has to come between parsing and resolving: without it level stays at -1 and the level
// flags have no effect. describe_encoder reads the same args to word the result.
const char *kind_name(int32_t kind) {
    switch (kind) {
        case NIBWELL_GREEDY:
            return "greedy";
        case NIBWELL_BEAM4:
            return "beam4";
        case NIBWELL_WIDE_FAST:
            return "wide-fast";
        case NIBWELL_WIDE:
            return "wide";
        case NIBWELL_MID:
            return "mid";
        case NIBWELL_CLASSIC:
            return "classic";
        default:
            return "?";
    }
}

}  // namespace

// Parsing writes straight into args->encoder and args->survivors, so args must stay at the same
// address until parsing is over.
void add_encoder_options(CLI::App *app, EncoderArgs *args) {
    const char *group = "Encoder (of several levels and --encoder, the last one given is used)";
    args->app = app;
    for (int level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
        const char *text = nibwell_preset_text(level);
        const std::string help = std::string("level ") + std::to_string(level) + ": " +
                                 (text ? text : "?") + (level == kDefaultLevel ? " (default)" : "");
        args->levels[level] = app->add_flag("-" + std::to_string(level), help)->group(group);
    }
    args->text = app->add_option("--encoder", args->encoder,
                                 "an encoder's text instead of a level, as the levels above show "
                                 "(greedy, classic, beam4, wide-fast, wide, mid; docs/usage.md has "
                                 "every field)")
                     ->type_name("TEXT")
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                     ->group(group);
    app->add_option("-K,--survivors", args->survivors,
                    "replace the chosen level's or encoder's survivors (wide-fast, wide, mid)")
        ->check(CLI::Range(1, 64))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->group(group);
}

void settle_encoder_choice(EncoderArgs *args) {
    int level = -1;
    bool text = false;
    // Each match overrides the earlier ones: "-3 --encoder mid -5" ends with level 5 and no text,
    // while "-5 --encoder mid" ends with level -1 and the text in use.
    for (const CLI::Option *o : args->app->parse_order()) {
        if (o == args->text) {
            text = true;
            level = -1;
        }
        for (int k = 0; k <= NIBWELL_LEVEL_MAX; ++k)
            if (o == args->levels[k]) {
                level = k;
                text = false;
            }
    }
    args->level = level;
    // resolve_encoder prefers a non-empty text to a level, so a text that lost to a later level
    // flag must be emptied here.
    if (!text) args->encoder.clear();
}

bool resolve_encoder(const EncoderArgs &args, nibwell_encoder *out, std::string *cause) {
    nibwell_encoder e = {};
    const char *reason = nullptr;
    if (!args.encoder.empty()) {
        if (nibwell_encoder_parse(args.encoder.c_str(), &e, &reason) != NIBWELL_OK) {
            *cause = "--encoder " + args.encoder + ": " + reason;
            return false;
        }
    } else if (nibwell_preset(args.level < 0 ? kDefaultLevel : args.level, &e) != NIBWELL_OK) {
        *cause = "no such level";
        return false;
    }
    // 0 can only mean that -K was not given, because the option's range check admits 1 to 64.
    if (args.survivors) {
        const int32_t kind = e.kind;
        e.survivors = args.survivors;
        // The encoder was accepted with its own survivors, so the replaced number needs a check of
        // its own. *out is written only after it passes, and a refusal leaves it untouched.
        if (nibwell_encoder_check(&e, &reason) != NIBWELL_OK) {
            std::string chosen =
                args.encoder.empty()
                    ? std::string(kind_name(kind)) + " (level " +
                          std::to_string(args.level < 0 ? kDefaultLevel : args.level) + ")"
                    : "--encoder " + args.encoder;
            *cause = "-K " + std::to_string(args.survivors) + " does not apply to " + chosen +
                     ": " + reason;
            return false;
        }
    }
    *out = e;
    return true;
}

std::string describe_encoder(const EncoderArgs &args, const nibwell_encoder &encoder) {
    char text[NIBWELL_ENCODER_TEXT_MAX];
    std::string s = nibwell_encoder_format(&encoder, text, sizeof text) > 0 ? text : "?";
    // With -K the encoder is no longer the plain level, so only its text is shown.
    if (args.encoder.empty() && !args.survivors)
        s += " (level " + std::to_string(args.level < 0 ? kDefaultLevel : args.level) + ")";
    return s;
}

}  // namespace nibwell_cli
