/*
 * Builds 4x4 transforms for points taken as row vectors: translation sits in m[12] to m[14], and
 * each Multiply appends a step that acts after those already in the matrix. The constructor chains
 * the static factories into a forward transform or its inverse, and Apply runs a point through the
 * result without a perspective divide.
 */
#include <subtitles/subpic/video_rotation.h>

#include <cmath>

float Vector3::Length() const { return sqrtf(x * x + y * y + z * z); }

XForm::XForm() {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

XForm::XForm(const Ray& r, const Vector3& s, bool inv) : XForm() {
    inverse = inv;
    if (!inv) {
        Multiply(Scale(s));
        Multiply(RotateZ(r.angles.z));
        Multiply(RotateX(r.angles.x));
        Multiply(RotateY(r.angles.y));
        Multiply(Translate(r.translation));
    } else {
        // Undoes the forward steps in reverse order, because rotations and translations do not
        // commute.
        Multiply(Translate(Vector3(-r.translation.x, -r.translation.y, -r.translation.z)));
        Multiply(RotateY(-r.angles.y));
        Multiply(RotateX(-r.angles.x));
        Multiply(RotateZ(-r.angles.z));
        // A scale of 0 cannot be undone, so that axis stays flat instead of becoming infinite.
        auto recip = [](float v) { return fabsf(v) < 1e-7f ? 0.0f : 1.0f / v; };
        Multiply(Scale(Vector3(recip(s.x), recip(s.y), recip(s.z))));
    }
}

Vector3 XForm::Apply(const Vector3& p) const {
    return Vector3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                   p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

void XForm::Multiply(const XForm& b) {
    // Collected apart, since m is still being read and b may be this same object.
    float p[16];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += m[i * 4 + k] * b.m[k * 4 + j];
            p[i * 4 + j] = fabsf(sum) < 1e-7f ? 0.0f : sum;
        }
    }
    for (int i = 0; i < 16; i++) m[i] = p[i];
}

XForm XForm::Scale(const Vector3& v) {
    XForm t;
    t.m[0] = v.x;
    t.m[5] = v.y;
    t.m[10] = v.z;
    return t;
}

XForm XForm::Translate(const Vector3& v) {
    XForm t;
    t.m[12] = v.x;
    t.m[13] = v.y;
    t.m[14] = v.z;
    return t;
}

XForm XForm::RotateX(float a) {
    XForm t;
    const float c = cosf(a), s = sinf(a);
    t.m[5] = c;
    // With this sign a quarter turn takes (0, 1, 0) to (0, 0, -1).
    t.m[6] = -s;
    t.m[9] = s;
    t.m[10] = c;
    return t;
}

XForm XForm::RotateY(float a) {
    XForm t;
    const float c = cosf(a), s = sinf(a);
    t.m[0] = c;
    t.m[2] = -s;
    t.m[8] = s;
    t.m[10] = c;
    return t;
}

XForm XForm::RotateZ(float a) {
    XForm t;
    const float c = cosf(a), s = sinf(a);
    t.m[0] = c;
    t.m[1] = -s;
    t.m[4] = s;
    t.m[5] = c;
    return t;
}
