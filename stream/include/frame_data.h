/* The plain records that cross libstreampano's function interface and its JNI layer, with their
 * initialise, free and deep-copy functions. Usable from C and C++.
 *
 * Buffers inside the records (frameBuffer, boxData, homography) are owned by the record and come from
 * the system allocator (malloc/realloc); the Free functions release them with free. A record handed
 * to a function must be either zeroed or initialised with its Init function, never uninitialised
 * memory: the Free, Init (for _StitchOutput) and deepCopy functions free the pointers they find. */
#ifndef STREAMPANO_FRAME_DATA_H
#define STREAMPANO_FRAME_DATA_H

#include <stdbool.h>
#include <stdint.h>

#define STREAMPANO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* One camera frame. bufferFormat 0 = NV21, 1 = NV12 (width x height x 3 / 2 bytes), 4 = packed BGR
 * (width x height x 3 bytes); other formats are rejected by frame processing. */
typedef struct FrameDataInput {
    uint8_t* frameBuffer;
    int32_t bufferFormat;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t orientation; /* degrees; 90 turns the frame clockwise for processing */
    int64_t frameTimestamp;
    float accelerometer[3];
    float gyroscope[3];
    int64_t imuTimestamp;
} FrameDataInput;

/* The answer to one frame. boxData holds numBoxes x 4 floats (x, y, width, height as fractions of the
 * displayed frame). */
typedef struct FrameDataOutput {
    bool isKeyframe;
    char localPath[256];
    char compressedPath[256];
    int32_t quality;
    int32_t moveDirection; /* 0 none, 1 content moved left, 2 content moved right */
    int32_t numBoxes;
    float* boxData;
} FrameDataOutput;

/* The assembled panorama. homography holds numImages row-major 3 x 3 matrices, one per keyframe, mapping
 * its displayed pixels into the panorama's layout. The written image is that layout moved to the top-left
 * corner o of its bounding box (the floor of the smallest mapped keyframe corner) and, when it had to be
 * reduced to the configured limits, scaled by s = panoWidth / (layout box width): a keyframe pixel p lands
 * at s (H p - o). */
typedef struct _StitchOutput {
    int32_t numImages;
    float* homography;
    char panoPath[256];
    int32_t panoWidth;
    int32_t panoHeight;
    float score;
    int32_t featureWidth;
    int32_t featureHeight;
    int32_t numBoxes;
    float* boxData;
} StitchOutput;

/* Each function does nothing for a null record (the Init functions then return null). */

/* Zeroes the whole record; returns it. */
STREAMPANO_API FrameDataInput* FrameInput_Init(FrameDataInput* input);
/* Frees frameBuffer and sets it to null; other fields untouched. */
STREAMPANO_API void FrameInput_Free(FrameDataInput* input);
/* Zeroes the whole record without freeing boxData: call FrameOutput_Free first when reusing one. */
STREAMPANO_API FrameDataOutput* FrameOutput_Init(FrameDataOutput* output);
/* Frees boxData and sets it to null; numBoxes untouched. */
STREAMPANO_API void FrameOutput_Free(FrameDataOutput* output);
/* Frees both buffers, zeroes numImages and panoWidth ... numBoxes; panoPath keeps its contents. */
STREAMPANO_API StitchOutput* StitchOutput_Init(StitchOutput* output);
/* Frees homography and boxData, setting both to null. */
STREAMPANO_API void StitchOutput_Free(StitchOutput* output);

/* Copies every field and a fresh copy of the pixel buffer (sized from format, width and height; no
 * buffer for other formats or a non-positive side). Returns 1, or 0 when a record is null or the
 * allocation failed (the destination then has no buffer). */
STREAMPANO_API int deepCopyFrameDataInput(FrameDataInput* destination, const FrameDataInput* source);
/* Copies isKeyframe, localPath, quality, numBoxes and a fresh copy of the boxes (none when numBoxes is
 * not positive or boxData is null). compressedPath and moveDirection of the destination are left as
 * they were. Returns 1; 0 when the allocation failed (numBoxes then 0); -1 when a record is null. */
STREAMPANO_API int deepCopyFrameDataOutput(FrameDataOutput* destination, const FrameDataOutput* source);
/* Copies numImages, panoWidth ... numBoxes and fresh copies of homography and boxData (none when the
 * count is not positive or the buffer is null). panoPath is not copied. Returns 1, or 0 when a record
 * is null or an allocation failed. */
STREAMPANO_API int deepCopyStitchOutput(StitchOutput* destination, const StitchOutput* source);

#ifdef __cplusplus
}
#endif

#endif
