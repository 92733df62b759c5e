// An optional text in one pointer, for the model's records: most of a track's optional texts are absent, and those
// that are present (an album's id, its artist line, the codec) are the same for many tracks and can share one copy.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace kz {

/// Reads like `std::optional<std::string>` (`has_value`, `*`, `->`, `value_or`, comparisons with texts, with
/// `std::nullopt` and with optional texts, conversion to and from them) but takes 8 bytes instead of 40: an absent
/// text is a null pointer, a present one a shared, immutable, reference-counted copy. Copies share it, so a copy
/// costs one atomic count; they may be read and copied from several threads at once. Its text cannot be changed in
/// place: assign a new one.
class OptionalText {
 public:
  using value_type = std::string;

  constexpr OptionalText() noexcept = default;
  constexpr OptionalText(std::nullopt_t) noexcept {}
  OptionalText(std::string text) : block_(new Block(std::move(text))) {}
  OptionalText(const char* text) : OptionalText(std::string(text)) {}
  explicit OptionalText(std::string_view text) : OptionalText(std::string(text)) {}
  OptionalText(const std::optional<std::string>& text) : block_(text ? new Block(*text) : nullptr) {}
  OptionalText(std::optional<std::string>&& text) : block_(text ? new Block(std::move(*text)) : nullptr) {}

  OptionalText(const OptionalText& other) noexcept : block_(other.block_) { retain(); }
  OptionalText(OptionalText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  OptionalText& operator=(const OptionalText& other) noexcept {
    OptionalText(other).swap(*this);
    return *this;
  }
  OptionalText& operator=(OptionalText&& other) noexcept {
    OptionalText(std::move(other)).swap(*this);
    return *this;
  }
  ~OptionalText() { release(); }

  bool has_value() const noexcept { return block_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  /// The text; only while one is present, as with `std::optional`.
  const std::string& operator*() const noexcept { return block_->text; }
  const std::string* operator->() const noexcept { return &block_->text; }
  /// The text; throws `std::bad_optional_access` when there is none.
  const std::string& value() const {
    if (!block_) throw std::bad_optional_access();
    return block_->text;
  }
  template <class Fallback>
  std::string value_or(Fallback&& fallback) const {
    return block_ ? block_->text : std::string(std::forward<Fallback>(fallback));
  }

  void reset() noexcept { OptionalText().swap(*this); }
  template <class... Args>
  const std::string& emplace(Args&&... args) {
    *this = OptionalText(std::string(std::forward<Args>(args)...));
    return block_->text;
  }
  void swap(OptionalText& other) noexcept { std::swap(block_, other.block_); }

  operator std::optional<std::string>() const {
    return block_ ? std::optional<std::string>(block_->text) : std::nullopt;
  }

  /// True when both hold one shared copy (or both hold none): equal without comparing the texts.
  bool sharesWith(const OptionalText& other) const noexcept { return block_ == other.block_; }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    if (a.block_ == b.block_) return true;
    return a.block_ && b.block_ && a.block_->text == b.block_->text;
  }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }
  friend bool operator==(const OptionalText& a, const std::string& b) noexcept { return a && *a == b; }
  friend bool operator==(const OptionalText& a, std::string_view b) noexcept { return a && *a == b; }
  friend bool operator==(const OptionalText& a, const char* b) noexcept { return a && *a == b; }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a; }

  /// None orders before every text, as with `std::optional`.
  friend std::strong_ordering operator<=>(const OptionalText& a, const OptionalText& b) noexcept {
    if (!a || !b) return a.has_value() <=> b.has_value();
    return *a <=> *b;
  }
  friend std::strong_ordering operator<=>(const OptionalText& a, const std::optional<std::string>& b) noexcept {
    if (!a || !b) return a.has_value() <=> b.has_value();
    return *a <=> *b;
  }

 private:
  struct Block {
    explicit Block(std::string value) : text(std::move(value)) {}
    std::atomic<std::size_t> refs{1};
    const std::string text;
  };

  void retain() const noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  Block* block_ = nullptr;
};

/// Hands out one shared copy of each distinct text it is given, so that records made in one pass (a source's
/// listing made combined, a page of rows read) keep one copy of an id or name that many of them carry. Not for
/// several threads at once: each pass keeps its own.
class TextPool {
 public:
  /// `text` itself, or the equal text handed out before.
  OptionalText shared(const OptionalText& text) {
    if (!text) return text;
    return *texts_.insert(text).first;
  }
  OptionalText shared(std::optional<std::string> text) {
    if (!text) return {};
    if (auto found = texts_.find(*text); found != texts_.end()) return *found;
    return *texts_.insert(OptionalText(std::move(*text))).first;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const OptionalText& text) const noexcept { return std::hash<std::string>()(*text); }
    std::size_t operator()(const std::string& text) const noexcept { return std::hash<std::string>()(text); }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const OptionalText& a, const OptionalText& b) const noexcept { return *a == *b; }
    bool operator()(const OptionalText& a, const std::string& b) const noexcept { return *a == b; }
    bool operator()(const std::string& a, const OptionalText& b) const noexcept { return a == *b; }
  };
  std::unordered_set<OptionalText, Hash, Equal> texts_;
};

}  // namespace kz

template <>
struct std::hash<kz::OptionalText> {
  std::size_t operator()(const kz::OptionalText& text) const noexcept {
    return text ? std::hash<std::string>()(*text) : 0;
  }
};
