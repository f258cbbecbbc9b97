// Completing a shot that tracking accepted, undoing the latest shot, and the task directory that
// records them: one JPEG per shot named by its MD5, "info.json" and "preview.jpg".

#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "stitcher/free_link.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"
#include "utils/md5.h"
#include "utils/utils.h"

namespace Retail {

namespace {

bool encodeJpeg(const cv::Mat& image, int quality, std::vector<uchar>& bytes) {
    try {
        return cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}) && !bytes.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

// Runs a and b on OpenCV's worker threads (one after the other when it has only one) and rethrows
// here what either threw.
void runBoth(const std::function<void()>& a, const std::function<void()>& b) {
    std::exception_ptr failed[2];
    cv::parallel_for_(
        cv::Range(0, 2),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                try {
                    (i == 0 ? a : b)();
                } catch (...) {
                    failed[i] = std::current_exception();
                }
            }
        },
        2);
    for (const std::exception_ptr& f : failed)
        if (f) std::rethrow_exception(f);
}

// dst = src turned 90° clockwise, bands of source rows turned on OpenCV's threads (a single
// cv::rotate of a full-size preview runs on one core and costs as much as the rest of the
// conversion).
void rotateClockwise(const cv::Mat& src, cv::Mat& dst) {
    dst.create(src.cols, src.rows, src.type());
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            cv::Mat band = dst.colRange(src.rows - rows.end, src.rows - rows.start);
            cv::rotate(src.rowRange(rows), band, cv::ROTATE_90_CLOCKWISE);
        },
        4);
}

// Writes the file under a temporary name beside it, synced, renames it into place and syncs the
// folder, so that the file is either its old or its new content, never a truncated mix or an empty
// file, whenever the process or the power stops.
bool replaceFile(const std::string& folder, const std::string& name, const void* data, size_t size) {
    const std::string path = folder + name;
    const std::string temporary = path + ".tmp";
    if (!Utils::saveBinaryToFile(temporary, data, static_cast<int>(size)) ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return Utils::syncDirectory(folder);
}

// The first shot defines the plane's origin: no offset, no distance change, square on in yaw; its
// pitch and roll stay as the sensor gave them. Free-mode shots keep only those two angles as well,
// their placement being homographyOfPano.
void keepOnlyPitchAndRoll(Frame& shot, const Camera& camera, const Pose& planePose) {
    shot.pose.r[0] = 0;
    shot.pose.t[0] = shot.pose.t[1] = shot.pose.t[2] = 0;
    shot.update(shot.pose, camera, planePose, nullptr);
}

}  // namespace

bool Stitcher::isTaskRunning() const {
    return mSdkInitialized && mTaskStarted;
}

int64_t Stitcher::previewFrameBytes() const {
    if (!mSdkInitialized) return 0;
    return int64_t{mConfig.previewWidth} * mConfig.previewHeight * 3 / 2;
}

cv::Size Stitcher::panoramaSize() const {
    return mSdkInitialized ? cv::Size(mConfig.panoWidth, mConfig.panoHeight) : cv::Size();
}

StitchError Stitcher::stitch(uint8_t* panoPixels, uint8_t* roiPixels, size_t panoStride, size_t roiStride) {
    // Without a shot reported by track the store entry is stale (not a key frame, or a deleted shot).
    if (!isTaskRunning() || !mShotPending) return StitchError::SdkNotInitialized;
    PANO_ASSERT(panoPixels && roiPixels);
    PANO_ASSERT(mImageNumber >= 0 && mImageNumber < mConfig.maxImageNum);
    const auto logger = Logger::get();
    logger->info("========== Add Image (index = {}) ==========", mImageNumber);
    Frame& shot = *mImages[mImageNumber];
    PANO_ASSERT(shot.references.empty());

    cv::cvtColor(mKeyYuv, mKeyBgr, mConfig.useNV12 ? cv::COLOR_YUV2BGR_NV12 : cv::COLOR_YUV2BGR_NV21);
    rotateClockwise(mKeyBgr, mKeyBgrRotated);
    cv::resize(mKeyBgrRotated, shot.image, shot.image.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(shot.gray, shot.halfGray, shot.halfGray.size(), 0, 0, cv::INTER_LINEAR);

    // The shot's picture is written before the shot is counted: a shot listed in info.json always
    // has its file, and a failed write leaves the shot pending for another attempt.
    std::vector<uchar> jpeg;
    if (!encodeJpeg(mKeyBgrRotated, mConfig.jpegQuality, jpeg)) {
        logger->error("==> Failed to encode image");
        return StitchError::FailedToSaveImage;
    }
    const std::string md5 = MD5::md5(jpeg.data(), static_cast<int>(jpeg.size()));
    if (!Utils::saveBinaryToFile(mTaskDir + md5 + ".jpg", jpeg.data(), static_cast<int>(jpeg.size()))) {
        logger->error("==> Failed to save image {}.jpg", md5);
        return StitchError::FailedToSaveImage;
    }
    shot.md5 = md5;
    shot.index = mImageNumber++;
    mShotPending = false;

    if (mImageNumber == 1) keepOnlyPitchAndRoll(shot, *mCamera, mPlanePose);
    placeShot(shot);
    PANO_ASSERT(shot.isKeyFrame);
    mPathPlanner->update(&shot);
    mLastFrame->reset();

    logger->info("Updating result ...");
    if (!writeTaskFiles(drawPanoramas(panoPixels, panoStride, roiPixels, roiStride)))
        return StitchError::FailedToSaveImage;
    logger->info("==> Done");
    return StitchError::Ok;
}

void Stitcher::placeShot(Frame& shot) {
    if (!mConfig.useFreeMode) {
        if (mImageNumber > 1) {
            loopClosure();
            globalCalibration();
        }
        return;
    }
    if (mImageNumber > 1) {
        Frame& previous = *mImages[mImageNumber - 2];
        shot.lastImage = &previous;
        const cv::Mat predicted = Utils::findRelativeHomography(shot.pose, previous.pose, *mCamera, mPlanePose);
        const cv::Mat initial = previous.homographyOfPano * predicted;
        trackByECC(&shot, &previous, shot.homographyToLastImage, shot.eccLastImage);
        // Chained by the affine link between the two shots seen square on (see free_link.h).
        const Frame& first = *mImages[0];
        const cv::Matx33d link =
            freeModeLink(cv::Matx33d(shot.homographyToLastImage), squareOnView(previous, first, 0, *mCamera),
                         squareOnView(shot, first, 0, *mCamera), *mCamera, false);
        shot.homographyOfPano = previous.homographyOfPano * cv::Mat(link);
        if (!Utils::isValidHomography(shot.homographyOfPano, *mCamera)) {
            // An implausible alignment: the shot is placed by its pose prediction.
            shot.homographyToLastImage = predicted;
            shot.homographyOfPano = initial;
            shot.references.clear();
            simulateMatches(shot.references[&previous], predicted);
        }
        PANO_ASSERT(Utils::isValidHomography(initial, *mCamera));
        PANO_ASSERT(shot.references.size() == 1);
        if (mConfig.hasGyroscope) placeSquareOnToTheShelf();
    } else {
        shot.lastImage = nullptr;
        Utils::setToIdentity(shot.homographyToLastImage);
        shot.eccLastImage = 1.0;
        Utils::setToIdentity(shot.homographyOfPano);
    }
    Logger::get()->info("==> ECC = {:.3f}", shot.eccLastImage);
    keepOnlyPitchAndRoll(shot, *mCamera, mPlanePose);
}

void Stitcher::placeSquareOnToTheShelf() {
    std::vector<Frame*> shots;
    for (int i = 0; i < mImageNumber; ++i) shots.push_back(mImages[i].get());
    bool found = false;
    const double heading = shelfHeading(shots, *mCamera, found);
    if (!found) return;
    Logger::get()->info("==> Shelf heading = {:.4f}", heading);
    chainSquareOn(shots, heading, *mCamera);
}

StitchError Stitcher::deleteLastImage(uint8_t* panoPixels, uint8_t* roiPixels, size_t panoStride, size_t roiStride) {
    if (!isTaskRunning()) return StitchError::SdkNotInitialized;
    if (mImageNumber < 2) return StitchError::CannotDeleteFirstImage;
    PANO_ASSERT(panoPixels && roiPixels);
    const auto logger = Logger::get();
    logger->info("========== Delete Image (index = {}) ==========", mImageNumber - 1);
    --mImageNumber;
    // A shot reported but not stitched would land after the removed one: tracking starts afresh.
    mShotPending = false;
    mPathPlanner->update(mImages[mImageNumber - 1].get());
    mLastFrame->reset();

    const TaskFiles files = drawPanoramas(panoPixels, panoStride, roiPixels, roiStride);
    logger->info("Updating result ...");
    if (!writeTaskFiles(files)) return StitchError::FailedToSaveImage;
    logger->info("==> Done");
    return StitchError::ReturnToLastLocation;
}

std::string Stitcher::getLastImagePath() const {
    // A stopped task keeps its shots until the next start or free, and so its last shot's path.
    if (!mSdkInitialized || mImageNumber < 1 || mTaskDir.empty()) return "";
    const std::string& md5 = mImages[mImageNumber - 1]->md5;
    return md5.empty() ? "" : mTaskDir + md5 + ".jpg";
}

Stitcher::TaskFiles Stitcher::drawPanoramas(uint8_t* panoPixels, size_t panoStride, uint8_t* roiPixels,
                                            size_t roiStride) {
    if (mConfig.useFreeMode && mConfig.autoAdjustPov) adjustPov();  // both pictures use the new view
    // Both pictures are painted in bands on both cores; then the panorama's JPEG, the longest single
    // step, runs beside the close-up's conversion and the index.
    paintPano();
    updatePanoRoi();
    TaskFiles files;
    runBoth(
        [&] {
            cv::Mat pano(mPano.size(), CV_8UC4, panoPixels, panoStride);
            cv::cvtColor(mPano, pano, cv::COLOR_BGR2RGBA);
            if (!encodeJpeg(mPano, mConfig.jpegQuality, files.preview)) files.preview.clear();
        },
        [&] {
            cv::Mat roi(mPanoRoi.size(), CV_8UC4, roiPixels, roiStride);
            cv::cvtColor(mPanoRoi, roi, cv::COLOR_BGR2RGBA);
            Json::array images;
            images.reserve(static_cast<size_t>(mImageNumber));
            for (int i = 0; i < mImageNumber; ++i) images.push_back(mImages[i]->toJson());
            files.info =
                Json(Json::object{
                         {"camera", mCamera->toJson()}, {"images", std::move(images)}, {"plane", mPlanePose.toJson()}})
                    .dump();
        });
    return files;
}

bool Stitcher::writeTaskFiles(const TaskFiles& files) {
    const auto logger = Logger::get();
    if (!replaceFile(mTaskDir, "info.json", files.info.data(), files.info.size())) {
        logger->error("==> Failed to save info.json");
        return false;
    }
    if (files.preview.empty() || !replaceFile(mTaskDir, "preview.jpg", files.preview.data(), files.preview.size())) {
        logger->error("==> Failed to save preview.jpg");
        return false;
    }
    return true;
}

}  // namespace Retail
