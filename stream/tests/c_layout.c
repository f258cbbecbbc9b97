/* The record header compiled as C: the offsets a C caller sees, for the C++ test to compare. */
#include <stddef.h>

#include "error_code.h"
#include "frame_data.h"

size_t streamPanoCLayout(int which) {
    switch (which) {
        case 0: return sizeof(FrameDataInput);
        case 1: return offsetof(FrameDataInput, frameTimestamp);
        case 2: return offsetof(FrameDataInput, imuTimestamp);
        case 3: return sizeof(FrameDataOutput);
        case 4: return offsetof(FrameDataOutput, localPath);
        case 5: return offsetof(FrameDataOutput, boxData);
        case 6: return sizeof(StitchOutput);
        case 7: return offsetof(StitchOutput, panoPath);
        case 8: return offsetof(StitchOutput, boxData);
        case 9: return sizeof(ErrorCode);
        default: return 0;
    }
}
