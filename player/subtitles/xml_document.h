// A small, strict XML reader: elements, attributes, text, CDATA, comments, processing instructions and a
// simple document type declaration; the standard and numeric character references. Malformed input, an
// unknown encoding or nesting deeper than a fixed limit fails the whole load.
#pragma once

#include <afx_string.h>

#include <memory>
#include <utility>
#include <vector>

struct XmlNode {
  bool IsText() const { return isText; }
  // The attribute's value by exact name, or an empty text.
  CString Attribute(const wchar_t* name) const;

  bool isText = false;
  CString name;  // "#text" for text nodes
  CString text;  // text nodes only
  std::vector<std::pair<CString, CString>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;
};

class XmlDocument {
 public:
  // The root element of a file; null when the file cannot be read or is not well-formed.
  static std::unique_ptr<XmlNode> LoadFile(const CString& path);
  static std::unique_ptr<XmlNode> Parse(const char* data, size_t size);
};
