// Placement, scaling and colours shared by the VobSub providers, and the drawing of their decoded
// image into a 32-bit subpicture.
#pragma once

#include <subtitles/subpic/sub_pic_interfaces.h>
#include <subtitles/vobsub/vob_sub_image.h>

class CVobSubSettings {
public:
    CVobSubSettings() { InitSettings(); }
    virtual ~CVobSubSettings() = default;

    // A DVD palette entry (as the information files keep it) in RGB.
    static uint32_t PaletteColour(BYTE y, BYTE cr, BYTE cb);

    void InitSettings();
    void ApplyPlacement(bool on, int xPercent, int yPercent, int hAlign, int vAlign);
    void SetCustomColours(const uint32_t colours[4], int mask);
    // Where the image lands in a target of the given size.
    RECT GetDestinationRect(int targetWidth, int targetHeight) const;
    // Stretches the decoded image into the subpicture; S_FALSE when nothing of it lies inside.
    HRESULT DrawImage(SubPicDesc& spd, RECT& bbox);

    SIZE m_size;
    POINT m_org, m_offset;
    int m_scale_x, m_scale_y;
    int m_alpha;
    int m_iSmooth;
    int m_fadein, m_fadeout;
    bool m_fAlign;
    int m_alignhor, m_alignver;
    int m_toff;
    bool m_fOnlyShowForcedSubs;
    bool m_fCustomPal;
    int m_tridx;
    uint32_t m_orgpal[16];
    uint32_t m_cuspal[4];
    CVobSubImage m_img;
};
