// The audio time-sync filter: shifts the time stamps of every audio sample by a fixed offset or by an
// offset looked up in a table of up to 1000 time points, to move the sound against the picture.
#pragma once

#include <dshow_base.h>

#include <ocidl.h>

enum TimeSyncMode { kTimeSyncOff = 0, kTimeSyncFixed = 1, kTimeSyncTable = 2 };

struct IOrvaTimeSync : public IUnknown {
    STDMETHOD(GetOffset)(int* ms) = 0;
    STDMETHOD(GetLastSampleTime)(REFERENCE_TIME* t) = 0;
    STDMETHOD(SetOffset)(int ms) = 0;
    STDMETHOD(SetMode)(int mode) = 0;
    STDMETHOD(RemovePoint)(int index) = 0;
    STDMETHOD(SetPoint)(int index, int value) = 0;
    STDMETHOD(InsertPoint)(REFERENCE_TIME time, int value) = 0;
    STDMETHOD(GetPoint)(int index, REFERENCE_TIME* time, int* value) = 0;
};
__CRT_UUID_DECL(IOrvaTimeSync, 0xBAA7FDE4, 0x738D, 0x4523, 0x87, 0xBC, 0xA6, 0xCA, 0x5A, 0xC5, 0x09, 0x49)

extern const CLSID CLSID_OrvaTimeSync;

// The time table: points in ascending time, and the offset it gives for a time.
class TimeSyncTable {
public:
    static constexpr int kMaxPoints = 1000;

    int Count() const { return m_count; }
    // False when the table is full.
    bool Insert(REFERENCE_TIME time, int value);
    bool Remove(int index);
    bool Set(int index, int value);
    bool Get(int index, REFERENCE_TIME* time, int* value) const;
    // The offset in milliseconds for time t, computed in 64 bits and held within the int range.
    int OffsetAt(REFERENCE_TIME t) const;

private:
    int IndexFor(REFERENCE_TIME t) const;

    REFERENCE_TIME m_times[kMaxPoints] = {};
    int m_values[kMaxPoints] = {};
    int m_count = 0;
};

// The shift of a sample for an offset in milliseconds; a time of exactly 0 is never shifted.
void ShiftSampleTimes(IMediaSample* sample, int offsetMs);

class COrvaTimeSync : public CTransInPlaceFilter, public IOrvaTimeSync, public ISpecifyPropertyPages {
public:
    COrvaTimeSync(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT Transform(IMediaSample* sample) override;

    STDMETHODIMP GetOffset(int* ms) override;
    STDMETHODIMP GetLastSampleTime(REFERENCE_TIME* t) override;
    STDMETHODIMP SetOffset(int ms) override;
    STDMETHODIMP SetMode(int mode) override;
    STDMETHODIMP RemovePoint(int index) override;
    STDMETHODIMP SetPoint(int index, int value) override;
    STDMETHODIMP InsertPoint(REFERENCE_TIME time, int value) override;
    STDMETHODIMP GetPoint(int index, REFERENCE_TIME* time, int* value) override;

    STDMETHODIMP GetPages(CAUUID* pages) override;

private:
    // The main window sets values while the streaming thread reads them.
    CCritSec m_syncLock;
    int m_mode = kTimeSyncFixed;
    int m_offset = 0;
    REFERENCE_TIME m_lastSampleTime = 0;
    TimeSyncTable m_table;
};
