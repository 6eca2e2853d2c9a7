// Reads a saved XML crash report back into plain values, so tests can check names, order and formats.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct XmlElement {
  std::wstring name;
  // In document order.
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<XmlElement> children;

  std::vector<std::wstring> AttributeNames() const;
  std::vector<std::wstring> ChildNames() const;
  // Empty when there is no such attribute.
  std::wstring Attribute(const std::wstring& attribute) const;
  const XmlElement* Child(const std::wstring& child) const;
};

// False when the file cannot be loaded as XML.
bool ReadXmlReport(const std::wstring& path, XmlElement& root);
