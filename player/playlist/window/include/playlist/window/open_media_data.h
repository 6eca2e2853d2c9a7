// Open requests: heap objects with one owner at a time; whoever holds one last deletes it.
#pragma once

#include <afx.h>
#include <atl_com.h>
#include <dshow.h>
#include <dvdevcod.h>
#include <qnetwork.h>

class OpenMediaData {
 public:
  virtual ~OpenMediaData() = default;
  CString title;
  CStringList subs;
};

class OpenFileData : public OpenMediaData {
 public:
  CStringList fns;               // media files, the first opened first
  REFERENCE_TIME rtStart = 0;  // 0: from the beginning
};

class OpenDVDData : public OpenMediaData {
 public:
  CString path;  // a "video_ts.ifo" file or a folder
  CComPtr<IDvdState> pDvdState;
};

class OpenDeviceData : public OpenMediaData {
 public:
  CString DisplayName[2];  // video, audio
  int vinput = -1, vchannel = -1, ainput = -1;
};
