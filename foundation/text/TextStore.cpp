#include "text/TextStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A Ref is the chunk's number (high half) and the text's offset in it (low
// half). Chunks start small, so that a store of a few texts stays small,
// and double up to the largest size an offset can reach; a text larger
// than that has a chunk of its own, where it begins at offset 0.
constexpr size_t kFirstChunk = 256;
constexpr size_t kLargestChunk = size_t{1} << 16;
constexpr size_t kMostChunks = size_t{1} << 16;
// A run shorter than this is not worth its numbers.
constexpr size_t kShortestRun = 4;
// Where a shared run may begin past the texts' common beginning.
constexpr size_t kFurthestStart = 16;

// Numbers in groups of seven bits, the lowest first. A text begins with its
// length times two, plus one for two bytes a character; in a store that
// shares, then the start and length of its shared run and, for a run, how
// many bytes before it the text it shares with begins.
size_t NumberSize(uint64_t Value) {
  size_t size = 1;
  while (Value >= 0x80) {
    Value >>= 7;
    ++size;
  }
  return size;
}

uint8_t* PutNumber(uint8_t* Out, uint64_t Value) {
  while (Value >= 0x80) {
    *Out++ = static_cast<uint8_t>(Value | 0x80);
    Value >>= 7;
  }
  *Out++ = static_cast<uint8_t>(Value);
  return Out;
}

const uint8_t* GetNumber(const uint8_t* In, uint64_t& Value) {
  Value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *In++;
    Value |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) return In;
  }
}

bool NeedsTwoBytes(TextView Value) {
  return std::any_of(Value.begin(), Value.end(), [](char16_t c) { return c > 0xFF; });
}

size_t RunAt(TextView A, TextView B, size_t At) {
  size_t run = 0;
  while (At + run < A.size() && At + run < B.size() && A[At + run] == B[At + run]) ++run;
  return run;
}

// The longest run of characters that Value has at the same place as
// Before: from the start, or from a place a little after it ("Delete;x"
// and "Inhalt;x" share what follows their keywords).
void LongestRun(TextView Value, TextView Before, size_t& Start, size_t& Run) {
  Start = 0;
  Run = RunAt(Value, Before, 0);
  const size_t last = std::min({Value.size(), Before.size(), Run + kFurthestStart});
  for (size_t at = Run + 1; at < last;) {
    const size_t run = RunAt(Value, Before, at);
    if (run > Run) {
      Start = at;
      Run = run;
    }
    at += run + 1;
  }
  if (Run < kShortestRun) Start = Run = 0;
}

}  // namespace

TextStore::Ref TextStore::Add(TextView Value) {
  size_t start = 0, run = 0;
  if (shares_ && !chunks_.empty() && lastDepth_ < kMostShared) LongestRun(Value, last_, start, run);
  // Its own characters: those before the run and after it.
  const auto sizeFor = [&](size_t Start, size_t Run, bool& Wide) {
    const TextView head = Value.substr(0, Start), tail = Value.substr(Start + Run);
    Wide = NeedsTwoBytes(head) || NeedsTwoBytes(tail);
    const uint64_t header = uint64_t{Value.size()} * 2 + (Wide ? 1 : 0);
    size_t size = NumberSize(header) + (Value.size() - Run) * (Wide ? 2 : 1);
    if (shares_) size += NumberSize(Start) + NumberSize(Run) + (Run > 0 ? NumberSize(kLargestChunk) : 0);
    return size;
  };
  bool wide = false;
  size_t size = sizeFor(start, run, wide);
  if (chunks_.empty() || chunks_.back().Size - used_ < size) {
    if (chunks_.size() >= kMostChunks) throw std::length_error("TextStore full");
    const size_t next = chunks_.empty() ? kFirstChunk : std::min(chunks_.back().Size * 2, kLargestChunk);
    // A text shares only with one in its own chunk.
    start = run = 0;
    size = sizeFor(0, 0, wide);
    Chunk chunk;
    chunk.Size = std::max(next, size);
    chunk.Bytes = std::make_unique<uint8_t[]>(chunk.Size);
    chunks_.push_back(std::move(chunk));
    used_ = 0;
  }
  const Ref at = static_cast<Ref>((chunks_.size() - 1) << 16 | used_);
  uint8_t* const begin = chunks_.back().Bytes.get() + used_;
  uint8_t* out = PutNumber(begin, uint64_t{Value.size()} * 2 + (wide ? 1 : 0));
  if (shares_) {
    out = PutNumber(out, start);
    out = PutNumber(out, run);
    if (run > 0) out = PutNumber(out, at - lastAt_);
  }
  for (const TextView own : {Value.substr(0, start), Value.substr(start + run)}) {
    if (wide) {
      std::memcpy(out, own.data(), own.size() * 2);
      out += own.size() * 2;
    } else {
      for (char16_t c : own) *out++ = static_cast<uint8_t>(c);
    }
  }
  used_ += static_cast<size_t>(out - begin);
  // A chunk of one large text takes nothing more.
  if (chunks_.back().Size > kLargestChunk) used_ = chunks_.back().Size;
  if (shares_) {
    last_.assign(Value);
    lastAt_ = at;
    lastDepth_ = run > 0 ? lastDepth_ + 1 : 0;
  }
  return at;
}

TextStore::Layout TextStore::Read(Ref At) const {
  Layout layout;
  const uint8_t* in = chunks_[At >> 16].Bytes.get() + (At & 0xFFFF);
  uint64_t number = 0;
  in = GetNumber(in, number);
  layout.Length = static_cast<size_t>(number >> 1);
  layout.Wide = (number & 1) != 0;
  if (shares_) {
    in = GetNumber(in, number);
    layout.Start = static_cast<size_t>(number);
    in = GetNumber(in, number);
    layout.Run = static_cast<size_t>(number);
    if (layout.Run > 0) {
      in = GetNumber(in, number);
      layout.Back = static_cast<size_t>(number);
    }
  }
  layout.Own = in;
  return layout;
}

char16_t TextStore::OwnAt(const Layout& L, size_t Index) const {
  if (!L.Wide) return L.Own[Index];
  char16_t c;
  std::memcpy(&c, L.Own + Index * 2, 2);
  return c;
}

Text TextStore::Get(Ref At) const {
  const Layout layout = Read(At);
  const size_t head = layout.Run == 0 ? layout.Length : layout.Start;
  Text value(layout.Length, u'\0');
  for (size_t i = 0; i < head; ++i) value[i] = OwnAt(layout, i);
  if (layout.Run > 0) {
    const Text before = Get(At - static_cast<Ref>(layout.Back));
    value.replace(head, layout.Run, before, layout.Start, layout.Run);
    for (size_t i = head + layout.Run, own = head; i < layout.Length; ++i, ++own) value[i] = OwnAt(layout, own);
  }
  return value;
}

size_t TextStore::Length(Ref At) const { return Read(At).Length; }

bool TextStore::Equals(Ref At, TextView Value) const {
  const Layout layout = Read(At);
  if (layout.Length != Value.size()) return false;
  if (layout.Run == 0) {
    for (size_t i = 0; i < layout.Length; ++i) {
      if (OwnAt(layout, i) != Value[i]) return false;
    }
    return true;
  }
  return Get(At) == Value;
}

bool TextStore::StartsWith(Ref At, TextView Prefix) const {
  const Layout layout = Read(At);
  if (layout.Length < Prefix.size()) return false;
  // Its own characters before a run tell most lines apart without reading
  // the text they share with.
  const size_t head = layout.Run == 0 ? layout.Length : layout.Start;
  for (size_t i = 0; i < std::min(head, Prefix.size()); ++i) {
    if (OwnAt(layout, i) != Prefix[i]) return false;
  }
  if (Prefix.size() <= head) return true;
  return Get(At).compare(0, Prefix.size(), Prefix) == 0;
}

void TextStore::Clear() {
  std::vector<Chunk>().swap(chunks_);
  used_ = 0;
  Text().swap(last_);
  lastAt_ = 0;
  lastDepth_ = 0;
}

size_t TextStore::Capacity() const {
  size_t bytes = 0;
  for (const Chunk& chunk : chunks_) bytes += chunk.Size;
  return bytes;
}

// ---- The table ---------------------------------------------------------------

uint32_t TextIndex::TextHash(TextView Value) {
  uint32_t hash = 2166136261u;
  for (char16_t c : Value) {
    hash = (hash ^ (c & 0xFFu)) * 16777619u;
    hash = (hash ^ (c >> 8)) * 16777619u;
  }
  // The slot is taken from the high bits (Home): they get the low ones too.
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  return hash;
}

size_t TextIndex::Probe(const TextStore& Store, TextView Value, uint32_t Hash) const {
  for (size_t i = Home(Hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
    const Slot& slot = slots_[i];
    if (slot.Number == kNone) return i;
    if (slot.Hash == Hash && Store.Equals(refs_[slot.Number], Value)) return i;
  }
}

uint32_t TextIndex::Find(const TextStore& Store, TextView Value) const {
  if (slots_.empty()) return kNone;
  return slots_[Probe(Store, Value, hash_(Value))].Number;
}

uint32_t TextIndex::Insert(TextStore& Store, TextView Value, bool* Added) {
  if ((refs_.size() + 1) * 4 > slots_.size() * 3) Rebuild(std::max<size_t>(16, slots_.size() * 2));
  const uint32_t hash = hash_(Value);
  Slot& slot = slots_[Probe(Store, Value, hash)];
  if (Added) *Added = slot.Number == kNone;
  if (slot.Number != kNone) return slot.Number;
  if (refs_.size() >= kNone) throw std::length_error("TextIndex full");
  refs_.push_back(Store.Add(Value));
  slot.Hash = hash;
  slot.Number = static_cast<uint32_t>(refs_.size() - 1);
  return slot.Number;
}

void TextIndex::Reserve(size_t Count) {
  refs_.reserve(Count);
  const size_t slots = Count + Count / 3 + 1;
  if (slots > slots_.size()) Rebuild(slots);
}

void TextIndex::Rebuild(size_t Slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(Slots, Slot());
  // Each text once in the old table: its place in the new one is the first
  // free slot from its home on.
  for (const Slot& slot : old) {
    if (slot.Number == kNone) continue;
    size_t i = Home(slot.Hash);
    while (slots_[i].Number != kNone) i = i + 1 == slots_.size() ? 0 : i + 1;
    slots_[i] = slot;
  }
}

void TextIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  std::vector<TextStore::Ref>().swap(refs_);
}
