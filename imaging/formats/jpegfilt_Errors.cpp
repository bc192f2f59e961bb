// The codec's error manager, which the reader and the writer share: a
// failure jumps back to the frame that called into the codec, warnings
// that pixels were lost are noted, and nothing is printed.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jerror.h>
// clang-format on

#include "imaging/formats/jpegfilt_p.h"

namespace imaging::jpeg_p {

namespace {

// The message of the code with "?" where the codec would format a value.
void PlainMessage(j_common_ptr c, char* out) {
  const jpeg_error_mgr* e = c->err;
  const char* fmt = nullptr;
  int code = e->msg_code;
  if (code > 0 && code <= e->last_jpeg_message) fmt = e->jpeg_message_table[code];
  if (!fmt) {
    std::snprintf(out, JMSG_LENGTH_MAX, "JPEG error %d", code);
    return;
  }
  int n = 0;
  for (const char* p = fmt; *p && n < JMSG_LENGTH_MAX - 1; ++p) {
    if (*p == '%' && p[1] && p[1] != '%') {
      ++p;
      while (*p && !std::strchr("diouxXscfeEgGp", *p)) ++p;
      if (!*p) break;
      out[n++] = '?';
    } else {
      out[n++] = *p;
      if (*p == '%') ++p;
    }
  }
  out[n] = 0;
}

void ErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  if (e->abortFlag) *e->abortFlag = true;
  PlainMessage(c, e->message);
  std::longjmp(e->jump, 1);
}

void EmitMessage(j_common_ptr c, int level) {
  if (level != -1) return;
  c->err->num_warnings++;
  reinterpret_cast<ErrorManager*>(c->err)->lastWarning = c->err->msg_code;
  switch (c->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      reinterpret_cast<ErrorManager*>(c->err)->damaged = true;
      break;
    default:
      break;
  }
}

void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) {
  buffer[0] = 0;
}
void ResetErrorManager(j_common_ptr c) {
  c->err->num_warnings = 0;
  c->err->msg_code = 0;
}

}  // namespace

void InitErrorManager(ErrorManager& e, bool* abortFlag) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = ErrorExit;
  e.pub.emit_message = EmitMessage;
  e.pub.output_message = OutputMessage;
  e.pub.format_message = FormatMessage;
  e.pub.reset_error_mgr = ResetErrorManager;
  e.abortFlag = abortFlag;
}

}  // namespace imaging::jpeg_p
