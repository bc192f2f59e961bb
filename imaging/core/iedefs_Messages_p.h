// The translated rows of the message store, kept apart from the store itself
// so each file of texts stays readable.
#pragma once

#include <array>
#include <cstddef>

#include "imaging/core/iedefs_Messages.h"

namespace imaging::messages {

using TMessageRow = std::array<const char*, IEMsgCount>;

// An entry we have no good translation for: the fill stores the English text.
constexpr const char* kAsEnglish = nullptr;

// A row must list every message in order; a missing text would shift all
// that follow it onto the wrong captions.
template <std::size_t N>
constexpr TMessageRow MessageRow(const char* const (&texts)[N]) {
  static_assert(N == IEMsgCount, "a message row lists every message");
  TMessageRow row{};
  for (std::size_t i = 0; i < N; ++i) row[i] = texts[i];
  return row;
}

extern const TMessageRow kItalian, kGerman, kSpanish, kFrench, kPortuguese, kDutch, kSwedish,
    kDanish, kFinnish;
extern const TMessageRow kGreek, kRussian, kPolish, kCzech, kHungarian, kTurkish;
extern const TMessageRow kJapanese, kChinese, kChineseTraditional, kKorean, kFarsi;

}  // namespace imaging::messages
