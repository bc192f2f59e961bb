/* What the harnesses share: reading their input, and the timing: the wall
 * time and the processor time of the whole process around each run, and
 * the fastest of each over the runs, printed as "best WALL_MS cpu CPU_MS".
 * On one pinned core the processor time is the work alone, without the
 * waits for the core that other programs on a shared machine cause. A
 * harness defines HARNESS, its name for messages, before it includes this. */
#ifndef PEERS_COMMON_H
#define PEERS_COMMON_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>

/* The whole file Name in memory; a harness without its input ends. */
static inline unsigned char* read_file(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (!f) {
    fprintf(stderr, "%s: cannot open %s\n", HARNESS, name);
    exit(1);
  }
  fseek(f, 0, SEEK_END);
  *size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* data = malloc(*size ? *size : 1);
  if (!data || fread(data, 1, *size, f) != *size) {
    fprintf(stderr, "%s: cannot read %s\n", HARNESS, name);
    exit(1);
  }
  fclose(f);
  return data;
}

/* A fresh picture buffer of Bytes, mapped and hinted to large pages as our
 * picture container's storage is; freed with munmap. */
static inline unsigned char* fresh_picture(size_t bytes) {
  unsigned char* p = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "%s: out of memory\n", HARNESS);
    exit(1);
  }
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

/* A binary PPM (maxval 255) as blue-green-red rows, our pictures' order. */
static inline unsigned char* read_ppm_bgr(const char* name, int* w, int* h) {
  size_t size;
  unsigned char* data = read_file(name, &size);
  int maxval, used;
  if (sscanf((char*)data, "P6 %d %d %d%n", w, h, &maxval, &used) != 3 || maxval != 255) {
    fprintf(stderr, "%s: %s is no 8-bit binary PPM\n", HARNESS, name);
    exit(1);
  }
  const size_t n = (size_t)*w * *h * 3;
  if ((size_t)used + 1 + n > size) {
    fprintf(stderr, "%s: %s is short\n", HARNESS, name);
    exit(1);
  }
  unsigned char* bgr = malloc(n);
  const unsigned char* rgb = data + used + 1;
  for (size_t i = 0; i < n; i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  free(data);
  return bgr;
}

static double clock_ms(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double run_wall, run_cpu, best_wall = 1e30, best_cpu = 1e30;

/* Marks the start of a timed run. */
static void run_start(void) {
  run_wall = clock_ms(CLOCK_MONOTONIC);
  run_cpu = clock_ms(CLOCK_PROCESS_CPUTIME_ID);
}

/* Marks its end and keeps the fastest figures. */
static void run_end(void) {
  const double wall = clock_ms(CLOCK_MONOTONIC) - run_wall;
  const double cpu = clock_ms(CLOCK_PROCESS_CPUTIME_ID) - run_cpu;
  if (wall < best_wall) best_wall = wall;
  if (cpu < best_cpu) best_cpu = cpu;
}

static void print_best(void) {
  printf("best %.3f cpu %.3f\n", best_wall, best_cpu);
}

#endif
