/*
 * Sound is read and played here through the FFmpeg libraries, reached through the function table
 * Av(). A TMediaSound either hands its work to a helper session (remote_) or demuxes, decodes and
 * resamples in this process. In the second case Open builds the whole chain, and each ReadNext
 * pulls one decoded frame through it as 16-bit interleaved samples. A TSoundOutput goes the other
 * way and wraps the caller's samples in packets for an FFmpeg output. The two sides share only the
 * one-time library setup, while the chosen output device is kept for the whole process under a
 * lock.
 */
#include "platform/MediaSound.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/MediaFile_Frames.h"
#include "platform/MediaFile_Libraries.h"
#ifndef QP_VIDEO_HELPER
#include "platform/MediaSound_Remote.h"
#endif

namespace platform {

namespace {

using media::Av;
using media::ErrorText;

// Called before anything is opened, by Open and by TSoundOutput's constructor. The once flag lets
// several threads make their first sound at the same time, and the log level it sets holds for the
// whole process.
void RegisterDevices() {
  static std::once_flag once;
  std::call_once(once, [] {
    Av().av_log_set_level(AV_LOG_QUIET);
    // The video helper has no devices to register (see Libraries).
    if (Av().avdevice_register_all) Av().avdevice_register_all();
  });
}

// Guards the kind and the device as a pair, so that an output opened during SetDevice can't
// combine the old kind with the new device.
std::mutex outputLock;
std::string outputKind, outputDevice;

}  // namespace

// ---- Reading

#ifdef QP_VIDEO_HELPER
// The helper reads its file's sound itself.
struct TMediaSound::TRemote {};
#endif

// Owns the FFmpeg objects of a sound read in this process. For a sound read by the helper it
// exists too, but its pointers stay null.
struct TMediaSound::TState {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwrContext* resampler = nullptr;
  // Points into format and is not freed by itself; it is valid only as long as format is open.
  AVStream* stream = nullptr;
  int streamIndex = -1, channels = 0;
  int64_t start = 0;
  // Draining means the demuxer gives no more packets and the decoder is handing out what it still
  // holds; ended is set by EndReading and stops ReadNext before it touches the decoder.
  bool draining = false, ended = false;
  // INT64_MIN means that nothing is passed over.
  int64_t from = INT64_MIN;  // PassOver's
  TMediaFile::TReadFunction read;
  AVIOContext* io = nullptr;
  // A file named by its name: the name the decoders open it by, which is
  // all they may open (see OpenOnlyTheFile).
  std::string url;
  // The opener FFmpeg had put in the context, kept so that OpenOnlyTheFile can pass the one
  // permitted name on to it.
  int (*openFile)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;

  // FFmpeg calls this for what a demuxer wants to open through the context. The name must equal
  // url exactly, prefix included, or the open fails with EPERM.
  static int OpenOnlyTheFile(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                             AVDictionary** options) {
    auto* s = static_cast<TState*>(format->opaque);
    if (!url || s->url != url) return AVERROR(EPERM);
    return s->openFile(format, pb, url, flags, options);
  }

  ~TState() {
    // With nothing opened there is nothing to free, so a sound read by the helper ends without
    // calling the libraries here.
    if (!format && !codec && !io) return;
    Av().swr_free(&resampler);
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
    Av().avcodec_free_context(&codec);
    // The format goes before io, since it may still refer to that input; closing it does not free
    // an input supplied by the caller. A failed avformat_open_input has already freed the format
    // and set it to null, which this call accepts.
    Av().avformat_close_input(&format);
    media::FreeReadInput(io);
  }

  // Leaves the next decoded frame in frame, or returns false at the end. The decoder is asked
  // first and is fed a packet only when it answers EAGAIN, because one packet may yield several
  // frames or none.
  bool DecodeNext() {
    for (;;) {
      int r = Av().avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) throw EMediaError("The sound cannot be decoded: " + ErrorText(r));
      // After the null packet no more input can follow, so a decoder still asking for some must
      // end the loop here.
      if (draining) return false;
      r = Av().av_read_frame(format, packet);
      if (r < 0) {
        draining = true;
        // The null packet tells the decoder that the input is over, which makes it release the
        // frames it has held back.
        Av().avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == streamIndex) Av().avcodec_send_packet(codec, packet);
      // Packets of other streams are dropped here too: av_read_frame hands over a reference each
      // time, and it must be released before the packet is reused.
      Av().av_packet_unref(packet);
    }
  }
};

TMediaSound::TMediaSound(const std::string& source, const std::string& inputFormat,
                         std::function<bool()> abort)
    : s_(std::make_unique<TState>()) {
#ifndef QP_VIDEO_HELPER
  if (inputFormat.empty() && !MediaFilesReadHere) {
    OpenRemote(source, std::move(abort));
    return;
  }
#endif
  (void)abort;
  Open(source, inputFormat);
}

TMediaSound::TMediaSound(TMediaFile::TReadFunction read, const std::string& inputFormat)
    : s_(std::make_unique<TState>()) {
  s_->read = std::move(read);
  // The words stand in for a file name in error messages only; the container is opened with an
  // empty name.
  Open("the stream", inputFormat);
}

void TMediaSound::Open(const std::string& source, const std::string& inputFormat) {
  RegisterDevices();
  TState& s = *s_;
  const AVInputFormat* kind = nullptr;
  if (!inputFormat.empty()) {
    kind = Av().av_find_input_format(inputFormat.c_str());
    if (!kind) throw EMediaError("No input of the kind " + inputFormat);
  }
  // A file named by its name is opened as its video is: as nothing but
  // the one file, by the demuxers of files that name no others.
  const bool file = !s.read && inputFormat.empty();
  AVDictionary* options = nullptr;
  if (s.read) {
    media::PrepareReadInput(s.format, s.io, s.read);
  } else if (file) {
    std::string demuxers;
    kind = media::SoundFileKind(source, demuxers);
    s.format = Av().avformat_alloc_context();
    if (!s.format) throw EOutOfMemory();
    Av().av_dict_set(&options, "format_whitelist", demuxers.c_str(), 0);
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    s.url = "file:" + source;
    // The opener and its opaque pointer must be in place before avformat_open_input, which already
    // opens the file through them.
    s.format->opaque = &s;
    s.openFile = s.format->io_open;
    s.format->io_open = &TState::OpenOnlyTheFile;
  }
  int r = Av().avformat_open_input(&s.format,
                                   s.read ? ""
                                   : file ? s.url.c_str()
                                          : source.c_str(),
                                   kind, &options);
  // Options the demuxer did not take are left in the dictionary, so it is freed before the result
  // is checked and the throw can't leak it.
  Av().av_dict_free(&options);
  if (r < 0) throw EMediaError("No sound source " + source + ": " + ErrorText(r));
  // The sound's read decodes no picture and no other sound.
  if (file) media::LookOnlyAtOneStream(*s.format, AVMEDIA_TYPE_AUDIO);
  r = Av().avformat_find_stream_info(s.format, nullptr);
  if (r < 0) throw EMediaError("The sound source cannot be read: " + ErrorText(r));
  const AVCodec* decoder = nullptr;
  r = Av().av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (r < 0 || !decoder) throw EMediaError(source + " has no sound");
  s.streamIndex = r;
  s.stream = s.format->streams[r];
  // A stream that states no start counts from 0, so the subtraction in ReadNext needs no special
  // case.
  s.start = s.stream->start_time == AV_NOPTS_VALUE ? 0 : s.stream->start_time;
  s.codec = Av().avcodec_alloc_context3(decoder);
  s.frame = Av().av_frame_alloc();
  s.packet = Av().av_packet_alloc();
  if (!s.codec || !s.frame || !s.packet) throw EOutOfMemory();
  r = Av().avcodec_parameters_to_context(s.codec, s.stream->codecpar);
  if (r >= 0) r = Av().avcodec_open2(s.codec, decoder, nullptr);
  if (r < 0) throw EMediaError("The sound cannot be decoded: " + ErrorText(r));
  if (s.codec->sample_rate <= 0 || s.codec->ch_layout.nb_channels <= 0)
    throw EMediaError("The sound states no rate");
  // Mono stays mono and anything wider becomes stereo: 6 channels give min(6, 2) = 2, and the
  // resampler does the mixing.
  s.channels = std::min(s.codec->ch_layout.nb_channels, 2);
  AVChannelLayout out{};
  Av().av_channel_layout_default(&out, s.channels);
  // The rate is the same on both sides, so only the sample format and the channel layout are
  // converted and SampleRate can report the codec's own rate.
  r = Av().swr_alloc_set_opts2(&s.resampler, &out, AV_SAMPLE_FMT_S16, s.codec->sample_rate,
                               &s.codec->ch_layout, s.codec->sample_fmt, s.codec->sample_rate, 0,
                               nullptr);
  Av().av_channel_layout_uninit(&out);
  if (r >= 0) r = Av().swr_init(s.resampler);
  if (r < 0) throw EMediaError("The sound cannot be converted: " + ErrorText(r));
}

TMediaSound::~TMediaSound() = default;

int TMediaSound::SampleRate() const {
#ifndef QP_VIDEO_HELPER
  if (remote_) return remote_->sampleRate;
#endif
  return s_->codec->sample_rate;
}

int TMediaSound::Channels() const {
#ifndef QP_VIDEO_HELPER
  if (remote_) return remote_->channels;
#endif
  return s_->channels;
}

int64_t TMediaSound::StartTime() const {
#ifndef QP_VIDEO_HELPER
  if (remote_) return remote_->startTime;
#endif
  // Converts from the stream's time base to 100 ns units: a start of 48000 at 1/48000 second
  // becomes 10000000.
  return Av().av_rescale_q(s_->start, s_->stream->time_base, AVRational{1, 10000000});
}

void TMediaSound::PassOver(int64_t until) {
#ifndef QP_VIDEO_HELPER
  if (remote_) {
    remote_->from = until;
    return;
  }
#endif
  s_->from = until;
}

void TMediaSound::EndReading() {
#ifndef QP_VIDEO_HELPER
  if (remote_) {
    remote_->helper.Kill();
    remote_->ended = true;
    return;
  }
#endif
  s_->ended = true;
}

bool TMediaSound::ReadNext(std::vector<int16_t>& samples, int64_t& time) {
#ifndef QP_VIDEO_HELPER
  if (remote_) return ReadRemote(samples, time);
#endif
  TState& s = *s_;
  if (s.ended) return false;
  for (;;) {
    if (!s.DecodeNext()) return false;
    const int64_t pts = s.frame->best_effort_timestamp;
    // A frame without a time stamp is given time 0. Otherwise, with a time base of 1/48000, pts
    // 96000 and start 48000 give 10000000, one second.
    time = pts == AV_NOPTS_VALUE
               ? 0
               : Av().av_rescale_q(pts - s.start, s.stream->time_base, AVRational{1, 10000000});
    // An upper bound for what the conversion can give; the buffer is made that large first and cut
    // to the n samples a channel really written afterwards.
    const int room = Av().swr_get_out_samples(s.resampler, s.frame->nb_samples);
    samples.resize(size_t(std::max(room, 0)) * s.channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data())};
    const int n =
        Av().swr_convert(s.resampler, out, room,
                         const_cast<const uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
    if (n < 0) throw EMediaError("The sound cannot be converted: " + ErrorText(n));
    samples.resize(size_t(n) * s.channels);
    // The end of the piece decides, and a piece is never cut. With from at 10000000, 1024 samples
    // at 48000 Hz last 213333 units: starting at 9900000 they end at 10113333 and are returned
    // whole, starting at 9700000 they end at 9913333 and are passed over.
    if (s.from == INT64_MIN || time + int64_t(n) * 10000000 / s.codec->sample_rate > s.from)
      return true;
  }
}

// ---- Playing

struct TSoundOutput::TState {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  int channels = 0;
  // Samples a channel handed over so far, which is the time stamp of the next packet.
  int64_t written = 0;
  bool opened = false;

  ~TState() {
    if (!format) return;
    // An output whose opening failed has nothing to end (and a sound card
    // output would trip over its missing device).
    if (opened) Av().av_write_trailer(format);
    // Closed only after the trailer, which may still write to it; pb is null for outputs that open
    // no file.
    if (format->pb) Av().avio_closep(&format->pb);
    Av().avformat_free_context(format);
    Av().av_packet_free(&packet);
  }

  void Open(const std::string& kind, const std::string& device, int rate, int channelCount) {
    if (Av().avformat_alloc_output_context2(&format, nullptr, kind.c_str(), device.c_str()) < 0)
      throw EMediaError("No sound output of the kind " + kind);
    AVStream* st = Av().avformat_new_stream(format, nullptr);
    if (!st) throw EOutOfMemory();
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = rate;
    st->codecpar->format = AV_SAMPLE_FMT_S16;
    Av().av_channel_layout_default(&st->codecpar->ch_layout, channelCount);
    st->time_base = AVRational{1, rate};
    int r = 0;
    // Outputs marked AVFMT_NOFILE, such as sound devices, open their target themselves; others,
    // such as "wav", need the file opened for them first.
    if (!(format->oformat->flags & AVFMT_NOFILE))
      r = Av().avio_open(&format->pb, device.c_str(), AVIO_FLAG_WRITE);
    if (r >= 0) r = Av().avformat_write_header(format, nullptr);
    if (r < 0) throw EMediaError("No sound output " + device + ": " + ErrorText(r));
    // Set only once the header is written, since the destructor may write a trailer only after
    // that.
    opened = true;
  }
};

void TSoundOutput::SetDevice(const std::string& kind, const std::string& device) {
  std::lock_guard l(outputLock);
  outputKind = kind;
  outputDevice = device;
}

TSoundOutput::TSoundOutput(int sampleRate, int channels) : s_(std::make_unique<TState>()) {
  RegisterDevices();
  std::string kind, device;
  {
    // The pair is copied so that the lock is not held while a device is being opened. Outputs
    // already open keep their device when SetDevice changes it.
    std::lock_guard l(outputLock);
    kind = outputKind;
    device = outputDevice;
  }
  s_->channels = channels;
  s_->packet = Av().av_packet_alloc();
  if (!s_->packet) throw EOutOfMemory();
  // A kind set by SetDevice is tried alone: if it fails, the error reaches the caller and no other
  // output is tried.
  if (!kind.empty()) {
    s_->Open(kind, device, sampleRate, channels);
    return;
  }
  // The sound server where one runs, else the sound card's default device.
  try {
    s_->Open("pulse", "default", sampleRate, channels);
  } catch (const EMediaError&) {
    // The failed attempt may have left a half-built format behind, so the second one starts from a
    // fresh state. It replaces s_ only when its opening succeeds; otherwise its own error goes to
    // the caller.
    auto other = std::make_unique<TState>();
    other->channels = channels;
    other->packet = Av().av_packet_alloc();
    if (!other->packet) throw EOutOfMemory();
    other->Open("alsa", "default", sampleRate, channels);
    s_ = std::move(other);
  }
}

TSoundOutput::~TSoundOutput() = default;

// Count is samples a channel, so samples must hold count times channels values. For stereo, 480
// makes 480 * 2 * 2 = 1920 bytes and moves the next time stamp on by 480.
void TSoundOutput::Write(const int16_t* samples, int count) {
  if (count <= 0) return;
  const int bytes = count * s_->channels * 2;
  AVPacket* p = s_->packet;
  if (Av().av_new_packet(p, bytes) < 0) throw EOutOfMemory();
  std::copy_n(reinterpret_cast<const uint8_t*>(samples), bytes, p->data);
  p->pts = p->dts = s_->written;
  p->duration = count;
  p->stream_index = 0;
  s_->written += count;
  const int r = Av().av_write_frame(s_->format, p);
  // Released before the result is checked, so that the packet is empty for the next Write even
  // when this one throws.
  Av().av_packet_unref(p);
  if (r < 0) throw EMediaError("The sound cannot be played: " + ErrorText(r));
}

}  // namespace platform
