#include "XmlDepthGuard.h"

#include <cstring>

#include <tinyxml.h>

namespace HalynSystem {

namespace {

// TinyXML's own character classes.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsAlpha(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsNameCharacter(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const char *p, const char *end, const char *prefix, bool ignoreCase) {
    size_t n = std::strlen(prefix);
    if (size_t(end - p) < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = p[i], b = prefix[i];
        if (ignoreCase && a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (ignoreCase && b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Just past the first terminator at or after p, or end when there is none.
const char *SkipPast(const char *p, const char *end, const char *terminator) {
    const size_t n = std::strlen(terminator);
    for (; p + n <= end; ++p)
        if (std::memcmp(p, terminator, n) == 0) return p + n;
    return end;
}

const char *SkipSpace(const char *p, const char *end) {
    while (p < end && IsSpace(*p)) ++p;
    return p;
}

// How TinyXML reads one document: text and quoted values a character at a
// time, where in UTF-8 a lead byte takes its whole sequence along, whatever
// bytes follow it. The encoding is UTF-8 after a byte-order mark or a
// top-level declaration naming UTF-8 (or none).
class Scanner {
public:
    Scanner(const char *text, int limit) : m_end(text + std::strlen(text)), m_limit(limit) {
        m_utf8 = m_end - text >= 3 && StartsWith(text, m_end, "\xEF\xBB\xBF", false);
    }

    bool WithinDepth(const char *p);

private:
    // One character of text or of a quoted value.
    const char *Step(const char *p) const {
        int n = m_utf8 ? TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*p)] : 1;
        if (n < 1) n = 1;
        return n >= m_end - p ? m_end : p + n;
    }
    // Over a quoted value (p at its quote), or an unquoted one up to a
    // blank, '/' or '>'; value receives it. Null where TinyXML gives up.
    const char *SkipValue(const char *p, const char **valueStart, const char **valueEnd) const;
    const char *SkipDeclaration(const char *p, bool topLevel);

    const char *m_end;
    int m_limit;
    bool m_utf8;
    bool m_encodingKnown = false;
};

const char *Scanner::SkipValue(const char *p, const char **valueStart, const char **valueEnd) const {
    if (p < m_end && (*p == '"' || *p == '\'')) {
        const char quote = *p++;
        *valueStart = p;
        while (p < m_end && *p != quote) p = Step(p);
        if (p >= m_end) return nullptr;
        *valueEnd = p;
        return p + 1;
    }
    *valueStart = p;
    while (p < m_end && !IsSpace(*p) && *p != '/' && *p != '>') {
        if (*p == '"' || *p == '\'') return nullptr;
        ++p;
    }
    *valueEnd = p;
    return p;
}

// Over "<?xml ...>": only the values of version, encoding and standalone are
// read as attribute values (quotes and all); any other word is skipped up to
// a blank or '>', and the first '>' outside those values ends it.
const char *Scanner::SkipDeclaration(const char *p, bool topLevel) {
    p += 5;
    const char *encoding = nullptr, *encodingEnd = nullptr;
    while (p < m_end) {
        if (*p == '>') {
            if (topLevel && !m_utf8 && !m_encodingKnown) {
                // Only the first top-level declaration decides, and only
                // while no byte-order mark did.
                m_encodingKnown = true;
                m_utf8 = !encoding || encoding == encodingEnd || StartsWith(encoding, encodingEnd, "utf-8", true) ||
                         StartsWith(encoding, encodingEnd, "utf8", true);
            }
            return p + 1;
        }
        p = SkipSpace(p, m_end);
        if (p >= m_end) break;
        bool isEncoding = StartsWith(p, m_end, "encoding", true);
        if (StartsWith(p, m_end, "version", true) || isEncoding || StartsWith(p, m_end, "standalone", true)) {
            while (p < m_end && IsNameCharacter(*p)) ++p;
            p = SkipSpace(p, m_end);
            if (p >= m_end || *p != '=') return nullptr;
            p = SkipSpace(p + 1, m_end);
            if (p >= m_end) return nullptr;
            const char *start = nullptr, *stop = nullptr;
            p = SkipValue(p, &start, &stop);
            if (!p) return nullptr;
            if (isEncoding) {
                encoding = start;
                encodingEnd = stop;
            }
        } else {
            while (p < m_end && *p != '>' && !IsSpace(*p)) ++p;
        }
    }
    return nullptr;
}

bool Scanner::WithinDepth(const char *p) {
    int depth = 0;
    while (p < m_end) {
        if (*p != '<') {
            if (depth > 0) {
                p = Step(p);  // text
                continue;
            }
            // Between top-level nodes only blanks (and in UTF-8 byte-order
            // marks) are skipped; anything else ends the parse.
            if (IsSpace(*p)) {
                ++p;
            } else if (m_utf8 &&
                       (StartsWith(p, m_end, "\xEF\xBB\xBF", false) || StartsWith(p, m_end, "\xEF\xBF\xBE", false) ||
                        StartsWith(p, m_end, "\xEF\xBF\xBF", false))) {
                p += 3;
            } else {
                return true;
            }
            continue;
        }
        // In TinyXML's order of recognition; where TinyXML stops with an
        // error, nothing after it is parsed and the scan ends.
        if (depth > 0 && StartsWith(p, m_end, "</", false)) {
            --depth;
            p = SkipPast(p + 2, m_end, ">");
        } else if (StartsWith(p, m_end, "<?xml", true)) {
            p = SkipDeclaration(p, depth == 0);
            if (!p) return true;
        } else if (StartsWith(p, m_end, "<!--", false)) {
            p = SkipPast(p + 4, m_end, "-->");
        } else if (StartsWith(p, m_end, "<![CDATA[", false)) {
            p = SkipPast(p + 9, m_end, "]]>");
        } else if (p + 1 < m_end && (IsAlpha(p[1]) || p[1] == '_')) {
            if (++depth > m_limit) return false;
            // The name, then attributes up to '>' or "/>".
            const char *q = p + 1;
            while (q < m_end && IsNameCharacter(*q)) ++q;
            for (;;) {
                q = SkipSpace(q, m_end);
                if (q >= m_end) return true;
                if (*q == '/') {
                    if (q + 1 >= m_end || q[1] != '>') return true;
                    --depth;
                    q += 2;
                    break;
                }
                if (*q == '>') {
                    ++q;
                    break;
                }
                if (!IsAlpha(*q) && *q != '_') return true;
                while (q < m_end && IsNameCharacter(*q)) ++q;
                q = SkipSpace(q, m_end);
                if (q >= m_end || *q != '=') return true;
                q = SkipSpace(q + 1, m_end);
                if (q >= m_end) return true;
                const char *start = nullptr, *stop = nullptr;
                q = SkipValue(q, &start, &stop);
                if (!q) return true;
            }
            p = q;
        } else {
            // "<!DOCTYPE ...>", "<?pi ...>", "</" outside any element and any
            // other '<': unknown markup up to the first '>'.
            p = SkipPast(p + 1, m_end, ">");
        }
    }
    return true;
}

}  // namespace

bool XmlWithinDepth(const char *text, int limit) { return Scanner(text, limit).WithinDepth(text); }

}  // namespace HalynSystem
