#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/Text.h"
#include "text/TextStore.h"

namespace {

// Texts of every kind the store keeps apart: one byte a character, two,
// lone surrogates, NUL inside, empty, and ones larger than a chunk.
std::vector<Text> Samples() {
  std::vector<Text> samples = {
      u"",
      u"Delete;C:\\Spiele\\Spiel\\o0\\u0\\teil_0.txt",
      u"Inhalt;C:\\Z\u00E4une\\\u00FF.txt;12;0badf00d",  // below U+0100: one byte each
      u"Delete;C:\\Spiele\\P\u0159erov\\\u20AC.txt",      // above: two bytes each
      Text(u"a\0b", 3),
      Text(1, char16_t(0xD800)) + u"x" + Text(1, char16_t(0xDFFF)),  // lone surrogates
      u"\U0001F600 Paar",
      Text(70000, u'x'),            // larger than a chunk
      Text(40000, u'\u0100'),       // larger than a chunk in two bytes
      Text(200, u'y'),
  };
  // Enough of them to fill many chunks, of every length around a chunk's
  // edge.
  for (int i = 0; i < 3000; ++i) samples.push_back(Fmt(u"Zeile %u ", i) + Text(static_cast<size_t>(i % 97), u'\u00E4'));
  return samples;
}

TEST(TextStore, GivesBackEveryTextExactly) {
  TextStore store;
  const std::vector<Text> samples = Samples();
  std::vector<TextStore::Ref> refs;
  for (const Text& sample : samples) refs.push_back(store.Add(sample));
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(store.Get(refs[i]), samples[i]);
    EXPECT_EQ(store.Length(refs[i]), samples[i].size());
    EXPECT_TRUE(store.Equals(refs[i], samples[i]));
  }
  // Kept compactly: one byte a character where that suffices, and the
  // chunks not much larger than what they hold.
  size_t characters = 0;
  for (const Text& sample : samples) characters += sample.size();
  EXPECT_LT(store.Capacity(), characters * 2);
  store.Clear();
  EXPECT_EQ(store.Capacity(), 0u);
}

TEST(TextStore, ComparesWholeTextsAndPrefixes) {
  TextStore store;
  const TextStore::Ref plain = store.Add(u"Delete;C:\\a.txt");
  const TextStore::Ref wide = store.Add(u"Delete;C:\\\u0159.txt");
  struct Case {
    TextStore::Ref At;
    Text Other;
    bool Equal;
  };
  const Case cases[] = {
      {plain, u"Delete;C:\\a.txt", true},
      {plain, u"Delete;C:\\a.tx", false},   // shorter
      {plain, u"Delete;C:\\a.txt2", false},  // longer
      {plain, u"delete;C:\\a.txt", false},   // another letter case
      {plain, u"Delete;C:\\\u0161.txt", false},
      {wide, u"Delete;C:\\\u0159.txt", true},
      {wide, u"Delete;C:\\Y.txt", false},  // U+0159 has 0x59 ('Y') as its low byte
      {wide, u"Delete;C:\\\u0259.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.Other));
    EXPECT_EQ(store.Equals(c.At, c.Other), c.Equal);
  }
  EXPECT_TRUE(store.StartsWith(plain, u"Delete;"));
  EXPECT_TRUE(store.StartsWith(plain, u""));
  EXPECT_TRUE(store.StartsWith(wide, u"Delete;C:\\\u0159"));
  EXPECT_FALSE(store.StartsWith(wide, u"Delete;C:\\Y"));
  EXPECT_FALSE(store.StartsWith(plain, u"DelRegKey;"));
  EXPECT_FALSE(store.StartsWith(plain, u"Delete;C:\\a.txt and more"));
}

uint32_t OneHashForAll(TextView) { return 7; }

TEST(TextIndex, FindsEachTextByItsWholeText) {
  // With the real hash, and with one under which every text meets every
  // other: a lookup must still never take one text for another.
  for (const TextIndex::Hasher hash : {&TextIndex::TextHash, &OneHashForAll}) {
    SCOPED_TRACE(hash == &OneHashForAll ? "one hash for all" : "real hash");
    TextStore store;
    TextIndex index(hash);
    const size_t count = hash == &OneHashForAll ? 300 : 20000;
    if (hash != &OneHashForAll) index.Reserve(count / 2);  // grows past what it reserved
    for (size_t i = 0; i < count; ++i) {
      bool added = false;
      EXPECT_EQ(index.Insert(store, Fmt(u"C:\\SPIELE\\TEIL_%u.TXT", i), &added), i);
      EXPECT_TRUE(added);
    }
    EXPECT_EQ(index.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const Text name = Fmt(u"C:\\SPIELE\\TEIL_%u.TXT", i);
      ASSERT_EQ(index.Find(store, name), i);
      EXPECT_EQ(store.Get(index.RefOf(static_cast<uint32_t>(i))), name);
      bool added = true;
      EXPECT_EQ(index.Insert(store, name, &added), i) << "a text already there keeps its number";
      EXPECT_FALSE(added);
    }
    EXPECT_EQ(index.size(), count);
    for (const Text& absent : {Text(u"C:\\SPIELE\\TEIL_.TXT"), Fmt(u"C:\\SPIELE\\TEIL_%u.TXT", count),
                               Text(u"c:\\spiele\\teil_1.txt"), Text(u"C:\\SPIELE\\TEIL_1.TXT "), Text()})
      EXPECT_EQ(index.Find(store, absent), TextIndex::kNone) << TextToUtf8(absent);
    index.Clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.Find(store, u"C:\\SPIELE\\TEIL_1.TXT"), TextIndex::kNone);
  }
}

}  // namespace
