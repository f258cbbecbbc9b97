/*
 * Writes the chain of panorama frames as JSON text and converts float points to integer ones. The
 * document is built as a JsonCpp value tree, one object per neighbouring pair of frames, and
 * turned into text in a single step at the end.
 */
#include "core/cvUtil/cv_util.h"

#include <syslog.h>

#include <json/json.h>

#include "core/truncate.h"
#include "pano/invariant.h"
#include "pano/pano_frame.h"

namespace SNP::vis {
namespace {

// JsonCpp's StyledWriter gives the document's form (three spaces, " : ", arrays of numbers on one
// line); Value::toStyledString indents with tabs in this JsonCpp. The writer is deprecated but kept
// for exactly that form.
std::string styled(const Json::Value& document) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(document);
#pragma GCC diagnostic pop
}

Json::Value homographyArray(const cv::Mat& homography) {
    // The element type must be checked because at<float>() below would misread a matrix of
    // doubles.
    PANO_ASSERT(homography.rows == 3 && homography.cols == 3 && homography.type() == CV_32F);
    Json::Value values(Json::arrayValue);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) values.append(static_cast<double>(homography.at<float>(r, c)));
    }
    return values;
}

}  // namespace

std::string CvUtil::generateStitchingInfo(const std::vector<PanoFrame*>& frames, int bestIndex) {
    // Only a single frame gives the empty string; an empty list goes on and yields a document
    // whose "pair" array is empty.
    if (frames.size() == 1) return {};
    Json::Value document(Json::objectValue);
    document["bestPov"] = bestIndex;
    document["resize"] = 0.25;
    // A reference into the document, so the pairs appended below land in it directly.
    Json::Value& pairs = document["pair"] = Json::Value(Json::arrayValue);
    // Three frames give the pairs (0, 1) and (1, 2). Frame 0 has no predecessor, so its own
    // relative homography is not written.
    for (size_t i = 1; i < frames.size(); ++i) {
        Json::Value pair(Json::objectValue);
        pair["homography"] = homographyArray(frames[i]->getRelativeHomo());
        pair["image1Index"] = static_cast<int>(i - 1);
        pair["image1UUID"] = frames[i - 1]->getFrameUUID();
        pair["image2Index"] = static_cast<int>(i);
        pair["image2UUID"] = frames[i]->getFrameUUID();
        pair["pixelCorrespondence"] = Json::Value(Json::arrayValue);
        pairs.append(pair);
    }
    const std::string text = styled(document);
    syslog(LOG_CRIT, "generateStitchingInfo:%s", text.c_str());
    return text;
}

void CvUtil::convertPoint2fToPoint2i(const std::vector<cv::Point2f>& src, std::vector<cv::Point>& dst) {
    dst.clear();
    dst.reserve(src.size());
    for (const cv::Point2f& p : src) dst.emplace_back(truncToInt(p.x), truncToInt(p.y));
}

}  // namespace SNP::vis
