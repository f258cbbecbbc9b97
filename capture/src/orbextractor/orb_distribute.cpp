#include "orbextractor/orb_extractor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Retail {
namespace {

using NodeList = std::pmr::list<ExtractorNode>;
using SizedNodes = std::vector<std::pair<int, ExtractorNode*>>;

// Divides node and puts its non-empty children at the front of the list, where the walk that is
// under way does not reach them. Children that can be divided again are counted and recorded.
void expand(NodeList& nodes, ExtractorNode& node, SizedNodes& expandable, int& nToExpand) {
    ExtractorNode children[4];
    node.DivideNode(children[0], children[1], children[2], children[3]);
    for (ExtractorNode& child : children) {
        if (child.vKeys.empty()) continue;
        nodes.push_front(std::move(child));
        ExtractorNode& front = nodes.front();
        if (front.vKeys.size() > 1) {
            ++nToExpand;
            expandable.emplace_back(static_cast<int>(front.vKeys.size()), &front);
            front.lit = nodes.begin();
        }
    }
}

bool bySizeThenAddress(const std::pair<int, ExtractorNode*>& a, const std::pair<int, ExtractorNode*>& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::less<ExtractorNode*>()(a.second, b.second);
}

}  // namespace

std::vector<cv::KeyPoint> OrbExtractor::DistributeOctTree(const std::vector<cv::KeyPoint>& vToDistributeKeys, int minX,
                                                          int maxX, int minY, int maxY, int N, int level) {
    return mNodeArena.run([&](std::pmr::memory_resource& memory) {
        return distributeInto(memory, vToDistributeKeys, minX, maxX, minY, maxY, N);
    });
}

std::vector<cv::KeyPoint> OrbExtractor::distributeInto(std::pmr::memory_resource& memory,
                                                       const std::vector<cv::KeyPoint>& vToDistributeKeys, int minX,
                                                       int maxX, int minY, int maxY, int N) {
    // Root nodes side by side, about square. A region more than twice as tall as wide still gets one.
    const int nIni = std::max(1, static_cast<int>(std::round(static_cast<float>(maxX - minX) / (maxY - minY))));
    const float hX = static_cast<float>(maxX - minX) / nIni;

    NodeList lNodes(&memory);
    std::vector<ExtractorNode*> vpIniNodes(nIni);
    for (int i = 0; i < nIni; ++i) {
        ExtractorNode ni;
        ni.UL = cv::Point2i(static_cast<int>(hX * i), 0);
        ni.UR = cv::Point2i(static_cast<int>(hX * (i + 1)), 0);
        ni.BL = cv::Point2i(ni.UL.x, maxY - minY);
        ni.BR = cv::Point2i(ni.UR.x, maxY - minY);
        ni.vKeys.reserve(vToDistributeKeys.size());
        lNodes.push_back(std::move(ni));
        vpIniNodes[i] = &lNodes.back();
    }
    for (const cv::KeyPoint& kp : vToDistributeKeys) vpIniNodes[static_cast<int>(kp.pt.x / hX)]->vKeys.push_back(kp);

    for (auto lit = lNodes.begin(); lit != lNodes.end();) {
        if (lit->vKeys.size() == 1) {
            lit->bNoMore = true;
            ++lit;
        } else if (lit->vKeys.empty()) {
            lit = lNodes.erase(lit);
        } else {
            ++lit;
        }
    }

    const auto nodeCount = [&lNodes] { return static_cast<int>(lNodes.size()); };
    SizedNodes& vSizeAndPointerToNode = mSizeAndPointerToNode;
    SizedNodes& vPrevSizeAndPointerToNode = mPrevSizeAndPointerToNode;

    bool bFinish = false;
    while (!bFinish) {
        int prevSize = nodeCount();
        int nToExpand = 0;
        vSizeAndPointerToNode.clear();

        // Divide every node that still holds more than one keypoint.
        for (auto lit = lNodes.begin(); lit != lNodes.end();) {
            if (lit->bNoMore) {
                ++lit;
                continue;
            }
            expand(lNodes, *lit, vSizeAndPointerToNode, nToExpand);
            lit = lNodes.erase(lit);
        }

        if (nodeCount() >= N || nodeCount() == prevSize) {
            bFinish = true;
        } else if (nodeCount() + 3 * nToExpand > N) {
            // A full round would overshoot the quota: divide the most populated nodes first and stop
            // as soon as the quota is reached.
            while (!bFinish) {
                prevSize = nodeCount();
                vPrevSizeAndPointerToNode = vSizeAndPointerToNode;
                vSizeAndPointerToNode.clear();
                std::sort(vPrevSizeAndPointerToNode.begin(), vPrevSizeAndPointerToNode.end(), bySizeThenAddress);
                for (auto it = vPrevSizeAndPointerToNode.rbegin(); it != vPrevSizeAndPointerToNode.rend(); ++it) {
                    ExtractorNode& node = *it->second;
                    expand(lNodes, node, vSizeAndPointerToNode, nToExpand);
                    lNodes.erase(node.lit);
                    if (nodeCount() >= N) break;
                }
                if (nodeCount() >= N || nodeCount() == prevSize) bFinish = true;
            }
        }
    }

    // The strongest keypoint of every node; the first one wins a tie.
    std::vector<cv::KeyPoint> vResultKeys;
    vResultKeys.reserve(nfeatures);
    for (const ExtractorNode& node : lNodes) {
        const cv::KeyPoint* best = &node.vKeys.front();
        for (const cv::KeyPoint& kp : node.vKeys)
            if (kp.response > best->response) best = &kp;
        vResultKeys.push_back(*best);
    }
    return vResultKeys;
}

}  // namespace Retail
