#include <gtest/gtest.h>

#include <algorithm>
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
  // Lines as a script holds them, which share most of their characters
  // with the one before: the run at the same place after the keyword, two
  // bytes a character inside the run and one outside it, and the other way
  // round, runs at the very start and end, and one text shorter than the
  // run of the one before.
  for (int i = 0; i < 3000; ++i) {
    const Text path = Fmt(u"C:\\Spiele\\Spiel\\o%u\\u%u\\", i / 500, i % 50) +
                      (i % 7 == 0 ? u"P\u0159erov_" : u"teil_") + UIntToText(static_cast<unsigned>(i)) + u".txt";
    samples.push_back(u"Delete;" + path);
    samples.push_back(u"Inhalt;" + path + Fmt(u";%u;0000abcd", i * 13));
    if (i % 11 == 0) samples.push_back(u"Delete;" + path.substr(0, 12));
    if (i % 13 == 0) samples.push_back(u"\u20AC" + path);
  }
  return samples;
}

class TextStores : public ::testing::TestWithParam<bool> {};  // whether the store shares

TEST_P(TextStores, GiveBackEveryTextExactly) {
  TextStore store(GetParam());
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
  // Every text at every prefix length it begins with, and one character
  // more that it does not.
  for (size_t i = 0; i < samples.size(); i += 7) {
    SCOPED_TRACE(i);
    const Text& sample = samples[i];
    for (size_t n = 0; n <= std::min<size_t>(sample.size(), 40); ++n)
      ASSERT_TRUE(store.StartsWith(refs[i], TextView(sample).substr(0, n))) << n;
    ASSERT_FALSE(store.StartsWith(refs[i], sample + u"x"));
    ASSERT_FALSE(store.Equals(refs[i], sample + u"x"));
    if (!sample.empty()) {
      Text changed = sample;
      changed[changed.size() / 2] ^= 1;
      ASSERT_FALSE(store.Equals(refs[i], changed));
      ASSERT_FALSE(store.StartsWith(refs[i], changed));
    }
  }
  store.Clear();
  EXPECT_EQ(store.Capacity(), 0u);
}

TEST_P(TextStores, KeepAScriptsLinesInLittleRoom) {
  TextStore store(GetParam());
  size_t characters = 0;
  for (int i = 0; i < 20000; ++i) {
    const Text path = Fmt(u"C:\\Spiele\\Spiel\\o%u\\u%u\\teil_%u.txt", i / 2000, i / 40, i);
    const Text lines[] = {u"Delete;" + path, u"Inhalt;" + path + Fmt(u";%u;0000abcd", i * 13)};
    for (const Text& line : lines) {
      store.Add(line);
      characters += line.size();
    }
  }
  // One byte a character, and far less where the lines share what follows
  // their keywords.
  EXPECT_LT(store.Capacity(), GetParam() ? characters / 2 : characters + characters / 8);
}

TEST_P(TextStores, CompareWholeTextsAndPrefixes) {
  TextStore store(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Sharing, TextStores, ::testing::Bool());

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
