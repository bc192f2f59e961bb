#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

// A 24-megapixel ie24RGB picture (6,000 x 4,000) in memory: conversion to
// grey, to a quantized palette and (also kept in a file) to 1 bit, and
// drawing it zoomed to 33% onto a 32-bit framework bitmap. Items are source pixels, so
// items_per_second divided by a million is megapixels per second.
namespace {

constexpr int kW = 6000, kH = 4000;

imaging::TIEBitmap& Picture() {
  static std::unique_ptr<imaging::TIEBitmap> b = [] {
    imaging::LibraryStaticInit();
    auto p = std::make_unique<imaging::TIEBitmap>();
    p->SetMemoryThreshold(INT64_MAX);
    p->SetLocation(imaging::ieMemory);
    p->Allocate(kW, kH, imaging::ie24RGB);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = p->GetScanline(y);
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // A smooth photo-like field with a little noise.
        row[x * 3] = static_cast<uint8_t>((x * 255 / kW + (seed >> 28)) & 255);
        row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / kH + (seed >> 29)) & 255);
        row[x * 3 + 2] = static_cast<uint8_t>(((x + y) * 127 / kW + (seed >> 27)) & 255);
      }
    }
    return p;
  }();
  return *b;
}

void BM_Convert24To8g(benchmark::State& state) {
  imaging::TIEBitmap& src = Picture();
  imaging::TIEBitmap dst;
  dst.SetMemoryThreshold(INT64_MAX);
  dst.SetLocation(imaging::ieMemory);
  dst.Allocate(kW, kH, imaging::ie8g);
  for (auto _ : state) {
    dst.ConvertFrom(&src);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Convert24To8g)->Unit(benchmark::kMillisecond);

void BM_Convert24To8pQuantized(benchmark::State& state) {
  imaging::TIEBitmap& src = Picture();
  imaging::TIEBitmap dst;
  dst.SetMemoryThreshold(INT64_MAX);
  dst.SetLocation(imaging::ieMemory);
  dst.Allocate(kW, kH, imaging::ie8p);
  dst.PaletteUsed = static_cast<int>(state.range(0));
  for (auto _ : state) {
    dst.ConvertFrom(&src);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
// 256 colours take the neural network, 64 the box quantizer.
BENCHMARK(BM_Convert24To8pQuantized)->Arg(256)->Arg(64)->Unit(benchmark::kMillisecond);

// The picture, or its grey version, in memory or in the temporary file (as
// large pictures and undo copies are kept), turned into 1 bit at its mean
// level, as SetPixelFormat(ie1g) does with BWConversion 1.
void BM_Convert1gThreshold(benchmark::State& state) {
  const bool inFile = state.range(0) != 0;
  const auto format = static_cast<imaging::TIEPixelFormat>(state.range(1));
  imaging::TIEBitmap src;
  src.SetMemoryThreshold(inFile ? 0 : INT64_MAX);
  src.SetLocation(inFile ? imaging::ieFile : imaging::ieMemory);
  src.Assign(&Picture());
  if (format != imaging::ie24RGB) src.SetPixelFormat(format);
  if (src.Location() != (inFile ? imaging::ieFile : imaging::ieMemory) ||
      src.PixelFormat() != format) {
    state.SkipWithError("the source is not where it was asked for");
    return;
  }
  imaging::TIEBitmap dst;
  dst.SetMemoryThreshold(INT64_MAX);
  dst.SetLocation(imaging::ieMemory);
  dst.Allocate(kW, kH, imaging::ie1g);
  dst.BWConversion = 1;
  for (auto _ : state) {
    dst.ConvertFrom(&src);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Convert1gThreshold)
    ->ArgNames({"file", "format"})
    ->Args({0, imaging::ie24RGB})
    ->Args({1, imaging::ie24RGB})
    ->Args({0, imaging::ie8g})
    ->Args({1, imaging::ie8g})
    ->Unit(benchmark::kMillisecond);

void BM_RenderZoom33To32BitBitmap(benchmark::State& state) {
  imaging::TIEBitmap& src = Picture();
  platform::TBitmap device;
  device.SetPixelFormat(platform::pf32bit);
  device.SetSize(kW / 3, kH / 3);
  for (auto _ : state) {
    src.DrawToTBitmap(&device, 0, 0, kW / 3, kH / 3, 0, 0, kW, kH, 255, 0, 0);
    benchmark::DoNotOptimize(device.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_RenderZoom33To32BitBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
