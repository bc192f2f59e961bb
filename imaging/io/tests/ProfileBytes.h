// The bytes of a colour profile made with Little CMS, for tests that need a
// profile file of their own.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace icctest {

// Saves the profile and closes it.
inline std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(profile, nullptr, &n);
  std::vector<uint8_t> raw(n);
  cmsSaveProfileToMem(profile, raw.data(), &n);
  cmsCloseProfile(profile);
  return raw;
}

}  // namespace icctest
