// The boxes of an ISO base media file as the reader keeps them: a tree of
// containers, the leaf boxes the player reads field by field, and the raw
// sample tables. Every field comes from bytes the box itself holds.
#pragma once

#include <mp4/ap4_common.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class AP4_Atom {
 public:
  typedef AP4_UI32 Type;
  AP4_Atom(Type type, AP4_UI64 size) : m_type(type), m_size(size) {}
  virtual ~AP4_Atom() = default;
  AP4_Atom(const AP4_Atom&) = delete;
  AP4_Atom& operator=(const AP4_Atom&) = delete;

  Type GetType() const { return m_type; }
  AP4_UI64 GetSize() const { return m_size; }  // header included

 private:
  Type m_type;
  AP4_UI64 m_size;
};

class AP4_ContainerAtom : public AP4_Atom {
 public:
  using AP4_Atom::AP4_Atom;
  const std::vector<std::unique_ptr<AP4_Atom>>& GetChildren() const { return m_children; }
  // The index-th child of that type, or null.
  AP4_Atom* GetChild(Type type, AP4_Ordinal index = 0) const;
  // "udta/meta/ilst": at each step the first child of that type; null when a step is missing.
  AP4_Atom* FindChild(const char* path) const;
  void AddChild(std::unique_ptr<AP4_Atom> child) { m_children.push_back(std::move(child)); }

 private:
  std::vector<std::unique_ptr<AP4_Atom>> m_children;
};

// A leaf kept with its payload (the sample tables, read in place).
class AP4_RawAtom : public AP4_Atom {
 public:
  AP4_RawAtom(Type type, AP4_UI64 size, std::vector<AP4_Byte> payload)
      : AP4_Atom(type, size), m_payload(std::move(payload)) {}
  const std::vector<AP4_Byte>& GetPayload() const { return m_payload; }

 private:
  std::vector<AP4_Byte> m_payload;
};

class AP4_TkhdAtom : public AP4_Atom {
 public:
  // The matrix as stored: a, b, u, c, d, v (u and v in 2.30, the rest 16.16).
  using Matrix = std::array<AP4_SI32, 6>;
  AP4_TkhdAtom(AP4_UI64 size, AP4_UI32 trackId, AP4_SI32 tx, AP4_SI32 ty, AP4_UI32 width, AP4_UI32 height,
               const Matrix& matrix = {0x10000, 0, 0, 0, 0x10000, 0})
      : AP4_Atom(AP4_ATOM_TYPE('t', 'k', 'h', 'd'), size),
        m_trackId(trackId), m_tx(tx), m_ty(ty), m_width(width), m_height(height), m_matrix(matrix) {}
  AP4_UI32 GetTrackId() const { return m_trackId; }
  // Degrees clockwise the picture turns on display: 90, 180 or 270 for a plain right-angle turn,
  // 0 for the identity and for any other matrix (mirrors, shears, scales, other angles).
  int GetRightAngleRotation() const;
  // 16.16 fixed point.
  AP4_SI32 GetTranslationX() const { return m_tx; }
  AP4_SI32 GetTranslationY() const { return m_ty; }
  AP4_UI32 GetWidth() const { return m_width; }
  AP4_UI32 GetHeight() const { return m_height; }

 private:
  AP4_UI32 m_trackId;
  AP4_SI32 m_tx, m_ty;
  AP4_UI32 m_width, m_height;
  Matrix m_matrix;
};

class AP4_MdhdAtom : public AP4_Atom {
 public:
  AP4_MdhdAtom(AP4_UI64 size, AP4_UI32 timeScale, AP4_UI64 duration, std::string language)
      : AP4_Atom(AP4_ATOM_TYPE('m', 'd', 'h', 'd'), size),
        m_timeScale(timeScale), m_duration(duration), m_language(std::move(language)) {}
  AP4_UI32 GetTimeScale() const { return m_timeScale; }
  AP4_UI64 GetDuration() const { return m_duration; }
  // Three letters; empty for a QuickTime language code.
  const std::string& GetLanguage() const { return m_language; }

 private:
  AP4_UI32 m_timeScale;
  AP4_UI64 m_duration;
  std::string m_language;
};

class AP4_MvhdAtom : public AP4_Atom {
 public:
  AP4_MvhdAtom(AP4_UI64 size, AP4_UI32 timeScale)
      : AP4_Atom(AP4_ATOM_TYPE('m', 'v', 'h', 'd'), size), m_timeScale(timeScale) {}
  // The units of the edit lists' segment durations.
  AP4_UI32 GetTimeScale() const { return m_timeScale; }

 private:
  AP4_UI32 m_timeScale;
};

// A track's edit list: which stretches of its media the presentation shows, and when.
class AP4_ElstAtom : public AP4_Atom {
 public:
  struct Entry {
    AP4_UI64 segmentDuration;  // in the movie's units
    AP4_SI64 mediaTime;        // in the track's units; -1 for an empty edit (nothing shown)
  };
  AP4_ElstAtom(AP4_UI64 size, std::vector<Entry> entries)
      : AP4_Atom(AP4_ATOM_TYPE('e', 'l', 's', 't'), size), m_entries(std::move(entries)) {}
  const std::vector<Entry>& GetEntries() const { return m_entries; }

 private:
  std::vector<Entry> m_entries;
};

class AP4_HdlrAtom : public AP4_Atom {
 public:
  AP4_HdlrAtom(AP4_UI64 size, AP4_UI32 handlerType, std::string name)
      : AP4_Atom(AP4_ATOM_TYPE('h', 'd', 'l', 'r'), size), m_handlerType(handlerType), m_name(std::move(name)) {}
  AP4_UI32 GetHandlerType() const { return m_handlerType; }
  const std::string& GetHandlerName() const { return m_name; }  // bytes as stored

 private:
  AP4_UI32 m_handlerType;
  std::string m_name;
};

class AP4_StssAtom : public AP4_Atom {
 public:
  AP4_StssAtom(AP4_UI64 size, std::vector<AP4_UI32> entries)
      : AP4_Atom(AP4_ATOM_TYPE('s', 't', 's', 's'), size), m_entries(std::move(entries)) {}
  // Sync sample numbers (1-based) in ascending order, whatever order the file lists them in.
  const std::vector<AP4_UI32>& GetEntries() const { return m_entries; }

 private:
  std::vector<AP4_UI32> m_entries;
};

class AP4_ChplAtom : public AP4_Atom {
 public:
  struct Chapter {
    AP4_UI64 start;    // 100 ns units
    std::string name;  // bytes as stored
  };
  AP4_ChplAtom(AP4_UI64 size, std::vector<Chapter> chapters)
      : AP4_Atom(AP4_ATOM_TYPE('c', 'h', 'p', 'l'), size), m_chapters(std::move(chapters)) {}
  const std::vector<Chapter>& GetChapters() const { return m_chapters; }

 private:
  std::vector<Chapter> m_chapters;
};

// The value of a metadata item ("data" inside an "ilst" entry), after its type and locale.
class AP4_DataAtom : public AP4_Atom {
 public:
  AP4_DataAtom(AP4_UI64 size, std::vector<AP4_Byte> value)
      : AP4_Atom(AP4_ATOM_TYPE('d', 'a', 't', 'a'), size), m_value(std::move(value)) {}
  const std::vector<AP4_Byte>& GetData() const { return m_value; }

 private:
  std::vector<AP4_Byte> m_value;
};

// Font names of a timed-text entry by font id.
class AP4_FtabAtom : public AP4_Atom {
 public:
  struct Font {
    AP4_UI16 id;
    std::string name;
  };
  AP4_FtabAtom(AP4_UI64 size, std::vector<Font> fonts)
      : AP4_Atom(AP4_ATOM_TYPE('f', 't', 'a', 'b'), size), m_fonts(std::move(fonts)) {}
  const std::vector<Font>& GetFonts() const { return m_fonts; }
  // The first font with that id; null when there is none.
  const std::string* LookupFont(AP4_UI16 id) const;

 private:
  std::vector<Font> m_fonts;
};

// The AVC decoder configuration record, whole.
class AP4_AvcCAtom : public AP4_Atom {
 public:
  AP4_AvcCAtom(AP4_UI64 size, std::vector<AP4_Byte> record)
      : AP4_Atom(AP4_ATOM_TYPE('a', 'v', 'c', 'C'), size), m_record(std::move(record)) {}
  const std::vector<AP4_Byte>& GetRawBytes() const { return m_record; }

 private:
  std::vector<AP4_Byte> m_record;
};

// The elementary-stream descriptor's decoder configuration.
class AP4_EsdsAtom : public AP4_Atom {
 public:
  struct Config {
    AP4_UI08 objectTypeId = 0, streamType = 0;
    AP4_UI32 maxBitrate = 0, avgBitrate = 0;
    std::vector<AP4_Byte> decoderInfo;
  };
  AP4_EsdsAtom(AP4_UI64 size, Config config)
      : AP4_Atom(AP4_ATOM_TYPE('e', 's', 'd', 's'), size), m_config(std::move(config)) {}
  const Config& GetConfig() const { return m_config; }

 private:
  Config m_config;
};

class AP4_SampleEntry;

// The sample descriptions box. Its entries are read once the track's handler is known
// (ParseEntries): the same four bytes mean a picture or a sound entry by the handler.
class AP4_StsdAtom : public AP4_ContainerAtom {
 public:
  AP4_StsdAtom(AP4_UI64 size, AP4_UI32 entryCount, std::vector<AP4_Byte> rawEntries)
      : AP4_ContainerAtom(AP4_ATOM_TYPE('s', 't', 's', 'd'), size),
        m_entryCount(entryCount), m_rawEntries(std::move(rawEntries)) {}
  // The bytes of all entries after the entry count.
  const std::vector<AP4_Byte>& GetRawEntries() const { return m_rawEntries; }
  void ParseEntries(AP4_UI32 handlerType);
  AP4_Cardinal GetSampleEntryCount() const { return AP4_Cardinal(GetChildren().size()); }
  AP4_SampleEntry* GetSampleEntry(AP4_Ordinal index) const;

 private:
  AP4_UI32 m_entryCount;
  std::vector<AP4_Byte> m_rawEntries;
  bool m_parsed = false;
};
