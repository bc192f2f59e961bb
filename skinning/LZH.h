// Decoder of the compressed body of skin archives: LZSS over a 4096-byte ring,
// codes under an adaptive Huffman tree, distances under a fixed prefix code.
// Every constant here is part of the stored format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace skinning {

class ElzhException : public platform::Exception {
  using platform::Exception::Exception;
};

namespace lzh {
constexpr int N = 4096;                     // ring size
constexpr int F = 60;                       // longest match
constexpr int Threshold = 2;                // a match copies at least Threshold + 1 bytes
constexpr int NChar = 256 - Threshold + F;  // 314 symbols
constexpr int T = NChar * 2 - 1;            // 627 tree nodes
constexpr int R = T - 1;                    // root
constexpr int MaxFreq = 0x8000;             // root frequency that triggers a rebuild
}  // namespace lzh

class TLZH : public platform::TObject {
 public:
  // Reader and writer move Count bytes at most and report the bytes moved.
  using TReadProc = std::function<void(uint8_t* buffer, uint16_t count, uint16_t& actual)>;
  using TWriteProc = std::function<void(const uint8_t* buffer, uint16_t count, uint16_t& actual)>;

  TLZH(platform::TStream* input, platform::TStream* output);
  ~TLZH() override;

  // Decodes symbols until at least TextSize bytes went to the writer.
  void LZHUnpack(int32_t textSize, const TWriteProc& writer, const TReadProc& reader);
  // The stream-backed reader and writer.
  void ReadInput(uint8_t* buffer, uint16_t count, uint16_t& actual);
  void WriteOutput(const uint8_t* buffer, uint16_t count, uint16_t& actual);

  // Bytes the last LZHUnpack took from the reader, and whether decoding used
  // bits past the end of its input (the missing bits read as zeros). A
  // well-formed stream ends within its last byte, so this marks a cut input.
  int64_t BytesRead() const { return bytesRead_; }
  bool ReadPastEnd() const { return bitsUsedPastEnd_; }

 private:
  struct Tables;

  int GetBit();
  int GetByte();
  void Refill();
  void Take(int n);
  void StartHuff();
  void Reconst();
  void Update(int c);
  int DecodeChar();
  int DecodePosition();
  void InitTables();
  void FreeTables();

  platform::TStream* input_;
  platform::TStream* output_;
  const TReadProc* reader_ = nullptr;
  uint16_t bitBuf_ = 0;
  uint8_t bitCount_ = 0;
  int padBits_ = 0;  // zero bits loaded after the reader ran dry, still unread
  int64_t bytesRead_ = 0;
  bool bitsUsedPastEnd_ = false;
  std::unique_ptr<Tables> tables_;
};

}  // namespace skinning
