/*
 * Converts text between GBK, UTF-8 and UTF-16 with two lookup tables, one indexed by GBK code and
 * one searched by character. The functions that read UTF-8 share one decoder, which advances the
 * caller's index by at least one byte per call, so their loops end even on malformed input. Bad
 * input raises no error: it comes out as an escape, a question mark or U+FFFD.
 */
#include "gbk.h"

#include <algorithm>
#include <iterator>

#include "gbk_table.inc"

namespace {

const unsigned first_lead = 0x81;
const unsigned first_trail = 0x40;
const size_t rows = sizeof gbk_table / sizeof gbk_table[0];
const size_t columns = sizeof gbk_table[0] / sizeof gbk_table[0][0];

void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+4E2D gives E4 B8 AD: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of GBK's two-byte code, or 0.
char32_t two_byte(unsigned lead, unsigned trail)
{
    // The lower bounds are tested before subtracting, since the unsigned difference would wrap.
    if (lead < first_lead || lead - first_lead >= rows || trail < first_trail ||
        trail - first_trail >= columns)
        return 0;
    return gbk_table[lead - first_lead][trail - first_trail];
}

// Reads one character of UTF-8 at `i`, moving past it; U+FFFD for a byte
// that starts none.
char32_t next_utf8(const std::string &s, size_t &i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = byte(i);
    const size_t length = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    // A sequence cut short by the end of the string is refused here, before the loop below could
    // read past it.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    char32_t code = length == 1 ? c : c & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Skips only the lead byte, so the byte that broke the sequence is read afresh as a
            // possible start.
            ++i;
            return 0xFFFD;
        }
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    i += length;
    return code;
}

} // namespace

std::string gbk_to_utf8(const std::string &gbk)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < gbk.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const char32_t two =
            i + 1 < gbk.size() ? two_byte(c, static_cast<unsigned char>(gbk[i + 1])) : 0;
        if (two != 0) {
            append_utf8(out, two);
            ++i;
        } else {
            // Only the lead is escaped; the next byte is read again on its own. 81 30 becomes \x81
            // followed by the character 0.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string utf8_to_gbk(const std::string &utf8)
{
    const auto *const first = std::begin(gbk_by_character);
    const auto *const last = std::end(gbk_by_character);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = next_utf8(utf8, i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // The binary search needs gbk_by_character sorted ascending by its first column, the
        // character; the second holds the code, written high byte first.
        const auto *const found = std::lower_bound(
            first, last, c, [](const unsigned short(&pair)[2], char32_t x) { return pair[0] < x; });
        if (found != last && (*found)[0] == c) {
            out += static_cast<char>((*found)[1] >> 8);
            out += static_cast<char>((*found)[1] & 0xFF);
        } else {
            out += '?';
        }
    }
    return out;
}

std::u16string utf8_to_utf16(const std::string &utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = next_utf8(utf8, i);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 less 0x10000 is 0xF600, giving the pair D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}
