// The picture rotation of the presenters: small vector and ray types and the 4x4 transform that turns
// the corners of the video rectangle. Products snap tiny elements to 0 so that no rotation is an exact
// identity.
#pragma once

class Vector3 {
public:
    float x = 0, y = 0, z = 0;

    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    float Length() const;
    Vector3 operator-(const Vector3& b) const { return Vector3(x - b.x, y - b.y, z - b.z); }
    Vector3& operator+=(const Vector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
};

struct Ray {
    Vector3 translation;
    Vector3 angles;  // radians about x, y and z
    Ray() = default;
    Ray(const Vector3& t, const Vector3& a) : translation(t), angles(a) {}
};

// Row-major; points are row vectors multiplied from the left.
class XForm {
public:
    float m[16];
    bool inverse = false;

    XForm();
    XForm(const Ray& ray, const Vector3& scale, bool inverse);

    Vector3 Apply(const Vector3& p) const;
    // this = this * b, with elements below 1e-7 in magnitude set to 0.
    void Multiply(const XForm& b);

    static XForm Scale(const Vector3& v);
    static XForm Translate(const Vector3& v);
    static XForm RotateX(float a);
    static XForm RotateY(float a);
    static XForm RotateZ(float a);
};
