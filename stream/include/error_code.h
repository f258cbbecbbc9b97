/* Error codes of libstreampano: what the error callback receives and get_error_message translates.
 * The engine itself reports 602, 603, 604, 606 and 607 (and 405 when a file cannot be written). */
#ifndef STREAMPANO_ERROR_CODE_H
#define STREAMPANO_ERROR_CODE_H

#include "frame_data.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ErrorCode {
    SUCCESS = 0,
    IMAGE_WRONG_FORMAT = 401,
    IMAGE_EMPTY = 402,
    IMAGE_INVALID_SIZE = 403,
    IMAGE_LOW_QUALITY = 404,
    IMAGE_SAVE_FAILED = 405,
    MODEL_FILE_NOT_FOUND = 501,
    MODEL_INVALID_FORMAT = 502,
    MODEL_INIT_FAILED = 503,
    MODEL_PREDICTION_FAILED = 504,
    MODEL_POSTPROCESS_FAILED = 505,
    STITCH_INIT_FAILED = 601,
    STITCH_PROCESS_FAILED = 602,
    STITCH_INVALID_PAIR = 603,
    STITCH_FAILED = 604,
    STITCH_ZERO_POINT_OF_VIEW = 605,
    STITCH_TOO_MANY_KEYFRAMES = 606,
    STITCH_RESULT_EMPTY = 607
} ErrorCode;

/* The message of `code`, "Unknown error code" for a code not in the table; never null. */
STREAMPANO_API const char* get_error_message(int code);

#ifdef __cplusplus
}
#endif

#endif
