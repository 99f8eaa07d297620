// The movie files of bench/movie_streams.sh that the codec libraries write
// (those of the encoder's presets come from the command-line encoder), and
// its anchor: a plain program over the codec libraries that probes a file and
// decodes the first picture of its best picture stream, as a command-line
// probe of the file would.
//
//   movie_streams_tool make FOLDER     writes the files, one name a line out
//   movie_streams_tool first FILE      decodes FILE's first picture
#include "support/stream_movie.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct movie {
  const char* name;
  const char* container;
  AVCodecID video;
  int side, videos, sounds, subtitles;
};

const movie movies[] = {
    {"h264-50x4096.mp4", "mp4", AV_CODEC_ID_H264, 4096, 50, 0, 0},
    {"vp9-50x4096.webm", "webm", AV_CODEC_ID_VP9, 4096, 50, 0, 0},
    {"h264-999x16.mp4", "mp4", AV_CODEC_ID_H264, 16, 999, 0, 0},
    {"aac-998-h264-64.mp4", "mp4", AV_CODEC_ID_H264, 64, 1, 998, 0},
    {"tracks-1-8-20.mp4", "mp4", AV_CODEC_ID_H264, 64, 1, 8, 20},
    {"h264-4096.mp4", "mp4", AV_CODEC_ID_H264, 4096, 1, 0, 0},
    {"h264-4096.mkv", "matroska", AV_CODEC_ID_H264, 4096, 1, 0, 0},
    {"h264-4096.ts", "mpegts", AV_CODEC_ID_H264, 4096, 1, 0, 0},
};

int make(const std::string& folder) {
  for (const movie& m : movies) {
    support::stream_movie_options o;
    o.container = m.container;
    o.video = m.video;
    o.width = o.height = m.side;
    o.video_streams = m.videos;
    o.sound_streams = m.sounds;
    o.subtitle_streams = m.subtitles;
    if (!support::make_stream_movie(folder + "/" + m.name, o)) {
      std::fprintf(stderr, "movie_streams_tool: %s not made\n", m.name);
      return 1;
    }
    std::printf("%s\n", m.name);
  }
  return 0;
}

int first(const char* path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return 1;
  const AVCodec* decoder = nullptr;
  int index = -1;
  if (avformat_find_stream_info(format, nullptr) >= 0)
    index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool got = false;
  if (codec && index >= 0 && avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
      avcodec_open2(codec, decoder, nullptr) >= 0) {
    while (!got && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
        got = avcodec_receive_frame(codec, frame) == 0;
      av_packet_unref(packet);
    }
    if (!got && avcodec_send_packet(codec, nullptr) >= 0) got = avcodec_receive_frame(codec, frame) == 0;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return got ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "first") == 0) return first(argv[2]);
  std::fprintf(stderr, "usage: movie_streams_tool make FOLDER | first FILE\n");
  return 2;
}
