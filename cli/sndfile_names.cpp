// Names of libsndfile's formats, and the output format chosen by extension.
#include "sndfile_names.h"

#include <sndfile.h>

#include <cstring>

#include "forms.h"

namespace nibwell_cli {
namespace {

// Puts libsndfile's format numbers into words, and picks a format number for an output file's
// extension. A format number combines a container and a sample coding; the wording looks each up
// in its own table and asks libsndfile about those the table lacks. The choice goes the other way:
// it walks the containers libsndfile lists until the extension matches, then tries codings in
// order of preference for the given channels and rate.
struct Name {
    int format;
    const char *words;
};

// WAV and WAVEX share one word, so the two cannot be told apart in the text.
const Name kMajors[] = {
    {SF_FORMAT_WAV, "WAV"},         {SF_FORMAT_AIFF, "AIFF"},
    {SF_FORMAT_AU, "AU"},           {SF_FORMAT_RAW, "raw PCM"},
    {SF_FORMAT_W64, "Wave64"},      {SF_FORMAT_WAVEX, "WAV"},
    {SF_FORMAT_FLAC, "FLAC"},       {SF_FORMAT_CAF, "CAF"},
    {SF_FORMAT_OGG, "Ogg"},         {SF_FORMAT_RF64, "RF64 WAV"},
    {SF_FORMAT_VOC, "VOC"},         {SF_FORMAT_NIST, "NIST SPHERE"},
    {SF_FORMAT_IRCAM, "IRCAM"},     {SF_FORMAT_SVX, "8SVX"},
    {SF_FORMAT_MPEG, "MPEG audio"}, {SF_FORMAT_SD2, "Sound Designer II"},
};

const Name kSubtypes[] = {
    {SF_FORMAT_PCM_S8, "8-bit PCM"},
    {SF_FORMAT_PCM_U8, "8-bit unsigned PCM"},
    {SF_FORMAT_PCM_16, "16-bit PCM"},
    {SF_FORMAT_PCM_24, "24-bit PCM"},
    {SF_FORMAT_PCM_32, "32-bit PCM"},
    {SF_FORMAT_FLOAT, "32-bit float"},
    {SF_FORMAT_DOUBLE, "64-bit float"},
    {SF_FORMAT_ULAW, "mu-law"},
    {SF_FORMAT_ALAW, "A-law"},
    {SF_FORMAT_IMA_ADPCM, "IMA ADPCM"},
    {SF_FORMAT_MS_ADPCM, "Microsoft ADPCM"},
    {SF_FORMAT_GSM610, "GSM 6.10"},
    {SF_FORMAT_VOX_ADPCM, "OKI ADPCM"},
    {SF_FORMAT_G721_32, "G.721 ADPCM"},
    {SF_FORMAT_G723_24, "G.723 ADPCM, 24 kbit/s"},
    {SF_FORMAT_G723_40, "G.723 ADPCM, 40 kbit/s"},
    {SF_FORMAT_DPCM_8, "8-bit DPCM"},
    {SF_FORMAT_DPCM_16, "16-bit DPCM"},
    {SF_FORMAT_VORBIS, "Vorbis"},
    {SF_FORMAT_OPUS, "Opus"},
    {SF_FORMAT_ALAC_16, "16-bit ALAC"},
    {SF_FORMAT_ALAC_24, "24-bit ALAC"},
    {SF_FORMAT_MPEG_LAYER_III, "MP3"},
};

// libsndfile's own name, for a format this table does not know.
std::string own_name(int format) {
    SF_FORMAT_INFO info = {};
    info.format = format;
    // The query needs no open file, hence the null handle, and returns 0 on success. Without a
    // name the bare number is shown in decimal.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "format " + std::to_string(format);
    return info.name;
}

// The length comes from the caller because the array arrives as a plain pointer, on which sizeof
// would not give it.
std::string name_of(int format, const Name *table, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].format == format) return table[i].words;
    return own_name(format);
}

}  // namespace

// The two masks take the container and the coding apart, so SF_FORMAT_WAV | SF_FORMAT_PCM_16
// becomes "WAV, 16-bit PCM". Byte-order bits lie in neither mask and do not disturb the lookup.
std::string sndfile_format_words(int format) {
    return name_of(format & SF_FORMAT_TYPEMASK, kMajors, sizeof kMajors / sizeof kMajors[0]) +
           ", " +
           name_of(format & SF_FORMAT_SUBMASK, kSubtypes, sizeof kSubtypes / sizeof kSubtypes[0]);
}

std::string unread_wav_words() {
    return "neither the toolkit nor libsndfile reads it";
}

// 0 stands for failure and comes with *cause set. The extension has to match libsndfile's own
// spelling, so aliases are replaced before the search.
int pcm_format_for(const std::string &name, int channels, int rate, std::string *cause) {
    std::string ext = extension_of(name);
    // Names people use that libsndfile lists under another.
    if (ext == "aif") ext = "aiff";
    if (ext == "ogg") ext = "oga";
    if (ext.empty()) {
        *cause = "no extension to choose the output format by (e.g. .wav, .flac)";
        return 0;
    }
    // Stays 0 if the query fails, and the extension then ends up as unknown.
    int majors = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    for (int i = 0; i < majors; ++i) {
        SF_FORMAT_INFO info;
        // The field works both ways: the list index goes in, and the container's format number
        // comes back in its place.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
        // The first container with this extension decides: if no coding fits it, the search ends
        // there instead of trying a later one with the same extension.
        if (!info.extension || ext != info.extension) continue;
        // 16-bit PCM where the container has it, else its lossy codec.
        const int subtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS,
                                SF_FORMAT_MPEG_LAYER_III};
        // For .flac the first try, 16-bit PCM, fits; an Ogg container does not take PCM, so .ogg
        // moves on to Vorbis.
        for (int sub : subtypes) {
            SF_INFO probe;
            std::memset(&probe, 0, sizeof probe);
            probe.channels = channels;
            probe.samplerate = rate;
            probe.format = info.format | sub;
            // The check covers channels and rate as well as the pairing, so a known extension can
            // still be refused for a rate its codec does not support.
            if (sf_format_check(&probe)) return probe.format;
        }
        *cause = "cannot write " + std::to_string(channels) + " channels at " +
                 std::to_string(rate) + " Hz as ." + ext;
        return 0;
    }
    *cause = "unknown output format ." + ext;
    return 0;
}

}  // namespace nibwell_cli
