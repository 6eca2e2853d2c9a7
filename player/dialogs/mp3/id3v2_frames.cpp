/*
 * Reads and writes single ID3v2 frames by their four-letter ids on a tag that the caller has
 * opened and will save. The getters give an empty string for a missing frame. Most setters first
 * remove the frames of their id and then add at most one new frame, so an empty or zero value
 * means deletion. A frame passed to addFrame belongs to the tag from then on and must not be
 * deleted here.
 */
#include "id3v2_frames.h"

#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>
#include <urllinkframe.h>

#include <windows.h>

#include <cstdio>
#include <cwctype>

namespace id3v2 {
namespace {

using TagLib::ByteVector;
using TagLib::String;
using TagLib::ID3v2::Frame;
using TagLib::ID3v2::FrameFactory;
using TagLib::ID3v2::Tag;

String FirstText(const Tag& tag, const char* id) {
  // An id the tag does not hold yields an empty list, so front() must wait for the isEmpty test.
  const auto& frames = tag.frameListMap()[id];
  return frames.isEmpty() ? String() : frames.front()->toString();
}

bool IsAscii(const String& value) {
  for (auto c : value)
    if (unsigned(c) > 0x7F) return false;
  return true;
}

void RemoveAll(Tag& tag, const char* id) { tag.removeFrames(id); }

// An empty value leaves no frame; else the first frame of the id takes it, or a new one is added.
void ApplyTextRule(Tag& tag, const char* id, const String& value) {
  if (value.isEmpty()) {
    RemoveAll(tag, id);
    return;
  }
  const auto& frames = tag.frameListMap()[id];
  if (!frames.isEmpty()) {
    frames.front()->setText(value);
    return;
  }
  // Plain ASCII reads the same in Latin-1; other text needs the factory's default encoding, or its
  // characters could be lost.
  const auto encoding = IsAscii(value) ? String::Latin1 : FrameFactory::instance()->defaultTextEncoding();
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(ByteVector(id), encoding);
  frame->setText(value);
  tag.addFrame(frame);
}

void ReplaceText(Tag& tag, const char* id, const String& value) {
  // With the old frames gone, ApplyTextRule finds none to reuse and adds a fresh one, so two TIT2
  // frames end up as one.
  RemoveAll(tag, id);
  ApplyTextRule(tag, id, value);
}

String Decimal(unsigned n) { return String::number(int(n)); }

}  // namespace

String composer(const Tag& tag) { return FirstText(tag, "TCOM"); }
String originalArtist(const Tag& tag) { return FirstText(tag, "TOPE"); }
String copyright(const Tag& tag) { return FirstText(tag, "TCOP"); }
String encodedBy(const Tag& tag) { return FirstText(tag, "TENC"); }
String lyrics(const Tag& tag) { return FirstText(tag, "USLT"); }

String url(const Tag& tag) {
  const auto& frames = tag.frameListMap()["WXXX"];
  for (Frame* frame : frames) {
    auto* link = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(frame);
    // A link with an empty address is passed over in favour of a later one that has one; the text
    // form of the first frame is the last resort.
    if (link && !link->url().isEmpty()) return link->url();
  }
  return frames.isEmpty() ? String() : frames.front()->toString();
}

String picture(const Tag& tag, const String& folder) {
  for (Frame* frame : tag.frameListMap()["APIC"]) {
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!pic) continue;
    // Pictures of other kinds, such as a back cover or an artist photo, are passed over.
    if (pic->type() != TagLib::ID3v2::AttachedPictureFrame::Other &&
        pic->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover)
      continue;
    const char* name = nullptr;
    if (pic->mimeType() == "image/jpeg") name = "op_cover.jpg";
    else if (pic->mimeType() == "image/png") name = "op_cover.png";
    if (!name) return String();
    // The parts are simply joined, so the folder must end in a backslash. The file name is fixed
    // per format, and a later call for the same folder overwrites the earlier picture.
    const std::wstring path = folder.toWString() + String(name).toWString();
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return String();
    const ByteVector& bytes = pic->picture();
    // A short write, for instance on a full disk, gives an empty result instead of the path of a
    // cut image.
    const bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    fclose(out);
    return written ? String(path) : String();
  }
  return String();
}

void setTitle(Tag& tag, const String& value) { ReplaceText(tag, "TIT2", value); }
void setArtist(Tag& tag, const String& value) { ReplaceText(tag, "TPE1", value); }
void setAlbum(Tag& tag, const String& value) { ReplaceText(tag, "TALB", value); }
void setComposer(Tag& tag, const String& value) { ReplaceText(tag, "TCOM", value); }
void setOriginalArtist(Tag& tag, const String& value) { ReplaceText(tag, "TOPE", value); }
void setCopyright(Tag& tag, const String& value) { ReplaceText(tag, "TCOP", value); }
void setEncodedBy(Tag& tag, const String& value) { ReplaceText(tag, "TENC", value); }
// Unlike the setters above, this one does not clear first: an existing first TCON frame is kept
// and takes the new text.
void setGenre(Tag& tag, const String& value) { ApplyTextRule(tag, "TCON", value); }

void setComment(Tag& tag, const String& value) {
  RemoveAll(tag, "COMM");
  if (value.isEmpty()) return;
  auto* frame = new TagLib::ID3v2::CommentsFrame(FrameFactory::instance()->defaultTextEncoding());
  frame->setText(value);
  tag.addFrame(frame);
}

void setYear(Tag& tag, unsigned year) {
  RemoveAll(tag, "TYER");
  // The year has one frame id in ID3v2.3 and another in 2.4. Both go, so that no old TYER can
  // contradict the new TDRC; 1999 leaves a single TDRC with the text 1999.
  RemoveAll(tag, "TDRC");
  if (year) ApplyTextRule(tag, "TDRC", Decimal(year));
}

void setTrack(Tag& tag, unsigned track) {
  RemoveAll(tag, "TRCK");
  if (track) ApplyTextRule(tag, "TRCK", Decimal(track));
}

void setUrl(Tag& tag, const String& value) {
  RemoveAll(tag, "WXXX");
  if (value.isEmpty()) return;
  auto* frame = new TagLib::ID3v2::UserUrlLinkFrame(FrameFactory::instance()->defaultTextEncoding());
  frame->setDescription(String());
  frame->setUrl(value);
  tag.addFrame(frame);
}

void setLyrics(Tag& tag, const String& value) {
  RemoveAll(tag, "USLT");
  if (value.isEmpty()) return;
  // UTF-8 is a text encoding of ID3v2.4 only, so the tag has to be saved as version 4, as
  // CMP3FileInfo does.
  auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(IsAscii(value) ? String::Latin1 : String::UTF8);
  frame->setLanguage("eng");
  frame->setDescription(String());
  frame->setText(value);
  tag.addFrame(frame);
}

bool setPicture(Tag& tag, const String& path) {
  RemoveAll(tag, "APIC");
  if (path.isEmpty()) return true;
  FILE* in = _wfopen(path.toWString().c_str(), L"rb");
  if (!in) return false;
  ByteVector bytes;
  bool ok = fseek(in, 0, SEEK_END) == 0;
  const long size = ok ? ftell(in) : -1;
  // ftell gives -1 on failure, which must be caught before the size is cast to unsigned below.
  ok = ok && size >= 0 && fseek(in, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(unsigned(size));
    // An empty file counts as read, with no call to fread.
    ok = size == 0 || fread(bytes.data(), 1, size_t(size), in) == size_t(size);
  }
  fclose(in);
  if (!ok) return false;
  std::wstring upper = path.toWString();
  for (auto& c : upper) c = wchar_t(std::towupper(c));
  // Created only after the file has been read, so the failure returns above have no frame to free.
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setDescription(String());
  frame->setPicture(bytes);
  if (upper.find(L".JPG") != std::wstring::npos || upper.find(L".JPEG") != std::wstring::npos)
    frame->setMimeType("image/jpeg");
  else if (upper.find(L".PNG") != std::wstring::npos)
    frame->setMimeType("image/png");
  tag.addFrame(frame);
  return true;
}

}  // namespace id3v2
