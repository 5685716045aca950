#pragma once

// The application library's entry, called by the host program once its QApplication
// exists, on the UI thread.

#include "platform/codec/messenger_api.h"

#include <stdint.h>

#ifdef __cplusplus
class QWidget;
extern "C" {
#else
typedef struct QWidget QWidget;
#endif

#define QORB_APP_EXPORT __attribute__((visibility("default")))

typedef struct QorbAppHostApi {
    uint32_t struct_size; /* sizeof(QorbAppHostApi) of the host */
    int argc;             /* command-line arguments after the program name */
    char **argv;
    const char *flavor;   /* the host's flavour name ("flavor_prod"); may be NULL */
    const qorb_messenger_api *messenger; /* may be NULL: channel calls then get "not implemented" */
    void *host_data;      /* handed back to first_frame */
    void (*first_frame)(void *host_data); /* may be NULL; called once, on the UI thread */
} QorbAppHostApi;

/* Sets up the library and returns the root view (1280x720, not shown; the caller owns it
   and puts it into its window). first_frame is called once the root view has rendered its
   first frame; start-up continues from there. NULL when the library could not start. */
QORB_APP_EXPORT QWidget *qorb_app_start(const QorbAppHostApi *api);

/* Disposes the root view and every manager. */
QORB_APP_EXPORT void qorb_app_stop(QWidget *root);

#ifdef __cplusplus
}
#endif
