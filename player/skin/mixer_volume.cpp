/*
 * Reads, sets and watches the volume control of one mixer line through the Windows mixer API. The
 * constructor goes from the default wave output to its mixer, then to a hidden window, the line
 * and its volume control, and each step needs the result of the one before. Later calls test
 * m_found or m_initialised, which are set only after the line lookup has succeeded. Changes come
 * back through NotifyProc, which finds the object by s_live and hands the new volume to its
 * callback.
 */
#include <skin/mixer_volume.h>

#include <vector>

// A window procedure receives no object, so each derived class keeps a pointer to its latest
// instance, and NotifyProc looks through both.
CMixerLineVolume* CVolumeOutMaster::s_live = nullptr;
CMixerLineVolume* CVolumeOutWave::s_live = nullptr;

CVolumeOutMaster::CVolumeOutMaster()
    : CMixerLineVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master Output Volume Msg Wnd Class",
                       L"Master Output Volume Msg Wnd", &s_live) {}

CVolumeOutWave::CVolumeOutWave()
    : CMixerLineVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, L"Wave Output Volume Msg Wnd Class",
                       L"Wave Output Volume Msg Wnd", &s_live) {}

CMixerLineVolume::CMixerLineVolume(DWORD componentType, LPCWSTR windowClass, LPCWSTR windowTitle,
                                   CMixerLineVolume** live)
    : m_live(live) {
  if (mixerGetNumDevs() == 0) return;
  // Mono, 22050 samples a second, 16 bits: 2 bytes per sample block, hence 22050 * 2 = 44100 bytes
  // a second.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  HWAVEOUT wave = nullptr;
  if (waveOutOpen(&wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
  UINT id = 0;
  MMRESULT got = mixerGetID(reinterpret_cast<HMIXEROBJ>(wave), &id, MIXER_OBJECTF_HWAVEOUT);
  // The wave device was opened just to learn which mixer serves it, so it is closed whether or not
  // the query worked.
  waveOutClose(wave);
  if (got != MMSYSERR_NOERROR) return;
  m_mixerId = id;
  WNDCLASSW wc{};
  wc.lpfnWndProc = NotifyProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = windowClass;
  RegisterClassW(&wc);
  m_window = CreateWindowExW(0, windowClass, windowTitle, WS_POPUP | WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                             wc.hInstance, nullptr);
  if (!m_window) return;
  if (mixerOpen(&m_mixer, m_mixerId, reinterpret_cast<DWORD_PTR>(m_window), 0, CALLBACK_WINDOW) !=
      MMSYSERR_NOERROR) {
    DestroyWindow(m_window);
    m_window = nullptr;
    return;
  }
  *m_live = this;
  MIXERLINEW line{};
  line.cbStruct = sizeof(line);
  line.dwComponentType = componentType;
  if (mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(m_mixer), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) !=
      MMSYSERR_NOERROR) {
    // Undone in reverse order: the mixer goes before the window that receives its messages.
    mixerClose(m_mixer);
    m_mixer = nullptr;
    DestroyWindow(m_window);
    m_window = nullptr;
    *m_live = nullptr;
    return;
  }
  m_opened = true;
  MIXERCONTROLW control{};
  control.cbStruct = sizeof(control);
  MIXERLINECONTROLSW controls{};
  controls.cbStruct = sizeof(controls);
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof(control);
  controls.pamxctrl = &control;
  if (mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(m_mixer), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
          MMSYSERR_NOERROR &&
      !(control.fdwControl & MIXERCONTROL_CONTROLF_DISABLED))
    m_found = true;
  m_lineId = line.dwLineID;
  m_controlId = control.dwControlID;
  // Counting a line without channels as one keeps the vectors sized by m_channels from being
  // empty, so values[0] in GetVolume exists.
  m_channels = line.cChannels ? line.cChannels : 1;
  m_minimum = control.Bounds.dwMinimum;
  m_maximum = control.Bounds.dwMaximum;
  m_steps = control.Metrics.cSteps;
  // Set even when no usable volume control was found, because SetLineSwitches depends on the line
  // alone.
  m_initialised = true;
}

namespace {

// The result points into the caller's vector, which must outlive the mixer call and must not be
// resized before it. cbDetails is the size of one element, not of the whole array.
template <typename Value>
MIXERCONTROLDETAILS Details(DWORD control, DWORD channels, DWORD items, std::vector<Value>& values) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = control;
  details.cChannels = channels;
  details.cMultipleItems = items;
  details.cbDetails = sizeof(Value);
  details.paDetails = values.data();
  return details;
}

}  // namespace

// Reports the first channel alone. 0xFFFFFFFF means no control or a failed query, and NotifyProc
// drops that value.
DWORD CMixerLineVolume::GetVolume() {
  if (!m_found) return 0xFFFFFFFF;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(m_channels);
  MIXERCONTROLDETAILS details = Details(m_controlId, m_channels, 0, values);
  if (mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(m_mixer), &details, MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR)
    return 0xFFFFFFFF;
  return values[0].dwValue;
}

// Writes one value to every channel, so a left/right difference is lost. Values outside the
// control's own bounds are ignored, not clamped.
void CMixerLineVolume::SetVolume(DWORD value) {
  if (!m_found || value < m_minimum || value > m_maximum) return;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(m_channels, MIXERCONTROLDETAILS_UNSIGNED{value});
  MIXERCONTROLDETAILS details = Details(m_controlId, m_channels, 0, values);
  mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(m_mixer), &details, MIXER_SETCONTROLDETAILSF_VALUE);
}

void CMixerLineVolume::SetChangeCallback(void (*callback)(DWORD, void*), void* user) {
  m_callback = callback;
  m_user = user;
}

void CMixerLineVolume::SetLineSwitches(DWORD v) {
  if (!m_initialised) return;
  MIXERLINEW line{};
  line.cbStruct = sizeof(line);
  line.dwLineID = m_lineId;
  if (mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(m_mixer), &line, MIXER_GETLINEINFOF_LINEID) != MMSYSERR_NOERROR ||
      line.cControls == 0)
    return;
  std::vector<MIXERCONTROLW> controls(line.cControls);
  MIXERLINECONTROLSW query{};
  query.cbStruct = sizeof(query);
  query.dwLineID = m_lineId;
  query.cControls = line.cControls;
  query.cbmxctrl = sizeof(MIXERCONTROLW);
  query.pamxctrl = controls.data();
  if (mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(m_mixer), &query, MIXER_GETLINECONTROLSF_ALL) !=
      MMSYSERR_NOERROR)
    return;
  for (const MIXERCONTROLW& c : controls) {
    DWORD value;
    // The argument is expected to be 0 or 1. A mute switch has the opposite sense, so 1 becomes 0,
    // unmuted, and 0 becomes 1.
    if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE)
      value = 1 - v;
    else if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_SINGLESELECT || c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX ||
             c.dwControlType == MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT ||
             c.dwControlType == MIXERCONTROL_CONTROLTYPE_MIXER)
      value = v;
    else
      continue;
    DWORD channels = (c.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
    DWORD items = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 0;
    // The mixer expects one entry per channel and item: 2 channels with 3 items need 6, while a
    // plain switch with 0 items still needs one per channel.
    std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(channels * (items ? items : 1), MIXERCONTROLDETAILS_BOOLEAN{static_cast<LONG>(value)});
    MIXERCONTROLDETAILS details = Details(c.dwControlID, channels, items, values);
    mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(m_mixer), &details, MIXER_SETCONTROLDETAILSF_VALUE);
  }
}

LRESULT CALLBACK CMixerLineVolume::NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_MIXM_CONTROL_CHANGE) {
    for (CMixerLineVolume* live : {CVolumeOutMaster::s_live, CVolumeOutWave::s_live}) {
      // The window test picks the right object and the control test drops changes of other
      // controls on the same mixer, such as mute.
      if (!live || live->m_window != hwnd || static_cast<DWORD>(lParam) != live->m_controlId) continue;
      DWORD volume = live->GetVolume();
      if (volume != 0xFFFFFFFF && live->m_callback) live->m_callback(volume, live->m_user);
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
