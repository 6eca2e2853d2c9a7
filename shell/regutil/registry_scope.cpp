/*
 * Decides whether a registry path may be touched by splitting it into lowercase components and
 * comparing whole components with the permitted patterns. Extensions are looked up in the table of
 * file types, so a new entry there widens the permitted keys as well. Whatever matches no pattern
 * is refused.
 */
#include "registry_scope.h"

#include <keldix_file_types.h>

#include <cwctype>
#include <vector>

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towlower(c));
  return text;
}

std::vector<std::wstring> Components(const std::wstring& path) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  // The comparison includes the end of the string, so an empty path gives one empty component and
  // "a\" gives "a" and an empty one. The caller relies on those to refuse such paths.
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    parts.push_back(Lower(path.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

bool IsAssociableExtension(const std::wstring& lowered) {
  for (const KeldixFileType& type : kKeldixFileTypes)
    if (Lower(type.extension) == lowered) return true;
  return false;
}

// True when path starts with the components of prefix, each whole.
bool StartsWith(const std::vector<std::wstring>& path, std::initializer_list<const wchar_t*> prefix) {
  if (path.size() < prefix.size()) return false;
  size_t i = 0;
  for (const wchar_t* part : prefix)
    if (path[i++] != part) return false;
  return true;
}

}  // namespace

bool IsAllowedRegistryTarget(HKEY root, const std::wstring& subkey) {
  const std::vector<std::wstring> parts = Components(subkey);
  for (const std::wstring& part : parts)
    if (part.empty()) return false;  // a leading, trailing or doubled separator
  if (root == HKEY_CLASSES_ROOT) {
    // Only the extension key itself is allowed: ".mp3" passes, ".mp3\shell" does not.
    if (parts.size() == 1 && IsAssociableExtension(parts[0])) return true;
    const std::wstring prefix = L"orvalonplayer";
    // "OrvalonPlayer.mp3\shell" passes because ".mp3" remains after the prefix; the components
    // below the class key are not restricted.
    if (parts[0].compare(0, prefix.size(), prefix) == 0 && IsAssociableExtension(parts[0].substr(prefix.size())))
      return true;
    return StartsWith(parts, {L"directory", L"shell", L"orvalonplayer.play"}) ||
           StartsWith(parts, {L"directory", L"shell", L"orvalonplayer.enqueue"});
  }
  if (root == HKEY_CURRENT_USER) {
    if (StartsWith(parts, {L"software", L"maravin", L"orvalonplayer"})) return true;
    // Six fixed components, the extension at index 6 and the choice key at index 7 make eight. The
    // size test comes first so that both indexes exist.
    return parts.size() >= 8 &&
           StartsWith(parts, {L"software", L"microsoft", L"windows", L"currentversion", L"explorer", L"fileexts"}) &&
           IsAssociableExtension(parts[6]) && parts[7] == L"userchoice";
  }
  return false;
}
