/*
 * Turns a stitcher result code into text, in English or Chinese. stitchErrorMessage looks the code
 * up in one constant table, which is built on the first call and shared by later ones. A code
 * without an entry still yields text, made from its number.
 */
#include "stitcher/stitch_error.h"

#include <map>

#include "pano/never_destroyed.h"

namespace Retail {

namespace {

// Both pointers refer to string literals, which live as long as the program, so an entry owns no
// memory and copying it copies two pointers.
struct Messages {
    const char* english;
    const char* chinese;
};

// Never destroyed: errorMessage may be called on any thread while the process ends.
const std::map<StitchError, Messages>& messageTable() {
    // A function-local static is initialised once even if several threads make the first call
    // together, and the table is const from then on, so lookups need no lock. The map holds one
    // entry per code: listing a code twice would drop one of the two texts without an error.
    static const pano::NeverDestroyed<std::map<StitchError, Messages>> table(std::map<StitchError, Messages>{
        {StitchError::Ok, {"OK", "正常"}},
        {StitchError::InvalidOrientation, {"Invalid orientation", "拍摄角度过大"}},
        {StitchError::TooFewFeatures, {"Failed to track (too few features)", "跟踪失败（特征点不足）"}},
        {StitchError::TooFewMatches, {"Failed to track (too few matches)", "跟踪失败（匹配失败）"}},
        {StitchError::OffTheLine, {"Please follow the line", "请沿着当前路线行走"}},
        {StitchError::TooFar, {"Too far to shoot", "拍摄距离太远"}},
        {StitchError::TooClose, {"Too close to shoot", "拍摄距离太近"}},
        {StitchError::DoNotMove, {"Please don't move", "请勿移动"}},
        {StitchError::TurnRight, {"Turn to the right", "请向右转"}},
        {StitchError::TurnLeft, {"Turn to the left", "请向左转"}},
        {StitchError::TurnTop, {"Turn to the top", "请向上转"}},
        {StitchError::TurnBottom, {"Turn to the bottom", "请向下转"}},
        {StitchError::TurnClockwise, {"Turn clockwise", "顺时针转"}},
        {StitchError::TurnCounterClockwise, {"Turn counter-clockwise", "逆时针转"}},
        {StitchError::ExceedMaxImageNumber, {"Exceed max image number", "超出最大图片数量"}},
        {StitchError::LowStitchingQuality,
         {"Low stitching quality", "最新一张图片的拼接质量较差（可能是拍摄角度过大或排面空缺），请检查是否拼接有误"}},
        {StitchError::ReturnToLastLocation,
         {"Return to the last shooting location for tracking", "请返回最后一个拍摄位置重新跟踪"}},
        {StitchError::CannotDeleteFirstImage, {"Cannot delete the first image", "无法删除第一张图片"}},
        {StitchError::InvalidTaskDirectory, {"Invalid task directory", "无效的任务目录"}},
        {StitchError::FailedToSaveImage, {"Failed to save image", "保存图片失败"}},
        {StitchError::InvalidPanoramaSize, {"Invalid panorama size", "无效的拼图尺寸"}},
        // InvalidPreviewSize (303) has no message of its own and reads as an unknown code.
        {StitchError::InvalidPreviewAspectRatio, {"Invalid preview aspect ratio", "无效的预览宽高比"}},
        {StitchError::InvalidModel, {"Invalid model", "无效的模型文件"}},
        {StitchError::InvalidConfiguration, {"Invalid configuration", "无效的模型配置文件"}},
        {StitchError::OutOfMemory, {"Out of memory", "内存不足"}},
        {StitchError::UninitializedModel, {"Infer with uninitialized model", "模型未初始化"}},
        {StitchError::FailedToInfer, {"Failed to infer", "模型推理失败"}},
        {StitchError::SdkNotInitialized, {"Start task before initializing SDK", "SDK未初始化"}},
        {StitchError::FailedToInitializeLogger, {"Failed to initialize logger", "日志初始化失败"}},
        {StitchError::NoGyroscope, {"No gyroscope found", "没有陀螺仪"}},
        {StitchError::NoSensor, {"No sensor found", "没有传感器"}},
    });
    return *table;
}

}  // namespace

std::string stitchErrorMessage(StitchError code, bool chinese) {
    const auto& table = messageTable();
    // find, not operator[]: a missing code must be told apart from a present one, and the const
    // table cannot take a new entry.
    auto it = table.find(code);
    if (it != table.end()) return chinese ? it->second.chinese : it->second.english;
    // The number keeps an unlisted code traceable: InvalidPreviewSize gives "Unknown Error (303)".
    const std::string number = std::to_string(static_cast<int>(code));
    return chinese ? "未知错误（" + number + "）" : "Unknown Error (" + number + ")";
}

}  // namespace Retail
