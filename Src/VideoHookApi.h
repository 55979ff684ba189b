/* The interface of an external video hook module (a shared library given with the engine's
 * option "vhook"). A module exports, with C linkage:
 *
 *   int  Configure(void **context, int argc, char *argv[]);   0 on success
 *        required only when the option gives more than the module's file name; argv[0] is
 *        the module's file name. *context starts out null.
 *   void Process(void *context, TVhookPicture *picture, int pixelFormat, int width,
 *                int height, int64_t pts);                    required
 *        called on the conversion's worker thread for every decoded picture; it may change the
 *        picture in place. pixelFormat is an AVPixelFormat value, pts in microseconds.
 *   void Release(void *context);                              optional
 */
#ifndef VIDMARN_VIDEO_HOOK_API_H
#define VIDMARN_VIDEO_HOOK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Planes of one picture: data[i] starts plane i, linesize[i] is its stride in bytes. */
typedef struct TVhookPicture
{
    uint8_t *data[4];
    int linesize[4];
} TVhookPicture;

typedef int (*TVhookConfigure)(void **context, int argc, char *argv[]);
typedef void (*TVhookProcess)(
    void *context, TVhookPicture *picture, int pixelFormat, int width, int height, int64_t pts);
typedef void (*TVhookRelease)(void *context);

#ifdef __cplusplus
}
#endif

#endif
