#ifndef PALOMIR_PALOMIR_BACKEND_H
#define PALOMIR_PALOMIR_BACKEND_H

/*
 * The backend library's C interface: the eight functions below are all that
 * libpalomir_backend.so exports. A program creates a host, starts unary and
 * server-streaming calls on it by full method name ("palomir.v1.SystemService/
 * GetInfo") with serialized protocol-buffer requests, receives responses, stream
 * messages and rendered frames through callbacks, and destroys the host.
 *
 * Plain C (C11 or C++). Surfaces are read, retained and released through the
 * static inline functions of palomir/palomir_surface.h, which need no library
 * symbol.
 *
 * Threads:
 * - palomir_call, palomir_call_stream, palomir_cancel and
 *   palomir_set_frame_handler may be called from any thread, concurrently, while
 *   the host lives; none of them waits for the host.
 * - Every callback (completion, stream message, frame) runs on the host's own
 *   thread "palomir.host", one at a time, never on the caller's thread and never
 *   inside one of these functions. A completion can run before palomir_call
 *   has returned the call's id to its caller, so a caller that matches
 *   completions to ids must accept either one first.
 * - A callback must return promptly: the host runs nothing else meanwhile. It
 *   may start or cancel calls of its host, but must not destroy it.
 * - palomir_host_create and palomir_delete_catalog run on the caller's thread.
 *
 * Failures: every failure of a call (unknown method, wrong kind, a read-only
 * host, cancellation, the method's own failure) arrives through the call's
 * completion with failed = 1 and a serialized palomir.v1.Error; the starting
 * function always returns an id. Programming errors (a NULL where a value is
 * required, see each function) end the process with a report on standard error.
 */

#ifndef __cplusplus
#include <stdbool.h>
#endif
#include <stddef.h>
#include <stdint.h>

#include "palomir/palomir_surface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A host: the backend's services, its queue thread and its calls. Opaque; lives
 * from a successful palomir_host_create until palomir_host_destroy. */
typedef struct palomir_host palomir_host;

/*
 * How a host starts. Thirteen slots of 8 bytes each, in this order (the layout
 * is fixed and checked below). Every text slot is a NUL-terminated UTF-8 path
 * or text, or NULL for "not given"; the texts are read during the call that
 * receives the record and not kept. Each bool holds 0 or 1. A NULL record means
 * every slot NULL, false or 0.
 */
typedef struct palomir_host_options {
    /* The compute-kernel library file. */
    const char* kernel_library;
    /* The user's home folder: the thumbnail cache, baked results, models and
     * temporary folders that are not given below get their standard places
     * under it. Not given: those folders stay unset. */
    const char* home;
    /* Folder the thumbnail caches lie in. */
    const char* thumbnail_cache;
    /* Folder of the catalog sockets. */
    const char* socket_directory;
    /* The host refuses WRITE methods and the creation of a catalog. */
    bool read_only;
    /* Folder of baked machine-learning results. */
    const char* baked_results_directory;
    /* Folder of the machine-learning models. */
    const char* models_directory;
    /* Where models are downloaded from (a URL). */
    const char* model_source;
    /* Folder of the temporary-file journals. */
    const char* temporary_folders;
    /* The host runs without the application (reported by GetInfo); an
     * application leaves it false. */
    bool headless;
    /* Memory size in bytes from which the host derives its budgets; 0 leaves
     * them to the host. */
    uint64_t memory;
    /* The models folder holds models the program carries and is not changed. */
    bool models_read_only;
    /* The folder of the user's library. */
    const char* library_folder;
} palomir_host_options;

#ifdef __cplusplus
#define PALOMIR_LAYOUT_ASSERT(condition, text) static_assert(condition, text)
#else
#define PALOMIR_LAYOUT_ASSERT(condition, text) _Static_assert(condition, text)
#endif
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, kernel_library) == 0, "kernel_library at 0");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, home) == 8, "home at 8");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, thumbnail_cache) == 16,
                      "thumbnail_cache at 16");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, socket_directory) == 24,
                      "socket_directory at 24");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, read_only) == 32, "read_only at 32");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, baked_results_directory) == 40,
                      "baked_results_directory at 40");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, models_directory) == 48,
                      "models_directory at 48");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, model_source) == 56, "model_source at 56");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, temporary_folders) == 64,
                      "temporary_folders at 64");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, headless) == 72, "headless at 72");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, memory) == 80, "memory at 80");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, models_read_only) == 88,
                      "models_read_only at 88");
PALOMIR_LAYOUT_ASSERT(offsetof(palomir_host_options, library_folder) == 96, "library_folder at 96");
PALOMIR_LAYOUT_ASSERT(sizeof(palomir_host_options) == 104, "palomir_host_options is 104 bytes");
#undef PALOMIR_LAYOUT_ASSERT

/*
 * The end of a call, exactly once per call, on the host thread. failed = 0:
 * bytes are the method's serialized response (length may be 0). failed = 1:
 * bytes are a serialized palomir.v1.Error. The bytes are valid only while the
 * callback runs; copy them to keep them.
 */
typedef void (*palomir_completion_fn)(void* user_data, uint64_t call_id, int32_t failed,
                                      const uint8_t* bytes, size_t length);

/*
 * One serialized stream message of a streaming call (a
 * palomir.v1.SubscribeResponse), zero or more times before the call's
 * completion, on the host thread. The bytes are valid only while the callback
 * runs.
 */
typedef void (*palomir_message_fn)(void* user_data, uint64_t call_id, const uint8_t* bytes,
                                   size_t length);

/*
 * A rendered viewport frame, on the host thread: frame and length are the
 * serialized palomir.v1.Frame; picture is the frame's picture; clipping is its
 * clipping map, or NULL when the frame has none. All are valid only while the
 * callback runs: a receiver that keeps a surface takes a reference with
 * palomir_surface_retain (and marks it in use while it shows it).
 */
typedef void (*palomir_frame_fn)(void* user_data, const uint8_t* frame, size_t length,
                                 palomir_surface* picture, palomir_surface* clipping);

/*
 * Creates a host and starts its thread. options may be NULL. error and
 * error_length must not be NULL. On success returns the host, with *error NULL
 * and *error_length 0. On failure returns NULL with *error pointing to a
 * serialized palomir.v1.Error of *error_length bytes, allocated by the library
 * and owned by the caller, who frees it with palomir_free.
 */
palomir_host* palomir_host_create(const palomir_host_options* options, uint8_t** error,
                                  size_t* error_length);

/*
 * Deletes the catalog package at the path `package` (not NULL), without a
 * host; options (may be NULL) say where the catalog's caches lie. Returns true
 * when the catalog was deleted (a path without a catalog counts as deleted);
 * otherwise false with *error and *error_length set as by palomir_host_create
 * (error and error_length must not be NULL), and nothing was removed when the
 * catalog is open elsewhere. Files in the package folder that are not the
 * catalog's stay, and with them the folder.
 */
bool palomir_delete_catalog(const palomir_host_options* options, const char* package,
                            uint8_t** error, size_t* error_length);

/*
 * Stops the host and frees it: waits until every call has completed (each
 * completion delivered) and the host thread has ended. NULL does nothing. Must
 * not run on the host thread (so never from a callback) nor concurrently with
 * any other use of the same host; the host must not be used afterwards.
 */
void palomir_host_destroy(palomir_host* host);

/*
 * Starts a unary call of `method` (the full method name, NUL-terminated) with
 * the request `data` of `length` bytes (ignored when length is 0). The host
 * copies both before returning. host, method and on_completion must not be
 * NULL, nor data when length is above 0. Returns the call's id: unique within
 * the host, from 1 upwards. on_completion receives user_data, which the
 * library only passes on.
 */
uint64_t palomir_call(palomir_host* host, const char* method, const uint8_t* data, size_t length,
                      palomir_completion_fn on_completion, void* user_data);

/*
 * Starts a server-streaming call, as palomir_call; messages reach on_message
 * until the call completes through on_completion. Both callbacks receive
 * user_data; neither may be NULL.
 */
uint64_t palomir_call_stream(palomir_host* host, const char* method, const uint8_t* data,
                             size_t length, palomir_message_fn on_message,
                             palomir_completion_fn on_completion, void* user_data);

/*
 * Installs `handler` (NULL removes the handler) once the host thread reaches
 * the change; frames delivered before that still go to the previous handler,
 * with its own user_data. host must not be NULL.
 */
void palomir_set_frame_handler(palomir_host* host, palomir_frame_fn handler, void* user_data);

/*
 * Ends the call with CANCELLED unless it has completed. An id never issued or
 * of a completed call is ignored. host must not be NULL.
 */
void palomir_cancel(palomir_host* host, uint64_t call_id);

/* Frees error bytes returned by palomir_host_create or palomir_delete_catalog.
 * NULL does nothing. */
void palomir_free(void* bytes);

#ifdef __cplusplus
}
#endif

#endif /* PALOMIR_PALOMIR_BACKEND_H */
