#pragma once

#include <cstddef>
#include <string_view>

// Strict UTF-8: what the system's file names, the files it reads and the texts it logs are checked
// against. Header only, no dependencies.
namespace platform::utf8
{

struct Decoded
{
    char32_t codePoint = 0;
    std::size_t length = 0; // 0: the bytes at that place are not a well-formed sequence
};

// The character whose encoding starts at byte `at` of `text`. Refused (length 0): a continuation
// byte where a character should start, a lead byte no character starts with, a sequence cut short
// or broken by a byte that does not continue it, an overlong encoding, a surrogate half and
// anything beyond U+10FFFF.
constexpr Decoded decodeAt (std::string_view text, std::size_t at) noexcept
{
    if (at >= text.size())
        return {};

    const auto lead = (unsigned char) text[at];

    if (lead < 0x80)
        return { lead, 1 };

    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;

    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    }
    else
    {
        return {};
    }

    if (text.size() - at < length)
        return {};

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = (unsigned char) text[at + i];

        if ((next & 0xC0) != 0x80)
            return {};

        codePoint = (codePoint << 6) | (next & 0x3F);
    }

    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};

    return { codePoint, length };
}

// Whether all of `text` is well-formed UTF-8.
constexpr bool isValid (std::string_view text) noexcept
{
    for (std::size_t at = 0; at < text.size();)
    {
        const auto decoded = decodeAt (text, at);

        if (decoded.length == 0)
            return false;

        at += decoded.length;
    }

    return true;
}

} // namespace platform::utf8
