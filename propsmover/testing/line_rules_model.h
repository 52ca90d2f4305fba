// A model of KESTRAM's line rules, written from the rules themselves, byte
// by byte and without the production code: lines are what a 256-byte
// ReadLine delivers (at most 255 bytes, only CR LF ends a line, a cut between
// CR and LF leaves both in the text), a zero byte ends a line's text, a
// keyword line is a tab and PROP in any ASCII case, the sixth line after it
// gets X and the eighth Z, numbers are read as decimal prefixes, and the
// amounts are single precision. The differential test and the props fuzzer
// compare whole runs against it.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace propsmover::testing {

// The pieces a 256-byte ReadLine loop delivers, one byte at a time.
inline std::vector<std::string> Lines(const std::string& in) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::string piece;
        char previous = 0;
        while (piece.size() < 255) {
            char byte = in[pos++];
            if (byte == '\n' && previous == '\r') {
                piece.pop_back();
                break;
            }
            piece += byte;
            if (pos == in.size()) break;
            previous = byte;
        }
        lines.push_back(piece);
    }
    return lines;
}

inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [blanks] [sign] digits [. digits] [e [sign] digits], at least one digit
// before or after the point; anything else reads as 0.
inline double DecimalPrefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t end = i;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    std::size_t digits = 0;
    while (end < text.size() && IsDigit(text[end])) ++end, ++digits;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && IsDigit(text[end])) ++end, ++digits;
    }
    if (digits == 0) return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e])) ++e;
            end = e;
        }
    }
    return std::strtod(text.substr(i, end - i).c_str(), nullptr);
}

inline bool IsKeyword(const std::string& text) {
    if (text.size() != 5 || text[0] != '\t') return false;
    for (std::size_t i = 1; i < 5; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != "\tPROP"[i]) return false;
    }
    return true;
}

inline std::string Moved(double value) {
    if (std::isnan(value)) return "\t\tnan";
    if (std::isinf(value)) return value < 0 ? "\t\t-inf" : "\t\tinf";
    std::vector<char> text(400);
    std::snprintf(text.data(), text.size(), "\t\t%f", value);
    return text.data();
}

// The whole output of a run on `in` with the amounts as typed.
inline std::string Output(const std::string& in, const std::string& xText,
                          const std::string& zText) {
    const auto x = static_cast<float>(DecimalPrefix(xText));
    const auto z = static_cast<float>(DecimalPrefix(zText));
    std::string out;
    int sinceKeyword = -1;  // lines since the last keyword line; -1 before the first
    for (const std::string& piece : Lines(in)) {
        std::string text = piece.substr(0, piece.find('\0'));
        if (IsKeyword(text)) {
            sinceKeyword = 0;
        } else if (sinceKeyword >= 0) {
            ++sinceKeyword;
            if (sinceKeyword == 6) text = Moved(DecimalPrefix(text) + double{x});
            if (sinceKeyword == 8) text = Moved(DecimalPrefix(text) + double{z});
        }
        out += text + "\r\n";
    }
    return out;
}

}  // namespace propsmover::testing
