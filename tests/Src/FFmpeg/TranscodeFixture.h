// Conversions with a fresh engine per test: configure, run, and read the result back.
#pragma once

#include "FFmpeg/EngineFixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vm::test {

using TOptions = std::vector<std::pair<std::string, std::string>>;

class Transcode : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        dir_ = ScratchDir();
    }

    // Configures a conversion of `inputs` (media names) into dir/name.
    std::string Prepare(const std::vector<std::string> &inputs, const TOptions &options,
        const std::string &name, const TOptions &inputOptions = {}, bool join = false)
    {
        engine_->Reset();
        for (const auto &[option, value] : inputOptions) {
            engine_->SetOption(option, value);
        }
        for (const std::string &input : inputs) {
            EXPECT_TRUE(engine_->AddInputFile(MediaPath(input))) << engine_->LastError();
        }
        for (const auto &[option, value] : options) {
            engine_->SetOption(option, value);
        }
        const std::string out = dir_ + "/" + name;
        EXPECT_GE(engine_->AddOutputFile(out, join), 1) << engine_->LastError();
        return out;
    }

    // Converts on the calling thread; the run must succeed.
    std::string Convert(const std::string &input, const TOptions &options, const std::string &name,
        const TOptions &inputOptions = {})
    {
        const std::string out = Prepare({input}, options, name, inputOptions);
        engine_->Start(false);
        EXPECT_FALSE(engine_->Failed()) << name << ": " << engine_->ErrorMessage();
        EXPECT_TRUE(engine_->Finished()) << name;
        return out;
    }

    double Duration(const std::string &file) { return std::stod(Probe(file, "format=duration")); }

    std::string dir_;
};

// The luma of the first picture of a file, row by row.
std::vector<std::uint8_t> FirstPictureLuma(const std::string &file);
// The largest absolute 16-bit sample of a file's first audio stream.
int PeakSample(const std::string &file);
// The number of video frames ffprobe counts.
int VideoFrames(const std::string &file);

} // namespace vm::test
