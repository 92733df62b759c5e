/*
 * Opens a container through libavformat, with every read and seek served by an AudioReader, and
 * copies tags, pictures, chapters and audio properties out of the opened context. Each public
 * function builds an AvInput on its stack, calls open once and then reads from context. An
 * exception from the reader is parked in AvInput while C code is on the stack and thrown again
 * from open. Tags pass through addDictionary into TagItems; readWebm folds those into the
 * metadata, and webmComments returns them as pairs.
 */
#include "tags/av_read.hpp"

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "tags/bytes.hpp"
#include "tags/field_map.hpp"
#include "tags/source.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr int kIoBufferSize = 32768;

/// libavformat reading through an AudioReader; a reader failure is kept and rethrown after libavformat returns.
struct AvInput {
  AudioReader& reader;
  std::exception_ptr error;
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;

  // Copying is deleted because open hands this object's address to libavformat as the callbacks'
  // opaque pointer.
  explicit AvInput(AudioReader& r) : reader(r) {}
  AvInput(const AvInput&) = delete;
  AvInput& operator=(const AvInput&) = delete;
  // The context goes first because it still refers to io. With custom I/O, avformat_close_input
  // leaves io to its owner. The buffer is freed through io->buffer since libavformat may have
  // replaced the one allocated in open.
  ~AvInput() {
    if (context) avformat_close_input(&context);
    if (io) {
      av_freep(static_cast<void*>(&io->buffer));
      avio_context_free(&io);
    }
  }

  static int readPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<AvInput*>(opaque);
    // After one failure each further read fails at once, so the reader is not asked again and the
    // first exception is kept.
    if (self->error) return AVERROR(EIO);
    try {
      const std::size_t got = self->reader.readInto(std::span(buffer, static_cast<std::size_t>(size)), 0);
      // libavformat expects AVERROR_EOF at the end of the data, not a count of 0.
      return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    } catch (...) {
      // An exception must not unwind through libavformat's C frames, so it is stored and an error
      // code returned in its place.
      self->error = std::current_exception();
      return AVERROR(EIO);
    }
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<AvInput*>(opaque);
    try {
      const auto length = static_cast<std::int64_t>(self->reader.length());
      // AVSEEK_FORCE is a flag mixed into whence and has to be masked off before the comparison.
      // AVSEEK_SIZE asks for the length and moves nothing.
      switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
          return length;
        case SEEK_SET:
          break;
        case SEEK_CUR:
          offset += static_cast<std::int64_t>(self->reader.position());
          break;
        case SEEK_END:
          offset += length;
          break;
        default:
          return -1;
      }
      if (offset < 0) return -1;
      self->reader.setPosition(static_cast<std::uint64_t>(offset));
      return offset;
    } catch (...) {
      if (!self->error) self->error = std::current_exception();
      return -1;
    }
  }

  void open(const char* format, bool findStreams) {
    static std::once_flag quiet;
    // The log level is global to the process, so this silences libavformat for other users in it
    // too.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) throw ParseError("Out of memory");
    io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &readPacket, nullptr, &seek);
    if (!io) {
      // Until avio_alloc_context succeeds the buffer belongs to this function; afterwards the
      // destructor frees it through io.
      av_free(buffer);
      throw ParseError("Out of memory");
    }
    context = avformat_alloc_context();
    if (!context) throw ParseError("Out of memory");
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* input = av_find_input_format(format);
    reader.setPosition(0);
    const int result = avformat_open_input(&context, nullptr, input, nullptr);
    // Tested before result, so the caller gets the reader's own exception and not a general
    // ParseError. It also catches a read failure that libavformat tolerated while still reporting
    // success.
    if (error) std::rethrow_exception(error);
    if (result < 0) {
      context = nullptr;  // freed by avformat_open_input
      throw ParseError("The container cannot be read");
    }
    if (findStreams) {
      // The result is not tested: if probing fails, the values known from the header stay in use.
      avformat_find_stream_info(context, nullptr);
      if (error) std::rethrow_exception(error);
    }
  }
};

void addDictionary(const AVDictionary* dictionary, TagItems& items) {
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // moves on to the next. Repeated keys each become an item.
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
    items.push_back({upperAscii(trim(entry->key)), validUtf8(entry->value ? entry->value : "")});
}

std::vector<Chapter> chaptersOf(const AVFormatContext* context) {
  std::vector<Chapter> out;
  for (unsigned i = 0; i < context->nb_chapters; ++i) {
    const AVChapter* c = context->chapters[i];
    Chapter chapter;
    // Converts from the chapter's own time base to milliseconds: a start of 90000 at 1/90000
    // becomes 1000.
    chapter.startMs = av_rescale_q(c->start, c->time_base, AVRational{1, 1000});
    if (const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0))
      chapter.title = validUtf8(title->value ? title->value : "");
    out.push_back(std::move(chapter));
  }
  return out;
}

}  // namespace

void readWebm(AudioReader& reader, bool pictures, bool ranged, AudioMetadata& out) {
  AvInput input(reader);
  // A ranged read skips stream probing, and the audio properties further down are then left
  // untouched.
  input.open("matroska", !ranged);
  TagItems items;
  // Container tags go in ahead of the audio stream's, so they win for fields that hold a single
  // value.
  addDictionary(input.context->metadata, items);
  const AVStream* audio = nullptr;
  for (unsigned i = 0; i < input.context->nb_streams; ++i) {
    const AVStream* s = input.context->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !audio) {
      audio = s;
      addDictionary(s->metadata, items);
    }
    // Image attachments come as streams holding their picture.
    if (pictures && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) && s->attached_pic.size > 0) {
      Picture p;
      // The bytes belong to the context, which is closed on return, so they are copied.
      p.bytes.assign(s->attached_pic.data, s->attached_pic.data + s->attached_pic.size);
      const AVDictionaryEntry* mime = av_dict_get(s->metadata, "mimetype", nullptr, 0);
      p.mimetype = mime && mime->value ? mime->value : "image/jpeg";
      const AVDictionaryEntry* name = av_dict_get(s->metadata, "filename", nullptr, 0);
      const std::string file = name && name->value ? lowerAscii(name->value) : "";
      // The name is already lower case, so "Cover.png" counts as the front cover, as does a
      // picture without a name; "back.png" becomes other.
      p.pictureType = file.starts_with("cover") || file.empty() ? PictureType::coverFront : PictureType::other;
      out.pictures.push_back(std::move(p));
    }
  }
  applyItems(out, items);
  out.chapters = chaptersOf(input.context);
  if (audio && !ranged) {
    if (audio->codecpar->sample_rate > 0) out.sampleRate = audio->codecpar->sample_rate;
    if (audio->codecpar->ch_layout.nb_channels > 0) out.channels = audio->codecpar->ch_layout.nb_channels;
    if (audio->codecpar->bits_per_raw_sample > 0) out.bitDepth = audio->codecpar->bits_per_raw_sample;
    // duration counts in units of 1/AV_TIME_BASE second, so 2500000 becomes 2500 ms.
    if (input.context->duration > 0) out.durationMs = input.context->duration / (AV_TIME_BASE / 1000);
    if (input.context->bit_rate > 0)
      out.bitrate = static_cast<int>(std::min<std::int64_t>(input.context->bit_rate, INT32_MAX));
  }
}

std::vector<Chapter> readAvChapters(AudioReader& reader) {
  AvInput input(reader);
  input.open("mp4", false);
  return chaptersOf(input.context);
}

}  // namespace tags

namespace tags {

std::vector<std::pair<std::string, std::string>> webmComments(AudioReader& reader) {
  AvInput input(reader);
  input.open("matroska", false);
  TagItems items;
  // Takes the container's tags alone, without those of the audio stream that readWebm adds.
  addDictionary(input.context->metadata, items);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& item : items) out.emplace_back(std::move(item.key), std::move(item.value));
  return out;
}

}  // namespace tags
