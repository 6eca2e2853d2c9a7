/*
 * Describes the built-in filters as rows of plain data and turns a row into a candidate the graph
 * managers can rank. BuildTable fills the list once, on the first call of InternalFilterTable, and
 * later lookups read that same constant list. FindInternalFilter scans it by class id, and the two
 * MakeInternalCandidate overloads copy a row's texts and media types into a new CFGFilterInternal;
 * the one that takes the transform flags settles name and merit and hands over to the other.
 * Neither overload tests the source bit, the item limits or the enabled callback, so a caller has
 * to apply those before it offers a candidate.
 */
#include <graph/internal_filters.h>

#include <app/settings/player_settings.h>
#include <dsutil/media_guids.h>
#include <dsutil/null_renderers.h>
#include <filters/audio_decoder/orva_ac3_filter.h>
#include <filters/sources/avi2ac3_filter.h>
#include <filters/sources/cdda_reader.h>
#include <filters/sources/cdxa_reader.h>
#include <filters/sources/d2v_source.h>
#include <filters/sources/dtsac3_source.h>
#include <filters/sources/flic_source.h>
#include <filters/sources/http_reader.h>
#include <filters/sources/shoutcast_source.h>
#include <filters/sources/vts_reader.h>
#include <filters/switcher/audio_switcher.h>
#include <filters/vorbis/ogg_vorbis_decoder.h>
#include <graph/filters/deinterlacer_filter.h>
#include <graph/filters/time_sync_filter.h>
#include <splitters/asf/asf_splitter.h>
#include <splitters/avi/avi_splitter.h>
#include <splitters/dirac/dirac_splitter.h>
#include <splitters/dirac/dirac_video_decoder.h>
#include <splitters/dsm/dsm_splitter.h>
#include <splitters/flv/flv_splitter.h>
#include <splitters/mkv/matroska_splitter.h>
#include <splitters/mpa/mpa_splitter.h>
#include <splitters/mp4/mp4_splitter.h>
#include <splitters/mpeg/mpeg_splitter.h>
#include <splitters/nut/nut_splitter.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/realmedia/realaudio_decoder.h>
#include <splitters/realmedia/realmedia_splitter.h>
#include <splitters/realmedia/realvideo_decoder.h>
#include <splitters/roq/roq_audio_decoder.h>
#include <splitters/roq/roq_splitter.h>
#include <splitters/roq/roq_video_decoder.h>
#include <subtitles/overlay/direct_orva_sub_filter.h>

namespace {

// These stream subtypes are paired with MEDIATYPE_Stream in the splitter rows. A splitter matches
// by them only when the source labels its output with the same value, so they must stay bit for
// bit the same.
const GUID kMatroskaStream = {0x1AC0BEBD, 0x4D2B, 0x45AD, {0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88}};
const GUID kOggStream = {0xD2855FA9, 0x61A7, 0x4DB0, {0xB9, 0x79, 0x71, 0xF2, 0x97, 0xC1, 0x7A, 0x04}};
const GUID kFlvStream = {0xF2FAC0F1, 0x3852, 0x4670, {0xAA, 0xC0, 0x90, 0x51, 0xD4, 0x00, 0xAC, 0x54}};
const GUID kRealMediaStream = {0x57428EC6, 0xC2B2, 0x44A2, {0xAA, 0x9C, 0x28, 0xF0, 0xB6, 0xA5, 0xC4, 0x8E}};
const GUID kDiracStream = {0xA29DA00F, 0xA22B, 0x40EA, {0x98, 0xDE, 0x2F, 0x7F, 0xEC, 0xAD, 0xA5, 0xDE}};
const GUID kRoQStream = {0x48B93619, 0xA959, 0x45D9, {0xB5, 0xFD, 0xE1, 0x2A, 0x67, 0xA9, 0x6C, 0xF1}};
const GUID kNutStream = {0x5EB7173E, 0xAA71, 0x4A54, {0xBD, 0xD1, 0x1C, 0xA5, 0x7D, 0x20, 0x40, 0x5F}};
const GUID kDsmStream = {0x5E9C9EE0, 0x2E4A, 0x4F22, {0x99, 0x06, 0x7B, 0xBB, 0xB7, 0x5A, 0xA2, 0xB6}};
// The RoQ and wave subtypes here share the standard tail 0000-0010-8000-00AA00389B71, in which
// only the first field varies: a FOURCC for video and a format tag for audio.
const GUID kRoQVideo = {0x56516F52, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kRoQAudio = {0x41516F52, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// A major type of its own, not a subtype: the null text renderer row pairs it with GUID_NULL.
const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
// Used with GUID_NULL as the major type, so these subpicture subtypes are matched whatever major
// type the stream carries.
const GUID kSubpicture2 = {0x7B57308F, 0x5154, 0x4C36, {0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC}};
const GUID kSubpicture3 = {0xDA5B82EE, 0x6BD2, 0x426F, {0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1}};
const GUID kMpegAudioWave = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAc3Wave = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kDtsWave = {0x00002001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kFloatWave = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kVorbis2 = {0xCDDCA2D5, 0x6D75, 0x4F98, {0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B}};

// The result is a flat list in which each even index holds a major type and the next index its
// subtype. Two packet majors with five subtypes give 10 pairs and the audio major adds 8, so 18
// pairs or 36 GUIDs.
std::vector<GUID> Ac3FilterTypes() {
  std::vector<GUID> t;
  for (const GUID& major : {MEDIATYPE_MPEG2_PES, MEDIATYPE_DVD_ENCRYPTED_PACK})
    for (const GUID& sub : {MEDIASUBTYPE_DOLBY_AC3, kMpegAudioWave, MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DVD_LPCM_AUDIO,
                            MEDIASUBTYPE_DTS}) {
      // Major first, then subtype: a push missed or swapped here would shift or reverse the pairs
      // that readers of the flat list see.
      t.push_back(major);
      t.push_back(sub);
    }
  // Under the plain audio major the same codec can arrive with a wave format tag or with a DVD
  // subtype, so AC3 and DTS are each listed both ways. PCM and float are listed only here, not
  // under the packet majors.
  for (const GUID& sub : {MEDIASUBTYPE_PCM, kFloatWave, MEDIASUBTYPE_DVD_LPCM_AUDIO, kAc3Wave, kDtsWave,
                          MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_DTS, MEDIASUBTYPE_MPEG2_AUDIO}) {
    t.push_back(MEDIATYPE_Audio);
    t.push_back(sub);
  }
  return t;
}

// Seven codes give seven audio pairs. Each code must have four characters, because the loop reads
// indexes 0 to 3 without a length check.
std::vector<GUID> RealAudioDecoderTypes() {
  std::vector<GUID> t;
  for (const char* code : {"14_4", "28_8", "ATRC", "COOK", "DNET", "SIPR", "RAAC"}) {
    t.push_back(MEDIATYPE_Audio);
    // MAKEFOURCC puts the first character in the lowest byte, so "COOK" becomes 0x4B4F4F43.
    t.push_back(dsguid::FourccSubtype(MAKEFOURCC(code[0], code[1], code[2], code[3])));
  }
  return t;
}

// The rows are positional aggregates: class id, name, factory, role, flag bit, merit, protocols,
// check bytes, extensions, media types. The empty braces hold places, so dropping one would move
// the later lists into the wrong field. The members after the media types keep their defaults
// unless a row is built as a named variable first. Row order matters because it decides between
// equal merits, and every source row has the same merit.
std::vector<InternalFilter> BuildTable() {
  std::vector<InternalFilter> t;
  // Sources.
  t.push_back({CLSID_ShoutcastSource, L"", &MakeInternalFilter<CShoutcastSource>, InternalRole::kSource, 0x80,
               MERIT64_USABLE, {L"http"}, {}, {}, {}});
  // Any other file on an HTTP server, for the splitters below to read (Wine has no URL reader).
  t.push_back({CLSID_HttpReader, L"", &MakeInternalFilter<CHttpReader>, InternalRole::kSource, 0x80,
               MERIT64_USABLE, {L"http"}, {}, {}, {}});
  // Both patterns test the same four bytes at offset 8 for different values, so no file can match
  // both; they are alternatives. Within one pattern, the groups at offsets 0 and 8 must both
  // match.
  t.push_back({CLSID_AviSourceFilter, L"", &MakeInternalFilter<CAviSourceFilter>, InternalRole::kSource, 0x200,
               MERIT64_USABLE, {}, {L"0,4,,52494646,8,4,,41564920", L"0,4,,52494646,8,4,,41564958"}, {}, {}});
  // The first four patterns look at the four bytes after a leading 32-bit field. The fifth spans
  // 12 bytes from offset 4, and its mask is zero over the middle four, file offsets 8 to 11. The
  // .mov extension is a further way to choose this source.
  t.push_back({CLSID_MP4SourceFilter, L"", &MakeInternalFilter<CMP4SourceFilter>, InternalRole::kSource, 0x80000,
               MERIT64_USABLE, {},
               {L"4,4,,66747970", L"4,4,,6d6f6f76", L"4,4,,6d646174", L"4,4,,736b6970",
                L"4,12,ffffffff00000000ffffffff,77696465027fe3706d646174", L"3,3,,000001"},
               {L".mov"}, {}});
  // Bit 0x100000 also enables the FLV splitter row. Each splitter below shares its bit with the
  // source of the same format, so one source flag switches the pair together.
  t.push_back({CLSID_FlvSourceFilter, L"", &MakeInternalFilter<CFlvSourceFilter>, InternalRole::kSource, 0x100000,
               MERIT64_USABLE, {}, {L"0,4,,464C5601"}, {}, {}});
  // Windows Media: ahead of the system's reader, which seeks the clock but not the streams.
  t.push_back({CLSID_AsfSourceFilter, L"", &MakeInternalFilter<CAsfSourceFilter>, InternalRole::kSource, 0x200000,
               MERIT64_USABLE, {}, {L"0,16,,3026B2758E66CF11A6D900AA0062CE6C"}, {L".wmv", L".wma", L".asf"}, {}});
  t.push_back({CLSID_MatroskaSource, L"", &MakeInternalFilter<CMatroskaSourceFilter>, InternalRole::kSource, 0x40,
               MERIT64_USABLE, {}, {L"0,4,,1A45DFA3"}, {}, {}});
  t.push_back({CLSID_RealMediaSourceFilter, L"", &MakeInternalFilter<CRealMediaSourceFilter>, InternalRole::kSource,
               0x100, MERIT64_USABLE, {}, {L"0,4,,2E524D46"}, {}, {}});
  t.push_back({CLSID_DSMSourceFilter, L"", &MakeInternalFilter<CDSMSourceFilter>, InternalRole::kSource, 0x20000,
               MERIT64_USABLE, {}, {L"0,4,,44534D53"}, {}, {}});
  // The signature sits at offset 4, after a four-byte field, and is only two bytes long; the two
  // extensions are listed as well.
  t.push_back({CLSID_FLICSource, L"", &MakeInternalFilter<CFLICSource>, InternalRole::kSource, 0x8, MERIT64_USABLE,
               {}, {L"4,2,,11AF", L"4,2,,12AF"}, {L".fli", L".flc"}, {}});
  // Chosen by extension alone: the row has neither a protocol nor check bytes.
  t.push_back({CLSID_CDDAReader, L"", &MakeInternalFilter<CCDDAReader>, InternalRole::kSource, 0x1, MERIT64_USABLE,
               {}, {}, {L".cda"}, {}});
  // The group at offset 0 is the same as in the AVI patterns, so only the group at offset 8 tells
  // the two kinds of file apart.
  t.push_back({CLSID_CDXAReader, L"", &MakeInternalFilter<CCDXAReader>, InternalRole::kSource, 0x2, MERIT64_USABLE,
               {}, {L"0,4,,52494646,8,4,,43445841"}, {}, {}});
  t.push_back({CLSID_VTSReader, L"", &MakeInternalFilter<CVTSReader>, InternalRole::kSource, 0x4, MERIT64_USABLE,
               {}, {L"0,12,,445644564944454F2D565453"}, {}, {}});
  // The count is in bytes and the value has two hex digits for each, so 18 goes with 36 digits.
  // The two must be changed together.
  t.push_back({CLSID_D2VSource, L"", &MakeInternalFilter<CD2VSource>, InternalRole::kSource, 0x10, MERIT64_USABLE,
               {}, {L"0,18,,4456443241564950726F6A65637446696C65"}, {L".d2v"}, {}});
  t.push_back({CLSID_RoQSourceFilter, L"", &MakeInternalFilter<CRoQSourceFilter>, InternalRole::kSource, 0x800,
               MERIT64_USABLE, {}, {L"0,8,,8410FFFFFFFF1E00"}, {}, {}});
  t.push_back({CLSID_OggSourceFilter, L"", &MakeInternalFilter<COggSourceFilter>, InternalRole::kSource, 0x1000,
               MERIT64_USABLE, {}, {L"0,4,,4F676753"}, {}, {}});
  t.push_back({CLSID_NutSourceFilter, L"", &MakeInternalFilter<CNutSourceFilter>, InternalRole::kSource, 0x2000,
               MERIT64_USABLE, {}, {L"0,8,,F9526A624E55544D"}, {}, {}});
  // Also bare Dirac streams, which open with a sequence header and no signature.
  t.push_back({CLSID_DiracSourceFilter, L"", &MakeInternalFilter<CDiracSourceFilter>, InternalRole::kSource, 0x8000,
               MERIT64_USABLE, {}, {L"0,8,,4B572D4449524143", L"0,5,,4242434400"}, {}, {}});
  // The mask picks the bits that count: in the second pattern C0 keeps the top two bits of the
  // fifth byte, so 0x44 gives 0x40 and fits, while 0x21 gives 0 and does not. The transport stream
  // patterns ask for the sync byte 47 three times, 188 bytes apart (0, 188, 376) or 192 bytes
  // apart after a four-byte prefix (4, 196, 388), since one such byte alone would prove little.
  t.push_back({CLSID_MpegSourceFilter, L"", &MakeInternalFilter<CMpegSourceFilter>, InternalRole::kSource, 0x4000,
               MERIT64_USABLE, {},
               {L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB", L"0,5,FFFFFFFFC0,000001BA40",
                L"0,1,,47,188,1,,47,376,1,,47", L"4,1,,47,196,1,,47,388,1,,47", L"0,4,,54467263,1660,1,,47",
                L"0,8,fffffc00ffe00000,4156000055000000", L"0,4,,000001B3"},
               {}, {}});
  // The two-byte patterns are the same sync word in either byte order, so streams stored with
  // swapped bytes are recognised too.
  t.push_back({CLSID_DTSAC3Source, L"", &MakeInternalFilter<CDTSAC3Source>, InternalRole::kSource, 0x20,
               MERIT64_USABLE, {}, {L"0,4,,7FFE8001", L"0,2,,0B77", L"0,2,,770B"}, {L".ac3", L".dts"}, {}});
  // Mask FFE0 keeps the top eleven bits, so a file starting FFFB gives FFE0 and matches. The
  // second pattern ignores bytes 3 to 5 and wants the top bit of bytes 6 to 9 clear. The first
  // test is loose, and this row stands last among sources of equal merit, where the order decides.
  t.push_back({CLSID_MpaSourceFilter, L"", &MakeInternalFilter<CMpaSourceFilter>, InternalRole::kSource, 0x10000,
               MERIT64_USABLE, {}, {L"0,2,FFE0,FFE0", L"0,10,FFFFFF00000080808080,49443300000000000000"}, {}, {}});
  // Splitters.
  t.push_back({CLSID_MatroskaSplitter, L"Matroska Splitter", &MakeInternalFilter<CMatroskaSplitterFilter>,
               InternalRole::kSplitter, 0x40, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kMatroskaStream, MEDIATYPE_Stream, GUID_NULL}});
  // The second pair, with GUID_NULL as subtype, also offers the splitter for a byte stream whose
  // source did not name the format.
  t.push_back({CLSID_RealMediaSplitterFilter, L"RealMedia Splitter", &MakeInternalFilter<CRealMediaSplitterFilter>,
               InternalRole::kSplitter, 0x100, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kRealMediaStream, MEDIATYPE_Stream, GUID_NULL}});
  InternalFilter avi{CLSID_AviSplitterFilter, L"Avi Splitter", &MakeInternalFilter<CAviSplitterFilter>,
                     InternalRole::kSplitter, 0x200, MERIT64_OVER_SYSTEM, {}, {}, {},
                     {MEDIATYPE_Stream, MEDIASUBTYPE_Avi, MEDIATYPE_Stream, GUID_NULL}};
  // Set before push_back, which stores a copy; a change to the local variable afterwards would not
  // reach the table.
  avi.aviItemOnly = true;
  t.push_back(avi);
  t.push_back({CLSID_RoQSplitterFilter, L"RoQ Splitter", &MakeInternalFilter<CRoQSplitterFilter>,
               InternalRole::kSplitter, 0x800, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kRoQStream, MEDIATYPE_Stream, GUID_NULL}});
  t.push_back({CLSID_OggSplitterFilter, L"Ogg Splitter", &MakeInternalFilter<COggSplitterFilter>,
               InternalRole::kSplitter, 0x1000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kOggStream, MEDIATYPE_Stream, GUID_NULL}});
  t.push_back({CLSID_NutSplitterFilter, L"Nut Splitter", &MakeInternalFilter<CNutSplitterFilter>,
               InternalRole::kSplitter, 0x2000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kNutStream, MEDIATYPE_Stream, GUID_NULL}});
  t.push_back({CLSID_DiracSplitterFilter, L"Dirac Splitter", &MakeInternalFilter<CDiracSplitterFilter>,
               InternalRole::kSplitter, 0x8000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kDiracStream, MEDIATYPE_Stream, GUID_NULL}});
  t.push_back({CLSID_MpaSplitterFilter, L"Mpa Splitter", &MakeInternalFilter<CMpaSplitterFilter>,
               InternalRole::kSplitter, 0x10000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, MEDIATYPE_Stream, GUID_NULL}});
  t.push_back({CLSID_DSMSplitterFilter, L"DSM Splitter", &MakeInternalFilter<CDSMSplitterFilter>,
               InternalRole::kSplitter, 0x20000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kDsmStream, MEDIATYPE_Stream, GUID_NULL}});
  t.push_back({CLSID_FlvSplitterFilter, L"FLV Splitter", &MakeInternalFilter<CFlvSplitterFilter>,
               InternalRole::kSplitter, 0x100000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kFlvStream, MEDIATYPE_Stream, GUID_NULL}});
  // Unlike most splitter rows this one has no GUID_NULL pair, so it is offered only for streams
  // labelled as ASF.
  t.push_back({CLSID_AsfSplitterFilter, L"ASF Splitter", &MakeInternalFilter<CAsfSplitterFilter>,
               InternalRole::kSplitter, 0x200000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, MEDIASUBTYPE_Asf}});
  // The program stream a DVD title set reads as: without it nothing here splits that stream (Wine has no
  // MPEG-2 demultiplexer), and only under the MPEG source's bit, which reads the same container.
  t.push_back({CLSID_MpegSplitterFilter, L"Mpeg Splitter", &MakeInternalFilter<CMpegSplitterFilter>,
               InternalRole::kSplitter, 0x4000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}});
  // MP4 and QuickTime read through a pull source of another kind (a file on an HTTP server).
  t.push_back({CLSID_MP4SplitterFilter, L"MP4 Splitter", &MakeInternalFilter<CMP4SplitterFilter>,
               InternalRole::kSplitter, 0x80000, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, GUID_NULL}});
  // Decoders and other transforms.
  t.push_back({CLSID_AVI2AC3Filter, L"AVI<->AC3/DTS", &MakeInternalFilter<CAVI2AC3Filter>, InternalRole::kDecoder, 0,
               0x0000006800000001ull, {}, {}, {},
               {MEDIATYPE_Audio, {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
                MEDIATYPE_Audio, {0x00002001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}}});
  // Transform bit 0x4 also governs the RoQ video decoder, and 0x8 both the RealAudio and RoQ audio
  // decoders, so these formats are raised or lowered together. Transform bits are separate from
  // source bits: 0x8 in the source word enables the FLIC source.
  t.push_back({CLSID_RealVideoDecoder, L"RealVideo Decoder", &MakeInternalFilter<CRealVideoDecoder>,
               InternalRole::kDecoder, 0x4, MERIT64_USABLE, {}, {}, {},
               {MEDIATYPE_Video, dsguid::FourccSubtype(MAKEFOURCC('R', 'V', '1', '0')), MEDIATYPE_Video,
                dsguid::FourccSubtype(MAKEFOURCC('R', 'V', '2', '0')), MEDIATYPE_Video,
                dsguid::FourccSubtype(MAKEFOURCC('R', 'V', '3', '0')), MEDIATYPE_Video,
                dsguid::FourccSubtype(MAKEFOURCC('R', 'V', '4', '0'))}});
  t.push_back({CLSID_RealAudioDecoder, L"RealAudio Decoder", &MakeInternalFilter<CRealAudioDecoder>,
               InternalRole::kDecoder, 0x8, MERIT64_USABLE, {}, {}, {}, RealAudioDecoderTypes()});
  t.push_back({CLSID_RoQVideoDecoder, L"RoQ Video Decoder", &MakeInternalFilter<CRoQVideoDecoder>,
               InternalRole::kDecoder, 0x4, MERIT64_USABLE, {}, {}, {}, {MEDIATYPE_Video, kRoQVideo}});
  t.push_back({CLSID_RoQAudioDecoder, L"RoQ Audio Decoder", &MakeInternalFilter<CRoQAudioDecoder>,
               InternalRole::kDecoder, 0x8, MERIT64_USABLE, {}, {}, {}, {MEDIATYPE_Audio, kRoQAudio}});
  t.push_back({CLSID_DiracVideoDecoder, L"Dirac Video Decoder", &MakeInternalFilter<CDiracVideoDecoder>,
               InternalRole::kDecoder, 0x400, MERIT64_USABLE, {}, {}, {}, {MEDIATYPE_Video, dsguid::SubtypeDiracVideo}});
  // Listed as a decoder, though it is a renderer, so that it is offered by media type and not only
  // when the settings name it. With no flag bit it stays at the lowest usable merit, behind any
  // candidate ranked higher.
  t.push_back({nullrenderer::TextClsid, L"NullTextRenderer", &MakeInternalFilter<CNullTextRenderer>,
               InternalRole::kDecoder, 0, MERIT64_USABLE, {}, {}, {},
               {MEDIATYPE_Text, GUID_NULL, MEDIATYPE_ScriptCommand, GUID_NULL, kSubtitleMajor, GUID_NULL,
                MEDIATYPE_Text, GUID_NULL, GUID_NULL, MEDIASUBTYPE_DVD_SUBPICTURE, GUID_NULL, kSubpicture2, GUID_NULL,
                kSubpicture3}});
  // Transform bit 0x800 lifts the overlay above the registered filters; without it the overlay is
  // still a candidate, at the lowest usable merit. The same value in the source word belongs to
  // RoQ.
  InternalFilter overlay{CLSID_DirectOrvaSubFilter, L"DirectOrvaSub", &MakeInternalFilter<CDirectOrvaSubFilter>,
                         InternalRole::kDecoder, 0x800, MERIT64_USABLE, {}, {}, {},
                         {GUID_NULL, GUID_NULL, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, MEDIATYPE_Video, MEDIASUBTYPE_YV12,
                          MEDIATYPE_Video, MEDIASUBTYPE_I420, MEDIATYPE_Video, MEDIASUBTYPE_IYUV, MEDIATYPE_Video,
                          MEDIASUBTYPE_RGB32, MEDIATYPE_Video, MEDIASUBTYPE_RGB565, MEDIATYPE_Video, MEDIASUBTYPE_RGB555,
                          MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
  overlay.notForImageItems = true;
  t.push_back(overlay);
  InternalFilter ac3{CLSID_OrvaAC3Filter, L"OrvaAC3Filter", &MakeInternalFilter<COrvaAC3Filter>,
                     InternalRole::kDecoder, 0x1000, MERIT64_USABLE, {}, {}, {}, Ac3FilterTypes()};
  // The lambda captures nothing, so it converts to the plain function pointer in the row. It reads
  // the setting when it is called, not when the table is built, so the shared table stays right
  // after the setting changes.
  ac3.enabled = [](const COrvalonPlayerAppSettings& s) { return s.UseInternalAC3; };
  t.push_back(ac3);
  // The merit is MERIT64_OVER_SYSTEM plus a tie-break of 2, which ranks it just above a decoder
  // raised to exactly MERIT64_OVER_SYSTEM by its flag. With flag bit 0 no transform flag can lower
  // it.
  t.push_back({CLSID_OrvaTimeSync, L"OrvaTimeSync", &MakeInternalFilter<COrvaTimeSync>, InternalRole::kDecoder, 0,
               0x0001000000000002ull, {}, {}, {}, {GUID_NULL, GUID_NULL, MEDIATYPE_Audio, GUID_NULL}});
  InternalFilter vorbis{CLSID_OrvaOggVorbisDecoder, L"Orva OggVorbis Decoder", &MakeInternalFilter<COrvaOggVorbisDec>,
                        InternalRole::kDecoder, 0x2000, MERIT64_USABLE, {}, {}, {},
                        {GUID_NULL, GUID_NULL, MEDIATYPE_Audio, kVorbis2, MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
  vorbis.enabled = [](const COrvalonPlayerAppSettings& s) { return s.UseInternalCodec; };
  t.push_back(vorbis);
  // Offered by the playback manager at the audio renderers' merit.
  t.push_back({CLSID_AudioSwitcher, L"Audio Switcher", &MakeInternalFilter<CAudioSwitcherFilter>,
               InternalRole::kByManager, 0, MERIT64_USABLE, {}, {}, {}, {MEDIATYPE_Audio, GUID_NULL}});
  // The merit in this row applies only when a candidate is made from the row's own values; the
  // overload that takes a name and merit lets a manager rank it elsewhere.
  t.push_back({CLSID_Deinterlacer, L"Deinterlacer", &MakeInternalFilter<CDeinterlacerFilter>,
               InternalRole::kByManager, 0, MERIT64_USABLE, {}, {}, {}, {MEDIATYPE_Video, GUID_NULL}});
  // Renderers chosen by the settings.
  t.push_back({nullrenderer::VideoClsid, L"Null Video Renderer (Any)", &MakeInternalFilter<CNullVideoRenderer>,
               InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {}, {}, {MEDIATYPE_Video, GUID_NULL}});
  // Lists the same media types and merit as the "Any" row above, so in this table only class id,
  // name and factory tell them apart. The settings have to pick one by class id.
  t.push_back({nullrenderer::UVideoClsid, L"Null Video Renderer (Uncompressed)",
               &MakeInternalFilter<CNullUVideoRenderer>, InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {},
               {}, {MEDIATYPE_Video, GUID_NULL}});
  t.push_back({nullrenderer::AudioClsid, L"Null Audio Renderer (Any)", &MakeInternalFilter<CNullAudioRenderer>,
               InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {}, {}, {MEDIATYPE_Audio, GUID_NULL}});
  t.push_back({nullrenderer::UAudioClsid, L"Null Audio Renderer (Uncompressed)",
               &MakeInternalFilter<CNullUAudioRenderer>, InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {},
               {}, {MEDIATYPE_Audio, GUID_NULL}});
  return t;
}

}  // namespace

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together. The vector is never changed afterwards, so references and row pointers
// stay valid until the program's statics are destroyed.
const std::vector<InternalFilter>& InternalFilterTable() {
  static const std::vector<InternalFilter> table = BuildTable();
  return table;
}

// A linear scan that returns the first row with this class id, so a second row with the same id
// would never be found. The pointer leads into the shared table and must not be deleted; callers
// have to handle null.
const InternalFilter* FindInternalFilter(const CLSID& clsid) {
  for (const InternalFilter& row : InternalFilterTable()) {
    if (row.clsid == clsid) return &row;
  }
  return nullptr;
}

// Returns a newly allocated candidate that the caller must take over. Name and merit come from the
// arguments, so the row's own are ignored here; everything else is taken from the row.
CFGFilterInternal* MakeInternalCandidate(const InternalFilter& row, const CStringW& name, FilterMerit64 merit) {
  auto* candidate = new CFGFilterInternal(row.clsid, row.factory, name, merit);
  for (const wchar_t* p : row.protocols) candidate->m_protocols.push_back(p);
  for (const wchar_t* c : row.checkBytes) candidate->m_checkBytes.push_back(c);
  for (const wchar_t* e : row.extensions) candidate->m_extensions.push_back(e);
  // Hands over the flat list of major and subtype in turn, so a row needs an even number of GUIDs.
  candidate->ReplaceMediaTypes(row.mediaTypes);
  return candidate;
}

// For a decoder with a flag bit the row's merit is not used at all. For the overlay row, flags
// containing 0x800 give "DirectOrvaSub" at 1 << 48, and flags without it give "DirectOrvaSub (low
// merit)" at 0x0000002000010000. The suffix keeps the two ranks apart by name.
CFGFilterInternal* MakeInternalCandidate(const InternalFilter& row, unsigned transformFlags) {
  if (row.role == InternalRole::kDecoder && row.flagBit) {
    const bool high = (transformFlags & row.flagBit) != 0;
    return MakeInternalCandidate(row, high ? CStringW(row.name) : CStringW(row.name) + L" (low merit)",
                                 high ? MERIT64_OVER_SYSTEM : MERIT64_USABLE);
  }
  // Sources, splitters, renderers, manager-named filters and decoders without a flag bit end here,
  // and the transform flags do not affect them. A splitter's bit belongs to the source word, so
  // testing it against these flags would be wrong.
  return MakeInternalCandidate(row, row.name, row.merit);
}
