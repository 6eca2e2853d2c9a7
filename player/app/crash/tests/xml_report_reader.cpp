/*
 * Loads an XML file through the MSXML document object and copies its element tree into plain
 * XmlElement values, which stay usable after COM is shut down. ReadXmlReport starts COM, loads the
 * file and hands the top element to ReadElement, which calls itself for each child element. The
 * XmlElement methods then search the copied vectors in document order.
 */
#include "xml_report_reader.h"

#include <atl.h>
#include <msxml.h>

namespace {

constexpr CLSID kDomDocumentClass = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// A null BSTR becomes an empty string. The length comes from the BSTR itself, not from a search
// for a terminating zero.
std::wstring Text(BSTR text) {
  return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

void ReadElement(IXMLDOMNode* node, XmlElement& element) {
  CComBSTR name;
  node->get_nodeName(&name);
  element.name = Text(name);

  CComPtr<IXMLDOMNamedNodeMap> attributes;
  if (SUCCEEDED(node->get_attributes(&attributes)) && attributes) {
    // Stays 0 if get_length fails, so the loop is then skipped.
    long count = 0;
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i) {
      CComPtr<IXMLDOMNode> attribute;
      if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
      CComBSTR attribute_name, value;
      attribute->get_nodeName(&attribute_name);
      attribute->get_text(&value);
      element.attributes.emplace_back(Text(attribute_name), Text(value));
    }
  }

  CComPtr<IXMLDOMNodeList> children;
  if (FAILED(node->get_childNodes(&children)) || !children) return;
  long count = 0;
  children->get_length(&count);
  for (long i = 0; i < count; ++i) {
    CComPtr<IXMLDOMNode> child;
    DOMNodeType type = NODE_INVALID;
    // Text, comments and other nodes that are not elements are left out, so ChildNames lists
    // elements alone.
    if (FAILED(children->get_item(i, &child)) || !child || FAILED(child->get_nodeType(&type)) || type != NODE_ELEMENT)
      continue;
    element.children.emplace_back();
    // The reference from back() stays valid during the call, because the recursion adds to the
    // child's own vector and not to this one.
    ReadElement(child, element.children.back());
  }
}

}  // namespace

std::vector<std::wstring> XmlElement::AttributeNames() const {
  std::vector<std::wstring> names;
  for (const auto& attribute : attributes) names.push_back(attribute.first);
  return names;
}

std::vector<std::wstring> XmlElement::ChildNames() const {
  std::vector<std::wstring> names;
  for (const XmlElement& child : children) names.push_back(child.name);
  return names;
}

// The first match wins. A missing attribute looks the same as one with an empty value;
// AttributeNames shows the difference.
std::wstring XmlElement::Attribute(const std::wstring& attribute) const {
  for (const auto& entry : attributes)
    if (entry.first == attribute) return entry.second;
  return std::wstring();
}

// The pointer refers into the children vector, so it is good only while this element lives and
// that vector is unchanged.
const XmlElement* XmlElement::Child(const std::wstring& child) const {
  for (const XmlElement& entry : children)
    if (entry.name == child) return &entry;
  return nullptr;
}

bool ReadXmlReport(const std::wstring& path, XmlElement& root) {
  // Fails if the thread already runs COM in another mode; the reading still goes on, but the
  // uninitialize call at the end is skipped to keep the calls balanced.
  HRESULT com = ::CoInitialize(nullptr);
  bool read = false;
  {
    // The enclosing block releases these COM pointers before CoUninitialize runs.
    CComPtr<IXMLDOMDocument> document;
    if (SUCCEEDED(::CoCreateInstance(kDomDocumentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                     reinterpret_cast<void**>(&document)))) {
      VARIANT_BOOL loaded = VARIANT_FALSE;
      CComPtr<IXMLDOMElement> top;
      if (SUCCEEDED(document->load(CComVariant(path.c_str()), &loaded)) && loaded == VARIANT_TRUE &&
          SUCCEEDED(document->get_documentElement(&top)) && top) {
        // Reached only after a successful load, so a failed read leaves the caller's old content
        // as it was.
        root = XmlElement();
        ReadElement(top, root);
        read = true;
      }
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return read;
}
