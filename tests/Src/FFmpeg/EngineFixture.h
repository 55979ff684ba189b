// A fresh, reset engine per test, with the converter's libraries loaded and the log captured.
#pragma once

#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpegErrors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace vm::test {

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadConverterLibraries();
        engine_ = std::make_unique<TCustomFFmpeg>(8);
        engine_->Reset();
    }

    // The message SetOption raises for name=value, or "" when it raises nothing.
    std::string ErrorOf(const std::string &name, const std::string &value)
    {
        try {
            engine_->SetOption(name, value);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "";
    }

    // An integer codec option of the engine's defaults for a media kind.
    std::int64_t CodecOption(TMediaKind kind, const char *name)
    {
        std::int64_t value = 0;
        EXPECT_GE(ff::av_opt_get_int(engine_->Job().CodecOptions[kind].get(), name, 0, &value), 0)
            << name;
        return value;
    }

    TLogCapture log_;
    std::unique_ptr<TCustomFFmpeg> engine_;
};

} // namespace vm::test
