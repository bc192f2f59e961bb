/*
 * Encodes packed BGR video frames and interleaved 16-bit sound with FFmpeg and interleaves both
 * into one container file. The constructor opens the encoders, describes the streams, and then
 * creates the file and writes its header. Each write turns a time in 100 ns units into a frame
 * slot or sample number, converts the data to the encoder's format and passes it to
 * TState::Encode, which moves finished packets into the file. Sound waits in the resampler until a
 * whole encoder frame is there. The public writes and Finish share one lock, and once Finish has
 * begun, later writes are dropped without an error.
 */
#include "platform/MediaWriter.h"

#include <algorithm>

#include "platform/MediaFile_Libraries.h"

namespace platform {

namespace {

using media::Av;
using media::ErrorText;

// FFmpeg reports errors as negative numbers; zero and positive results, such as the sample counts
// of swr_convert, pass.
void Check(int r, const std::string& what) {
  if (r < 0) throw EMediaError(what + ": " + ErrorText(r));
}

// The encoder of that name and kind; without a name, the one of Fallback.
const AVCodec* Encoder(const std::string& name, AVMediaType kind, AVCodecID fallback) {
  const AVCodec* c = name.empty() ? Av().avcodec_find_encoder(fallback)
                                  : Av().avcodec_find_encoder_by_name(name.c_str());
  if (!c) throw EMediaError("No encoder " + (name.empty() ? std::string("for raw data") : name));
  // A lookup by name finds an encoder of whatever kind, so a sound encoder named for the video is
  // caught here, before its context is set up.
  if (c->type != kind)
    throw EMediaError("The encoder " + std::string(c->name) + " is not one of " +
                      (kind == AVMEDIA_TYPE_VIDEO ? "video" : "sound"));
  return c;
}

std::vector<std::string> Encoders(AVMediaType kind) {
  std::vector<std::string> names;
  // The iterator's cursor: it must start null, and FFmpeg moves it on at each call until no codec
  // is left. The walk covers decoders too, hence the test for encoders.
  void* at = nullptr;
  while (const AVCodec* c = Av().av_codec_iterate(&at))
    if (c->type == kind && Av().av_codec_is_encoder(c)) names.push_back(c->name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Owns the FFmpeg objects of one file. The constructor fills it step by step, and as it is held by
// a member already built, a constructor that throws still has the part made so far released by the
// destructor below. Its methods take no lock; the writer's methods call them with the lock held.
struct TMediaWriter::TState {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  int width = 0, height = 0, inputRate = 0, inputChannels = 0;
  int64_t lastSlot = -1;   // the video slot last written
  int64_t audioNext = -1;  // the next sample's number at the encoder's rate
  int64_t audioIn = 0;     // the next sample's number at the sound's own rate
  bool headerWritten = false, finished = false;

  ~TState() {
    // The container context is made before all the others, so without it there is nothing to
    // release.
    if (!format) return;
    Av().swr_free(&resampler);
    Av().sws_freeContext(scaler);
    Av().av_packet_free(&packet);
    Av().av_frame_free(&videoFrame);
    Av().av_frame_free(&audioFrame);
    Av().avcodec_free_context(&video);
    Av().avcodec_free_context(&audio);
    // Finish closes the file through avio_closep, which nulls the pointer, so it is closed here
    // only when Finish did not get that far. The container goes last, as it owns the streams and
    // holds this pointer.
    if (format->pb) Av().avio_closep(&format->pb);
    Av().avformat_free_context(format);
  }

  // Sends Frame (null: the end) to Codec and writes what comes out.
  void Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    Check(Av().avcodec_send_frame(codec, frame), "The encoder refused a frame");
    for (;;) {
      const int r = Av().avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants another frame before it gives more, and EOF that it is
      // emptied after the null frame. One frame may give no packet or several.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      Check(r, "The encoder failed");
      // The encoder stamps packets in its own time base, while the container may have chosen
      // another for the stream when the header was written.
      Av().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The call takes over the packet's data and leaves the packet blank, so the same one serves
      // the next round.
      Check(Av().av_interleaved_write_frame(format, packet), "The file cannot be written");
    }
  }

  // Encodes every whole encoder frame the resampler holds (all it holds
  // with Flush).
  void DrainAudio(bool flush) {
    // An encoder that reports no frame size takes any; 1024 is used then. The constructor gives
    // audioFrame's buffer the same size, so the two must be changed together.
    const int size = audio->frame_size > 0 ? audio->frame_size : 1024;
    for (;;) {
      const int held = Av().swr_get_out_samples(resampler, 0);
      if (held <= 0 || (!flush && held < size)) return;
      // The encoder may still hold a reference to the samples sent before; this gives the frame a
      // buffer of its own before it is overwritten.
      Check(Av().av_frame_make_writable(audioFrame), "No memory for sound");
      int n = Av().swr_convert(resampler, audioFrame->data, size, nullptr, 0);
      Check(n, "The sound cannot be converted");
      // The number held is an upper estimate, so a conversion can still give nothing; without this
      // return the loop might not end.
      if (n == 0) return;
      // The last frame is filled up with silence for an encoder that takes
      // whole frames only.
      if (n < size && !(audio->codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) {
        Av().av_samples_set_silence(audioFrame->data, n, size - n, audio->ch_layout.nb_channels,
                                    audio->sample_fmt);
        n = size;
      }
      audioFrame->nb_samples = n;
      audioFrame->pts = audioNext;
      audioNext += n;
      Encode(audio, audioStream, audioFrame);
      // A last frame shorter than the encoder takes is only sent at the end.
      audioFrame->nb_samples = size;
    }
  }
};

TMediaWriter::TMediaWriter(const std::string& fileName, const std::string& formatName,
                           const TMediaVideoSpec& v, const TMediaAudioSpec* a)
    : s_(std::make_unique<TState>()) {
  TState& s = *s_;
  Check(
      Av().avformat_alloc_output_context2(&s.format, nullptr, formatName.c_str(), fileName.c_str()),
      "No container " + formatName);
  const AVOutputFormat* container = s.format->oformat;
  s.packet = Av().av_packet_alloc();
  if (!s.packet) throw EOutOfMemory();
  if (v.Width <= 0 || v.Height <= 0 || v.Rate <= 0 || v.Scale <= 0)
    throw EMediaError("The video has no size or rate to record");

  // Video: uncompressed frames are stored as they come.
  const AVCodec* vc = Encoder(v.Codec, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO);
  s.video = Av().avcodec_alloc_context3(vc);
  if (!s.video) throw EOutOfMemory();
  s.width = v.Width;
  s.height = v.Height;
  s.video->width = v.Width;
  s.video->height = v.Height;
  // A time stamp counts whole frames: 30000 / 1001 frames a second gives a time base of 1001/30000
  // s.
  s.video->time_base = AVRational{v.Scale, v.Rate};
  s.video->framerate = AVRational{v.Rate, v.Scale};
  // Raw video keeps the layout WriteVideo receives; another encoder gets the first pixel format it
  // lists.
  s.video->pix_fmt = vc->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_BGR24
                     : vc->pix_fmts                 ? vc->pix_fmts[0]
                                                    : AV_PIX_FMT_YUV420P;
  // Containers that keep the encoders' headers apart ask for them.
  if (container->flags & AVFMT_GLOBALHEADER) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The header flag above must be set before opening, and the stream's description copied after
  // it, since opening is what fills in the encoder's header data.
  Check(Av().avcodec_open2(s.video, vc, nullptr),
        "The encoder " + std::string(vc->name) + " cannot encode this video");
  s.videoStream = Av().avformat_new_stream(s.format, nullptr);
  if (!s.videoStream) throw EOutOfMemory();
  s.videoStream->time_base = s.video->time_base;
  Check(Av().avcodec_parameters_from_context(s.videoStream->codecpar, s.video),
        "The video stream cannot be described");
  s.videoFrame = Av().av_frame_alloc();
  if (!s.videoFrame) throw EOutOfMemory();
  s.videoFrame->format = s.video->pix_fmt;
  s.videoFrame->width = v.Width;
  s.videoFrame->height = v.Height;
  Check(Av().av_frame_get_buffer(s.videoFrame, 0), "No memory for a frame");

  if (a) {
    if (a->SampleRate <= 0 || a->Channels <= 0) throw EMediaError("The sound has no rate");
    const AVCodec* ac = Encoder(a->Codec, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE);
    s.audio = Av().avcodec_alloc_context3(ac);
    if (!s.audio) throw EOutOfMemory();
    s.inputRate = a->SampleRate;
    s.inputChannels = a->Channels;
    s.audio->sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // An encoder that takes only some rates gets the lowest at or above the
    // sound's, else its highest.
    int rate = a->SampleRate;
    // The list ends with a 0. For sound at 44100 and a list of 48000, 32000, 24000 the result is
    // 48000; for sound at 96000 nothing reaches it and the highest, 48000, is taken.
    if (ac->supported_samplerates) {
      int above = 0, highest = 0;
      for (const int* r = ac->supported_samplerates; *r; ++r) {
        highest = std::max(highest, *r);
        if (*r >= a->SampleRate && (above == 0 || *r < above)) above = *r;
      }
      rate = above ? above : highest;
    }
    s.audio->sample_rate = rate;
    s.audio->time_base = AVRational{1, rate};
    // Sound of more than two channels is mixed down to stereo by the resampler.
    Av().av_channel_layout_default(&s.audio->ch_layout, std::min(a->Channels, 2));
    if (container->flags & AVFMT_GLOBALHEADER) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(Av().avcodec_open2(s.audio, ac, nullptr),
          "The encoder " + std::string(ac->name) + " cannot encode this sound");
    s.audioStream = Av().avformat_new_stream(s.format, nullptr);
    if (!s.audioStream) throw EOutOfMemory();
    s.audioStream->time_base = s.audio->time_base;
    Check(Av().avcodec_parameters_from_context(s.audioStream->codecpar, s.audio),
          "The sound stream cannot be described");
    AVChannelLayout in{};
    Av().av_channel_layout_default(&in, a->Channels);
    const int made =
        Av().swr_alloc_set_opts2(&s.resampler, &s.audio->ch_layout, s.audio->sample_fmt, rate, &in,
                                 AV_SAMPLE_FMT_S16, a->SampleRate, 0, nullptr);
    // The layout is released before the result is checked, so a failure does not leak it.
    Av().av_channel_layout_uninit(&in);
    Check(made, "The sound cannot be converted");
    Check(Av().swr_init(s.resampler), "The sound cannot be converted");
    s.audioFrame = Av().av_frame_alloc();
    if (!s.audioFrame) throw EOutOfMemory();
    s.audioFrame->format = s.audio->sample_fmt;
    s.audioFrame->sample_rate = rate;
    Check(Av().av_channel_layout_copy(&s.audioFrame->ch_layout, &s.audio->ch_layout),
          "No memory for sound");
    s.audioFrame->nb_samples = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
    Check(Av().av_frame_get_buffer(s.audioFrame, 0), "No memory for sound");
  }

  if (!(container->flags & AVFMT_NOFILE))
    Check(Av().avio_open(&s.format->pb, fileName.c_str(), AVIO_FLAG_WRITE),
          "The file " + fileName + " cannot be created");
  Check(Av().avformat_write_header(s.format, nullptr),
        "The container " + formatName + " cannot hold these streams");
  s.headerWritten = true;
}

TMediaWriter::~TMediaWriter() {
  try {
    Finish();
  } catch (const Exception&) {
    // The file was left as far as it got; Finish tells this to whoever asks.
  }
}

void TMediaWriter::WriteVideo(const uint8_t* pixels, int64_t time) {
  std::lock_guard l(lock_);
  TState& s = *s_;
  if (s.finished) return;
  // Rounds to the nearest slot. At 25 frames a second a slot is 400000 units: time 500000 is 1.25
  // and goes to slot 1, time 600000 is 1.5 and goes to slot 2. Slots passed over stay empty, as
  // the time stamp carries the gap.
  const int64_t slot = Av().av_rescale_q(time, AVRational{1, 10000000}, s.video->time_base);
  if (slot <= s.lastSlot) return;
  s.lastSlot = slot;
  Check(Av().av_frame_make_writable(s.videoFrame), "No memory for a frame");
  s.scaler = Av().sws_getCachedContext(s.scaler, s.width, s.height, AV_PIX_FMT_BGR24, s.width,
                                       s.height, AVPixelFormat(s.video->pix_fmt), SWS_BILINEAR,
                                       nullptr, nullptr, nullptr);
  if (!s.scaler) throw EMediaError("The frame cannot be converted for the encoder");
  const uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
  // The caller's rows must follow each other without padding: a width of 5 means 15 bytes a row.
  // The scaler copes with the encoder frame's own row length.
  const int srcStride[4] = {s.width * 3, 0, 0, 0};
  Av().sws_scale(s.scaler, src, srcStride, 0, s.height, s.videoFrame->data, s.videoFrame->linesize);
  s.videoFrame->pts = slot;
  s.Encode(s.video, s.videoStream, s.videoFrame);
}

void TMediaWriter::WriteAudio(const int16_t* samples, int count, int64_t time) {
  std::lock_guard l(lock_);
  TState& s = *s_;
  if (s.finished || !s.audio || count <= 0) return;
  // Sound is laid where its time says: a gap is filled with silence and
  // what overlaps sound already written is left out. Less than a
  // millisecond apart counts as following on.
  const int64_t at = Av().av_rescale_q(time, AVRational{1, 10000000}, AVRational{1, s.inputRate});
  // The first sound sets where the stream begins, so no silence is written before it. The same
  // moment is kept twice, at the encoder's rate for time stamps and at the sound's own rate for
  // finding gaps.
  if (s.audioNext < 0) {
    s.audioNext = Av().av_rescale_q(time, AVRational{1, 10000000}, s.audio->time_base);
    s.audioIn = at;
  }
  // Small differences are not forgotten, as audioIn moves on by samples and not by the times
  // given. At 48000 the slack is 48: blocks that each come 20 samples later than the last one
  // ended are off by 20, 40, then 60, and the third gets 60 samples of silence.
  const int64_t slack = std::max(s.inputRate / 1000, 1);
  if (at > s.audioIn + slack) {
    // With audioIn at 48000 and a block at 1.05 s, sample 50400, 2400 samples of silence go in.
    Check(Av().swr_inject_silence(s.resampler, int(at - s.audioIn)), "No memory for sound");
    s.audioIn = at;
  } else if (at + slack < s.audioIn) {
    // With audioIn at 48000 and a block at 47520, the first 480 samples a channel are dropped and
    // the rest starts just at audioIn; a block of 480 or fewer vanishes.
    const int64_t skip = std::min<int64_t>(count, s.audioIn - at);
    samples += skip * s.inputChannels;
    count -= int(skip);
  }
  if (count <= 0) return;
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
  // Without an output buffer the resampler only stores the samples; DrainAudio then takes them out
  // in the encoder's frame size.
  Check(Av().swr_convert(s.resampler, nullptr, 0, in, count), "The sound cannot be converted");
  s.audioIn += count;
  s.DrainAudio(false);
}

void TMediaWriter::Finish() {
  std::lock_guard l(lock_);
  TState& s = *s_;
  if (s.finished || !s.headerWritten) return;
  // Set before the work, so a Finish that raised an error is not run again by the destructor.
  s.finished = true;
  if (s.audio) {
    // No sound ever came: time stamps must not start from the -1 that marks this.
    if (s.audioNext < 0) s.audioNext = 0;
    s.DrainAudio(true);
    s.Encode(s.audio, s.audioStream, nullptr);
  }
  // Both encoders are emptied before the trailer, since no packet can follow it.
  s.Encode(s.video, s.videoStream, nullptr);
  Check(Av().av_write_trailer(s.format), "The file cannot be ended");
  Check(Av().avio_closep(&s.format->pb), "The file cannot be closed");
}

std::vector<std::string> TMediaWriter::VideoEncoders() {
  return Encoders(AVMEDIA_TYPE_VIDEO);
}

std::vector<std::string> TMediaWriter::AudioEncoders() {
  return Encoders(AVMEDIA_TYPE_AUDIO);
}

}  // namespace platform
