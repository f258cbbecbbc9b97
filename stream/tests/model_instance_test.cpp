// The three models' shared rules: loading from a file and from a buffer, the published instance, the
// mismatch warning when an older instance is released, the order of a release, and models that cannot be
// loaded.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>

#include "models/lightglue.h"
#include "models/unit_detector.h"
#include "models/xfeature.h"
#include "platform/log_capture.h"
#include "stream_test_support.h"

namespace {

using streamtest::modelPath;

// Checks the loading and publishing rules that three model classes share, by running the same
// typed tests on each of them. A Names specialisation gives each class its model file, the name
// used in its messages and the line it logs when loading fails. Constructing a model publishes it
// for getInstance, which throws when nothing is published. That published pointer is shared by the
// whole process, so each test must destroy its models before it ends. The untyped tests at the end
// cover models of the wrong kind and the order of a release.
template <typename Model>
struct Names;
template <>
struct Names<cvml::XFeature> {
    static constexpr const char* file = streamtest::kXFeatureModel;
    static constexpr const char* name = "XFeature";
    static constexpr const char* loadFailureLine = "Error: XFeature load failed";
};
template <>
struct Names<cvml::Lightglue> {
    static constexpr const char* file = streamtest::kLightglueModel;
    static constexpr const char* name = "Lightglue";
    static constexpr const char* loadFailureLine = "Error: Lightglue load failed";
};
template <>
struct Names<cvml::UnitDetector> {
    static constexpr const char* file = streamtest::kDetectorModel;
    static constexpr const char* name = "UnitDetector";
    // This class logs the same words that it throws, with no "Error: " in front, so the expected
    // line cannot be built from the name alone.
    static constexpr const char* loadFailureLine = "UnitDetector failed to load model";
};

template <typename Model>
class ModelInstanceTest : public ::testing::Test {
protected:
    using N = Names<Model>;
    const std::string name = N::name;

    // Turns a lookup into text that can be compared: the exception's message, or "(found)" when an
    // instance is published. A test that expects a failure then shows in its output which of the
    // two happened.
    std::string lookupFailure() {
        try {
            Model::getInstance();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(found)";
    }
};

using Models = ::testing::Types<cvml::XFeature, cvml::Lightglue, cvml::UnitDetector>;
TYPED_TEST_SUITE(ModelInstanceTest, Models);

// Run in one process with other tests, this passes only if they have destroyed the models they
// made.
TYPED_TEST(ModelInstanceTest, NothingIsPublishedBeforeAConstruction) {
    platform::LogCapture log;
    EXPECT_EQ(this->lookupFailure(), this->name + " instance is not initialized");
    EXPECT_TRUE(log.contains(this->name + " instance is not initialized", "STREAM_PANO_SDK"));
}

TYPED_TEST(ModelInstanceTest, LoadsFromAFileAndFromABufferAndPublishes) {
    platform::LogCapture log;
    {
        // Both models live in this block and the second takes over publication from the first.
        // Locals are destroyed in reverse order, so the published one goes first; the lookup after
        // the block shows that the displaced one is not left published.
        TypeParam fromFile(modelPath(TestFixture::N::file).c_str());
        EXPECT_EQ(TypeParam::getInstance(), &fromFile);
        EXPECT_NE(fromFile.getModule(), nullptr);
        const std::vector<char> bytes = streamtest::fileBytes(modelPath(TestFixture::N::file));
        TypeParam fromBuffer(bytes.data(), bytes.size());
        EXPECT_EQ(TypeParam::getInstance(), &fromBuffer);
    }
    EXPECT_TRUE(log.contains(this->name + " loaded"));
    EXPECT_EQ(this->lookupFailure(), this->name + " instance is not initialized");
}

TYPED_TEST(ModelInstanceTest, ReleasingAnOlderInstanceWarnsAndKeepsTheNewerOne) {
    const std::string path = modelPath(TestFixture::N::file);
    platform::LogCapture log;
    // Held by pointer so that the older model can be destroyed first; as two plain locals, the
    // newer one would go first and the mismatch would not arise.
    auto first = std::make_unique<TypeParam>(path.c_str());
    TypeParam second(path.c_str());
    first.reset();
    EXPECT_TRUE(log.contains(this->name + " instance mismatch, possible double deletion"));
    EXPECT_FALSE(log.contains(this->name + " instance released"));
    EXPECT_EQ(TypeParam::getInstance(), &second);
    // contains was asked about the text alone, so the entries are searched again for the priority.
    // This loop would pass with no mismatch entry at all, which is why the check above is needed
    // as well.
    for (const platform::LogCapture::Entry& entry : log.entries()) {
        if (entry.message.find("mismatch") != std::string::npos) {
            EXPECT_EQ(entry.priority, 5);  // WARN
        }
    }
}

TYPED_TEST(ModelInstanceTest, AModelThatCannotBeLoadedIsNeverPublished) {
    const std::string garbage = modelPath("garbage.onnx");
    const std::vector<char> bytes = streamtest::fileBytes(garbage);
    const std::string missing = modelPath("missing.onnx");
    const std::string thrown = this->name + " failed to load model";
    // Each way of loading is tried with bad input: unreadable contents from a path and from a
    // buffer, a missing file, a null path, a null buffer with a length, and a real buffer of
    // length 0.
    const std::vector<std::function<void()>> loads = {
        [&] { TypeParam model(garbage.c_str()); }, [&] { TypeParam model(bytes.data(), bytes.size()); },
        [&] { TypeParam model(missing.c_str()); }, [&] { TypeParam model(static_cast<const char*>(nullptr)); },
        [&] { TypeParam model(nullptr, 16); },     [&] { TypeParam model(bytes.data(), 0); },
    };
    for (size_t i = 0; i < loads.size(); ++i) {
        // A new capture for each load, so a line logged by an earlier failure cannot satisfy the
        // check for this one.
        platform::LogCapture log;
        try {
            loads[i]();
            ADD_FAILURE() << "load " << i << " succeeded";
        } catch (const std::runtime_error& e) {
            // The comparison with a std::string is by contents, not by pointer.
            EXPECT_EQ(e.what(), thrown) << i;
        }
        EXPECT_TRUE(log.contains(TestFixture::N::loadFailureLine)) << i;
        // C++ does not run the destructor of an object whose constructor throws. A model published
        // before its load succeeded would stay published as a dangling pointer, so publication has
        // to come last.
        EXPECT_EQ(this->lookupFailure(), this->name + " instance is not initialized");
    }
}

// A model is found by its tensor names: a network without the class's outputs is refused.
TEST(ModelLoadingTest, AModelOfAnotherKindIsRefused) {
    // Both files load in their own classes in the typed tests above, so a refusal here comes from
    // the mismatch of class and model and not from a bad file.
    const std::vector<char> detector = streamtest::fileBytes(modelPath(streamtest::kDetectorModel));
    const std::string xfeat = modelPath(streamtest::kXFeatureModel);
    EXPECT_THROW(cvml::Lightglue(detector.data(), detector.size()), std::runtime_error);
    EXPECT_THROW(cvml::XFeature(detector.data(), detector.size()), std::runtime_error);
    EXPECT_THROW(cvml::UnitDetector(xfeat.c_str()), std::runtime_error);
}

// A layer that notes, when the network holding it is destroyed, whether a Lightglue instance is still
// published. Registered for the importer's Identity layers (the matcher's casts become such layers) while a
// model loads.
class PublishedAtDestructionProbe : public cv::dnn::Layer {
public:
    // Copies the name, type and blobs from the importer's parameters into the base layer, as the
    // network expects of a layer it creates.
    explicit PublishedAtDestructionProbe(const cv::dnn::LayerParams& params) { setParamsFrom(params); }
    // The lookup throws when nothing is published, and an exception leaving a destructor would end
    // the process, so it is caught here and noted as false.
    ~PublishedAtDestructionProbe() override {
        try {
            cvml::Lightglue::getInstance();
            published().push_back(true);
        } catch (const std::runtime_error&) {
            published().push_back(false);
        }
    }
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<PublishedAtDestructionProbe>(params);
    }
    // The notes must outlive the probes that write them, so they are kept in a static list and not
    // in the layer.
    static std::vector<bool>& published() {
        static std::vector<bool> noted;
        return noted;
    }
};

// A lookup while a model is released finds it either whole or not at all: the instance is withdrawn before
// its network starts to go.
TEST(ModelReleaseTest, AModelIsWithdrawnBeforeItsNetworkIsDestroyed) {
    // The registration covers just this one load; withdrawing it straight afterwards keeps probes
    // out of networks that are loaded later.
    cv::dnn::LayerFactory::registerLayer("Identity", PublishedAtDestructionProbe::create);
    auto model = std::make_unique<cvml::Lightglue>(modelPath(streamtest::kLightglueModel).c_str());
    cv::dnn::LayerFactory::unregisterLayer("Identity");
    ASSERT_EQ(cvml::Lightglue::getInstance(), model.get());
    // Probes destroyed during loading may already have left notes, so the list is cleared to keep
    // just those of the release below.
    PublishedAtDestructionProbe::published().clear();
    model.reset();
    const std::vector<bool>& published = PublishedAtDestructionProbe::published();
    // With no probe in the network the loop below would have nothing to check and would pass, so
    // an empty list has to fail here.
    ASSERT_FALSE(published.empty()) << "the matcher's casts were built as probes";
    for (const bool still : published) EXPECT_FALSE(still) << "the network went while the model was published";
}

}  // namespace
