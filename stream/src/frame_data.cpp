// The record functions of the function interface. Sizes are computed in 64 bits from the fields of the
// source record; a non-positive side or count means "no buffer", never a huge allocation.
#include "frame_data.h"

#include <cstdlib>
#include <cstring>

#include "frame_bytes.h"

namespace {

// Four floats per box, 16 bytes, so three boxes take 48.
constexpr size_t kBoxBytes = 4 * sizeof(float);
constexpr size_t kHomographyBytes = 9 * sizeof(float);
// Must equal the length of the localPath arrays: copyPath takes them by reference to this exact
// size, and another length would not compile.
constexpr size_t kPathBytes = 256;

// The sign test comes before the cast, since -1 as a size_t would become an enormous count.
size_t countBytes(int32_t count, size_t unit) {
    return count > 0 ? static_cast<size_t>(count) * unit : 0;
}

// Replaces *destination with a copy of the `bytes` bytes at `source` (with null when there is nothing
// to copy). False when the allocation failed; *destination is then null.
template <typename T>
bool replaceWithCopy(T*& destination, const T* source, size_t bytes) {
    // The old block must come from malloc or be null, and must not be the source itself, which
    // would be gone before the copy.
    std::free(destination);
    destination = nullptr;
    if (source == nullptr || bytes == 0) return true;
    destination = static_cast<T*>(std::malloc(bytes));
    if (destination == nullptr) return false;
    std::memcpy(destination, source, bytes);
    return true;
}

void copyPath(char (&destination)[kPathBytes], const char (&source)[kPathBytes]) {
    // At most 255 characters are taken, so the terminator fits even when the source has none
    // within its 256 bytes.
    const size_t length = strnlen(source, kPathBytes - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

extern "C" {

FrameDataInput* FrameInput_Init(FrameDataInput* input) {
    // Zeroing drops the buffer pointer without freeing it, so a record that still owns a buffer
    // must go through FrameInput_Free first.
    if (input != nullptr) std::memset(input, 0, sizeof(*input));
    return input;
}

void FrameInput_Free(FrameDataInput* input) {
    if (input == nullptr) return;
    std::free(input->frameBuffer);
    input->frameBuffer = nullptr;
}

FrameDataOutput* FrameOutput_Init(FrameDataOutput* output) {
    if (output != nullptr) std::memset(output, 0, sizeof(*output));
    return output;
}

void FrameOutput_Free(FrameDataOutput* output) {
    if (output == nullptr) return;
    std::free(output->boxData);
    // Nulling the pointer makes a second call harmless; numBoxes keeps its old value.
    output->boxData = nullptr;
}

StitchOutput* StitchOutput_Init(StitchOutput* output) {
    if (output == nullptr) return nullptr;
    // Unlike the two frame initialisers, this frees the old arrays first, so the record's pointers
    // must already be null or owned; raw memory has to be zeroed beforehand.
    StitchOutput_Free(output);
    output->numImages = 0;
    output->panoWidth = output->panoHeight = 0;
    output->score = 0.f;
    output->featureWidth = output->featureHeight = 0;
    output->numBoxes = 0;
    return output;
}

void StitchOutput_Free(StitchOutput* output) {
    if (output == nullptr) return;
    std::free(output->homography);
    output->homography = nullptr;
    std::free(output->boxData);
    output->boxData = nullptr;
}

// A record copied onto itself is already its own copy (freeing first would lose the source's buffer).

int deepCopyFrameDataInput(FrameDataInput* destination, const FrameDataInput* source) {
    if (destination == nullptr || source == nullptr) return 0;
    if (destination == source) return 1;
    // The destination's own buffer is held aside because the whole-record assignment below
    // overwrites the pointer with the source's. Putting the copy back afterwards keeps the two
    // records from sharing, and later freeing, one buffer. A 640 x 480 NV21 frame copies 460800
    // bytes; an unknown format gives 0 bytes, hence a null buffer and still success.
    uint8_t* buffer = destination->frameBuffer;
    const size_t bytes = stitchsdk::frameBufferBytes(source->bufferFormat, source->frameWidth, source->frameHeight);
    const bool copied = replaceWithCopy(buffer, source->frameBuffer, bytes);
    *destination = *source;
    destination->frameBuffer = buffer;
    return copied ? 1 : 0;
}

int deepCopyFrameDataOutput(FrameDataOutput* destination, const FrameDataOutput* source) {
    // Null arguments answer -1 here, apart from the 0 of a failed allocation; the other two copy
    // functions answer 0 for both.
    if (destination == nullptr || source == nullptr) return -1;
    if (destination == source) return 1;
    destination->isKeyframe = source->isKeyframe;
    copyPath(destination->localPath, source->localPath);
    destination->quality = source->quality;
    destination->numBoxes = source->numBoxes;
    if (!replaceWithCopy(destination->boxData, source->boxData, countBytes(source->numBoxes, kBoxBytes))) {
        // Without its boxes the record must not announce any, so the count is cleared together
        // with the null pointer.
        destination->numBoxes = 0;
        return 0;
    }
    return 1;
}

int deepCopyStitchOutput(StitchOutput* destination, const StitchOutput* source) {
    if (destination == nullptr || source == nullptr) return 0;
    if (destination == source) return 1;
    destination->numImages = source->numImages;
    destination->panoWidth = source->panoWidth;
    destination->panoHeight = source->panoHeight;
    destination->score = source->score;
    destination->featureWidth = source->featureWidth;
    destination->featureHeight = source->featureHeight;
    destination->numBoxes = source->numBoxes;
    const bool homographyCopied =
        replaceWithCopy(destination->homography, source->homography, countBytes(source->numImages, kHomographyBytes));
    // Tried even when the homographies failed, so neither pointer is left on an old block. After a
    // 0 the counts still hold the source's values, so check the pointers before reading.
    const bool boxesCopied =
        replaceWithCopy(destination->boxData, source->boxData, countBytes(source->numBoxes, kBoxBytes));
    return homographyCopied && boxesCopied ? 1 : 0;
}

}  // extern "C"
