// PCX reading and writing (run-length or plain lines of 1, 4 and 8 bits in
// one plane, 24 bits in three planes, 16 colours in four bit planes) and the
// DCX page files built of them.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads one PCX picture whose DataSize bytes (header included) start at the
// stream's position. Failures set the abort flag; data that ends early loads
// with the record's Damaged flag.
void ReadPcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   int64_t dataSize, TIEProgressRecord& progress, bool paramsOnly);
// Writes one PCX picture at the stream's position.
void WritePcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress);

// Run-length codes of Count samples Source[Offset + k * Stride], and a 0
// byte after an odd count so that the line fills the even line length.
int EncodePcxLine(uint8_t* dest, const uint8_t* source, int count, int offset, int stride);

// DCX: the magic and page offsets all inside the stream (an empty table
// passes); the position is put back.
bool IsDcxStream(platform::TStream& stream);
// The entries of the page table; the position is put back.
int GetDcxPageCount(platform::TStream& stream);
// 32-bit entries from the position up to a 0 entry, 1,024 entries or the end.
std::vector<uint32_t> ReadDcxPageTable(platform::TStream& stream);
// Each page's size: up to the next larger offset, or to the stream's end.
std::vector<int64_t> GetDcxPageSizes(platform::TStream& stream, const std::vector<uint32_t>& table);
// Reads page DcxImageIndex (limited to the pages there are).
void ReadDcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly);
// Inserts the bitmap as a new page before page DcxImageIndex (the page count
// appends) and rewrites the whole stream; an index outside 0..count is
// refused, as is a stream that holds something other than a DCX file.
void WriteDcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress);

}  // namespace imaging
