/*
 * Reads a Matroska file's header elements into a tree of objects and finds its first cluster. Open
 * checks the EBML header, then parses the Segment, whose children fill the matching classes. Most
 * classes follow one pattern: a switch on element IDs inside ParseChildren, passing over IDs it
 * does not list. Seek head and cue positions count from Segment::PayloadPosition, so that is set
 * before they are used. Clusters and blocks stay out of the tree; callers parse them one at a time
 * with Cluster::ParseTimecode and BlockGroup::Parse.
 */
#include <splitters/mkv/matroska_file.h>

#include <app/core/diagnostics.h>

#include <cstdlib>

namespace MatroskaReader {

namespace {

// Walks the children of the cursor's element, handing each to onChild.
template <class F>
HRESULT ParseChildren(CElementCursor* cursor, F&& onChild) {
  // S_FALSE means an element without children, which still passes SUCCEEDED. What onChild's own
  // parsing returns is not looked at, so a bad child does not stop its siblings from being read.
  if (!cursor) return E_POINTER;
  std::unique_ptr<CElementCursor> child(cursor->OpenChild(0, true));
  if (!child) return S_FALSE;
  do {
    onChild(child.get());
  } while (child->MoveNext(false));
  return S_OK;
}

// Nested chapter atoms deeper than this are not read.
constexpr int kMaxChapterDepth = 16;
// A cue point names one position per track, and a position few references: more are not read,
// so that one point stays a few records however many the file packs into it.
constexpr size_t kMaxCueTrackPositions = 16;
// With both caps a cue point is at most 1 + 16 + 16 * 4 = 81 records.
constexpr size_t kMaxCueReferences = 4;
// Seek heads that one Segment may chain to.
constexpr size_t kMaxSeekHeads = 64;

}  // namespace

// IDs are compared with their length marker bits in place, as they stand in the file.
// CMatroskaFile::Open judges the document type and read version after this returns.
HRESULT EbmlHeader::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x4286:
        EBMLVersion.Parse(c);
        break;
      case 0x42F7:
        EBMLReadVersion.Parse(c);
        break;
      case 0x42F2:
        EBMLMaxIDLength.Parse(c);
        break;
      case 0x42F3:
        EBMLMaxSizeLength.Parse(c);
        break;
      case 0x4282:
        DocType.Parse(c);
        break;
      case 0x4287:
        DocTypeVersion.Parse(c);
        break;
      case 0x4285:
        DocTypeReadVersion.Parse(c);
        break;
    }
  });
}

// One seek head entry: the ID of an element and its position within the segment's payload.
// CMatroskaFile::SeekIndexPosition turns it into a file position.
HRESULT Seek::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x53AB:
        // The payload is itself an element ID.
        c->SeekTo(c->PayloadPosition());
        SeekID.Parse(c);
        break;
      case 0x53AC:
        SeekPosition.Parse(c);
        break;
    }
  });
}

HRESULT Info::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x73A4:
        // Open also uses this as a sign: once a UID has been read, it parses no further Segment.
        SegmentUID.Parse(c);
        break;
      case 0x7384:
        SegmentFilename.Parse(c);
        break;
      case 0x3CB923:
        PrevUID.Parse(c);
        break;
      case 0x3C83AB:
        PrevFilename.Parse(c);
        break;
      case 0x3EB923:
        NextUID.Parse(c);
        break;
      case 0x3E83BB:
        NextFilename.Parse(c);
        break;
      case 0x2AD7B1:
        // Nanoseconds per timecode unit. Cluster, block and cue times and the duration are all
        // multiplied by it, then divided by 100 to give 100 ns units.
        TimecodeScale.Parse(c);
        break;
      case 0x4489:
        // In timecode units. For a file without cues the splitter replaces it with a value from
        // its own cluster walk.
        Duration.Parse(c);
        break;
      case 0x4461:
        DateUTC.Parse(c);
        break;
      case 0x7BA9:
        Title.Parse(c);
        break;
      case 0x4D80:
        MuxingApp.Parse(c);
        break;
      case 0x5741:
        WritingApp.Parse(c);
        break;
    }
  });
}

HRESULT Video::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x9A:
        FlagInterlaced.Parse(c);
        break;
      case 0x53B8:
        StereoMode.Parse(c);
        break;
      case 0xB0:
        PixelWidth.Parse(c);
        break;
      case 0xBA:
        PixelHeight.Parse(c);
        break;
      case 0x54B0:
        DisplayWidth.Parse(c);
        break;
      case 0x54BA:
        DisplayHeight.Parse(c);
        break;
      case 0x54B2:
        DisplayUnit.Parse(c);
        break;
      case 0x54B3:
        AspectRatioType.Parse(c);
        break;
      case 0x2EB524:
        ColourSpace.Parse(c);
        break;
      case 0x2FB523:
        GammaValue.Parse(c);
        break;
      case 0x2383E3:
        FrameRate.Parse(c);
        break;
    }
  });
}

// The two frequencies are kept apart because the output rate can differ from the coded one, as
// with audio that a decoder extends to twice its sampling rate.
HRESULT Audio::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0xB5:
        SamplingFrequency.Parse(c);
        break;
      case 0x78B5:
        OutputSamplingFrequency.Parse(c);
        break;
      case 0x9F:
        Channels.Parse(c);
        break;
      case 0x7D7B:
        ChannelPositions.Parse(c);
        break;
      case 0x6264:
        BitDepth.Parse(c);
        break;
    }
  });
}

// The settings matter for algorithm 3, where Decompress puts these bytes back in front of each
// frame. For algorithm 0, zlib, they are not used.
HRESULT ContentCompression::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x4254:
        ContentCompAlgo.Parse(c);
        break;
      case 0x4255:
        ContentCompSettings.Parse(c);
        break;
    }
  });
}

// These fields only describe the encryption. TrackEntry::DecodeContent fails for a matching
// encoding of type 1, so nothing here is used to decrypt.
HRESULT ContentEncryption::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x47E1:
        ContentEncAlgo.Parse(c);
        break;
      case 0x47E2:
        ContentEncKeyID.Parse(c);
        break;
      case 0x47E3:
        ContentSignature.Parse(c);
        break;
      case 0x47E4:
        ContentSigKeyID.Parse(c);
        break;
      case 0x47E5:
        ContentSigAlgo.Parse(c);
        break;
      case 0x47E6:
        ContentSigHashAlgo.Parse(c);
        break;
    }
  });
}

// The order and scope steer DecodeContent: it undoes encodings from the highest order to the
// lowest and passes over those whose scope bits don't match what it is decoding. Which of the two
// sub-elements counts depends on the type.
HRESULT ContentEncoding::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x5031:
        ContentEncodingOrder.Parse(c);
        break;
      case 0x5032:
        ContentEncodingScope.Parse(c);
        break;
      case 0x5033:
        ContentEncodingType.Parse(c);
        break;
      case 0x5034:
        compression.Parse(c);
        break;
      case 0x5035:
        encryption.Parse(c);
        break;
    }
  });
}

HRESULT TrackEntry::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0xD7:
        // The number that blocks and cues carry to name their track; TrackUID is a separate
        // identifier.
        TrackNumber.Parse(c);
        break;
      case 0x73C5:
        TrackUID.Parse(c);
        break;
      case 0x83:
        TrackType.Parse(c);
        break;
      case 0xB9:
        FlagEnabled.Parse(c);
        break;
      case 0x88:
        FlagDefault.Parse(c);
        break;
      case 0x9C:
        FlagLacing.Parse(c);
        break;
      case 0x6DE7:
        MinCache.Parse(c);
        break;
      case 0x6DF8:
        MaxCache.Parse(c);
        break;
      case 0x536E:
        Name.Parse(c);
        break;
      case 0x22B59C:
        Language.Parse(c);
        break;
      case 0x86:
        CodecID.Parse(c);
        break;
      case 0x63A2:
        CodecPrivate.Parse(c);
        // Setup data for the decoder. The demultiplexer takes the Vorbis headers from it, and the
        // Opus pre-skip when there is no CodecDelay.
        break;
      case 0x258688:
        CodecName.Parse(c);
        break;
      case 0x3A9697:
        CodecSettings.Parse(c);
        break;
      case 0x3B4040:
        CodecInfoURL.Parse(c);
        break;
      case 0x26B240:
        CodecDownloadURL.Parse(c);
        break;
      case 0xAA:
        CodecDecodeAll.Parse(c);
        break;
      case 0x6FAB:
        TrackOverlay.Parse(c);
        break;
      case 0x23E383:
      // Both IDs fill one field, and the later element wins. Inside Video the ID 0x2383E3 fills
      // FrameRate instead, so the meaning of an ID depends on its parent.
      case 0x2383E3:
        DefaultDuration.Parse(c);
        break;
      case 0x23314F:
        TrackTimecodeScale.Parse(c);
        break;
      case 0x56AA:
        // In nanoseconds. Whether it is present matters: a valid 0 means no delay, while a missing
        // one sends OpusDelay to the OpusHead.
        CodecDelay.Parse(c);
        break;
      case 0xE0:
        video.Parse(c);
        break;
      case 0xE1:
        audio.Parse(c);
        break;
      case 0x6D80:
        // The encodings sit one level deeper, in a container that has no class of its own; they go
        // straight into the track's list.
        ParseChildren(c, [this](CElementCursor* e) {
          if (e->Id() == 0x6240) ContentEncodings.ParseAppend(e);
        });
        break;
    }
  });
}

HRESULT CueReference::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x96:
        CueRefTime.Parse(c);
        break;
      case 0x97:
        CueRefCluster.Parse(c);
        break;
      case 0x535F:
        CueRefNumber.Parse(c);
        break;
      case 0xEB:
        CueRefCodecState.Parse(c);
        break;
    }
  });
}

// A cue position names a track and the cluster to go to, counted from the segment's payload.
// Seeking uses only these two.
HRESULT CueTrackPositions::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0xF7:
        CueTrack.Parse(c);
        break;
      case 0xF1:
        CueClusterPosition.Parse(c);
        break;
      case 0x5378:
        CueBlockNumber.Parse(c);
        break;
      case 0xEA:
        CueCodecState.Parse(c);
        break;
      case 0xDB:
        // References past the cap are skipped, and the rest of the position is still read.
        if (CueReferences.size() < kMaxCueReferences) CueReferences.ParseAppend(c);
        break;
    }
  });
}

// One time with a position for each track it indexes. Segment::ReadCues drops the point if no
// position was read.
HRESULT CuePoint::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0xB3:
        CueTime.Parse(c);
        break;
      case 0xB7:
        if (TrackPositions.size() < kMaxCueTrackPositions) TrackPositions.ParseAppend(c);
        break;
    }
  });
}

HRESULT ChapterDisplay::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x85:
        ChapString.Parse(c);
        break;
      case 0x437C:
        ChapLanguage.Parse(c);
        break;
      case 0x437E:
        ChapCountry.Parse(c);
        break;
    }
  });
}

// Parse overwrites this with the file's UID; an atom without one keeps the random number.
ChapterAtom::ChapterAtom() : ChapterUID(uint64_t(rand())) {}

// Nested atoms are parsed by recursion, so depth has to be passed down: it keeps a deeply nested
// file from using up the stack.
HRESULT ChapterAtom::Parse(CElementCursor* cursor, int depth) {
  return ParseChildren(cursor, [this, depth](CElementCursor* c) {
    switch (c->Id()) {
      case 0x73C4:
        ChapterUID.Parse(c);
        break;
      case 0x91:
        ChapterTimeStart.Parse(c);
        break;
      case 0x92:
        ChapterTimeEnd.Parse(c);
        break;
      case 0x98:
        ChapterFlagHidden.Parse(c);
        break;
      case 0x4598:
        ChapterFlagEnabled.Parse(c);
        break;
      case 0x80:
        Displays.ParseAppend(c);
        break;
      case 0xB6:
        if (depth < kMaxChapterDepth) {
          std::unique_ptr<ChapterAtom> atom(new (std::nothrow) ChapterAtom);
          // An atom without children returns S_FALSE, which counts as success, so it is kept. When
          // memory runs out the atom is left out and the walk goes on.
          if (atom && SUCCEEDED(atom->Parse(c, depth + 1))) Atoms.push_back(std::move(atom));
        }
        break;
    }
  });
}

// Looks at the atom itself first, then depth first through its children in file order, so the
// first match wins if a UID occurs twice.
const ChapterAtom* ChapterAtom::FindByUid(uint64_t uid, int depth) const {
  if (ChapterUID == uid) return this;
  if (depth > kMaxChapterDepth) return nullptr;
  for (const auto& atom : Atoms)
    if (const ChapterAtom* found = atom->FindByUid(uid, depth + 1)) return found;
  return nullptr;
}

// The attachment's data is not loaded; only its place and size are noted, and whoever needs the
// bytes reads them from the file.
HRESULT AttachedFile::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0x467E:
        FileDescription.Parse(c);
        break;
      case 0x466E:
        FileName.Parse(c);
        break;
      case 0x4660:
        FileMimeType.Parse(c);
        break;
      case 0x465C:
        // Data that runs past its element would reach into what follows (other attachments, the
        // clusters): such an attachment is left out.
        if (c->ReadablePayload() < int64_t(c->Size()) || c->Size() > 0xFFFFFFFFu) {
          diag::Reject(L"matroska", L"attachment data at %lld: %llu bytes declared, %lld inside its element",
                       (long long)c->PayloadPosition(), (unsigned long long)c->Size(),
                       (long long)c->ReadablePayload());
          // Size 0 and position -1 mark an attachment without usable data; its name and type are
          // still read.
          FileDataSize = 0;
          FileDataPosition = -1;
          break;
        }
        FileDataPosition = c->PayloadPosition();
        // The check above keeps the size within 32 bits, so the cast loses nothing.
        FileDataSize = DWORD(c->Size());
        break;
      case 0x46AE:
        FileUID.Parse(c);
        break;
    }
  });
}

// Reads only the timecode, not the blocks, so walking over clusters stays cheap. Without a
// timecode it returns S_FALSE and leaves the field as it was. The child has its own cursor, so the
// caller's stays on the cluster.
HRESULT Cluster::ParseTimecode(CElementCursor* cursor) {
  if (!cursor) return E_POINTER;
  std::unique_ptr<CElementCursor> child(cursor->OpenChild(0xE7, true));
  if (!child) return S_FALSE;
  return Timecode.Parse(child.get());
}

HRESULT TimeSlice::Parse(CElementCursor* cursor) {
  return ParseChildren(cursor, [this](CElementCursor* c) {
    switch (c->Id()) {
      case 0xCC:
        LaceNumber.Parse(c);
        break;
      case 0xCD:
        FrameNumber.Parse(c);
        break;
      case 0xCE:
        Delay.Parse(c);
        break;
      case 0xCF:
        Duration.Parse(c);
        break;
    }
  });
}

// The children may come in any order. What ParseBlock returns is not passed on: callers see a
// failed block by its missing track number or its empty Frames. The fields are not cleared here,
// so a reused record needs Reset first.
HRESULT BlockGroup::Parse(CElementCursor* cursor, bool full, FrameBufferSource* buffers) {
  return ParseChildren(cursor, [this, full, buffers](CElementCursor* c) {
    switch (c->Id()) {
      case ElementId::Block:
        ParseBlock(c, full, buffers);
        break;
      case 0x9B:
        BlockDuration.Parse(c);
        break;
      case 0xFA:
        ReferencePriority.Parse(c);
        break;
      case 0xFB:
        // Its presence alone makes the block a dependent frame; IsKeyFrame does not look at the
        // value.
        ReferenceBlock.Parse(c);
        break;
      case 0xFD:
        ReferenceVirtual.Parse(c);
        break;
      case 0x75A2:
        // In nanoseconds; TimeOpusBlock shortens the block's stop time by it.
        DiscardPadding.Parse(c);
        break;
      case 0xA4:
        CodecState.Parse(c);
        break;
      case 0xE8:
        TimeSlices.ParseAppend(c);
        break;
    }
  });
}

// Returns every field to its default but saves the storage of the outer Frames vector, so a reused
// record need not allocate it again for each block.
void BlockGroup::Reset() {
  std::vector<std::vector<BYTE>> frames;
  // Moved out before the assignment below, which would otherwise replace the storage, and swapped
  // back in after it. The frames themselves are destroyed by clear.
  frames.swap(Frames);
  frames.clear();
  *this = BlockGroup();
  Frames.swap(frames);
}

size_t BlockGroup::FrameBytes() const {
  size_t total = 0;
  for (const auto& frame : Frames) total += frame.size();
  return total;
}

// Works in three stages: the elements at the front, then further seek heads, then cues, chapters
// and attachments wherever they lie. The later stages come last because the seek heads can tell
// where those elements are.
HRESULT Segment::Parse(CElementCursor* cursor) {
  if (!cursor) return E_POINTER;
  // The base for every seek head and cue position, so it has to be set before SeekIndexPosition is
  // called.
  PayloadPosition = cursor->PayloadPosition();
  Size = cursor->Size();
  std::unique_ptr<CElementCursor> child(cursor->OpenChild(0, true));
  if (!child) return S_FALSE;
  CMatroskaFile* file = cursor->File();

  // Counts the seek head, info and track elements read. The third ends the walk, so that it need
  // not step over all the clusters.
  int found = 0;
  // An exception, such as a failed allocation, ends the walk but keeps what was read before it.
  try {
    do {
      switch (child->Id()) {
        case ElementId::SeekHead:
          SeekHeads.emplace_back();
          ParseChildren(child.get(), [this](CElementCursor* c) {
            if (c->Id() == 0x4DBB) SeekHeads.back().ParseAppend(c);
          });
          ++found;
          break;
        case ElementId::Info:
          info.Parse(child.get());
          ++found;
          break;
        case ElementId::Tracks:
          Tracks.emplace_back();
          ParseChildren(child.get(), [this](CElementCursor* c) {
            if (c->Id() == 0xAE) Tracks.back().ParseAppend(c);
          });
          ++found;
          break;
        case ElementId::Cues:
          // Cues ahead of the clusters are read here and don't count towards found; the search for
          // them below is then skipped.
          ReadCues(child.get());
          break;
      }
    } while (found < 3 && child->MoveNext(false));
  } catch (const std::exception&) {
  }

  // Further seek heads named by the ones read so far; each lies after the last.
  while (SeekHeads.size() < kMaxSeekHeads) {
    // Asking for a position no earlier than the current one means the chain moves only forward and
    // seek heads that name each other cannot loop.
    int64_t position = file->SeekIndexPosition(ElementId::SeekHead, file->GetPosition());
    if (position <= 0) break;
    file->SeekTo(position);
    CElementCursor head(cursor, file);
    if (FAILED(head.ParseHeader()) || head.Id() != ElementId::SeekHead) break;
    SeekHeads.emplace_back();
    ParseChildren(&head, [this](CElementCursor* c) {
      if (c->Id() == 0x4DBB) SeekHeads.back().ParseAppend(c);
    });
    // Without progress the same seek head would be found again.
    if (file->GetPosition() <= position) break;
  }

  if (found == 3) {
    if (Cues.empty()) {
      // A file may have several Cues elements; each adds a list of its own, and all share the cap
      // on records.
      std::unique_ptr<CElementCursor> cues(cursor->OpenChild(ElementId::Cues, false));
      if (cues) {
        do {
          ReadCues(cues.get());
        } while (cues->MoveNext(true));
      }
    }
    if (Chapters.empty()) {
      std::unique_ptr<CElementCursor> chapters(cursor->OpenChild(ElementId::Chapters, false));
      if (chapters) {
        Chapters.emplace_back();
        // An edition is stored as a chapter atom whose Atoms are its chapters; LookupChapterAtom
        // counts on that.
        ParseChildren(chapters.get(), [this](CElementCursor* c) {
          if (c->Id() == 0x45B9) Chapters.back().ParseAppend(c);
        });
      }
    }
    if (Attachments.empty()) {
      std::unique_ptr<CElementCursor> attachments(cursor->OpenChild(ElementId::Attachments, false));
      if (attachments) {
        Attachments.emplace_back();
        ParseChildren(attachments.get(), [this](CElementCursor* c) {
          if (c->Id() == 0x61A7) Attachments.back().ParseAppend(c);
        });
      }
    }
  }
  return S_OK;
}

void Segment::ReadCues(CElementCursor* cues) {
  Cues.emplace_back();
  size_t empty = 0;
  // Once set, the remaining points are passed over without being parsed.
  bool full = false;
  ParseChildren(cues, [&](CElementCursor* c) {
    if (c->Id() != 0xBB || full) return;
    std::unique_ptr<CuePoint> point(new (std::nothrow) CuePoint);
    if (!point || FAILED(point->Parse(c))) return;
    // A point without a position leads nowhere: keeping it would only cost memory.
    if (point->TrackPositions.empty()) {
      ++empty;
      return;
    }
    // Counts the objects the point owns: with two positions and one reference that is 1 + 2 + 1 =
    // 4.
    size_t records = 1 + point->TrackPositions.size();
    for (const auto& positions : point->TrackPositions) records += positions->CueReferences.size();
    // CueRecords is a member and adds up over all Cues elements, so the cap holds for the whole
    // segment. A point is kept whole or not at all.
    if (CueRecords + records > kMaxCueRecords) {
      full = true;
      return;
    }
    CueRecords += records;
    Cues.back().push_back(std::move(point));
  });
  if (empty) diag::Reject(L"matroska", L"%u cue points without a position were left out", unsigned(empty));
  if (full) diag::Reject(L"matroska", L"cue index full at %u records: later cue points were left out", unsigned(CueRecords));
}

// The track that seeks go by: the first video track (type 1), else the first audio track (type 2),
// else number 1. With audio as track 1 and video as track 2 it returns 2. BuildCueIndex and
// RepositionDemux both ask here, so the built index matches the seek.
uint64_t Segment::MainTrackNumber() const {
  for (uint64_t type : {uint64_t(1), uint64_t(2)})
    for (const auto& list : Tracks)
      for (const auto& track : list)
        if (track->TrackType == type) return track->TrackNumber;
  return 1;
}

// Editions are numbered from 0 across all lists: with lists of 2 and 3 entries, edition 3 is the
// second entry of the second list. A uid of 0 asks for the edition itself. Null means there is no
// such edition or no such chapter in it.
const ChapterAtom* Segment::LookupChapterAtom(uint64_t uid, size_t edition) const {
  size_t n = 0;
  for (const auto& list : Chapters)
    for (const auto& entry : list) {
      if (n++ != edition) continue;
      if (uid == 0) return entry.get();
      for (const auto& atom : entry->Atoms)
        if (const ChapterAtom* found = atom->FindByUid(uid)) return found;
      return nullptr;
    }
  return nullptr;
}

CMatroskaFile::CMatroskaFile(IAsyncReader* reader, HRESULT* phr)
    : CBaseSplitterFile(reader, phr, kSequentialReadCacheBytes, true) {
  // Opens only if the base class succeeded. A constructor returns nothing, so the caller has to
  // check phr before using the object.
  if (phr && SUCCEEDED(*phr)) *phr = Open();
}

HRESULT CMatroskaFile::Open() {
  // Looks at the first four bytes before any element is parsed, so another kind of file is turned
  // away at once. A failed read leaves id at 0, which is rejected as well.
  BYTE magic[4] = {};
  SeekTo(0);
  DWORD id = 0;
  if (ReadAlignedBytes(magic, 4) == S_OK)
    id = (DWORD(magic[0]) << 24) | (DWORD(magic[1]) << 16) | (DWORD(magic[2]) << 8) | magic[3];
  if (id != ElementId::EbmlHeader) {
    diag::Reject(L"matroska", L"no EBML header at the start");
    return E_FAIL;
  }

  CElementCursor root(nullptr, this);
  std::unique_ptr<CElementCursor> top(root.OpenChild(0, true));
  if (!top) return E_FAIL;
  // A Segment is parsed only after the header has been accepted.
  bool headerRead = false;
  do {
    if (top->Id() == ElementId::EbmlHeader) {
      header.Parse(top.get());
      // WebM is the same format under its own document type.
      bool known = header.DocType == "matroska" || header.DocType == "webm";
      // The read version is the lowest version a reader must know, so a file that needs more than
      // 2 is refused.
      if (!known || header.DocTypeReadVersion > 2) {
        diag::Reject(L"matroska", L"document type \"%hs\" read version %u is not one we read",
                     header.DocType.c_str(), unsigned(header.DocTypeReadVersion.Value()));
        return E_FAIL;
      }
      headerRead = true;
    } else if (top->Id() == ElementId::Segment && headerRead && segment.info.SegmentUID.empty()) {
      segment.Parse(top.get());
    }
  } while (top->MoveNext(false));
  if (!headerRead) return E_FAIL;

  // A second pass from the root, since the first one left its cursor past the segment. It gives
  // the time of the first cluster in 100 ns units: timecode 10000 at scale 1000000 is 100000000,
  // or 10 s, which the splitter takes off every packet time.
  std::unique_ptr<CElementCursor> seg(root.OpenChild(ElementId::Segment, true));
  if (seg) {
    std::unique_ptr<CElementCursor> cluster(seg->OpenChild(ElementId::Cluster, true));
    HasCluster = cluster != nullptr;
    if (cluster) {
      Cluster c;
      if (SUCCEEDED(c.ParseTimecode(cluster.get())))
        FirstClusterOffset = int64_t(c.Timecode.Value() * segment.info.TimecodeScale.Value() / 100);
    }
  }
  return S_OK;
}

// Returns the first entry in reading order, not the nearest, that names the element and lies at or
// after minimumPosition. With payload position 50 and entries at 100 and 900, a minimum of 200
// gives 950.
int64_t CMatroskaFile::SeekIndexPosition(DWORD id, int64_t minimumPosition) const {
  for (const auto& head : segment.SeekHeads)
    for (const auto& seek : head)
      if (seek->SeekID == id) {
        int64_t position = segment.PayloadPosition + int64_t(seek->SeekPosition.Value());
        if (position >= minimumPosition) return position;
      }
  // 0 can stand for "not found" because the file starts with the EBML header, so no element of a
  // segment lies there.
  return 0;
}

}  // namespace MatroskaReader
