#include "halyn.system/NumberText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace HalynSystem {
namespace NumberText {

namespace {

locale_t cLocale() {
    // Made once and kept for the life of the process.
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale ? locale : LC_GLOBAL_LOCALE;
}

size_t format(char *out, size_t size, double value, std::chars_format form) {
    std::to_chars_result r = std::to_chars(out, out + size, value, form, 6);
    return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

}  // namespace

size_t General(char *out, size_t size, double value) { return format(out, size, value, std::chars_format::general); }

size_t Fixed(char *out, size_t size, double value) { return format(out, size, value, std::chars_format::fixed); }

double ParseDouble(const char *text, char **end) { return strtod_l(text, end, cLocale()); }

float ParseFloat(const char *text, char **end) { return strtof_l(text, end, cLocale()); }

}  // namespace NumberText
}  // namespace HalynSystem
