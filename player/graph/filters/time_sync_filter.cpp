/*
 * Moves the time stamps of audio samples as they pass through, by a fixed number of milliseconds
 * or by an offset looked up from the sample's start time in a table sorted by time. Transform
 * picks the offset and ShiftSampleTimes applies it. The interface methods change mode, offset and
 * table under the same lock that Transform holds, so a change falls between two samples. The table
 * has no lock of its own and relies on this one.
 */
#include <graph/filters/time_sync_filter.h>

#include <app/core/diagnostics.h>

#include <climits>

const CLSID CLSID_OrvaTimeSync = {0xDBFA3995, 0x44FF, 0x46F2, {0xB5, 0xA3, 0xF8, 0x3C, 0x46, 0xCA, 0xB6, 0x47}};
static const CLSID kTimeSyncPropertyPage = {0xB3AF6838, 0xB001, 0x4575, {0x93, 0x60, 0x6D, 0x88, 0xD9, 0xAE, 0x60, 0xAB}};

// Finds the first point whose time is not less than t, or m_count when t is after them all; an
// empty table gives 0. With times 10, 20, 30, t = 20 gives 1, 25 gives 2 and 31 gives 3. Insert
// and OffsetAt both depend on the ascending order.
int TimeSyncTable::IndexFor(REFERENCE_TIME t) const {
    if (m_count == 0 || t <= m_times[0]) return 0;
    for (int i = 1; i < m_count; i++)
        if (m_times[i] >= t) return i;
    return m_count;
}

bool TimeSyncTable::Insert(REFERENCE_TIME time, int value) {
    // Tested before anything moves, so a full table is left as it was.
    if (m_count >= kMaxPoints) return false;
    const int i = IndexFor(time);
    // Runs from the end down, so that each point is copied before its slot is overwritten. A new
    // point lands before older ones of the same time.
    for (int k = m_count; k > i; k--) {
        m_times[k] = m_times[k - 1];
        m_values[k] = m_values[k - 1];
    }
    m_times[i] = time;
    m_values[i] = value;
    m_count++;
    return true;
}

bool TimeSyncTable::Remove(int index) {
    if (index < 0 || index >= m_count) return false;
    // Stops at m_count - 1 so that k + 1 stays inside the used part; the stale last slot drops out
    // with the count.
    for (int k = index; k < m_count - 1; k++) {
        m_times[k] = m_times[k + 1];
        m_values[k] = m_values[k + 1];
    }
    m_count--;
    return true;
}

// Changes the value only; a point's time cannot be edited in place, which keeps the order intact.
bool TimeSyncTable::Set(int index, int value) {
    if (index < 0 || index >= m_count) return false;
    m_values[index] = value;
    return true;
}

bool TimeSyncTable::Get(int index, REFERENCE_TIME* time, int* value) const {
    if (index < 0 || index >= m_count) return false;
    if (time) *time = m_times[index];
    if (value) *value = m_values[index];
    return true;
}

namespace {
// base + (t - from) / length * step, with the quotient truncated toward zero; two points at one time
// have no length and give base.
long long Segment(long long base, long long t, long long from, long long length, long long step) {
    if (length == 0) return base;
    // Dividing first makes the offset jump by whole steps instead of sliding: from 10 with length
    // 10, t = 25 gives one step, not one and a half.
    return base + ((t - from) / length) * step;
}
}  // namespace

int TimeSyncTable::OffsetAt(REFERENCE_TIME t) const {
    const int n = m_count;
    if (n == 0) return 0;
    const REFERENCE_TIME* T = m_times;
    const int* V = m_values;
    long long offset;
    if (n == 1) {
        // A single point has no neighbour, so its own time serves as the segment length; a point
        // at time 0 would divide by zero and gives its value for any t.
        offset = T[0] == 0 ? V[0] : (t / T[0]) * static_cast<long long>(V[0]);
    } else {
        const int i = IndexFor(t);
        if (i == 0) {
            // The cast widens before subtracting, as the difference of two int values can exceed
            // the int range.
            offset = Segment(V[0], t, T[0], T[1] - T[0], static_cast<long long>(V[1]) - V[0]);
        } else if (i >= n - 1) {
            // In the last segment and after the table, the last two points set the step; inside the last
            // segment it is measured from the last point, so the offset holds its value as elsewhere.
            const long long length = T[n - 1] - T[n - 2], step = static_cast<long long>(V[n - 1]) - V[n - 2];
            // For points (20, 200) and (30, 300), t = 25 gives 300 + (-5 / 10) * 100 = 300, and t
            // = 45 gives 200 + (25 / 10) * 100 = 400.
            if (length == 0) offset = V[n - 1];
            else if (i == n) offset = Segment(V[n - 2], t, T[n - 2], length, step);
            else offset = Segment(V[n - 1], t, T[n - 1], length, step);
        } else {
            offset = Segment(V[i], t, T[i], T[i + 1] - T[i], static_cast<long long>(V[i + 1]) - V[i]);
        }
    }
    // Steps add up in 64 bits and can leave the int range, so the limits are applied before
    // narrowing.
    if (offset > INT_MAX) return INT_MAX;
    if (offset < INT_MIN) return INT_MIN;
    return static_cast<int>(offset);
}

// Stream times and media times are handled apart, as a sample may carry one pair without the
// other; a pair that is not set stays unset. A value of exactly 0 is kept, also when its partner
// moves.
void ShiftSampleTimes(IMediaSample* sample, int offsetMs) {
    // 64 bits: a 32-bit product overflows beyond about 214 seconds.
    const REFERENCE_TIME shift = static_cast<REFERENCE_TIME>(offsetMs) * 10000;
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        if (start != 0) start += shift;
        if (stop != 0) stop += shift;
        sample->SetTime(&start, &stop);
    }
    LONGLONG mstart = 0, mstop = 0;
    if (SUCCEEDED(sample->GetMediaTime(&mstart, &mstop))) {
        if (mstart != 0) mstart += shift;
        if (mstop != 0) mstop += shift;
        sample->SetMediaTime(&mstart, &mstop);
    }
}

// The final true declares that samples are modified, which the base class takes into account when
// the upstream allocator is read-only.
COrvaTimeSync::COrvaTimeSync(LPUNKNOWN outer, HRESULT* phr)
    : CTransInPlaceFilter(L"COrvaTimeSync", outer, CLSID_OrvaTimeSync, phr, true) {}

STDMETHODIMP COrvaTimeSync::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IOrvaTimeSync)) return GetInterface(static_cast<IOrvaTimeSync*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrvaTimeSync::CheckInputType(const CMediaType* type) {
    return type && *type->Type() == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
}

// Returns S_OK on each path, so no sample is dropped here; in a mode other than the two tested,
// samples pass unchanged.
HRESULT COrvaTimeSync::Transform(IMediaSample* sample) {
    CAutoLock lock(&m_syncLock);
    REFERENCE_TIME start = 0, stop = 0;
    if (m_mode == kTimeSyncFixed) {
        if (SUCCEEDED(sample->GetTime(&start, &stop))) m_lastSampleTime = start;
        // Runs even when the sample has no stream time, since its media times may still need the
        // shift.
        ShiftSampleTimes(sample, m_offset);
    } else if (m_mode == kTimeSyncTable) {
        // The lookup needs a start time, so without one the media times stay as they are too.
        if (FAILED(sample->GetTime(&start, &stop))) return S_OK;
        m_lastSampleTime = start;
        // Looked up by the unshifted start. Storing the result lets GetOffset report it, and it
        // stays in force if the mode is then set to fixed.
        m_offset = m_table.OffsetAt(start);
        ShiftSampleTimes(sample, m_offset);
    }
    return S_OK;
}

STDMETHODIMP COrvaTimeSync::GetOffset(int* ms) {
    CheckPointer(ms, E_POINTER);
    CAutoLock lock(&m_syncLock);
    *ms = m_offset;
    return S_OK;
}

STDMETHODIMP COrvaTimeSync::GetLastSampleTime(REFERENCE_TIME* t) {
    CheckPointer(t, E_POINTER);
    CAutoLock lock(&m_syncLock);
    *t = m_lastSampleTime;
    return S_OK;
}

// In table mode the value lasts only until the next sample with a time.
STDMETHODIMP COrvaTimeSync::SetOffset(int ms) {
    CAutoLock lock(&m_syncLock);
    m_offset = ms;
    return S_OK;
}

STDMETHODIMP COrvaTimeSync::SetMode(int mode) {
    CAutoLock lock(&m_syncLock);
    m_mode = mode;
    return S_OK;
}

// The lock covers one call only: an insert or removal between two calls can leave an index
// pointing at another point.
STDMETHODIMP COrvaTimeSync::RemovePoint(int index) {
    CAutoLock lock(&m_syncLock);
    return m_table.Remove(index) ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP COrvaTimeSync::SetPoint(int index, int value) {
    CAutoLock lock(&m_syncLock);
    return m_table.Set(index, value) ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP COrvaTimeSync::InsertPoint(REFERENCE_TIME time, int value) {
    CAutoLock lock(&m_syncLock);
    if (!m_table.Insert(time, value)) {
        diag::Reject(L"timesync", L"the time table holds %d points already", TimeSyncTable::kMaxPoints);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP COrvaTimeSync::GetPoint(int index, REFERENCE_TIME* time, int* value) {
    CAutoLock lock(&m_syncLock);
    return m_table.Get(index, time, value) ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP COrvaTimeSync::GetPages(CAUUID* pages) {
    CheckPointer(pages, E_POINTER);
    // The count stays 0 until the array exists, so a failed allocation does not leave a count
    // without an array. The caller frees the array with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = kTimeSyncPropertyPage;
    return S_OK;
}
