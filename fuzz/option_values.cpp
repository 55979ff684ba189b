// The value parsers: the first byte picks one, the rest is the value. The results are checked
// against what each parser promises.
#include "FFmpeg/OptionValues.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

using namespace vm;
using namespace vm::options;

namespace {

// Turns a broken promise into an abort, which the fuzzer reports along with the value.
void Require(bool condition, const char *what, const std::string &value)
{
    if (!condition) {
        std::fprintf(stderr, "option_values: %s broken for \"%s\"\n", what, value.c_str());
        std::abort();
    }
}

void ParseOne(std::uint8_t which, const std::string &v)
{
    // The low four bits choose the parser. Values 14 and 15 fall to the default case.
    switch (which % 16) {
    case 0:
        (void)ParseBool(v);
        break;
    case 1:
        (void)ParseInt(v);
        break;
    case 2:
        (void)ParseInt64(v);
        break;
    case 3:
        (void)ParseFloat(v);
        break;
    case 4:
        (void)ParseDuration(v, "t");
        break;
    case 5:
        (void)ParseDate(v, "timestamp");
        break;
    case 6: {
        const char *cursor = v.c_str();
        (void)ReadLong(cursor);
        // ReadLong moves the cursor. It must stay between the string's start and its terminator,
        // so a read past the value is caught.
        Require(cursor >= v.c_str() && cursor <= v.c_str() + v.size(), "ReadLong cursor", v);
        break;
    }
    case 7:
        (void)ParseMap(v);
        break;
    case 8:
        (void)ParseMetaDataMap(v);
        break;
    case 9:
        (void)ParseStreamScale(v);
        break;
    case 10: {
        int width = 0, height = 0;
        // Only a parse that reports success is checked, and a refused size is allowed.
        if (ParseFrameSize(v, width, height)) {
            Require(width > 0 && height > 0, "ParseFrameSize positive", v);
        }
        break;
    }
    case 11: {
        AVRational rate {0, 1};
        if (ParseFrameRate(v, rate)) {
            Require(rate.num > 0 && rate.den > 0, "ParseFrameRate positive", v);
        }
        break;
    }
    case 12: {
        const double aspect = ParseAspect(v);
        Require(aspect >= 0, "ParseAspect not negative", v);
        break;
    }
    case 13: {
        std::uint32_t tag = 0;
        // Success must match a length of exactly four bytes: "abcd" must succeed and "abc" must
        // fail.
        Require(ParseFourCC(v, tag) == (v.size() == 4), "ParseFourCC length", v);
        break;
    }
    default: {
        // Bit rates and the other numeric options through the engine's setters.
        static const char *const kNames[] = {"b", "ab", "vb", "maxrate", "bufsize", "r", "s",
            "aspect", "t", "ss", "itsoffset", "timestamp", "qscale", "ar", "ac", "fs"};
        TCustomFFmpeg &engine = fuzz::FreshEngine();
        // The high four bits pick the option name. For which 0x3E, 0x3E % 16 is 14, the default,
        // and 0x3E >> 4 is 3, giving "maxrate". With sixteen names the modulo keeps every index in
        // range.
        engine.SetOption(kNames[static_cast<unsigned>(which >> 4) % std::size(kNames)], v);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Loaded here because the default case reaches the engine.
    fuzz::PrepareLibraries();
    fuzz::TInputReader input(data, size);
    const std::uint8_t which = input.Byte();
    const std::string value = input.Rest();
    try {
        ParseOne(which, value);
    } catch (const std::exception &) {
        // A refused value: the documented answer.
    }
    return 0;
}
