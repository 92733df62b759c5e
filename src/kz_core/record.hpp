// The shared, immutable handle that the model's large records (tracks, albums, artists ...) are made of.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace kz {

/// A record's fields live in one `Data` aggregate that is never changed once made; the record itself is a
/// handle to it, so copying a track or putting it in a list costs one reference count. Reading goes through
/// `->` (`track->title`). A changed record is a new one: `copyWith` copies the fields, lets the caller
/// change them and wraps the result, leaving the original and every other copy as they were. A handle given up
/// to `copyWith` (`std::move(track).copyWith(...)`) that is the record's only one changes the fields where they
/// are instead, since nobody else can see them.
///
/// A default-made record holds the shared empty `Data`, so `->` is always safe. Records may be read from
/// several threads at once (workers build them and hand them to the UI thread). `Allocator` gives the block that
/// holds the fields with their counts.
template <class Self, class Data, class Allocator = std::allocator<Data>>
class Record {
 public:
  Record() : data_(empty()) {}
  // The fields are made as a changeable object, so that their only holder may change them in place.
  explicit Record(Data data) : data_(std::allocate_shared<Data>(Allocator(), std::move(data))) {}

  const Data& operator*() const { return *data_; }
  const Data* operator->() const { return data_.get(); }

  /// A new record with `edit` applied to a copy of the fields: `track.copyWith([&](auto& d) { d.gain = g; })`.
  template <class Edit>
  Self copyWith(Edit&& edit) const& {
    Data copy = *data_;
    std::forward<Edit>(edit)(copy);
    return Self(std::move(copy));
  }

  /// The same from a handle given up: without a copy when it is the record's only one.
  template <class Edit>
  Self copyWith(Edit&& edit) && {
    if (data_.use_count() != 1 || data_ == empty()) return std::as_const(*this).copyWith(std::forward<Edit>(edit));
    // The count is read without ordering: see every access the other thread made before it let its copy go.
    std::atomic_thread_fence(std::memory_order_acquire);
    std::forward<Edit>(edit)(const_cast<Data&>(*data_));  // NOLINT: made changeable above, and held by nobody else
    Self out;
    static_cast<Record&>(out).data_ = std::move(data_);
    data_ = empty();
    return out;
  }

  /// Two records are equal when every field is equal.
  friend bool operator==(const Self& a, const Self& b) { return a.data_ == b.data_ || *a.data_ == *b.data_; }

 private:
  static const std::shared_ptr<const Data>& empty() {
    static const std::shared_ptr<const Data> none = std::make_shared<const Data>();
    return none;
  }

  std::shared_ptr<const Data> data_;
};

}  // namespace kz
