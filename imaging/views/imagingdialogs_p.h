// What the dialogs' units share: the videos the open dialog lists.
#pragma once

#include <string>

#include "imaging/core/iedefs.h"

namespace imaging::dialogsdetail {

// The videos the open dialog lists; the registry has no entries for them.
struct TVideoKind {
  int message;  // of the description, when it has one in the store
  const char* description;
  const char* patterns;
};
constexpr int kVideoKindCount = 3;
extern const TVideoKind kVideoKinds[kVideoKindCount];

std::string VideoDescription(const TVideoKind& kind, TMsgLanguage lang);
// Videos are known by content for AVI files, else by their extension.
const TVideoKind* VideoKindOf(const std::string& name);
// A video's format line reads as a picture's does: the description and the
// first extension of its filter entry.
std::string VideoFormatLine(const TVideoKind& kind, TMsgLanguage lang);
// Whether the preview shows Name by a video's first frame, as the grid
// does: AVI content under any name, or content no picture reader knows
// under a video's name or a name no picture format claims. A picture under
// a video's name stays a picture, for its own reader to describe.
bool IsPreviewVideo(const std::string& name);
// The format line of the video Name: its kind's, else a video's by its
// extension.
std::string VideoFormatLineOf(const std::string& name, TMsgLanguage lang);

}  // namespace imaging::dialogsdetail
