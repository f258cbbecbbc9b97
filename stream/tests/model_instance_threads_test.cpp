// The published instance under concurrency: instances constructed and destroyed on two threads while a
// third looks the instance up. Run under ThreadSanitizer (label `threads`).
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "models/lightglue.h"
#include "stream_test_support.h"

namespace {

TEST(ModelInstanceThreadsTest, PublishingAndWithdrawingRaceWithLookups) {
    const std::string path = streamtest::modelPath(streamtest::kLightglueModel);
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::thread reader([&] {
        while (!done.load()) {
            try {
                if (cvml::Lightglue::getInstance() != nullptr) ++found;
            } catch (const std::runtime_error&) {
            }
        }
    });
    std::vector<std::thread> owners;
    for (int t = 0; t < 2; ++t) {
        owners.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                cvml::Lightglue model(path.c_str());
                EXPECT_NE(model.getModule(), nullptr);
            }
        });
    }
    for (std::thread& owner : owners) owner.join();
    done = true;
    reader.join();
    // Whatever the interleaving, the last instance standing withdrew itself.
    EXPECT_THROW(cvml::Lightglue::getInstance(), std::runtime_error);
}

}  // namespace
