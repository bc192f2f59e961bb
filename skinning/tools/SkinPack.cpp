/*
 * Compresses bytes with a sliding window and an adaptive Huffman tree, and builds the container
 * such a stream carries. LZHEncode finds the longest earlier copy at each position and sends a
 * literal or a match length through Tree, a match followed by its distance, all into one
 * BitWriter. The tree changes after each symbol, so a reader must make the same changes in the
 * same order. BuildContainer lays out the members, and PackArchive puts the unpacked length before
 * the encoded result.
 */
#include "skinning/tools/SkinPack.h"

#include <algorithm>
#include <stdexcept>

#include "skinning/SkinRead.h"

namespace skinning::pack {

namespace {

constexpr int N = 4096, F = 60, Threshold = 2;
// Symbols 0 to 255 are literals and 256 to 313 are match lengths 3 to 60, which makes 314; the
// tree then has 627 nodes, with the root last at 626.
constexpr int NChar = 256 - Threshold + F, T = NChar * 2 - 1, R = T - 1;
constexpr int MaxFreq = 0x8000;
constexpr int Prefill = N - F;  // spaces before the first byte

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void Put(uint32_t code, int bits) {  // the low Bits bits of Code, high first
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((code >> i) & 1));
      if (++n_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  void Flush() {
    // The last partial byte is filled with zero bits on the right: 101 alone becomes 0xA0.
    if (n_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - n_)));
    acc_ = 0;
    n_ = 0;
  }

 private:
  Bytes& out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// The same adaptive tree the decoder keeps; a symbol's code is the path from
// the root to its leaf, 0 for the left child and 1 for the right.
class Tree {
 public:
  Tree() {
    for (int s = 0; s < NChar; ++s) {
      freq_[s] = 1;
      child_[s] = s + T;
      parent_[s + T] = s;
    }
    for (int i = 0, j = NChar; j <= R; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      child_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    // A sentinel above any real count, which stops Update's scan at the root.
    freq_[T] = 0xFFFF;
    parent_[R] = 0;
  }

  void Encode(int c, BitWriter& w) {
    int path[T];
    int depth = 0;
    // Siblings are neighbours and child_ holds the left one, so each difference is 0 or 1. The
    // walk climbs from the leaf, hence the reversed output.
    for (int node = parent_[c + T]; node != R; node = parent_[node])
      path[depth++] = node - child_[parent_[node]];
    for (int i = depth - 1; i >= 0; --i) w.Put(static_cast<uint32_t>(path[i]), 1);
    // Only after the code is written, because a reader knows the symbol only once it has decoded
    // it with the old tree.
    Update(c);
  }

 private:
  void Reconst() {
    int j = 0;
    for (int i = 0; i < T; ++i)
      if (child_[i] >= T) {
        // Rounding up keeps a count of 1 from falling to 0.
        freq_[j] = (freq_[i] + 1) / 2;
        child_[j] = child_[i];
        ++j;
      }
    for (int i = 0, jj = NChar; jj < T; i += 2, ++jj) {
      unsigned f = freq_[i] + freq_[i + 1];
      // The new parent goes behind nodes of equal or smaller count, so freq_ stays in rising
      // order.
      int k = jj - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = jj; m > k; --m) {
        freq_[m] = freq_[m - 1];
        child_[m] = child_[m - 1];
      }
      freq_[k] = f;
      child_[k] = i;
    }
    for (int n = 0; n < T; ++n) {
      int c = child_[n];
      parent_[c] = n;
      if (c < T) parent_[c + 1] = n;
    }
  }

  void Update(int c) {
    if (freq_[R] == MaxFreq) Reconst();
    int n = parent_[c + T];
    do {
      unsigned k = ++freq_[n];
      // The node changes places with the last one whose count is below k: raising the first of 5,
      // 5, 5, 7 to 6 moves it to third place.
      if (k > freq_[n + 1]) {
        int l = n + 1;
        while (k > freq_[l + 1]) ++l;
        std::swap(freq_[n], freq_[l]);
        int a = child_[n], b = child_[l];
        parent_[a] = l;
        if (a < T) parent_[a + 1] = l;
        parent_[b] = n;
        if (b < T) parent_[b + 1] = n;
        child_[n] = b;
        child_[l] = a;
        n = l;
      }
      n = parent_[n];
    } while (n != 0);
  }

  unsigned freq_[T + 1];
  int parent_[T + NChar];
  int child_[T];
};

// Upper six distance bits: code length and the code (the first byte value of
// the upper value's run, cut to that length).
void PutPosition(int d, BitWriter& w) {
  static const struct {
    int values, perValue, length;
  } runs[] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
  // For d = 200, upper is 3 and falls in the second run: byte is 32 + 2 * 16 = 64, sent as 0100,
  // then the low six bits, 001000.
  int upper = d >> 6, first = 0, base = 0;
  for (const auto& run : runs) {
    if (upper < base + run.values) {
      int byte = first + (upper - base) * run.perValue;
      w.Put(static_cast<uint32_t>(byte >> (8 - run.length)), run.length);
      w.Put(static_cast<uint32_t>(d & 0x3F), 6);
      return;
    }
    first += run.values * run.perValue;
    base += run.values;
  }
}

}  // namespace

Bytes LZHEncode(const Bytes& data, const EncodeOptions& options) {
  Bytes out;
  BitWriter w(out);
  Tree tree;
  // The text as the decoder's ring sees it: the spaces, then the data.
  Bytes text(Prefill, ' ');
  text.insert(text.end(), data.begin(), data.end());
  const size_t size = text.size();
  constexpr int HashSize = 1 << 15;
  std::vector<int> head(HashSize, -1), prev(size, -1);
  auto hash = [&](size_t p) {
    return ((text[p] << 10) ^ (text[p + 1] << 5) ^ text[p + 2]) & (HashSize - 1);
  };
  auto insert = [&](size_t p) {
    if (p + 2 >= size) return;
    int h = hash(p);
    prev[p] = head[h];
    head[h] = static_cast<int>(p);
  };
  for (size_t p = 0; p < Prefill; ++p) insert(p);

  size_t pos = Prefill;
  while (pos < size) {
    int bestLen = 0;
    size_t bestSrc = 0;
    if (options.matches && pos + 2 < size) {
      const int maxLen = static_cast<int>(std::min<size_t>(F, size - pos));
      int tries = options.chainLimit;
      // Chains run from newest to oldest, so the first candidate outside the window ends the
      // search, and equal lengths keep the nearest.
      for (int cand = head[hash(pos)]; cand >= 0 && tries-- > 0; cand = prev[cand]) {
        if (pos - cand > static_cast<size_t>(N)) break;
        int len = 0;
        while (len < maxLen && text[cand + len] == text[pos + len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          bestSrc = static_cast<size_t>(cand);
          if (len == maxLen) break;
        }
      }
    }
    if (bestLen > Threshold) {
      tree.Encode(bestLen + 255 - Threshold, w);
      PutPosition(static_cast<int>(pos - bestSrc - 1), w);
    } else {
      bestLen = 1;
      tree.Encode(text[pos], w);
    }
    // Positions inside a match are entered too, so later matches can start there.
    for (int k = 0; k < bestLen; ++k) insert(pos + k);
    pos += static_cast<size_t>(bestLen);
  }
  w.Flush();
  return out;
}

static void PutInt(Bytes& b, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

Bytes BuildContainer(const std::vector<Member>& members, int32_t formatCode) {
  std::string names;
  for (const Member& m : members) names += m.name + "\r\n";
  Bytes c;
  PutInt(c, formatCode);
  PutInt(c, static_cast<int32_t>(names.size()));
  PutInt(c, 0);
  PutInt(c, 0);
  c.insert(c.end(), static_cast<size_t>(std::max(0, SkinSkippedBlockSize(formatCode))), 0);
  c.insert(c.end(), names.begin(), names.end());
  for (const Member& m : members) PutInt(c, static_cast<int32_t>(m.data.size()));
  for (const Member& m : members) c.insert(c.end(), m.data.begin(), m.data.end());
  return c;
}

Bytes PackArchive(const Bytes& container, const EncodeOptions& options) {
  if (container.size() > 0x7FFFFFFF) throw std::length_error("skin archive too large");
  Bytes a;
  PutInt(a, static_cast<int32_t>(container.size()));
  // The stream has no end mark; the length before it tells where the data stops and the padding
  // begins.
  Bytes body = LZHEncode(container, options);
  a.insert(a.end(), body.begin(), body.end());
  return a;
}

}  // namespace skinning::pack
