/* Test hook with Process alone: no Configure and no Release. Adds 1 to plane 0's first byte. */
#include "VideoHookApi.h"

void Process(
    void *context, TVhookPicture *picture, int pixelFormat, int width, int height, int64_t pts)
{
    (void)pixelFormat;
    (void)width;
    (void)height;
    (void)pts;
    if (!context) {
        picture->data[0][0] = (uint8_t)(picture->data[0][0] + 1);
    }
}
