/*
 * Maps the numeric codes of the interface to fixed English texts, with one fallback text for
 * numbers it does not know.
 */
#include "error_code.h"

// Takes a plain int, so a caller may pass a number that is no enumerator. The texts are string
// literals: they stay valid for the life of the library and must not be freed or written to. For
// example, the 602 reported for a frame that cannot be processed gives "Stitching process failed".
extern "C" const char* get_error_message(int code) {
    switch (code) {
        case SUCCESS:
            return "Success";
        case IMAGE_WRONG_FORMAT:
            return "Image has the wrong format";
        case IMAGE_EMPTY:
            return "Image is empty";
        case IMAGE_INVALID_SIZE:
            return "Image has an invalid size";
        case IMAGE_LOW_QUALITY:
            return "Image quality is too low";
        case IMAGE_SAVE_FAILED:
            return "Save image failed";
        case MODEL_FILE_NOT_FOUND:
            return "Model file not found";
        case MODEL_INVALID_FORMAT:
            return "Model has an invalid format";
        case MODEL_INIT_FAILED:
            return "Model initialization failed";
        case MODEL_PREDICTION_FAILED:
            return "Model prediction failed";
        case MODEL_POSTPROCESS_FAILED:
            return "Model post-processing failed";
        case STITCH_INIT_FAILED:
            return "Stitching initialization failed";
        case STITCH_PROCESS_FAILED:
            return "Stitching process failed";
        case STITCH_INVALID_PAIR:
            return "Invalid image pair for stitching";
        case STITCH_FAILED:
            return "Stitching failed";
        case STITCH_ZERO_POINT_OF_VIEW:
            return "Zero point of view detected";
        case STITCH_TOO_MANY_KEYFRAMES:
            return "Exceeded maximum number of keyframes";
        case STITCH_RESULT_EMPTY:
            return "Stitching result is empty";
        // Unknown numbers get a text too, so the result is never null and can go straight into a
        // "%s" format.
        default:
            return "Unknown error code";
    }
}
