/*
 * Opens a file twice: first to read its opening 400 bytes and match them against container
 * signatures, then through the splitter chosen for the match, which loads the same path by itself.
 * The sniffing handle is closed before any filter is made. The filter is handed to the caller only
 * once it has loaded.
 */
#include "demux_source.h"

#include <splitters/avi/avi_splitter.h>
#include <splitters/dirac/dirac_splitter.h>
#include <splitters/dsm/dsm_splitter.h>
#include <splitters/flv/flv_splitter.h>
#include <splitters/mkv/matroska_splitter.h>
#include <splitters/mp4/mp4_splitter.h>
#include <splitters/mpa/mpa_splitter.h>
#include <splitters/mpeg/mpeg_splitter.h>
#include <splitters/nut/nut_splitter.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/realmedia/realmedia_splitter.h>
#include <splitters/roq/roq_splitter.h>

#include <cstring>

namespace {

enum class Container { Unknown, Avi, Matroska, Mpeg, Flv, Mp4, MpegAudio, Ogg, Dsm, Nut, RoQ, RealMedia, Dirac };

// Each test checks the size first, because the caller's buffer is zeroed beyond the bytes read.
// The order matters at the end: the MPEG audio test is the weakest and must stay behind the longer
// signatures.
Container SniffContainer(const BYTE* head, DWORD size) {
  // Bytes 4 to 7 hold the RIFF length and are skipped; the form type at 8 tells AVI from other
  // RIFF files such as WAV.
  if (size >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "AVI ", 4) == 0) return Container::Avi;
  static const BYTE kEbmlMagic[4] = {0x1A, 0x45, 0xDF, 0xA3};
  if (size >= 4 && memcmp(head, kEbmlMagic, 4) == 0) return Container::Matroska;
  static const BYTE kPack[4] = {0, 0, 1, 0xBA};
  if (size >= 4 && memcmp(head, kPack, 4) == 0) return Container::Mpeg;
  // Transport stream packets are 188 bytes long and start with 0x47. Three in a row, at 0, 188 and
  // 376, make a chance match unlikely and need 377 bytes.
  if (size >= 377 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47) return Container::Mpeg;
  // The same packets with four bytes in front of each, so the step is 192: 4, 196, 388.
  if (size >= 389 && head[4] == 0x47 && head[196] == 0x47 && head[388] == 0x47) return Container::Mpeg;
  if (size >= 4 && memcmp(head, "FLV\x01", 4) == 0) return Container::Flv;
  if (size >= 4 && memcmp(head, "OggS", 4) == 0) return Container::Ogg;
  // An MP4 box starts with its four-byte size, so the type is compared at offset 4.
  for (const char* box : {"ftyp", "moov", "mdat", "free", "skip", "wide"}) {
    if (size >= 8 && memcmp(head + 4, box, 4) == 0) return Container::Mp4;
  }
  if (size >= 4 && memcmp(head, "DSMS", 4) == 0) return Container::Dsm;
  static const BYTE kNutMain[8] = {0xF9, 0x52, 0x6A, 0x62, 0x4E, 0x55, 0x54, 0x4D};
  if (size >= 8 && memcmp(head, kNutMain, 8) == 0) return Container::Nut;
  static const BYTE kRoQHeader[8] = {0x84, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x00};
  if (size >= 8 && memcmp(head, kRoQHeader, 8) == 0) return Container::RoQ;
  if (size >= 4 && memcmp(head, ".RMF", 4) == 0) return Container::RealMedia;
  // The length of 5 makes the zero byte after BBCD part of the match.
  if ((size >= 8 && memcmp(head, "KW-DIRAC", 8) == 0) || (size >= 5 && memcmp(head, "BBCD\0", 5) == 0))
    return Container::Dirac;
  // A frame without an ID3 tag is known only by 11 set bits: 0xFF, then the top three of the next
  // byte, as in 0xFB & 0xE0 == 0xE0.
  if (size >= 3 && (memcmp(head, "ID3", 3) == 0 || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)))
    return Container::MpegAudio;
  return Container::Unknown;
}

}  // namespace

HRESULT OpenDemuxSource(const std::wstring& path, DemuxSource* source, std::string* error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Taken before the message is built, since later calls may change the last error.
    DWORD code = GetLastError();
    *error = "cannot open the file (error " + std::to_string(code) + ")";
    return HRESULT_FROM_WIN32(code);
  }
  // Must reach byte 388, the furthest one SniffContainer looks at. A shorter file just lowers the
  // count read; an empty one ends as Unknown.
  BYTE head[400] = {};
  DWORD read = 0;
  BOOL ok = ReadFile(file, head, sizeof head, &read, nullptr);
  CloseHandle(file);
  if (!ok) {
    *error = "cannot read the file";
    return E_FAIL;
  }

  HRESULT hr = S_OK;
  CBaseSplitterFilter* filter = nullptr;
  switch (SniffContainer(head, read)) {
    case Container::Avi:
      filter = new CAviSourceFilter(nullptr, &hr);
      source->container = "AVI";
      break;
    case Container::Matroska:
      filter = new CMatroskaSourceFilter(nullptr, &hr);
      source->container = "Matroska";
      break;
    case Container::Mpeg:
      filter = new CMpegSourceFilter(nullptr, &hr);
      source->container = "MPEG";
      break;
    case Container::Flv:
      filter = new CFlvSourceFilter(nullptr, &hr);
      source->container = "FLV";
      break;
    case Container::Ogg:
      filter = new COggSourceFilter(nullptr, &hr);
      source->container = "Ogg";
      break;
    case Container::Mp4:
      filter = new CMP4SourceFilter(nullptr, &hr);
      source->container = "MP4";
      break;
    case Container::RealMedia:
      filter = new CRealMediaSourceFilter(nullptr, &hr);
      source->container = "RealMedia";
      break;
    case Container::Dirac:
      filter = new CDiracSourceFilter(nullptr, &hr);
      source->container = "Dirac";
      break;
    case Container::MpegAudio:
      filter = new CMpaSourceFilter(nullptr, &hr);
      source->container = "MPEG audio";
      break;
    case Container::Dsm:
      filter = new CDSMSourceFilter(nullptr, &hr);
      source->container = "DSM";
      break;
    case Container::Nut:
      filter = new CNutSourceFilter(nullptr, &hr);
      source->container = "NUT";
      break;
    case Container::RoQ:
      filter = new CRoQSourceFilter(nullptr, &hr);
      source->container = "RoQ";
      break;
    case Container::Unknown:
      *error = "no splitter of ours reads this container";
      return VFW_E_UNSUPPORTED_STREAM;
  }
  // This is the caller's reference. It is taken before QueryInterface so that load->Release()
  // cannot drop the last one and delete the filter.
  filter->AddRef();
  if (SUCCEEDED(hr)) {
    IFileSourceFilter* load = nullptr;
    hr = filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
    if (SUCCEEDED(hr)) {
      hr = load->Load(path.c_str(), nullptr);
      load->Release();
    }
  }
  if (FAILED(hr)) {
    *error = std::string("the ") + source->container + " source cannot load the file";
    // Gives up the only reference; source->filter keeps its former value, though source->container
    // is already set.
    filter->Release();
    return hr;
  }
  source->filter = filter;
  return S_OK;
}
