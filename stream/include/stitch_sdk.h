/* The function interface of libstreampano: engines created from a configuration, fed camera frames on one
 * thread and stopped or reset; the three neural models the engines find by themselves once loaded.
 *
 * Handles are opaque. Every function given a null handle, or one already released, logs an error and
 * answers -1 (processFrame: 1) without doing anything; the library keeps a registry of live handles.
 *
 * The engine runs one stitch thread from start to stop or reset. Call init, start, processFrame, stop,
 * reset and release of one engine from one thread at a time. The result callback runs on the stitch
 * thread before stopStitcher returns; the error callback on the calling thread (602 a frame that cannot
 * be processed, 606 the keyframe store is full) or on the stitch thread (603 a pair without transform,
 * 604 stitching failed, 607 nothing to assemble, 405 a file that could not be written). A callback on
 * the stitch thread cannot use its engine (stop, reset, start and release wait for that very thread):
 * every function below that takes the engine's handle, called from there, logs "Error: <function> called
 * from a callback on the stitch thread, refused" and answers -1 (processFrame: 1) without doing anything.
 * A callback on the calling thread may stop, reset or start the engine; it must not release it (the
 * engine is in use below the callback).
 *
 * The init functions of engines and models, and startStitcher, are for C++ callers: construction
 * failures throw std::runtime_error whose text starts with "Error: " (engines) or names the model. No
 * other function lets an exception out: one raised inside is logged ("<function> failed: <what>") and
 * answered like a refused call. Release every engine before releasing a model it may use. */
#ifndef STREAMPANO_STITCH_SDK_H
#define STREAMPANO_STITCH_SDK_H

#include <stddef.h>

#include "error_code.h"
#include "frame_data.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*StitcherResetCallback)(void);
typedef void (*StitcherResultCallback)(StitchOutput* output);
typedef void (*StitcherErrorCallback)(ErrorCode code);

/* An engine configured by the JSON file at config_path, or by `length` bytes of JSON text, writing its
 * keyframes and "panorama.jpg" into output_dir (created when missing). All three callbacks are required;
 * the reset callback is never called by the engine. The result record stays owned by the engine and is
 * valid during the callback only. */
STREAMPANO_API void* initStitcher(const char* config_path, const char* output_dir, StitcherResetCallback reset,
                                  StitcherResultCallback result, StitcherErrorCallback error);
STREAMPANO_API void* initStitcherFromBuffer(const char* config_buffer, size_t length, const char* output_dir,
                                            StitcherResetCallback reset, StitcherResultCallback result,
                                            StitcherErrorCallback error);
/* Starts stitching (after a reset when the engine was started already); the float is not used. 0; throws
 * std::runtime_error("Error: stitcher thread failed to start") when the thread cannot be created. */
STREAMPANO_API int startStitcher(void* handle, float unused);
/* Ends stitching: the result (or an error) reaches its callback before this returns. 0. */
STREAMPANO_API int stopStitcher(void* handle);
/* One camera frame; the answer goes into `output`. 0; 1 when an error was reported through the error
 * callback. The buffer must hold the bytes its format and size call for (see FrameDataInput). Between
 * start and stop a frame is kept as a keyframe once the view has moved at least 10 pixels since the last
 * keyframe (the frames' shifts added up) and more than key_frame_sep milliseconds have passed; after stop,
 * frames are tracked and answered but not kept until the next start. Refused with 602 before anything
 * changes (no frame counted, no keyframe stored): a null input or output record, a null buffer, a side
 * below 1 or above 16384, and a frame whose long side is more than 120 times its short side (optical flow
 * runs on a copy whose long side is 240 pixels, and needs 2 pixels across the short side). A failure
 * inside the image library is logged and reported as 602 too. */
STREAMPANO_API int processFrame(void* handle, const FrameDataInput* input, FrameDataOutput* output);
/* Abandons stitching and deletes the keyframe files, synchronously. 0. */
STREAMPANO_API int resetStitcherAsync(void* handle);
/* Stops the stitch thread without a result and destroys the engine, deleting the files of the keyframes
 * it still stores. 0. */
STREAMPANO_API int releaseStitcher(void* handle);
/* The engine keeps no unit prediction for this query: returns 0 (boxes) and leaves *boxes untouched. */
STREAMPANO_API int getUnitPrediction(void* handle, float** boxes);

/* The unit detector, the learned keypoint model and the learned matcher, loaded from a file or from
 * `length` bytes and published for every engine of the process. A null path or buffer gives a null
 * handle (logged); a model that cannot be loaded throws. */
STREAMPANO_API void* initUnitDetector(const char* path);
STREAMPANO_API void* initUnitDetectorFromBuffer(const void* buffer, size_t length);
STREAMPANO_API void* initXFeature(const char* path);
STREAMPANO_API void* initXFeatureFromBuffer(const void* buffer, size_t length);
STREAMPANO_API void* initLightglue(const char* path);
STREAMPANO_API void* initLightglueFromBuffer(const void* buffer, size_t length);
/* 0; -1 for a null or released handle. */
STREAMPANO_API int releaseUnitDetector(void* handle);
STREAMPANO_API int releaseXFeature(void* handle);
STREAMPANO_API int releaseLightglue(void* handle);

#ifdef __cplusplus
}
#endif

#endif
