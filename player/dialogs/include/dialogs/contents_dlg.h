// "재생 컨텐츠 정보": what is known of the media being played, its file and its decoded streams.
#pragma once

#include <afx.h>
#include <dshow.h>

struct ISubPicAllocatorPresenter;

class CContentsDlg : public CDialog {
 public:
  enum MediaKind { kMediaFile = 1, kMediaDvd = 2 };
  // Lines SetInfoText replaces.
  enum InfoLine { kInfoFrameRate = 0, kInfoVideoCodec = 2, kInfoVideoDetails = 7, kInfoAudioDetails = 8 };

  explicit CContentsDlg(CWnd* parent = nullptr);
  ~CContentsDlg() override;

  void SetMedia(int kind, const CString& path, IGraphBuilder* graph, ISubPicAllocatorPresenter* presenter);
  void SetInfoText(int kind, const CString& text);
  void ClearInfo();

  BOOL OnInitDialog() override;

  // "%I64d%s (%I64d bytes)" with B up to 10240 bytes, then KB, MB, GB.
  static CString FormatSize(LONGLONG bytes);

  CString m_fileName, m_type, m_size, m_duration, m_videoCodec, m_frameRate, m_videoSize;
  CString m_audioBitRate, m_samplingRate, m_audioCodec, m_videoDetails, m_audioDetails, m_folder;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT type);
  DECLARE_MESSAGE_MAP()

 private:
  void ResetLines();
  void Refresh();
  void Hold(IGraphBuilder* graph, ISubPicAllocatorPresenter* presenter);
  void Release();
  void SetTypeIcon(const CString& key);
  void FillStreams();
  void FillVideoSize();

  IGraphBuilder* m_graph = nullptr;
  ISubPicAllocatorPresenter* m_presenter = nullptr;
  HICON m_typeIcon = nullptr;
  CStatic m_icon;
};
