/* Test hook whose Configure always fails. */
#include "VideoHookApi.h"

/* Returns 1 for any arguments and never writes *context. */
int Configure(void **context, int argc, char *argv[])
{
    (void)context;
    (void)argc;
    (void)argv;
    return 1;
}

/* Ignores every argument and leaves the picture as it was. */
void Process(
    void *context, TVhookPicture *picture, int pixelFormat, int width, int height, int64_t pts)
{
    (void)context;
    (void)picture;
    (void)pixelFormat;
    (void)width;
    (void)height;
    (void)pts;
}
