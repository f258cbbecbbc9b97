// An object's own copy of a published model's network.
//
// A network must never run two forward passes at once, so whatever runs a model on its own thread (an
// engine's intake, its stitch thread's extractor and matcher) runs its own clone. The clone follows the
// published instance: when another instance is published (a release and a new load, possibly at the same
// address), the next use clones that one. The clone shares the bytes it was built from, so those stay
// alive while it exists and a newly loaded instance never has the same bytes: comparing them tells the
// instances apart.
#pragma once

#include <memory>

#include "models/model_module.h"

namespace cvml {

class ModelClone {
public:
    // The clone of `published` (the module of the instance published now), built on first use and again
    // whenever `published` is another instance's module; null when it cannot be built.
    ModelModule* of(const ModelModule& published) {
        if (!clone_ || !clone_->sharesBytesWith(published)) clone_ = published.clone();
        return clone_.get();
    }

private:
    std::unique_ptr<ModelModule> clone_;
};

}  // namespace cvml
