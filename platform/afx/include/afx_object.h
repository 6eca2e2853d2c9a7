// The root object with run-time class information, used to create classes by their descriptor.
#pragma once

#include <windows.h>

// Gives classes a run-time identity, a link to their base and optional creation without naming the
// type. Each class using the macros has one CRuntimeClass record, and identity is the record's
// address, not its name. IsKindOf starts at the virtual GetRuntimeClass and follows the base links
// up to CObject, whose link is null.
class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* (*m_pfnGetBaseClass)();

  // Null when the class cannot be created by its descriptor.
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  // A class counts as derived from itself, and a null base gives FALSE, because the loop ends
  // before comparing null.
  BOOL IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
      if (c == base) return TRUE;
    return FALSE;
  }
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                 \
 public:                                            \
  static CRuntimeClass* GetThisClass();             \
  CRuntimeClass* GetRuntimeClass() const override { \
    return GetThisClass();                          \
  }

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

// The record is a function-local static, built on first use, and the base is reached through a
// function, so nothing depends on the order of static initialization across source files.
#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, create)                              \
  CRuntimeClass* class_name::GetThisClass() {                                                  \
    static CRuntimeClass info = {#class_name, static_cast<int>(sizeof(class_name)), create,    \
                                 []() -> CRuntimeClass* { return RUNTIME_CLASS(base_name); }}; \
    return &info;                                                                              \
  }

#define IMPLEMENT_DYNAMIC(class_name, base_name) AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, nullptr)
// Needs a default constructor; the caller owns the new object.
#define IMPLEMENT_DYNCREATE(class_name, base_name) \
  CObject* class_name::CreateObject() {            \
    return new class_name;                         \
  }                                                \
  AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, class_name::CreateObject)

class CObject {
 public:
  virtual ~CObject() = default;
  static CRuntimeClass* GetThisClass() {
    static CRuntimeClass info = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
    return &info;
  }
  virtual CRuntimeClass* GetRuntimeClass() const { return GetThisClass(); }
  BOOL IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};
