// The generic option setter: names the dispatcher does not know go to FFmpeg's option contexts.
#include "FFmpeg/OptionValues.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/X264LegacyOptions.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <algorithm>

namespace vm {

namespace {

// Option-flag masks of the media kinds, in the order of CodecOptions.
constexpr int kKindFlags[mkCount]
    = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Sets a dictionary entry; "x264-params" entries accumulate ("a=1:b=2").
void SetEntry(TDictionaryPtr &dictionary, const std::string &name, const std::string &value)
{
    // The dictionary is released to a raw pointer because av_dict_set may replace it, then owned
    // again. For "x264-params" the old value is kept in front: "a=1" plus "b=2" becomes "a=1:b=2".
    // Any other name is overwritten.
    AVDictionary *raw = dictionary.release();
    std::string merged = value;
    if (name == "x264-params") {
        if (const AVDictionaryEntry *old = ff::av_dict_get(raw, name.c_str(), nullptr, 0)) {
            merged = std::string(old->value) + ":" + value;
        }
    }
    ff::av_dict_set(&raw, name.c_str(), merged.c_str(), 0);
    dictionary.reset(raw);
}

// True when `name` is an option of the private class of a codec or format.
bool HasPrivateOption(const AVClass *privateClass, const std::string &name)
{
    // AV_OPT_SEARCH_FAKE_OBJ lets the search run on the class alone, without an instance. A null
    // class means the name is not private to it.
    return privateClass
        && ff::av_opt_find(&privateClass, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

} // namespace

bool TCustomFFmpeg::SetIntOption(const std::string &name, std::int64_t value)
{
    return SetGenericOption(name, std::to_string(value));
}

bool TCustomFFmpeg::SetGenericOption(const std::string &name, const std::string &value)
{
    const std::string n = Trim(name);
    const std::string v = Trim(value);
    // An empty name or value, after trimming, is refused and nothing is set.
    if (n.empty() || v.empty()) {
        return false;
    }
    if (Options.Kind[mkVideo].CodecName == "libx264") {
        // With libx264 as the video codec, a legacy name may turn into several pairs. Each pair is
        // set even after an earlier one fails, because the call comes before the `&&`. The result
        // is true only if every pair was accepted.
        if (auto translated = TranslateLegacyX264Option(n, v)) {
            bool accepted = true;
            for (const auto &[option, optionValue] : *translated) {
                accepted = SetGenericOptionUntranslated(option, optionValue) && accepted;
            }
            return accepted;
        }
    }
    return SetGenericOptionUntranslated(n, v);
}

bool TCustomFFmpeg::SetGenericOptionUntranslated(const std::string &n, const std::string &v)
{
    AVCodecContext *videoOptions = job_.CodecOptions[mkVideo].get();
    // The video options context is the reference in which every kind's option is looked up.
    // Without it nothing can be set.
    if (!videoOptions) {
        return false;
    }
    bool found = false;
    int result = 0;
    // The name is set in each kind's context when the video context has it with that kind's flag;
    // a mask of 0 matches any option. The loop stops at the first negative result.
    for (int kind = 0; kind < mkCount && result >= 0; ++kind) {
        if (ff::av_opt_find(videoOptions, n.c_str(), nullptr, kKindFlags[kind], 0)) {
            found = true;
            result = ff::av_opt_set(job_.CodecOptions[kind].get(), n.c_str(), v.c_str(), 0);
        }
    }
    for (void *context : {static_cast<void *>(job_.FormatOptions.get()),
             static_cast<void *>(job_.ScalerOptions.get())}) {
        // Only a name no codec context knew reaches these. The format context is tried first, then
        // the scaler, and the first one that knows the name takes it.
        if (!found && context && ff::av_opt_find(context, n.c_str(), nullptr, 0, 0)) {
            found = true;
            result = ff::av_opt_set(context, n.c_str(), v.c_str(), 0);
        }
    }
    // A kind letter in front is tried last. For example, "ab" unknown as is sets "b" in the audio
    // context.
    if (!found && n.size() > 1 && (n[0] == 'a' || n[0] == 'v' || n[0] == 's')) {
        AVCodecContext *kindOptions = job_.CodecOptions[n[0] == 'a' ? mkAudio
                                                  : n[0] == 'v'     ? mkVideo
                                                                    : mkSubtitle]
                                          .get();
        if (ff::av_opt_find(kindOptions, n.c_str() + 1, nullptr, 0, 0)) {
            found = true;
            result = ff::av_opt_set(kindOptions, n.c_str() + 1, v.c_str(), 0);
        }
    }
    if (!found) {
        return SetPrivateOption(n, v);
    }
    // The result checked here is that of the last set attempted.
    if (result < 0) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", v.c_str(),
            n.c_str());
        return false;
    }
    // The accepted name is recorded once, still with its kind letter, such as "vb".
    // CopyAcceptedOptions later copies these names into the contexts of each input.
    if (std::find(job_.OptionNames.begin(), job_.OptionNames.end(), n) == job_.OptionNames.end()) {
        job_.OptionNames.push_back(n);
    }
    std::int64_t debug = 0;
    std::int64_t formatDebug = 0;
    ff::av_opt_get_int(videoOptions, "debug", 0, &debug);
    if (job_.FormatOptions) {
        ff::av_opt_get_int(job_.FormatOptions.get(), "fdebug", 0, &formatDebug);
    }
    // A nonzero "debug" or "fdebug" raises the log level to debug. It is checked after every
    // accepted option and is never lowered here.
    if (debug != 0 || formatDebug != 0) {
        FFLogger().SetLogLevel(llDebug);
    }
    return true;
}

bool TCustomFFmpeg::SetPrivateOption(const std::string &name, const std::string &value)
{
    // Options private to the encoders named so far (libx264's "crf", "preset", ...).
    for (const TMediaKind kind : kOutputKinds) {
        const std::string &codecName = Options.Kind[kind].CodecName;
        if (codecName.empty()) {
            continue;
        }
        // Encoders are tried in kOutputKinds order, and only the first one whose private class
        // knows the name gets it. Kinds with no codec named are skipped.
        const AVCodec *encoder = FindEncoderByName(codecName);
        if (encoder && HasPrivateOption(encoder->priv_class, name)) {
            SetEntry(job_.CodecPrivateOptions[kind], name, value);
            return true;
        }
    }
    // Options private to the pending muxer ("muxrate" of the MPEG program stream muxers).
    if (!Options.ForcedFormat.empty()) {
        const AVOutputFormat *format
            = ff::av_guess_format(Options.ForcedFormat.c_str(), nullptr, nullptr);
        if (format && HasPrivateOption(format->priv_class, name)) {
            SetEntry(job_.FormatPrivateOptions, name, value);
            return true;
        }
    }
    return false;
}

// A name accepted with its kind's letter in front ("vb", "ab": "b" of that kind's defaults) is
// copied under the option's own name into codecs of that kind only.
std::string TCustomFFmpeg::KindOptionName(
    const std::string &accepted, const void *source, int flagMask)
{
    // A name shorter than two letters, or one the source knows as is, is kept. Otherwise the
    // letter is dropped only when it matches a kind in flagMask. So "ab" gives "b" under an audio
    // mask, but stays "ab" under a video mask.
    if (accepted.size() < 2
        || ff::av_opt_find(const_cast<void *>(source), accepted.c_str(), nullptr, 0, 0)) {
        return accepted;
    }
    const bool kindMatches = (accepted[0] == 'v' && (flagMask & AV_OPT_FLAG_VIDEO_PARAM))
        || (accepted[0] == 'a' && (flagMask & AV_OPT_FLAG_AUDIO_PARAM))
        || (accepted[0] == 's' && (flagMask & AV_OPT_FLAG_SUBTITLE_PARAM));
    return kindMatches ? accepted.substr(1) : accepted;
}

void TCustomFFmpeg::CopyAcceptedOptions(void *target, const void *source, int flagMask) const
{
    for (const std::string &accepted : job_.OptionNames) {
        const std::string name = KindOptionName(accepted, source, flagMask);
        const AVOption *option
            = ff::av_opt_find(const_cast<void *>(source), name.c_str(), nullptr, flagMask, 0);
        // The option must carry every bit of flagMask, for example both the video and the decoding
        // flag; otherwise it is skipped.
        if (!option || (option->flags & flagMask) != flagMask) {
            continue;
        }
        std::uint8_t *text = nullptr;
        // The value travels as text from source to target under the same name. The buffer
        // av_opt_get allocates is freed whether or not the read succeeded.
        if (ff::av_opt_get(const_cast<void *>(source), name.c_str(), 0, &text) >= 0 && text) {
            ff::av_opt_set(target, name.c_str(), reinterpret_cast<const char *>(text), 0);
        }
        ff::av_free(text);
    }
}

} // namespace vm
