// Lets TagLib read through an AudioReader. Included only by the tag readers' own sources.
#pragma once

#include <exception>

#include <taglib/tiostream.h>

#include "tags/source.hpp"

namespace tags {

/// A read-only TagLib stream. A failed read (a local read error, or bytes a ranged copy has not fetched) answers
/// no bytes to TagLib and keeps the first error, which the caller rethrows once TagLib returns.
class ReaderStream : public TagLib::IOStream {
 public:
  ReaderStream(AudioReader& reader, std::string name) : reader_(reader), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p) override;
  void clear() override {}
  long tell() const override;
  long length() override;
  void truncate(long) override {}

  /// Rethrows the first error a read met.
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  AudioReader& reader_;
  std::string name_;
  std::exception_ptr error_;
};

}  // namespace tags
