// The ID3v2 frames the tag editor writes by its own rules, over TagLib's frame interface: the seven
// frames TagLib's generic tag lacks and the replacement rules of the standard fields.
#pragma once

#include <id3v2tag.h>
#include <tstring.h>

namespace id3v2 {

TagLib::String composer(const TagLib::ID3v2::Tag& tag);
TagLib::String originalArtist(const TagLib::ID3v2::Tag& tag);
TagLib::String copyright(const TagLib::ID3v2::Tag& tag);
TagLib::String url(const TagLib::ID3v2::Tag& tag);
TagLib::String encodedBy(const TagLib::ID3v2::Tag& tag);
TagLib::String lyrics(const TagLib::ID3v2::Tag& tag);
// Writes the front cover (or the first picture of type "other") into the folder as op_cover.jpg or
// op_cover.png and returns its path; empty when there is none in either format.
TagLib::String picture(const TagLib::ID3v2::Tag& tag, const TagLib::String& folder);

void setTitle(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setArtist(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setAlbum(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setComment(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setGenre(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setYear(TagLib::ID3v2::Tag& tag, unsigned year);
void setTrack(TagLib::ID3v2::Tag& tag, unsigned track);
void setComposer(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setOriginalArtist(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setCopyright(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setUrl(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setEncodedBy(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
void setLyrics(TagLib::ID3v2::Tag& tag, const TagLib::String& value);
// The image file's bytes as the front cover; false (and no picture frame left) when it cannot be read.
bool setPicture(TagLib::ID3v2::Tag& tag, const TagLib::String& path);

}  // namespace id3v2
