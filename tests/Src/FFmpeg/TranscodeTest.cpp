#include "FFmpeg/EngineFixture.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

class Transcode : public EngineTest
{
protected:
    // Converts `input` with options into dir/name; the run must succeed.
    std::string Convert(const std::string &input, const TOptions &options, const std::string &name,
        const TOptions &inputOptions = {})
    {
        engine_->Reset();
        for (const auto &[option, value] : inputOptions) {
            engine_->SetOption(option, value);
        }
        EXPECT_TRUE(engine_->AddInputFile(MediaPath(input))) << engine_->LastError();
        for (const auto &[option, value] : options) {
            engine_->SetOption(option, value);
        }
        const std::string out = dir_ + "/" + name;
        EXPECT_EQ(engine_->AddOutputFile(out), 1) << engine_->LastError();
        engine_->Start(false);
        EXPECT_FALSE(engine_->Failed) << name << ": " << engine_->ErrorMessage;
        EXPECT_TRUE(engine_->Finished) << name;
        return out;
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        dir_ = ScratchDir();
    }

    std::string dir_;
};

TEST_F(Transcode, Smoke)
{
    const std::string out
        = Convert("sample.avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, "a.avi");
    EXPECT_EQ(Probe(out, "stream=codec_name"), "mpeg4\nmp2");
    EXPECT_NEAR(std::stod(Probe(out, "format=duration")), 3.0, 0.1);
}

} // namespace
} // namespace vm::test
