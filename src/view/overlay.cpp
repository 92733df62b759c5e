#include "view/overlay.hpp"

#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"

namespace view {

/// Tells an entry's view to rebuild without keeping the entry alive.
class OverlayEntry::Relay final : public base::ChangeNotifier {
 public:
  void notify() const { notifyListeners(); }
};

OverlayEntry::OverlayEntry() : relay_(std::make_shared<Relay>()) {}
OverlayEntry::~OverlayEntry() { remove(); }
void OverlayEntry::rebuild() { relay_->notify(); }

void OverlayEntry::remove() {
  if (auto o = overlayRef_.lock(); o && overlay_) o->drop(*this);
  overlay_ = nullptr;
}

std::shared_ptr<OverlayEntry> OverlayState::insert(std::function<View(Context&)> builder) {
  auto entry = std::make_shared<OverlayEntry>();
  entry->builder_ = std::move(builder);
  entry->overlayRef_ = base::sharedFrom(this);
  entry->overlay_ = this;
  entry->id_ = ++nextId_;
  entries_.push_back(entry);
  setState();
  return entry;
}

void OverlayState::drop(OverlayEntry& entry) {
  // The entry's views stay in the tree until the next build, and what built them may be gone before then (often
  // the very view whose going removes the entry): they take no input from now on.
  if (mounted()) withdrawLayer(context(), Key(static_cast<std::int64_t>(entry.id_)));
  std::erase_if(entries_, [&](auto& w) {
    auto e = w.lock();
    return !e || e.get() == &entry;
  });
  setState();
}

View OverlayState::build(Context&) {
  std::vector<View> layers{view().child};
  // Entries whose handles are gone are dropped here.
  std::erase_if(entries_, [](auto& w) { return w.expired(); });
  for (auto& w : entries_) {
    auto e = w.lock();
    std::weak_ptr<OverlayEntry> weak = e;
    layers.push_back(View(Positioned::fill(Listen{.notifier = e->relay_,
                                                  .builder =
                                                      [weak](Context& c) {
                                                        auto entry = weak.lock();
                                                        return entry && entry->builder_ ? entry->builder_(c) : View();
                                                      }}))
                         .keyed(static_cast<std::int64_t>(e->id_)));
  }
  return Stack{.children = layers, .fit = StackFit::expand};
}

std::shared_ptr<StateBase> Overlay::createState() const { return base::make<OverlayState>(); }

OverlayState& overlayOf(Context& context, bool root) {
  OverlayState* found = nullptr;
  for (Element* e = &static_cast<Element&>(context); e; e = e->parent()) {
    if (auto* s = dynamic_cast<StatefulElement*>(e)) {
      if (auto* o = dynamic_cast<OverlayState*>(&s->state())) {
        found = o;
        if (!root) break;
      }
    }
  }
  if (!found) throw std::logic_error("no overlay above this view");
  return *found;
}

namespace {

class FollowerElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Follower>().child); }
  Size performLayout(const Constraints& c) override {
    const Follower& f = description<Follower>();
    const Size self = c.biggest();
    if (!child_) return self;
    const Size cs = child_->layout(c.loosened());
    Rect target = f.target ? f.target() : Rect{};
    last_ = target;
    // The target is in window coordinates; this layer's origin may lie elsewhere.
    const Matrix m = globalTransform();
    if (m.invertible()) target = m.inverted().apply(target);
    child_->setOffset(f.place ? f.place(self, cs, target) : target.origin());
    // The target may move without this layer being laid out again: look again next frame while shown.
    markNeedsLayoutNextFrame();
    return self;
  }

 private:
  void markNeedsLayoutNextFrame() {
    afterFrame([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock() || !isMounted() || !placed()) return;
      const Follower& f = description<Follower>();
      const Rect now = f.target ? f.target() : Rect{};
      if (now != last_) {
        last_ = now;
        markNeedsLayout();
      }
    });
  }
  Rect last_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Element> Follower::createElement() const { return std::make_unique<FollowerElement>(); }

}  // namespace view
