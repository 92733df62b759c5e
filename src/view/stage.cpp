#include "view/stage.hpp"

#include <unordered_set>

#include "view/canvas.hpp"
#include "view/focus.hpp"
#include "view/gestures.hpp"
#include "view/reveal.hpp"
#include "view/semantics.hpp"
#include "view/ticker.hpp"

namespace view {

namespace {

/// More rectangles than this are merged into their bounds: painting a little more beats clipping to many.
constexpr std::size_t kMaxDamageRects = 24;
/// More subtrees than this that changed since the tree was last read are read as one: the whole tree. Moves and
/// departures cost less each, and come in larger numbers (a row laid out again moves every row after it).
constexpr std::size_t kMaxTreeChanges = 32;
constexpr std::size_t kMaxTreeMoves = 256;
/// More parts than this that stay while a viewport scrolls (texts over it, one by one) repaint it whole instead.
constexpr std::size_t kMaxStillParts = 24;

/// The parts of `r` outside `hole`: up to four bands around it.
std::vector<Rect> outside(const Rect& r, const Rect& hole) {
  const Rect in = r.intersected(hole);
  if (in.empty()) return {r};
  std::vector<Rect> parts;
  const auto add = [&](const Rect& part) {
    if (!part.empty()) parts.push_back(part);
  };
  add({r.x, r.y, r.width, in.y - r.y});
  add({r.x, in.bottom(), r.width, r.bottom() - in.bottom()});
  add({r.x, in.y, in.x - r.x, in.height});
  add({in.right(), in.y, r.right() - in.right(), in.height});
  return parts;
}

/// True when `v` lies on a whole device pixel.
bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

/// The element at the top of every stage: it gives the root view the window's size.
class RootElement final : public SingleChildElement {
 public:
  explicit RootElement(const View& content) : content_(content) {}
  void setContent(const View& content) {
    content_ = content;
    rebuild();
  }

 protected:
  void rebuild() override { updateChild(child_, content_); }
  Size performLayout(const Constraints& c) override {
    if (child_) {
      child_->layout(c);
      child_->setOffset({});
    }
    return c.biggest();
  }
  bool hitsSelf() const override { return true; }

 private:
  View content_;
};

}  // namespace

// ---- Region ----

void Region::add(const Rect& rect) {
  if (rect.empty()) return;
  Rect r = rect.roundedOut();
  const auto area = [](const Rect& a) { return a.width * a.height; };
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = rects_.begin(); it != rects_.end(); ++it) {
      if (it->covers(r)) return;
      // Overlapping rectangles become one when that paints little more than both; a thin column over a strip
      // across stays apart, and the painting clips to both.
      if (it->intersects(r) && area(r.united(*it)) <= area(r) + area(*it)) {
        r = r.united(*it);
        rects_.erase(it);
        merged = true;
        break;
      }
    }
  }
  rects_.push_back(r);
  if (rects_.size() > kMaxDamageRects) {
    const Rect all = bounds();
    rects_ = {all};
  }
}

Rect Region::bounds() const {
  Rect b;
  for (const auto& r : rects_) b = b.united(r);
  return b;
}

// ---- Arena ----

void Arena::add(Recognizer* r) {
  if (!open_ || winner_) return;
  members_.push_back(r);
  r->arena_ = this;
}

void Arena::claim(Recognizer* r) {
  if (winner_) return;
  winner_ = r;
  auto others = members_;
  members_ = {r};
  for (auto* o : others) {
    if (o != r) {
      o->arena_ = nullptr;
      o->lost();
    }
  }
  r->won();
}

void Arena::resign(Recognizer* r) {
  auto it = std::find(members_.begin(), members_.end(), r);
  if (it == members_.end()) return;
  members_.erase(it);
  r->arena_ = nullptr;
  if (winner_ == r) winner_ = nullptr;
  r->lost();
  settle();
}

void Arena::remove(Recognizer* r) {
  auto it = std::find(members_.begin(), members_.end(), r);
  if (it != members_.end()) members_.erase(it);
  if (winner_ == r) winner_ = nullptr;
  r->arena_ = nullptr;
}

void Arena::close() {
  open_ = false;
  settle();
}

void Arena::settle() {
  if (!open_ && !winner_ && members_.size() == 1) claim(members_.front());
}

void Arena::sweep() {
  open_ = false;
  if (!winner_ && !members_.empty()) claim(members_.front());
  for (auto* m : members_) m->arena_ = nullptr;
  members_.clear();
  winner_ = nullptr;
  open_ = true;
}

// ---- Recognizer ----

Recognizer::~Recognizer() {
  if (arena_) arena_->remove(this);
}

void Recognizer::enter(Element& owner) {
  owner_ = &owner;
  if (auto* a = owner.stage().arenaFor(0)) a->add(this);
}

void Recognizer::claim() {
  if (arena_) arena_->claim(this);
}

void Recognizer::resign() {
  if (arena_) arena_->resign(this);
}

// ---- Stage ----

Stage::Stage(Host& host) : host_(host) {}

Stage::~Stage() {
  dropParked();
  if (root_) root_->unmount();
  root_.reset();
  for (auto* t : std::vector<Ticker*>(tickers_)) t->detach();
}

void Stage::setRoot(View root, const Element* inheritFrom) {
  ProviderElement* inherited = nullptr;
  if (inheritFrom) {
    auto* provider = dynamic_cast<const ProviderElement*>(inheritFrom);
    inherited = provider ? const_cast<ProviderElement*>(provider) : inheritFrom->providers_;
  }
  if (inherited != inherited_ && root_) {
    // Every element below read its inherited values through the old place, which may be about to go.
    dropParked();
    root_->unmount();
    root_.reset();
  }
  inherited_ = inherited;
  rootView_ = std::move(root);
  readWholeNext();
  if (!root_) {
    root_ = std::make_unique<RootElement>(rootView_);
    root_->mount(nullptr, *this);
  } else {
    static_cast<RootElement&>(*root_).setContent(rootView_);
  }
  requestFrame();
}

void Stage::resize(Size size, double scale) {
  if (size == size_ && scale == scale_) return;
  size_ = size;
  scale_ = scale;
  if (root_) root_->markNeedsLayout();
  damageAll();
}

void Stage::scheduleBuild(Element& e) {
  dirty_.push_back(&e);
  requestFrame();
}

void Stage::requestFrame() {
  if (frameRequested_ || inFrame_) return;
  frameRequested_ = true;
  host_.requestFrame();
}

void Stage::damage(const Rect& global) {
  const Rect r = global.intersected(Rect::of({}, size_));
  if (r.empty()) return;
  // Whatever damages more than a repaint also notes what it did to the tree (a move, a departure).
  treeDamage_ = true;
  damage_.add(r);
  requestFrame();
}

void Stage::repaint(const Rect& global) {
  const Rect r = global.intersected(Rect::of({}, size_));
  if (r.empty()) return;
  damage_.add(r);
  requestFrame();
}

void Stage::damageAll() {
  readWholeNext();
  damage(Rect::of({}, size_));
}

void Stage::scrolled(Element& viewport, const Scroller& scroller, Point by) {
  const Rect area = viewport.shownRect().intersected(Rect::of({}, size_));
  if (area.empty() || (by.x == 0 && by.y == 0)) return;
  requestFrame();
  auto same = std::ranges::find_if(scrolled_, [&](const Scrolled& s) { return s.viewport == &viewport; });
  const bool overlaps = std::ranges::any_of(
      scrolled_, [&](const Scrolled& s) { return s.viewport != &viewport && s.area.intersects(area); });
  if (!keepsPixels_ || overlaps || (same != scrolled_.end() && same->area != area)) {
    // Viewports inside each other that scroll in one frame, or one that moved meanwhile, are painted again.
    for (auto it = scrolled_.begin(); it != scrolled_.end();) {
      if (it->area.intersects(area)) {
        damage_.add(it->area);
        it = scrolled_.erase(it);
      } else {
        ++it;
      }
    }
    damage_.add(area);
    return;
  }
  if (same != scrolled_.end()) {
    same->by = same->by + by;
  } else {
    scrolled_.push_back({&viewport, &scroller, area, by});
  }
  // Damage taken before the move names pixels as they were: inside the viewport it moves with them. Should the move
  // not happen after all, the viewport is painted whole.
  const Region before = std::exchange(damage_, {});
  for (const Rect& d : before.rects()) {
    if (!d.intersects(area)) {
      damage_.add(d);
      continue;
    }
    for (const Rect& part : outside(d, area)) damage_.add(part);
    damage_.add(d.intersected(area).translated(by).intersected(area));
  }
}

void Stage::noteMoved(Element& e) {
  if (!treeWhole_ && (sinceRead_.moved.empty() || sinceRead_.moved.back() != &e)) {
    if (sinceRead_.moved.size() >= kMaxTreeMoves) {
      readWholeNext();
    } else {
      sinceRead_.moved.push_back(&e);
    }
  }
  if (e.moved_) return;
  e.moved_ = true;
  moved_.push_back(&e);
}

void Stage::noteReparented() { readWholeNext(); }

void Stage::noteCame(Element& e) { noteTreeChange(e); }

void Stage::noteTreeChange(Element& e) {
  if (treeWhole_) return;
  // Within a subtree noted already (a parent mounts before its children, and rebuilds run from the top down), it
  // is read with that one.
  for (const Element* a = &e; a; a = a->parent_)
    if (std::ranges::find(sinceRead_.rebuilt, a) != sinceRead_.rebuilt.end()) return;
  if (sinceRead_.rebuilt.size() >= kMaxTreeChanges) {
    readWholeNext();
    return;
  }
  sinceRead_.rebuilt.push_back(&e);
}

void Stage::readWholeNext() {
  treeWhole_ = true;
  sinceRead_ = {};
}

std::optional<TreeChanges> Stage::takeTreeChanges() {
  auto changed = std::exchange(sinceRead_, {});
  if (std::exchange(treeWhole_, false)) return std::nullopt;
  return changed;
}

void Stage::forget(Element& e) {
  // An element that leaves takes its node with it; its address may come back with another element.
  if (!treeWhole_) {
    std::erase(sinceRead_.rebuilt, &e);
    std::erase(sinceRead_.moved, &e);
    if (sinceRead_.gone.size() >= kMaxTreeMoves) {
      readWholeNext();
    } else {
      sinceRead_.gone.push_back(&e);
    }
  }
  if (e.dirty_) dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), &e), dirty_.end());
  std::replace(building_.begin(), building_.end(), &e, static_cast<Element*>(nullptr));
  if (e.moved_) {
    moved_.erase(std::remove(moved_.begin(), moved_.end(), &e), moved_.end());
    e.moved_ = false;
  }
  hovered_.erase(std::remove(hovered_.begin(), hovered_.end(), &e), hovered_.end());
  captured_.erase(std::remove(captured_.begin(), captured_.end(), &e), captured_.end());
  keyHandlers_.erase(std::remove_if(keyHandlers_.begin(), keyHandlers_.end(), [&](auto& h) { return h.element == &e; }),
                     keyHandlers_.end());
  if (cursorOwner_ == &e) cursorOwner_ = nullptr;
  std::erase_if(backdrops_, [&](const auto& b) { return b.first == &e; });
  for (auto* t : std::vector<Ticker*>(tickers_)) {
    if (t->owner_ == &e) {
      removeTicker(t);
      t->detach();
    }
  }
  if (focused_ && focused_->element() == &e) focused_ = nullptr;
  std::erase_if(standIns_, [&](const StandIn& s) { return s.made == &e || s.original == &e; });
  std::erase(placedLate_, &e);
  std::erase_if(scrolled_, [&](const Scrolled& s) {
    if (s.viewport != &e) return false;
    damage_.add(s.area);
    return true;
  });
}

void Stage::withdrew(Element& top) {
  // Its views may call into what built them, which may be gone before the next build drops them: from now on none
  // of them is hovered, pressed, focused or asked for keys.
  std::unordered_set<const Element*> within;
  std::function<void(Element&)> collect = [&](Element& e) {
    within.insert(&e);
    e.forEachChild(collect);
  };
  collect(top);
  const auto in = [&](const Element* e) { return within.contains(e); };
  std::erase_if(hovered_, in);
  std::erase_if(captured_, in);
  for (Recognizer* r : std::vector<Recognizer*>(arena_.members()))
    if (in(r->owner_)) arena_.remove(r);
  std::erase_if(keyHandlers_, [&](const KeyHandler& h) { return in(h.element); });
  if (in(cursorOwner_)) cursorOwner_ = nullptr;
  if (focused_ && in(focused_->element())) {
    // Quietly, as when a focused element leaves: telling its node would call into its view. Tab goes on from where
    // the subtree stands.
    focused_ = nullptr;
    focusPlace_ = top.parent() ? ContextRef(*top.parent()) : ContextRef();
    treeDirty_ = true;
    requestFrame();
  }
  // What it covered may be under the pointer now.
  pointerMayHaveMoved();
}

void Stage::park(std::unique_ptr<Element> e) {
  e->parent_ = nullptr;
  Element* top = e.get();
  // A handle that came up elsewhere earlier in this frame, where an element was made for it while the one it named
  // still showed here: the one named takes that place instead, with its state and subtree. This element first, else
  // those within it.
  const auto standInFor = [&](bool within) {
    return std::ranges::find_if(standIns_, [&](const StandIn& s) {
      const Element* named = s.original;
      while (within && named && named != top) named = named->parent_;
      return named && named == top;
    });
  };
  for (const bool within : {false, true}) {
    for (auto it = standInFor(within); e && it != standIns_.end(); it = standInFor(within)) {
      Element* made = it->made;
      Element* original = std::exchange(it->original, nullptr);
      if (!made->placed() || made->view().node()->type() != original->view().node()->type()) continue;
      std::unique_ptr<Element> taken;
      if (original == top)
        taken = std::move(e);
      else if (!original->parent_->swapChild(*original, taken))
        continue;
      Element* parent = made->parent_;
      const View view = made->view();
      if (!parent->swapChild(*made, taken)) {
        taken->parent_ = nullptr;
        parked_.push_back(std::move(taken));
        continue;
      }
      parent->discard(std::move(taken));
      original->reattach(parent);
      original->update(view);
      original->markNeedsLayout();
      if (layingOut_) placedLate_.push_back(original);
    }
  }
  if (e) parked_.push_back(std::move(e));
  requestFrame();
}

std::unique_ptr<Element> Stage::unpark(const detail::HandleSlot* handle) {
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if ((*it)->view().node()->handle.get() == handle) {
      auto e = std::move(*it);
      parked_.erase(it);
      return e;
    }
  }
  // Within a subtree parked for a handle of its own, which may yet go.
  std::unique_ptr<Element> e;
  if (Element* inner = handle->element; inner && inner->parent_ && !inner->placed())
    inner->parent_->swapChild(*inner, e);
  return e;
}

void Stage::dropParked() {
  while (!parked_.empty()) {
    auto gone = std::move(parked_);
    parked_.clear();
    for (auto& e : gone) e->unmount();
  }
  standIns_.clear();
}

void Stage::afterFrame(std::function<void()> fn) {
  afterFrame_.push_back(std::move(fn));
  requestFrame();
}

void Stage::addTicker(Ticker* t) {
  if (std::find(tickers_.begin(), tickers_.end(), t) == tickers_.end()) tickers_.push_back(t);
  requestFrame();
}

void Stage::removeTicker(Ticker* t) {
  tickers_.erase(std::remove(tickers_.begin(), tickers_.end(), t), tickers_.end());
}

bool Stage::hasWork() const {
  return !dirty_.empty() || !damage_.empty() || !afterFrame_.empty() || (root_ && root_->needsLayout());
}

bool Stage::wantsFrame() const {
  if (hasWork()) return true;
  const auto now = base::now();
  return std::any_of(tickers_.begin(), tickers_.end(), [now](Ticker* t) { return t->due(now) && !t->resting(); });
}

void Stage::paceTickers() {
  const auto now = base::now();
  std::optional<base::TimePoint> next;
  for (Ticker* t : tickers_) {
    if (t->resting()) continue;
    const auto at = t->dueAt(now);
    if (!next || at < *next) next = at;
  }
  if (!next) {
    pacer_.cancel();
    return;
  }
  pacer_ = base::after(std::max(base::Duration(1), *next - now), [this] { requestFrame(); });
}

void Stage::flushBuilds() {
  while (!dirty_.empty()) {
    building_ = std::move(dirty_);
    dirty_.clear();
    std::sort(building_.begin(), building_.end(), [](Element* a, Element* b) { return a->depth() < b->depth(); });
    // An earlier rebuild in the batch may remove a later element: `forget` clears it from the batch.
    for (std::size_t i = 0; i < building_.size(); ++i) {
      if (Element* e = building_[i]) {
        // One parked for its handle builds again once it is placed (or not at all, when it goes).
        if (!e->placed()) {
          e->dirty_ = false;
          continue;
        }
        if (e->dirty_ && e->mounted_) noteTreeChange(*e);
        e->rebuildIfDirty();
      }
    }
    building_.clear();
  }
}

void Stage::layoutRoot() {
  if (!root_ || size_.empty()) return;
  layingOut_ = true;
  root_->layout(Constraints::tight(size_));
  // Placed by a build during the layout (a row a list built then) beneath holders already laid out: once more.
  if (!placedLate_.empty()) {
    for (Element* e : std::exchange(placedLate_, {}))
      for (; e; e = e->parent_) e->needsLayout_ = true;
    root_->layout(Constraints::tight(size_));
  }
  layingOut_ = false;
  if (!moved_.empty()) hoverStale_ = true;
  for (Element* e : moved_) {
    e->moved_ = false;
    if (e->isMounted() && e->hasSize()) damage(e->globalTransform().apply(e->visualRect()));
  }
  moved_.clear();
}

Region Stage::frame() {
  frameRequested_ = false;
  inFrame_ = true;
  const auto now = base::now();
  for (auto* t : std::vector<Ticker*>(tickers_)) {
    if (std::find(tickers_.begin(), tickers_.end(), t) != tickers_.end()) t->tick(now);
  }
  // What assistive technology reads changes only with a build, a layout or damage beyond a mere repaint.
  const bool changing = !dirty_.empty() || (root_ && root_->needsLayout());
  flushBuilds();
  layoutRoot();
  // Builds asked for during layout (by views built from their constraints) run before painting.
  if (!dirty_.empty()) {
    flushBuilds();
    layoutRoot();
  }
  dropParked();
  inFrame_ = false;
  settleScrolls();
  growDamageUnderBackdrops();
  treeDirty_ = treeDirty_ || changing || treeDamage_;
  treeDamage_ = false;
  Region r = std::move(damage_);
  damage_.clear();
  return r;
}

struct Stage::ScrollSurvey {
  const Element* viewport;
  std::vector<const Element*> ancestors;
  Rect area;
  /// The viewport has been passed: what comes now paints over it.
  bool passed = false;
  bool movable = true;
  std::vector<Rect> still;
};

void Stage::settleScrolls() {
  moves_.clear();
  for (const Scrolled& s : std::exchange(scrolled_, {})) {
    if (settle(s)) continue;
    damage_.add(s.area);
    if (s.viewport->isMounted() && s.viewport->hasSize())
      damage_.add(s.viewport->shownRect().intersected(Rect::of({}, size_)));
  }
}

bool Stage::settle(const Scrolled& s) {
  Element& viewport = *s.viewport;
  if (!viewport.isMounted() || !viewport.hasSize()) return false;
  if (s.by.x == 0 && s.by.y == 0) return true;
  const Rect area = s.area;
  if (viewport.shownRect().intersected(Rect::of({}, size_)) != area || !viewport.globalTransform().isTranslation())
    return false;
  // The pixels move by whole device pixels, and only those of the viewport that are whole across the move.
  const double dx = s.by.x * scale_, dy = s.by.y * scale_;
  if (!whole(dx) || !whole(dy)) return false;
  const double left = area.x * scale_, top = area.y * scale_, right = area.right() * scale_,
               bottom = area.bottom() * scale_;
  if ((dx != 0 && (!whole(top) || !whole(bottom))) || (dy != 0 && (!whole(left) || !whole(right)))) return false;
  const int x0 = static_cast<int>(std::ceil(left - 1e-6)), y0 = static_cast<int>(std::ceil(top - 1e-6));
  const int x1 = static_cast<int>(std::floor(right + 1e-6)), y1 = static_cast<int>(std::floor(bottom + 1e-6));
  const int mx = static_cast<int>(std::round(dx)), my = static_cast<int>(std::round(dy));
  // A scroll by the viewport's length or more leaves nothing to move.
  if (std::abs(mx) >= x1 - x0 || std::abs(my) >= y1 - y0) return false;
  // A frosted backdrop over it blurs what lies behind each of its pixels, which a move cannot carry.
  for (const auto& [e, reach] : backdrops_) {
    if (e->isMounted() && e->hasSize() && e->globalTransform().apply(Rect::of({}, e->size())).intersects(area))
      return false;
  }
  ScrollSurvey survey{.viewport = &viewport, .area = area};
  for (const Element* e = viewport.parent(); e; e = e->parent()) survey.ancestors.push_back(e);
  if (root_) this->survey(*root_, Matrix{}, survey);
  const Matrix toWindow = viewport.globalTransform();
  for (const Rect& part : s.scroller->stillParts()) survey.still.push_back(toWindow.apply(part));
  if (!survey.movable || survey.still.size() > kMaxStillParts) return false;

  // What the move uncovers, the rows or columns at the ends that are not whole pixels, and what stays put: where it
  // is, and where the move took its pixels.
  const Rect moved{x0 / scale_, y0 / scale_, (x1 - x0) / scale_, (y1 - y0) / scale_};
  const auto add = [&](const Rect& r) { damage_.add(r.intersected(area)); };
  add(Rect{moved.x, area.y, moved.width, moved.y - area.y});
  add(Rect{moved.x, moved.bottom(), moved.width, area.bottom() - moved.bottom()});
  add(Rect{area.x, moved.y, moved.x - area.x, moved.height});
  add(Rect{moved.right(), moved.y, area.right() - moved.right(), moved.height});
  if (s.by.y < 0) add(Rect{moved.x, moved.bottom() + s.by.y, moved.width, -s.by.y});
  if (s.by.y > 0) add(Rect{moved.x, moved.y, moved.width, s.by.y});
  if (s.by.x < 0) add(Rect{moved.right() + s.by.x, moved.y, -s.by.x, moved.height});
  if (s.by.x > 0) add(Rect{moved.x, moved.y, s.by.x, moved.height});
  for (const Rect& part : survey.still) {
    add(part);
    add(part.translated(s.by));
  }
  moves_.push_back({x0, y0, x1 - x0, y1 - y0, mx, my});
  return true;
}

void Stage::survey(Element& e, const Matrix& toWindow, ScrollSurvey& s) {
  if (&e == s.viewport) {
    s.passed = true;
    return;
  }
  if (!e.hasSize_ || e.offstage_ || !s.movable) return;
  const Rect shown = toWindow.apply(e.visual_);
  if (!shown.intersects(s.area)) return;
  const OwnPaint own = toWindow.invertible() ? e.ownPaintWithin(toWindow.inverted().apply(s.area)) : OwnPaint::varied;
  if (std::ranges::find(s.ancestors, &e) != s.ancestors.end()) {
    // What the viewport is painted over must look the same wherever its pixels go; what is painted over it stays.
    if (own == OwnPaint::varied) {
      s.movable = false;
      return;
    }
    for (const Rect& part : e.ownPaintOver(toWindow.inverted().apply(s.area))) {
      const Rect over = toWindow.apply(part).intersected(s.area);
      if (over.empty()) continue;
      s.still.push_back(over);
      if (s.still.size() > kMaxStillParts) s.movable = false;
    }
  } else if (own == OwnPaint::varied || (own == OwnPaint::flat && s.passed)) {
    // Painted under it and showing through where its content is clear, or painted over it: it stays put.
    s.still.push_back(shown.intersected(s.area));
    if (s.still.size() > kMaxStillParts) s.movable = false;
    return;
  }
  e.forEachChildPainted([&](Element& c) { survey(c, toWindow * e.childTransform(c), s); });
}

void Stage::addBackdrop(Element& e, double reach) {
  for (auto& b : backdrops_) {
    if (b.first == &e) {
      b.second = reach;
      return;
    }
  }
  backdrops_.emplace_back(&e, reach);
}

void Stage::growDamageUnderBackdrops() {
  if (backdrops_.empty() || damage_.empty()) return;
  std::vector<Rect> grown;
  for (const auto& [e, reach] : backdrops_) {
    if (!e->isMounted() || !e->hasSize()) continue;
    const Rect area = e->globalTransform().apply(Rect::of({}, e->size()));
    for (const Rect& d : damage_.rects()) {
      if (d.intersects(area)) grown.push_back(d.inflated(reach).intersected(area));
    }
  }
  for (const Rect& g : grown) damage_.add(g);
}

void Stage::paint(Canvas& canvas, const Region& region) {
  if (!root_ || region.empty()) return;
  canvas.save();
  canvas.clipRects(region.rects());
  canvas.clear();
  root_->paint(canvas);
  canvas.restore();
}

void Stage::finishFrame() {
  auto callbacks = std::move(afterFrame_);
  afterFrame_.clear();
  for (auto& fn : callbacks) fn();
  if (hoverStale_) {
    hoverStale_ = false;
    refreshHover();
  }
  if (treeDirty_) {
    treeDirty_ = false;
    treeChanged_.emit();
  }
  if (wantsFrame()) {
    pacer_.cancel();
    frameRequested_ = false;
    requestFrame();
  } else {
    paceTickers();
  }
}

std::vector<HitTest::Entry> Stage::hitTest(Point position, Button button) {
  HitTest result(button);
  if (root_ && root_->hasSize()) root_->hitTest(result, position);
  return result.entries();
}

Arena* Stage::arenaFor(int) { return &arena_; }

void Stage::dispatchPointer(const PointerEvent& event) {
  pointer_ = event.position;
  auto localOf = [](Element* e, Point global) {
    const Matrix m = e->globalTransform();
    return m.invertible() ? m.inverted().apply(global) : global;
  };
  switch (event.kind) {
    case PointerKind::down: {
      if (pressing_) {
        if (!stalePress(openPress_, event)) break;
        PointerEvent cancel = event;
        cancel.kind = PointerKind::cancel;
        cancel.button = openPress_->button;
        dispatchPointer(cancel);
      }
      pressing_ = true;
      openPress_ = OpenPress{.button = event.button, .mouse = event.mouse};
      pointerInside_ = true;
      pressed_.emit(event.position);
      // Focus rings are for keyboard use: a press hides the ring of whatever has the focus.
      if (keyboardFocus_) setFocus(focused_, false);
      captured_.clear();
      for (auto& entry : hitTest(event.position, event.button)) {
        if (entry.element->listensToPointer()) captured_.push_back(entry.element);
      }
      for (Element* e : std::vector<Element*>(captured_)) {
        if (std::find(captured_.begin(), captured_.end(), e) == captured_.end()) continue;
        e->handlePointer(event, localOf(e, event.position));
      }
      arena_.close();
      break;
    }
    case PointerKind::move: {
      pointerInside_ = true;
      if (pressing_) {
        for (Element* e : std::vector<Element*>(captured_)) {
          if (std::find(captured_.begin(), captured_.end(), e) == captured_.end()) continue;
          e->handlePointer(event, localOf(e, event.position));
        }
      }
      updateHover(event);
      if (!pressing_) {
        // A mouse moving with no button held reaches the views that follow hovering (pressed moves went to the
        // views that took the press).
        for (Element* e : std::vector<Element*>(hovered_)) {
          if (std::ranges::find(hovered_, e) != hovered_.end() && e->listensToPointer())
            e->handlePointer(event, localOf(e, event.position));
        }
      }
      break;
    }
    case PointerKind::up:
    case PointerKind::cancel: {
      if (!pressing_) break;
      for (Element* e : std::vector<Element*>(captured_)) {
        if (std::find(captured_.begin(), captured_.end(), e) == captured_.end()) continue;
        e->handlePointer(event, localOf(e, event.position));
      }
      if (event.kind == PointerKind::up) {
        arena_.sweep();
      } else {
        for (auto* m : std::vector<Recognizer*>(arena_.members())) arena_.resign(m);
        arena_.sweep();
      }
      captured_.clear();
      pressing_ = false;
      openPress_.reset();
      updateHover(event);
      break;
    }
    case PointerKind::scroll: {
      for (auto& entry : hitTest(event.position)) {
        if (entry.element->listensToPointer() && entry.element->handlePointer(event, entry.local)) break;
      }
      break;
    }
    case PointerKind::leave: {
      pointerInside_ = false;
      updateHover(event);
      break;
    }
  }
}

void Stage::updateHover(const PointerEvent& event) {
  std::vector<Element*> now;
  std::optional<Cursor> cursor;
  Element* owner = nullptr;
  if (event.mouse && event.kind != PointerKind::leave && pointerInside_) {
    for (auto& entry : hitTest(event.position)) {
      Element* e = entry.element;
      if (e->wantsHover()) now.push_back(e);
      if (!cursor) {
        cursor = e->cursor();
        if (cursor) owner = e;
      }
    }
  }
  auto old = hovered_;
  hovered_ = now;
  // Each told only while still in the window's input, as what an earlier one runs may withdraw a later one.
  for (Element* e : old) {
    if (std::find(now.begin(), now.end(), e) == now.end() && e->isMounted() && e->placed()) e->hoverChanged(false);
  }
  for (Element* e : now) {
    if (std::find(old.begin(), old.end(), e) == old.end() && std::ranges::find(hovered_, e) != hovered_.end())
      e->hoverChanged(true);
  }
  const Cursor c = cursor.value_or(Cursor::basic);
  cursorOwner_ = owner;
  if (c != cursor_) {
    cursor_ = c;
    host_.setCursor(c);
  }
}

void Stage::refreshHover() {
  if (!pointerInside_ || pressing_) return;
  PointerEvent e;
  e.kind = PointerKind::move;
  e.position = pointer_;
  updateHover(e);
}

// ---- keys and focus ----

void Stage::addKeyHandler(Element& e, int phase) {
  removeKeyHandler(e);
  keyHandlers_.push_back({&e, phase});
}

void Stage::removeKeyHandler(Element& e) {
  keyHandlers_.erase(std::remove_if(keyHandlers_.begin(), keyHandlers_.end(), [&](auto& h) { return h.element == &e; }),
                     keyHandlers_.end());
}

void Stage::setFocus(FocusNode* node, bool byKeyboard) {
  if (focused_ == node) {
    if (byKeyboard != keyboardFocus_) {
      keyboardFocus_ = byKeyboard;
      if (node) node->changed();
    }
    return;
  }
  FocusNode* old = std::exchange(focused_, node);
  focusPlace_ = node ? ContextRef(*node->element()) : ContextRef();
  keyboardFocus_ = byKeyboard;
  // Assistive technology hears where the focus went, even when what gained it only paints differently.
  treeDirty_ = true;
  requestFrame();
  if (old) old->changed();
  if (node) node->changed();
  // What the keyboard focuses comes into sight: at once when it has been laid out, else after the frame that lays
  // it out.
  if (node && byKeyboard) {
    if (node->element()->hasSize()) {
      revealOnScreen(*node->element(), true);
    } else {
      afterFrame([this] {
        if (focused_ && keyboardFocus_ && focused_->element()->hasSize()) revealOnScreen(*focused_->element(), true);
      });
    }
  }
}

Element* Stage::lostFocusPlace() const {
  if (focused_) return nullptr;
  return static_cast<Element*>(focusPlace_.nearest());
}

bool Stage::focusInTextField() const {
  for (const Element* e = focused_ ? focused_->element() : nullptr; e; e = e->parent()) {
    if (const auto* said = e->semantics(); said && said->role == Role::textField) return true;
  }
  return false;
}

bool Stage::dispatchTextInput(const TextInputEvent& event) {
  // A focused view kept apart from the tree for its handle takes nothing until it is placed again.
  if (!focused_ || !focused_->element()->placed()) return false;
  for (Element* e = focused_->element(); e; e = e->parent()) {
    if (e->handleTextInput(event)) return true;
  }
  return false;
}

bool Stage::dispatchDrop(const DropEvent& event) {
  for (auto& entry : hitTest(event.position)) {
    if (entry.element->handleDrop(event, entry.local)) return true;
  }
  return false;
}

bool Stage::dispatchKey(const KeyEvent& event) {
  // Early handlers, the most recent first (an open menu sees keys before the page under it).
  for (int i = static_cast<int>(keyHandlers_.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(keyHandlers_.size())) continue;
    auto h = keyHandlers_[i];
    if (h.phase == kEarlyKeys && h.element->handleRegisteredKey(event)) return true;
  }
  // The focused element, then its ancestors; a focus left inside a hidden subtree (a covered page), or in one kept
  // apart from the tree for its handle, takes nothing.
  if (focused_ && focused_->element()->placed() && !focused_->element()->isOffstage()) {
    for (Element* e = focused_->element(); e; e = e->parent()) {
      if (e->handleKey(event)) return true;
    }
  }
  // Global handlers, the most recent first.
  for (int i = static_cast<int>(keyHandlers_.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(keyHandlers_.size())) continue;
    auto h = keyHandlers_[i];
    if (h.phase == kGlobalKeys && h.element->handleRegisteredKey(event)) return true;
  }
  if (event.action != KeyAction::up && (event.key == "Tab" || event.key == "ISO_Left_Tab")) {
    return moveFocus(*this, event.key == "ISO_Left_Tab" || event.modifiers.shift);
  }
  return false;
}

}  // namespace view
