// The in-memory form of one text subtitle file: its entries, the time segments built from them, its styles,
// the script settings of SSA files and the language classes of SAMI files.
#pragma once

#include <windows.h>

#include <afx_string.h>
#include <atl_coll.h>

#include <utility>

#include <subtitles/embedded_fonts.h>
#include <subtitles/segment_entries.h>
#include <subtitles/sts_style.h>

class CTextFile;

struct STSEntry {
  CString text;          // line breaks are stored as the two characters "\N"
  bool unicode = false;  // false: one byte per character, in the code page of the entry's style
  CString style;
  CString actor;
  CString effect;
  RECT marginRect = {0, 0, 0, 0};  // 0 takes the style's margin
  int layer = 0;
  int start = 0;
  int end = 0;
  int readOrder = 0;
  CString samiClass;
};

struct STSSegment {
  STSSegment() = default;
  STSSegment(int s, int e) : start(s), end(e) {}
  STSSegment(const STSSegment& other) : start(other.start), end(other.end) { subs.Copy(other.subs); }
  STSSegment& operator=(const STSSegment& other) {
    start = other.start;
    end = other.end;
    subs.Copy(other.subs);
    return *this;
  }
  STSSegment(STSSegment&& other) noexcept : start(other.start), end(other.end), subs(std::move(other.subs)) {}
  STSSegment& operator=(STSSegment&& other) noexcept {
    start = other.start;
    end = other.end;
    subs = std::move(other.subs);
    return *this;
  }

  int start = 0;
  int end = 0;
  SegmentEntries subs;  // indices of the entries shown in [start, end), in read order
};

// Names and language are text in upper case, whatever the encoding of the file.
struct SamiClass {
  CString name;
  CString displayName;
  CString language;
  bool unicode = false;
  int charSet = DEFAULT_CHARSET;
};

class CSimpleTextSubtitle : public CAtlArray<STSEntry> {
 public:
  enum TimeMode { TimeInMilliseconds = 0, TimeInFrames = 1 };

  CSimpleTextSubtitle();
  CSimpleTextSubtitle(const CSimpleTextSubtitle&) = delete;
  CSimpleTextSubtitle& operator=(const CSimpleTextSubtitle&) = delete;

  virtual void NotifyChanged() {}
  ~CSimpleTextSubtitle() override;
  virtual void CopyFrom(CSimpleTextSubtitle& other);
  virtual void Clear();

  bool Open(const CString& fileName, int charSet, const CString& name = CString());
  bool Open(CTextFile* file, int charSet, const CString& name);
  bool OpenFromMemory(const BYTE* data, int length, int charSet, const CString& name = CString());

  // The segment lists together hold at most this many entry indices (32 MB), however the entries overlap;
  // entries beyond it are kept but left out of the segments.
  static constexpr size_t kMaxSegmentIndices = 8 * 1024 * 1024;

  // Returns the new entry's index, or -1 when nothing was added.
  int Add(CString text, bool unicode, int start, int end, const CString& samiClass = CString(),
          CString style = L"Default", const CString& actor = CString(), const CString& effect = CString(),
          const RECT& marginRect = RECT{0, 0, 0, 0}, int layer = 0, int readOrder = -1);
  void CreateSegments();
  // Entry indices held by all segment lists together.
  size_t SegmentIndexCount() const { return m_segmentIndexCount; }

  const STSSegment* FindSegment(int t, double fps, int* index = nullptr, int* count = nullptr) const;
  int EntryStartMs(int i, double fps) const;
  int EntryEndMs(int i, double fps) const;
  int SegmentStartMs(int i, double fps) const;
  int SegmentEndMs(int i, double fps) const;

  CString EntryText(int i, bool keepSsaCodes) const;
  // The entry's text in UTF-16: text that is not Unicode is converted from the code page of its style.
  CString EntryUnicodeText(int i) const;

  void AddSamiClass(const CString& name, const CString& displayName, const CString& language, bool unicode,
                    int charSet);
  int SamiClassCount() const { return static_cast<int>(m_samiClasses.GetCount()); }
  CString SamiClassName(int index) const;
  bool SelectSamiClass(int index);
  // The first class whose language (such as KO-KR) is in the language `lang` names; -1 for none.
  int SamiClassOfLanguage(LANGID lang) const;

  // Styles.
  void InsertStyle(CString name, STSStyle* style);
  STSStyle* EnsureDefaultStyle(int charSet);
  bool ReplaceDefaultStyle(const STSStyle& style);
  bool ResolveEntryStyle(int i, STSStyle& style);
  int EntryCharSet(int i);
  void CopyStylesFrom(CSTSStyleMap& map, bool append = false);
  void MapUnknownStylesToDefault();

  CEmbeddedFontSet& EmbeddedFonts() { return m_embeddedFonts; }

  CAtlArray<STSSegment> m_segments;
  CString m_name;
  int m_timeMode = TimeInMilliseconds;
  int m_encoding = 0;
  CString m_path;
  SIZE m_screenSize = {0, 0};
  int m_wrapStyle = 0;
  int m_collisionMode = 0;
  bool m_scaledBorderAndShadow = false;
  bool m_defaultStyleGenerated = false;
  CSTSStyleMap m_styles;
  CAtlArray<SamiClass> m_samiClasses;
  CString m_selectedSamiClass;

 private:
  int StoredToMs(int value, double fps) const;
  void InsertIntoSegmentList(SegmentEntries& list, int entry);
  void AddToSegments(int n);
  void ReportSegmentsCut(size_t leftOut);

  CEmbeddedFontSet m_embeddedFonts;
  size_t m_segmentIndexCount = 0;
  // While a reader fills the document, CreateSegments builds the segments once at the end.
  bool m_segmentsDeferred = false;
  // Set when Add left an entry out of the segments; CreateSegments starts afresh.
  bool m_segmentsFull = false;
};

// Lines from `from` up to `to`, as the parse-error box counts them.
int CountLinesBetween(CTextFile* file, ULONGLONG from, ULONGLONG to);
