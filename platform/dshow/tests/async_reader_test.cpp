// The pull-model reader over a memory stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <dshow_base.h>

#include "graph_fixture.h"

namespace {

// A seekable source with predictable content: byte i holds i * 7 modulo 256. As 7 is odd, the
// values repeat only every 256 bytes, so data read from a slightly wrong offset does not match.
class MemoryStream : public CAsyncStream {
 public:
  explicit MemoryStream(size_t size) : data_(size) {
    for (size_t i = 0; i < size; ++i) data_[i] = BYTE(i * 7);
  }
  HRESULT SetPointer(LONGLONG position) override {
    // The end itself is a valid position, where Read yields 0 bytes. A refused position leaves the
    // old one in place, and S_FALSE passes a SUCCEEDED test, so callers must compare with S_OK.
    if (position < 0 || position > LONGLONG(data_.size())) return S_FALSE;
    position_ = position;
    return S_OK;
  }
  HRESULT Read(PBYTE buffer, DWORD count, BOOL, LPDWORD read) override {
    // Cut to what is left: at position 995 of 1000 a request for 10 gives 5. SetPointer keeps the
    // position within the data, so the difference is not negative. The short count shows only in
    // *read, as the result is S_OK either way.
    DWORD n = DWORD(std::min<LONGLONG>(count, LONGLONG(data_.size()) - position_));
    memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    *read = n;
    return S_OK;
  }
  LONGLONG Size(LONGLONG* available) override {
    if (available) *available = LONGLONG(data_.size());
    return LONGLONG(data_.size());
  }
  DWORD Alignment() override { return 1; }
  // Setting the position and reading are two calls on shared state, so a caller with several
  // threads must hold the lock across both.
  void Lock() override { lock_.Lock(); }
  void Unlock() override { lock_.Unlock(); }

  std::vector<BYTE> data_;

 private:
  LONGLONG position_ = 0;
  CCritSec lock_;
};

class MemoryReader : public CAsyncReader {
 public:
  MemoryReader(MemoryStream* stream, HRESULT* phr) : CAsyncReader(L"memory reader", nullptr, stream, phr) {
    m_mt.SetType(&MEDIATYPE_Stream);
    m_mt.SetSubtype(&MEDIASUBTYPE_NULL);
  }
};

// The stream is a member and so outlives the filter, which TearDown releases first. The reader
// interface has to go before the filter, or the count expected to be 0 would still include it.
struct AsyncReaderTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    HRESULT hr = S_OK;
    filter = new MemoryReader(&stream, &hr);
    ASSERT_EQ(S_OK, hr);
    // A new filter has a count of 0. Taking a reference first keeps a later query and release from
    // deleting it.
    filter->AddRef();
    ASSERT_EQ(1, filter->GetPinCount());
    ASSERT_EQ(S_OK, filter->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)));
  }
  void TearDown() override {
    reader->Release();
    EXPECT_EQ(0u, filter->Release());
    CoUninitialize();
  }

  MemoryStream stream{1000};
  MemoryReader* filter = nullptr;
  IAsyncReader* reader = nullptr;
};

TEST_F(AsyncReaderTest, SyncReadAndLength) {
  LONGLONG total = 0, available = 0;
  EXPECT_EQ(S_OK, reader->Length(&total, &available));
  EXPECT_EQ(1000, total);
  EXPECT_EQ(1000, available);
  BYTE buffer[16];
  // Bytes 990 to 999 are exactly the last ten, so this read is still complete.
  EXPECT_EQ(S_OK, reader->SyncRead(990, 10, buffer));
  EXPECT_EQ(0, memcmp(buffer, stream.data_.data() + 990, 10));
  EXPECT_EQ(S_FALSE, reader->SyncRead(995, 10, buffer));  // short read at the end
  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)));
  EXPECT_EQ(ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE), flags->GetMiscFlags());
  flags->Release();
}

TEST_F(AsyncReaderTest, RequestsCompleteThroughWaitForNextAndFlushReleasesWaiters) {
  ALLOCATOR_PROPERTIES want = {2, 100, 1, 0};
  IMemAllocator* allocator = nullptr;
  LONG objects = CUnknown::ObjectsActive();
  ASSERT_EQ(S_OK, reader->RequestAllocator(nullptr, &want, &allocator));
  EXPECT_EQ(objects + 1, CUnknown::ObjectsActive());  // ours, not the system's
  ASSERT_EQ(S_OK, allocator->Commit());
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  // The reader takes sample times as byte positions multiplied by UNITS: this asks for bytes 100
  // up to 150, hence the length of 50 checked below.
  REFERENCE_TIME start = 100 * UNITS, stop = 150 * UNITS;
  sample->SetTime(&start, &stop);
  ASSERT_EQ(S_OK, reader->Request(sample, 42));
  IMediaSample* done = nullptr;
  DWORD_PTR user = 0;
  ASSERT_EQ(S_OK, reader->WaitForNext(1000, &done, &user));
  EXPECT_EQ(sample, done);
  EXPECT_EQ(42u, user);
  EXPECT_EQ(50, done->GetActualDataLength());
  BYTE* data = nullptr;
  done->GetPointer(&data);
  EXPECT_EQ(0, memcmp(data, stream.data_.data() + 100, 50));
  // The one request has been collected, so nothing is left to wait for.
  EXPECT_EQ(VFW_E_TIMEOUT, reader->WaitForNext(10, &done, &user));

  EXPECT_EQ(S_OK, reader->BeginFlush());
  EXPECT_EQ(VFW_E_WRONG_STATE, reader->Request(sample, 1));
  // Flushing must end even an endless wait; otherwise the test would hang here. The output pointer
  // is cleared as well, so the earlier sample is not mistaken for a result.
  EXPECT_EQ(VFW_E_WRONG_STATE, reader->WaitForNext(INFINITE, &done, &user));
  EXPECT_EQ(nullptr, done);
  EXPECT_EQ(S_OK, reader->EndFlush());
  // The same sample serves again and still carries its byte range; the new user value 2 tells this
  // request from the first.
  EXPECT_EQ(S_OK, reader->Request(sample, 2));
  EXPECT_EQ(S_OK, reader->WaitForNext(0, &done, &user));
  EXPECT_EQ(2u, user);
  sample->Release();
  allocator->Decommit();
  allocator->Release();
}

}  // namespace

namespace {

// The system's WAVE parser (no header declares it).
const CLSID kWaveParser = {0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};

// A one-second 8 kHz mono 16-bit WAVE file in memory.
class WaveStream : public MemoryStream {
 public:
  // 44 header bytes and 8000 samples of 2 bytes. The header overwrites the start of the base
  // class's pattern, and the rest of it serves as sound. The values are copied in the machine's
  // byte order, which on Windows is the little-endian one RIFF needs.
  WaveStream() : MemoryStream(44 + 16000) {
    auto put32 = [&](size_t at, DWORD v) { memcpy(&data_[at], &v, 4); };
    auto put16 = [&](size_t at, WORD v) { memcpy(&data_[at], &v, 2); };
    memcpy(&data_[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 16044 - 8 = 16036.
    put32(4, DWORD(data_.size() - 8));
    memcpy(&data_[8], "WAVEfmt ", 8);
    // A format block of 16 bytes follows: PCM, one channel, 8000 samples a second, 16000 bytes a
    // second, 2 bytes per sample frame, 16 bits per sample.
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 8000);
    put32(28, 16000);
    put16(32, 2);
    put16(34, 16);
    memcpy(&data_[36], "data", 4);
    put32(40, 16000);
  }
};

class WaveReader : public CAsyncReader {
 public:
  WaveReader(MemoryStream* stream, HRESULT* phr) : CAsyncReader(L"wave reader", nullptr, stream, phr) {
    m_mt.SetType(&MEDIATYPE_Stream);
    // Names the content as WAVE data, the kind of stream the parser takes, where MemoryReader
    // leaves the subtype open.
    m_mt.SetSubtype(&MEDIASUBTYPE_WAVE);
  }
};

TEST(AsyncReaderGraph, SystemWaveParserPullsThroughTheReader) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  LONG before = CUnknown::ObjectsActive();
  {
    // Declared first in the block, so it is destroyed after the graph and the filters that read
    // from it are released.
    WaveStream stream;
    HRESULT hr = S_OK;
    auto* reader = new WaveReader(&stream, &hr);
    IBaseFilter* readerFilter = nullptr;
    // This query takes the first reference to the filter; reader itself owns none.
    reader->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&readerFilter));
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph)));
    IBaseFilter* parser = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(kWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&parser)));
    ASSERT_EQ(S_OK, graph->AddFilter(readerFilter, L"reader"));
    ASSERT_EQ(S_OK, graph->AddFilter(parser, L"parser"));

    // GetPin adds no reference, so out is not released, while the pin from Next is.
    IPin* out = reader->GetPin(0);
    IEnumPins* pins = nullptr;
    parser->EnumPins(&pins);
    IPin* in = nullptr;
    ASSERT_EQ(S_OK, pins->Next(1, &in, nullptr));
    pins->Release();
    EXPECT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));

    // The parser read the header through our reader and offers PCM.
    IPin* parsed = testfilters::FirstPin(parser, PINDIR_OUTPUT);
    ASSERT_NE(nullptr, parsed);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, parsed->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(S_OK, types->Next(1, &type, nullptr));
    EXPECT_TRUE(type->majortype == MEDIATYPE_Audio);
    // An ASSERT, because the cast below is valid only for this format type.
    ASSERT_TRUE(type->formattype == FORMAT_WaveFormatEx);
    EXPECT_EQ(8000u, reinterpret_cast<WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec);
    DeleteMediaType(type);
    types->Release();
    parsed->Release();
    in->Release();

    parser->Release();
    // From here the graph holds the last references to both filters, so reader and out may not be
    // used after its release. That release has to return 0 for the filters to go and the object
    // count to fall back to its earlier value.
    readerFilter->Release();
    EXPECT_EQ(0u, graph->Release());
  }
  EXPECT_EQ(before, CUnknown::ObjectsActive());
  CoUninitialize();
}

}  // namespace
