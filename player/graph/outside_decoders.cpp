/*
 * Builds the records that tell the player which DirectShow filters to block or prefer, and shows
 * the notice for an absent codec library. Media types travel as a flat GUID vector in which major
 * and sub type alternate; Record copies that vector into a FilterOverride with its name, CLSID and
 * load type, and List moves the finished records into the returned container. The Block functions
 * describe registered filters, while CodecLibraryFilters describes filters loaded from a given
 * file. The notice functions share two atomics, one for the handler and one for whether the notice
 * was already claimed.
 */
#include <graph/outside_decoders.h>

#include <dshow_base.h>

#include <atomic>

#include <dsutil/media_guids.h>

namespace {

// Packs four characters, first one lowest, into Data1 of the standard media subtype base GUID:
// "H264" gives 0x34363248. The array reference accepts only a four-character literal plus its
// zero, so a shorter code fails to compile. Case changes the GUID, which is why lists name both
// "xvid" and "XVID".
GUID FourCC(const char (&code)[5]) {
  GUID g = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  // The BYTE casts stop a negative char from spreading its sign over the other bytes, and the
  // DWORD cast keeps the shift by 24 out of an int's sign bit.
  g.Data1 = static_cast<BYTE>(code[0]) | static_cast<BYTE>(code[1]) << 8 | static_cast<BYTE>(code[2]) << 16 |
            static_cast<DWORD>(static_cast<BYTE>(code[3])) << 24;
  return g;
}

// Uses the same base GUID with a 16-bit format tag in Data1, so Tag(0x0055) is
// 00000055-0000-0010-8000-00AA00389B71.
GUID Tag(WORD tag) {
  GUID g = {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  return g;
}

const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

using Pairs = std::vector<GUID>;

// Writes the major type again before each sub type, so even positions always hold a major type and
// odd ones its sub type. Anything appended to a list by other means must keep that pairing.
void AddPairs(Pairs& p, const GUID& major, std::initializer_list<GUID> subs) {
  for (const GUID& s : subs) {
    p.push_back(major);
    p.push_back(s);
  }
}

// Shared by blocked and preferred video records, so a type added here changes both sides.
Pairs VideoDecoderTypeList() {
  Pairs p;
  AddPairs(p, MEDIATYPE_Video, {GUID_NULL});
  AddPairs(p, MEDIATYPE_DVD_ENCRYPTED_PACK, {GUID_NULL});
  for (const char* code : {"XVID", "xvid", "DX50", "dx50", "DIVX", "divx", "DIV3", "div3", "MP43", "mp43", "MP42",
                           "mp42", "MP41", "mp41", "MP4V", "mp4v", "MP4S", "mp4s", "WMV1", "wmv1", "WMV2", "wmv2",
                           "HFYU", "hfyu", "3IV2", "3iv2", "3IVX", "3ivx", "H264", "h264", "H263", "h263", "YV12",
                           "IYUV", "YUY2", "YUYV", "UYVY", "VYUY"}) {
    // FourCC binds to a five-element array and a pointer cannot, so the characters are copied out
    // and terminated first.
    char c[5] = {code[0], code[1], code[2], code[3], 0};
    AddPairs(p, MEDIATYPE_Video, {FourCC(c)});
  }
  AddPairs(p, MEDIATYPE_Video, {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB565});
  AddPairs(p, MEDIATYPE_Text, {GUID_NULL});
  AddPairs(p, kSubtitleMajor, {GUID_NULL});
  AddPairs(p, MEDIATYPE_Video, {MEDIASUBTYPE_DVD_SUBPICTURE});
  return p;
}

Pairs AudioDecoderTypeList() {
  Pairs p;
  AddPairs(p, MEDIATYPE_Audio, {Tag(0x0055), MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Payload,
                                MEDIASUBTYPE_MPEG1Packet, MEDIASUBTYPE_MPEG2_AUDIO});
  // MEDIATYPE_Audio is left out of this loop because its pair with this sub type was added just
  // above. The loops go over pointers so that the GUIDs are not copied into the initializer list.
  for (const GUID* major : {&MEDIATYPE_MPEG2_PACK, &MEDIATYPE_MPEG2_PES, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
    AddPairs(p, *major, {MEDIASUBTYPE_MPEG2_AUDIO});
  }
  AddPairs(p, MEDIATYPE_Audio, {Tag(0x2000)});
  for (const GUID* major : {&MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PACK, &MEDIATYPE_Audio, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
    AddPairs(p, *major, {MEDIASUBTYPE_DOLBY_AC3});
  }
  AddPairs(p, MEDIATYPE_Audio, {Tag(0x2001)});
  for (const GUID* major : {&MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PACK, &MEDIATYPE_Audio, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
    AddPairs(p, *major, {MEDIASUBTYPE_DTS});
  }
  for (const GUID* major : {&MEDIATYPE_MPEG2_PACK, &MEDIATYPE_MPEG2_PES, &MEDIATYPE_Audio, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
    AddPairs(p, *major, {MEDIASUBTYPE_DVD_LPCM_AUDIO});
  }
  // These four do not follow the FourCC and Tag base, so they are written out in full.
  const GUID g1 = {0x1541C5C0, 0xCDDF, 0x477D, {0xBC, 0x0A, 0x86, 0xF8, 0xAE, 0x7F, 0x83, 0x54}};
  const GUID g2 = {0xCDDCA2D5, 0x6D75, 0x4F98, {0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B}};
  const GUID g3 = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
  const GUID g4 = {0x8A0566AC, 0x42B3, 0x4AD9, {0xAC, 0xA3, 0x93, 0xB9, 0x06, 0xDD, 0xF9, 0x8A}};
  // The blank in "raw " is part of the code: FourCC needs exactly four characters.
  AddPairs(p, MEDIATYPE_Audio,
           {Tag(0xAAC0), Tag(0x00FF), FourCC("MP4A"), Tag(0x706D), Tag(0x0160), Tag(0x0161), Tag(0x00FE),
            FourCC("samr"), Tag(0x0062), Tag(0x0011), Tag(0x0061), FourCC("ima4"), Tag(0x0002), Tag(0x0200),
            Tag(0x0020), Tag(0x0045), Tag(0xF1AC), g1, Tag(0x77A1), Tag(0x566F), Tag(0x3313), FourCC("alaw"),
            Tag(0x0006), Tag(0x0007), FourCC("ulaw"), FourCC("ULAW"), Tag(0x0031), FourCC("MAC3"), FourCC("MAC6"),
            FourCC("qdm2"), FourCC("QDM2"), FourCC("sowt"), FourCC("SOWT"), FourCC("twos"), FourCC("TWOS"),
            FourCC("in32"), FourCC("IN32"), FourCC("in24"), FourCC("IN24"), FourCC("fl32"), FourCC("FL32"),
            FourCC("fl64"), FourCC("FL64"), Tag(0x0022), g2, g3, g4, MEDIASUBTYPE_PCM, FourCC("raw "),
            MEDIASUBTYPE_IEEE_FLOAT});
  return p;
}

// The codec library's audio decoder takes these too, as our splitters offer them: Opus, AC-3 and E-AC-3
// by their MP4 codes, AAC in LATM and by its lower-case MP4 code, TrueHD, DTS-HD, FLAC and ALAC in MP4,
// WMA Pro and Lossless, Blu-ray LPCM, AMR, GSM and the rarer ADPCM forms.
Pairs CodecLibraryAudioTypeList() {
  // Starting from the shared list means the library's decoder is offered every type that the
  // blocked ffdshow audio decoder lists, plus the ones below.
  Pairs p = AudioDecoderTypeList();
  const GUID dolbyDigitalPlus = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
  const GUID dolbyTrueHd = {0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};
  const GUID dtsHd = {0xA2E58EB7, 0x0FA9, 0x48BB, {0xA4, 0x0C, 0xFA, 0x0E, 0x15, 0x6D, 0x06, 0x45}};
  AddPairs(p, MEDIATYPE_Audio,
           {Tag(0x704F), FourCC("Opus"), FourCC("ac-3"), FourCC("ec-3"), dolbyDigitalPlus, Tag(0x01FF), Tag(0x1600),
            Tag(0x1610), FourCC("mp4a"), FourCC(".mp3"), dolbyTrueHd, FourCC("mlpa"), dtsHd, FourCC("fLaC"),
            FourCC("alac"), Tag(0x0162), Tag(0x0057), Tag(0x0058), FourCC("sawb"), FourCC("agsm"), Tag(0x028F),
            Tag(0x0064), FourCC("ALAW"), Tag(0x0163), dsguid::SubtypeBlurayLpcm});
  return p;
}

Pairs ListS() {
  Pairs p;
  AddPairs(p, GUID_NULL, {GUID_NULL});
  AddPairs(p, MEDIATYPE_Video, {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12, FourCC("I420"), MEDIASUBTYPE_IYUV,
                                MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB24});
  AddPairs(p, MEDIATYPE_Text, {MEDIASUBTYPE_None});
  return p;
}

// Two major types with five sub types each give ten pairs, and eight more follow under
// MEDIATYPE_Audio: 18 pairs, or 36 GUIDs.
Pairs ListA() {
  Pairs p;
  for (const GUID* major : {&MEDIATYPE_MPEG2_PES, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
    AddPairs(p, *major, {MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG2_AUDIO,
                         MEDIASUBTYPE_DVD_LPCM_AUDIO, MEDIASUBTYPE_DTS});
  }
  AddPairs(p, MEDIATYPE_Audio, {MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT, MEDIASUBTYPE_DVD_LPCM_AUDIO, Tag(0x2000),
                                Tag(0x2001), MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_DTS, MEDIASUBTYPE_MPEG2_AUDIO});
  return p;
}

// Makes one record owned by the caller. The CLSID text must be in brace form, because it is both
// parsed into a GUID and appended as it stands to the display name.
std::unique_ptr<FilterOverride> Record(FilterOverride::SourceType kind, const wchar_t* name, const wchar_t* clsid,
                                       const Pairs& types, FilterOverride::LoadType load) {
  auto r = std::make_unique<FilterOverride>();
  r->type = kind;
  r->name = name;
  CLSIDFromString(clsid, &r->clsid);
  // A registered filter is named by its device moniker: the DirectShow filter category followed by
  // the filter's CLSID. Records for a library file get no such name; CodecLibraryFilters gives
  // them a path instead.
  if (kind == FilterOverride::Registered) {
    r->dispname = CStringW(L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\") + clsid;
  }
  // Both lists receive the same GUIDs in the same order, each major type still directly ahead of
  // its sub type.
  for (const GUID& g : types) {
    r->guids.AddTail(g);
    r->backup.AddTail(g);
  }
  r->iLoadType = load;
  return r;
}

std::unique_ptr<FilterOverride> Blocked(const wchar_t* name, const wchar_t* clsid, const Pairs& types) {
  return Record(FilterOverride::Registered, name, clsid, types, FilterOverride::Blocked);
}

// The braces build a vector of two elements, which is a single major and sub type pair.
Pairs One(const GUID& major, const GUID& sub) { return {major, sub}; }

// The records are move-only, so an initializer list, which copies, cannot fill the container. The
// fold over the comma operator moves them in one by one and keeps the argument order.
template <class... R>
OverrideRecords List(R... records) {
  OverrideRecords list;
  (list.push_back(std::move(records)), ...);
  return list;
}

// Null means that no handler is set, and ShowUserNotice then falls back to a message box.
std::atomic<UserNoticeHandler> g_notice{nullptr};
std::atomic<bool> g_libraryNoticeShown{false};

}  // namespace

OverrideRecords BlockVobSubAndDivXG400() {
  return List(Blocked(L"DirectVobSub", L"{93A22E7A-5091-45EF-BA61-6DA26156A5D0}", ListS()),
              Blocked(L"DirectVobSub (auto-loading version)", L"{9852A670-F845-491B-9BE6-EBD841B8A613}", ListS()),
              Blocked(L"DivXG400", L"{9D2935C7-3D8B-4EF6-B0D1-C14064698794}", One(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)),
              Blocked(L"DivXG400Force", L"{8CE3343E-2289-4BAE-AE57-5106A40AF552}", One(GUID_NULL, GUID_NULL)));
}

OverrideRecords BlockMagicSpeed() {
  return List(Blocked(L"MagicSpeed", L"{2084189C-B81E-4341-B6B8-2DD2BC8207FF}", One(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
}

OverrideRecords BlockMySpeed() {
  return List(Blocked(L"MySpeed", L"{44239A46-A152-4382-83D2-2E318D7CF739}", One(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
}

OverrideRecords BlockXvidDecoder() {
  Pairs p;
  AddPairs(p, MEDIATYPE_Video, {FourCC("xvid"), FourCC("XVID"), FourCC("divx"), FourCC("DIVX"), FourCC("dx50"),
                                FourCC("DX50"), FourCC("mp4v"), FourCC("MP4V")});
  // This CLSID is the same value that FourCC("xvid") yields: 0x64697678 in Data1 on the standard
  // base.
  return List(Blocked(L"XviD MPEG-4 Video Decoder", L"{64697678-0000-0010-8000-00AA00389B71}", p));
}

// The decoders and the raw video filter use the same type lists as CodecLibraryFilters, so
// blocking and preference cover the same video types.
OverrideRecords BlockFfdshowFilters() {
  return List(
      Blocked(L"ffdshow MPEG-4 Video Decoder", L"{04FE9017-F873-410E-871E-AB91661A4EF7}", VideoDecoderTypeList()),
      Blocked(L"ffdshow Audio Decoder", L"{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}", AudioDecoderTypeList()),
      Blocked(L"ffdshow Audio Processor", L"{B86F6BEE-E7C0-4D03-8D52-5B4430CF6C88}", One(MEDIATYPE_Audio, GUID_NULL)),
      Blocked(L"ffdshow raw video filter", L"{0B390488-D80F-4A68-8408-48DC199F0E97}", VideoDecoderTypeList()));
}

// All four filters come from the one file at path; they differ in CLSID and types. The caller
// supplies the path, and nothing here checks that the file exists.
OverrideRecords CodecLibraryFilters(const CStringW& path) {
  // Capturing path by reference is enough because the lambda is used only within this call, and
  // each record gets its own assignment.
  auto preferred = [&path](const wchar_t* name, const wchar_t* clsid, const Pairs& types) {
    auto r = Record(FilterOverride::LibraryFile, name, clsid, types, FilterOverride::Preferred);
    r->path = path;
    return r;
  };
  return List(preferred(L"OrvalonPlayer Video Decoder", L"{F044DBBE-C232-4251-8A0B-331E97850410}", VideoDecoderTypeList()),
              preferred(L"OrvalonPlayer raw video filter", L"{1DDB0311-8500-4592-BBA7-83C4E3B713A4}",
                        VideoDecoderTypeList()),
              preferred(L"OrvalonPlayer Audio Decoder", L"{812570D7-9791-4EAF-9E08-E7C9609DC211}",
                        CodecLibraryAudioTypeList()),
              preferred(L"OrvalonPlayer Audio Processor", L"{C42CC93B-2B78-4D52-8A3E-C780BE78B3E9}",
                        One(MEDIATYPE_Audio, GUID_NULL)));
}

OverrideRecords BlockAc3Filter() {
  return List(Blocked(L"AC3Filter", L"{A753A1EC-973E-4718-AF8E-A3F554D45C44}", ListA()));
}

OverrideRecords BlockMatrixMixer() {
  return List(Blocked(L"MatrixMixer", L"{AEFA5024-215A-4FC7-97A4-1043C86FD0B8}", One(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
}

// The text tells the user that the built-in codec filters are absent, that reinstalling the player
// brings them back, and that some functions such as screen capture do not work without them.
const wchar_t kCodecLibraryMissingText[] =
    L"내장 코덱 필터가 존재하지 않습니다.\n내장 코덱을 사용하시려면 오르발론 플레이어를 삭제후 다시 설치해 주세요.\n"
    L"내장 코덱이 없을경우 화면 캡쳐와 같은 일부 기능을 사용하실 수 없습니다.";

// Passing null brings the message box back. The store is atomic, so it may happen while another
// thread shows a notice.
void SetUserNoticeHandler(UserNoticeHandler handler) { g_notice = handler; }

// The handler is loaded once into a local, so the pointer that was tested is the one called even
// if another thread replaces it in between. The message box has no owner window and blocks the
// calling thread until it is dismissed.
void ShowUserNotice(const wchar_t* text) {
  if (UserNoticeHandler handler = g_notice.load()) {
    handler(text);
  } else {
    MessageBoxW(nullptr, text, L"OrvalonPlayer", MB_OK);
  }
}

// exchange returns the old value, so of several threads arriving together only one sees false and
// shows the text. The flag is set before the notice appears, so calls made while it is open return
// at once.
void NoticeMissingCodecLibraryOnce() {
  if (!g_libraryNoticeShown.exchange(true)) ShowUserNotice(kCodecLibraryMissingText);
}

// Lets the next NoticeMissingCodecLibraryOnce call show the text again.
void ResetCodecLibraryNotice() { g_libraryNoticeShown = false; }
