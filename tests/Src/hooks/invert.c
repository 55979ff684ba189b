/* Test hook: inverts plane 0 of every picture. Configure counts its calls and keeps its word
 * count in the context; Release counts its calls. */
#include "VideoHookApi.h"

#include <stdlib.h>

typedef struct
{
    int Words;
    int Processed;
} InvertContext;

static int configureCalls;
static int releaseCalls;

int vhook_test_configure_calls(void)
{
    return configureCalls;
}
int vhook_test_release_calls(void)
{
    return releaseCalls;
}
int vhook_test_processed(void *context)
{
    return ((InvertContext *)context)->Processed;
}

int Configure(void **context, int argc, char *argv[])
{
    InvertContext *c = calloc(1, sizeof *c);
    (void)argv;
    if (!c) {
        return -1;
    }
    c->Words = argc;
    *context = c;
    ++configureCalls;
    return 0;
}

void Process(
    void *context, TVhookPicture *picture, int pixelFormat, int width, int height, int64_t pts)
{
    InvertContext *c = context;
    (void)pixelFormat;
    (void)pts;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = picture->data[0] + y * picture->linesize[0];
        for (int x = 0; x < width; ++x) {
            row[x] = (uint8_t)(255 - row[x]);
        }
    }
    ++c->Processed;
}

void Release(void *context)
{
    free(context);
    ++releaseCalls;
}
