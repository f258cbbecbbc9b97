// Makes OpenCV fail to allocate a large matrix, as a phone short of memory fails on a panorama's
// canvas (up to 110 MB): while a LargeAllocationsFail lives, every new matrix of more than `bytes`
// bytes raises OpenCV's out-of-memory error. Smaller matrices are allocated as usual.
#pragma once

#include <opencv2/core.hpp>

namespace SNP::testing {

class LargeAllocationsFail : public cv::MatAllocator {
public:
    explicit LargeAllocationsFail(size_t bytes) : limit_(bytes), usual_(cv::Mat::getDefaultAllocator()) {
        cv::Mat::setDefaultAllocator(this);
    }
    ~LargeAllocationsFail() override { cv::Mat::setDefaultAllocator(usual_); }
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        size_t bytes = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i) bytes *= size_t(sizes[i]);
        if (data == nullptr && bytes > limit_) CV_Error(cv::Error::StsNoMem, "Failed to allocate a large matrix");
        return usual_->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return usual_->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { usual_->deallocate(data); }

private:
    size_t limit_;
    cv::MatAllocator* usual_;
};

}  // namespace SNP::testing
