/*
 * Exercises the engine's per-frame callbacks on small clips: a custom hook that edits the decoded
 * bitmap, its stop flag and its thrown exceptions, a loadable hook module, the preview callback
 * set against a preview window, and the refusal of both when video is stream-copied. Each test
 * configures with Prepare, installs callbacks, then runs synchronously with Start(false) before
 * checking call counts and decoded output.
 */
#include "FFmpeg/TranscodeFixture.h"

#include <stdexcept>

namespace vm::test {
namespace {

using Hooks = Transcode;

TEST_F(Hooks, CustomHookChangesTheWrittenPicture)
{
    int calls = 0;
    Prepare({"quadrant.avi"}, {{"vcodec", "ffv1"}}, "hooked.avi");
    // Frame numbers start at 1 and rise by one per call; width 64 with stride 192 means three
    // bytes per pixel and no row padding.
    engine_->HookCallback = [&calls](TCustomFFmpeg &, TBitmap24 &bitmap, bool &, bool &writeBack,
                                std::int64_t, int frameNumber) {
        ++calls;
        EXPECT_EQ(frameNumber, calls);
        EXPECT_EQ(bitmap.Width, 64);
        EXPECT_EQ(bitmap.Stride, 192);
        for (std::uint8_t &byte : bitmap.Pixels) {
            byte = static_cast<std::uint8_t>(255 - byte);
        }
        // writeBack arrives true, so the inverted bitmap is what gets encoded.
        EXPECT_TRUE(writeBack);
    };
    engine_->Start(false);
    ASSERT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_EQ(calls, 25);
    const std::vector<std::uint8_t> luma = FirstPictureLuma(dir_ + "/hooked.avi");
    ASSERT_EQ(luma.size(), 64u * 64u);
    // The index is row * 64 + column: pixel (8, 8) lies in the top-left quadrant and pixel (56,
    // 56) in the bottom-right one.
    EXPECT_LT(luma[8 * 64 + 8], 25) << "the white quadrant came back black";
    EXPECT_GT(luma[56 * 64 + 56], 230);
}

TEST_F(Hooks, StopFlagAndExceptionsOfTheHook)
{
    int calls = 0;
    Prepare({"quadrant.avi"}, {{"vcodec", "ffv1"}}, "stopped.avi");
    engine_->HookCallback
        = [&calls](TCustomFFmpeg &, TBitmap24 &, bool &stop, bool &, std::int64_t, int) {
              ++calls;
              // Setting stop ends the hook calls but not the conversion, which must still succeed.
              stop = true;
          };
    engine_->Start(false);
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_EQ(calls, 1) << "never called again after it asked to stop";

    calls = 0;
    Prepare({"quadrant.avi"}, {{"vcodec", "ffv1"}}, "raising.avi");
    engine_->HookCallback
        = [&calls](TCustomFFmpeg &, TBitmap24 &bitmap, bool &, bool &, std::int64_t, int) {
              ++calls;
              // The bitmap is blacked out before the throw; the check below shows the change is
              // discarded.
              std::fill(bitmap.Pixels.begin(), bitmap.Pixels.end(), 0);
              throw std::runtime_error("hook broke");
          };
    engine_->Start(false);
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    // An exception neither fails the run nor stops later calls; each one is logged with the
    // engine's error text.
    EXPECT_EQ(calls, 25) << "called for every frame";
    EXPECT_TRUE(log_.Contains("Error occurs OnCustomHook: hook broke"));
    EXPECT_GT(FirstPictureLuma(dir_ + "/raising.avi")[8 * 64 + 8], 230)
        << "the bitmap of a raising hook is not written back";
}

TEST_F(Hooks, HookModulesRunOnEveryPicture)
{
    // VIDMARN_HOOK_DIR is a build-time macro; the module must turn the white quadrant dark, as the
    // custom hook above does.
    const std::string hook = std::string(VIDMARN_HOOK_DIR) + "/vhook_invert.so";
    Convert("quadrant.avi", {{"vhook", hook}, {"vcodec", "ffv1"}}, "vhook.avi");
    EXPECT_LT(FirstPictureLuma(dir_ + "/vhook.avi")[8 * 64 + 8], 25);
}

class TFakePreviewer : public TPreviewer
{
public:
    explicit TFakePreviewer(int &shown, int closeAfter) : shown_(shown), closeAfter_(closeAfter) { }
    bool ShowFrame(const TBitmap24 &, int, std::int64_t) override
    {
        // Returns true for the first closeAfter_ frames and false afterwards, which the engine
        // treats as a closed window; with closeAfter 2, calls 1 and 2 return true and call 3
        // returns false.
        return ++shown_ <= closeAfter_;
    }

private:
    // Refers to the test's counter, so the count outlives the previewer.
    int &shown_;
    int closeAfter_;
};

TEST_F(Hooks, PreviewsGoToTheCallbackFirstAndStopWhenTheWindowCloses)
{
    int callbackFrames = 0;
    int windowFrames = 0;
    SetPreviewerFactory(
        [&windowFrames] { return std::make_unique<TFakePreviewer>(windowFrames, 2); });

    Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "previewed.avi");
    engine_->PreviewIntervalUs = 0;
    // Flags 3 sets both preview bits; the callback takes precedence, and the factory's window is
    // never fed.
    engine_->SetPreviewFlags(3);
    engine_->PreviewBitmapCallback
        = [&callbackFrames](TCustomFFmpeg &, const TBitmap24 &bitmap, std::int64_t, int) {
              ++callbackFrames;
              EXPECT_EQ(bitmap.Width, 320);
          };
    engine_->Start(false);
    EXPECT_GT(callbackFrames, 10);
    EXPECT_EQ(windowFrames, 0) << "with both bits only the callback receives frames";

    Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "window.avi");
    engine_->PreviewIntervalUs = 0;
    engine_->SetPreviewFlags(1);
    engine_->Start(false);
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    // After the window reports closed, the engine clears its preview flags and still encodes all
    // 75 frames.
    EXPECT_EQ(windowFrames, 3) << "two shown, the third found the window closed";
    EXPECT_EQ(engine_->PreviewFlags(), 0);
    EXPECT_EQ(VideoFrames(dir_ + "/window.avi"), 75) << "the conversion went on";
    // Clears the factory so later tests do not build previewers that reference this test's
    // counters.
    SetPreviewerFactory({});
}

TEST_F(Hooks, CopiedVideoRefusesHooksAndPreviews)
{
    Prepare({"sample.avi"}, {{"vcodec", "copy"}}, "copy1.avi");
    engine_->SetPreviewFlags(1);
    engine_->HookCallback = [](TCustomFFmpeg &, TBitmap24 &, bool &, bool &, std::int64_t, int) {};
    engine_->Start(false);
    // Copied video is never decoded, so Start refuses a hook or preview; with a hook callback set,
    // the message names CustomHook.
    EXPECT_EQ(engine_->ErrorMessage(),
        "-vcodec copy and CustomHook are incompatible (frames are not decoded)");

    Prepare({"sample.avi"}, {{"vcodec", "copy"}}, "copy2.avi");
    engine_->HookCallback = nullptr;
    engine_->Start(false);
    // With the hook callback cleared, the refusal names PostHooks instead.
    EXPECT_EQ(engine_->ErrorMessage(),
        "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
    engine_->SetPreviewFlags(0);
}

} // namespace
} // namespace vm::test
