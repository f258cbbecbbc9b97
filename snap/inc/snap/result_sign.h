// Result codes of the snap stitcher and the action codes of its calls.
#pragma once

namespace SNP {

// Every result that leaves the stitch facade is one of these. Streams as its integer value.
enum RESULTSIGN : int {
    RESULT_OK = 0,
    RESULT_BAD_INPUT = -100,            // bad buffer size, format or orientation, or no image
    RESULT_EXCEPTION = -1000,           // an exception escaped the action
    RESULT_TRACK_FAILED = -1001,        // the live frame could not be tracked, or a snap not matched
    RESULT_TOO_FEW_FRAMES = -1002,      // snap while the tracker holds fewer than two frames
    RESULT_UNKNOWN_ACTION = -1003,      // action code not in 0-4
    RESULT_NOTHING_TO_DELETE = -1005,   // delete-last without a panorama or a removable frame
    RESULT_STRANGE_POLYGON = -1006,     // a frame's projected outline is implausible
    RESULT_PANORAMA_TOO_LARGE = -1008,  // panorama bounding box out of range before rendering
    RESULT_EMPTY_FRAMES = -1009,        // the frames have no area
    RESULT_PANORAMA_OVERSIZE = -1010,   // panorama side or area over the limit after rendering
    RESULT_SNAP_OFF_TRACK = -1011,      // a snap's matching disagrees with the tracking: try again
};

// The action of a call (the input record's isUnitImage).
enum ACTION : int {
    ACTION_TRACK = 0,
    ACTION_SNAP = 1,
    ACTION_DELETE_LAST = 2,
    ACTION_RESET = 3,
    ACTION_STITCHING_INFO = 4,
};

}  // namespace SNP
