#include "FFmpeg/X264LegacyOptions.h"

#include <cstring>

namespace vm {
namespace {

// "+a-b+c" as (sign, token) pairs; a token without a sign counts as "+".
std::vector<std::pair<bool, std::string>> FlagTokens(const std::string &value)
{
    std::vector<std::pair<bool, std::string>> tokens;
    std::string::size_type at = 0;
    while (at < value.size()) {
        bool on = true;
        if (value[at] == '+' || value[at] == '-') {
            on = value[at] == '+';
            ++at;
        }
        const auto next = value.find_first_of("+-", at);
        const auto end = next == std::string::npos ? value.size() : next;
        if (end > at) {
            tokens.emplace_back(on, value.substr(at, end - at));
        }
        at = end;
    }
    return tokens;
}

// Legacy "flags2" bits and the libx264 private boolean options that replaced them.
struct TFlagOption
{
    const char *Legacy;
    const char *Option;
    const char *On;
    const char *Off;
};
constexpr TFlagOption kFlags2[] = {
    {"mixed_refs", "mixed-refs", "1", "0"},
    {"wpred", "weightb", "1", "0"},
    {"dct8x8", "8x8dct", "1", "0"},
    {"fastpskip", "fast-pskip", "1", "0"},
    {"mbtree", "mbtree", "1", "0"},
    {"bpyramid", "b-pyramid", "normal", "none"},
};

// Legacy partition flags and the libx264 "partitions" words.
constexpr std::pair<const char *, const char *> kPartitions[] = {
    {"parti8x8", "i8x8"},
    {"parti4x4", "i4x4"},
    {"partp8x8", "p8x8"},
    {"partp4x4", "p4x4"},
    {"partb8x8", "b8x8"},
};

// Tokens of a flags value that have a translation go to `out`; the others are kept in the
// returned flags text for the generic option of the same name.
std::string TranslateFlags(
    const std::string &value, const TFlagOption *table, std::size_t size, TOptionPairs &out)
{
    std::string rest;
    for (const auto &[on, token] : FlagTokens(value)) {
        const TFlagOption *match = nullptr;
        for (std::size_t i = 0; i < size; ++i) {
            if (token == table[i].Legacy) {
                match = &table[i];
            }
        }
        if (match) {
            if (match->Option[0]) {
                out.emplace_back(match->Option, on ? match->On : match->Off);
            }
        } else {
            rest += (on ? "+" : "-") + token;
        }
    }
    return rest;
}

} // namespace

std::optional<TOptionPairs> TranslateLegacyX264Option(
    const std::string &name, const std::string &value)
{
    TOptionPairs out;
    if (name == "flags2") {
        const std::string rest = TranslateFlags(value, kFlags2, std::size(kFlags2), out);
        if (!rest.empty()) {
            out.emplace_back("flags2", rest);
        }
        return out;
    }
    if (name == "flags") {
        // The loop filter: libx264 deblocks by default; "-loop" switches it off.
        static constexpr TFlagOption kLoop[] = {{"loop", "", "", ""}};
        const std::string rest = TranslateFlags(value, kLoop, 1, out);
        for (const auto &[on, token] : FlagTokens(value)) {
            if (token == "loop" && !on) {
                out.emplace_back("x264-params", "no-deblock=1");
            }
        }
        if (!rest.empty()) {
            out.emplace_back("flags", rest);
        }
        return out;
    }
    if (name == "partitions") {
        std::string words;
        for (const auto &[on, token] : FlagTokens(value)) {
            for (const auto &[legacy, word] : kPartitions) {
                if (on && token == legacy) {
                    words += (words.empty() ? "" : ",") + std::string(word);
                }
            }
        }
        out.emplace_back("partitions", words.empty() ? "none" : words);
        return out;
    }
    if (name == "directpred") {
        out.emplace_back("direct-pred", value);
        return out;
    }
    if (name == "cqp") {
        out.emplace_back("qp", value);
        return out;
    }
    if (name == "me_method") {
        out.emplace_back("motion-est", value);
        return out;
    }
    return std::nullopt;
}

} // namespace vm
