// The exported voice-font file functions.
#include "halyn.api/VoiceFontFile.h"
#include "halyn/hn_voicefont_files.h"

extern "C" {

HN_EXPORT int hn_apply_font_to_file_return_energy_ratio(const char *font_definition, const char *input_path,
                                                        const char *output_path, double *energy_ratio) {
    try {
        return HalynApi::ApplyFontToFile(font_definition, input_path, output_path, energy_ratio);
    } catch (...) {
        return 1;
    }
}

HN_EXPORT int hn_apply_font_to_file(const char *font_definition, const char *input_path, const char *output_path) {
    return hn_apply_font_to_file_return_energy_ratio(font_definition, input_path, output_path, nullptr);
}

HN_EXPORT int hn_apply_font_to_hnz_file_return_energy_ratio(const char *, const char *, const char *, double *) {
    return 1;
}

}  // extern "C"
