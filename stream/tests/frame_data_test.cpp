// The interface records: their C layout, and the Init, Free and deep-copy functions, with source buffers
// that end at a guard page so that reading one byte too many faults.
#include <malloc.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "error_code.h"
#include "frame_data.h"
#include "pano/testing/guard_page_buffer.h"

// Checks the plain C records exchanged with callers: their layout, the functions that initialise,
// free and deep-copy them, and the texts for error codes. The layout is compared by index between
// streamPanoCLayout and the sizes and offsets computed here. The copy tests fill a source record,
// give the destination older contents, copy, and then look at which fields were replaced, kept or
// cleared. Buffers that a record has to release come from malloc or calloc, while those of a
// GuardPageBuffer stay with that object, so a record pointing at one is never passed to a Free
// function.
extern "C" size_t streamPanoCLayout(int which);

namespace {

using pano::testing::GuardPageBuffer;

TEST(FrameDataTest, RecordsHaveTheSameLayoutInCAndCxx) {
    // The position in this array is the index passed to streamPanoCLayout, so a new entry or a
    // changed order must be made on both sides, along with the loop's limit of 10.
    const size_t cxx[] = {
        sizeof(FrameDataInput),  offsetof(FrameDataInput, frameTimestamp), offsetof(FrameDataInput, imuTimestamp),
        sizeof(FrameDataOutput), offsetof(FrameDataOutput, localPath),     offsetof(FrameDataOutput, boxData),
        sizeof(StitchOutput),    offsetof(StitchOutput, panoPath),         offsetof(StitchOutput, boxData),
        sizeof(ErrorCode)};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(streamPanoCLayout(i), cxx[i]) << i;
    // The field order of the records: a one-byte flag, then the two paths right after it.
    EXPECT_EQ(offsetof(FrameDataOutput, localPath), 1u);
    // The flag takes byte 0 and localPath the next 256, and char arrays need no padding, so the
    // second path starts at 1 + 256 = 257.
    EXPECT_EQ(offsetof(FrameDataOutput, compressedPath), 257u);
    EXPECT_EQ(offsetof(StitchOutput, panoPath), 16u);
    // Three floats of 4 bytes make 12, so the gyroscope values follow the accelerometer's without
    // a gap.
    EXPECT_EQ(offsetof(FrameDataInput, accelerometer) + 12, offsetof(FrameDataInput, gyroscope));
}

TEST(FrameDataTest, NullRecordsAreIgnored) {
    EXPECT_EQ(FrameInput_Init(nullptr), nullptr);
    EXPECT_EQ(FrameOutput_Init(nullptr), nullptr);
    EXPECT_EQ(StitchOutput_Init(nullptr), nullptr);
    FrameInput_Free(nullptr);
    FrameOutput_Free(nullptr);
    StitchOutput_Free(nullptr);
    FrameDataInput input{};
    FrameDataOutput output{};
    StitchOutput stitch{};
    EXPECT_EQ(deepCopyFrameDataInput(nullptr, &input), 0);
    EXPECT_EQ(deepCopyFrameDataInput(&input, nullptr), 0);
    // The return codes differ between the records: a null argument gives -1 here but 0 from the
    // other two copies. The destination is the first argument, and a completed copy returns 1.
    EXPECT_EQ(deepCopyFrameDataOutput(nullptr, &output), -1);
    EXPECT_EQ(deepCopyFrameDataOutput(&output, nullptr), -1);
    EXPECT_EQ(deepCopyStitchOutput(nullptr, &stitch), 0);
    EXPECT_EQ(deepCopyStitchOutput(&stitch, nullptr), 0);
}

TEST(FrameDataTest, InitAndFreeOfTheFrameRecords) {
    FrameDataOutput output{};
    // The fill leaves every field non-zero, so Init has real work to do. It also turns boxData
    // into a meaningless address, which is why a real allocation replaces it before Free runs.
    std::memset(&output, 0x5a, sizeof(output));
    output.boxData = static_cast<float*>(std::malloc(16));
    output.numBoxes = 1;
    FrameOutput_Free(&output);
    EXPECT_EQ(output.boxData, nullptr);
    EXPECT_EQ(output.numBoxes, 1);  // untouched by Free
    FrameOutput_Free(&output);      // nothing left to free
    EXPECT_EQ(FrameOutput_Init(&output), &output);
    const FrameDataOutput zero{};
    EXPECT_EQ(std::memcmp(&output, &zero, sizeof(output)), 0);

    FrameDataInput input{};
    std::memset(&input, 0x5a, sizeof(input));
    // The frameBuffer still holds the fill pattern here, so Init has to overwrite the pointer
    // without freeing it. A caller that owns a buffer must therefore call Free before Init, unlike
    // with StitchOutput_Init, which frees.
    EXPECT_EQ(FrameInput_Init(&input), &input);
    const FrameDataInput zeroInput{};
    EXPECT_EQ(std::memcmp(&input, &zeroInput, sizeof(input)), 0);
    input.frameBuffer = static_cast<uint8_t*>(std::malloc(8));
    input.frameWidth = 4;
    FrameInput_Free(&input);
    EXPECT_EQ(input.frameBuffer, nullptr);
    EXPECT_EQ(input.frameWidth, 4);
}

TEST(FrameDataTest, StitchOutputInitFreesItsBuffersAndKeepsThePath) {
    // The record must start zeroed, because StitchOutput_Init frees the pointers it finds.
    StitchOutput output{};
    output.numImages = 2;
    // Two 3 x 3 float matrices take 2 x 9 x 4 = 72 bytes, and one box of four floats takes 16.
    output.homography = static_cast<float*>(std::malloc(72));
    output.boxData = static_cast<float*>(std::malloc(16));
    std::strcpy(output.panoPath, "/out/panorama.jpg");
    output.panoWidth = 100, output.panoHeight = 50, output.score = 2.5f;
    output.featureWidth = 640, output.featureHeight = 480, output.numBoxes = 1;
    EXPECT_EQ(StitchOutput_Init(&output), &output);
    EXPECT_EQ(output.homography, nullptr);
    EXPECT_EQ(output.boxData, nullptr);
    EXPECT_EQ(output.numImages, 0);
    EXPECT_EQ(output.panoWidth + output.panoHeight + output.featureWidth + output.featureHeight + output.numBoxes, 0);
    EXPECT_EQ(output.score, 0.f);
    EXPECT_STREQ(output.panoPath, "/out/panorama.jpg");
}

struct InputCopyCase {
    int format;
    int width;
    int height;
    size_t bytes;  // expected size of the copied buffer, 0 for none
};

TEST(FrameDataTest, DeepCopyOfAnInputCopiesExactlyTheBufferItsSizeDescribes) {
    // Formats 0 and 1 take one and a half bytes per pixel, so 4 x 2 needs 12 and 6 x 3 needs 27;
    // format 4 takes three, so 4 x 2 needs 24. Other formats and sizes that are not positive copy
    // nothing. In the last case -4 x -2 has a positive product, so checking the product alone
    // would let it through.
    const InputCopyCase cases[] = {
        {0, 4, 2, 12}, {1, 4, 2, 12}, {4, 4, 2, 24}, {0, 6, 3, 27},  {2, 4, 2, 0},
        {-1, 4, 2, 0}, {0, -4, 2, 0}, {4, 4, 0, 0},  {4, -4, -2, 0},
    };
    for (const InputCopyCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        GuardPageBuffer pixels(c.bytes, {1, 2, 3, 4, 5, 6, 7});
        FrameDataInput source{};
        source.frameBuffer = pixels.data();
        source.bufferFormat = c.format, source.frameWidth = c.width, source.frameHeight = c.height;
        source.orientation = 90, source.frameTimestamp = 1234567890123, source.imuTimestamp = -5;
        source.accelerometer[2] = 9.81f, source.gyroscope[0] = 0.5f;
        FrameDataInput copy{};
        // The destination starts with a block too small for any of the images, so writing into it
        // instead of allocating a new one would overrun it.
        copy.frameBuffer = static_cast<uint8_t*>(std::malloc(3));  // replaced
        ASSERT_EQ(deepCopyFrameDataInput(&copy, &source), 1);
        // With nothing to copy, the old buffer still has to go and the pointer become null, while
        // the call returns 1 and the other fields are copied as usual.
        if (c.bytes == 0) {
            EXPECT_EQ(copy.frameBuffer, nullptr);
        } else {
            ASSERT_NE(copy.frameBuffer, nullptr);
            EXPECT_NE(copy.frameBuffer, source.frameBuffer);
            // The allocator may round a block up, so its usable size is only a lower-bound check.
            EXPECT_GE(malloc_usable_size(copy.frameBuffer), c.bytes);
            EXPECT_EQ(std::memcmp(copy.frameBuffer, pixels.data(), c.bytes), 0);
        }
        EXPECT_EQ(copy.bufferFormat, c.format);
        EXPECT_EQ(copy.frameWidth, c.width);
        EXPECT_EQ(copy.frameHeight, c.height);
        EXPECT_EQ(copy.orientation, 90);
        EXPECT_EQ(copy.frameTimestamp, 1234567890123);
        EXPECT_EQ(copy.imuTimestamp, -5);
        EXPECT_EQ(copy.accelerometer[2], 9.81f);
        EXPECT_EQ(copy.gyroscope[0], 0.5f);
        FrameInput_Free(&copy);
    }
}

TEST(FrameDataTest, DeepCopyOfAnOutputLeavesCompressedPathAndDirectionAlone) {
    // Three boxes of four floats take 3 x 4 x 4 = 48 bytes, ending at the guard page.
    GuardPageBuffer boxes(48, {0x3f, 0x80, 0, 0});
    FrameDataOutput source{};
    source.isKeyframe = true;
    // All 256 characters are set, so an unbounded string copy would run on into compressedPath.
    // The copy holds 255 of them and its terminator.
    std::memset(source.localPath, 'a', sizeof(source.localPath));  // not terminated: copied up to 255
    std::strcpy(source.compressedPath, "/src/small.jpg");
    source.quality = 7, source.moveDirection = 2, source.numBoxes = 3;
    source.boxData = reinterpret_cast<float*>(boxes.data());

    FrameDataOutput copy{};
    // The destination gets values different from the source's, so a field that was wrongly copied
    // would show.
    std::strcpy(copy.compressedPath, "/dst/kept.jpg");
    copy.moveDirection = 1;
    copy.boxData = static_cast<float*>(std::malloc(4));
    ASSERT_EQ(deepCopyFrameDataOutput(&copy, &source), 1);
    EXPECT_TRUE(copy.isKeyframe);
    EXPECT_EQ(std::string(copy.localPath), std::string(255, 'a'));
    EXPECT_STREQ(copy.compressedPath, "/dst/kept.jpg");
    EXPECT_EQ(copy.moveDirection, 1);
    EXPECT_EQ(copy.quality, 7);
    EXPECT_EQ(copy.numBoxes, 3);
    ASSERT_NE(copy.boxData, nullptr);
    EXPECT_EQ(std::memcmp(copy.boxData, boxes.data(), 48), 0);

    FrameDataOutput none{};
    none.numBoxes = 0;
    // The copy still holds three boxes from the first call, so this also checks that a count of 0
    // drops the old buffer.
    none.boxData = source.boxData;  // a buffer without a count is not copied
    ASSERT_EQ(deepCopyFrameDataOutput(&copy, &none), 1);
    EXPECT_EQ(copy.boxData, nullptr);
    EXPECT_EQ(copy.numBoxes, 0);
}

TEST(FrameDataTest, DeepCopyOfAStitchOutputCopiesItsMatricesButNotThePath) {
    // Each image has one 3 x 3 float matrix of 36 bytes, so the length comes from numImages alone.
    GuardPageBuffer matrices(2 * 36, {0, 0, 0x80, 0x3f});
    StitchOutput source{};
    source.numImages = 2;
    source.homography = reinterpret_cast<float*>(matrices.data());
    std::strcpy(source.panoPath, "/src/panorama.jpg");
    source.panoWidth = 4000, source.panoHeight = 900, source.score = 1.5f;
    source.featureWidth = 640, source.featureHeight = 480;

    StitchOutput copy{};
    std::strcpy(copy.panoPath, "/dst/panorama.jpg");
    ASSERT_EQ(deepCopyStitchOutput(&copy, &source), 1);
    ASSERT_NE(copy.homography, nullptr);
    EXPECT_EQ(std::memcmp(copy.homography, matrices.data(), 72), 0);
    // The source has no boxes, so the copied pointer stays null.
    EXPECT_EQ(copy.boxData, nullptr);
    EXPECT_STREQ(copy.panoPath, "/dst/panorama.jpg");
    EXPECT_EQ(copy.numImages, 2);
    EXPECT_EQ(copy.panoWidth, 4000);
    EXPECT_EQ(copy.panoHeight, 900);
    EXPECT_EQ(copy.score, 1.5f);
    EXPECT_EQ(copy.featureWidth, 640);
    EXPECT_EQ(copy.featureHeight, 480);

    // Copying an empty record over a filled one must clear the matrices and not leave the previous
    // ones behind.
    StitchOutput empty{};
    ASSERT_EQ(deepCopyStitchOutput(&copy, &empty), 1);
    EXPECT_EQ(copy.homography, nullptr);
    EXPECT_EQ(copy.numImages, 0);
}

TEST(FrameDataTest, ARecordCopiedOntoItselfKeepsItsBuffers) {
    FrameDataInput input{};
    input.bufferFormat = 4, input.frameWidth = 2, input.frameHeight = 2;
    // Format 4 at 2 x 2 takes 12 bytes. The mark in the last one shows that the contents survive,
    // which they would not if the copy freed the destination's buffer before reading the source,
    // as both are the same here.
    input.frameBuffer = static_cast<uint8_t*>(std::calloc(12, 1));
    input.frameBuffer[11] = 9;
    EXPECT_EQ(deepCopyFrameDataInput(&input, &input), 1);
    ASSERT_NE(input.frameBuffer, nullptr);
    EXPECT_EQ(input.frameBuffer[11], 9);
    FrameInput_Free(&input);

    FrameDataOutput output{};
    output.numBoxes = 1;
    output.boxData = static_cast<float*>(std::calloc(4, sizeof(float)));
    EXPECT_EQ(deepCopyFrameDataOutput(&output, &output), 1);
    EXPECT_NE(output.boxData, nullptr);
    FrameOutput_Free(&output);

    StitchOutput stitch{};
    stitch.numImages = 1;
    stitch.homography = static_cast<float*>(std::calloc(9, sizeof(float)));
    EXPECT_EQ(deepCopyStitchOutput(&stitch, &stitch), 1);
    EXPECT_NE(stitch.homography, nullptr);
    StitchOutput_Free(&stitch);
}

TEST(FrameDataTest, ErrorMessages) {
    // Codes without a text of their own, such as 400 next to the known 401, or a negative one,
    // share one fallback message instead of a null pointer.
    const std::pair<int, const char*> cases[] = {
        {0, "Success"},
        {401, "Image has the wrong format"},
        {405, "Save image failed"},
        {505, "Model post-processing failed"},
        {602, "Stitching process failed"},
        {603, "Invalid image pair for stitching"},
        {606, "Exceeded maximum number of keyframes"},
        {607, "Stitching result is empty"},
        {400, "Unknown error code"},
        {-1, "Unknown error code"},
    };
    for (const auto& [code, message] : cases) EXPECT_STREQ(get_error_message(code), message) << code;
}

}  // namespace
