// A blocking TCP connection to a SHOUTcast (ICY) server: the request, the reply header, the first MP3
// frame, and reads that take the in-band metadata blocks out of the audio.
#pragma once

#include <winsock2.h>

#include <dshow_base.h>

#include <string>

#include "icy_address.h"
#include "mpeg_audio_header.h"

class CShoutcastSocket {
 public:
  // Largest MP3 frame (144 x 320000 / 8000 + 1): the receive size and the header search limit.
  static const int kMaxFrame = 5761;
  // A metadata interval beyond this is refused rather than trusted.
  static const int kMaxMetaInterval = 1 << 20;
  // How long the reply and the first frame may take before the open is given up (a test lowers it).
  static DWORD s_replyTimeoutMs;
  // Redirections followed before the open is given up: a loop of them ends.
  static const int kMaxRedirections = 5;

  CShoutcastSocket() = default;
  ~CShoutcastSocket();
  CShoutcastSocket(const CShoutcastSocket&) = delete;
  CShoutcastSocket& operator=(const CShoutcastSocket&) = delete;

  // Connects, asks for the stream with metadata (following the server's redirections) and finds its first
  // frame. False, with the reason on the diagnostic channel, when the server is no usable ICY server.
  bool Open(const IcyAddress& address);
  // Audio bytes only (metadata blocks are taken out and parsed); 0 or less when the connection ends.
  int Receive(BYTE* buffer, int length);
  // Ends a blocking call of another thread.
  void Cancel();
  void Close();

  int BitRate() const { return m_bitRate; }
  DWORD SamplingRate() const { return m_samplingRate; }
  DWORD Channels() const { return m_channels; }
  // The metadata's title, or its address when the title is empty (under the caller's own lock).
  std::wstring Title() const;

 private:
  bool OpenOnce(const IcyAddress& address);
  bool Connect(const IcyAddress& address);
  bool SendRequest(const IcyAddress& address, bool userAgent);
  bool ReadReply(int& metaInterval, bool& accepted);
  bool FindFirstFrame();
  bool PeekHeader(BYTE* head);
  bool NextFrameAgrees(const Mp3FrameHeader& h);
  bool ReceiveWhole(BYTE* buffer, int length);
  void ParseMetadata(const char* text, int length);
  void SetTimeout(DWORD ms);

  CCritSec m_lock;  // the handle, between the receiving thread and a canceller
  SOCKET m_socket = INVALID_SOCKET;
  int m_bytesRead = 0;
  int m_metaInterval = 0;
  int m_bitRate = 0;
  DWORD m_samplingRate = 0xFFFFFFFF;
  DWORD m_channels = 0xFFFFFFFF;
  bool m_broken = false;
  bool m_http = false;  // an HTTP status line (Icecast) in place of the ICY one
  std::string m_location;  // where a redirecting reply sends the request (empty: none)
  mutable CCritSec m_titleLock;
  std::string m_title, m_url;
};
