// What OpenCV's ONNX importer trusts in a model file without checking, checked before the file is
// handed to it.
//
// The importer copies every constant tensor as its dimensions say, whatever bytes the file holds, and
// dereferences the producer of every node input it cannot find and the last layer of a graph without
// outputs: a model file of a few hundred bytes can make it read past the heap buffer it parsed or
// follow a null pointer. Model files come from
// outside (the application's assets, a path it names), so both loaders refuse such files first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pano::onnx {

// True when the bytes are a protobuf ModelProto whose graph (not its subgraphs) satisfies both: every
// constant tensor (initialiser or Constant-node attribute) holds data for at least as many elements as
// its dimensions give, in its raw bytes or its typed list; every node input names a graph input, an
// initialiser or an output of an earlier node; the graph has outputs, each one of those names.
// Otherwise false, with `fault` saying what failed.
bool checkGraph(const uint8_t* data, size_t size, std::string& fault);

}  // namespace pano::onnx
