// One candidate or detection of the YOLOv5 detector: a box given by its centre and size, a score
// and a class index. Suppression compares boxes by intersection over union (IoU) and by
// intersection over the smaller box (IoF).
#pragma once

struct Object {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    float score = 0;  // -1 marks a suppressed candidate
    int label = 0;

    float l() const { return x - w / 2; }
    float r() const { return x + w / 2; }
    float t() const { return y - h / 2; }
    float b() const { return y + h / 2; }
    Object& fromLTRB(float left, float top, float right, float bottom);
    float area() const { return w * h; }

    // Orders by decreasing score.
    static bool compare(const Object& a, const Object& b) { return a.score > b.score; }
    float calcIoU(const Object& other) const;
    float calcIoF(const Object& other) const;
};
