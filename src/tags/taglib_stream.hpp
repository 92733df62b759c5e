// Lets TagLib read through an AudioReader. Included only by the tag readers' own sources.
#pragma once

#include <exception>
#include <string>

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

/// A TagLib stream that reads and writes one open file descriptor (not owned). TagLib does not report failed
/// writes, so the first system error is kept here: once it is set, nothing more is written, and the caller asks
/// for it when TagLib returns.
class DescriptorStream : public TagLib::IOStream {
 public:
  DescriptorStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return static_cast<long>(at_); }
  long length() override;
  void truncate(long length) override;

  /// The system's error number of the first failed call, or 0.
  int error() const { return error_; }

 private:
  bool writeAt(std::uint64_t at, const char* data, std::size_t count);
  bool readAt(std::uint64_t at, char* data, std::size_t count);
  /// Moves the bytes from `from` to the end so that they start at `to`, in pieces.
  bool moveTail(std::uint64_t from, std::uint64_t to);

  int fd_;
  std::string name_;
  std::uint64_t at_ = 0;
  int error_ = 0;
};

}  // namespace tags
